/*
 * Stands in for the drivers, the firmware's main and the factory storage around the HAL's start.
 * Hooks and module entries append their names to the shared record g as they are called, while
 * settings in g choose the core voltage, factory failures and what main does. A test resets the
 * record, adjusts those settings, runs the chip and then reads g back. The image table at the end
 * hands the registration function, module lists and factory accessors to the board code.
 */
#include "start_doubles.h"

#include "hal_os_port_double.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cs_types.h"
#include "hal_cpu.h"
#include "hal_error.h"
#include "hal_rtc.h"
#include "hal_sys.h"
#include "hal_timers.h"
#include "hal_map_engine.h"
#include "hx41_neighbours.h"
#include "tgt_drivers.h"
#include "tgt_image.h"
#include "tgt_modules.h"

namespace start_doubles {
Record g;
// Replaces the whole record, so settings a test makes in g must come after this call.
void Reset()
{
    g = Record{};
    os_port_double::Reset();
    tgt_RegisterDrivers();
}
bool Called(const std::string& step) { return std::find(g.calls.begin(), g.calls.end(), step) != g.calls.end(); }
}  // namespace start_doubles

using start_doubles::g;

namespace {
void Step(const char* name) { g.calls.emplace_back(name); }
// Core-voltage codes of the DC-DC buck: 6 at LOW, 12 at MEDIUM.
UINT8 KeyOf(unsigned level) { return level == 0 ? 0x86 : 0x8C; }

// The power driver's hooks: the start's steps recorded, the delayed core-voltage change giving
// one register write.
constexpr HAL_PMD_HOOKS_T kPmd = {
    .setVcoreToDefaultVolt = [] { Step("pmd_SetVcoreToDefaultVolt"); },
    .open = [](UINT32) { Step("pmd_Open"); Step("pmd_SetPowerMode"); },
    .isOpen = []() -> BOOL { return TRUE; },
    .close = [] {},
    .deactivate = [] {},
    .enableI2cPower = [](BOOL) {},
    .gpadcChannelEnabled = [](UINT32) -> BOOL { return FALSE; },
    .gpadcEnableChannel = [](UINT32) {},
    .gpadcSetInterval = [](UINT32) {},
    .gpadcDisable = [] {},
    .batteryGpadcChannel = []() -> UINT32 { return 7; },
    .tscEnabled = []() -> BOOL { return FALSE; },
    .enableTsc = [](BOOL) {},
    .ddrCoreVoltageRequest = []() -> UINT32 { return g.ddrVoltage; },
    .ddrCoreVoltageFor = [](BOOL high) -> UINT32 { return high ? 1 : 0; },
    .setDdrCoreVoltageDelayed = [](UINT32 level, UINT16* regIdx, UINT16* regData) -> UINT32 {
        // Logged before the comparison, so a request for the level already in force is recorded as
        // well.
        g.ddrVoltageRequests.push_back(level);
        // Zero register writes: regIdx and regData stay untouched and the caller has nothing to
        // send.
        if (level == g.ddrVoltage) { return 0; }
        // The new level, and with it ddrVcoreKey, holds at once, though the register write is left
        // to the caller. The data carries the key's low seven bits from bit 12 up: LOW gives 0x86,
        // then 6, then 0x6000; MEDIUM gives 0x8C, then 12, then 0xC000.
        g.ddrVoltage = level;
        *regIdx = 47;
        *regData = static_cast<UINT16>((KeyOf(level) & 0x7F) << 12);
        return 1;
    },
    .ddrVcoreKey = []() -> UINT8 { return KeyOf(g.ddrVoltage); },
    .configureRfLowPower = [](BOOL, BOOL) -> UINT32 { return 0x3300; },
    .enablePower = [](UINT32, BOOL) {},
    .speakerPaPreEnable = [](BOOL) {},
    .speakerPaPostEnable = [](BOOL) {},
    .speakerPaSelectChannel = [](BOOL, BOOL) {},
    .speakerPaCpLowOutput = [](BOOL) {},
};

// There is no calibration data here: the pointer is null, and gpadcReferences answers FALSE
// without filling its outputs.
constexpr HAL_CALIB_HOOKS_T kCalib = {
    .daemonInit = [] { Step("calib_DaemonInit"); },
    .getPointers = []() -> CALIB_CALIBRATION_T* { Step("calib_GetPointers"); return nullptr; },
    .gpadcReferences = [](UINT16*, UINT16*) -> BOOL { return FALSE; },
};
}  // namespace

