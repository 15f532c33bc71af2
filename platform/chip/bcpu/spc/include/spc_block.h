// The control layer's block processing on the receive side: each normal burst of a window into
// its interleaving position, and the blocks the bursts complete into the mailbox's results,
// speech record and interrupts.
#pragma once

#include "cs_types.h"
#include "spp_types.h"

// Frame types of the downlink speech record (`decFrameType`, TS 26.093's receive types).
enum : UINT16 {
    SPC_RX_SPEECH_GOOD = 0,
    SPC_RX_SPEECH_DEGRADED = 1,
    SPC_RX_ONSET = 2,
    SPC_RX_SPEECH_BAD = 3,
    SPC_RX_SID_FIRST = 4,
    SPC_RX_SID_UPDATE = 5,
    SPC_RX_SID_BAD = 6,
    SPC_RX_NO_DATA = 7,
    SPC_RX_BY_DECODER = 0xFFFF,   // no AMR frame kind given: the speech decoding decides
};

// The VoC's speech-mode word of `codecMode` when the BCPU's codec mode is unknown.
constexpr UINT16 SPC_VOC_MODE_UNKNOWN = 0xFFFFu;
constexpr UINT8 SPC_CODEC_NONE = 11;     // the codec mode of no speech

extern "C" {
// The normal burst of the slot being processed (the scheduler's slot counter), by the type of
// its receive buffer; the equalisation interrupt follows at the next frame start.
void spc_NBurstProcess(void);
// Control and packet bursts: positions, stealing flags, dummy paging, USF, block decoding.
void patch_spc_CCHRxProcess(void);
// Traffic bursts: positions, FACCH stealing, block SNR, speech decoding and its hand-over.
void patch_spc_TCHRxProcess(void);
// Circuit-data bursts: positions of the data interleaver, each block decoded with its last
// burst into the mailbox (its user bits as the block's second part, never marked bad).
void spc_DataRxProcess(void);
// The 8 positions of a FACCH whose last burst is at `newest` of the dedicated receive buffer
// (depth positions), gathered in order into the FACCH buffer, where they deinterleave as one
// full-rate block at offset 0.
void spc_SetFacch(UINT32 newest, UINT32 depth);
// Circuit-data transmission of the frame's burst: at a step's first burst the next block (the
// circuit-data buffer's, or idle ones) encoded.
void spc_DataTxProcess(UINT8 buffer);
// At a step's first burst of a data channel: a FACCH block pending for the buffer is encoded
// into the FACCH buffer and its stealing flags set; true when one was taken. Its 8 bursts then
// take the even bits (first 4) and the odd bits (last 4) of the data bursts they go out in
// (spc_DataFacchBurst).
BOOL spc_DataFacch(UINT8 buffer);
// The data burst `data` (114 bits) with the FACCH's bits of its burst in place of its own, while a
// FACCH is going out.
void spc_DataFacchBurst(UINT32* data);
// A restarted channel sends none of the FACCH bursts (nor their stealing flags) left from before.
void spc_DataFacchDrop(void);
// The bad-frame decision of a speech block from its bit errors and the block SNR (this block's,
// at full rate with the previous one's), into the context's block result.
void patch_spc_BfiFilter(void);
// The AMR frame filter (when the context's amrFrmFltEnable is set, and not in the loops that
// compare frames bit for bit): a decoded frame whose metric is below `limit` is marked bad in the
// block result, so that the vocoder conceals it. Returns SPC_AMR_FILTER_PASS, or how it was
// marked: bad, or bad within a run of bad frames (the context's BFI_count not 0).
enum : UINT8 { SPC_AMR_FILTER_PASS = 0, SPC_AMR_FILTER_BAD = 1, SPC_AMR_FILTER_BAD_IN_RUN = 3 };
UINT8 spc_AmrFrameFilter(UINT8 metric, UINT8 limit);
// The speech record of the mailbox from the context's block result and decoded frame `frame`
// (18 16-bit words); the uplink frame of the mailbox taken for the transmit side.
void spc_UpdateSpeechDec(const UINT32* frame);
// The vocoder's bad-frame indication from the block result, the loop's erasure and bit errors.
UINT16 spc_VocBfiFilter(BOOL erased);
// The receive side of the traffic test loops: the frame to send back into the loop buffer.
void spc_CheckLoopMode(const UINT32* frame);
// Test loop C (the mailbox's loop mode 3): the hard decisions of a received traffic burst's 114
// data bits (deciphered soft bits) are kept; an uplink burst with stealing flags 0 sends them in
// place of its own data, which spc_LoopCBurst returns otherwise.
enum : UINT8 { SPC_LOOP_C = 3 };
void spc_LoopCKeep(const UINT8* softBits);
const UINT32* spc_LoopCBurst(const UINT32* data, UINT8 flags);
// The VoC's speech-mode word of a BCPU codec mode (0-7 AMR, 8 FR, 9 HR, 10 EFR).
UINT16 spc_SppToMboxSpeechMode(UINT8 codecMode);
// The AMR configuration of the mailbox into the receive and transmit configurations and codec
// modes, when the main processor changed it.
void spc_UpdateAmrCfg(void);
// The speech-mode word of the VoC as a BCPU codec mode (0-7 AMR, 8 FR, 9 HR, 10 EFR, 11 none).
UINT8 spc_MboxToSppSpeechMode(UINT16 vocMode);
// The position of codec mode `mode` in the configuration's active set, or -1.
INT32 spc_AmrCodecIndex(const SPP_AMR_CFG_T* cfg, UINT8 mode);
// The index of the active set a configuration starts on: the start mode given, or without one
// (255) the second codec of a four-codec set and the first of smaller sets.
UINT8 spc_AmrStartIndex(UINT8 startModeIdx, UINT8 nbCodecs);
// The codec mode request (an index of the receive active set), one step per call, from the
// filtered carrier-to-interference estimate (scaled by 3/2 onto the thresholds' scale).
void spc_UpdateCMR(INT16 ciEstimate);
// One traffic burst's SNR (dB) into the carrier-to-interference history; the filtered estimate
// (dB, at least 0) for spc_UpdateCMR.
INT16 spc_AmrCiUpdate(INT16 burstSnr, BOOL half);
void spc_AmrCiReset(void);
// The transmit codec mode: the vocoder's encoder mode when it is in the transmit active set,
// else the one in force.
UINT8 spc_RetrieveCodecMode(void);
// The transmit codec mode one position of the active set towards the network's command; nothing
// when either is not in the set.
void spc_AmrFollowCommand(UINT8 commanded);
// A received RATSCCH block (its CRC verdict and 35-bit message, bits 0-31 in block[0], 32-34 in
// block[1]): the change it requests written
// into the mailbox's AMR record and its activation started; the answer for the uplink, also kept
// in ratscch_to_encode (nothing while an earlier change is pending).
enum : UINT8 { SPC_RATSCCH_NO_ANSWER = 0, SPC_RATSCCH_ACK = 18, SPC_RATSCCH_ERROR = 34, SPC_RATSCCH_UNKNOWN = 50 };
UINT8 spc_AmrRatscchReceived(BOOL good, const UINT32* block);
// The in-band data of a received AMR speech frame (its soft bits first, FN mod 26 of its last
// burst t2): the identifier (255 unreadable), the codec mode it designates (with an unreadable
// identifier the mode in force), and whether it indicates the frame's own codec (cmi 1) or
// commands the uplink's (0).
typedef struct {
    UINT8 id;
    UINT8 mode;
    UINT8 cmi;
} SPC_AMR_INBAND_T;
SPC_AMR_INBAND_T spc_AmrReadInband(const UINT8* softBits, BOOL half, UINT8 t2);
// Whether the in-band data of the frame whose last burst has FN mod 26 t2 indicates the frame's
// own codec (TRUE) or commands the uplink's, by the in-band phase in force.
BOOL spc_AmrCarriesCmi(BOOL half, UINT8 t2);
// An in-band identifier read from a received frame (SPP_AMR_IC_UNKNOWN: nothing) stored by its
// role: an indication becomes the receive codec mode, a command moves the transmit mode one
// position towards it.
void spc_AmrStoreInband(UINT8 id, BOOL cmi);
// After the frame's decoding: a trusted indication becomes the receive codec mode, a trusted
// command moves the transmit mode one position towards it.
void spc_AmrTakeInband(const SPC_AMR_INBAND_T* ib, const UINT8* softBits, BOOL half, BOOL badCrc);
// A received AMR block (deinterleaved: 456 soft bits, 228 at half rate) by the kind its marks
// give: speech decoded in its codec mode (its in-band data taken), or, in the DTX state, not
// decoded; a SID_UPDATE's message decoded from messageBlock (full rate: the block 4 bursts on;
// half rate: the block itself); SID_FIRST and ONSET; a RATSCCH frame's message (full rate from
// messageBlock; half rate the block after its marker) decoded and its request answered
// (spc_AmrRatscchReceived). Each block first counts a pending RATSCCH change (spc_AmrRatscch).
// The frame type for the speech record in g_spcAmrRxFrameType, the block result in the context.
void spc_AmrDecodeBlock(const UINT8* block, const UINT8* messageBlock, BOOL half, UINT8 t2, UINT32* out);
extern UINT16 g_spcAmrRxFrameType;
// A half-rate SID_UPDATE's message out of the deinterleaved blocks 2 bursts before and 2 bursts
// after its marked block: their odd and even halves lie in the SID_UPDATE's own 4 bursts. The
// message replaces `before`.
void spc_AmrAhsSidMessage(UINT8* before, const UINT8* after);
// A new traffic channel starts outside the DTX state, with no RATSCCH frame half received.
void spc_AmrResetDtx(void);
// ---- Uplink AMR frames under DTX.
// The vocoder's uplink frame types (speechEncOut.encFrameType).
enum : UINT16 { SPC_VOC_TX_SPEECH = 0, SPC_VOC_TX_SID_FIRST = 1, SPC_VOC_TX_SID_UPDATE = 2, SPC_VOC_TX_NO_DATA = 3 };
// The DTX state: SID frames owed (displaced by a FACCH or a SID_FIRST not yet sent) and the
// phase: speech, after a SID_FIRST, after a SID_UPDATE, the transmitter off.
enum : UINT8 { SPC_AMR_DTX_SPEECH = 0, SPC_AMR_DTX_AFTER_SID_FIRST = 1, SPC_AMR_DTX_AFTER_SID_UPDATE = 2,
               SPC_AMR_DTX_OFF = 3 };
typedef struct {
    UINT8 sidFirstOwed;
    UINT8 sidUpdateOwed;
    UINT8 phase;
    UINT8 secondHalf;   // half rate: the frame (1 SID_FIRST, 2 SID_UPDATE, 3 RATSCCH) the next block completes
    UINT8 ratscchAnswer;  // half rate: the message of the RATSCCH data the next block sends
} SPC_AMR_DTX_STATE_T;
SPC_AMR_DTX_STATE_T* spc_AmrDtxState(void);
// The frames a block encoded, in order, and whether the transmitter rests for it.
enum : UINT8 { SPC_AMR_TX_SPEECH = 1, SPC_AMR_TX_SID_FIRST = 2, SPC_AMR_TX_SID_UPDATE = 3, SPC_AMR_TX_ONSET = 4,
               SPC_AMR_TX_INHIBIT = 5, SPC_AMR_TX_RATSCCH = 6 };
typedef struct {
    UINT8 kinds[2];
    UINT8 n;
    UINT8 txOff;
} SPC_AMR_TX_FRAMES_T;
// The block at `offset` of the full-rate transmit buffer from the vocoder's frame type: speech
// (after an ONSET in the half block before when a silence ends) in codecMode with its in-band
// identifier, a SID_FIRST with the indication cmi, a SID_UPDATE of sidMessage (35 bits) with
// the request cmr and the indication, or, with nothing owed, no frame and the transmitter off.
SPC_AMR_TX_FRAMES_T spc_AFSencoding(const UINT32* speech, const UINT32* sidMessage, UINT16 vocFrameType, UINT8 codecMode,
                                    UINT8 cmi, UINT8 cmr, UINT8 speechInband, UINT8 offset, UINT32* itlv);
// The same at half rate, where a SID frame spans two blocks: SID_FIRST_P1 then P2, a SID_UPDATE
// then its second half; speech in the second block replaces that half by the inhibited SID
// frame, after a finished silence an ONSET goes first.
SPC_AMR_TX_FRAMES_T spc_AHSencoding(const UINT32* speech, const UINT32* sidMessage, UINT16 vocFrameType, UINT8 codecMode,
                                    UINT8 cmi, UINT8 cmr, UINT8 speechInband, UINT8 offset, UINT32* itlv);
// A FACCH takes the block: a silence in progress ends with an ONSET, and the SID frames the
// vocoder gave for it are owed.
SPC_AMR_TX_FRAMES_T spc_AmrFacchStolen(UINT16 vocFrameType, UINT8 cmi, UINT8 offset, UINT32* itlv);
// Whether the next uplink AMR block is a RATSCCH frame: an answer waits (ratscch_to_encode 18,
// 34 or 50), or at half rate the data of a marker sent.
BOOL spc_AmrRatscchDue(void);
// The RATSCCH frame of the block at `offset` in place of the vocoder's frame, which is handled
// as under a FACCH (an ONSET ends a silence, its SID frames are owed): full rate one frame with
// the request cmr with its message and the indication cmi with its mark, half rate the marker
// (with cmi) then, in the next block, the data (with cmr). The message is the answer code
// divided by 16; once sent, the answer is cleared, or after an acknowledgement left at 255 for
// spc_AmrRatscchSent.
SPC_AMR_TX_FRAMES_T spc_AmrSendRatscch(UINT16 vocFrameType, UINT8 cmi, UINT8 cmr, UINT8 offset, UINT32* itlv);
// Once per uplink block: an acknowledgement sent (ratscch_to_encode 255) is done with, and, when
// it acknowledged an AMR_CONFIG_REQ, the transmit side's activation count starts.
void spc_AmrRatscchSent(void);
// Once per block: 13 blocks after a RATSCCH request, its change into the receive configuration.
void spc_AmrRatscch(void);
// Once per block: 13 blocks after an AMR_CONFIG_REQ was acknowledged, the new set into the
// transmit configuration and the transmit mode by the start rule.
void spc_AmrTxActivation(void);
}
