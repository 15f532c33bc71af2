// The mailbox shared by the main processor and the BCPU: the record itself (three per-frame
// slots of requests and results, indexed by the frame snapshot, and a static half addressed by
// buffer), its channel types, coding schemes, TCH mode byte, ciphering modes, the BCPU's
// interrupt causes and the start handshake.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cs_types.h"
#include "spc_dummy_pch.h"

// Mailbox channel types (`type` of the transmit and receive buffers).
enum : UINT8 {
    MBOX_CCH_CHN        = 0,
    MBOX_PDCH_CHN       = 1,
    MBOX_TCHF_CHN       = 2,
    MBOX_TCHH_CHN       = 3,
    MBOX_FACCH_CHN      = 4,
    MBOX_CDATA_CHN      = 5,
    MBOX_CHAN_TYPE_RACH = 6,
};

// Receive window types in `rx.rxTypeWin` (the frame cycle's window types).
enum : UINT8 {
    SPC_WIN_MONIT  = 1,
    SPC_WIN_FCCH   = 2,
    SPC_WIN_SCH    = 3,
    SPC_WIN_NBURST = 4,
    SPC_WIN_INTRF  = 5,
};

// Coding schemes of packet blocks (control blocks use CS-1).
enum : UINT8 {
    GSM_CS1 = 0, GSM_CS2 = 1, GSM_CS3 = 2, GSM_CS4 = 3,
    EGPRS_MCS1 = 4, EGPRS_MCS2, EGPRS_MCS3, EGPRS_MCS4, EGPRS_MCS5, EGPRS_MCS6, EGPRS_MCS7, EGPRS_MCS8, EGPRS_MCS9,
};

// TCH mode byte (`dedicated.mode`): bit 0 half rate, bit 1 sub-channel, bits 2-3 traffic kind
// (bit 2 speech, bit 3 data), bits 4-5 speech codec, bits 6-7 circuit-data rate index.
constexpr UINT8 MBOX_TCH_HALF_RATE    = 1u << 0;
constexpr UINT8 MBOX_TCH_SUBCHANNEL   = 1u << 1;
constexpr UINT8 MBOX_TCH_KIND_SHIFT   = 2;
constexpr UINT8 MBOX_TCH_KIND_MASK    = 0x3u;
constexpr UINT8 MBOX_TCH_CODEC_SHIFT  = 4;
constexpr UINT8 MBOX_TCH_CODEC_MASK   = 0x3u;
constexpr UINT8 MBOX_TCH_RATE_SHIFT   = 6;
enum : UINT8 { PAL_TCH_FR_HR = 0, PAL_TCH_EFR_UNDEF = 1, PAL_TCH_FR_HR_AMR = 2 };

// Ciphering mode (`ciphMode`).
enum : UINT8 { MBOX_CIPH_A51 = 0, MBOX_CIPH_A52 = 1, MBOX_CIPH_A53 = 2, MBOX_CIPH_OFF = 255 };

// Interrupt causes the BCPU raises towards the main processor (communication registers, slot 0).
enum : UINT8 {
    MBOX_DSP_NO_ITR                   = 0,
    MBOX_DSP_SCH_DECODING_COMPLETE    = 1,
    MBOX_DSP_PCH_READY                = 2,    // dummy-paging result
    MBOX_DSP_USF_READY                = 4,
    MBOX_DSP_EQUALIZATION_COMPLETE    = 8,
    MBOX_DSP_TASK_COMPLETE            = 16,   // the frame's receive work is done
    MBOX_DSP_NB_DECODING_COMPLETE     = 32,
    MBOX_DSP_CCH_DECODING_COMPLETE    = 64,
};

// Start handshake in `spc2pal.debug[0]`: the main processor writes the start word before it
// releases the BCPU, the BCPU answers with one of the others, the main processor clears it.
constexpr UINT32 SPC_START_WORD          = 0xBB08E770u;
constexpr UINT32 SPC_STARTED_WORD        = 0xBB04EAD1u;
constexpr UINT32 SPC_BAD_ROM_WORD        = 0xBB0E000Eu;   // ROM version not SPC_ROM_VERSION
constexpr UINT32 SPC_BAD_START_WORD      = 0xBB0E4404u;   // the start word was not there
constexpr UINT32 SPC_ROM_VERSION         = 0x51608222u;

