// The "LLC" task: the per-SIM records and entities, the descriptors of what the task receives,
// and the dispatch of messages and events to the entity of their SAPI.
#include <cstring>
#include <iterator>

#include "llc_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

// Serves all SIMs from one record each, with one state machine per SAPI. Messages enter by
// llc_ParseMsg and events by llc_ParseSignal; both point pLLCCtx at the SIM's record and set
// CurSapi, then Parse finds the descriptor by id. A descriptor with a handler runs a route of the
// task, which may pick several entities itself; one without goes to the entity of CurSapi. Almost
// everything below takes its SIM from pLLCCtx, so it must be set first, and llc_Init must have
// filled the entity pointers and queues.
llc_Data_t llc_Data[LLC_NB_SIM];
llc_Data_t* pLLCCtx = &llc_Data[0];
llc_LleCtx_t llc_Sapi1Ctx[LLC_NB_SIM], llc_Sapi3Ctx[LLC_NB_SIM], llc_Sapi5Ctx[LLC_NB_SIM], llc_Sapi7Ctx[LLC_NB_SIM],
    llc_Sapi9Ctx[LLC_NB_SIM], llc_Sapi11Ctx[LLC_NB_SIM];
// Kept apart from the entity contexts: first index the SIM, second the SAPI index, not the SAPI
// itself.
Fsm_t lle_Fsm[LLC_NB_SIM][LLC_NB_SAPI];

namespace {

// The position here is the SAPI index used by the entity tables, the machine names and
// llc_LleDefParam, so a change of order has to be made in all of them.
constexpr u8 kSapis[LLC_NB_SAPI] = {1, 3, 5, 7, 9, 11};
// Descriptor flags: a data message (its window is checked), an entity of SAPI 3, 5, 9 or 11.
constexpr u16 kData = 1, kUserSapi = 2;

void RouteRldDataInd() { llc_RldDataInd(); }
void MmpTriggerReq();
void MmpSuspendReq();
void MmpResumeReq();
void MmpTlliInd();
void MmpCiphParamInd();
void RluQueueCreateInd();

constexpr InEvtDsc_t kRldDataInd{RLD_DATA_IND, kData, RouteRldDataInd, "RLD_DATA_IND"};
// Trigger, suspend, resume and TLLI ids have two descriptors each. This kind has a handler and is
// found by Parse; the handler then runs the llc_Evt twin, which has none, on the entities it
// chooses.
constexpr InEvtDsc_t kMmTriggerReq{LLC_TRIGGER_REQ, 0, MmpTriggerReq, "LLC_TRIGGER_REQ"};
constexpr InEvtDsc_t kMmSuspendReq{LLC_SUSPEND_REQ, 0, MmpSuspendReq, "LLC_SUSPEND_REQ"};
constexpr InEvtDsc_t kMmResumeReq{LLC_RESUME_REQ, 0, MmpResumeReq, "LLC_RESUME_REQ"};
constexpr InEvtDsc_t kTlliInd{LLC_TLLI_IND, 0, MmpTlliInd, "LLC_TLLI_IND"};
constexpr InEvtDsc_t kCiphParamInd{LLC_CIPHPARAM_IND, 0, MmpCiphParamInd, "LLC_CIPHPARAM_IND"};
constexpr InEvtDsc_t kQueueCreateInd{RLU_QUEUECREATE_IND, 0, RluQueueCreateInd, "RLU_QUEUECREATE_IND"};

}  // namespace

