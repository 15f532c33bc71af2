// The "SNDCP" task: the per-SIM records, the descriptors of what it receives, the routing of
// messages and events to the NSAPIs they concern, and the link states of the SAPIs.
#include <cstring>
#include <iterator>

#include "itf_mm.h"
#include "itf_rlu.h"
#include "snd_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

// Receives what the SNDCP task is sent and turns each item into a run of the state machine of the
// NSAPI or NSAPIs it concerns. snd_ParseMsg and snd_ParseSignal point pSndCtx at the SIM's record,
// and Parse finds the descriptor by id, checks the data window and calls the descriptor's routing
// handler. The handlers take no arguments: they work on pSndCtx, its RecMsg and the selected
// NSapiIdx, so these must be set before a machine runs. Link handlers update the SAPI's state
// before they pass the event on. snd_Init has to come first, since it resets the records and
// machines and creates the request queues.
snd_Data_t snd_Data[SND_NB_SIM];
snd_Data_t* pSndCtx = &snd_Data[0];
// Second index is the NSAPI minus 5, as in NSapiIdx.
Fsm_t snd_Fsm[SND_NB_SIM][SND_NB_NSAPI];
const u8 snd_TabSapiIdxToSapi[SND_NB_SAPI] = {3, 5, 9, 11};

