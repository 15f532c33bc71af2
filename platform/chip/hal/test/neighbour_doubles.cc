/*
 * Implements the boot ROM, clock, key-code and calibration services that the HAL calls, so its
 * tests run without those components. Calls count or log themselves in doubles::g, or answer from
 * a setting the test put there; a few give fixed answers. Reset starts a test from a fresh record
 * and registers the calibration hooks again. The clock functions hand out addresses of static
 * objects and later recognise a clock by that address.
 */
#include "neighbour_doubles.h"

#include "hal_os_port_double.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "hal_cpu.h"
#include "hal_drivers.h"
#include "hal_open.h"
#include "hal_timers.h"
#include "ispi.h"

namespace {
// The calibration daemon's hooks over the record a test gives (doubles::g.calibration).
constexpr HAL_CALIB_HOOKS_T kCalibDouble = {
    .daemonInit = [] {},
    .getPointers = []() -> CALIB_CALIBRATION_T* { return doubles::g.calibration; },
    .gpadcReferences = [](UINT16* low, UINT16* high) -> BOOL {
        // Without a record it returns FALSE and leaves both outputs unwritten.
        if (doubles::g.calibration == nullptr) { return FALSE; }
        *low = doubles::g.gpadcReferenceLow;
        *high = doubles::g.gpadcReferenceHigh;
        return TRUE;
    },
};
}  // namespace

namespace doubles {
Record g;
void Reset()
{
    // Assigning a new Record restores every default at once, for example pwmClockExists to true
    // and the user counts to 0. g_halCfg and g_halCalibration lie outside the record, so this
    // assignment does not touch them.
    g = Record{};
    os_port_double::Reset();
    hal_RegisterCalibHooks(&kCalibDouble);
    hal_RegisterFlashReset([] {});
}
}

using doubles::g;

extern "C" {
void boot_FlushDCache(BOOL) { ++g.flushAll; }
void boot_InvalidDCache(void) { ++g.invalidAll; }
void boot_DbgExlTrigFunction0(void) {}
UINT32 boot_SysGetMetalId(void) { return 2; }
UINT32 boot_SysGetChipId(UINT32) { return 0x841; }
void boot_BootSectorSetCommand(UINT32 command) { g.bootSectorCommands.push_back(command); }
UINT32 boot_HstCmdBasicHandler(void) { ++g.hostCmdHandlerRuns; return 0; }
void boot_HstMonitorX(void) { ++g.hostMonitorXRuns; }
void boot_IspiOpen(void) { ++g.ispiOpens; }

void hal_BoardConfigClk32k(BOOL enable) { g.clk32kOn += enable ? 1 : -1; }
// The request is logged even when ramClkOk makes the answer FALSE.
BOOL memd_AdjustRamClk(UINT32 freq, BOOL) { g.ramClkRequests.push_back(freq); return g.ramClkOk; }


struct clk { int unused; };
static clk g_syst;
static clk g_pwm;
static clk g_aif;
static clk g_adio;
// A code without a line of its own gets the system clock, but only if systRate is not 0; with the
// default of 0 it gets null.
struct clk* hal_ClkGet(UINT32 fourCC)
{
    if (fourCC == HAL_FourCC("ADIO")) { return g.audioClockExists ? &g_adio : nullptr; }
    if (fourCC == HAL_FourCC("PWM ")) { return g.pwmClockExists ? &g_pwm : nullptr; }
    if (fourCC == HAL_FourCC("AIF ")) { return g.systRate != 0 ? &g_aif : nullptr; }
    return g.systRate != 0 ? &g_syst : nullptr;
}
UINT32 hal_ClkGetRate(struct clk*) { return g.systRate; }
// Adds one user to the counter whose clock matches; g_syst matches none.
BOOL hal_ClkEnable(struct clk* c)
{
    g.pwmClockUsers += c == &g_pwm ? 1 : 0;
    g.aifClockUsers += c == &g_aif ? 1 : 0;
    g.audioClockUsers += c == &g_adio ? 1 : 0;
    return TRUE;
}
void hal_ClkDisable(struct clk* c)
{
    g.pwmClockUsers -= c == &g_pwm ? 1 : 0;
    g.aifClockUsers -= c == &g_aif ? 1 : 0;
    g.audioClockUsers -= c == &g_adio ? 1 : 0;
}
BOOL hal_ClkSetRate(struct clk*, UINT32) { return TRUE; }
BOOL hal_ClkIsEnabled(struct clk* c)
{
    return (c == &g_pwm && g.pwmClockUsers > 0) || (c == &g_aif && g.aifClockUsers > 0) ? TRUE : FALSE;
}
bool hal_SwRequestClk(uint32_t fourCC, uint32_t rate)
{
    if (fourCC == HAL_FourCC("DMA ")) { g.dmaClockVote = rate; }
    if (fourCC == HAL_FourCC("HCAM")) { g.cameraClockVote = rate; }
    if (fourCC == HAL_FourCC("HUSB")) { g.usbClockVote = rate; }
    return true;
}
BOOL hal_SwUserIsActive(uint32_t fourCC) { return fourCC == HAL_FourCC("VOIS") && g.voiceServiceActive ? TRUE : FALSE; }
// Succeeds only while a vote is held: after a "DMA " request at rate 100, the first release sets
// the vote to 0 and returns TRUE, a second returns FALSE.
BOOL hal_SwReleaseClk(uint32_t fourCC)
{
    std::uint32_t* vote = fourCC == HAL_FourCC("DMA ")    ? &g.dmaClockVote
                          : fourCC == HAL_FourCC("HCAM") ? &g.cameraClockVote
                          : fourCC == HAL_FourCC("HUSB") ? &g.usbClockVote
                                                         : nullptr;
    if (vote == nullptr || *vote == 0) { return FALSE; }
    *vote = 0;
    return TRUE;
}

// The board in force and the calibration record, as the HAL's start leaves them.
const HAL_CFG_CONFIG_T* g_halCfg = nullptr;
CALIB_CALIBRATION_T* g_halCalibration = nullptr;

// Key codes: 100 + index on the matrix, 80 for the on/off key, 64 elsewhere.
UINT8 tgt_GetKeyCode(UINT8 key) { return key == 255 ? 80 : key < 64 ? static_cast<UINT8>(100 + key) : 64; }

}