// Descriptors the entities' machines run (also the messages that reach them).
extern const InEvtDsc_t llc_EvtQueueDataReq{LLC_QUEUEDATA_REQ, 0, nullptr, "LLC_QUEUEDATA_REQ"};
// Parse looks at the flags for messages only. A timer expiry comes in as an event, so its SAPI is
// not tested against kUserSapi.
extern const InEvtDsc_t llc_EvtT200{LLC_T200_TIM, kUserSapi, nullptr, "LLC_T200_TIM"};
extern const InEvtDsc_t llc_EvtT201{LLC_T201_TIM, kUserSapi, nullptr, "LLC_T201_TIM"};
extern const InEvtDsc_t llc_EvtEstabReq{LLC_ESTAB_REQ, kData | kUserSapi, nullptr, "LLC_ESTAB_REQ"};
extern const InEvtDsc_t llc_EvtEstabRsp{LLC_ESTAB_RSP, kData | kUserSapi, nullptr, "LLC_ESTAB_RSP"};
extern const InEvtDsc_t llc_EvtReleaseReq{LLC_RELEASE_REQ, kUserSapi, nullptr, "LLC_RELEASE_REQ"};
extern const InEvtDsc_t llc_EvtXidReq{LLC_XID_REQ, kData | kUserSapi, nullptr, "LLC_XID_REQ"};
extern const InEvtDsc_t llc_EvtXidRsp{LLC_XID_RSP, kData | kUserSapi, nullptr, "LLC_XID_RSP"};
extern const InEvtDsc_t llc_EvtChangeLlcParReq{LLC_CHANGELLCPAR_REQ, kUserSapi, nullptr, "LLC_CHANGELLCPAR_REQ"};
extern const InEvtDsc_t llc_EvtTlliInd{LLC_TLLI_IND, 0, nullptr, "LLC_TLLI_IND"};
extern const InEvtDsc_t llc_EvtUnassignReq{LLC_UNASSIGN_REQ, 0, nullptr, "LLC_UNASSIGN_REQ"};
extern const InEvtDsc_t llc_EvtXidResetSlave{LLC_XID_RESET_SLAVE, 0, nullptr, "LLC_XID_RESET_SLAVE"};
extern const InEvtDsc_t llc_EvtNullFrmToSend{LLC_NULL_FRM_TO_SEND, 0, nullptr, "LLC_NULL_FRM_TO_SEND"};
extern const InEvtDsc_t llc_EvtTriggerReq{LLC_TRIGGER_REQ, 0, nullptr, "LLC_TRIGGER_REQ"};
extern const InEvtDsc_t llc_EvtSuspendReq{LLC_SUSPEND_REQ, 0, nullptr, "LLC_SUSPEND_REQ"};
extern const InEvtDsc_t llc_EvtResumeReq{LLC_RESUME_REQ, 0, nullptr, "LLC_RESUME_REQ"};
// Absent from kEvtList, so Parse cannot select one of these by its id.
extern const InEvtDsc_t llc_DataIndEvtList[10] = {
    {LLC_RX_I, 0, nullptr, "I"},           {LLC_RX_S, 0, nullptr, "S"},
    {LLC_RX_UI, 0, nullptr, "UI"},         {LLC_RX_U_DM, 0, nullptr, "U_DM"},
    {LLC_RX_U_DISC, 0, nullptr, "U_DISC"}, {LLC_RX_U_UA, 0, nullptr, "U_UA"},
    {LLC_RX_U_SABM, 0, nullptr, "U_SABM"}, {LLC_RX_U_FRMR, 0, nullptr, "U_FRMR"},
    {LLC_RX_U_XID, 0, nullptr, "U_XID"},   {LLC_RX_U_UNDEF, 0, nullptr, "U_UNDEFINED"},
};