namespace {

// Descriptor flag: Parse checks the message's DataOffset and DataLen window before calling the
// handler.
constexpr u16 kData = 1;
const u8 kVersionXid[] = {0x00, 0x01, 0x00};
const u8 kTestNetworkXid[] = {0x00, 0x01, 0x00, 0x01, 0x04, 0x01, 0x02, 0x00, 0x00, 0x02, 0x04, 0x01, 0x02, 0x00, 0x00};

u8* RecBody() { return snd_BodyOf(pSndCtx->RecMsg); }

// Selects the NSAPI of a message's first body octet; FALSE (traced) when outside 5..15.
bool SelectNsapi(u8 nsapi)
{
    if (nsapi < 5 || nsapi > 15) {
        sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: NSAPI %u refused", nsapi);
        return false;
    }
    // NSAPI 5 becomes index 0 and 15 becomes 10. A refused number leaves the earlier selection in
    // place, so callers have to stop on false.
    pSndCtx->NSapiIdx = static_cast<u8>(nsapi - 5);
    return true;
}

Fsm_t* FsmOfCur() { return &snd_Fsm[pSndCtx->nCurSimId][pSndCtx->NSapiIdx]; }
void RunCur(const InEvtDsc_t* evt) { (void)fsm_Run(FsmOfCur(), evt); }

// The SAPI index of an LLC indication's first body octet (SND_NB_SAPI when not ours).
u8 SapiOfRec() { return snd_SapiIdxOf(RecBody()[0]); }

// Reads the header octets, not the data window. StoreSizes relies on this same layout for
// establishment and XID messages alike.
const llc_EstabInd_t LlcSizes()
{
    llc_EstabInd_t ind;
    std::memcpy(&ind, il_Body(pSndCtx->RecMsg)->Hdr.Raw, sizeof ind);
    return ind;
}

// DataLen counts from the start of Data, not from DataOffset, and *last is inclusive: offset 4 and
// DataLen 7 give the three octets 4 to 6. An empty window returns false and leaves both pointers
// unset.
bool RecHasXid(const u8** first, const u8** last)
{
    const IlBody_t* body = il_Body(pSndCtx->RecMsg);
    if (body->DataLen <= body->DataOffset) { return false; }
    *first = body->Data + body->DataOffset;
    *last = body->Data + body->DataLen - 1;
    return true;
}

// Leaves State alone, because RouteXidInd also stores sizes without changing the link.
void StoreSizes(u8 sapi)
{
    const llc_EstabInd_t ind = LlcSizes();
    pSndCtx->SAPI[sapi].N201_U = ind.N201_U;
    pSndCtx->SAPI[sapi].N201_I = ind.N201_I;
}

// ---- Routes ----

void RouteQueueDataReq()
{
    snd_Data_t& ctx = *pSndCtx;
    // Empties the whole queue on one event, so a later event may find nothing left to do.
    while (Msg_t* msg = static_cast<Msg_t*>(sxr_QueueRmvFirst(ctx.SndQueueId))) {
        ctx.RecMsg = msg;
        // Reset for each message, otherwise one N-PDU kept by a state action would stop the
        // following ones from being freed.
        ctx.KeepMsg = false;
        const IlBody_t* body = il_Body(msg);
        // The size test stands first so that a block too short to hold DataOffset and DataLen
        // fails before they are read.
        const bool sound = sxr_GetMemSize(msg) >= IL_MSG_DATA_START && body->DataOffset <= body->DataLen &&
                           IL_MSG_DATA_START + body->DataLen <= sxr_GetMemSize(msg);
        const snd_Ctrl_t ctrl{body->Hdr.Raw[0], body->Hdr.Raw[1]};
        // SelectNsapi has to precede the context lookup, which uses the index it sets.
        if (!sound || il_Head(msg)->SimId != ctx.nCurSimId || !SelectNsapi(ctrl.NSAPI) ||
            ctx.NSAPI[ctx.NSapiIdx] == nullptr) {
            sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: queued N-PDU for NSAPI %u refused", ctrl.NSAPI);
            snd_Free(msg);
            continue;
        }
        RunCur(ctrl.Mode != 0 ? &snd_EvtUnitDataReq : &snd_EvtDataReq);
        // A state action takes over the message by setting KeepMsg or clearing RecMsg; otherwise
        // it is freed here.
        if (!ctx.KeepMsg && ctx.RecMsg != nullptr) { snd_Free(ctx.RecMsg); }
    }
    ctx.RecMsg = nullptr;
    ctx.KeepMsg = true;   // nothing left for the task to free
}

void RouteSm()
{
    const u32 id = il_Head(pSndCtx->RecMsg)->Id;
    // Smallest body each id needs; a deactivation is read no further than its NSAPI octet.
    const u32 need = id == SM_ACTIVATE_IND ? sizeof(sm_ActivateInd_t) : id == SM_MODIFY_IND ? sizeof(sm_ModifyInd_t) : 1;
    if (snd_BodySize(pSndCtx->RecMsg) < need || !SelectNsapi(RecBody()[0])) { return; }
    const bool exists = pSndCtx->NSAPI[pSndCtx->NSapiIdx] != nullptr;
    if (id == SM_ACTIVATE_IND) {
        // A second activation leaves the running context untouched.
        if (exists) {
            sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: NSAPI %u already active", CurNsapi());
            return;
        }
        RunCur(&snd_EvtActivateInd);
    } else if (id == SM_DEACTIVATE_IND) {
        // With no context there is no procedure to run, so SM gets its answer directly.
        if (!exists) {
            snd_SendDeactivateRsp();
            return;
        }
        // Set before the machine runs, so its actions already see which procedure they serve. For
        // a modification the state actions choose ProcType themselves.
        Ctx().ProcType = SND_PROC_DEACTIVATE;
        RunCur(&snd_EvtDeactivateInd);
    } else {
        // No context is required here: snd_IdleModifyInd creates one when it is absent.
        RunCur(&snd_EvtModifyInd);
    }
}

void RouteNsapiData()
{
    u16 len = 0;
    const IlBody_t* body = il_Body(pSndCtx->RecMsg);
    len = static_cast<u16>(body->DataLen - body->DataOffset);
    const u32 id = il_Head(pSndCtx->RecMsg)->Id;
    u8 nsapi;
    if (id == LLC_DATA_CNF) {
        if (snd_BodySize(pSndCtx->RecMsg) < sizeof(llc_DataCnf_t)) { return; }
        llc_DataCnf_t cnf;
        std::memcpy(&cnf, RecBody(), sizeof cnf);
        // The confirmation names the request it confirms by address, and the NSAPI is read from
        // that request, which therefore must still be allocated. A null address gives 0, which
        // SelectNsapi refuses.
        nsapi = cnf.UsrPduAdr != nullptr ? il_Hdr<llc_DataReq_t>(cnf.UsrPduAdr)->NSapi : 0;
    } else {
        if (len == 0) { return; }
        // The NSAPI is the low half of the first SN-PDU octet: 0x45 gives 5.
        nsapi = body->Data[body->DataOffset] & 0x0F;
    }
    if (!SelectNsapi(nsapi) || pSndCtx->NSAPI[pSndCtx->NSapiIdx] == nullptr) {
        sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: data for NSAPI %u without a context", nsapi);
        return;
    }
    RunCur(id == LLC_DATA_IND ? &snd_EvtDataInd : id == LLC_UNITDATA_IND ? &snd_EvtUnitDataInd : &snd_EvtDataCnf);
}

void RouteEstabInd()
{
    const u8 sapi = SapiOfRec();
    if (sapi == SND_NB_SAPI) { return; }
    StoreSizes(sapi);
    // Set before the event is run, so the NSAPIs' actions find the link up.
    pSndCtx->SAPI[sapi].State = SND_LINK_ESTABLISHED;
    const u8 *first, *last;
    if (RecHasXid(&first, &last)) { snd_SendXidBlock(LLC_ESTAB_RSP, sapi, false); }
    // A link the network set up that no NSAPI takes is released again, with Local false.
    if (!snd_RunOnSapi(sapi, &snd_EvtEstabInd)) { snd_SendReleaseReq(sapi, false); }
}

// Common end of LLC_ESTAB_CNF and LLC_XID_CNF: the NSAPIs get the establishment event in both
// cases, so they need not know that an XID exchange came in between.
void EstablishedOn(u8 sapi)
{
    StoreSizes(sapi);
    pSndCtx->SAPI[sapi].State = SND_LINK_ESTABLISHED;
    if (!snd_RunOnSapi(sapi, &snd_EvtEstabCnf)) {
        sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: link of SAPI %u for no NSAPI", snd_TabSapiIdxToSapi[sapi]);
    }
}

void RouteEstabCnf()
{
    const u8 sapi = SapiOfRec();
    if (sapi == SND_NB_SAPI) { return; }
    const u8 *first, *last;
    // An unacceptable XID block does not fail the link yet: our block is sent once more in an XID
    // request, and the NSAPIs hear nothing until RouteXidCnf handles the answer. A confirmation
    // without a block counts as accepted.
    if (RecHasXid(&first, &last) && !snd_DecodeXidCnf(first, last)) {
        snd_SendXidBlock(LLC_XID_REQ, sapi, false);
        return;
    }
    EstablishedOn(sapi);
}

void RouteXidCnf()
{
    const u8 sapi = SapiOfRec();
    if (sapi == SND_NB_SAPI) { return; }
    const u8 *first, *last;
    // The second unacceptable answer ends the attempt. The NSAPIs see it as a release by the
    // network, and LLC is then asked to release the link.
    if (RecHasXid(&first, &last) && !snd_DecodeXidCnf(first, last)) {
        pSndCtx->SAPI[sapi].State = SND_LINK_RELEASED;
        (void)snd_RunOnSapi(sapi, &snd_EvtReleaseInd);
        snd_SendReleaseReq(sapi, false);
        return;
    }
    EstablishedOn(sapi);
}

void RouteXidInd()
{
    const u8 sapi = SapiOfRec();
    if (sapi == SND_NB_SAPI) { return; }
    StoreSizes(sapi);
    // Answered here without running any NSAPI's machine. The SIM type picks which of the two
    // blocks is sent.
    snd_SendXidBlock(LLC_XID_RSP, sapi, mm_CheckTestSim(pSndCtx->nCurSimId));
}

void RouteRelease()
{
    const u8 sapi = SapiOfRec();
    if (sapi == SND_NB_SAPI) { return; }
    // Recorded before the NSAPIs run, since an action may ask for the link again and set the state
    // to establishing.
    pSndCtx->SAPI[sapi].State = SND_LINK_RELEASED;
    const bool ind = il_Head(pSndCtx->RecMsg)->Id == LLC_RELEASE_IND;
    if (!snd_RunOnSapi(sapi, ind ? &snd_EvtReleaseInd : &snd_EvtReleaseCnf)) {
        sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(2), "SNDCP: release of SAPI %u for no NSAPI", snd_TabSapiIdxToSapi[sapi]);
    }
}

