// The system, VoC and baseband clock indices and the 32 kHz and auxiliary clock outputs.
#include "hal_critical_section.h"
#include "hal_dbg_pxts.h"
#include "hal_neighbours.h"
#include "hal_sys.h"
#include "sys_ctrl.h"
#include "tcu.h"

extern "C" {
// The system rate last recorded by hal_SysSetupSystemClock. The idle work reads it and leaves the
// memory clock alone while it is above 52 MHz.
UINT32 g_halSysSystemFreq = HAL_SYS_FREQ_26M;
}

namespace {
UINT32 g_halSys32kClkUserNum = 0;
UINT32 g_halSysAuxClkUserNum = 0;
constexpr UINT32 kSystemClockSetupIndex = 2;      // 52 MHz
constexpr UINT32 kTcuSysClkCfgValue = 0x80000000u;
constexpr UINT16 kVocClockProfileBase = 0x375E;
constexpr UINT16 kBbClockProfileBase = 0x376D;
constexpr UINT32 kSystFourCC = HAL_FourCC("SYST");

// Index of a rate in the divider list; rates outside the list give index 0 (26 MHz).
UINT32 ClockIndex(UINT32 freq)
{
    for (UINT32 i = 0; i < SYS_CTRL_CLK_INDEX_QTY; ++i) {
        if (SYS_CTRL_CLK_RATES[i] == freq) { return i; }
    }
    return 0;
}

// An index past the list gives 0 instead of reading beyond the table; the index may come straight
// from a clock register.
UINT32 ClockRate(UINT32 index) { return index < SYS_CTRL_CLK_INDEX_QTY ? SYS_CTRL_CLK_RATES[index] : 0; }

// The register lock is opened for a single write. Callers hold a critical section, so an interrupt
// cannot close the lock between the opening and the write.
void WriteUnlocked(Reg32& reg, UINT32 value)
{
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    reg = value;
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}

// A user-counted clock output: the first user switches it on, the last one off.
void CountClockUser(UINT32& users, BOOL enable, void (*turn)(BOOL on))
{
    CriticalSection cs;
    if (enable) {
        // Two enables and two disables take the count through 1, 2, 1, 0, and the output turns on
        // at the first and off at the last. A disable at zero changes nothing, so the count cannot
        // wrap.
        if (users++ == 0) { turn(TRUE); }
    } else if (users > 0 && --users == 0) {
        turn(FALSE);
    }
}

void TurnAuxClock(BOOL on) { WriteUnlocked(hwp_sysCtrl->auxClkOut, on ? 1u : 0u); }
}

extern "C" void hal_SysSetupSystemClock(UINT32 freq)
{
    // Requests are clamped to the range from 52 to 312 MHz, so a request for 26 MHz is recorded as
    // 52 MHz.
    if (freq < HAL_SYS_FREQ_52M) { freq = HAL_SYS_FREQ_52M; }
    if (freq > HAL_SYS_FREQ_312M) { freq = HAL_SYS_FREQ_312M; }
    CriticalSection cs;
    WriteUnlocked(hwp_sysCtrl->cfgClkSys, kSystemClockSetupIndex);
    hwp_tcu->sysClkCfg = kTcuSysClkCfgValue;
    g_halSysSystemFreq = freq;
}

extern "C" HAL_SYS_FREQ_T hal_SysGetFreq(void)
{
    struct clk* syst = hal_ClkGet(kSystFourCC);
    // Until a system clock can be looked up, the answer is 52 MHz.
    return syst != nullptr ? hal_ClkGetRate(syst) : HAL_SYS_FREQ_52M;
}

extern "C" void hal_SysClkInit(void)
{
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}

// Returns the rate that was set before, so that a caller can restore it later with a second call.
extern "C" HAL_SYS_VOC_FREQ_T hal_SysSetVocClock(HAL_SYS_VOC_FREQ_T freq)
{
    const UINT32 index = ClockIndex(freq);
    CriticalSection cs;
    const UINT32 previous = hwp_sysCtrl->cfgClkVoc;
    // The old index's profile window is closed before the change and the new one opened after it.
    // Index 2 reports as 0x375E + 2 = 0x3760.
    hal_DbgPxtsProfileWindowExit(HAL_DBG_PXTS_HAL, static_cast<UINT16>(kVocClockProfileBase + (previous & 0xFu)));
    WriteUnlocked(hwp_sysCtrl->cfgClkVoc, index);
    hal_DbgPxtsProfileWindowEnter(HAL_DBG_PXTS_HAL, static_cast<UINT16>(kVocClockProfileBase + index));
    return ClockRate(previous);
}

extern "C" void hal_SysSetBBClock(UINT32 freq)
{
    const UINT32 index = ClockIndex(freq);
    CriticalSection cs;
    const UINT32 previous = hwp_sysCtrl->cfgClkBb;
    // With no change the current profile window simply stays open.
    if (previous == index) { return; }
    hal_DbgPxtsProfileWindowExit(HAL_DBG_PXTS_HAL, static_cast<UINT16>(kBbClockProfileBase + (previous & 0xFu)));
    WriteUnlocked(hwp_sysCtrl->cfgClkBb, index);
    hal_DbgPxtsProfileWindowEnter(HAL_DBG_PXTS_HAL, static_cast<UINT16>(kBbClockProfileBase + index));
}

extern "C" void hal_Sys32kClkOut(BOOL enable) { CountClockUser(g_halSys32kClkUserNum, enable, hal_BoardConfigClk32k); }
extern "C" void hal_SysAuxClkOut(BOOL enable) { CountClockUser(g_halSysAuxClkUserNum, enable, TurnAuxClock); }
