// Battery monitoring in "BAL_DevMonitorTask": raw readings of the power-management driver
// filtered into a stable voltage and a percentage, charge-state reports to the application,
// and the switch-off of a battery too weak to run on.
#pragma once

#include "cfw_events.h"   // EV_PM_BC_IND, the charge report to the application
#include "cos.h"
#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    UINT32 sum;
    UINT16 instant;        // last accepted reading, mV
    UINT16 avg;            // median of the readings held
    UINT16 stable;         // the filtered voltage users see, mV
    UINT8 percent;
    UINT16 levels[32];     // ring of readings
    UINT8 idx;             // next ring position
    UINT8 nb;              // readings held, at most 32
    UINT8 sortedIdx[32];   // ring positions by reading, highest first
} PM_BATTERY_STABLE_T;

// Headset detection: by the detect pin's interrupt (mode 3) or by the microphone line's voltage
// read on the GPADC, debounced over monitoring steps.
typedef struct {
    UINT8 mode;              // 3: the detect pin tells plug and unplug
    BOOL earon;              // a headset is in (as the pin last settled)
    BOOL stateStable;        // the pin has settled since its last edge
    BOOL gpadcMonStarted;    // the monitor switched the bias and the channel on
    BOOL gpadcMonDisabled;
    BOOL debouncing;
    UINT16 prevValue;        // the line's last reading or agreed value, mV (0: none yet)
} PM_EAR_DETECT_T;
extern PM_EAR_DETECT_T g_pmEarDetect;

enum : UINT16 {
    PM_BATTERY_TIMER_ID = 1026,
};
// Ticks between headset checks; off: none due.
#define PM_EAR_DETECT_OFF 0xFFFFFFFFu
extern UINT32 g_pmEarPieceDetTime;
extern UINT32 g_EarPieceDet_INT_Idle_Time;
enum : UINT32 {
    PM_EV_LOW_POWER = 0xF000000F,
};

// FALSE, with the battery service left off, when the power driver gives no battery reading or
// no charger status within 2 s. Once started, each wake-up from deep sleep posts PM_EV_LOW_POWER
// to the monitor's task.
BOOL pm_BatteryInit(void);
void pm_BatteryMonitorProc(COS_EVENT* ev);
void pm_ChargerHandler(UINT32 status);
// Reports the charge state and level to the application (event EV_PM_BC_IND), after a fresh
// filtered reading unless called from the charger handler; a weak battery without a charger
// switches the module off.
void pm_BattChargeRemind(UINT32 status, BOOL fromHandler);
// One monitoring step, a full one on leaving low power: the charge report once the battery
// period has passed, the headset check once its period has; returns the shorter of the two
// periods (2 s for the battery and 200 ms for the headset during a call on either SIM).
UINT32 pm_doMonitoring(BOOL full);
BOOL PM_GetBatteryInfo(UINT8* pBcs, UINT8* pBcl, UINT16* pMpc);
// 4 for an invalid level (percent set to 0); else 3 at or below the power-down percentage P,
// 2 up to P + 5, 1 up to P + 10, 0 above.
void pm_BatteryLevel2State(UINT16 level, UINT8* percent, UINT8* state);
BOOL PM_CheckValidPowerOnVoltage(UINT16 mV);

#ifdef __cplusplus
}

namespace pm {

// One reading through the filter; false when it was ignored. `charging`: a charger at least
// plugged. Readings far below the average are ignored as glitches, but a run of them is a real
// drop and restarts the filter at the new level.
bool FilterStep(PM_BATTERY_STABLE_T& f, UINT16 reading, bool charging, bool& filterEnabled);
void FilterStart(PM_BATTERY_STABLE_T& f, UINT16 reading);
constexpr UINT8 kLowRunToAccept = 3;

}  // namespace pm
#endif