void RouteResetInd()
{
    // Restores the size set by snd_Init; this loop leaves N201_I, the link states and the LLC
    // queue ids as they are.
    for (snd_SAPI_t& sapi : pSndCtx->SAPI) { sapi.N201_U = 500; }
    snd_ResetXidParameter();
    (void)snd_RunOnSapi(SND_NB_SAPI, &snd_EvtResetInd);
}

void RouteSequenceInd()
{
    if (snd_BodySize(pSndCtx->RecMsg) < 2) { return; }
    // Zeroed first because the message may be shorter than the structure: entries it does not
    // carry then read as NSAPI 0, which SelectNsapi refuses.
    mmp_SequenceInd_t ind{};
    std::memcpy(&ind, RecBody(), std::min<u32>(sizeof ind, snd_BodySize(pSndCtx->RecMsg)));
    mmp_SequenceRsp_t rsp{};
    // The answer is built and sent before the events below run, so it reports the receive numbers
    // as they stood when the indication came. Entries are packed: with NSAPIs 5 and 7 active they
    // fill items 0 and 1.
    for (u8 i = 0; i < SND_NB_NSAPI; ++i) {
        if (pSndCtx->NSAPI[i] != nullptr) {
            rsp.NpduList[rsp.NbItems++] = {static_cast<u8>(i + 5), pSndCtx->NSAPI[i]->CurrentAckRxNPDUNb};
        }
    }
    snd_SendShort(MMP_SEQUENCE_RSP, ind.MbxRsp, &rsp, sizeof rsp);
    // NbItems comes from the message, so the walk is also capped at 11, the number of NSAPIs from
    // 5 to 15.
    for (u8 i = 0; i < ind.NbItems && i < 11; ++i) {
        if (SelectNsapi(ind.NpduList[i].Nsapi) && pSndCtx->NSAPI[pSndCtx->NSapiIdx] != nullptr) {
            RunCur(&snd_EvtSequenceInd);
        }
    }
}

