// The "SS" task: the per-SIM data, and the routing of the framework's requests, MM's primitives,
// the network's SS messages and the transaction timer to the transaction each concerns. What
// comes from outside is checked here first: a bad SIM index, a short body or a message window
// outside its block is refused with a trace and never reaches a transaction.
#include <algorithm>
#include <cstring>

#include "ss_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_tim.h"

ss_Data_t g_ssData[SS_NB_SIM];
ss_Data_t* gp_ssCurData = &g_ssData[0];

namespace {

void Refuse(const char* what, unsigned long value)
{
    sxs_fprintf(SS_TRC | SXS_TRC_LEVEL(1), "SS: %s 0x%lx refused", what, value);
}

u8* Body() { return reinterpret_cast<u8*>(gp_ssCurData->RecMsg) + sizeof(MsgHead_t); }
u32 BodySize() { return sxr_GetMemSize(gp_ssCurData->RecMsg) - sizeof(MsgHead_t); }

void ActionReq()
{
    // A body shorter than the record reads as zeros beyond its end; the record is too large for
    // the task's stack, so it is read where it lies when whole.
    static api_SsActionReq_t padded;
    const api_SsActionReq_t* req = reinterpret_cast<const api_SsActionReq_t*>(Body());
    if (BodySize() < sizeof padded) {
        std::memset(&padded, 0, sizeof padded);
        std::memcpy(&padded, Body(), BodySize());
        req = &padded;
    }
    const InEvtDsc_t* evt = nullptr;
    const u32 result = ss_StartMSInitiatedTransaction(*req, &evt);
    ss_Ctxt_t* ctx = gp_ssCurData->CurCtx;
    if (result != 1) {
        ss_SendLocalError(ctx != nullptr ? ctx->TI : API_SS_NO_TI, req->ss_Code, req->ss_Operation, result);
    } else if (evt != nullptr) {
        ss_RunFSM(ctx, evt);
    }
}

// MM's primitives about one transaction name it by the PD/TI octet of their body.
void ByPdTi(const InEvtDsc_t* evt)
{
    if (BodySize() < 1) { return Refuse("empty body of", il_Head(gp_ssCurData->RecMsg)->Id); }
    ss_Ctxt_t* ctx = ss_getCtxtPtr(static_cast<u8>(Body()[0] >> 4));
    if (ctx == nullptr) { return Refuse("primitive for no transaction, PD/TI", Body()[0]); }
    ss_RunFSM(ctx, evt);
}
void EstabCnf() { ByPdTi(&ss_EvtEstabCnf); }
void EstabErr() { ByPdTi(&ss_EvtEstabErr); }
void ServReqAck() { ByPdTi(&ss_EvtServReqAck); }

// Every transaction, in creation order, when MM releases all; else the one it names.
void ReleaseInd()
{
    if (BodySize() < 1) { return Refuse("empty body of", MM_RELEASE_IND); }
    const u8 pdti = Body()[0];
    if (pdti != MM_PDTI_ALL) { return ByPdTi(&ss_EvtReleaseInd); }
    // The queue changes as transactions end: run over the TIs it held when the release came.
    u8 tis[2 * SS_NB_MO_TI + 2];
    u32 count = 0;
    const u8 queue = gp_ssCurData->PtrCtxQ;
    for (auto* ctx = static_cast<ss_Ctxt_t*>(sxr_QueueGetFirst(0, queue)); ctx != nullptr && count < std::size(tis);
         ctx = static_cast<ss_Ctxt_t*>(sxr_QueueGetNext(FALSE, 0, queue))) {
        tis[count++] = ctx->TI;
    }
    for (u32 i = 0; i < count; ++i) {
        ss_Ctxt_t* ctx = ss_getCtxtPtr(tis[i]);
        if (ctx != nullptr) { ss_RunFSM(ctx, &ss_EvtReleaseInd); }
    }
}

// RELEASE COMPLETE with cause #97 (message type non-existent) to a message SS does not know.
void AnswerUnknownType(u8 pdti)
{
    const u8 answer[] = {static_cast<u8>(((pdti ^ 0x80) & 0xF0) | SS_PD), SS_MT_RELEASE_COMPLETE, 0x08, 0x02, 0xE0, 0xE1};
    ss_SendAir(answer, sizeof answer);
    ss_Ctxt_t* ctx = ss_getCtxtPtr(static_cast<u8>(answer[0] >> 4));
    if (ctx == nullptr) { return; }
    gp_ssCurData->CurCtx = ctx;
    ss_EndWithLocalError(ss_UnknownComponentReceivedError);
    ss_FreeCtxt(ctx);
    gp_ssCurData->CurCtx = nullptr;
}

// A network REGISTER without a transaction: a new dialogue, or busy while another runs.
void NetworkRegister(const u8* at, u32 len)
{
    const u8 ti = static_cast<u8>((at[0] >> 4) | SS_NETWORK_TI);
    ss_SendMm(MM_ESTAB_IND, at[0]);
    if (gp_ssCurData->ssTransactionsInProgress != 0) {
        static ss_RxTransaction_t probe;   // only for the invoke identifier
        probe = ss_RxTransaction_t{};
        const ss_RxMessageRoutingInfo_t r = ss_DecodeRxMsg(at, len, &probe);
        (void)ss_SendNetworkReturnErrorMsg(SS_MT_RELEASE_COMPLETE, ti, r.ss_InvokeID, 0, ss_USSDBusy);
        ss_SendMm(MM_RELEASE_REQ, ss_PdTi(ti));
        return;
    }
    ss_Ctxt_t* ctx = ss_NewCtxt(ti, ss_InvalidSSCode, ss_InvalidOperation);
    if (ctx == nullptr) {
        ss_SendMm(MM_RELEASE_REQ, ss_PdTi(ti));
        return;
    }
    ctx->State = SS_U1;
    ctx->rxMsgPtr = at;
    ctx->rxMsgLen = static_cast<u16>(len);
    ss_RunFSM(ctx, &ss_EvtCompRcvd);
}

void DataInd()
{
    IlBody_t* body = il_Body(gp_ssCurData->RecMsg);
    if (BodySize() < offsetof(IlBody_t, Data) || body->DataOffset > body->DataLen ||
        offsetof(IlBody_t, Data) + body->DataLen > BodySize()) {
        return Refuse("air message window ending at", body->DataLen);
    }
    const u8* at = body->Data + body->DataOffset;
    const u32 len = body->DataLen - body->DataOffset;
    if (len < 2 || (at[0] & 0x0F) != SS_PD) { return Refuse("air message of length", len); }
    if (at[0] == 0x2B && at[1] == 0x2B && body->DataOffset == 5) {
        sxs_fprintf(SS_TRC | SXS_TRC_LEVEL(1), "Discard All 2B message\n");
        return;
    }
    const u8 ti = (at[0] >> 4) & 7;
    const bool fromNetwork = (at[0] & 0x80) == 0;
    const u8 type = at[1] & 0x3F;   // bits 7 and 8: the sender's sequence number
    if (ti == 7) { return Refuse("message with TI 7, type", type); }
    if (type != SS_MT_REGISTER && type != SS_MT_FACILITY && type != SS_MT_RELEASE_COMPLETE) {
        return AnswerUnknownType(at[0]);
    }
    ss_Ctxt_t* ctx = ss_getCtxtPtr(static_cast<u8>(fromNetwork ? ti | SS_NETWORK_TI : ti));
    if (ctx == nullptr) {
        if (fromNetwork && type == SS_MT_REGISTER) { return NetworkRegister(at, len); }
        return Refuse("message for no transaction, PD/TI", at[0]);
    }
    ctx->rxMsgPtr = at;
    ctx->rxMsgLen = static_cast<u16>(len);
    ss_RunFSM(ctx, &ss_EvtCompRcvd);
}

struct Route {
    u32 Id;
    void (*Step)();
};
constexpr Route kRoutes[] = {
    {SS_ACTION_REQ, ActionReq}, {MM_ESTAB_CNF, EstabCnf},     {MM_ESTAB_ERR, EstabErr},
    {MM_SERVREQ_ACK, ServReqAck}, {MM_RELEASE_IND, ReleaseInd}, {MM_DATA_IND, DataInd},
};

}  // namespace

