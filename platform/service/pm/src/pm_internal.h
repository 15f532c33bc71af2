// What the battery monitor's files share: the services it calls, through their owners' headers
// (the power-management driver's battery and charger interface, the device manager's switch-off,
// the monitor's task and its device events, the host event, the transceiver's stable voltage),
// and the charger states it tells apart.
#pragma once

#include "bal.h"
#include "cos.h"
#include "cs_types.h"
#include "dm.h"
#include "hal_assert.h"
#include "hal_lps.h"     // the wake-up callback of the low-power synchroniser
#include "hal_timers.h"   // the up-time the start-up window is measured on
#include "pmd_m.h"
#include "rfd_xcv.h"

namespace pm {
enum : UINT32 {
    kChargerUnknown = PMD_CHARGER_UNKNOWN, kChargerUnplugged = PMD_CHARGER_UNPLUGGED,
    kChargerPlugged = PMD_CHARGER_PLUGGED, kChargerPrecharge = PMD_CHARGER_PRECHARGE,
    kChargerPulsedChargeWait = PMD_CHARGER_PULSED_CHARGE_WAIT, kChargerFull = PMD_CHARGER_FULL_CHARGE,
    kChargerError = PMD_CHARGER_ERROR, kChargerTimedOut = PMD_CHARGER_TIMED_OUT,
    kChargerTemperatureError = PMD_CHARGER_TEMPERATURE_ERROR, kChargerVoltageError = PMD_CHARGER_VOLTAGE_ERROR,
};

// Headset detection: cleared and its pin handler registered with the power driver; one step
// (due by its period, or full); the period to the next step, computed anew.
void EarpieceStart();
void EarpieceStep(bool full);
UINT32 EarpiecePeriod(bool inCall);
}  // namespace pm