// The first octet is the SAPI, the second the id of the queue to use for it.
void RouteQueueCreateInd()
{
    const u8 sapi = SapiOfRec();
    if (sapi != SND_NB_SAPI && snd_BodySize(pSndCtx->RecMsg) >= 2) { pSndCtx->SAPI[sapi].LlcQueueId = RecBody()[1]; }
}

constexpr InEvtDsc_t kQueueDataReq{SND_QUEUEDATA_REQ, 0, RouteQueueDataReq, "SND_QUEUEDATA_REQ"};

}  // namespace

// A const object at namespace scope has internal linkage by default; extern makes these
// descriptors visible to the task's other files. They serve twice: Parse calls their handler, and
// the routes pass them to the state machines as input.
extern const InEvtDsc_t snd_EvtDataInd{LLC_DATA_IND, kData, RouteNsapiData, "LLC_DATA_IND"};
extern const InEvtDsc_t snd_EvtUnitDataInd{LLC_UNITDATA_IND, kData, RouteNsapiData, "LLC_UNITDATA_IND"};
// No kData: the body is read as an llc_DataCnf_t, not as a data window.
extern const InEvtDsc_t snd_EvtDataCnf{LLC_DATA_CNF, 0, RouteNsapiData, "LLC_DATA_CNF"};
extern const InEvtDsc_t snd_EvtEstabInd{LLC_ESTAB_IND, kData, RouteEstabInd, "LLC_ESTAB_IND"};
extern const InEvtDsc_t snd_EvtEstabCnf{LLC_ESTAB_CNF, kData, RouteEstabCnf, "LLC_ESTAB_CNF"};
extern const InEvtDsc_t snd_EvtReleaseInd{LLC_RELEASE_IND, 0, RouteRelease, "LLC_RELEASE_IND"};
extern const InEvtDsc_t snd_EvtReleaseCnf{LLC_RELEASE_CNF, 0, RouteRelease, "LLC_RELEASE_CNF"};
extern const InEvtDsc_t snd_EvtActivateInd{SM_ACTIVATE_IND, 0, RouteSm, "SM_ACTIVATE_IND"};
extern const InEvtDsc_t snd_EvtDeactivateInd{SM_DEACTIVATE_IND, 0, RouteSm, "SM_DEACTIVATE_IND"};
extern const InEvtDsc_t snd_EvtModifyInd{SM_MODIFY_IND, 0, RouteSm, "SM_MODIFY_IND"};
extern const InEvtDsc_t snd_EvtSequenceInd{MMP_SEQUENCE_IND, 0, RouteSequenceInd, "MMP_SEQUENCE_IND"};
extern const InEvtDsc_t snd_EvtResetInd{LLC_RESET_IND, 0, RouteResetInd, "LLC_RESET_IND"};
extern const InEvtDsc_t snd_EvtQueueCreateInd{LLC_QUEUECREATE_IND, 0, RouteQueueCreateInd, "LLC_QUEUECREATE_IND"};
// These two have no handler and must stay out of kEvtList, as Parse would call a null pointer.
// RouteQueueDataReq feeds them straight to the machines.
extern const InEvtDsc_t snd_EvtUnitDataReq{SND_UNITDATA_REQ, kData, nullptr, "SND_UNITDATA_REQ"};
extern const InEvtDsc_t snd_EvtDataReq{SND_DATA_REQ_EVT, kData, nullptr, "SND_DATA_REQ"};
const InEvtDsc_t snd_EvtXidInd{LLC_XID_IND, kData, RouteXidInd, "LLC_XID_IND"};
const InEvtDsc_t snd_EvtXidCnf{LLC_XID_CNF, kData, RouteXidCnf, "LLC_XID_CNF"};

