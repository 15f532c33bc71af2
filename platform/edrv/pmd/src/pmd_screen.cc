// Screen anti-flicker: below a battery voltage the screen's LED output runs at a setting that
// keeps it from flickering as the supply sags.
#include <algorithm>

#include "hal_critical_section.h"
#include "pmd_state.h"

namespace {
constexpr UINT16 kAntiFlickerIbit = 0, kAntiFlickerVsel = 5;
constexpr UINT16 kAntiFlickerSetting = kAntiFlickerIbit | kAntiFlickerVsel << 3;
constexpr UINT32 kNoThresholdMv = 10000;            // above any battery: always below it
}  // namespace

extern "C" void pmd_EnableScreenAntiFlicker(BOOL enable)
{
    CriticalSection cs;
    const UINT16 output = enable ? kAntiFlickerSetting : g_pmd.rgbLedAtOpen;
    g_pmd.setting5 = static_cast<UINT16>((g_pmd.setting5 & ~kPmdRgbLedOutputBits) | output);
    pmd_RegWrite(QOZ_ADDR_LDO_ACTIVE_SETTING5, g_pmd.setting5);
}

extern "C" UINT16 pmd_GetScreenAntiFlickerVolt(BOOL actThresh)
{
    const UINT32 boardMv = g_pmd.cfg != nullptr ? g_pmd.cfg->batteryMVScreenAntiFlicker : 0;
    UINT32 mv = boardMv != 0 ? boardMv : kNoThresholdMv;
    if (!actThresh && g_pmd.cfg != nullptr) { mv += g_pmd.cfg->batteryOffsetScreenNormal; }
    return static_cast<UINT16>(std::min<UINT32>(mv, 0xFFFF));
}