// SAIC control word in `spc2pal.debug[1]`: the main processor writes SPC_SAIC_REQUEST | enable;
// the BCPU applies it at the next first burst of a block, acknowledges with SPC_SAIC_ACK, then
// clears a word holding both.
constexpr UINT32 SPC_SAIC_ENABLE  = 1u << 0;
constexpr UINT32 SPC_SAIC_REQUEST = 1u << 1;
constexpr UINT32 SPC_SAIC_ACK     = 1u << 2;

// Encoding and receive buffers of the static half; the circuit-data block has its own encoding
// buffer after them.
constexpr UINT8 SPC_BUFFER_QTY      = 5;
constexpr UINT8 SPC_ENC_BUFF_CDATA  = 5;
constexpr UINT8 SPC_ENC_BUFF_QTY    = 6;
constexpr UINT8 SPC_RX_WIN_QTY      = 7;     // receive windows of one frame
constexpr UINT8 SPC_FRAME_SLOT_QTY  = 3;     // per-frame halves, indexed by the frame snapshot
constexpr UINT8 SPC_SCH_NOT_YET     = 90;    // `sch.valid` until the BCPU has decoded it

// Per-frame request: the transmit bursts and the receive windows of one frame, in date order.
typedef struct {
    struct {
        UINT8 routeMap[4];     // encoding buffer of each transmitted burst, in order
        UINT8 winIdx;
        UINT8 bstIdx;          // burst of the block, 0-3
        UINT8 tsc;
        UINT8 qty;             // transmit windows in the frame
        UINT8 bitMap;          // slots
        UINT8 swapIQ;
    } tx;
    struct {
        UINT8 qty;                          // receive windows, at most SPC_RX_WIN_QTY
        UINT8 rxTypeWin[SPC_RX_WIN_QTY];    // window type, in date order
        UINT8 monWinIdx[SPC_RX_WIN_QTY];    // window index of each entry
        struct {
            UINT8 bufIdx;
            UINT8 bstIdx;
            UINT8 tsc;
            UINT8 bitMap;                   // 0: no normal-burst window this frame
        } nBurst;
        UINT8 swapIQ[SPC_RX_WIN_QTY];
    } rx;
} SPC_MBOX_WIN_PAL_TO_SPC_T;

// Per-frame result: the normal burst's measures and the power of each receive window.
typedef struct {
    struct {
        struct {
            INT16 dco_I;
            INT16 dco_Q;
            INT16 fof;         // Hz
            INT8 tof;          // quarter bits
            UINT8 snr;
            UINT8 pwr;
            UINT8 sid;
        } burstRes;
        UINT8 monRes[8];       // per receive window index
    } rx;
} SPC_MBOX_WIN_SPC_TO_PAL_T;

typedef struct {
    UINT8 version;
    UINT8 noiseSuppression;
    UINT8 startModeIdx;
    UINT8 nbActiveCodecSet;
    UINT8 activeCodecSet[4];
    UINT8 hysteresis[3];
    UINT8 threshold[3];
    UINT8 CMIPhase;
} SPC_MBOX_AMR_CFG_T;

typedef struct {
    UINT16 T1;
    UINT8 T2;
    UINT8 T3;
} SPC_MBOX_GSM_COUNTERS_T;

typedef struct {
    UINT8 type;      // mailbox channel type
    UINT8 encDone;   // 1: a new block was written into the buffer
    UINT8 cs;        // coding scheme
} SPC_MBOX_TX_CTX_T;

typedef struct {
    UINT8 type;      // mailbox channel type
    UINT8 itr;       // MBOX_DSP_* causes wanted for this buffer
    UINT8 egprs;
} SPC_MBOX_RX_CFG_T;

