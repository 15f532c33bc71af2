// RLU's per-SIM record, its flows, frames and blocks, and the pieces its handlers share.
#pragma once

#include <array>

#include "fsm.h"
#include "itf_il.h"
#include "rlu.h"
#include "sxs_io.h"

#define RLU_TRC SXS_TRC_MODULE(12)
#define RLU_NB_SIM 2

// Internal events and timers.
#define RLU_CONTINUE_TX 0x000C8001u
#define RLU_REPEAT_REQ  0x000C8002u
#define RLU_TXFILL_REQ  0x000C8003u
#define RLU_T3182       0x400C8080u
#define RLU_TREADY      0x400C8081u
#define RLU_TPURGE      0x400C8082u

enum : u8 { RLU_GENE, RLU_VOID, RLU_WCON, RLU_COND, RLU_WRLS, RLU_NACK, RLU_TEST, RLU_NB_STATE };
inline constexpr u8 RLU_RET(u8 state) { return static_cast<u8>(state | FSM_RETRIEVE); }

inline constexpr u8 RLU_NONE = 0xFF;

// Block sequence numbers are 7 bits on the air: V(S), V(A) and the BSNs kept here run on, and
// only their value modulo the sequence space is sent. A TBF may run a window ahead of V(A).
inline constexpr u32 RLU_SNS = 128;
inline constexpr u32 RLU_WS = 64;
static_assert((RLU_SNS & (RLU_SNS - 1)) == 0, "the modulo below masks");
inline constexpr u32 rlu_ModSns(u32 n) { return n & (RLU_SNS - 1); }
inline constexpr u8 RLU_MAX_FLOWS = 16;
// The packet flow identifier of frames that belong to no packet flow.
inline constexpr u8 RLU_NO_PFI = 128;
// Frames held in flows at once; more wait in LLC's queue (congestion is reported long before).
inline constexpr u8 RLU_MAX_SDUS = 128;
// Blocks one frame may span: 1560 octets at CS-1 with TLLI and PFI leave 15 octets a block, 14
// beside a length indicator; one more for a last octet moved on, one for the start.
inline constexpr u16 RLU_MAX_SDU_BLOCKS = 1560 / 14 + 3;
inline constexpr u16 RLU_MAX_FRAME = 1600;

// Block sizes by coding scheme: octets of the block, spare bits, whole usable octets.
inline constexpr u8 rlu_UlBlkSize[4] = {23, 34, 40, 54};
inline constexpr u8 rlu_SpareBits[4] = {0, 7, 3, 7};
inline constexpr u8 rlu_PduSize[4] = {23, 33, 39, 53};

struct rlu_Flow_t {
    bool Used;
    u8 RlcMode, Prio, Class, Pfi, PType;
    u16 NbSdus;
    u32 NbBytes;
    u16 AddedSdus;
    u32 AddedBytes;
};

struct rlu_Sdu_t {
    void* Msg;          // the RLU_DATA_REQ; NULL: the record is free
    u8 Flow;
    u32 Seq;            // arrival order
    rlu_DataReq_t Hdr;
    u16 Len;
    u16 CpBytes;        // octets in the block being built
    u8 Status;          // 0 new, 1 being segmented, 2 fully segmented
    bool Done;
    bool InSduQ;
    u16 AckNb, TxPduNb, NbPdu;
    std::array<u16, RLU_MAX_SDU_BLOCKS + 1> Offset;
};

// Where a block stands, from built to answered by the network's bitmap.
enum class rlu_BlkState_t : u8 {
    Built,          // being filled, not yet handed over
    HandedToMac,    // in layer 1's queue, first transmission
    RepeatHanded,   // a repeat in layer 1's queue
    Sent,           // layer 1 reported a copy sent
    Acked,
    Nacked,         // to be sent again
};

struct rlu_Pdu_t {
    void* Blk;          // NULL: no block
    u8 FirstSdu, LastSdu;
    u32 Bsn;
    u16 TxFn;
    rlu_BlkState_t State;
    u8 Cv;
    bool Sent;          // layer 1 has sent a copy at least once
};

