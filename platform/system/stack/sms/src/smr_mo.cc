// SMR MO: the relay layer of a short message the mobile sends and of the memory-available
// notification. An RP-DATA that fails on the network's side (RP-ERROR, connection failure,
// CP-ERROR, lost connection) is sent again 5 s later, twice, with a new reference each time, on
// an ordinary SIM; a test SIM reports the first failure. An RP-SMMA refused with a temporary
// cause is repeated once after 35 s.
#include <algorithm>
#include <iterator>

#include "itf_mm.h"
#include "sms_internal.h"

namespace {

enum : u8 { GENE, IDLE, WAIT_RP_ACK, WAIT_MMA_RP_ACK, WAIT_MMA_RETRANS, NB_STATES };

// Second octet of SMSPP_ERROR_IND {0, 2, 2, x} when GMM aborts a transfer: the cause GMM gives
// in MMP_ABORT_IND, as it stands (36: detached or re-registration), so that the framework can
// tell a detach from other aborts.
constexpr u8 kGprsAborted = 2;
constexpr u8 kConnectionFailure = 1;
constexpr u8 kRequestRefused = 96;

smr_MOData_t& Mo() { return sms_Ctx().MOSmr; }
const sms_RxRp_t& Rx() { return sms_Ctx().RxRp; }

void SelfResend()
{
    const u8 none = 0;
    sms_SendShort(SMR_SELF_RESEND, SMS_MBX, &none, sizeof none);
}

void StartTr1m(u32 ticks) { sms_StartTimer(SMR_TR1M_EXP, ticks); }
void Release() { sms_RunInternal(&sms_iSmcReleaseReq, nullptr); }
void PassReport() { sms_Post(sms_Take(), SMSPP_ERROR_IND, API_MBX); }
void Refuse() { sms_SendErrorInd(0, 1, kRequestRefused, 0); }

// The RP-ERROR x answer to an RP message that does not fit the state.
u8 RpError(u8 cause)
{
    smr_SendRpError(SMS_MO, Mo().MsgRef, cause);
    return 0;
}

// ---- All states ----

u8 Entry_Idle()
{
    if (Mo().Retrans == 0 && Mo().savedInterMsg != nullptr) {
        sxs_fprintf(SMS_TRC | SXS_TRC_LEVEL(3), "Sms release savedInterMsg");
        sms_Free(&Mo().savedInterMsg);
    }
    return 0;
}

u8 Gene_AbortInd()
{
    sms_Data_t& c = sms_Ctx();
    smr_StopMoTimers();
    Mo().Retrans = 0;   // the transfer ends: the kept copy goes on entering Idle
    const u8 gmmCause = sms_BodySize(c.RecMsg) >= sizeof(mmp_AbortInd_t) ? sms_Body(c.RecMsg)[0] : u8{0};
    sms_SendErrorInd(0, 2, kGprsAborted, gmmCause);
    return IDLE;
}

u8 Gene_AbortReq()
{
    smr_StopMoTimers();
    Mo().Retrans = 0;
    sms_RunInternal(&sms_iSmcAbortReqMo, nullptr);
    return IDLE;
}

u8 Nothing() { return 0; }

// ---- Idle ----

u8 Idle_SendReq()
{
    sms_Data_t& c = sms_Ctx();
    if (!smr_CheckTPDU(c.RecMsg)) {
        Refuse();
        return 0;
    }
    const smspp_SendReq_t req = *il_Hdr<smspp_SendReq_t>(c.RecMsg);
    if (!smr_FillRpDataHeader(c.RecMsg)) {
        Refuse();
        return 0;
    }
    c.Path = Mo().Path = req.Path;
    c.MOSmsConcat = req.Path == SMS_PATH_CS && req.Concat != 0;
    if (c.MOSmsConcat) { c.PreMOSmsConcat = true; }
    Mo().Retrans = mm_CheckTestSim(c.SimIndex) ? 0 : 2;
    sms_Free(&Mo().savedInterMsg);
    Mo().savedInterMsg = sms_Copy(c.RecMsg);
    sms_RunInternal(&sms_iSmcEstabReq, sms_KeepRec());
    StartTr1m(SMS_TR1M_TICKS);
    return WAIT_RP_ACK;
}

// An RP-SMMA with the next reference on a new transaction.
void SendSmma()
{
    Msg_t* msg = sms_NewDataMsg(SMC_ESTAB_REQ, sms_Ctx().Path);
    (void)smr_FillRpSMMAHeader(msg);   // fits the room of a new message
    sms_RunInternal(&sms_iSmcEstabReq, msg);
    StartTr1m(SMS_TR1M_TICKS);
}

u8 Idle_SendMmaReq()
{
    sms_Data_t& c = sms_Ctx();
    const u8 path = sms_BodySize(c.RecMsg) >= sizeof(smspp_SendMMAReq_t) ? sms_Body(c.RecMsg)[0] : u8{0xFF};
    if (path > SMS_PATH_GPRS) {
        Refuse();
        return 0;
    }
    Mo().MMARetrans = 1;
    c.MOSmsConcat = c.PreMOSmsConcat = false;
    c.Path = Mo().Path = path;
    SendSmma();
    return WAIT_MMA_RP_ACK;
}

// The kept RP-DATA again, with the next reference.
u8 Idle_SelfResend()
{
    Mo().Retrans = static_cast<u8>(std::min<u8>(Mo().Retrans, 2));
    if (Mo().Retrans != 0) { --Mo().Retrans; }
    Msg_t* msg = Mo().savedInterMsg;
    if (msg == nullptr) {
        sxs_fprintf(SMS_TRC | SXS_TRC_LEVEL(1), "SMS: nothing kept to send again");
        return 0;
    }
    Mo().savedInterMsg = nullptr;
    sms_Ctx().Path = Mo().Path;   // another message may have come on the other path meanwhile
    IlBody_t* il = il_Body(msg);
    il->Data[il->DataOffset + 1] = ++Mo().MsgRef;
    if (Mo().Retrans != 0) { Mo().savedInterMsg = sms_Copy(msg); }
    sms_RunInternal(&sms_iSmcEstabReq, msg);
    StartTr1m(SMS_TR1M_TICKS);
    return WAIT_RP_ACK;
}

// ---- WaitRpAck ----

u8 WaitRpAck_RpAck()
{
    if (Rx().Ref != Mo().MsgRef) {
        smr_SendRpError(SMS_MO, Rx().Ref, RP_CAUSE_INVALID_REF);
        return 0;
    }
    sms_StopTimer(SMR_TR1M_EXP);
    sms_StopTimer(SMR_TR1M_RE_EXP_MO);
    Mo().Retrans = 0;   // delivered: the kept copy goes on entering Idle
    smr_SendSmsPPAckInd(sms_Take());
    Release();
    return IDLE;
}

u8 WaitRpAck_Tr1m()
{
    sms_RunInternal(&sms_iSmcAbortReqMo, nullptr);
    if (Mo().Retrans != 0) {
        SelfResend();
    } else {
        sms_SendErrorInd(0, 1, kConnectionFailure, 0);
    }
    return IDLE;
}

// A failure retried after a pause while retransmissions are left; TRUE when one is.
bool RetryLater()
{
    if (Mo().Retrans == 0) { return false; }
    sms_StartTimer(SMR_TR1M_RE_EXP_MO, SMS_TR1M_RE_TICKS);
    return true;
}

u8 WaitRpAck_EstabErr()
{
    sms_StopTimer(SMR_TR1M_EXP);
    sms_StopTimer(SMR_TR1M_RE_EXP_MO);
    if (RetryLater()) { return 0; }
    sms_SendErrorInd(0, 1, kConnectionFailure, 0);
    return IDLE;
}

u8 WaitRpAck_ErrorInd()
{
    sms_StopTimer(SMR_TR1M_EXP);
    if (RetryLater()) { return 0; }   // the report is freed
    PassReport();
    return IDLE;
}

u8 WaitRpAck_RpError()
{
    if (Mo().Retrans != 0) {
        sms_StopTimer(SMR_TR1M_EXP);
        (void)RetryLater();
        return 0;
    }
    if (Rx().Ref != Mo().MsgRef) { return 0; }
    smr_SendSmsPPErrorInd(sms_Take());
    Mo().Retrans = 0;
    Release();
    sms_StopTimer(SMR_TR1M_EXP);
    sms_StopTimer(SMR_TR1M_RE_EXP_MO);
    return IDLE;
}

u8 Error95() { return RpError(RP_CAUSE_INVALID_MANDATORY); }
u8 Error97() { return RpError(RP_CAUSE_TYPE_NON_EXISTENT); }
u8 RpDataHere() { return RpError(RP_CAUSE_NOT_COMPATIBLE); }

u8 WaitRpAck_Tr1mRe()
{
    if (Mo().Retrans != 0 && Mo().savedInterMsg != nullptr) {
        SelfResend();
    } else {
        sms_SendErrorInd(0, 1, kConnectionFailure, 0);
    }
    return IDLE;
}

// ---- WaitMmaRpAck ----

u8 WaitMma_RpAck()
{
    if (Rx().Ref != Mo().MsgRef) {
        smr_SendRpError(SMS_MO, Rx().Ref, RP_CAUSE_INVALID_REF);
        return 0;
    }
    sms_StopTimer(SMR_TR1M_EXP);
    Msg_t* ack = sms_Take();
    Release();
    smr_SendSmsPPAckInd(ack);
    return IDLE;
}

u8 WaitMma_Tr1m()
{
    Release();
    if (Mo().MMARetrans != 0) {
        --Mo().MMARetrans;
        StartTr1m(SMS_TRAM_TICKS);
        return WAIT_MMA_RETRANS;
    }
    sms_SendErrorInd(0, 1, kConnectionFailure, 0);
    return IDLE;
}

u8 WaitMma_EstabErr()
{
    sms_StopTimer(SMR_TR1M_EXP);
    sms_SendErrorInd(0, 1, kConnectionFailure, 0);
    return IDLE;
}

u8 PassReportAndStop()
{
    PassReport();
    sms_StopTimer(SMR_TR1M_EXP);
    return IDLE;
}

u8 WaitMma_RpError()
{
    if (Rx().Ref != Mo().MsgRef) { return 0; }
    sms_StopTimer(SMR_TR1M_EXP);
    smr_SendSmsPPErrorInd(sms_Take());
    Release();
    if (Mo().MMARetrans != 0 && smr_TestTemporyFailureIndication(Rx().Cause[0])) {
        --Mo().MMARetrans;
        StartTr1m(SMS_TRAM_TICKS);
        return WAIT_MMA_RETRANS;
    }
    return IDLE;
}

u8 AbortMma()
{
    sms_StopTimer(SMR_TR1M_EXP);
    Release();
    return IDLE;
}

// ---- WaitMmaRetrans ----

u8 WaitMmaRetrans_Tr1m()
{
    Mo().MMARetrans = 0;
    sms_Ctx().Path = Mo().Path;
    SendSmma();
    return WAIT_MMA_RP_ACK;
}

constexpr FsmEvtFunc_t kGene[] = {
    {&sms_iMmpAbortInd, Gene_AbortInd},
    {&sms_iAbortReq, Gene_AbortReq},
};
constexpr FsmEvtFunc_t kIdle[] = {
    {&sms_iSendReq, Idle_SendReq},
    {&sms_iSendMmaReq, Idle_SendMmaReq},
    {&sms_iSelfResend, Idle_SelfResend},
    {&sms_iReleaseInd, Nothing},
    {&sms_iMmpAbortInd, Nothing},
};
constexpr FsmEvtFunc_t kWaitRpAck[] = {
    {&sms_iRpAck, WaitRpAck_RpAck},
    {&sms_iTr1m, WaitRpAck_Tr1m},
    {&sms_iSmcEstabErr, WaitRpAck_EstabErr},
    {&sms_iSmcErrorIndMo, WaitRpAck_ErrorInd},
    {&sms_iRpError, WaitRpAck_RpError},
    {&sms_iRpError95, Error95},
    {&sms_iRpError97, Error97},
    {&sms_iRpData, RpDataHere},
    {&sms_iTr1mRe, WaitRpAck_Tr1mRe},
};
constexpr FsmEvtFunc_t kWaitMmaRpAck[] = {
    {&sms_iRpAck, WaitMma_RpAck},
    {&sms_iTr1m, WaitMma_Tr1m},
    {&sms_iSmcEstabErr, WaitMma_EstabErr},
    {&sms_iSmcErrorIndMo, PassReportAndStop},
    {&sms_iRpError, WaitMma_RpError},
    {&sms_iRpError95, Error95},
    {&sms_iRpError97, Error97},
    {&sms_iRpData, RpDataHere},
    {&sms_iAbortMmaReq, AbortMma},
};
constexpr FsmEvtFunc_t kWaitMmaRetrans[] = {
    {&sms_iTr1m, WaitMmaRetrans_Tr1m},
    {&sms_iSmcErrorIndMo, PassReportAndStop},
    {&sms_iAbortMmaReq, AbortMma},
};

}  // namespace

constexpr FsmState_t smr_MO_FSM[] = {
    fsm_State("smr_MO_Gene", kGene, fsm_Next(IDLE)),
    {"smr_MO_Idle", std::size(kIdle), kIdle, Entry_Idle, fsm_Next(WAIT_RP_ACK, WAIT_MMA_RP_ACK)},
    fsm_State("smr_MO_WaitRpAck", kWaitRpAck, fsm_Next(IDLE)),
    fsm_State("smr_MO_WaitMmaRpAck", kWaitMmaRpAck, fsm_Next(IDLE, WAIT_MMA_RETRANS)),
    fsm_State("smr_MO_WaitMmaRetrans", kWaitMmaRetrans, fsm_Next(IDLE, WAIT_MMA_RP_ACK)),
};
static_assert(fsm_NextWithin(smr_MO_FSM));
static_assert(std::size(smr_MO_FSM) == NB_STATES);
const u8 smr_MO_FSM_NB = NB_STATES;
