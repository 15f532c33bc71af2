// The calibration stub's non-signalling test: a bit-error-rate measurement on a traffic channel
// looped by a tester that sends a pseudo-random pattern (ITU-T O.150 PRBS9 or PRBS15). The tool
// writes a request code into the context; the frame interrupt parses it and runs the test's
// state once per frame: the tester's BCCH carrier searched, the frame moved onto it, then its
// TCH/FS received through the physical layer, each decoded frame taken from the speech FIFO as
// the test's next block.
#pragma once

#include "cs_types.h"
#include "hal_speech.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CALIB_NST_BLOCK_BITS 260
#define CALIB_NST_POWER_LIST_QTY 548
#define CALIB_NST_PRBS_MAX_LEN 15

typedef enum {
    NST_NO_STATE = 0,
    NST_IDLE_STATE = 1,
    NST_POWER_STATE = 2,
    NST_SYNC_STATE = 3,
    NST_OFFSET_STATE = 4,
    NST_RX_STATE = 5,
    NST_ACQUIRE_STATE = 6,
    NST_BER_CACULATION_STATE = 7,
    NST_STOP_RX_SYNC_STATE = 8,
    NST_SIMU_LOG_STATE = 9,
    NST_DISCONN_STATE = 10,
} CALIB_NST_STAT_T;

typedef enum { ACQUIRE_INIT = 0, ACQUIRE_VERIFY = 1, ACQUIRE_DONE = 2, ACQUIRE_ABORT = 3 } ACQUIRE_FSM_STAT_T;

// The tool's requests; each is answered in `rspcId` with its code + 1.
#define CALIB_NST_CONNECT_REQ 192
#define CALIB_NST_CONFIGURE_REQ 194
#define CALIB_NST_START_LOG_REQ 196
#define CALIB_NST_STOP_LOG_REQ 198
#define CALIB_NST_LOOP_AB_ORDER_REQ 200
#define CALIB_NST_SIMU_LOG_REQ 202
#define CALIB_NST_DISCONNECT_REQ 204

// The pattern's linear feedback register: `poly` holds the taps, the newest bit sits in bit 0.
// `array` lists the 2^RegLen - 1 register states in order and `array2pos` each state's position.
typedef struct {
    UINT32 poly;
    UINT32 RegLen;
    UINT32 ber_mode;
    UINT32 invert;
    UINT32 acq_timeout;
    UINT32 acq_threshold;
    UINT32 acq_lost_threshold;   // per mille of a block's bits in error that count as a lost pattern
    UINT16* array;
    UINT16* array2pos;
    UINT32 PosRtAligned;         // position in the sequence of the register at the last block's end
    UINT32 RegRtAligned;         // the register at the last block's end
} prbs_ctx_t;

typedef struct {
    UINT32 state;
    UINT32 offset;
    UINT32 seed;
} acquire_fsm_t;

typedef struct {
    UINT16 arfcn;
    UINT8 level;
} CALIB_NST_POWER_T;

typedef struct {
    UINT32 Nb;                   // as the tool wrote it: only the list's first 548 entries count
    UINT32 Index;
    CALIB_NST_POWER_T List[CALIB_NST_POWER_LIST_QTY];
} CALIB_NST_POWER_REQ_T;

typedef struct {
    UINT32 NbMeas;
    UINT32 NbMeasSub;
    UINT32 MeasCumul;
    UINT32 MeasCumulSub;
    UINT32 TotalBit;
    UINT32 TotalBitSub;
    UINT32 WrongBitCumul;
    UINT32 WrongBitCumulSub;
    UINT8 RxLevFull;
    UINT8 RxLevSub;
    UINT8 RlaVal;
    UINT8 RxQualFull;
    UINT8 RxQualSub;
} CALIB_NST_MEAS_T;

// Shared with the tool: field order is what it reads.
typedef struct {
    UINT32 NstState;             // a CALIB_NST_STAT_T
    UINT32 NstReqState;          // the pending request's code, 0 for none
    UINT32 NstReqCurrState;      // the request last taken, 0 after a reset
    UINT32 sync_numerrors;
    UINT8 loopback;
    UINT8 syncPhase;
    UINT8 codec;
    UINT8 order;
    UINT8 logEnable;
    UINT32 num_samples;
    UINT32 measuretimes;
    UINT32 num_bits;
    UINT32 num_errors;
    UINT8 pn_type;               // 1: PRBS9, 3: PRBS15
    UINT8 ber_mode;
    UINT8 invert;
    UINT8 pad;
    UINT32 acq_threshold;
    UINT32 acq_lost_threshold;
    UINT32 rspcId;
    UINT32 status;
    UINT16 bcchArfcn;
    UINT16 tchArfcn;
    UINT8 band;
    UINT8 monPower;
    UINT8 nbPower;
    UINT8 txPcl;
    UINT8 tsc;
    UINT8 tn;
    prbs_ctx_t prbs;
    CALIB_NST_POWER_REQ_T powerReq;
    CALIB_NST_MEAS_T ServMeasCfg;
    UINT8 ReorderOut[CALIB_NST_BLOCK_BITS];   // the last received block, one bit per byte
    UINT8 PrbsOut[CALIB_NST_BLOCK_BITS];      // the bits expected in it
    // The traffic channel's speech FIFO frames as the tool reads them: the last downlink frame
    // taken and the uplink frame looped back to the tester. Zero until a traffic channel runs.
    HAL_SPEECH_DEC_IN_T speech_dec;
    HAL_SPEECH_ENC_OUT_T speech_enc;
} CALIB_STUB_NST_CTX_T;

extern CALIB_STUB_NST_CTX_T g_calibStubNstCtx;

void calib_StubNstOpen(void);
void calib_StubNstParse(void);
void calib_StubNstProcess(void);
INT32 calib_StubNstChangeState(UINT32 ch);
void calib_SetNststateIdle(void);
UINT32 calib_GetReqState(void);
UINT32 calib_GetReqCurrState(void);
void calib_SetReqCurrState(UINT32 state);

// A received traffic block as soft bits (negative: 1), taken by the next ACQUIRE or BER frame
// in place of the speech FIFO's.
void calib_StubNstRxBlock(const INT8* softBits, UINT32 count);

// One step of the pattern acquisition on `input` (one bit per byte) at `offset`.
void acquire_fsm(prbs_ctx_t* prbs, UINT16 seed, UINT8* input, UINT32 offset, acquire_fsm_t* fsm);
// `n` pattern bits into `out` (one bit per byte) from the register `seed`, its newest bit (bit 0)
// first; returns the register that continues the pattern.
UINT32 GenPrbs(const prbs_ctx_t* prbs, UINT32 seed, UINT8* out, UINT32 n);
UINT32 computeBer(const UINT8* a, const UINT8* b, UINT32 n);
UINT8 sl1_RxQual(UINT32 errors, UINT32 bits);

#ifdef __cplusplus
}
#endif