namespace {

// What Parse can dispatch; an id absent from this list is traced and dropped.
const InEvtDsc_t* const kEvtList[] = {
    &snd_EvtDataInd, &snd_EvtUnitDataInd, &kQueueDataReq, &snd_EvtDataCnf, &snd_EvtXidInd, &snd_EvtXidCnf,
    &snd_EvtEstabInd, &snd_EvtEstabCnf, &snd_EvtReleaseInd, &snd_EvtReleaseCnf, &snd_EvtActivateInd,
    &snd_EvtDeactivateInd, &snd_EvtModifyInd, &snd_EvtSequenceInd, &snd_EvtResetInd, &snd_EvtQueueCreateInd,
};
static_assert(std::size(kEvtList) == 16);

void Parse(u32 id, bool isMsg)
{
    const s16 at = fsm_IdxEvt(kEvtList, id, std::size(kEvtList));
    if (at < 0) {
        sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: no descriptor for 0x%lx", static_cast<unsigned long>(id));
        return;
    }
    const InEvtDsc_t* dsc = kEvtList[at];
    pSndCtx->IEvtDsc = dsc;
    if (isMsg && (dsc->Flags & kData) != 0) {
        const IlBody_t* body = il_Body(pSndCtx->RecMsg);
        // The size comes first, as the window fields can be read only from a block that holds
        // them. After this check DataLen - DataOffset cannot wrap and the window's end lies inside
        // the block.
        if (snd_BodySize(pSndCtx->RecMsg) < sizeof(IlBody_t) || body->DataLen < body->DataOffset ||
            sizeof(IlBody_t) + body->DataLen > snd_BodySize(pSndCtx->RecMsg)) {
            sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: %s with a window outside its block", dsc->Name);
            return;
        }
    }
    // Guarantees the one octet that SapiOfRec and RouteSm read unconditionally. Events skip both
    // checks because they have no RecMsg.
    if (isMsg && snd_BodySize(pSndCtx->RecMsg) < 1) { return; }
    dsc->Func.Handler();
}

}  // namespace

// SAPI 9 gives 2. An unknown SAPI, such as 4, gives SND_NB_SAPI, which is no valid index and must
// be tested for before use.
u8 snd_SapiIdxOf(u8 Sapi)
{
    for (u8 i = 0; i < SND_NB_SAPI; ++i) {
        if (snd_TabSapiIdxToSapi[i] == Sapi) { return i; }
    }
    return SND_NB_SAPI;
}

