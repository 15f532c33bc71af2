// The GPIO wrapper of the device manager's buzzer and vibrator calls: GPIO numbers 0-32 in, the
// HAL's pins (type GPIO, that number) out.
#pragma once

#include "cs_types.h"
#include "hal_gpio.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DRV_GPIO_MAX            32u
#define DRV_GPIO_ERR_BAD_GPIO   0x04080002u   // a GPIO number above DRV_GPIO_MAX

// The direction each GPIO was last given here (1 output, 0 input).
extern HAL_GPIO_DIRECTION_T g_gpioDirection[DRV_GPIO_MAX + 1];

// Nothing to set on this chip: 0.
UINT32 DRV_GpioSetMode(UINT8 nGpio, UINT8 nMode);
// Level 1 drives the pin high, any other level low: 0, or DRV_GPIO_ERR_BAD_GPIO with nothing changed.
UINT32 DRV_GpioSetLevel(UINT8 nGpio, UINT8 nLevel);
// Direction 1 makes the pin an output, any other an input: 0, or DRV_GPIO_ERR_BAD_GPIO.
UINT32 DRV_GpioSetDirection(UINT8 nGpio, UINT8 nDirection);

#ifdef __cplusplus
}
#endif