typedef struct {
    UINT16 encMode;
    UINT16 encFrameType;
    UINT16 echoSkipEncFrame;
    UINT16 sp;
    UINT16 encOutBuf[18];
} SPC_MBOX_SPEECH_ENC_OUT_T;

typedef struct {
    UINT16 dtxOn;
    UINT16 codecMode;
    UINT16 decFrameType;
    UINT16 bfi;
    UINT16 sid;
    UINT16 taf;
    UINT16 ufi;
    UINT16 reserved;
    UINT16 decInBuf[18];
} SPC_MBOX_SPEECH_DEC_IN_T;

typedef struct {
    UINT8* data[2];       // the decoded block and its second part, in BCPU memory; NULL: none
    UINT16 bitError;
    UINT16 bitTotal;
    UINT8 meanBep;
    UINT8 cvBep;
    UINT8 bfi;
    UINT8 cs;
    UINT8 sid;
    UINT8 irBufOvfl;
} SPC_MBOX_NBLOCK_RESULT_T;

typedef struct {
    UINT16 fof;
    INT16 tof;
    UINT8 valid;
} SPC_MBOX_FCCH_RESULT_T;

typedef struct {
    UINT16 snr;
    INT16 fof;
    UINT8 data[4];
    UINT8 valid;          // SPC_SCH_NOT_YET until decoded, then 0 (bad) or 1
    INT8 tof;
    UINT8 power;
} SPC_MBOX_SCH_RESULT_T;

typedef struct {
    UINT32 samples;
    UINT32 reference;
    UINT32 taps;
    UINT32 extra;
    UINT32 request;
} SPC_MBOX_DEBUG_T;

// The record both processors share, in the BCPU's dual-port memory. Integers are little-endian;
// pointers are 32-bit addresses both processors read alike.
typedef struct {
    struct {
        SPC_MBOX_WIN_PAL_TO_SPC_T win[SPC_FRAME_SLOT_QTY];
        struct {
            struct {
                struct {
                    UINT16 data;
                    UINT8 bsic;
                    UINT8 size;            // 8 or 11 bits
                } enc;                     // access burst to encode
                SPC_MBOX_TX_CTX_T ctx[SPC_BUFFER_QTY];
            } tx;
            struct {
                SPC_MBOX_RX_CFG_T cfg[SPC_BUFFER_QTY];
            } rx;
            struct {
                SPC_MBOX_AMR_CFG_T AMRCfg;
                UINT8 changedAMRCfg;       // set by the main processor, cleared by the BCPU
                UINT8 mode;                // TCH mode byte
                UINT8 active;
                UINT8 initTch;             // set by the main processor, cleared by the BCPU
            } dedicated;
            UINT8 loopMode;
            UINT8 ciphMode;
        } statWin;
        SPC_MBOX_GSM_COUNTERS_T counters[SPC_FRAME_SLOT_QTY];
        SPC_MBOX_SPEECH_ENC_OUT_T speechEncOut;
        struct {
            UINT32 rxOnTcoSettings;
            UINT32 dtxTcoSettings;
            UINT8 digrfEnable;
            UINT8 digrfRxRate;
            UINT8 digrfRxSampleWidth;
            UINT8 digrfRxSampleAlign;
            UINT8 digrfRxClkPol;
            UINT8 digrfTxMode;
            UINT8 digrfTxClkPol;
            struct {
                UINT8 preamble;
                UINT8 guardStart;
                UINT8 postamble;
            } txBstMap;                    // symbols
            UINT8 dcoCalEnable;
        } rf;
        UINT8 dtxAllowed;
        UINT8 FchSearchMode;
    } pal2spc;
    struct {
        SPC_MBOX_WIN_SPC_TO_PAL_T win[SPC_FRAME_SLOT_QTY];
        struct {
            struct {
                SPC_MBOX_FCCH_RESULT_T fcch;
                SPC_MBOX_SCH_RESULT_T sch[1];
                SPC_MBOX_NBLOCK_RESULT_T nBlock[SPC_BUFFER_QTY];
                UINT8 decodedUsf[4];
            } rx;
        } statWin;
        SPC_MBOX_SPEECH_DEC_IN_T speechDecIn;
        UINT8* encBuff[SPC_ENC_BUFF_QTY];  // set by the BCPU at reset
        UINT8 dtxUsed;                     // set by the BCPU, cleared by the main processor
        UINT8 padding[3];
        UINT8 bstSnr[12];                  // index 4 x slot + burst
        UINT8 pwrs[12];
        INT16 multiDcI[6];
        INT16 multiDcQ[6];
        UINT32 decodeFlag;
        UINT32 debug[2];                   // start handshake, SAIC control
    } spc2pal;
    UINT16 dummyPchResult;                 // PAL_DUMMY_PCH_RESULT_T of the last paging block
    UINT16 dummyPchThresh;                 // threshold a << 8 | threshold b
    SPC_MBOX_DEBUG_T dbg[3];
    UINT32 palDbgReq;
    UINT32 palDbgAck;
} SPC_MAILBOX_T;