void snd_SendXidBlock(u32 Id, u8 SapiIdx, bool TestAnswer)
{
    const u8* block = TestAnswer ? kTestNetworkXid : kVersionXid;
    const u16 len = TestAnswer ? sizeof kTestNetworkXid : sizeof kVersionXid;
    Msg_t* msg = snd_NewDataMsg(Id, SND_SEG_HEAD_ROOM, len);
    il_Body(msg)->Hdr.Raw[0] = snd_TabSapiIdxToSapi[SapiIdx];
    // The block starts behind the head room that snd_NewDataMsg was asked to reserve.
    std::memcpy(il_Body(msg)->Data + SND_SEG_HEAD_ROOM, block, len);
    sxr_Send(msg, SND_LLC_MBX, 0);
}

void snd_SendEstabReq(u8 SapiIdx)
{
    // Radio priority, throughput, reliability and Pfi are those of the currently selected NSAPI,
    // so that NSAPI must be selected before the call.
    const snd_NSAPI_t& ctx = Ctx();
    Msg_t* msg = snd_NewDataMsg(LLC_ESTAB_REQ, SND_SEG_HEAD_ROOM, sizeof kVersionXid);
    const llc_EstabReq_t req{snd_TabSapiIdxToSapi[SapiIdx], ctx.RadioPrio, ctx.Throughput, ctx.Reliability, ctx.Pfi};
    std::memcpy(il_Body(msg)->Hdr.Raw, &req, sizeof req);
    std::memcpy(il_Body(msg)->Data + SND_SEG_HEAD_ROOM, kVersionXid, sizeof kVersionXid);
    sxr_Send(msg, SND_LLC_MBX, 0);
}

// Does not touch the SAPI's State; the caller sets it to released or releasing as its procedure
// requires.
void snd_SendReleaseReq(u8 SapiIdx, bool Local)
{
    const llc_ReleaseReq_t req{snd_TabSapiIdxToSapi[SapiIdx], static_cast<u8>(Local ? 1 : 0)};
    snd_SendShort(LLC_RELEASE_REQ, SND_LLC_MBX, &req, sizeof req);
}

// Checks the form of a block and stores none of its values. Last is inclusive, so `at < Last`
// ensures that at[1] can be read. For 00 01 00, left is 3 and len 1, which passes, and the step of
// 3 ends the loop.
bool snd_DecodeXidCnf(const u8* First, const u8* Last)
{
    for (const u8* at = First; at < Last;) {
        const u8 type = at[0];
        const u32 left = static_cast<u32>(Last - at + 1);
        const u8 len = at[1];
        if (type == 0) {
            if (left < 3 || len != 1) { return false; }
        } else if (type == 1 || type == 2) {
            // Lengths with the top bit set are refused. The field must also fit in what remains: a
            // length of 4 needs left to be at least 6.
            if (len >= 128 || 2u + len > left) { return false; }
        } else {
            return false;
        }
        at += 2 + len;
    }
    return true;
}

void snd_ResetXidParameter(void) {}