namespace {

// Where an id has both a route and a machine descriptor, the list holds the route, because
// entities must be chosen before a machine runs.
const InEvtDsc_t* const kEvtList[] = {
    &kRldDataInd, &llc_EvtQueueDataReq, &kMmTriggerReq, &kMmSuspendReq, &kMmResumeReq, &llc_EvtT200,
    &llc_EvtT201, &llc_EvtEstabReq, &llc_EvtEstabRsp, &llc_EvtReleaseReq, &llc_EvtXidRsp,
    &llc_EvtChangeLlcParReq, &kTlliInd, &kCiphParamInd, &llc_EvtXidReq, &kQueueCreateInd,
};
static_assert(std::size(kEvtList) == 16);

constexpr const ascii* kFsmNames[LLC_NB_SIM][LLC_NB_SAPI] = {
    {"llc_SIM0_SAPI1", "llc_SIM0_SAPI3", "llc_SIM0_SAPI5", "llc_SIM0_SAPI7", "llc_SIM0_SAPI9", "llc_SIM0_SAPI11"},
    {"llc_SIM1_SAPI1", "llc_SIM1_SAPI3", "llc_SIM1_SAPI5", "llc_SIM1_SAPI7", "llc_SIM1_SAPI9", "llc_SIM1_SAPI11"},
};

llc_LleCtx_t* EntityOf(u32 sim, u8 idx)
{
    // Each SAPI has its own array over the SIMs, so the index picks the array and the SIM the
    // element. The index must be below LLC_NB_SAPI.
    llc_LleCtx_t* const tables[LLC_NB_SAPI] = {llc_Sapi1Ctx, llc_Sapi3Ctx, llc_Sapi5Ctx,
                                               llc_Sapi7Ctx, llc_Sapi9Ctx, llc_Sapi11Ctx};
    return &tables[idx][sim];
}

u8* RecBody() { return llc_BodyOf(pLLCCtx->RecMsg); }
// Unsigned subtraction: it relies on llc_ParseMsg having refused blocks no larger than the head,
// which would otherwise wrap to a huge size.
u32 RecBodySize() { return sxr_GetMemSize(pLLCCtx->RecMsg) - sizeof(MsgHead_t); }

// Runs Evt on the entity of CurSapi when a TLLI is assigned.
void ProcessOnEntity(const InEvtDsc_t* evt)
{
    const u8 idx = llc_SapiIdx(pLLCCtx->CurSapi);
    // LLC_NB_SAPI is the "not found" answer of llc_SapiIdx; used as an index it would run past the
    // tables.
    if (idx == LLC_NB_SAPI) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: %s for no SAPI (%u)", evt->Name, pLLCCtx->CurSapi);
        return;
    }
    // Holds back requests and timer expiries until MmpTlliInd has started the entities. Routes
    // that call llc_RunOn directly do not pass this test.
    if ((pLLCCtx->GlbFlag & LLC_TLLI_ASSIGNED) == 0) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: %s before a TLLI, dropped", evt->Name);
        return;
    }
    (void)llc_RunOn(idx, evt);
}

void Parse(u32 id, bool isMsg)
{
    // Cleared on entry so that the test at the end sees just the frames queued by this message or
    // event.
    pLLCCtx->GlbFlag &= ~LLC_FRAMES_QUEUED;
    const s16 at = fsm_IdxEvt(kEvtList, id, std::size(kEvtList));
    if (at < 0) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: no descriptor for 0x%lx", static_cast<unsigned long>(id));
        return;
    }
    const InEvtDsc_t* dsc = kEvtList[at];
    pLLCCtx->InEvtDsc = dsc;
    if (isMsg) {
        // DataOffset and DataLen are the start and end of the window, both counted from Data. An
        // offset of 40 with an end of 30 is dropped, and so is an end beyond the block. The size
        // test comes first because the two fields can be read only if the whole IlBody_t is there.
        if ((dsc->Flags & kData) != 0) {
            const IlBody_t* body = il_Body(pLLCCtx->RecMsg);
            if (RecBodySize() < sizeof(IlBody_t) || body->DataLen < body->DataOffset ||
                sizeof(IlBody_t) + body->DataLen > RecBodySize()) {
                sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: %s with a window outside its block, dropped", dsc->Name);
                return;
            }
        }
        // CurSapi was taken from the first body octet by llc_ParseMsg, so it can hold any value
        // here.
        if ((dsc->Flags & kUserSapi) != 0 && !llc_IsUserSapi(pLLCCtx->CurSapi)) {
            sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: %s for SAPI %u, dropped", dsc->Name, pLLCCtx->CurSapi);
            return;
        }
    }
    if (dsc->Func.Handler != nullptr) {
        dsc->Func.Handler();
    } else {
        ProcessOnEntity(dsc);
    }
    // One event goes to RLU after the whole run, however many frames were queued during it. The
    // SIM travels inside the event id.
    if ((pLLCCtx->GlbFlag & LLC_FRAMES_QUEUED) != 0) {
        u32 evt[4] = {sxs_TimerIdForSim(RLU_QUEUEDATA_REQ, pLLCCtx->SimIndex), 0, 0, 0};
        sxr_Send(evt, RLU_MBX, SXR_SEND_EVT);
    }
}

