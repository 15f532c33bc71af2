// The GPIO driver over the two banks of the GPIO block.
#include "hal_gpio.h"

#include "gpio.h"
#include "hal_assert.h"
#include "hal_critical_section.h"

extern "C" {
HAL_GPIO_REGISTRY_T g_halGpioRegistry[HAL_GPIO_QTY];
}

namespace {
// One bank's registers, so that a pin's calls read the same for both banks.
struct BankRegs {
    Reg32 &oenOut, &oenIn, &val, &set, &clr, &riseSet, &riseClr, &fallSet, &fallClr, &dbnSet, &dbnClr, &levelSet,
        &levelClr, &cause, &causeClr;
};

BankRegs Bank(UINT32 index)
{
    HWP_GPIO_T& g = *hwp_gpio;
    if (index < GPIO_BANK_PINS) {
        return {g.oenSetOut, g.oenSetIn, g.gpioVal, g.gpioSet, g.gpioClr, g.riseSet, g.riseClr, g.fallSet, g.fallClr,
                g.dbnSet, g.dbnClr, g.levelSet, g.levelClr, g.intStatus, g.intClr};
    }
    return {g.oenSetOutH, g.oenSetInH, g.gpioValH, g.gpioSetH, g.gpioClrH, g.riseSetH, g.riseClrH, g.fallSetH, g.fallClrH,
            g.dbnSetH, g.dbnClrH, g.levelSetH, g.levelClrH, g.intStatusH, g.intClrH};
}

constexpr UINT32 Word(HAL_APO_ID_T apo) { return static_cast<UINT32>(apo.type) << 16 | apo.id; }
constexpr UINT32 Bit(UINT32 index) { return 1u << (index % GPIO_BANK_PINS); }

// The pin's index, or -1 for a pin of type none (the call does nothing).
INT32 GpioIndex(HAL_GPIO_GPIO_ID_T gpio)
{
    if (gpio.type == HAL_GPIO_TYPE_NONE) { return -1; }
    if (gpio.type != HAL_GPIO_TYPE_IO) { hal_DbgAssert("Wrong gpio type"); }
    if (gpio.id >= HAL_GPIO_QTY) { hal_DbgAssert("No GPIO %u: GPIOs are 0 to %u", gpio.id, HAL_GPIO_QTY - 1); }
    return gpio.id;
}

// GPO and TCO pins belong to other blocks, so setting or clearing them here does nothing.
INT32 OutputIndex(HAL_APO_ID_T apo)
{
    switch (apo.type) {
    case HAL_GPIO_TYPE_NONE:
    case HAL_GPIO_TYPE_O:
    case HAL_GPIO_TYPE_TCO: return -1;
    case HAL_GPIO_TYPE_IO:  return GpioIndex(apo);
    default:                hal_DbgAssert("Trying to use an invalid type of gpio %08x", Word(apo));
    }
}

// One write of the pin's bit to one of its bank's registers; nothing for index -1.
void WriteBit(INT32 index, Reg32& (*reg)(const BankRegs&))
{
    if (index >= 0) { reg(Bank(index)) = Bit(index); }
}

// Checked before anything changes, so that a refused set-up leaves the pin as it was.
void CheckCanInterrupt(UINT32 index, const HAL_GPIO_IRQ_MASK_T& m)
{
    const bool any = m.rising || m.falling || m.debounce || m.level;
    if (any && index >= HAL_GPIO_IRQ_QTY) { hal_DbgAssert("GPIO %u cannot interrupt", index); }
}

// Writes each interrupt enable to its set or clear register, after clearing a cause left over
// from the previous set-up.
void ApplyIrqMask(UINT32 index, const HAL_GPIO_IRQ_MASK_T& m)
{
    const BankRegs r = Bank(index);
    const UINT32 bit = Bit(index);
    r.causeClr = bit;
    (m.rising ? r.riseSet : r.riseClr) = bit;
    (m.falling ? r.fallSet : r.fallClr) = bit;
    (m.debounce ? r.dbnSet : r.dbnClr) = bit;
    (m.level ? r.levelSet : r.levelClr) = bit;
}
}  // namespace

extern "C" void hal_GpioOpen(HAL_GPIO_GPIO_ID_T gpio, const HAL_GPIO_CFG_T* cfg)
{
    const INT32 index = GpioIndex(gpio);
    if (index < 0) { return; }
    if (cfg == nullptr) { hal_DbgAssert("GPIO %d opened without a configuration", index); }
    const UINT32 pin = static_cast<UINT32>(index);
    CheckCanInterrupt(pin, cfg->irqMask);
    CriticalSection cs;   // the registry entry changes as hal_GpioIrqHandler reads it
    const BankRegs r = Bank(pin);
    if (cfg->direction == HAL_GPIO_DIRECTION_OUTPUT) {
        r.oenOut = Bit(pin);
        (cfg->value ? r.set : r.clr) = Bit(pin);
    } else {
        r.oenIn = Bit(pin);
    }
    g_halGpioRegistry[pin] = {cfg->irqHandler, cfg->irqParam};
    ApplyIrqMask(pin, cfg->irqMask);
}