extern "C" void snd_Init(void)
{
    for (u32 sim = 0; sim < SND_NB_SIM; ++sim) {
        snd_Data_t& ctx = snd_Data[sim];
        ctx = snd_Data_t{};
        ctx.nCurSimId = sim;
        for (snd_SAPI_t& sapi : ctx.SAPI) { sapi = {SND_LINK_RELEASED, 500, 0, 0xFF}; }
        for (u8 i = 0; i < SND_NB_NSAPI; ++i) {
            // Static storage keeps the names valid for as long as the machines point to them.
            static constexpr const ascii* kNames[SND_NB_SIM][SND_NB_NSAPI] = {
                {"SIM0 NSAPI5 sndcp_FSM", "SIM0 NSAPI6 sndcp_FSM", "SIM0 NSAPI7 sndcp_FSM", "SIM0 NSAPI8 sndcp_FSM",
                 "SIM0 NSAPI9 sndcp_FSM", "SIM0 NSAPI10 sndcp_FSM", "SIM0 NSAPI11 sndcp_FSM", "SIM0 NSAPI12 sndcp_FSM",
                 "SIM0 NSAPI13 sndcp_FSM", "SIM0 NSAPI14 sndcp_FSM", "SIM0 NSAPI15 sndcp_FSM"},
                {"SIM1 NSAPI5 sndcp_FSM", "SIM1 NSAPI6 sndcp_FSM", "SIM1 NSAPI7 sndcp_FSM", "SIM1 NSAPI8 sndcp_FSM",
                 "SIM1 NSAPI9 sndcp_FSM", "SIM1 NSAPI10 sndcp_FSM", "SIM1 NSAPI11 sndcp_FSM", "SIM1 NSAPI12 sndcp_FSM",
                 "SIM1 NSAPI13 sndcp_FSM", "SIM1 NSAPI14 sndcp_FSM", "SIM1 NSAPI15 sndcp_FSM"}};
            snd_Fsm[sim][i] = Fsm_t{.Name = kNames[sim][i], .StateList = snd_FSM, .TrcId = 13, .CurState = snd_Idle,
                                    .StateNb = SND_NB_STATE, .NbSavedEvt = 0, .SavMbx = FSM_NO_SAVE_MBX,
                                    .MainMbx = SND_MBX};
        }
    }
    for (u32 sim = 0; sim < SND_NB_SIM; ++sim) {
        // pSndCtx follows the SIM whose queue is created and announced, and returns to SIM 0 after
        // the loop.
        pSndCtx = &snd_Data[sim];
        pSndCtx->SndQueueId = _sxr_NewQueue(sim == 0 ? "SIM0 sndcp unitdata/data req" : "SIM1 sndcp unitdata/data req",
                                            nullptr);
        const snd_QueueCreateInd_t ind{pSndCtx->SndQueueId};
        snd_SendShort(SND_QUEUECREATE_IND, SND_API_MBX, &ind, sizeof ind);
    }
    pSndCtx = &snd_Data[0];
}

extern "C" void snd_ParseMsg(void* Msg)
{
    const MsgHead_t head = *il_Head(Msg);
    // SimId indexes snd_Data below, so it is bounded first. A message with nothing after its head
    // is refused too, and either kind is freed here.
    if (head.SimId >= SND_NB_SIM || sxr_GetMemSize(Msg) <= sizeof(MsgHead_t)) {
        sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: message 0x%lx of SIM %lu refused",
                    static_cast<unsigned long>(head.Id), static_cast<unsigned long>(head.SimId));
        _sxr_HFree(&Msg);
        return;
    }
    pSndCtx = &snd_Data[head.SimId];
    pSndCtx->RecMsg = static_cast<Msg_t*>(Msg);
    pSndCtx->KeepMsg = false;
    Parse(head.Id, true);
    // Runs after every outcome of Parse, including its early returns, so handlers may simply
    // return on bad input without freeing.
    if (!pSndCtx->KeepMsg && pSndCtx->RecMsg != nullptr) { snd_Free(pSndCtx->RecMsg); }
    pSndCtx->RecMsg = nullptr;
}

extern "C" void snd_ParseSignal(u32* Evt)
{
    // The SIM number is split: bit 29 is its low bit and bit 31 its high bit. Bit 29 alone gives
    // 1, bit 31 alone gives 2.
    const u32 sim = ((Evt[0] >> 29) & 1u) | ((Evt[0] >> 30) & 2u);
    const u32 id = Evt[0] & SXS_TIMER_ID_MASK;
    if (sim >= SND_NB_SIM || id != SND_QUEUEDATA_REQ) {
        sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: event 0x%lx refused", static_cast<unsigned long>(Evt[0]));
        return;
    }
    pSndCtx = &snd_Data[sim];
    // An event brings no message; RouteQueueDataReq sets RecMsg itself for each N-PDU it takes
    // from the queue.
    pSndCtx->RecMsg = nullptr;
    Parse(id, false);
    pSndCtx->RecMsg = nullptr;
}

const sxs_TaskParse_t snd_TaskParse{snd_Init, snd_ParseMsg, snd_ParseSignal, SND_MBX};