// ---- Routes of the task itself ----

void RluQueueCreateInd()
{
    // A body that is too short is ignored and the queue id stays as it was, LLC_NO_QUEUE after
    // llc_Init.
    if (RecBodySize() < sizeof(rlu_QueueCreateInd_t)) { return; }
    pLLCCtx->RlcQueueId = RecBody()[0];
}

// A change of TLLI may bring a peer entity that numbers its UI frames from 0 again (a new SGSN, or
// one that starts a fresh entity for a foreign TLLI): the record of the N(U) values received under
// the old TLLI would drop its first frames as repeats. Forgetting it drops nothing new, whichever
// the peer does; frames under the new TLLI are recorded again from here.
void ForgetReceivedUiFrames()
{
    for (llc_LleCtx_t* lle : pLLCCtx->LLEsCtx) {
        // The keys in RcvUIKey can stay: llc_RxUIFrame compares a key only when the matching bit
        // of RcvUIFrm is set.
        if (lle != nullptr) { lle->Sig.RcvUIFrm = 0; }
    }
}

// The pair of TLLIs selects the action: new alone completes a change or makes the first
// assignment, both start a change, old alone unassigns. Two zeros do nothing.
void MmpTlliInd()
{
    if (RecBodySize() < sizeof(llc_TlliInd_t)) { return; }
    llc_TlliInd_t ind;
    std::memcpy(&ind, RecBody(), sizeof ind);
    llc_Data_t& ctx = *pLLCCtx;
    if (ind.OldTlli == 0 && ind.NewTlli != 0) {
        // A change was under way, so the old TLLI is given up. LLC_TLLI_CHANGING is set again so
        // that the next frame for the current TLLI makes CheckTlli send its confirmations.
        if (ctx.OldTlli != 0) {
            ctx.OldTlli = 0;
            ctx.CurTlli = ind.NewTlli;
            ctx.GlbFlag |= LLC_TLLI_CHANGING;
            ForgetReceivedUiFrames();
        } else if (ctx.CurTlli == 0) {
            // First assignment. The TLLI is stored before the machines run, and the flag that
            // opens ProcessOnEntity is set after them. With a TLLI already in use and no old one,
            // the indication changes nothing.
            ctx.CurTlli = ind.NewTlli;
            for (u8 i = 0; i < LLC_NB_SAPI; ++i) { (void)llc_RunOn(i, &llc_EvtTlliInd); }
            ctx.GlbFlag |= LLC_TLLI_ASSIGNED;
        }
    } else if (ind.OldTlli != 0 && ind.NewTlli != 0) {
        // Both TLLIs are kept, so frames to either are accepted until the first one for the new
        // TLLI clears LLC_TLLI_CHANGING.
        ctx.CurTlli = ind.NewTlli;
        ctx.OldTlli = ind.OldTlli;
        ctx.GlbFlag |= LLC_TLLI_CHANGING;
        ForgetReceivedUiFrames();
    } else if (ind.NewTlli == 0 && ind.OldTlli != 0 && (ctx.GlbFlag & LLC_TLLI_ASSIGNED) != 0) {
        // Unassignment acts only while a TLLI is assigned, so a repeat neither runs the machines
        // nor sends another reset indication.
        ctx.CurTlli = ctx.OldTlli = 0;
        ctx.GlbFlag &= ~LLC_TLLI_CHANGING;
        for (u8 i = 0; i < LLC_NB_SAPI; ++i) { (void)llc_RunOn(i, &llc_EvtUnassignReq); }
        // Cleared after the machines have run. Dropping LLC_SUSPENDED too lets the next assignment
        // start with transfer open.
        ctx.GlbFlag &= ~(LLC_SUSPENDED | LLC_TLLI_ASSIGNED);
        ctx.Iov_UI = 0;
        ctx.LlcVersion = 0;
        ctx.CiphAlgo = 0;
        std::memset(ctx.Kc, 0, sizeof ctx.Kc);
        llc_SendResetInd();
    }
}

