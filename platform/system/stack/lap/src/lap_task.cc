// The "LAPDm" task: the links' data, the descriptors of what the task receives and sends, and
// the dispatch of messages and timer events to the link they concern.
#include <cstring>

#include "lap_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

// Indexed by SIM and then SAPI index. lap_Fsm is flat, with the machine of a link at SimIndex *
// LAP_NB_SAPI + lap_SapiIdx; lap_Init, Parse and kFsmNames all depend on that order.
lap_Data_t lap_Data[LAP_NB_SIM][LAP_NB_SAPI];
Fsm_t lap_Fsm[LAP_NB_SIM * LAP_NB_SAPI];
// The current link, selected by lap_ParseMsg or lap_ParseEvt before anything is dispatched. The
// handlers take no parameters and work on this pointer and lap_SapiIdx, so both must be set
// together.
lap_Data_t* pLapCtx;
u8 lap_SapiIdx;

namespace {

// The one descriptor with a handler of its own: a received block must first be classified, and its
// frame type then becomes an event for the machine. The descriptors with nullptr go straight to
// fsm_Run.
constexpr InEvtDsc_t kL1DataInd{L1_DATA_IND, 0, lap_L1DataInd, "L1_DATA_IND"};
constexpr InEvtDsc_t kL1TxInd{L1_TX_IND, 0, nullptr, "L1_TX_IND"};
constexpr InEvtDsc_t kEstablishReq{LAP_ESTABLISH_REQ, 0, nullptr, "LAP_ESTABLISH_REQ"};
constexpr InEvtDsc_t kSuspendReq{LAP_SUSPEND_REQ, 0, nullptr, "LAP_SUSPEND_REQ"};
constexpr InEvtDsc_t kResumeReq{LAP_RESUME_REQ, 0, nullptr, "LAP_RESUME_REQ"};
constexpr InEvtDsc_t kReconnectReq{LAP_RECONNECT_REQ, 0, nullptr, "LAP_RECONNECT_REQ"};
constexpr InEvtDsc_t kNormalReleaseReq{LAP_NORMAL_RELEASE_REQ, 0, nullptr, "LAP_NORMAL_RELEASE_REQ"};
constexpr InEvtDsc_t kLocalReleaseReq{LAP_LOCAL_RELEASE_REQ, 0, nullptr, "LAP_LOCAL_RELEASE_REQ"};
constexpr InEvtDsc_t kDataReq{LAP_DATA_REQ, 0, nullptr, "LAP_DATA_REQ"};
constexpr InEvtDsc_t kUnitDataReq{LAP_UNIT_DATA_REQ, 0, nullptr, "LAP_UNIT_DATA_REQ"};
constexpr InEvtDsc_t kSapi0T200{LAP_SAPI0_T200_EXP, 0, nullptr, "LAP_SAPI0_T200_EXP"};
constexpr InEvtDsc_t kSapi0LastT200{LAP_SAPI0_LAST_T200_EXP, 0, nullptr, "LAP_SAPI0_LAST_T200_EXP"};
constexpr InEvtDsc_t kSapi3T200{LAP_SAPI3_T200_EXP, 0, nullptr, "LAP_SAPI3_T200_EXP"};
constexpr InEvtDsc_t kSapi3LastT200{LAP_SAPI3_LAST_T200_EXP, 0, nullptr, "LAP_SAPI3_LAST_T200_EXP"};

}  // namespace

// The descriptors the state tables name (lap_fsm.cc).
extern const InEvtDsc_t lap_EvtL1TxInd = kL1TxInd, lap_EvtEstablishReq = kEstablishReq,
    lap_EvtSuspendReq = kSuspendReq, lap_EvtResumeReq = kResumeReq, lap_EvtReconnectReq = kReconnectReq,
    lap_EvtNormalReleaseReq = kNormalReleaseReq, lap_EvtLocalReleaseReq = kLocalReleaseReq,
    lap_EvtDataReq = kDataReq, lap_EvtUnitDataReq = kUnitDataReq, lap_EvtSapi0T200 = kSapi0T200,
    lap_EvtSapi0LastT200 = kSapi0LastT200, lap_EvtSapi3T200 = kSapi3T200, lap_EvtSapi3LastT200 = kSapi3LastT200;

