// The dedicated connection's data links and its end: the requests to LAPDm (suspend, resume,
// reconnect, release), the upper layers' messages on SAPI 0 and SAPI 3 with N(SD), the
// messages to MM and CC about the connection, and the end of the connection.
#include <cstring>

#include "itf_il.h"
#include "itf_lap.h"
#include "rr_ded.h"
#include "rr_rrd.h"
#include "rr_evt.h"
#include "rr_heap.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_sbx.h"

namespace {

constexpr u8 kCcMbx = 6;
// The discriminators are compared with the low four bits of a layer 3 message's first octet; the
// same values fill that octet in the messages built here.
constexpr u8 kPdCc = 3, kPdMm = 5, kPdRr = 6, kPdSms = 9, kPdSs = 11;
constexpr u8 kMtAssComplete = 0x29, kMtAssFailure = 0x2F, kMtHovComplete = 0x2C, kMtHovFailure = 0x28;
constexpr u8 kIeiMobileOtd = 0x77;

rrg_Ctx_t& Gsm() { return pRRCtx->Rrd.GsmCtx; }

// The pointer is taken by reference and cleared, so the owner keeps no stale address and a second
// call on it does nothing. The release call gets the address of a local copy.
void FreeBlock(Msg_t*& msg)
{
    if (msg != nullptr) {
        void* block = msg;
        _sxr_HFree(&block);
        msg = nullptr;
    }
}

// The connection that is being set up, else the one in use.
const rrd_L1Con_t* NewestCon()
{
    const rrd_Data_t& rrd = pRRCtx->Rrd;
    return rrd.L1ConN != nullptr ? rrd.L1ConN : rrd.L1ConI;
}

// Gives 0 when there is no connection or it is not circuit-switched, so a caller can pass the
// result of NewestCon() without a test of its own.
u8 ChanTypeOf(const rrd_L1Con_t* con)
{
    return con != nullptr && con->CxType == RRD_CX_CS ? con->Cs.L1Param.ChanType : 0;
}

// A block whose payload is an upper layer's message, relabelled for LAPDm and sent.
void SendOnSapi(Msg_t* msg, u8 sapi)
{
    // The header is rewritten in the received block itself, without a copy. Trace it before the
    // send, because the block is handed over there and must not be touched afterwards.
    il_Head(msg)->Id = LAP_DATA_REQ;
    il_Hdr<lap_SapiBody_t>(msg)->Sapi = sapi;
    sxs_fprintf(RR_TRC_CONN, "--> <LAP_DATA_REQ> SAPI index %u to %u\n", sapi, RR_LAP_MBX);
    rr_DumpIlIn(msg);
    sxr_Send(msg, RR_LAP_MBX, 0);
}

// The failure message of the connection that could not be set up.
void FailureMsg(u8 (&msg)[3])
{
    const rrd_L1Con_t* con = pRRCtx->Rrd.L1ConN;
    // The message type hangs on L1ConN, so this has to run before that connection is given up.
    // With L1ConN gone, even a failed assignment would be reported as a handover failure.
    const bool ass = con != nullptr && con->CxType == RRD_CX_CS && con->Cs.L1Param.HoType == RRG_HO_ASSIGN;
    msg[0] = kPdRr;
    msg[1] = ass ? kMtAssFailure : kMtHovFailure;
    msg[2] = Gsm().RrNwCause;
}

}  // namespace

extern "C" void rrg_ForwardDataReq(Msg_t* Msg, u8 Sapi, u8 Pd)
{
    const std::span<const u8> l3 = rr_IlPayload(Msg);
    // N(SD) sits in the second octet, so its address is passed and the block is changed in place
    // before it leaves. A payload of fewer than two octets has no such octet and goes out
    // unchanged.
    if (l3.size() >= 2) { rrg_UpdateNV_SD(Pd, const_cast<u8*>(&l3[1])); }
    SendOnSapi(Msg, Sapi);
}

extern "C" void rrg_LapSuspend(void)
{
    const lap_SapiBody_t body{LAP_SAPI0_IDX};
    rr_SendBody(&rr_lapSuspendReqEvt, &body, sizeof body, RR_LAP_MBX);
    // The new state also tells rrgWcnN_TrsL1ErrorInd that the old channel has been left and must
    // be connected again.
    Gsm().LapState[LAP_SAPI0_IDX] = RRG_LAP_SUSPENDED;
}