void MmpCiphParamInd()
{
    if (RecBodySize() < sizeof(llc_CiphParamInd_t)) { return; }
    llc_CiphParamInd_t ind;
    std::memcpy(&ind, RecBody(), sizeof ind);
    llc_Data_t& ctx = *pLLCCtx;
    // Bit 0 of Flags announces a key and bit 1 an algorithm. Receiving the same key again must not
    // reset the IOVs.
    if ((ind.Flags & 1) != 0 && std::memcmp(ind.Kc, ctx.Kc, sizeof ctx.Kc) != 0) {
        std::memcpy(ctx.Kc, ind.Kc, sizeof ctx.Kc);
        // This still tests the previous algorithm, as the new one is taken further down. A message
        // that brings a key and turns ciphering on from 0 therefore leaves the IOVs alone; a new
        // key during ciphering puts them back to their defaults.
        if (ctx.CiphAlgo != 0) {
            ctx.Iov_UI = 0;
            if ((ctx.GlbFlag & LLC_TLLI_ASSIGNED) != 0) {
                for (u8 i = 0; i < LLC_NB_SAPI; ++i) {
                    if (llc_IsUserSapi(kSapis[i])) { ctx.LLEsCtx[i]->Usr.Iov_I = llc_LleDefParam[i].Iov_I; }
                }
            }
        }
    }
    if ((ind.Flags & 2) != 0) {
        // The previous algorithm stays in force after a refusal, while a key from the same message
        // has already been stored.
        if (ind.CiphAlgo > 3) {
            sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: ciphering algorithm %u refused", ind.CiphAlgo);
        } else {
            ctx.CiphAlgo = ind.CiphAlgo;
        }
    }
}

void MmpTriggerReq()
{
    if (RecBodySize() < sizeof(llc_TriggerReq_t)) { return; }
    const llc_TriggerReq_t req{RecBody()[0], RecBody()[1]};
    if ((pLLCCtx->GlbFlag & LLC_TLLI_ASSIGNED) == 0) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: trigger before a TLLI, dropped");
        return;
    }
    // A null frame goes out on SAPI 1 (index 0) whether or not LLC is suspended.
    if (req.Cause == LLC_CAUSE_CELL_UPDATE && req.NullFrmAllowed) {
        pLLCCtx->CurSapi = 1;
        (void)llc_RunOn(0, &llc_EvtNullFrmToSend);
        return;
    }
    // Takes the first entity in ABM by index: with SAPIs 5 and 9 both in ABM, SAPI 5 is triggered.
    // While suspended, or with none in ABM, the trigger falls to SAPI 1 below.
    if ((pLLCCtx->GlbFlag & LLC_SUSPENDED) == 0) {
        for (u8 i = 1; i < LLC_NB_SAPI; ++i) {
            if (llc_StateOf(i) == LLE_ABM) {
                pLLCCtx->CurSapi = kSapis[i];
                (void)llc_RunOn(i, &llc_EvtTriggerReq);
                return;
            }
        }
    }
    pLLCCtx->CurSapi = 1;
    (void)llc_RunOn(0, &llc_EvtTriggerReq);
}

void MmpSuspendReq()
{
    // Passed on before the test, so RLU gets repeated requests too, while the entities see a
    // single suspend event.
    llc_SendShort(RLU_SUSPEND_REQ, RLU_MBX, nullptr, 4);
    if ((pLLCCtx->GlbFlag & LLC_SUSPENDED) != 0) { return; }
    // Set before the machines run, so unit data they handle from now on is held. The loop starts
    // at index 1 because SAPI 1 keeps sending during suspension.
    pLLCCtx->GlbFlag |= LLC_SUSPENDED;
    for (u8 i = 1; i < LLC_NB_SAPI; ++i) {
        pLLCCtx->CurSapi = kSapis[i];
        if ((pLLCCtx->GlbFlag & LLC_TLLI_ASSIGNED) != 0) { (void)llc_RunOn(i, &llc_EvtSuspendReq); }
    }
}