namespace {

// Points at the lap_Evt objects, which are those the state tables point to; the k constants are
// separate copies at other addresses. The LAP_RX events are absent because the frame classifier
// raises them, so they do not arrive as messages.
const InEvtDsc_t* const kEvtList[] = {
    &kL1DataInd, &lap_EvtL1TxInd, &lap_EvtEstablishReq, &lap_EvtSuspendReq, &lap_EvtResumeReq,
    &lap_EvtReconnectReq, &lap_EvtNormalReleaseReq, &lap_EvtLocalReleaseReq, &lap_EvtDataReq,
    &lap_EvtUnitDataReq, &lap_EvtSapi0T200, &lap_EvtSapi0LastT200, &lap_EvtSapi3T200, &lap_EvtSapi3LastT200,
};
static_assert(std::size(kEvtList) == 14);

// The order follows the index into lap_Fsm: SIM 1 with the second SAPI index gives 1 * 2 + 1 = 3,
// "sim1 sapi3".
constexpr const ascii* kFsmNames[LAP_NB_SIM * LAP_NB_SAPI] = {"sim0 sapi0", "sim0 sapi3", "sim1 sapi0", "sim1 sapi3"};

void Parse(u32 evtId)
{
    const s16 idx = fsm_IdxEvt(kEvtList, evtId, std::size(kEvtList));
    // An unknown identifier is only traced. For a message KeepMsg is still FALSE, so lap_ParseMsg
    // frees the block.
    if (idx < 0) {
        sxs_fprintf(LAP_TRC | SXS_TRC_LEVEL(1), "LAPDm: no descriptor for 0x%lx", static_cast<unsigned long>(evtId));
        return;
    }
    const InEvtDsc_t* dsc = kEvtList[idx];
    pLapCtx->IEvtDsc = dsc;
    if (dsc->Func.Handler != nullptr) {
        dsc->Func.Handler();
    } else {
        (void)fsm_Run(&lap_Fsm[pLapCtx->SimIndex * LAP_NB_SAPI + lap_SapiIdx], dsc);
    }
}

// SAPI index of a message, or LAP_NB_SAPI when it names none.
u8 SapiIndexOf(void* msg)
{
    const u32 id = il_Head(msg)->Id;
    if (id == L1_DATA_IND) {
        const IlBody_t* body = il_Body(msg);
        // DataLen is the end of the window, so a value not above DataOffset means an empty frame.
        // The second test makes sure that the address octet itself lies inside the block before it
        // is read.
        if (body->DataLen <= body->DataOffset ||
            body->DataOffset + 1u + IL_MSG_DATA_START > sxr_GetMemSize(msg)) {
            return LAP_NB_SAPI;
        }
        // Only SAPI 0 and SAPI 3 exist on these channels: a frame for another is not ours.
        const u8 sapi = (body->Data[body->DataOffset] >> 2) & 7;
        // The SAPI is in bits 2 to 4 of the address octet: 0x01 gives 0, and 0x0D gives 3, which
        // maps to LAP_SAPI3_IDX. The result is an index into lap_Data, not the SAPI number.
        return sapi == 0 ? u8{LAP_SAPI0_IDX} : sapi == 3 ? u8{LAP_SAPI3_IDX} : u8{LAP_NB_SAPI};
    }
    if (sxr_GetMemSize(msg) <= sizeof(MsgHead_t)) { return LAP_NB_SAPI; }
    const u8* bodyOctets = static_cast<u8*>(msg) + sizeof(MsgHead_t);
    if (id == L1_TX_IND) {
        // The whole structure must be present, not just Id, because lap_L1TxInd later reads T200
        // from it.
        if (sxr_GetMemSize(msg) < sizeof(MsgHead_t) + sizeof(l1_TxInd_t)) { return LAP_NB_SAPI; }
        const u32 linkId = reinterpret_cast<const l1_TxInd_t*>(bodyOctets)->Id;
        return linkId < LAP_NB_SAPI ? static_cast<u8>(linkId) : u8{LAP_NB_SAPI};
    }
    // Requests from RR carry the SAPI index in their first body octet, and the indications built
    // below return it in the same place. Anything outside the table names no link.
    return bodyOctets[0] < LAP_NB_SAPI ? bodyOctets[0] : u8{LAP_NB_SAPI};
}

}  // namespace

extern "C" void lap_Init(void)
{
    for (u32 sim = 0; sim < LAP_NB_SIM; ++sim) {
        for (u8 sapi = 0; sapi < LAP_NB_SAPI; ++sapi) {
            lap_Data_t& link = lap_Data[sim][sapi];
            // Overwrites the link without freeing what it held, queue included, so this is for
            // start-up and not for resetting a link in use.
            link = lap_Data_t{};
            link.SimIndex = sim;
            link.DataReqQueue = _sxr_NewQueue("DataReqQueue", nullptr);
            std::memset(link.EstabData, 0xFF, sizeof link.EstabData);
            // No request is being sent yet; SaveUnacknowledged restores the same value when it
            // takes a segmented request back.
            link.LapDataReqTxComplete = TRUE;
            // The machine starts in lap_Idle, not in state 0, whose rows are only the common
            // fallback.
            lap_Fsm[sim * LAP_NB_SAPI + sapi] = Fsm_t{.Name = kFsmNames[sim * LAP_NB_SAPI + sapi],
                                                      .StateList = lap_FSM, .TrcId = 4, .CurState = lap_Idle,
                                                      .StateNb = LAP_NB_STATE, .NbSavedEvt = 0,
                                                      .SavMbx = FSM_NO_SAVE_MBX, .MainMbx = LAP_MBX};
        }
    }
    pLapCtx = &lap_Data[0][0];
    lap_SapiIdx = 0;
}