extern "C" void hal_GpioClose(HAL_GPIO_GPIO_ID_T gpio)
{
    const INT32 index = GpioIndex(gpio);
    if (index < 0) { return; }
    const UINT32 pin = static_cast<UINT32>(index);
    CriticalSection cs;   // as hal_GpioOpen
    g_halGpioRegistry[pin] = {nullptr, 0};
    const BankRegs r = Bank(pin);
    r.oenIn = Bit(pin);
    if (pin < HAL_GPIO_IRQ_QTY) { ApplyIrqMask(pin, HAL_GPIO_IRQ_MASK_T{}); }
}

extern "C" void hal_GpioSetIn(HAL_GPIO_GPIO_ID_T gpio)
{
    WriteBit(GpioIndex(gpio), [](const BankRegs& r) -> Reg32& { return r.oenIn; });
}

extern "C" void hal_GpioSetOut(HAL_GPIO_GPIO_ID_T gpio)
{
    WriteBit(GpioIndex(gpio), [](const BankRegs& r) -> Reg32& { return r.oenOut; });
}

extern "C" void hal_GpioSet(HAL_APO_ID_T apo)
{
    WriteBit(OutputIndex(apo), [](const BankRegs& r) -> Reg32& { return r.set; });
}

extern "C" void hal_GpioClr(HAL_APO_ID_T apo)
{
    WriteBit(OutputIndex(apo), [](const BankRegs& r) -> Reg32& { return r.clr; });
}

extern "C" BOOL hal_GpioGet(HAL_GPIO_GPIO_ID_T gpio)
{
    const INT32 index = GpioIndex(gpio);
    if (index < 0) { return FALSE; }
    return (Bank(index).val & Bit(index)) != 0 ? TRUE : FALSE;
}

extern "C" void hal_GpioIrqSetHandler(HAL_GPIO_GPIO_ID_T gpio, HAL_GPIO_IRQ_HANDLER_T handler, UINT32 param)
{
    const INT32 index = GpioIndex(gpio);
    if (index < 0) { return; }
    CriticalSection cs;   // handler and parameter change together for hal_GpioIrqHandler
    g_halGpioRegistry[index] = {handler, param};
}

extern "C" void hal_GpioIrqSetMask(HAL_GPIO_GPIO_ID_T gpio, const HAL_GPIO_IRQ_MASK_T* cfg)
{
    const INT32 index = GpioIndex(gpio);
    if (index < 0) { return; }
    if (cfg == nullptr) { hal_DbgAssert("GPIO %d interrupt mask missing", index); }
    CheckCanInterrupt(index, *cfg);
    ApplyIrqMask(index, *cfg);
}

extern "C" void hal_GpioResetIrq(HAL_GPIO_GPIO_ID_T gpio)
{
    WriteBit(GpioIndex(gpio), [](const BankRegs& r) -> Reg32& { return r.causeClr; });
}

extern "C" void hal_GpioGetCfg(HAL_GPIO_GPIO_ID_T gpio, HAL_GPIO_CFG_T* cfg)
{
    if (cfg == nullptr) { return; }
    *cfg = HAL_GPIO_CFG_T{};
    const INT32 index = GpioIndex(gpio);
    if (index < 0) { return; }
    const BankRegs r = Bank(index);
    const UINT32 bit = Bit(index);
    const auto has = [bit](UINT32 word) -> BOOL { return (word & bit) != 0 ? TRUE : FALSE; };
    cfg->direction = has(r.oenOut) ? HAL_GPIO_DIRECTION_OUTPUT : HAL_GPIO_DIRECTION_INPUT;
    cfg->value = has(r.val);
    if (static_cast<UINT32>(index) < HAL_GPIO_IRQ_QTY) {
        cfg->irqMask = {has(r.riseSet), has(r.fallSet), has(r.dbnSet), has(r.levelSet)};
    }
    CriticalSection cs;   // handler and parameter read together
    cfg->irqHandler = g_halGpioRegistry[index].handler;
    cfg->irqParam = g_halGpioRegistry[index].param;
}

// Both banks' causes are taken and cleared first, so a pin that fires again while the handlers
// run comes back as a new interrupt.
extern "C" void hal_GpioIrqHandler(UINT8 interruptId)
{
    const UINT32 low = hwp_gpio->intStatus;
    const UINT32 high = hwp_gpio->intStatusH;
    hwp_gpio->intClr = low;
    hwp_gpio->intClrH = high;
    for (UINT32 pin = 0; pin < HAL_GPIO_QTY; ++pin) {
        const UINT32 cause = pin < GPIO_BANK_PINS ? low : high;
        if ((cause & Bit(pin)) == 0) { continue; }
        const HAL_GPIO_REGISTRY_T entry = g_halGpioRegistry[pin];
        if (entry.handler != nullptr) { entry.handler(entry.param); }
    }
}