// The resume request carries the first message for the new channel: ASSIGNMENT COMPLETE or
// HANDOVER COMPLETE, chosen by HoType. The third octet is the cause and stays 0 in both. OTD has
// to be stored in L1ConN before this call.
extern "C" void rrg_LapResume(void)
{
    const rrd_L1Con_t* con = pRRCtx->Rrd.L1ConN;
    if (con == nullptr || con->CxType != RRD_CX_CS) { return; }
    u8 msg[8] = {kPdRr, kMtHovComplete, 0};
    u16 len = 3;
    if (con->Cs.L1Param.HoType == RRG_HO_ASSIGN) {
        msg[1] = kMtAssComplete;
    } else if (con->Cs.ROT) {
        // The time difference is 21 bits wide, sent left-aligned in three octets with three zero
        // bits at the end. For example, 0x12345 becomes 0x09, 0x1A, 0x28.
        const u32 otd = con->Cs.OTD;
        msg[3] = kIeiMobileOtd;
        msg[4] = 3;
        msg[5] = static_cast<u8>(otd >> 13);
        msg[6] = static_cast<u8>(otd >> 5);
        msg[7] = static_cast<u8>((otd & 0x1F) << 3);
        len = 8;
    }
    // LapState moves to resuming only when a request was really sent; otherwise it stays as it
    // was.
    if (!rr_PrepLapRrIl(&rr_lapResumeReqEvt, msg, len)) { return; }
    *il_Hdr<lap_EstablishReq_t>(pRRCtx->OutMsg) = {LAP_SAPI0_IDX, rrg_LapSapiChan(LAP_SAPI0_IDX, con->Cs.L1Param.ChanType)};
    rr_SendMsg(RR_LAP_MBX);
    Gsm().LapState[LAP_SAPI0_IDX] = RRG_LAP_RESUMING;
}

// The counterpart of rrg_LapResume for the old channel: the failure message travels inside the
// reconnect request. RrNwCause must be set and L1ConN still be there when this is called.
extern "C" void rrg_LapReconnect(void)
{
    u8 msg[3];
    FailureMsg(msg);
    if (!rr_PrepLapRrIl(&rr_lapReconnectReqEvt, msg, sizeof msg)) { return; }
    il_Hdr<lap_SapiBody_t>(pRRCtx->OutMsg)->Sapi = LAP_SAPI0_IDX;
    rr_SendMsg(RR_LAP_MBX);
    Gsm().LapState[LAP_SAPI0_IDX] = RRG_LAP_RECONNECTING;
}

// Sent as an ordinary message on the channel in use, so it suits the cases where the SAPI 0 link
// is not suspended. The caller sets RrNwCause first; after a suspension rrg_LapReconnect carries
// the failure instead.
extern "C" void rrg_SndHovFailure(void)
{
    const u8 msg[] = {kPdRr, kMtHovFailure, Gsm().RrNwCause};
    rr_SndRrMsg(msg, sizeof msg);
}

extern "C" void rrg_SndAssFailure(void)
{
    const u8 msg[] = {kPdRr, kMtAssFailure, Gsm().RrNwCause};
    rr_SndRrMsg(msg, sizeof msg);
}

extern "C" void rrg_LapRelease(u8 Sapi, BOOL Normal)
{
    rrg_Ctx_t& g = Gsm();
    // A normal release names SAPI 0 whatever Sapi holds and stays in the releasing state until
    // LAPDm's indication arrives. A local release takes effect at once, so its state goes straight
    // to none.
    if (Normal) {
        const lap_SapiBody_t body{LAP_SAPI0_IDX};
        rr_SendBody(&rr_lapNReleaseReqEvt, &body, sizeof body, RR_LAP_MBX);
        g.LapState[LAP_SAPI0_IDX] = RRG_LAP_RELEASING;
    } else {
        const lap_SapiBody_t body{Sapi};
        rr_SendBody(&rr_lapLReleaseReqEvt, &body, sizeof body, RR_LAP_MBX);
        // An index outside the table falls back to the SAPI 0 entry instead of writing past the
        // array.
        g.LapState[Sapi < LAP_NB_SAPI ? Sapi : u8{LAP_SAPI0_IDX}] = RRG_LAP_NONE;
    }
    // SAPI 3 does not outlive SAPI 0: unless it was itself the one asked for, it is released
    // locally as well. Its state is set to none so that a later call sends no second request.
    if (Sapi != LAP_SAPI3_IDX && g.LapState[LAP_SAPI3_IDX] != RRG_LAP_NONE) {
        const lap_SapiBody_t body{LAP_SAPI3_IDX};
        rr_SendBody(&rr_lapLReleaseReqEvt, &body, sizeof body, RR_LAP_MBX);
        g.LapState[LAP_SAPI3_IDX] = RRG_LAP_NONE;
    }
    // A short message still waiting for SAPI 3 has no link left to go out on, whichever branch was
    // taken.
    FreeBlock(g.Sapi3DReq);
}

