// The GPIO family (slots 39-46) on the GPIO driver: pins 0-34, pins 0-7 able to interrupt. The
// application's callback is called in interrupt context with the address of the word of
// irqParamArray that holds its pin.
#include "hal_gpio.h"
#include "hal_iomux.h"
#include "sdk_core.h"

extern "C" {
// Each word must keep its own index as its value: PinInterrupt learns the pin by reading the word,
// and the application's callback gets the same address.
uint32_t irqParamArray[GPIO_PIN_MAX] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                        18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34};
}

namespace {

constexpr uint32_t kInterruptPins = 8;

// The application's callbacks, called by the one handler the driver knows.
PCallbackINT g_callbacks[kInterruptPins] = {};

void PinInterrupt(UINT32 param)
{
    // The driver hands back the address registered in GPIO_Init, not a pin number. The range check
    // keeps the word's value from indexing past g_callbacks, and a pin without a callback is
    // passed over.
    const uint32_t pin = *reinterpret_cast<const uint32_t*>(static_cast<uintptr_t>(param));
    if (pin < kInterruptPins && g_callbacks[pin] != nullptr) { g_callbacks[pin](reinterpret_cast<void*>(static_cast<uintptr_t>(param))); }
}

HAL_GPIO_GPIO_ID_T Gpio(uint32_t pin) { return {static_cast<UINT16>(pin), HAL_GPIO_TYPE_IO}; }

bool PinValid(uint32_t pin)
{
    // The comparison is unsigned, so a negative number from a C caller becomes a large one and is
    // refused too.
    if (pin < GPIO_PIN_MAX) { return true; }
    (void)Trace0(1, "GPIO: no pin %u", static_cast<unsigned>(pin));
    return false;
}

// The pin's pad-control register, and the pad function that makes it a GPIO.
uint32_t PadOffset(uint32_t pin) { return pin < 8 ? 0x90 + 4 * pin : pin < 25 ? 0x2C + 4 * pin : 0x4C + 4 * pin; }
// Pin 7 has its pad at 0x90 + 28 = 0xAC with function 0, pin 8 at 0x2C + 32 = 0x4C with function
// 1.
uint32_t GpioFunction(uint32_t pin) { return pin < 8 ? 0 : 1; }

HAL_GPIO_IRQ_MASK_T MaskOf(const GPIO_INT_config_t& c)
{
    HAL_GPIO_IRQ_MASK_T m {FALSE, FALSE, FALSE, FALSE};
    switch (c.type) {
    // A level interrupt is the level flag plus an edge flag that gives its polarity.
    case GPIO_INT_TYPE_HIGH_LEVEL:         m.level = TRUE; m.rising = TRUE; break;
    case GPIO_INT_TYPE_LOW_LEVEL:          m.level = TRUE; m.falling = TRUE; break;
    case GPIO_INT_TYPE_RISING_EDGE:        m.rising = TRUE; break;
    case GPIO_INT_TYPE_FALLING_EDGE:       m.falling = TRUE; break;
    case GPIO_INT_TYPE_RISING_FALLING_EDGE: m.rising = TRUE; m.falling = TRUE; break;
    default: break;
    }
    // Only the low byte counts, and only as on or off: 50 turns debouncing on, 256 does not.
    m.debounce = (c.debounce & 0xFFu) != 0 ? TRUE : FALSE;
    return m;
}

GPIO_INT_TYPE TypeOf(const HAL_GPIO_IRQ_MASK_T& m)
{
    // Level goes first because MaskOf sets an edge flag with it; tested later, a high level would
    // read as a rising edge. An empty mask gives the falling edge, so the type means something
    // only for an interrupt pin.
    if (m.level) { return m.rising ? GPIO_INT_TYPE_HIGH_LEVEL : GPIO_INT_TYPE_LOW_LEVEL; }
    if (m.rising && m.falling) { return GPIO_INT_TYPE_RISING_FALLING_EDGE; }
    return m.rising ? GPIO_INT_TYPE_RISING_EDGE : GPIO_INT_TYPE_FALLING_EDGE;
}

void Drive(uint32_t pin, GPIO_LEVEL level)
{
    if (level == GPIO_LEVEL_HIGH) { hal_GpioSet(Gpio(pin)); } else { hal_GpioClr(Gpio(pin)); }
}

}  // namespace