struct rlu_Data_t {
    u32 SimIndex;
    u32* RecSig;
    void* RecMsg;
    bool KeepMsg;
    u32 TReadyValue;
    bool TReadyActive, TReadyOn;
    bool PfcNwkSupport;
    bool GprsSusp, TPurgeOn;
    u8 LlcPduQ, UserDataSuspQ;
    std::array<rlu_Flow_t, RLU_MAX_FLOWS> Flows;
    std::array<u8, RLU_MAX_FLOWS> FlowQ;     // flow indices, strongest first
    u8 NbFlows;
    std::array<rlu_Sdu_t, RLU_MAX_SDUS> Sdus;
    u32 NextSeq;
    std::array<u8, RLU_MAX_SDUS> SduQ;       // frames under segmentation, in order
    u8 SduQLoad;
    bool UlCongestOn;
    u32 TotalLlcPdus, TotalLlcBytes;
    std::array<rlu_Pdu_t, RLU_SNS> Pdus;     // by BSN: [V(A), V(S)) and the block being built
    u32 Vs, Va;
    bool FaiRcvd;
    bool TbfParsValid;
    u8 TbfCause;
    u8 RlcMode;
    bool Realloc;
    bool NextTbfAsked;   // signalling came while the final acknowledgement was awaited: its TBF is asked for
    u8 Tlli[4];
    u32 TBC, FillBsn, RepeatBsn;
    u8 CurPdu;           // BSN slot of the block being built, RLU_NONE when none
    u8 CurNetDataLen, CurFreeBytes, CurLiBytes;
    bool CurTI, CurPI;
    u8 CurSdu;
    u32 NbSduBytes;
    u16 NbSdus;
    u8 UAckRepNb;
    u8 Cv;
    u16 BlockGranted;
    bool CloseEnded;
    u8 BsCvMax, Cs, TlliBlockCs, Nts, UsfGran;
    bool ExtendedTBF;
    bool T3182On;
    bool TxSusp;
    u8 PurgeOn;
    bool PurgeAll, EarlyUlRel;
    u8 ContRes;
    s8 N3102;
    u8 PanMax, PanDec, PanInc;
    u8 CurFlow;
    u8 TestMode;
    u8 TestMode_UpLink_SetUp;
    u16 TestSduSize, NbReqTstSdu, NbBuiltTstSdu;
};

extern rlu_Data_t rlu_Data[RLU_NB_SIM];
extern rlu_Data_t* pRLUCtx;
extern Fsm_t rlu_Fsm[RLU_NB_SIM];
extern const FsmState_t rlu_States[RLU_NB_STATE];

// ---- Messages ----
void rlu_SendShort(u32 id, u8 mbx, const void* body, u32 size);
// Posts an internal event (an ordinary message) to RLU itself.
void rlu_PostSelf(u32 id);
void rlu_StartTimer(u32 id, u32 ticks);
void rlu_StopTimer(u32 id);
// The received message's body and its size.
const u8* rlu_RecBody(u32* size);
// Defers the event being handled until the state machine replays its deferred events.
void rlu_Defer(void);

// ---- Flows and frames (rlu_flow.cc) ----
bool rlu_RetrieveLlcPdus(void);
rlu_Flow_t* rlu_FlowOf(u8 idx);
bool rlu_IsWeaker(const rlu_Flow_t& a, const rlu_Flow_t& b);
bool rlu_PfcOn(void);
// Frees a frame; it leaves its flow (a flow left empty is freed) and SduQ.
void rlu_FreeSdu(u8 sdu);
// `report`: MM hears of each deleted frame that asked for a report; `newOnly`: only frames not
// yet cut into blocks.
void rlu_RmvAllSdusFromFlows(u8 cause, bool report = true, bool newOnly = false);
void rlu_RmvAllLlcPdus(u8 cause, bool report = true);
// Reports to MM what became of a frame (RLU_SYNCH_), once for each report its PAction asks for.
void rlu_SyncMm(u8 sdu, u8 outcome);
// Frees a frame taken from LLC's queue, reporting it deleted when MM asked for a report: every
// frame RLU drops before it enters a flow goes this way.
void rlu_DeleteQueuedPdu(void* msg);
void rlu_UlFlowCtrl(void);
void rlu_SduQAppend(u8 sdu);
void rlu_SduQRemove(u8 sdu);
// A frame back to new: no block holds a part of it any more; it leaves SduQ.
void rlu_ResetSdu(u8 sdu);
// The first frame of `status` 0 in a flow, in arrival order; RLU_NONE when none.
u8 rlu_FirstNewSdu(u8 flow);
// The last frame of a flow, in arrival order.
u8 rlu_LastSdu(u8 flow);
void rlu_ReadyTimerOnSent(u8 sdu);