// Layer 1 and the RLU mailbox are told before the connection is given up, and the task then tells
// itself that it is not connected. The caller must return the result, since that is what moves the
// state to RRD_VOID.
extern "C" u8 rrg_EndPacketConnection(void)
{
    rr_Data_t& ctx = *pRRCtx;
    sxs_fprintf(RR_TRC_CONN, "RR: packet connection ended abnormally");
    const l1_TBFRelReq_t rel{3};
    rr_SendBody(&rrp_l1TBFRelReq, &rel, sizeof rel, RR_L1_MBX);
    const u8 ulRel[2] = {RRP_ULREL_CAUSE_DROP, 0};
    rr_SendBody(&rrp_UlRelInd, ulRel, sizeof ulRel, RR_RLU_MBX);
    rrd_GiveUpL1Con(&ctx.Rrd.L1ConI);
    const u8 withSysInfo = 0;
    rr_SendBody(&rr_ONotConnectedIndEvt, &withSysInfo, sizeof withSysInfo, RR_TASK_MBX);
    ctx.L1ConnState = RR_L1_NOT_CONNECTED;
    return RRD_TO(RRD_VOID);
}

// ---- Upper-layer data ----

extern "C" u8 rrgCond_TrsDataReq(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rrg_Ctx_t& g = ctx.Rrd.GsmCtx;
    const std::span<const u8> l3 = rr_IlPayload(ctx.RecMsg);
    if (l3.size() < 2) {
        sxs_fprintf(RR_TRC_ERR, "RR: RR_DATA_REQ of %u octets dropped", static_cast<unsigned>(l3.size()));
        ctx.KeepMsg = FALSE;
        return 0;
    }
    // The upper half of the octet is not part of the discriminator: 0x39 gives 9, a short message
    // for SAPI 3, while 0x05 gives 5 and goes on SAPI 0.
    const u8 pd = l3[0] & 0x0F;
    // From here on the block is either sent on or stored in Sapi3DReq, so it is marked as kept.
    ctx.KeepMsg = TRUE;
    if (pd != kPdSms) {
        rrg_ForwardDataReq(ctx.RecMsg, LAP_SAPI0_IDX, pd);
        return 0;
    }
    if (g.LapState[LAP_SAPI3_IDX] == RRG_LAP_ESTABLISHED) {
        rrg_ForwardDataReq(ctx.RecMsg, LAP_SAPI3_IDX, pd);
        return 0;
    }
    // A short message waits for the SAPI 3 link; a newer one replaces it.
    FreeBlock(g.Sapi3DReq);
    g.Sapi3DReq = ctx.RecMsg;
    // The request is already on its way, and its confirmation will send whatever block is stored
    // by then.
    if (g.LapState[LAP_SAPI3_IDX] == RRG_LAP_ESTABLISHING) { return 0; }
    // If no request can be built, the message stays stored and the state unchanged, so the next
    // short message tries again.
    if (!rr_PrepMsg(&rr_lapEstablishReqEvt, RR_IL_MIN_LEN)) { return 0; }
    IlBody_t* body = il_Body(ctx.OutMsg);
    body->DataOffset = 3;
    body->DataLen = 3;
    *il_Hdr<lap_EstablishReq_t>(ctx.OutMsg) = {LAP_SAPI3_IDX, rrg_LapSapiChan(LAP_SAPI3_IDX, ChanTypeOf(NewestCon()))};
    rr_SendMsg(RR_LAP_MBX);
    g.LapState[LAP_SAPI3_IDX] = RRG_LAP_ESTABLISHING;
    return 0;
}

extern "C" u8 rrgWcnN_TrsDataReq(void)
{
    rr_Data_t& ctx = *pRRCtx;
    const std::span<const u8> l3 = rr_IlPayload(ctx.RecMsg);
    if (l3.size() < 2) {
        ctx.KeepMsg = FALSE;
        return 0;
    }
    // A short message is saved for later, because SAPI 3 is released once layer 1 confirms the new
    // channel. Other messages are passed to LAPDm on SAPI 0 straight away.
    if ((l3[0] & 0x0F) == kPdSms) { return rr_TrsnSaveMsg(); }
    ctx.KeepMsg = TRUE;
    rrg_ForwardDataReq(ctx.RecMsg, LAP_SAPI0_IDX, l3[0] & 0x0F);
    return 0;
}

