// The physical layer's frame cycle, for layer 1 and the calibration stub. During frame N layer 1
// asks for the receive and transmit windows of frame N+1; each request programs its TCU events
// and transceiver commands at once and reserves its entry in the BCPU mailbox. The frame starts
// in the frame interrupt (pal_FrameStart) and ends after the frame's last job (pal_FrameEnd),
// which hands the windows to the BCPU and the RF serial interface. Window dates are quarter bits
// from the start of frame N+1. Misuse (a bad window index, a window requested twice, a frame
// started twice) is a fatal assertion; frequency offsets out of range are clamped.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    UINT16 Arfcn;
    INT16 Start;           // quarter bits in the frame
    UINT8 Gain;            // wanted receive level, 255 the driver's default
    UINT8 WinIdx;          // 0-6
    UINT8 bw;
} pal_RxWin_t;

typedef struct {
    UINT16 Arfcn;
    INT16 Start;
    INT16 FOf;             // Hz; clamped to +-2000, the clamped value written back
    UINT8 Gain;
    UINT8 WinIdx;
    UINT8 BufIdx;          // receive buffer of the block
    UINT8 BstIdx;          // burst of the block, 0-3
    UINT8 Tsc;
    UINT8 RxBitMap;        // timeslots from Start, bit 0 the first
    UINT8 bw;
} pal_NBurstRxWin_t;

typedef struct {
    UINT16 Arfcn;
    INT16 Start;
    UINT8 RouteMap[4];     // encoding buffer of each burst, in slot order
    UINT8 TxPower[4];      // PCL of each slot
    UINT8 WinIdx;
    UINT8 BstIdx;
    UINT8 Tsc;
    UINT8 TA;              // timing advance, quarter bits
    UINT8 TxBitMap;        // timeslots from Start, bit 0 the first
} pal_TxWin_t;

// Window requests, made during a frame for the next one.
void pal_SetMonRxWin(pal_RxWin_t* win);
void pal_SetFchRxWin(pal_RxWin_t* win);              // nothing while an FCCH window is open
void pal_SetSchRxWin(pal_RxWin_t* win, INT16 fof);
void pal_SetNBurstRxWin(pal_NBurstRxWin_t* win);
void pal_SetTxWin(pal_TxWin_t* win);
// The calibration tool's transmit window: dacSel bit 15 with a value above 4 in bits 0-9 forces
// that ramp value; bit 15 with a smaller value ramps at the top of the profile of the band in
// bits 0-2; without bit 15, bits 0-3 pick one of the window band's profile measurement points.
void pal_CalibSetTxWin(pal_TxWin_t* win, UINT16 dacSel);
void pal_CloseFchRxWin(UINT16 stop);

// The frame cycle.
void pal_FrameStart(void);
void pal_FrameEnd(void);

// Timing: tof in quarter bits, FOf in Hz.
void pal_TimeTuning(INT8 tof);
void pal_TimeTuningSuspend(BOOL on, INT8 tof);
void pal_TimeTuningSuspendCheck(void);
void pal_SynchronizationChange(UINT16 tof);
void pal_FrequencyTuning(INT32 FOf, UINT16 Arfcn);
void pal_UpdateAfcDacValue(INT16 offset);
void pal_UpdateCdacValue(INT16 offset);
INT16 pal_GetAfcDacOffset(void);
INT16 pal_GetCdacOffset(void);

// Modes.
void pal_SetFchDetectMode(UINT8 mode);
void pal_SetDummyPchDetection(UINT8 Thresh_a, UINT8 Thresh_b, INT32 winDate);
void pal_SetPcsFlag(BOOL pcs);
void pal_SetCalibProcess(BOOL on);
void pal_EnableAuxClkCtrl(BOOL on);
void pal_LimitMaxTxPower(BOOL on);

#ifdef __cplusplus
}
#endif