// ---- TBF control (rlu_tbf.cc) ----
u8 rlu_StartLlcTbf(void);
void rlu_SndRrConnectReq(u8 flow, u32 nbBlocks);
void rlu_CleanCtx(bool keepSdu);
void rlu_UpdPanVars(bool isNewCell, u8 panDec, u8 panInc, u8 panMax);
void rlu_ExtendTbf(u8 flow);
void rlu_TakeTbfParams(void);
u8 rluGene_AddFrames(void);

// ---- Blocks (rlu_tx.cc) ----
u32 rlu_ComputeFlowTbc(u8 cs, u8 contRes, const rlu_Flow_t& flow);
void rlu_ComputeTbc(u8 cs, bool closeEnded, u16 blocksGranted);
// TBC for the current TBF: close-ended with the grant, else open-ended at the scheme blocks carry.
void rlu_RecomputeTbc(void);
u8 rlu_ComputeCV(u32 bsn);
bool rlu_WindowFull(void);
u8 rlu_TxSduPart(void);
void rlu_ResumeTx(void);
void rlu_FreePdus(void);
u16 rlu_L1Load(void);
// The block of running count `bsn` when it is in PduQ.
rlu_Pdu_t* rlu_FindPdu(u32 bsn);
void rlu_FreePdu(rlu_Pdu_t& p);

// The frames with a part in a block, in SduQ's order.
template <typename F>
void rlu_ForFramesOf(const rlu_Pdu_t& p, F f)
{
    rlu_Data_t& c = *pRLUCtx;
    bool in = false;
    for (u8 i = 0; i < c.SduQLoad; ++i) {
        const u8 s = c.SduQ[i];
        if (s == p.FirstSdu) { in = true; }
        if (in) { f(s); }
        if (s == p.LastSdu) { return; }
    }
}

// ---- Blocks taken back from layer 1 (rlu_discard.cc) ----
// Running BSNs of blocks layer 1 is asked to drop: at most a window and the block being built.
struct rlu_DiscardList_t {
    u8 NbId;
    std::array<u32, RLU_WS + 1> Id;
    void Add(u32 bsn)
    {
        if (NbId < Id.size()) { Id[NbId++] = bsn; }
    }
};
// Adds every block handed to the MAC of which layer 1 has sent no copy yet.
void rlu_DiscardUnsent(rlu_DiscardList_t& list);
// L1_TX_DISCARD_REQ for a non-empty list; sending waits for the answer.
void rlu_SendDiscard(const rlu_DiscardList_t& list);

// ---- Test modes (rlu_test_mode.cc) ----
// Builds `n` more test frames into the test flow.
void rlu_GenerateTstFlow(u16 n);
// The next octets of the test-mode generator, shared by both SIMs.
void rlu_TestOctets(u8* out, u32 n);

// Handlers of the state machine.
u8 rluGene_TrsTxInd(void);
u8 rlu_TrsAckNackInd(void);
u8 rluNack_TrsAckNackInd(void);
u8 rluCond_TrsContinueTx(void);
u8 rluNack_TrsRepeatReq(void);
u8 rlu_TrsTxFillReq(void);
u8 rlu_TrsContResInd(void);
u8 rlu_TrsTxDiscardInd(void);
u8 rlu_TrsPurgeDQInd(void);
u8 rlu_TrsEarlyRel(void);
// Asks the MAC to purge layer 1's data queue (at most one purge outstanding).
void rlu_PurgeDQ(void);
// The frame in hand (the next one when none) becomes the TBF's last; TBC counted again.
void rlu_ShortenTbf(void);
