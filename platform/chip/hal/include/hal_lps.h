// The low-power synchroniser (LPS): keeps the GSM frame count on the 32 kHz clock while the fast
// clocks sleep, so that layer 1 can skip up to 512 frames with nothing to do, and the processor's
// sleep from the idle task (deep when the LPS can take over, else a halt until an interrupt).
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// From the physical layer at its opening.
typedef struct {
    UINT32 puTimings;            // power-up to VCO enable in the low byte, to a stable VCO in the next
    UINT32 puCtrl;               // the power driver's analog bits for the transceiver's supply
    UINT8 lpsWakeUpFrameNbr;
    UINT8 lpsAccuracy;
} HAL_LPS_CONFIG_T;

typedef enum {
    HAL_LPS_IDLE = 0,
    HAL_LPS_CALIBRATED = 1,
    HAL_LPS_CALIB_RUNNING = 2,
} HAL_LPS_STATE_T;

typedef void (*HAL_LPS_CALLBACK_T)(void);
typedef void (*HAL_LPS_OS_CALLBACK_T)(UINT8 afterSleep);   // 0 before a deep sleep, 1 after

// Read by the host tools through the HAL's access record: keep the layout.
typedef struct {
    UINT32 lpsState;              // HAL_LPS_STATE_T
    BOOL lpsInvalidateCalib;      // request to drop the calibration
    UINT8 lpsAccuracy;            // calibration window: 2^lpsAccuracy periods of the 32 kHz clock
    UINT32 lpsRate;               // system clocks per 32 kHz period, 16.16
    UINT32 calibFreq;             // system clock during the running calibration (Hz)
    UINT32 lpsRateLast;           // the previous measurement
    UINT32 calibFreqLast;         // and its system clock
    BOOL lpsSkipFrameAllowed;     // set at every frame end by the physical layer
    UINT16 lpsFrameLastEvt;       // TCU count of the frame's last event
    UINT16 lpsSkipFrameNumber;    // frames being skipped, 0 = none
    UINT32 lpsPuCtrl;             // power-up control word
    UINT8 lpsWakeUpFrameNbr;      // frames before the skip's end at which the power-up starts
    UINT32 lpsLastTimeToSkipFrame;   // up-time (16384 Hz) of the skip request
    HAL_LPS_CALLBACK_T lpsCallback;
    HAL_LPS_OS_CALLBACK_T lpsOsCallback;
} HAL_LPS_CONTEXT_T;

extern HAL_LPS_CONTEXT_T g_halLpsCtx;
extern volatile UINT32 g_halLpsForceNoSleep;   // the host sets it to keep the processor awake
extern BOOL g_halLpsSleptBefore;               // set on every sleep request
extern UINT32 g_halSysLpsLock;                // a word: the host tools read it through the map record

// What a deep sleep asks of the drivers above the chip support: the transceiver's sleep and
// wake-up and the power driver's four steps. The image registers them; without them the deep
// sleep is never taken (the processor only halts).
typedef struct {
    void (*xcvSleep)(UINT8 mode);
    void (*xcvWakeUp)(void);
    void (*enterDeepSleepStep1)(void);
    void (*enterDeepSleepStep2)(void);
    void (*exitDeepSleepStep1)(void);
    void (*exitDeepSleepStep2)(void);
} HAL_LPS_SLEEP_HOOKS_T;
void hal_RegisterLpsSleepHooks(const HAL_LPS_SLEEP_HOOKS_T* hooks);   // NULL forgets them

void hal_LpsOpen(const HAL_LPS_CONFIG_T* config);
void hal_LpsCalibrate(void);
void hal_LpsInvalidateCalib(void);
void hal_LpsAllowSkipFrame(BOOL allow, UINT16 lastEvt);
BOOL hal_LpsSkipFrame(UINT16 frameNb);     // TRUE when the frames are granted (4 to 512)
void hal_LpsResumeFrame(void);
UINT32 hal_LpsGetElapsedFrames(void);      // 1 when no skip is recorded
BOOL hal_LpsFrameSkipping(void);
BOOL hal_LpsReady(void);
void hal_LpsSleep(void);
void hal_LpsSetCallback(HAL_LPS_CALLBACK_T cb);
void hal_LpsTickIrqSetHandler(HAL_LPS_OS_CALLBACK_T cb);
// TRUE aligns the kernel's timers on the LPS's wake-up over a deep sleep (hal_LpsTickIrqHandler
// as the OS-timer hook); FALSE removes the hook.
void hal_LpsForceOsTimAlignEnable(BOOL enable);
// The OS-timer hook: 0 before a deep sleep, 1 after it.
void hal_LpsTickIrqHandler(UINT8 afterSleep);
void hal_LpsIrqHandler(UINT8 interruptId);
UINT32 hal_LpsDeepSleep(BOOL die);         // the LPS causes at the wake-up
void hal_LpsLightSleep(void);

#ifdef __cplusplus
}
#endif
