// Why the module powered on. A normal power-up comes from the power key or a plugged charger;
// without either the module was not meant to run and switches off again.
#include "bal.h"
#include "cfw_events.h"
#include "dm.h"
#include "dm_power_state.h"
#include "hal_assert.h"
#include "hal_key.h"
#include "hal_sys.h"
#include "pmd_m.h"
#include "sxs_io.h"
#include "tm_events.h"

namespace {

constexpr UINT32 kUnwantedPowerUpEvent = 0xDEADCA65u;
constexpr UINT32 kTrace = SXS_TRC_MODULE(25) | SXS_TRC_FORCE;

}  // namespace

extern "C" UINT8 DM_CheckPowerOnCause(void)
{
    // Read once, so the normal and the restart branches judge the same charger status.
    const PMD_CHARGER_STATUS_T charger = pmd_GetChargerStatus();
    switch (hal_SysGetResetCause()) {
    case HAL_SYS_RESET_CAUSE_NORMAL:
        // The key wins over the charger: with both present the cause is the key.
        if (hal_KeyOnOffStateAtPowerOn()) { return DM_POWRN_ON_CAUSE_KEY; }
        if (charger >= PMD_CHARGER_PLUGGED) { return DM_POWRN_ON_CAUSE_CHARGE; }
        sxs_fprintf(kTrace, "DM: powered up without key or charger, switching off");
        (void)hal_HstSendEvent(kUnwantedPowerUpEvent);
        hal_SysShutdown();
    case HAL_SYS_RESET_CAUSE_RESTART:
    case HAL_SYS_RESET_CAUSE_HOST_DEBUG:
        // The key is not consulted after a restart. The charger counts only between the two
        // bounds; a status outside them reports a plain reset.
        return charger >= PMD_CHARGER_PLUGGED && charger <= PMD_CHARGER_VOLTAGE_ERROR ? DM_POWRN_ON_CAUSE_CHARGE
                                                                                     : DM_POWRN_ON_CAUSE_RESET;
    case HAL_SYS_RESET_CAUSE_ALARM:
        return DM_POWRN_ON_CAUSE_ALARM;
    default:
        return DM_POWRN_ON_CAUSE_EXCEPTION;
    }
}

extern "C" void DM_PowerOnCheck(void)
{
    const UINT8 cause = DM_CheckPowerOnCause();
    // Stored before anything is sent, because the switch-off later picks its soft-reset value from
    // it: 3 after a key start, 2 otherwise.
    dm::SetPowerOnCause(cause);
    if (cause == DM_POWRN_ON_CAUSE_ALARM) {
        (void)DM_AlarmDisposeInEvt(DM_POWRN_ON_CAUSE_ALARM, nullptr);
    }
    // Sent for each cause that returns, after the alarm has been dealt with, with the cause in
    // nParam1.
    COS_EVENT ev{.nEventId = EV_DM_POWER_ON_IND, .nParam1 = cause, .nParam2 = 0, .nParam3 = 0};
    (void)DM_SendPowerOnMessage(&ev);
}