extern "C" bool GPIO_Init(GPIO_config_t config)
{
    const uint32_t pin = config.pin;
    if (!PinValid(pin)) { return false; }
    // The pin limit and the interrupt type are checked only for interrupt mode; nothing has been
    // written to the hardware yet when a configuration is refused.
    if (config.mode >= GPIO_MODE_MAX || (config.mode == GPIO_MODE_INPUT_INT && (pin >= kInterruptPins || config.intConfig.type >= GPIO_INT_TYPE_MAX))) {
        (void)Trace0(1, "GPIO%u: mode %d refused", static_cast<unsigned>(pin), static_cast<int>(config.mode));
        return false;
    }
    // For an input the default level selects the pull resistor; an output gets none, as it is
    // driven to that level below.
    const uint32_t pull = config.mode == GPIO_MODE_OUTPUT ? 0 : config.defaultLevel == GPIO_LEVEL_HIGH ? HAL_IOMUX_PAD_PULL_UP : HAL_IOMUX_PAD_PULL_DOWN;
    hal_IomuxSetPad(PadOffset(pin), pull | GpioFunction(pin));
    if (config.mode == GPIO_MODE_OUTPUT) {
        hal_GpioSetOut(Gpio(pin));
        Drive(pin, config.defaultLevel);
        return true;
    }
    hal_GpioSetIn(Gpio(pin));
    if (config.mode == GPIO_MODE_INPUT_INT) {
        const HAL_GPIO_IRQ_MASK_T mask = MaskOf(config.intConfig);
        // Stored before the handler and the mask are set, since an interrupt may come as soon as
        // the mask is in place.
        g_callbacks[pin] = config.intConfig.callback;
        hal_GpioIrqSetHandler(Gpio(pin), PinInterrupt, static_cast<UINT32>(reinterpret_cast<uintptr_t>(&irqParamArray[pin])));
        hal_GpioIrqSetMask(Gpio(pin), &mask);
    }
    return true;
}

extern "C" bool GPIO_GetConfig(GPIO_PIN pin, GPIO_config_t* config)
{
    if (!PinValid(pin) || config == nullptr) { return false; }
    HAL_GPIO_CFG_T hal {};
    hal_GpioGetCfg(Gpio(pin), &hal);
    const HAL_GPIO_IRQ_MASK_T& m = hal.irqMask;
    // The driver keeps no interrupt mode, so it is inferred. The level flag needs no test: MaskOf
    // sets it only together with an edge.
    const bool interrupts = hal.irqHandler != nullptr || m.rising || m.falling || m.debounce;
    *config = GPIO_config_t{};
    config->pin = pin;
    config->mode = hal.direction == HAL_GPIO_DIRECTION_OUTPUT ? GPIO_MODE_OUTPUT : interrupts ? GPIO_MODE_INPUT_INT : GPIO_MODE_INPUT;
    // This is the pin's present value, not the level once given to GPIO_Init.
    config->defaultLevel = hal.value ? GPIO_LEVEL_HIGH : GPIO_LEVEL_LOW;
    config->intConfig.debounce = m.debounce ? 1 : 0;
    config->intConfig.type = TypeOf(m);
    // A handler other than PinInterrupt was not installed here, so no application callback belongs
    // to it.
    config->intConfig.callback = hal.irqHandler == PinInterrupt && pin < kInterruptPins ? g_callbacks[pin] : nullptr;
    return true;
}

extern "C" bool GPIO_SetLevel(GPIO_config_t config, GPIO_LEVEL level)
{
    // The mode is the one in the caller's structure, not the pin's actual one; GPIO_Set drives the
    // pin without this test.
    if (config.mode != GPIO_MODE_OUTPUT || !PinValid(config.pin)) { return false; }
    Drive(config.pin, level);
    return true;
}

extern "C" bool GPIO_Set(GPIO_PIN pin, GPIO_LEVEL level)
{
    if (!PinValid(pin)) { return false; }
    Drive(pin, level);
    return true;
}

extern "C" bool GPIO_Get(GPIO_PIN pin, GPIO_LEVEL* level)
{
    if (!PinValid(pin) || level == nullptr) { return false; }
    *level = hal_GpioGet(Gpio(pin)) ? GPIO_LEVEL_HIGH : GPIO_LEVEL_LOW;
    return true;
}

extern "C" bool GPIO_GetLevel(GPIO_config_t config, GPIO_LEVEL* level) { return GPIO_Get(config.pin, level); }

extern "C" bool GPIO_ChangeMode(GPIO_PIN pin, GPIO_MODE mode)
{
    if (!PinValid(pin)) { return false; }
    switch (mode) {
    case GPIO_MODE_INPUT: hal_GpioSetIn(Gpio(pin)); return true;
    case GPIO_MODE_OUTPUT:
        hal_GpioSetOut(Gpio(pin));
        hal_GpioClr(Gpio(pin));
        return true;
    // Interrupt mode is refused because it needs a type and a callback, which only GPIO_Init
    // receives.
    default: return false;
    }
}

extern "C" bool GPIO_Close(GPIO_PIN pin)
{
    if (!PinValid(pin)) { return false; }
    hal_GpioClose(Gpio(pin));
    // Cleared after the driver has closed the pin; PinInterrupt ignores an interrupt that finds no
    // callback.
    if (static_cast<uint32_t>(pin) < kInterruptPins) { g_callbacks[pin] = nullptr; }
    return true;
}
