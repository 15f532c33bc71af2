// The services the battery monitor calls: the power-management driver's battery and charger
// interface (pmd_m.h), the device manager's switch-off (dm.h), and the others, declared as their
// components define them.
#pragma once

#include "cos.h"
#include "cs_types.h"
#include "dm.h"
#include "hal_timers.h"   // the up-time the start-up window is measured on
#include "pmd_m.h"

extern "C" {
HANDLE bal_GetTaskHandle(UINT8 type);
BOOL DM_SendPMMessage(COS_EVENT* ev);
BOOL hal_HstSendEvent(UINT32 ch);
void xcv_SetStableVolt(UINT16 volt);   // the transceiver driver (rfd_xcv.h)
}

namespace pm {
constexpr UINT8 kDevMonitorTask = 2;
enum : UINT32 {
    kChargerUnknown = PMD_CHARGER_UNKNOWN, kChargerUnplugged = PMD_CHARGER_UNPLUGGED,
    kChargerPlugged = PMD_CHARGER_PLUGGED, kChargerPrecharge = PMD_CHARGER_PRECHARGE,
    kChargerPulsedChargeWait = PMD_CHARGER_PULSED_CHARGE_WAIT, kChargerFull = PMD_CHARGER_FULL_CHARGE,
    kChargerError = PMD_CHARGER_ERROR, kChargerTimedOut = PMD_CHARGER_TIMED_OUT,
    kChargerTemperatureError = PMD_CHARGER_TEMPERATURE_ERROR, kChargerVoltageError = PMD_CHARGER_VOLTAGE_ERROR,
};
}  // namespace pm
