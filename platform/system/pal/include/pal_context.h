// The physical layer's state between layer-1 calls: the context of the frame cycle, the windows
// of the frame being prepared, the debugging flags, the DC-offset learning and the tunables layer
// 1 reads. Shared by the frame cycle, the mailbox services and the opening and initialisation;
// layer 1 itself goes through the operations of pal_frame.h, pal_mailbox.h and pal_init.h.
#pragma once

#include "cs_types.h"
#include "hal_sys.h"
#include "rfd_defs.h"
#include "spc_mailbox.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PAL_WIN_QTY 7                  // windows of one frame, indices 0-6
#define PAL_WIN_FREE 255               // a free entry of WinOrder, and of a window's indices
#define PAL_FRAME_QB 5000              // quarter bits of a TDMA frame
#define PAL_TCU_WRAP 4999              // the TCU's wrap in a frame of normal length
#define PAL_SETUP_TIME 450             // quarter bits between a window's date and its TCU events
#define PAL_TCU_EVENT_QTY 60           // TCU event slots of a frame
#define PAL_BCPU_FREQ_NONE HAL_SYS_FREQ_32K   // BCPU clock request of a frame without BCPU work
#define PAL_FOF_LIMIT 2000             // Hz: frequency offsets of windows are clamped to this

typedef enum {
    PAL_TU_SUSPEND_IDLE = 0,
    PAL_TU_SUSPEND_LOCK = 1,           // time tuning held within one comregs snapshot
    PAL_TU_SUSPEND_WAITFINT = 2,       // held until the next frame start
} PAL_TU_SUSPEND_T;

// Per encoding buffer: what the last encode request left for the BCPU.
typedef struct {
    UINT8 type;                        // mailbox channel type (MBOX_*_CHN), 255 none
    UINT8 encDone;                     // 1: a new block waits for its first burst
    UINT8 cs;
} PAL_TX_CONTEXT_T;

typedef struct {
    INT32 Freq;                        // Hz, the last frequency tuning
    UINT16 Arfcn;
    BOOL Update;                       // a tuning was made in the frame being prepared
    BOOL UpdtPending;                  // ... in the previous one: its results read before it
} PAL_AFC_CONTEXT_T;

typedef struct {
    UINT8 FrameValid;                  // mailbox slot being filled for the next frame
    UINT8 FrameResult;                 // mailbox slot whose results are read
    SPC_MBOX_GSM_COUNTERS_T NextCounter;
    BOOL FchOpened;
    UINT8 Adc2dBmGain;
    UINT8 NBGain[SPC_FRAME_SLOT_QTY];  // transceiver gains, per mailbox slot (and window)
    UINT8 MonGain[SPC_FRAME_SLOT_QTY][PAL_WIN_QTY];
    UINT8 SchGain;
    PAL_TX_CONTEXT_T TxCtx[SPC_BUFFER_QTY];
    UINT8 EquIrqMap;                   // bit n: the frame n frames ago asked for equalisation
    INT16 internalTimeShift;           // quarter bits still to absorb
    INT16 SetUpTime;                   // quarter bits
    BOOL SynchedOnce;
    UINT16 activeLastStop;
    PAL_AFC_CONTEXT_T Afc;
    const RFD_XCV_PARAMS_T* xcv;
    const RFD_PA_PARAMS_T* pa;
    const RFD_SW_PARAMS_T* sw;
    RFD_WIN_BOUNDS_T winBounds;
    BOOL PcsH_DcsL;                    // channels 512-885 are PCS 1900, else DCS 1800
    BOOL palModeIsGprs;
    BOOL palDummyPchDetection;
    UINT8 palDummyPchThresh_a;
    UINT8 palDummyPchThresh_b;
    HAL_SYS_FREQ_T palBcpuSysFreqNext; // BCPU clock wanted by the frame being prepared
    HAL_SYS_FREQ_T palBcpuSysFreqCurr; // ... by the frame being executed
    PAL_TU_SUSPEND_T palTuSuspend;
    INT8 palTuVal;                     // quarter bits of held time tuning
    UINT32 palTuFrame;                 // comregs snapshot the tuning was held in
    INT16 DCOff_I[2][8];               // per band group (GSM, DCS/PCS) and analog gain step
    INT16 DCOff_Q[2][8];
    UINT8 NBGainAnaLev[SPC_FRAME_SLOT_QTY];
    UINT8 NBGainDigLev[SPC_FRAME_SLOT_QTY];
} PAL_CONTEXT_T;

typedef struct {
    RFD_WIN_T Win[PAL_WIN_QTY];
    UINT8 WinOrder[PAL_WIN_QTY];       // window indices by date, PAL_WIN_FREE after the last
    UINT8 WinNb;
    UINT16 lastStop;                   // latest TCU date of the frame, with its margin
    UINT16 WrapValue;                  // TCU wrap of the current frame
} PAL_FRAME_T;

typedef struct {
    BOOL FrameStarted;
    BOOL FirstInit;                    // set at load, cleared by the global initialisation
    BOOL RFEnabled;
    BOOL InitPending;                  // an initialisation may be followed by a frame end
    BOOL RfspiFlushFifo;               // flush the RF SPI at the next frame
    BOOL calibProcessEnable;           // run the calibration daemon at each frame start
    VOID* dumpPtr[4];
} PAL_DEBUG_T;

typedef struct {
    INT32 DCOff_I_temp[2][8];          // accumulators behind DCOff_I and DCOff_Q
    INT32 DCOff_Q_temp[2][8];
} PAL_DC_T;

// The open FCCH window, kept for closing it in a later frame.
typedef struct {
    GSM_WIN_TYPE_T type;
    UINT16 arfcn;
    GSM_RFBAND_T band;
} PAL_FCCH_WIN_T;

extern PAL_CONTEXT_T g_palCtx;
extern PAL_FRAME_T g_palFrame;
extern PAL_DEBUG_T g_palDebug;
extern PAL_DC_T g_palDC;
extern PAL_FCCH_WIN_T FcchWin;
extern BOOL g_palAuxClkEnabled;
extern BOOL g_palAuxClkActionWithRf;
extern UINT8 g_fcch_detect_mode;
extern UINT8 g_TriBandSearchSuppor;
extern UINT8 pal_low_rla_var;
extern UINT8 pal_snr_factor_var;
extern UINT16 pal_pll_lock_time;
extern UINT8 pal_fch_sync_max_attempt;
// Amplitude factor of digital gain step n: 8192 x 10^(-n/20), rounded.
extern const UINT16 g_DigG2Amp[25];

// FCCH search algorithms (g_fcch_detect_mode, and the mailbox's search-mode byte).
enum { GSM_FCCH_SEARCH_ALGO_DELAY2 = 0, GSM_FCCH_SEARCH_ALGO_DELAY4 = 1, GSM_FCCH_SEARCH_ALGO_FILTER = 2 };

// The band of a channel number: 512-885 DCS 1800 (PCS 1900 with PcsH_DcsL), 128-251 GSM 850,
// any other GSM 900.
GSM_RFBAND_T palGetBand(UINT16 arfcn);
// Frees every window of the frame being prepared.
void palWinInit(void);
// Switches the auxiliary clock output off (with the RF) and notes it.
void pal_AuxClkOff(void);

#ifdef __cplusplus
}
#endif
