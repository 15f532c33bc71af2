// SMC MT: the connection sublayer of the transactions the network starts (TI flag 1 in the
// mobile's messages). It acknowledges the network's CP-DATA, hands the RP message up, sends the
// relay layer's report in a CP-DATA repeated until CP-ACK, and releases the MM connection.
#include <iterator>

#include "sms_internal.h"

namespace {

// GENE is 0, the value handlers return when they name no next state. The order here must match the
// rows of smc_MT_FSM, since the assert at the end checks only their number.
enum : u8 { GENE, IDLE, CONNECTED, WAIT_CP_ACK, NB_STATES };

smc_MTData_t& Mt() { return sms_Ctx().MTSmc; }
bool Cs() { return sms_Ctx().Path == SMS_PATH_CS; }
// Sets the state at once, for handlers that must already be in IDLE when they call smc_Report;
// they then return 0.
void Goto(u8 state) { sms_Ctx().FSM_CT.CurState = state; }
void FreeKept() { sms_Free(&Mt().PtTxCpDataMsg); }
bool RxTiMatches() { return sms_Ctx().RxCp.Ti == Mt().TI; }

// Answers on the TI of the received message, which may differ from Mt().TI: a Ti of 2 gives 0x20
// before the flag and discriminator are added.
u8 CpError(u8 cause)
{
    smc_SendCpError(static_cast<u8>(sms_Ctx().RxCp.Ti << 4 | SMS_TI_FLAG | SMS_PD), cause);
    return 0;
}

void Send() { smc_SendKept(Mt().PtTxCpDataMsg, SMC_TC1M_EXP_MT); }

u8 AckAndHandUp() { return smc_AckAndHandUp(&sms_Ctx().FSM_CT, CONNECTED, SMS_MT); }

u8 Released()
{
    sms_StopTimer(SMC_TC1M_EXP_MT);
    FreeKept();
    return IDLE;
}

u8 Nothing() { return 0; }

// A transaction the network opens, on the path its message came.
void Open()
{
    Mt().TI = sms_Ctx().RxCp.Ti;
    Mt().Path = sms_Ctx().Path;
}

u8 Idle_CpData()
{
    Open();
    // Only the circuit-switched path tells MM of the new connection; Open comes first so that the
    // PDTI is the new transaction's.
    if (Cs()) {
        const mm_PDTIInd_t ind{smc_MtPdti()};
        sms_SendShort(MM_ESTAB_IND, MM_MBX, &ind, sizeof ind);
    }
    return AckAndHandUp();
}

// The transaction is opened only to be refused and released, so the state stays IDLE.
u8 Idle_Error97()
{
    Open();
    if (Cs()) {
        const mm_PDTIInd_t ind{smc_MtPdti()};
        sms_SendShort(MM_ESTAB_IND, MM_MBX, &ind, sizeof ind);
    }
    smc_SendCpError(smc_MtPdti(), CP_CAUSE_TYPE_NON_EXISTENT);
    smc_SendReleaseReq(smc_MtPdti());
    return 0;
}

// The relay layer's report goes in a CP-DATA, kept until acknowledged.
u8 DataReq()
{
    Msg_t* msg = sms_Take();
    // On failure the new message is freed, while an earlier kept CP-DATA and the state stay as
    // they were.
    if (msg == nullptr || !smc_FillCpDataHeader(msg, smc_MtPdti())) {
        sms_Free(&msg);
        return 0;
    }
    FreeKept();
    Mt().PtTxCpDataMsg = msg;
    Mt().CpDataRetrans = 2;
    Mt().Path = sms_Ctx().Path;
    Send();
    return WAIT_CP_ACK;
}

u8 Connected_CpData()
{
    smc_SendCpAck(smc_MtPdti());
    smc_HandUp(sms_KeepRec(), SMS_MT);
    return 0;
}

u8 CpErrorReceived()
{
    // A CP-ERROR for another TI is ignored, and the current transaction goes on.
    if (!RxTiMatches()) { return 0; }
    sms_StopTimer(SMC_TC1M_EXP_MT);
    FreeKept();
    Goto(IDLE);
    smc_Report(SMS_MT, 2, sms_Ctx().RxCp.Cause);
    smc_SendReleaseReq(smc_MtPdti());
    return 0;
}

u8 Connected_AbortReq()
{
    // The CP-ERROR goes out before the release of the connection that carries it.
    smc_SendCpError(smc_MtPdti(), CP_CAUSE_PROTOCOL_ERROR);
    FreeKept();
    smc_SendReleaseReq(smc_MtPdti());
    return IDLE;
}

u8 WaitCpAck_CpAck()
{
    // On a wrong TI the timer and the kept report are left alone, so retransmission continues.
    if (!RxTiMatches()) { return CpError(CP_CAUSE_INVALID_TI); }
    sms_StopTimer(SMC_TC1M_EXP_MT);
    FreeKept();
    smc_SendReleaseReq(smc_MtPdti());
    return IDLE;
}

u8 WaitCpAck_Tc1m()
{
    // Starting from 2, the first two expiries resend and the third gives up: three sendings in
    // all.
    if (Mt().CpDataRetrans != 0) {
        --Mt().CpDataRetrans;
        Send();
        return 0;
    }
    smc_SendReleaseReq(smc_MtPdti());
    FreeKept();
    Goto(IDLE);
    smc_Report(SMS_MT, 0, 0);
    return 0;
}

// A new message from the network implies the CP-ACK of the report.
u8 WaitCpAck_CpData()
{
    // Stopping the timer and freeing the old report keeps it from being repeated under the TI that
    // Open takes over.
    sms_StopTimer(SMC_TC1M_EXP_MT);
    Open();
    FreeKept();
    return AckAndHandUp();
}

u8 Error97() { return CpError(CP_CAUSE_TYPE_NON_EXISTENT); }
u8 NotCompatible() { return CpError(CP_CAUSE_NOT_COMPATIBLE); }

// The other tables here do not list these two events, so a lost connection is cleaned up through
// Released.
constexpr FsmEvtFunc_t kGene[] = {
    {&sms_iReleaseInd, Released},
    {&sms_iMmpAbortInd, Released},
};
constexpr FsmEvtFunc_t kIdle[] = {
    {&sms_iCpData, Idle_CpData},
    {&sms_iCpError, Nothing},
    {&sms_iError97, Idle_Error97},
    {&sms_iSmcDataReqMt, DataReq},
};
constexpr FsmEvtFunc_t kConnected[] = {
    {&sms_iSmcDataReqMt, DataReq},
    {&sms_iCpAck, NotCompatible},
    {&sms_iCpData, Connected_CpData},
    {&sms_iCpError, CpErrorReceived},
    {&sms_iError97, Error97},
    {&sms_iSmcAbortReqMt, Connected_AbortReq},
};
constexpr FsmEvtFunc_t kWaitCpAck[] = {
    {&sms_iCpAck, WaitCpAck_CpAck},
    {&sms_iTc1mMt, WaitCpAck_Tc1m},
    {&sms_iCpData, WaitCpAck_CpData},
    {&sms_iCpError, CpErrorReceived},
    {&sms_iError97, Error97},
};

}  // namespace

constexpr FsmState_t smc_MT_FSM[] = {
    fsm_State("smc_MT_Gene", kGene, fsm_Next(IDLE)),
    fsm_State("smc_MT_Idle", kIdle, fsm_Next(WAIT_CP_ACK)),
    fsm_State("smc_MT_Connected", kConnected, fsm_Next(IDLE, WAIT_CP_ACK)),
    fsm_State("smc_MT_WaitCpAck", kWaitCpAck, fsm_Next(IDLE)),
};
static_assert(fsm_NextWithin(smc_MT_FSM));
// A state added to the enum without a row in the table stops the build.
static_assert(std::size(smc_MT_FSM) == NB_STATES);
const u8 smc_MT_FSM_NB = NB_STATES;