extern "C" void lap_ParseMsg(void* Msg)
{
    const MsgHead_t head = *il_Head(Msg);
    // SimId comes from the message and is checked here before it is used as an index into
    // lap_Data.
    const u8 sapi = head.SimId < LAP_NB_SIM ? SapiIndexOf(Msg) : u8{LAP_NB_SAPI};
    if (sapi == LAP_NB_SAPI) {
        sxs_fprintf(LAP_TRC | SXS_TRC_LEVEL(1), "LAPDm: message 0x%lx of SIM %lu for no link, dropped",
                    static_cast<unsigned long>(head.Id), static_cast<unsigned long>(head.SimId));
        _sxr_HFree(&Msg);
        return;
    }
    lap_SapiIdx = sapi;
    pLapCtx = &lap_Data[head.SimId][sapi];
    pLapCtx->RecMsg = static_cast<Msg_t*>(Msg);
    // Cleared before the dispatch: a handler that queues or sends the received block sets it
    // through lap_KeepRecMsg, and in the other cases the block is freed below. A stale TRUE would
    // leak the message.
    pLapCtx->KeepMsg = FALSE;
    Parse(head.Id);
    // Read through pLapCtx after the handler has run, so a handler must leave the current link
    // selected.
    if (!pLapCtx->KeepMsg) { _sxr_HFree(&Msg); }
    pLapCtx->RecMsg = nullptr;
}

extern "C" void lap_ParseEvt(u32* Event)
{
    // Bits 29 and 31 hold the SIM, since bit 30 marks the event for the task loop. For 0x60048008,
    // bit 29 is set and bit 31 clear, so the SIM is 1. The result can be 0 to 3, hence the range
    // check below.
    const u32 sim = ((Event[0] >> 29) & 1u) | ((Event[0] >> 30) & 2u);
    const u32 id = Event[0] & SXS_TIMER_ID_MASK;
    u8 sapi;
    if (id == LAP_SAPI0_T200_EXP || id == LAP_SAPI0_LAST_T200_EXP) {
        sapi = LAP_SAPI0_IDX;
    } else if (id == LAP_SAPI3_T200_EXP || id == LAP_SAPI3_LAST_T200_EXP) {
        sapi = LAP_SAPI3_IDX;
    } else {
        sapi = LAP_NB_SAPI;
    }
    if (sim >= LAP_NB_SIM || sapi == LAP_NB_SAPI) {
        sxs_fprintf(LAP_TRC | SXS_TRC_LEVEL(1), "LAPDm: event 0x%lx dropped", static_cast<unsigned long>(Event[0]));
        return;
    }
    lap_SapiIdx = sapi;
    pLapCtx = &lap_Data[sim][sapi];
    // A timer event brings no message, so handlers shared by the expiries must not look at RecMsg.
    pLapCtx->RecMsg = nullptr;
    Parse(id);
}

const sxs_TaskParse_t lap_TaskParse{lap_Init, lap_ParseMsg, lap_ParseEvt, LAP_MBX};

// ---- Messages to RR ----

constexpr OutEvtDsc_t lap_EstablishCnf{LAP_ESTABLISH_CNF, 0, 1, "LAP_ESTABLISH_CNF"};
constexpr OutEvtDsc_t lap_EstablishInd{LAP_ESTABLISH_IND, 0, 4, "LAP_ESTABLISH_IND"};
constexpr OutEvtDsc_t lap_EstablishFailureInd{LAP_ESTABLISH_FAILURE_IND, 0, 2, "LAP_ESTABLISH_FAILURE_IND"};
constexpr OutEvtDsc_t lap_ResumeCnf{LAP_RESUME_CNF, 0, 4, "LAP_RESUME_CNF"};
// The size counts body octets and also selects the layout: with 1, lap_PrepCauseMsg writes the
// cause alone, otherwise the SAPI index comes first.
constexpr OutEvtDsc_t lap_ResumeFailureInd{LAP_RESUME_FAILURE_IND, 0, 1, "LAP_RESUME_FAILURE_IND"};
constexpr OutEvtDsc_t lap_ReconnectCnf{LAP_RECONNECT_CNF, 0, 4, "LAP_RECONNECT_CNF"};
constexpr OutEvtDsc_t lap_ReconnectFailureInd{LAP_RECONNECT_FAILURE_IND, 0, 1, "LAP_RECONNECT_FAILURE_IND"};
constexpr OutEvtDsc_t lap_NormalReleaseCnf{LAP_NORMAL_RELEASE_CNF, 0, 1, "LAP_NORMAL_RELEASE_CNF"};
constexpr OutEvtDsc_t lap_NormalReleaseFailureInd{LAP_NORMAL_RELEASE_FAILURE_IND, 0, 2,
                                                  "LAP_NORMAL_RELEASE_FAILURE_IND"};