static_assert(sizeof(SPC_MAILBOX_T) == 636, "shared with the BCPU program");
static_assert(offsetof(SPC_MAILBOX_T, pal2spc.statWin.tx.enc) == 108);
static_assert(offsetof(SPC_MAILBOX_T, pal2spc.statWin.rx.cfg) == 128);
static_assert(offsetof(SPC_MAILBOX_T, pal2spc.statWin.dedicated.AMRCfg) == 143);
static_assert(offsetof(SPC_MAILBOX_T, pal2spc.statWin.ciphMode) == 163);
static_assert(offsetof(SPC_MAILBOX_T, pal2spc.counters) == 164);
static_assert(offsetof(SPC_MAILBOX_T, pal2spc.speechEncOut) == 176);
static_assert(offsetof(SPC_MAILBOX_T, pal2spc.rf) == 220);
static_assert(offsetof(SPC_MAILBOX_T, pal2spc.rf.txBstMap) == 235);
static_assert(offsetof(SPC_MAILBOX_T, pal2spc.rf.dcoCalEnable) == 238);
static_assert(offsetof(SPC_MAILBOX_T, pal2spc.FchSearchMode) == 241);
static_assert(offsetof(SPC_MAILBOX_T, spc2pal.win) == 244);
static_assert(offsetof(SPC_MAILBOX_T, spc2pal.statWin.rx.fcch) == 300);
static_assert(offsetof(SPC_MAILBOX_T, spc2pal.statWin.rx.sch) == 306);
static_assert(offsetof(SPC_MAILBOX_T, spc2pal.statWin.rx.nBlock) == 320);
static_assert(offsetof(SPC_MAILBOX_T, spc2pal.statWin.rx.decodedUsf) == 420);
static_assert(offsetof(SPC_MAILBOX_T, spc2pal.speechDecIn) == 424);
static_assert(offsetof(SPC_MAILBOX_T, spc2pal.encBuff) == 476);
static_assert(offsetof(SPC_MAILBOX_T, spc2pal.dtxUsed) == 500);
static_assert(offsetof(SPC_MAILBOX_T, spc2pal.bstSnr) == 504);
static_assert(offsetof(SPC_MAILBOX_T, spc2pal.multiDcI) == 528);
static_assert(offsetof(SPC_MAILBOX_T, spc2pal.decodeFlag) == 552);
static_assert(offsetof(SPC_MAILBOX_T, spc2pal.debug) == 556);
static_assert(offsetof(SPC_MAILBOX_T, dummyPchResult) == 564);
static_assert(offsetof(SPC_MAILBOX_T, dbg) == 568);
static_assert(offsetof(SPC_MAILBOX_T, palDbgReq) == 628);

// The mailbox, through the uncached view of the BCPU's dual-port memory.
constexpr UINT32 SPC_MAILBOX_ADDR = 0xA1B00580u;
#define g_mailbox (*reinterpret_cast<SPC_MAILBOX_T*>(static_cast<uintptr_t>(SPC_MAILBOX_ADDR)))