extern "C" void ss_Init(void)
{
    for (u32 sim = 0; sim < SS_NB_SIM; ++sim) {
        g_ssData[sim] = ss_Data_t{};
        g_ssData[sim].SimIndex = sim;
        g_ssData[sim].PtrCtxQ = _sxr_NewQueue("SsCtxtQ", nullptr);
    }
    gp_ssCurData = &g_ssData[0];
}

extern "C" void ss_MsgParse(void* Msg)
{
    const MsgHead_t head = *il_Head(Msg);
    if (head.SimId >= SS_NB_SIM) {
        // Refused, not fatal: a bad SIM index from a neighbour must not stop the system.
        sxs_fprintf(SS_TRC | SXS_TRC_LEVEL(1), "SIMID0x%x=>0\n", static_cast<unsigned>(head.SimId));
        _sxr_HFree(&Msg);
        return;
    }
    gp_ssCurData = &g_ssData[head.SimId];
    gp_ssCurData->RecMsg = static_cast<Msg_t*>(Msg);
    gp_ssCurData->CurCtx = nullptr;
    const Route* route = std::find_if(std::begin(kRoutes), std::end(kRoutes), [&](const Route& r) { return r.Id == head.Id; });
    if (route != std::end(kRoutes)) {
        route->Step();
    } else {
        Refuse("unknown message", head.Id);
    }
    gp_ssCurData->CurCtx = nullptr;
    gp_ssCurData->RecMsg = nullptr;
    _sxr_HFree(&Msg);
}

extern "C" void ss_EvtParse(u32* Evt)
{
    const u32 sim = ((Evt[0] >> 29) & 1u) | ((Evt[0] >> 30) & 2u);
    if (sim >= SS_NB_SIM || (Evt[0] & SXS_TIMER_ID_MASK) != SS_TIMER0_EXP) { return Refuse("event", Evt[0]); }
    gp_ssCurData = &g_ssData[sim];
    ss_Ctxt_t* ctx = Evt[1] <= 0xFF ? ss_getCtxtPtr(static_cast<u8>(Evt[1])) : nullptr;
    if (ctx == nullptr) { return Refuse("timer of no transaction, TI", Evt[1]); }
    ss_RunFSM(ctx, &ss_EvtTimer0);
}

const sxs_TaskParse_t ss_TaskParse{ss_Init, ss_MsgParse, ss_EvtParse, SS_MBX};
