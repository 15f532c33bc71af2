// The power family (slots 3-8) and the battery report: supplies through the power driver, the
// SDK's standing clock request, the battery level, and the switch-off and restart.
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_shell.h"
#include "csw_clock.h"
#include "dm.h"
#include "dm_audio.h"
#include "pmd_m.h"
#include "sdk_core.h"

namespace {

constexpr PM_Sys_Freq_t kRates[] = {
    PM_SYS_FREQ_32K,  PM_SYS_FREQ_13M,  PM_SYS_FREQ_26M,  PM_SYS_FREQ_39M,  PM_SYS_FREQ_52M,  PM_SYS_FREQ_78M,
    PM_SYS_FREQ_89M,  PM_SYS_FREQ_104M, PM_SYS_FREQ_113M, PM_SYS_FREQ_125M, PM_SYS_FREQ_139M, PM_SYS_FREQ_156M,
    PM_SYS_FREQ_178M, PM_SYS_FREQ_208M, PM_SYS_FREQ_250M, PM_SYS_FREQ_312M,
};

// The framework powered off, the device manager asked to stop a call's speech path (posted to
// its task, not waited for), then the module: off, or restarted.
[[noreturn]] void SwitchOff(BOOL restart)
{
    if (CFW_ShellControl(CFW_CONTROL_CMD_POWER_OFF) != ERR_SUCCESS) { (void)Trace0(1, "shutdown cfw power faile"); }
    (void)DM_StopAudio();
    DM_DeviceSwithOff(restart);
}

}  // namespace

extern "C" bool PM_PowerEnable(Power_Type_t powerType, bool isOn)
{
    const BOOL on = isOn ? TRUE : FALSE;
    switch (powerType) {
    case POWER_TYPE_VPAD: return true;     // the pads' supply is the board's, always on
    case POWER_TYPE_MMC: pmd_EnablePower(PMD_POWER_SDMMC, on); return true;
    case POWER_TYPE_LCD: pmd_EnablePower(PMD_POWER_LCD, on); return true;
    case POWER_TYPE_CAM: pmd_EnablePower(PMD_POWER_CAMERA, on); return true;
    default:
        (void)Trace0(1, "PM_PowerEnable: no supply %d", static_cast<int>(powerType));
        return false;
    }
}

extern "C" void PM_SleepMode(bool isSleepMode)
{
    csw_SetResourceActivity(CSW_LP_RESOURCE_UNUSED_1, isSleepMode ? CSW_SYS_FREQ_32K : CSW_SYS_FREQ_312M);
}

extern "C" void PM_SetSysMinFreq(PM_Sys_Freq_t freq)
{
    for (PM_Sys_Freq_t rate : kRates) {
        if (rate == freq) {
            csw_SetResourceActivity(CSW_LP_RESOURCE_UNUSED_1, static_cast<CSW_SYS_FREQ_T>(freq));
            return;
        }
    }
    (void)Trace0(1, "PM_SetSysMinFreq: no system clock of %u Hz", static_cast<unsigned>(freq));
}

// No reading of the battery (the converter uncalibrated, or no battery channel): 0, and the
// percentage left as it was.
extern "C" uint16_t PM_Voltage(uint8_t* percent)
{
    constexpr uint16_t kNoReading = 0xFFFF;
    uint8_t charge = 0;
    const uint16_t mv = pmd_GetBatteryLevel(&charge);
    if (mv == 0 || mv == kNoReading) {
        (void)Trace0(1, "PM_Voltage: no battery reading");
        return 0;
    }
    if (percent != nullptr) { *percent = charge; }
    return mv;
}

extern "C" void PM_ShutDown(void) { SwitchOff(FALSE); }

extern "C" void PM_Restart(void) { SwitchOff(TRUE); }

extern "C" void Battery_AsyncEventProcess(COS_EVENT* pEvent)
{
    if (pEvent == nullptr || pEvent->nEventId != EV_PM_BC_IND) { return; }
    (void)Trace0(3, "EV_PM_BC_IND come\n");
    API_Event_t event{.id = API_EVENT_ID_POWER_INFO, .param1 = pEvent->nParam1,
                      .param2 = (pEvent->nParam2 << 16) | (pEvent->nParam3 & 0xFFFFu), .pParam1 = nullptr, .pParam2 = nullptr};
    (void)SendEventToAppMain(&event);
}
