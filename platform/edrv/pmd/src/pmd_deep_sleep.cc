// Deep sleep: the die's steps around the memory going down and coming back. The writes to buck 1
// are made without touching the flash or the PSRAM, which are asleep or about to be.
#include <algorithm>

#include "hal_critical_section.h"
#include "hal_ispi.h"
#include "pmd_state.h"

namespace {
constexpr UINT16 kCalibrationSleep = 1u << 0;        // register 23
constexpr UINT16 kBuck1Sleep = 0xF084, kBuck1Active = 0x90AE;
constexpr UINT16 kPadSleep = 0, kPadActive = 7;
constexpr UINT32 kExitDelayLoops = 400;
constexpr UINT32 kEnterDelayLoops = 100;
// Low-power misc control: the 4 MHz clock and AVDD3 kept while any user needs them.
constexpr UINT16 kMiscClkKept = (1u << 7) | (1u << 9);
constexpr UINT16 kMiscClkOff = (1u << 6) | (1u << 7) | (1u << 9);
constexpr UINT16 kMiscClkOffClear = 1u << 8;
constexpr unsigned kClkUsers = 7;

// The image's record, which holds the flash driver's sleep and wake-up: deep sleep before the
// registration is a misuse.
const PMD_BOARD_T& Registered()
{
    if (g_pmdBoard == nullptr) { pmd_Misuse(); }
    return *g_pmdBoard;
}

UINT16 g_miscLowPower = kMiscClkOff;
bool g_clkUsers[kClkUsers] = {};

void Loops(UINT32 n)
{
    for (UINT32 i = 0; i < n; ++i) { asm volatile("" ::: "memory"); }
}

void WriteBuck1(UINT16 value)
{
    PMD_CHANGE_PARAM_T p {};
    p.reg_count = 1;
    p.reg_idx[0] = QOZ_ADDR_LDO_BUCK1;
    p.reg_data[0] = value;
    pmd_RegWriteProtected(&p);
}
}  // namespace

void pmd_RegWriteProtected(const PMD_CHANGE_PARAM_T* param)
{
    for (UINT16 i = 0; i < param->reg_count && i < PMD_CHANGE_PARAM_MAX; ++i) {
        hal_IspiRegWrite(HAL_ISPI_CS_PMU, param->reg_idx[i], param->reg_data[i]);
        Loops(param->delay_count);
    }
}

extern "C" void pmd_EnableClk4mAvdd3InLpMode(UINT32 user, BOOL on)
{
    if (user >= kClkUsers) { pmd_Misuse(); }
    CriticalSection cs;
    g_clkUsers[user] = on != FALSE;
    bool any = false;
    for (const bool u : g_clkUsers) { any = any || u; }
    g_miscLowPower = any ? static_cast<UINT16>(g_miscLowPower & ~kMiscClkKept)
                         : static_cast<UINT16>((g_miscLowPower | kMiscClkOff) & ~kMiscClkOffClear);
}

void pmd_ClearLowPowerClockUsers()
{
    CriticalSection cs;
    std::ranges::fill(g_clkUsers, false);
    g_miscLowPower = kMiscClkOff;
}

extern "C" void pmd_EnterDeepSleepStep1(void)
{
    g_pmd.calibration2 = static_cast<UINT16>(g_pmd.calibration2 | kCalibrationSleep);
    pmd_RegWrite(QOZ_ADDR_CALIBRATION_SETTING2, g_pmd.calibration2);
    pmd_RegWrite(QOZ_ADDR_MISC_CONTROL, g_miscLowPower);
    pmd_SetPadVoltage(kPadSleep);
    Registered().flashSleep();
}

extern "C" void pmd_EnterDeepSleepStep2(void)
{
    Loops(kEnterDelayLoops);
    WriteBuck1(kBuck1Sleep);
}

extern "C" void pmd_ExitDeepSleepStep1(void)
{
    WriteBuck1(kBuck1Active);
    Loops(kExitDelayLoops);
}

extern "C" void pmd_ExitDeepSleepStep2(void)
{
    Registered().flashWakeup();
    g_pmd.calibration2 = static_cast<UINT16>(g_pmd.calibration2 & ~kCalibrationSleep);
    pmd_RegWrite(QOZ_ADDR_MISC_CONTROL, g_pmd.misc);
    pmd_RegWrite(QOZ_ADDR_CALIBRATION_SETTING2, g_pmd.calibration2);
    pmd_SetPadVoltage(kPadActive);
}
