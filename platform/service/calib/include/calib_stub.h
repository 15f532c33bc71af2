// The calibration-mode stub: what a calibration boot runs instead of the normal system. A minimal
// kernel with two tasks keeps the USB link to the PC calibration tool alive; all test work runs
// in the frame interrupt, which each frame carries out the tool's requests and drives a small test
// layer 1 (calib_myl1.h). The tool reads and writes the global context through the host link; a
// state it writes takes effect at the next frame once it also sets `firstFint`.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The tool's states. The context keeps the raw word the tool wrote (`state`): a value outside
// this list is taken as CALIB_STUB_NO_STATE.
typedef enum {
    CALIB_STUB_NO_STATE = 0,
    CALIB_STUB_MONIT_STATE = 1,
    CALIB_STUB_FOF_STATE = 2,
    CALIB_STUB_TX_STATE = 3,
    CALIB_STUB_PA_STATE = 4,
    CALIB_STUB_AUDIO_OUT = 5,
    CALIB_STUB_AUDIO_IN = 6,
    CALIB_STUB_AUDIO_SIDE = 7,
    CALIB_STUB_SYNCH_STATE = 8,
    CALIB_STUB_IDLE_STATE = 9,
    CALIB_STUB_NST_STATE = 10,
    CALIB_STUB_NSTREQ_STATE = 11,
    CALIB_STUB_GPS_STATE = 12,
    CALIB_STUB_SHUTDOWN_STATE = 13,
} CALIB_STUB_CMDS_T;
#define CALIB_STUB_STATE_QTY 14

// Idle values of the requests: a request field holding anything else is carried out once at the
// next frame and set back to its idle value.
#define CALIB_STUB_XTAL_IDLE (-2000001)
#define CALIB_STUB_AFC_BOUND_IDLE 3
#define CALIB_STUB_ILOSS_IDLE (-128)
#define CALIB_STUB_PA_PROF_IDLE (-2000002)
#define CALIB_STUB_PA_PROF_FAST 5000            // runs the fast PA profile instead of a point
#define CALIB_STUB_SEARCH_FOF (-2000000)        // meanFOf while a frequency offset is measured
#define CALIB_STUB_DCO_NONE ((INT16)0x8001)     // DC averages outside MONIT and before 32 samples
#define CALIB_STUB_DCO_QTY 32
#define CALIB_STUB_MON_QTY 5
#define CALIB_STUB_GPADC_CH_QTY 4
#define CALIB_STUB_GPADC_ACC_QTY 128

// The context shared with the tool (the tool reaches it through the calibration record's
// stubCtx). Field order and sizes are what the tool reads.
typedef struct {
    UINT32 state;                               // a CALIB_STUB_CMDS_T, as the tool wrote it
    UINT32 firstFint;                           // the tool sets it with a new state
    // Requests.
    INT32 setXtalFreqOffset;
    INT32 setAfcBound;
    INT32 setChangeDACAfcBound;
    INT32 setChangeDACAfcFreqOffset;
    INT32 setChangeDACAfcFreq;
    INT32 setAfcFreqOffset;
    INT32 setILossOffset;
    INT32 setPAProfMeas;
    INT32 setCalibUpdate;
    INT32 setRestartGpadcMeasure;
    // Monitoring lists.
    UINT16 arfcn[CALIB_STUB_MON_QTY];
    UINT8 power[CALIB_STUB_MON_QTY];
    UINT8 isPcs[CALIB_STUB_MON_QTY];
    // The cell's timing.
    UINT8 bsic;
    UINT32 fn;
    UINT8 t2;
    UINT8 t3;
    // Results.
    INT16 qbOf;
    INT32 pFactor;
    INT16 tOf;
    INT32 fOf;
    UINT8 snR;
    UINT8 bitError;
    UINT8 monPower;
    UINT8 nbPower;
    UINT32 monBitmap;
    INT32 meanFOf;
    UINT8 xtalCalibDone;
    UINT16 paProfNextDacVal;
    UINT8 paProfCalibDone;
    // DC offsets of the monitored bursts.
    INT16 dcoAverI;
    INT16 dcoAverQ;
    UINT32 dcoAccCount;
    INT16 dcoI[CALIB_STUB_DCO_QTY];
    INT16 dcoQ[CALIB_STUB_DCO_QTY];
    UINT8 iLossCalibDone;
    UINT16 iLossNextArfcn;
    // ADC averages.
    UINT16 gpadcAver[CALIB_STUB_GPADC_CH_QTY];
    UINT32 gpadcAccCount;
    UINT16 gpadcAcc[CALIB_STUB_GPADC_ACC_QTY][CALIB_STUB_GPADC_CH_QTY];
    // Transmit parameters.
    UINT16 txArfcn;
    UINT8 txPcl;
    UINT16 txDac;
    UINT8 txBand;                               // a GSM_RFBAND_T
    UINT8 txTsc;
    // Monitoring parameters.
    UINT16 monArfcn;
    UINT8 monBand;                              // a GSM_RFBAND_T
    UINT8 monExpPow;
    // Audio test fields (the audio states do nothing here).
    UINT8 itfSel;
    UINT8 inSel;
    UINT8 inGain;
    UINT8 inUart;
    UINT8 outSel;
    UINT8 outGain;
    UINT8 polyGain;
    UINT8 sideGain;
    UINT16 outFreq;
    UINT8 outAmpl;
    UINT8 startAudioDictaphone;
    UINT8 audioDictaphoneStatus;
    UINT8 pmdCustomCalibStart;
    UINT8 pmdCustomCalibStatus;
    UINT8 tn;
} CALIB_STUB_CTX_T;

extern CALIB_STUB_CTX_T g_calibStubGlobalCtx;   // the tool's copy
extern CALIB_STUB_CTX_T g_calibStubLocalCtx;    // what the frame interrupt works with
extern volatile BOOL g_calibStubEquRdy;         // the BCPU has equalised this frame's burst

// The boot's entry of a calibration boot: the minimal kernel, its pools and the stub task, then
// the scheduler. Never returns.
void calib_StubMain(UINT32 unused0, UINT32 unused1);
void calib_SxsInit(void);
void calib_SapInitUsr(void);
// The stub task: flash, RAM, the USB link in trace mode, the physical layer in calibration mode
// and the stub opened; then it only keeps the link and the charger status alive.
void calib_StubTaskInit(void* unused);
void calib_ChargerHandler(UINT32 status);

// Hands the daemon the contexts, sets their idle values and installs the frame and BCPU handlers;
// with `nst` also the PA profile work arrays and the non-signalling test.
void calib_StubOpen(BOOL nst);
void calib_StubFintIrqHandler(UINT32 unused);
void calib_StubEquRdyHandler(UINT32 cause);
void calib_PulseLight(INT32 step);
void calib_DispState(void);

// The transmit sweep of the TX and PA states: 10 frames, two per step.
#define CALIB_STUB_SWEEP_FRAMES 10

#ifdef __cplusplus
}
#endif