constexpr OutEvtDsc_t lap_ReleaseInd{LAP_RELEASE_IND, 0, 2, "LAP_RELEASE_IND"};
constexpr OutEvtDsc_t lap_DataInd{LAP_DATA_IND, 0, sizeof(IlBody_t), "LAP_DATA_IND"};
constexpr OutEvtDsc_t lap_UnitDataInd{LAP_UNIT_DATA_IND, 0, sizeof(IlBody_t), "LAP_UNIT_DATA_IND"};

// Len is the size of the whole block, header included; 0 means the descriptor's body size plus the
// header. The body is not initialised, so the caller has to fill it before sending.
void lap_PrepMsg(const OutEvtDsc_t* Evt, u16 Len)
{
    const u32 size = Len != 0 ? Len : Evt->Size + sizeof(MsgHead_t);
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    il_Head(msg)->Id = Evt->Id;
    il_Head(msg)->SimId = pLapCtx->SimIndex;
    pLapCtx->OutMsg = static_cast<Msg_t*>(msg);
    pLapCtx->OEvtDsc = Evt;
}

void lap_SendMsg(u8 Mbx)
{
    sxs_fprintf(LAP_TRC | SXS_TRC_LEVEL(2), "LAPDm: %s to %u", pLapCtx->OEvtDsc->Name, Mbx);
    sxr_Send(pLapCtx->OutMsg, Mbx, 0);
    // The block now belongs to the receiver, so the link must not keep a pointer to it.
    pLapCtx->OutMsg = nullptr;
}

// The body octets of the message being built.
static u8* OutBody() { return reinterpret_cast<u8*>(pLapCtx->OutMsg) + sizeof(MsgHead_t); }

void lap_SendSapiMsg(const OutEvtDsc_t* Evt)
{
    lap_PrepMsg(Evt, 0);
    // Some of these bodies are 4 octets long and only the first is written below; clearing keeps
    // leftovers of the pool block from reaching RR.
    std::memset(OutBody(), 0, Evt->Size);
    OutBody()[0] = lap_SapiIdx;
    lap_SendMsg(LAP_RR_MBX);
}

// The failures of resume and reconnect carry the cause alone, the others {Sapi, Cause}.
void lap_PrepCauseMsg(const OutEvtDsc_t* Evt, u8 Cause)
{
    lap_PrepMsg(Evt, 0);
    // Nothing is cleared here because one or two octets fill the body completely. A descriptor
    // with a larger body would go out with unset octets.
    if (Evt->Size == 1) {
        OutBody()[0] = Cause;
    } else {
        OutBody()[0] = lap_SapiIdx;
        OutBody()[1] = Cause;
    }
}

void lap_SendCauseMsg(const OutEvtDsc_t* Evt, u8 Cause)
{
    lap_PrepCauseMsg(Evt, Cause);
    lap_SendMsg(LAP_RR_MBX);
}

// Accepts null. The pointer is passed by value, so the caller's own copy still holds the old
// address and must be dropped.
void lap_Free(Msg_t* Msg)
{
    void* block = Msg;
    if (block != nullptr) { _sxr_HFree(&block); }
}

// Takes effect only while lap_ParseMsg is handling a message, since it tests the flag once the
// handler has returned.
void lap_KeepRecMsg(void) { pLapCtx->KeepMsg = TRUE; }

void lap_QueueDataReq(Msg_t* Msg, bool AtHead)
{
    // Control traffic: the requests of a link are few and must not be refused under a data flood.
    const BOOL queued = AtHead ? _sxr_QueueFirst(Msg, pLapCtx->DataReqQueue, TRUE)
                               : _sxr_QueueLast(Msg, pLapCtx->DataReqQueue, TRUE);
    // The caller gives the block up in either case: it is queued, or freed here. A request marked
    // as kept is therefore still freed once, as lap_ParseMsg leaves it alone.
    if (!queued) {
        sxs_Raise(LAP_TRC, "LAPDm: no queue element for a data request");
        lap_Free(Msg);
    }
}
