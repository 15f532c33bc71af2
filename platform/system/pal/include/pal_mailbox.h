// The physical layer's services over the BCPU mailbox, for layer 1: the results of the frame's
// windows and blocks (read from the result slot after the BCPU's interrupt), the blocks and
// access bursts to encode, the receive buffers' channel types, the traffic channel's mode, AMR
// set-up, DTX and test loops, and A5 and GEA ciphering. Misuse (a bad buffer or window index, a
// NULL record, an unknown algorithm) is a fatal assertion.
#pragma once

#include "cs_types.h"
#include "pal_frame.h"
#include "spc_mailbox.h"

#ifdef __cplusplus
extern "C" {
#endif

// Channel types of the transmit and receive buffers (the mailbox's MBOX_*_CHN values).
enum {
    PAL_CCH_CHN = 0,
    PAL_PDCH_CHN = 1,
    PAL_TCHF_CHN = 2,
    PAL_TCHH_CHN = 3,
    PAL_FACCH_CHN = 4,
    PAL_CDATA_CHN = 5,
};

// Test loops of the traffic channel (`pal_SetTchLoop`).
enum { PAL_CLOSE_A_LOOP = 1, PAL_OPEN_LOOP = 10, PAL_CLOSE_I_LOOP = 11 };

typedef struct {
    INT16 FOf;     // Hz
    INT8 TOf;      // quarter bits
    UINT8 Snr;
    UINT8 Pwr;     // -dBm
    UINT8 SID;
} pal_NBurstResult_t;

typedef struct {
    UINT8 Bfi;
    UINT8 Cs;
    UINT8 SID;
    UINT8 MeanBEP;
    UINT8 CvBEP;
    UINT16 BitTotal;
    UINT16 BitError;
    UINT8* Data[2];    // heap blocks the caller owns and frees; NULL when there is none
} pal_NBlockResult_t;

typedef struct {
    INT16 FOf;
    INT16 TOf;
} pal_FchResult_t;

typedef struct {
    INT16 FOf;
    UINT16 Snr;
    UINT8 Data[4];
    INT8 TOf;
} pal_SchResult_t;

typedef struct {
    UINT16 Data;     // 8 or 11 bits
    UINT8 BufIdx;
    UINT8 Bsic;
    UINT8 Size;      // 8 or 11
} pal_ABurstDesc_t;

typedef struct {
    UINT8 BufIdx;
    UINT8 Tsc;
    UINT8 Cs;
    UINT8 ChannelType;
    UINT8* Data;
} pal_NBlockDesc_t;

typedef struct {
    UINT8 BufferIdx;
    UINT8 ChannelType;
    UINT8 InterruptReq;   // MBOX_DSP_* causes wanted; MBOX_DSP_USF_READY puts the layer in GPRS mode
} pal_RxBufferCfg_t;

// The AMR set-up of the traffic channel, as the mailbox holds it.
typedef SPC_MBOX_AMR_CFG_T pal_AMRCfg_t;

typedef struct {
    UINT8 Kc[8];
    UINT8 Algo;          // 0 GEA/1, 1 GEA/2, 2 GEA/3
    UINT32 Input;
    UINT8 Direction;
    UINT16 Length;       // bytes
    UINT8* DataBlock;    // ciphered in place
} pal_GprsCiphering_t;

// Results, from the mailbox slot of the frame whose work the BCPU has finished.
void pal_GetNBurstResult(UINT8 bstIdx, UINT16 arfcn, pal_NBurstResult_t* result);
void pal_GetNBurstResultMultslot(UINT8 bstIdx, UINT16 arfcn, pal_NBurstResult_t* result);
void pal_GetNBlockResult(UINT8 bufIdx, UINT8 headOffset, pal_NBlockResult_t* result);
UINT8 pal_GetMonResult(pal_RxWin_t* win);    // receive level, -dBm, at most 110
BOOL pal_GetFchResult(UINT8 WinIdx, pal_FchResult_t* result);
BOOL pal_GetSchResult(UINT8 bufIdx, pal_SchResult_t* result);
void pal_GetUsf(UINT8 usf[4]);
PAL_DUMMY_PCH_RESULT_T pal_GetDummyPchDetection(void);
BOOL pal_GetDtx(void);                      // TRUE once after the BCPU applied uplink DTX
void pal_CalibGetDcOffset(INT16* I, INT16* Q);

// Requests.
void pal_ABurstEncoding(pal_ABurstDesc_t* desc);
void pal_NblockEncoding(pal_NBlockDesc_t* desc);
void pal_RxBufferCfg(pal_RxBufferCfg_t* cfg);
void pal_StartTch(UINT8 mode, UINT8 tn, pal_AMRCfg_t* amrCfg);
void pal_ChangeTchMode(UINT8 mode, pal_AMRCfg_t* amrCfg);   // amrCfg may be NULL
void pal_RetrieveCurrentAMRCfg(pal_AMRCfg_t* amrCfg);
void pal_StopTch(void);
void pal_SetTchLoop(UINT16 mode);
void pal_SetDtx(BOOL allowed);
void pal_EnableSaic(UINT32 flag);
void pal_StartCiphering(UINT8 algo, UINT8* key);
void pal_StopCiphering(void);
void pal_GprsCiphering(pal_GprsCiphering_t* req);           // returns once the engine took it
void pal_SetUSF(UINT8 usf0, UINT8 usf1, UINT8 usf2, UINT8 usf3);
UINT8 pal_GetTriBandSearchSupport(void);

#ifdef __cplusplus
}
#endif