extern "C" u8 rrg_TrsL3DataInd(void)
{
    rr_Data_t& ctx = *pRRCtx;
    // The received block itself is relabelled and passed to MM, hence KeepMsg below.
    il_Head(ctx.RecMsg)->Id = RR_DATA_IND;
    sxs_fprintf(RR_TRC_CONN, "--> <RR_DATA_IND> to %u\n", RR_MM_MBX);
    sxr_Send(ctx.RecMsg, RR_MM_MBX, 0);
    ctx.KeepMsg = TRUE;
    return 0;
}

// ---- LAPDm's answers ----

namespace {

u8 ReceivedSapi()
{
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    // A message without a body counts as one for SAPI 0, so an empty release indication is handled
    // as the loss of the main link.
    return body.empty() ? u8{LAP_SAPI0_IDX} : body[0];
}

void SendWaitingSms()
{
    rrg_Ctx_t& g = Gsm();
    g.LapState[LAP_SAPI3_IDX] = RRG_LAP_ESTABLISHED;
    if (g.Sapi3DReq != nullptr) {
        Msg_t* msg = g.Sapi3DReq;
        // Cleared before the block is forwarded, so that no later FreeBlock() releases a block
        // already sent.
        g.Sapi3DReq = nullptr;
        rrg_ForwardDataReq(msg, LAP_SAPI3_IDX, kPdSms);
    }
}

}  // namespace

extern "C" u8 rrgCond_TrsLapEstablishCnf(void)
{
    if (ReceivedSapi() == LAP_SAPI3_IDX) {
        SendWaitingSms();
    } else {
        sxs_fprintf(RR_TRC_ERR, "RR: LAP_ESTABLISH_CNF for SAPI 0 while connected");
    }
    return 0;
}

extern "C" u8 rrg_TrsLapEstablishInd(void)
{
    // A SAPI 3 link opened from the network's side serves a waiting short message just as well as
    // one confirmed to us.
    if (ReceivedSapi() == LAP_SAPI3_IDX) { SendWaitingSms(); }
    return 0;
}

extern "C" u8 rrgCond_TrsLapReleaseInd(void)
{
    // The loss of SAPI 3 costs only that link and the RR connection goes on; the loss of SAPI 0
    // ends the connection.
    if (ReceivedSapi() == LAP_SAPI3_IDX) {
        Gsm().LapState[LAP_SAPI3_IDX] = RRG_LAP_NONE;
        return 0;
    }
    Gsm().LapState[LAP_SAPI0_IDX] = RRG_LAP_NONE;
    return rrg_EndRrConnection(4);
}

extern "C" u8 rrgWcnN_TrsLapReleaseInd(void)
{
    // Only SAPI 3 matters while the new channel is being set up. A release of SAPI 0 is passed
    // over here, since the resume or reconnect decides what becomes of that link.
    if (ReceivedSapi() == LAP_SAPI3_IDX) {
        Gsm().LapState[LAP_SAPI3_IDX] = RRG_LAP_NONE;
        FreeBlock(Gsm().Sapi3DReq);
    }
    return 0;
}

extern "C" u8 rrgWrls_TrsLapReleaseInd(void)
{
    if (ReceivedSapi() == LAP_SAPI3_IDX) {
        Gsm().LapState[LAP_SAPI3_IDX] = RRG_LAP_NONE;
        FreeBlock(Gsm().Sapi3DReq);
        return 0;
    }
    // This is the answer that the normal release in rrg_LapRelease waits for, so the connection
    // ends here.
    Gsm().LapState[LAP_SAPI0_IDX] = RRG_LAP_NONE;
    return rrg_EndRrConnection(0);
}

// With the release already under way, losing the radio link leads to the same end as LAPDm's
// indication.
extern "C" u8 rrgWrls_TrsL1ErrorInd(void) { return rrg_EndRrConnection(0); }

// A message given after the network's CHANNEL RELEASE (MM could not know) goes nowhere: the
// release indication says so, and MM does not count it as sent.
extern "C" u8 rrgWrls_TrsDataReq(void)
{
    sxs_fprintf(RR_TRC_CONN, "RR: RR_DATA_REQ during the release not sent");
    pRRCtx->KeepMsg = FALSE;
    Gsm().UplinkLost = TRUE;
    return 0;
}