// Drivers the HAL's other parts call.
extern "C" void hal_SpiFlashClose(void*) {}

// What the board starts (main, or the calibration stub) and reads (the factory record).
extern "C" void calib_StubMain(UINT32, UINT32)
{
    // Counted first, since the breakpoint ends the run.
    ++g.calibCalls;
    hal_CpuBreakpoint("calib_StubMain(0, 0)");
}

// Stops at a breakpoint by default. With mainSwitchesOff set, it logs the reset cause and shuts
// down, so one run can pass through main several times.
extern "C" int sap_FirmwareMain(void)
{
    ++g.mainCalls;
    if (!g.mainSwitchesOff) { hal_CpuBreakpoint("main(0, 0)"); }
    g.resetCauses.push_back(hal_SysGetResetCause());
    // Only the first main arms the alarm; a later one, such as after the alarm's wake-up, just
    // switches off.
    if (g.mainCalls == 1 && g.alarmInSeconds != 0) {
        const HAL_TIM_RTC_TIME_T noon {0, 0, 12, 1, 6, 24, 6};
        HAL_TIM_RTC_TIME_T alarm = noon;
        // Goes straight into the seconds field without a carry, so it must stay below 60: 5 means
        // 12:00:05.
        alarm.sec = static_cast<UINT8>(g.alarmInSeconds);
        (void)hal_TimRtcSetTime(&noon);
        (void)hal_TimRtcSetAlarm(&alarm);
        hal_TimRtcAlarmEnable();
    }
    hal_SysShutdown();
    // Reached only if the shutdown returns, and gives that case its own message.
    hal_CpuBreakpoint("still on after the switch-off");
}

namespace {
INT32 FactoryRead(UINT32 offset, UINT32 size, UINT8* buff)
{
    // Refused accesses count too.
    ++g.factoryAccesses;
    // An access may end exactly at the record's end: offset 1000 with size 24 passes, size 25 is
    // refused and buff is left alone.
    if (g.factoryReadFails || offset + size > g.factory.size()) { return 1001; }
    std::memcpy(buff, g.factory.data() + offset, size);
    return 0;
}
INT32 FactoryWrite(UINT32 offset, UINT32 size, UINT8* buff)
{
    ++g.factoryAccesses;
    // A refused write leaves the record unchanged and returns 1, where a refused read returns
    // 1001.
    if (g.factoryWriteFails || offset + size > g.factory.size()) { return 1; }
    std::memcpy(g.factory.data() + offset, buff, size);
    return 0;
}

// The drivers' registration, with doubles (the physical layer's opening among them).
void RegisterDrivers()
{
    // The HAL gets pointers to the hook tables, which have static storage and so outlive every
    // test.
    hal_RegisterPmdHooks(&kPmd);
    hal_RegisterCalibHooks(&kCalib);
    hal_RegisterXcvReadChipId([]() -> UINT32 { Step("rfd_XcvReadChipId"); return 0; });
    hal_RegisterPalOpen([] { Step("pal_Open"); });
    hal_RegisterFlashOpen([] { Step("memd_FlashOpen"); });
    hal_RegisterFlashReset([] {});
    hal_RegisterCalibStub(calib_StubMain);
}

// The HAL's own version record, and steps for the drivers' ones.
constexpr TGT_REGISTER_T kModules[] = {
    hal_RegisterYourself,
    [] { Step("calib_RegisterYourself"); },
    [] { Step("memd_RegisterYourself"); },
    [] { Step("pmd_RegisterYourself"); },
};
// Here memd comes before calib, the reverse of kModules, so the recorded order tells which list
// ran.
constexpr TGT_REGISTER_T kMonitorModules[] = {
    [] { Step("memd_RegisterYourself"); },
    [] { Step("calib_RegisterYourself"); },
    mmi_RegisterYourself,
};
}  // namespace

// Both read entries share one function, so g.factoryAccesses doesn't tell them apart. constinit
// has the table ready before any dynamic initialiser runs.
constinit const TGT_IMAGE_T g_tgtImage{
    .registerDrivers = RegisterDrivers,
    .modules = kModules,
    .monitorModules = kMonitorModules,
    .factoryRead = FactoryRead,
    .factorySyncRead = FactoryRead,
    .factorySyncWrite = FactoryWrite,
};
