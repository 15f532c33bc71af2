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
#include "hx41_neighbours.h"

namespace start_doubles {
Record g;
void Reset()
{
    g = Record{};
    os_port_double::Reset();
}
bool Called(const std::string& step) { return std::find(g.calls.begin(), g.calls.end(), step) != g.calls.end(); }
}  // namespace start_doubles

using start_doubles::g;

namespace {
void Step(const char* name) { g.calls.emplace_back(name); }
// Core-voltage codes of the DC-DC buck: 6 at LOW, 12 at MEDIUM.
UINT8 KeyOf(unsigned level) { return level == 0 ? 0x86 : 0x8C; }
}  // namespace

extern "C" {
// Drivers the HAL's other parts call.
BOOL pmd_IsOpen(void) { return TRUE; }
void pmd_Close(void) {}
void pmd_Deactive(void) {}
void memd_FlashRst(void) {}
void hal_SpiFlashClose(void*) {}
void hal_UsbReset(BOOL) {}

// Steps of the HAL's start.
void calib_DaemonInit(void) { Step("calib_DaemonInit"); }
CALIB_CALIBRATION_T* calib_GetPointers(void) { Step("calib_GetPointers"); return nullptr; }
UINT32 rfd_XcvReadChipId(void) { Step("rfd_XcvReadChipId"); return 0; }
void hal_AbbOpen(void) { Step("hal_AbbOpen"); }
void pmd_Open(const PMD_CONFIG_T*) { Step("pmd_Open"); }
void pmd_SetPowerMode(UINT32) { Step("pmd_SetPowerMode"); }
void hal_VocInit(void) { Step("hal_VocInit"); }
void hal_SpeechFifoReset(void) { Step("hal_SpeechFifoReset"); }
void pal_Open(void) { Step("pal_Open"); }
void hal_CameraOpen(HAL_CAMERA_CFG_T* cfg) { Step("hal_CameraOpen"); g.cameraIds.push_back(cfg->camId); }
void hal_CameraClose(void) { Step("hal_CameraClose"); }
void calib_RegisterYourself(void) { Step("calib_RegisterYourself"); }
void memd_RegisterYourself(void) { Step("memd_RegisterYourself"); }
UINT32 pmd_ConfigureRfLowPower(BOOL, BOOL) { return 0x3300; }

// Power-management die: the delayed core-voltage change gives one register write.
UINT8 pmd_GetVoreVoltageDDRIndex(void) { return KeyOf(g.ddrVoltage); }
UINT32 pmd_SetCoreVoltageDelayed(PMD_CORE_VOLTAGE_USER_ID_T, PMD_CORE_VOLTAGE_T level, UINT16* regIdx, UINT16* regData)
{
    g.ddrVoltageRequests.push_back(level);
    if (level == g.ddrVoltage) { return 0; }
    g.ddrVoltage = level;
    *regIdx = 47;
    *regData = static_cast<UINT16>(KeyOf(level) & 0x7F) << 12;
    return 1;
}
PMD_CORE_VOLTAGE_T pmd_GetCoreVoltageRequest(PMD_CORE_VOLTAGE_USER_ID_T) { return static_cast<PMD_CORE_VOLTAGE_T>(g.ddrVoltage); }
void pmd_SetVcoreToDefaultVolt(void) { Step("pmd_SetVcoreToDefaultVolt"); }

// What the boot loader starts.
int sap_FirmwareMain(void)
{
    ++g.mainCalls;
    if (!g.mainSwitchesOff) { hal_CpuBreakpoint("main(0, 0)"); }
    g.resetCauses.push_back(hal_SysGetResetCause());
    if (g.mainCalls == 1 && g.alarmInSeconds != 0) {
        const HAL_TIM_RTC_TIME_T noon {0, 0, 12, 1, 6, 24, 6};
        HAL_TIM_RTC_TIME_T alarm = noon;
        alarm.sec = static_cast<UINT8>(g.alarmInSeconds);
        (void)hal_TimRtcSetTime(&noon);
        (void)hal_TimRtcSetAlarm(&alarm);
        hal_TimRtcAlarmEnable();
    }
    hal_SysShutdown();
    hal_CpuBreakpoint("still on after the switch-off");
}
int calib_StubMain(int, char**)
{
    ++g.calibStubCalls;
    hal_CpuBreakpoint("calib_StubMain(0, 0)");
}

// Factory record.
INT32 FACTORY_ReadField(UINT32 offset, UINT32 size, UINT8* buff)
{
    ++g.factoryAccesses;
    if (g.factoryReadFails || offset + size > g.factory.size()) { return 1001; }
    std::memcpy(buff, g.factory.data() + offset, size);
    return 0;
}
INT32 FACTORY_SyncReadField(UINT32 offset, UINT32 size, UINT8* buff) { return FACTORY_ReadField(offset, size, buff); }
INT32 FACTORY_SyncWriteField(UINT32 offset, UINT32 size, UINT8* buff)
{
    ++g.factoryAccesses;
    if (g.factoryWriteFails || offset + size > g.factory.size()) { return 1; }
    std::memcpy(g.factory.data() + offset, buff, size);
    return 0;
}
}
