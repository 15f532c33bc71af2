// The GPIO wrapper: the device manager's GPIO numbers checked and handed to the HAL's GPIO driver.
#include "drv_gpio.h"

// Passes GPIO numbers up to DRV_GPIO_MAX to the HAL as pins of type HAL_GPIO_TYPE_IO and notes the
// direction last set for each.
HAL_GPIO_DIRECTION_T g_gpioDirection[DRV_GPIO_MAX + 1];

namespace {
constexpr HAL_GPIO_GPIO_ID_T Pin(UINT8 gpio) { return HAL_GPIO_GPIO_ID_T{gpio, HAL_GPIO_TYPE_IO}; }
}  // namespace

extern "C" UINT32 DRV_GpioSetMode(UINT8, UINT8) { return 0; }

extern "C" UINT32 DRV_GpioSetLevel(UINT8 nGpio, UINT8 nLevel)
{
    if (nGpio > DRV_GPIO_MAX) { return DRV_GPIO_ERR_BAD_GPIO; }
    if (nLevel == 1) {
        hal_GpioSet(Pin(nGpio));
    } else {
        hal_GpioClr(Pin(nGpio));
    }
    return 0;
}

extern "C" UINT32 DRV_GpioSetDirection(UINT8 nGpio, UINT8 nDirection)
{
    // The limit is inclusive: 32 is accepted and 33 refused, which keeps the index inside the 33
    // entries of g_gpioDirection.
    if (nGpio > DRV_GPIO_MAX) { return DRV_GPIO_ERR_BAD_GPIO; }
    if (nDirection == 1) {
        hal_GpioSetOut(Pin(nGpio));
        g_gpioDirection[nGpio] = HAL_GPIO_DIRECTION_OUTPUT;
    } else {
        hal_GpioSetIn(Pin(nGpio));
        g_gpioDirection[nGpio] = HAL_GPIO_DIRECTION_INPUT;
    }
    return 0;
}
