// Applying the board's HAL configuration: pad functions in the IO-mux, the unconnected GPIOs,
// the LCD reset pin and the 32 kHz clock output.
#include <array>

#include "gpio.h"
#include "hal_assert.h"
#include "hal_board.h"
#include "hx41_neighbours.h"
#include "iomux.h"
#include "sys_ctrl.h"
#include "tcu.h"

extern "C" {
const HAL_CFG_CONFIG_T* g_halCfg = nullptr;
}

namespace {
constexpr UINT32 kSysCtrlFcPadEnable = 1u << 3;
constexpr UINT32 kClk32kOutDivider = 47;
constexpr UINT32 kFirstRemappedGpioH = 2;
constexpr UINT32 kLastRemappedGpioH = 11;
constexpr UINT32 kGpioHPadBase = 0xB0;

// How a rule sets its pads: a fixed function, or keeping whether the pad was already in use.
enum class PadValue : UINT8 { Fixed, KeepUsed, KeepUsedOr2 };
struct PadRule {
    bool (*applies)(const HAL_CFG_CONFIG_T& cfg);
    std::array<UINT8, 4> offsets;
    UINT8 count;
    PadValue kind;
    UINT8 value;
};

// Applied in this order; a later rule wins on a pad two rules share.
const PadRule kPadRules[] = {
    {[](const HAL_CFG_CONFIG_T& c) { return c.camCfg.camSerialIfMode != 0; }, {0x80, 0x84, 0x88, 0x8C}, 4, PadValue::KeepUsed, 0},
    {[](const HAL_CFG_CONFIG_T& c) { return c.i2c2UseCamPins != 0; }, {0x78, 0x7C}, 2, PadValue::KeepUsedOr2, 0},
    {[](const HAL_CFG_CONFIG_T& c) { return c.spiCfg[0].cs1Used != 0; }, {0x54, 0x4C, 0x5C, 0x58}, 4, PadValue::Fixed, 2},
    {[](const HAL_CFG_CONFIG_T& c) { return c.spiCfg[0].cs0Used != 0; }, {0x50, 0x4C, 0x5C, 0x58}, 4, PadValue::Fixed, 2},
    {[](const HAL_CFG_CONFIG_T& c) { return c.spiCfg[1].cs1Used != 0; }, {0x98, 0x90, 0xA0, 0x9C}, 4, PadValue::Fixed, 2},
    {[](const HAL_CFG_CONFIG_T& c) { return c.spiCfg[1].cs0Used != 0; }, {0x94, 0x90, 0xA0, 0x9C}, 4, PadValue::Fixed, 2},
    {[](const HAL_CFG_CONFIG_T& c) { return c.i2cCfg.i2cUsed != 0; }, {0x50, 0x4C}, 2, PadValue::Fixed, 3},
    {[](const HAL_CFG_CONFIG_T& c) { return c.i2cCfg.i2c2Used != 0; }, {0x78, 0x7C}, 2, PadValue::Fixed, 2},
    {[](const HAL_CFG_CONFIG_T& c) { return c.i2cCfg.i2c3Used != 0; }, {0xA8, 0xAC}, 2, PadValue::Fixed, 2},
};
constexpr UINT8 kClearedPads[] = {0x64, 0x68, 0x6C, 0x70, 0x74};

Reg32& Pad(UINT32 offset) { return hwp_iomux->pad[IomuxIndex(offset)]; }

void ApplyPadRule(const PadRule& rule)
{
    for (UINT8 i = 0; i < rule.count; ++i) {
        Reg32& pad = Pad(rule.offsets[i]);
        const UINT32 used = static_cast<UINT32>(pad) != 0 ? 1u : 0u;
        switch (rule.kind) {
        case PadValue::Fixed:       pad = rule.value; break;
        case PadValue::KeepUsed:    pad = used; break;
        case PadValue::KeepUsedOr2: pad = used | 2u; break;
        }
    }
}

void CheckLcdResetPin(const HAL_CFG_CONFIG_T& cfg)
{
    const HAL_APO_ID_T pin = cfg.goudaCfg.lcdResetPin;
    const UINT32 word = static_cast<UINT32>(pin.type) << 16 | pin.id;
    switch (pin.type) {
    case HAL_GPIO_TYPE_NONE:
        return;
    case HAL_GPIO_TYPE_IO:
        if ((cfg.usedGpio & (1u << (pin.id & 31))) == 0) {
            hal_DbgAssert("LCD reset pin (0x%08x) is not used as GPIO (0x%08x)", word, cfg.usedGpio);
        }
        break;
    case HAL_GPIO_TYPE_O:
        if ((cfg.usedGpo & (1u << (pin.id & 31))) == 0) {
            hal_DbgAssert("LCD reset pin (0x%08x) is not used as GPO (0x%08x)", word, cfg.usedGpo);
        }
        break;
    default:
        hal_DbgAssert("LCD reset pin must be GPIO or GPO or none");
    }
}
}  // namespace

extern "C" void hal_BoardSetupGeneral(const HAL_CFG_CONFIG_T* halCfg)
{
    const HAL_CFG_CONFIG_T& cfg = *halCfg;
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->cfgFC = hwp_sysCtrl->cfgFC | kSysCtrlFcPadEnable;
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
    for (const PadRule& rule : kPadRules) {
        if (rule.applies(cfg)) { ApplyPadRule(rule); }
    }
    for (UINT32 n = kFirstRemappedGpioH; n <= kLastRemappedGpioH; ++n) {
        if (cfg.usedGpioH & (1u << n)) { Pad(kGpioHPadBase + 4 * (n - kFirstRemappedGpioH)) = 1; }
    }
    for (UINT8 offset : kClearedPads) { Pad(offset) = 0; }
    CheckLcdResetPin(cfg);
    // Unconnected pins are driven low as outputs rather than left floating. Each bank takes its
    // own mask: the high bank's registers get noConnectGpioH, so a high GPIO that the board uses
    // is never driven because of a low GPIO's bit.
    hwp_gpio->gpioClr = cfg.noConnectGpio;
    hwp_gpio->gpioClrH = cfg.noConnectGpioH;
    hwp_gpio->oenSetOut = cfg.noConnectGpio;
    hwp_gpio->oenSetOutH = cfg.noConnectGpioH;
}

extern "C" void hal_BoardSetup(const HAL_CFG_CONFIG_T* halCfg)
{
    g_halCfg = halCfg;
    hal_BoardSetupGeneral(halCfg);
    hal_GoudaInitResetPin();
    if (const HAL_PMD_HOOKS_T* pmd = hal_PmdHooks("transceiver supply in low power"); pmd != nullptr) {
        hwp_tcu->lpsPuCtrl = hwp_tcu->lpsPuCtrl | pmd->configureRfLowPower(TRUE, FALSE);
    }
}

extern "C" void hal_BoardConfigClk32k(BOOL enable)
{
    if (g_halCfg == nullptr || !g_halCfg->useClk32k) { hal_DbgAssert("32K clock is not configured"); }
    if (enable) { Pad(IOMUX_CLK32K_OUT_OFFSET) = IOMUX_CLK32K_OUT_FUNC; }
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->clk32kOut = enable ? kClk32kOutDivider : 0u;
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}

extern "C" void hal_ConfigFmIo(BOOL) {}