void MmpResumeReq()
{
    llc_SendShort(RLU_RESUME_REQ, RLU_MBX, nullptr, 4);
    if ((pLLCCtx->GlbFlag & LLC_SUSPENDED) == 0) { return; }
    // Must be cleared before the machines run: as long as it is set, llc_ProcessUnitDataReq puts
    // held data back in the queue instead of sending it.
    pLLCCtx->GlbFlag &= ~LLC_SUSPENDED;
    for (u8 i = 1; i < LLC_NB_SAPI; ++i) {
        pLLCCtx->CurSapi = kSapis[i];
        (void)llc_RunOn(i, &llc_EvtResumeReq);
    }
}

}  // namespace

// Returns LLC_NB_SAPI for a value that is no SAPI of the table; callers have to test for it before
// indexing.
u8 llc_SapiIdx(u8 Sapi)
{
    for (u8 i = 0; i < LLC_NB_SAPI; ++i) {
        if (kSapis[i] == Sapi) { return i; }
    }
    return LLC_NB_SAPI;
}

// CurState is masked because it can hold more than the state number; compare this result, not the
// raw field, with the LLE states.
u8 llc_StateOf(u8 SapiIdx) { return lle_Fsm[pLLCCtx->SimIndex][SapiIdx].CurState & FSM_STATE_MASK; }

// Runs one event on one entity and returns the state it ends in. The context fields that name the
// current entity, SAPI and descriptor are saved and put back, so an action may itself run an event
// on another entity.
u8 llc_RunOn(u8 SapiIdx, const InEvtDsc_t* Evt)
{
    llc_LleCtx_t* const saved = pLLCCtx->CurLLE;
    const u8 savedSapi = pLLCCtx->CurSapi;
    pLLCCtx->CurLLE = pLLCCtx->LLEsCtx[SapiIdx];
    pLLCCtx->CurSapi = kSapis[SapiIdx];
    const InEvtDsc_t* savedDsc = pLLCCtx->InEvtDsc;
    pLLCCtx->InEvtDsc = Evt;
    (void)fsm_Run(&lle_Fsm[pLLCCtx->SimIndex][SapiIdx], Evt);
    // The restore goes through pLLCCtx, so a machine's action must not leave it on another SIM.
    pLLCCtx->InEvtDsc = savedDsc;
    pLLCCtx->CurLLE = saved;
    pLLCCtx->CurSapi = savedSapi;
    return llc_StateOf(SapiIdx);
}

extern "C" void llc_Init(void)
{
    for (u32 sim = 0; sim < LLC_NB_SIM; ++sim) {
        llc_Data_t& ctx = llc_Data[sim];
        ctx = llc_Data_t{};
        ctx.SimIndex = sim;
        ctx.CurSapi = LLC_NO_SAPI;
        ctx.RlcQueueId = LLC_NO_QUEUE;
        // Helpers called in this loop that read pLLCCtx see the SIM being set up.
        pLLCCtx = &ctx;
        for (u8 i = 0; i < LLC_NB_SAPI; ++i) {
            llc_LleCtx_t* lle = EntityOf(sim, i);
            *lle = llc_LleCtx_t{};
            ctx.LLEsCtx[i] = lle;
            lle_Fsm[sim][i] = Fsm_t{.Name = kFsmNames[sim][i], .StateList = lle_FSM, .TrcId = 0x87,
                                    .CurState = LLE_NULL, .StateNb = LLE_NB_STATE, .NbSavedEvt = 0,
                                    .SavMbx = FSM_NO_SAVE_MBX, .MainMbx = LLC_MBX};
            // The queue's id is announced to the layer above at once: MM for SAPIs 1 and 7, SNDCP
            // for the others.
            lle->Sig.DataQWithL3 = _sxr_NewQueue("DataQWithL3", nullptr);
            const llc_QueueCreateInd_t ind{kSapis[i], lle->Sig.DataQWithL3};
            const bool toMm = kSapis[i] == 1 || kSapis[i] == 7;
            llc_SendShort(LLC_QUEUECREATE_IND, toMm ? LLC_MM_MBX : LLC_SNDCP_MBX, &ind, sizeof ind);
            lle->Sig.UnitDataReqQ = _sxr_NewQueue("UnitDataReqQ", nullptr);
            // The acknowledged-mode queues exist for SAPIs 3, 5, 9 and 11 alone; code for SAPIs 1
            // and 7 must not touch the Usr queues.
            if (llc_IsUserSapi(kSapis[i])) {
                lle->Usr.DataReqQ = _sxr_NewQueue("DataReqQ", nullptr);
                lle->Usr.TxL3PduQ = _sxr_NewQueue("TxL3PduQ", nullptr);
                lle->Usr.RxIFrmQ = _sxr_NewQueue("RxIFrmQ", nullptr);
            }
        }
    }
    pLLCCtx = &llc_Data[0];
}

