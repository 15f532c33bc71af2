// The "RLU" task: its records, the entry of messages and events, the descriptors and the
// state machine's tables, and what RR asks of it from its own task.
#include <cstring>
#include <iterator>

#include "itf_llc.h"
#include "itf_mm.h"
#include "rlu_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

rlu_Data_t rlu_Data[RLU_NB_SIM];
rlu_Data_t* pRLUCtx = &rlu_Data[0];
Fsm_t rlu_Fsm[RLU_NB_SIM];

namespace {

constexpr u8 kSaveMbx[RLU_NB_SIM] = {23, 24};

// Handlers of the common state and of the task's service requests (rlu_tbf.cc holds the rest).
u8 Nothing() { return 0; }
u8 TlliInd()
{
    u32 size = 0;
    const u8* b = rlu_RecBody(&size);
    if (size < 4) { return 0; }
    u32 tlli;
    std::memcpy(&tlli, b, 4);
    for (int i = 0; i < 4; ++i) { pRLUCtx->Tlli[i] = static_cast<u8>(tlli >> (24 - 8 * i)); }
    return 0;
}
u8 TReadyReq()
{
    rlu_Data_t& c = *pRLUCtx;
    u32 size = 0;
    const u8* b = rlu_RecBody(&size);
    if (size < sizeof(rlu_TReadyReq_t)) { return 0; }
    rlu_TReadyReq_t req;
    std::memcpy(&req, b, sizeof req);
    if ((req.Cmd & 1) != 0) {
        c.TReadyActive = req.TActive != 0;
        c.TReadyValue = req.TValue;
    }
    if (c.TReadyOn && ((req.Cmd & 2) != 0 || !c.TReadyActive || c.TReadyValue == 0)) {
        rlu_StopTimer(RLU_TREADY);
        c.TReadyOn = false;
    }
    return 0;
}
u8 TReadyExp()
{
    pRLUCtx->TReadyOn = false;
    const rlu_TReadyInd_t ind{1};
    rlu_SendShort(RLU_TREADY_IND, 5, &ind, sizeof ind);
    return 0;
}
u8 DiscardInd()
{
    rlu_Data_t& c = *pRLUCtx;
    if (c.PurgeOn != 0) { --c.PurgeOn; }
    return 0;
}
u8 PurgeInd()
{
    pRLUCtx->PurgeAll = false;
    return DiscardInd();
}
u8 CellOptInd()
{
    u32 size = 0;
    const u8* b = rlu_RecBody(&size);
    if (size < 4) { return 0; }
    rlu_UpdPanVars(b[0] != 0, b[1], b[2], b[3]);
    return 0;
}
u8 SuspendReq()
{
    rlu_Data_t& c = *pRLUCtx;
    c.GprsSusp = true;
    rlu_StartTimer(RLU_TPURGE, 245760);
    c.TPurgeOn = true;
    return 0;
}
u8 ResumeReq()
{
    rlu_Data_t& c = *pRLUCtx;
    c.GprsSusp = false;
    rlu_StopTimer(RLU_TPURGE);
    c.TPurgeOn = false;
    return 0;
}
// Frames ciphered with an IOV-UI that LLC has since changed would be refused by the network;
// LLC asks for them to go after a change of its unacknowledged ciphering input. Those still in
// LLC's queue are removed always; those already in flows only on a test SIM, where a test system
// checks that no frame of the old input is sent. On a live network a frame already in a flow
// has been counted into the TBF asked for and is left to go: the network discards it at worst,
// and LLC's acknowledged entities repeat what matters.
//
// GMM asks for its own signalling to go (the body's first octet RLU_CAUSE_MM_SIGNALLING) as it
// gives an attach attempt up: a message of that attempt (an identity response held while a
// circuit-switched connection took the radio) would otherwise reach the network ahead of the
// next attempt's request, under its new TLLI. An SGSN that knows no context of it answers with a
// reset and a detach, then takes the attach request on a new LLC entity that numbers its frames
// from 0 again: its accept carries a number this side's LLC holds as received and is dropped as
// a repeat. The messages go from LLC's queue, from the flows while no TBF runs, and while a TBF
// waits for its release those not yet cut into blocks; a TBF that sends leaves its flows alone.
// No report: GMM asked, and a report would match the next attempt's own reference.
u8 PurgeReq()
{
    u32 size = 0;
    const u8* b = rlu_RecBody(&size);
    if (size > 0 && b[0] == RLU_CAUSE_MM_SIGNALLING) {
        const u8 state = rlu_Fsm[pRLUCtx->SimIndex].CurState & FSM_STATE_MASK;
        if (state == RLU_VOID || state == RLU_WCON || state == RLU_WRLS) {
            rlu_RmvAllSdusFromFlows(RLU_CAUSE_MM_SIGNALLING, false, state == RLU_WRLS);
        }
        rlu_RmvAllLlcPdus(RLU_CAUSE_MM_SIGNALLING, false);
        return 0;
    }
    if (mm_CheckTestSim(pRLUCtx->SimIndex)) { rlu_RmvAllSdusFromFlows(RLU_CAUSE_USER_DATA); }
    rlu_RmvAllLlcPdus(RLU_CAUSE_USER_DATA);
    return 0;
}
u8 TPurgeExp()
{
    rlu_Data_t& c = *pRLUCtx;
    if (c.GprsSusp) {
        rlu_RmvAllSdusFromFlows(RLU_CAUSE_USER_DATA);
        rlu_RmvAllLlcPdus(RLU_CAUSE_USER_DATA);
    } else {
        sxs_Raise(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: purge timer while not suspended");
    }
    c.TPurgeOn = false;
    return 0;
}
u8 VoidQueueData()
{
    if (!rlu_RetrieveLlcPdus()) { return 0; }
    return rlu_StartLlcTbf();
}
u8 VoidResume()
{
    rlu_Data_t& c = *pRLUCtx;
    (void)ResumeReq();
    const bool taken = rlu_RetrieveLlcPdus();
    u8 next = 0;
    if (taken || c.NbFlows > 0) { next = rlu_StartLlcTbf(); }
    if (sxr_QueueGetLoad(c.LlcPduQ) > 0) {
        u32 evt[4] = {sxs_TimerIdForSim(RLU_QUEUEDATA_REQ, c.SimIndex), 0, 0, 0};
        sxr_Send(evt, RLU_MBX, SXR_SEND_EVT);
    }
    return next;
}
u8 WconContRes()
{
    pRLUCtx->ContRes = 0;
    return 0;
}
u8 GeneRelInd();
u8 ConnectCnfWcon();
u8 ConnectCnfRealloc();
u8 T3182Exp();
u8 WrlsQueueData();
u8 GeneQueueData() { return rluGene_AddFrames(); }

}  // namespace

// Handlers that live with the TBF control.
namespace rlu_tbf {
u8 RelInd();
u8 ConnectCnfWcon();
u8 ConnectCnfRealloc();
u8 T3182Exp();
u8 WrlsQueueData();
u8 TestModeReq();
u8 TestConnectCnf();
u8 TestDataReq();
}  // namespace rlu_tbf

namespace {
u8 GeneRelInd() { return rlu_tbf::RelInd(); }
u8 ConnectCnfWcon() { return rlu_tbf::ConnectCnfWcon(); }
u8 ConnectCnfRealloc() { return rlu_tbf::ConnectCnfRealloc(); }
u8 T3182Exp() { return rlu_tbf::T3182Exp(); }
u8 WrlsQueueData() { return rlu_tbf::WrlsQueueData(); }

constexpr u16 kNoTrace = FSM_FLAG_NO_TRACE;
constexpr InEvtDsc_t kQueueDataReq{RLU_QUEUEDATA_REQ, 0, nullptr, "RLU_QUEUEDATA_REQ"};
constexpr InEvtDsc_t kTestModeReq{RLU_TESTMODE_REQ, 0, nullptr, "RLU_TESTMODE_REQ"};
constexpr InEvtDsc_t kTReadyReq{RLU_TREADY_REQ, 0, nullptr, "RLU_TREADY_REQ"};
constexpr InEvtDsc_t kSuspendReq{RLU_SUSPEND_REQ, 0, nullptr, "RLU_SUSPEND_REQ"};
constexpr InEvtDsc_t kResumeReq{RLU_RESUME_REQ, 0, nullptr, "RLU_RESUME_REQ"};
constexpr InEvtDsc_t kPurgeReq{RLU_PURGE_REQ, 0, nullptr, "RLU_PURGE_REQ"};
constexpr InEvtDsc_t kUlConnectCnf{RRP_ULCONNECT_CNF, 0, nullptr, "RRP_ULCONNECT_CNF"};
constexpr InEvtDsc_t kUlRelStartReq{RRP_ULRELSTART_REQ, 0, nullptr, "RRP_ULRELSTART_REQ"};
constexpr InEvtDsc_t kUlRelInd{RRP_ULREL_IND, 0, nullptr, "RRP_ULREL_IND"};
constexpr InEvtDsc_t kCellOptInd{RRP_CELLOPT_IND, 0, nullptr, "RRP_CELLOPT_IND"};
constexpr InEvtDsc_t kTlliInd{MAC_TLLI_IND, 0, nullptr, "MAC_TLLI_IND"};
constexpr InEvtDsc_t kContResInd{MAC_CONTRES_IND, 0, nullptr, "MAC_CONTRES_IND"};
constexpr InEvtDsc_t kUlAckInd{MAC_ULACK_IND, 0, nullptr, "MAC_ULACK_IND"};
constexpr InEvtDsc_t kTxInd{0x0002008Du, kNoTrace, nullptr, "L1_TX_IND"};
constexpr InEvtDsc_t kPDataPurgeInd{0x000200A3u, 0, nullptr, "L1_PDATA_PURGE_IND"};
constexpr InEvtDsc_t kTxDiscardInd{0x000200A5u, 0, nullptr, "L1_TX_DISCARD_IND"};
constexpr InEvtDsc_t kTestDataReq{0x000D0002u, 0, nullptr, "RLD_TEST_DATA_REQ"};
constexpr InEvtDsc_t kContinueTx{RLU_CONTINUE_TX, kNoTrace, nullptr, "RLU_CONTINUE_TX"};
constexpr InEvtDsc_t kRepeatReq{RLU_REPEAT_REQ, 0, nullptr, "RLU_REPEAT_REQ"};
constexpr InEvtDsc_t kTxFillReq{RLU_TXFILL_REQ, kNoTrace, nullptr, "RLU_TXFILL_REQ"};
constexpr InEvtDsc_t kT3182{RLU_T3182, 0, nullptr, "RLU_T3182"};
constexpr InEvtDsc_t kTReady{RLU_TREADY, 0, nullptr, "RLU_TREADY"};
constexpr InEvtDsc_t kTPurge{RLU_TPURGE, 0, nullptr, "RLU_TPURGE"};

const InEvtDsc_t* const kEvtList[] = {
    &kQueueDataReq, &kTestModeReq, &kTReadyReq, &kSuspendReq, &kResumeReq, &kPurgeReq, &kUlConnectCnf,
    &kUlRelStartReq, &kUlRelInd, &kCellOptInd, &kTlliInd, &kContResInd, &kUlAckInd, &kTxInd,
    &kPDataPurgeInd, &kTxDiscardInd, &kTestDataReq, &kContinueTx, &kRepeatReq, &kTxFillReq, &kT3182,
    &kTReady, &kTPurge,
};

constexpr FsmEvtFunc_t kGene[] = {
    {&kTlliInd, TlliInd}, {&kQueueDataReq, GeneQueueData}, {&kTxInd, rluGene_TrsTxInd},
    {&kUlRelInd, GeneRelInd}, {&kTReadyReq, TReadyReq}, {&kTReady, TReadyExp},
    {&kPDataPurgeInd, PurgeInd}, {&kTxDiscardInd, DiscardInd}, {&kCellOptInd, CellOptInd},
    {&kSuspendReq, SuspendReq}, {&kResumeReq, ResumeReq}, {&kPurgeReq, PurgeReq}, {&kTPurge, TPurgeExp},
    {&kContinueTx, Nothing}, {&kTxFillReq, Nothing}, {&kRepeatReq, Nothing},
};
u8 VoidTestModeReq() { return rlu_tbf::TestModeReq(); }
u8 TestModeReqInTest() { return rlu_tbf::TestModeReq(); }
u8 TestConnectCnf() { return rlu_tbf::TestConnectCnf(); }
u8 TestDataReq() { return rlu_tbf::TestDataReq(); }
constexpr FsmEvtFunc_t kVoid[] = {
    {&kQueueDataReq, VoidQueueData}, {&kTestModeReq, VoidTestModeReq}, {&kResumeReq, VoidResume},
    {&kUlRelInd, Nothing},
};
constexpr FsmEvtFunc_t kWcon[] = {
    {&kUlConnectCnf, ConnectCnfWcon}, {&kContResInd, WconContRes}, {&kQueueDataReq, Nothing},
};
constexpr FsmEvtFunc_t kCond[] = {
    {&kContinueTx, rluCond_TrsContinueTx}, {&kContResInd, rlu_TrsContResInd}, {&kUlAckInd, rlu_TrsAckNackInd},
    {&kTxFillReq, rlu_TrsTxFillReq}, {&kT3182, T3182Exp}, {&kUlConnectCnf, ConnectCnfRealloc},
    {&kPDataPurgeInd, rlu_TrsPurgeDQInd}, {&kTxDiscardInd, rlu_TrsTxDiscardInd}, {&kUlRelStartReq, rlu_TrsEarlyRel},
};
constexpr FsmEvtFunc_t kWrls[] = {
    {&kContResInd, rlu_TrsContResInd}, {&kUlAckInd, rlu_TrsAckNackInd}, {&kTxFillReq, rlu_TrsTxFillReq},
    {&kT3182, T3182Exp}, {&kPDataPurgeInd, rlu_TrsPurgeDQInd}, {&kTxDiscardInd, rlu_TrsTxDiscardInd},
    {&kQueueDataReq, WrlsQueueData}, {&kUlConnectCnf, ConnectCnfRealloc},
};
// Contention resolution may end while blocks wait to be repeated: RR tells it only once.
constexpr FsmEvtFunc_t kNack[] = {
    {&kRepeatReq, rluNack_TrsRepeatReq}, {&kContinueTx, Nothing}, {&kTxFillReq, Nothing}, {&kContResInd, rlu_TrsContResInd},
    {&kT3182, T3182Exp}, {&kPDataPurgeInd, rlu_TrsPurgeDQInd}, {&kTxDiscardInd, rlu_TrsTxDiscardInd},
    {&kUlConnectCnf, ConnectCnfRealloc}, {&kUlAckInd, rluNack_TrsAckNackInd},
};
constexpr FsmEvtFunc_t kTest[] = {
    {&kTestModeReq, TestModeReqInTest}, {&kUlConnectCnf, TestConnectCnf}, {&kTestDataReq, TestDataReq},
};

void Parse(u32 id)
{
    const s16 at = fsm_IdxEvt(kEvtList, id, std::size(kEvtList));
    if (at < 0) {
        sxs_fprintf(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: no descriptor for 0x%lx", static_cast<unsigned long>(id));
        return;
    }
    (void)fsm_Run(&rlu_Fsm[pRLUCtx->SimIndex], kEvtList[at]);
}

}  // namespace

extern constexpr FsmState_t rlu_States[RLU_NB_STATE] = {
    fsm_State("GENE", kGene, fsm_Next(RLU_VOID, RLU_WCON, RLU_COND, RLU_WRLS)),
    fsm_State("VOID", kVoid, fsm_Next(RLU_WCON, RLU_TEST)),
    fsm_State("WCON", kWcon, fsm_Next(RLU_COND, RLU_WRLS, RLU_NACK)),
    fsm_State("COND", kCond, fsm_Next(RLU_VOID, RLU_WRLS, RLU_NACK)),
    fsm_State("WRLS", kWrls, fsm_Next(RLU_VOID, RLU_WCON, RLU_COND, RLU_NACK)),
    fsm_State("NACK", kNack, fsm_Next(RLU_VOID, RLU_COND, RLU_WRLS)),
    fsm_State("TEST", kTest, fsm_Next(RLU_VOID, RLU_WCON)),
};
static_assert(fsm_NextWithin(rlu_States));

void rlu_SendShort(u32 id, u8 mbx, const void* body, u32 size)
{
    void* msg = _sxr_HMalloc(sizeof(MsgHead_t) + (size < 4 ? 4 : size), SXR_POOL_IDX);
    std::memset(msg, 0, sizeof(MsgHead_t) + (size < 4 ? 4 : size));
    static_cast<MsgHead_t*>(msg)->Id = id;
    static_cast<MsgHead_t*>(msg)->SimId = pRLUCtx->SimIndex;
    if (body != nullptr && size > 0) { std::memcpy(static_cast<u8*>(msg) + sizeof(MsgHead_t), body, size); }
    sxr_Send(msg, mbx, 0);
}

void rlu_PostSelf(u32 id) { rlu_SendShort(id, RLU_MBX, nullptr, 0); }

void rlu_StartTimer(u32 id, u32 ticks)
{
    sxs_StartTimer(ticks, sxs_TimerIdForSim(id, pRLUCtx->SimIndex), nullptr, TRUE, RLU_MBX);
}

void rlu_StopTimer(u32 id) { (void)sxs_StopTimer(sxs_TimerIdForSim(id, pRLUCtx->SimIndex), nullptr, RLU_MBX); }

const u8* rlu_RecBody(u32* size)
{
    rlu_Data_t& c = *pRLUCtx;
    if (c.RecMsg == nullptr) {
        *size = 0;
        return nullptr;
    }
    *size = sxr_GetMemSize(c.RecMsg) - sizeof(MsgHead_t);
    return static_cast<const u8*>(c.RecMsg) + sizeof(MsgHead_t);
}

void rlu_Defer(void)
{
    rlu_Data_t& c = *pRLUCtx;
    Fsm_t* fsm = &rlu_Fsm[c.SimIndex];
    if (c.RecMsg != nullptr) {
        c.KeepMsg = true;
        fsm_Save(fsm, true, c.RecMsg);
    } else if (c.RecSig != nullptr) {
        u32 evt[4] = {sxs_TimerIdForSim(c.RecSig[0], c.SimIndex), c.RecSig[1], c.RecSig[2], c.RecSig[3]};
        fsm_Save(fsm, false, evt);
    }
}

BOOL rlu_HasLlcPdus(u32 SimIndex, u8 Cause)
{
    if (SimIndex >= RLU_NB_SIM) { return FALSE; }
    const u8 q = rlu_Data[SimIndex].LlcPduQ;
    const u16 load = sxr_QueueGetLoad(q);
    // Cursor 1 is RR's: LLC and RLU move cursor 0 only.
    void* frame = sxr_QueueGetFirst(1, q);
    for (u16 i = 0; i < load && frame != nullptr; ++i) {
        if ((il_Hdr<rlu_DataReq_t>(frame)->Cause & 0x7F) == Cause) { return TRUE; }
        frame = sxr_QueueGetNext(FALSE, 1, q);
    }
    return FALSE;
}

BOOL rlu_HasSdusFromFlows(u32 SimIndex, u8 LlcCause)
{
    if (SimIndex >= RLU_NB_SIM) { return FALSE; }
    for (const rlu_Sdu_t& s : rlu_Data[SimIndex].Sdus) {
        if (s.Msg != nullptr && (s.Hdr.Cause & 0x7F) == LlcCause) { return TRUE; }
    }
    return FALSE;
}

extern "C" void rlu_Init(void)
{
    constexpr const ascii* kNames[RLU_NB_SIM] = {"rlu_FSM 0", "rlu_FSM 1"};
    for (u32 sim = 0; sim < RLU_NB_SIM; ++sim) {
        rlu_Data_t& c = rlu_Data[sim];
        c = rlu_Data_t{};
        pRLUCtx = &c;
        c.SimIndex = sim;
        c.Nts = 1;
        c.UsfGran = 1;
        c.RlcMode = 255;
        c.TestMode = 255;
        c.CurPdu = c.CurSdu = c.CurFlow = RLU_NONE;
        c.N3102 = 127;
        c.LlcPduQ = _sxr_NewQueue("LlcPduQ", nullptr);
        c.UserDataSuspQ = _sxr_NewQueue("RluUDWQ", nullptr);
        const rlu_QueueCreateInd_t ind{c.LlcPduQ};
        rlu_SendShort(RLU_QUEUECREATE_IND, LLC_MBX, &ind, sizeof ind);
        c.TReadyActive = true;
        rlu_Fsm[sim] = Fsm_t{.Name = kNames[sim], .StateList = rlu_States, .TrcId = 0x85,
                             .CurState = RLU_RET(RLU_VOID), .StateNb = RLU_NB_STATE, .NbSavedEvt = 0,
                             .SavMbx = kSaveMbx[sim], .MainMbx = RLU_MBX};
    }
    pRLUCtx = &rlu_Data[0];
}

extern "C" void rlu_ParseMsg(void* Msg)
{
    const MsgHead_t head = *static_cast<const MsgHead_t*>(Msg);
    // Only SIMs 0 and 1 have a record: anything else would index past them.
    if (head.SimId >= RLU_NB_SIM) {
        sxs_fprintf(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: message 0x%lx of SIM %lu refused",
                    static_cast<unsigned long>(head.Id), static_cast<unsigned long>(head.SimId));
        _sxr_HFree(&Msg);
        return;
    }
    pRLUCtx = &rlu_Data[head.SimId];
    rlu_Data_t& c = *pRLUCtx;
    c.KeepMsg = false;
    c.RecMsg = Msg;
    c.RecSig = nullptr;
    Parse(head.Id);
    if (!c.KeepMsg) { _sxr_HFree(&Msg); }
    c.RecMsg = nullptr;
}

extern "C" void rlu_ParseSignal(u32* Evt)
{
    const u32 sim = ((Evt[0] >> 29) & 1u) | ((Evt[0] >> 30) & 2u);
    if (sim >= RLU_NB_SIM) {
        sxs_fprintf(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: event 0x%lx of SIM %lu refused", static_cast<unsigned long>(Evt[0]),
                    static_cast<unsigned long>(sim));
        return;
    }
    pRLUCtx = &rlu_Data[sim];
    rlu_Data_t& c = *pRLUCtx;
    c.RecMsg = nullptr;
    c.RecSig = Evt;
    const u32 id = Evt[0] & SXS_TIMER_ID_MASK;
    Evt[0] = id;
    Parse(id);
    c.RecSig = nullptr;
}

const sxs_TaskParse_t rlu_TaskParse{rlu_Init, rlu_ParseMsg, rlu_ParseSignal, RLU_MBX};