extern "C" void llc_ParseMsg(void* Msg)
{
    const MsgHead_t head = *il_Head(Msg);
    // The SIM is checked before it indexes llc_Data. Requiring at least one body octet makes the
    // read of RecBody()[0] below valid.
    if (head.SimId >= LLC_NB_SIM || sxr_GetMemSize(Msg) <= sizeof(MsgHead_t)) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: message 0x%lx of SIM %lu refused",
                    static_cast<unsigned long>(head.Id), static_cast<unsigned long>(head.SimId));
        _sxr_HFree(&Msg);
        return;
    }
    pLLCCtx = &llc_Data[head.SimId];
    pLLCCtx->RecMsg = static_cast<Msg_t*>(Msg);
    pLLCCtx->KeepMsg = false;
    pLLCCtx->CurSapi = LLC_NO_SAPI;
    // These requests carry their SAPI in the first body octet. Others keep LLC_NO_SAPI, and their
    // route sets the SAPI if it needs one.
    switch (head.Id) {
    case LLC_ESTAB_REQ: case LLC_ESTAB_RSP: case LLC_RELEASE_REQ: case LLC_XID_REQ: case LLC_XID_RSP:
    case LLC_CHANGELLCPAR_REQ:
        pLLCCtx->CurSapi = RecBody()[0];
        break;
    default:
        break;
    }
    Parse(head.Id, true);
    // The block belongs to this function unless a handler kept it or cleared RecMsg; whoever keeps
    // it takes over freeing it.
    if (!pLLCCtx->KeepMsg && pLLCCtx->RecMsg != nullptr) { _sxr_HFree(&Msg); }
    pLLCCtx->RecMsg = nullptr;
}

extern "C" void llc_ParseSignal(u32* Evt)
{
    // The SIM is split over two bits: bit 29 is its low bit and bit 31 its high bit. 0x20000000
    // gives SIM 1 and 0x80000000 gives 2.
    const u32 sim = ((Evt[0] >> 29) & 1u) | ((Evt[0] >> 30) & 2u);
    u32 id = Evt[0] & SXS_TIMER_ID_MASK;
    if (sim >= LLC_NB_SIM) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: event 0x%lx of SIM %lu refused",
                    static_cast<unsigned long>(Evt[0]), static_cast<unsigned long>(sim));
        return;
    }
    pLLCCtx = &llc_Data[sim];
    pLLCCtx->RecMsg = nullptr;
    if (id == LLC_QUEUEDATA_REQ) {
        // A plain cast would turn 0x103 into SAPI 3; values above one octet become LLC_NO_SAPI and
        // are dropped later.
        pLLCCtx->CurSapi = static_cast<u8>(Evt[1] <= 0xFF ? Evt[1] : LLC_NO_SAPI);
    } else if (id >= LLC_T200_TIM && id < LLC_T200_TIM + LLC_NB_SAPI) {
        // Timer ids run by SAPI index, so base + 2 gives 2 * 2 + 1 = SAPI 5. The id is then folded
        // to the base, as one descriptor serves all six timers.
        pLLCCtx->CurSapi = static_cast<u8>(2 * (id - LLC_T200_TIM) + 1);
        id = LLC_T200_TIM;
    } else if (id >= LLC_T201_TIM && id < LLC_T201_TIM + LLC_NB_SAPI) {
        pLLCCtx->CurSapi = static_cast<u8>(2 * (id - LLC_T201_TIM) + 1);
        id = LLC_T201_TIM;
    } else {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: event 0x%lx dropped", static_cast<unsigned long>(Evt[0]));
        return;
    }
    Parse(id, false);
}

const sxs_TaskParse_t llc_TaskParse{llc_Init, llc_ParseMsg, llc_ParseSignal, LLC_MBX};
