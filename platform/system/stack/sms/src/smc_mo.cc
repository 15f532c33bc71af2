// SMC MO: the connection sublayer of the transactions the mobile starts (TI flag 0 in its
// messages). It asks MM for a connection (circuit-switched) or sends at once (GPRS), sends the
// relay layer's RP message in a CP-DATA, repeats it until CP-ACK, answers the network's
// CP-DATA with CP-ACK and hands the RP message up. For a series of messages on one connection,
// the next transaction's connection (TI + 1) is asked before the CP-ACK of the RP-ACK is sent.
#include <iterator>

#include "sms_internal.h"

namespace {

enum : u8 { GENE, IDLE, WAIT_ESTAB_CNF, WAIT_CP_ACK, CONNECTED, WAIT_NEW_ESTAB_CNF, NB_STATES };

smc_MOData_t& Mo() { return sms_Ctx().MOSmc; }
bool Cs() { return sms_Ctx().Path == SMS_PATH_CS; }
void Goto(u8 state) { sms_Ctx().FSM_CO.CurState = state; }

void FreeKept() { sms_Free(&Mo().PtTxCpDataMsg); }
void FreeHeld() { sms_Free(&Mo().PtStoredCpData); }

// Fills the CP header of the relay layer's RP message with the current TI and keeps it.
bool Keep()
{
    Msg_t* msg = sms_Take();
    if (msg == nullptr || !smc_FillCpDataHeader(msg, smc_MoPdti())) {
        sms_Free(&msg);
        return false;
    }
    FreeKept();
    Mo().PtTxCpDataMsg = msg;
    Mo().CpDataRetrans = 2;
    Mo().Path = sms_Ctx().Path;
    return true;
}

// Sends a copy of the kept CP-DATA; TC1M runs for its CP-ACK.
void Send() { smc_SendKept(Mo().PtTxCpDataMsg, SMC_TC1M_EXP_MO); }

// The CP-DATA of the relay layer's message on the current connection.
u8 KeepAndSend()
{
    if (!Keep()) { return 0; }
    Send();
    return WAIT_CP_ACK;
}

// Counts a retransmission down: FALSE when none was left.
bool CountDown()
{
    if (Mo().CpDataRetrans == 0) { return false; }
    --Mo().CpDataRetrans;
    return true;
}

// The retransmissions are exhausted: the relay layer hears {0, 1, 0}.
void GiveUp()
{
    sms_StopTimer(SMC_TC1M_EXP_MO);
    FreeKept();
    FreeHeld();
    sms_Ctx().PreMOSmsConcat = false;
    Goto(IDLE);
    smc_Report(SMS_MO, 0, 0);
}

bool RxTiMatches() { return sms_Ctx().RxCp.Ti == Mo().TI; }
u8 RxPdti() { return static_cast<u8>(sms_Ctx().RxCp.Ti << 4 | SMS_PD); }

// The received CP-DATA waits while the next transaction's connection is asked.
u8 HoldAndAskNext()
{
    FreeHeld();
    Mo().PtStoredCpData = sms_KeepRec();
    smc_SendEstabReq(smc_NextTi(Mo().TI));
    return WAIT_NEW_ESTAB_CNF;
}

u8 AckAndHandUp() { return smc_AckAndHandUp(&sms_Ctx().FSM_CO, CONNECTED, SMS_MO); }

void HandUpHeld()
{
    Msg_t* held = Mo().PtStoredCpData;
    Mo().PtStoredCpData = nullptr;
    if (held != nullptr) { smc_HandUp(held, SMS_MO); }
}

u8 CpError(u8 cause)
{
    smc_SendCpError(RxPdti(), cause);
    return 0;
}

// The network's CP-ERROR for this transaction ends it.
u8 CpErrorReceived(bool stopTimer)
{
    if (!RxTiMatches()) { return 0; }
    if (stopTimer) { sms_StopTimer(SMC_TC1M_EXP_MO); }
    FreeKept();
    sms_Ctx().PreMOSmsConcat = false;
    Goto(IDLE);
    smc_Report(SMS_MO, 2, sms_Ctx().RxCp.Cause);
    smc_SendReleaseReq(smc_MoPdti());
    return 0;
}

// Ends the transaction: CP-ERROR 111 when asked to abort, and the MM connection released.
u8 End(bool abort)
{
    if (abort) { smc_SendCpError(smc_MoPdti(), CP_CAUSE_PROTOCOL_ERROR); }
    smc_SendReleaseReq(smc_MoPdti());
    sms_StopTimer(SMC_TC1M_EXP_MO);
    FreeKept();
    sms_Ctx().PreMOSmsConcat = false;
    return IDLE;
}

// ---- All states ----

u8 Nothing() { return 0; }

u8 Released()
{
    sms_StopTimer(SMC_TC1M_EXP_MO);
    FreeKept();
    FreeHeld();
    sms_Ctx().PreMOSmsConcat = false;
    return IDLE;
}

// ---- Idle ----

u8 Idle_EstabReq()
{
    if (!Cs()) { return KeepAndSend(); }   // GPRS: no connection to ask, the TI stays
    Mo().TI = smc_NextTi(Mo().TI);
    if (!Keep()) { return 0; }
    Mo().reest = false;
    smc_SendEstabReq(Mo().TI);
    return WAIT_ESTAB_CNF;
}

// TC1M left running by a connection lost while waiting for CP-ACK: the connection is asked
// again (GPRS: the CP-DATA goes again at once).
u8 Idle_Tc1m()
{
    if (Mo().PtTxCpDataMsg == nullptr) {
        sxs_fprintf(SMS_TRC | SXS_TRC_LEVEL(2), "Discard TC1M\n");
        return 0;
    }
    if (!CountDown()) {
        GiveUp();
        return 0;
    }
    if (!Cs()) {
        Mo().CpDataRetrans = 2;
        Send();
        return WAIT_CP_ACK;
    }
    Mo().reest = true;
    smc_SendEstabReq(Mo().TI);
    return WAIT_ESTAB_CNF;
}

u8 Idle_AbortReq()
{
    sms_StopTimer(SMC_TC1M_EXP_MO);
    return 0;
}

// ---- WaitEstabCnf ----

u8 WaitEstab_EstabCnf()
{
    Mo().reest = false;
    Send();
    return WAIT_CP_ACK;
}

u8 WaitEstab_EstabErr()
{
    FreeKept();
    sms_Ctx().PreMOSmsConcat = false;
    Goto(IDLE);
    sms_RunInternal(&sms_iSmcEstabErr, nullptr);
    return 0;
}

u8 WaitEstab_ReleaseReq()
{
    FreeKept();
    smc_SendReleaseReq(smc_MoPdti());
    sms_Ctx().PreMOSmsConcat = false;
    return IDLE;
}

// The connection was lost while being set up: asked again with the same TI, twice.
u8 WaitEstab_ReleaseInd()
{
    if (CountDown()) {
        smc_SendEstabReq(Mo().TI);
        return 0;
    }
    Mo().TI = smc_PrevTi(Mo().TI);
    GiveUp();
    return 0;
}

// ---- WaitCpAck ----

u8 WaitCpAck_CpAck()
{
    if (!RxTiMatches()) { return CpError(CP_CAUSE_INVALID_TI); }
    sms_StopTimer(SMC_TC1M_EXP_MO);
    FreeKept();
    Mo().CpDataRetrans = 2;
    return CONNECTED;
}

u8 WaitCpAck_Tc1m()
{
    if (CountDown()) {
        Send();
        return 0;
    }
    smc_SendReleaseReq(smc_MoPdti());
    GiveUp();
    return 0;
}

// A CP-DATA implies the CP-ACK of the one sent.
u8 WaitCpAck_CpData()
{
    sms_Data_t& c = sms_Ctx();
    const u8 rp = c.RxCp.RpType;
    if (RxTiMatches() && (rp == RP_DATA_NET || rp == RP_ACK_NET || rp == RP_ERROR_NET)) {
        sms_StopTimer(SMC_TC1M_EXP_MO);
        FreeKept();
        Mo().CpDataRetrans = 2;
        if (rp == RP_DATA_NET) {
            if (c.MOSmsConcat) { Mo().TI = smc_NextTi(Mo().TI); }
        } else if (c.MOSmsConcat && Cs()) {
            return HoldAndAskNext();
        }
        return AckAndHandUp();
    }
    if (c.PreMOSmsConcat && c.RxCp.Ti == smc_PrevTi(Mo().TI)) { return 0; }   // the previous transaction's
    return CpError(CP_CAUSE_NOT_COMPATIBLE);
}

u8 WaitCpAck_CpError() { return CpErrorReceived(true); }
u8 Error97() { return CpError(CP_CAUSE_TYPE_NON_EXISTENT); }
u8 WaitCpAck_ReleaseReq() { return End(false); }
u8 AbortReq() { return End(true); }

u8 WaitCpAck_ReleaseInd()
{
    sxs_fprintf(SMS_TRC | SXS_TRC_LEVEL(2), "SMS: connection lost waiting for CP-ACK, TC1M asks it again");
    return IDLE;
}

// ---- Connected ----

u8 Connected_CpData()
{
    if (!RxTiMatches()) { return 0; }
    if (sms_Ctx().MOSmsConcat && Cs()) { return HoldAndAskNext(); }
    smc_SendCpAck(smc_MoPdti());
    smc_HandUp(sms_KeepRec(), SMS_MO);
    return 0;
}

u8 Connected_ReleaseReq()
{
    if (Cs()) {
        smc_SendReleaseReq(smc_MoPdti());
        sms_StopTimer(SMC_TC1M_EXP_MO);
    }
    sms_Ctx().PreMOSmsConcat = false;
    return IDLE;
}

u8 Connected_CpAck() { return CpError(CP_CAUSE_NOT_COMPATIBLE); }
u8 Connected_CpError() { return CpErrorReceived(false); }

// ---- WaitNewEstabCnf ----

u8 WaitNew_ServReqAck()
{
    smc_SendCpAck(smc_MoPdti());
    return 0;
}

// The RP message goes up while the old transaction is still the current one, so that the relay
// layer's release names the old TI; the new connection then carries the next message.
u8 WaitNew_EstabCnf()
{
    HandUpHeld();
    Mo().TI = smc_NextTi(Mo().TI);
    return CONNECTED;
}

u8 WaitNew_ReleaseReq()
{
    smc_SendReleaseReq(smc_MoPdti());
    return CONNECTED;
}

u8 WaitNew_EstabErr()
{
    HandUpHeld();
    sms_Ctx().PreMOSmsConcat = false;
    return IDLE;
}

u8 WaitNew_ReleaseInd()
{
    sms_StopTimer(SMC_TC1M_EXP_MO);
    FreeKept();
    sms_Ctx().PreMOSmsConcat = false;
    Goto(IDLE);
    HandUpHeld();
    return 0;
}

u8 WaitNew_AbortReq()
{
    smc_SendCpError(smc_MoPdti(), CP_CAUSE_PROTOCOL_ERROR);
    smc_SendReleaseReq(smc_MoPdti());
    FreeHeld();
    sms_Ctx().PreMOSmsConcat = false;
    return IDLE;
}

constexpr FsmEvtFunc_t kGene[] = {
    {&sms_iServReqAck, Nothing},
    {&sms_iReleaseInd, Released},
    {&sms_iMmpAbortInd, Released},
};
constexpr FsmEvtFunc_t kIdle[] = {
    {&sms_iSmcEstabReq, Idle_EstabReq},
    {&sms_iTc1mMo, Idle_Tc1m},
    {&sms_iReleaseInd, Nothing},
    {&sms_iSmcAbortReqMo, Idle_AbortReq},
};
constexpr FsmEvtFunc_t kWaitEstabCnf[] = {
    {&sms_iEstabCnf, WaitEstab_EstabCnf},
    {&sms_iEstabErr, WaitEstab_EstabErr},
    {&sms_iSmcReleaseReq, WaitEstab_ReleaseReq},
    {&sms_iSmcAbortReqMo, WaitEstab_ReleaseReq},
    {&sms_iReleaseInd, WaitEstab_ReleaseInd},
};
constexpr FsmEvtFunc_t kWaitCpAck[] = {
    {&sms_iCpAck, WaitCpAck_CpAck},
    {&sms_iTc1mMo, WaitCpAck_Tc1m},
    {&sms_iCpData, WaitCpAck_CpData},
    {&sms_iCpError, WaitCpAck_CpError},
    {&sms_iError97, Error97},
    {&sms_iSmcReleaseReq, WaitCpAck_ReleaseReq},
    {&sms_iSmcAbortReqMo, AbortReq},
    {&sms_iReleaseInd, WaitCpAck_ReleaseInd},
};
constexpr FsmEvtFunc_t kConnected[] = {
    {&sms_iCpData, Connected_CpData},
    {&sms_iSmcReleaseReq, Connected_ReleaseReq},
    {&sms_iSmcEstabReq, KeepAndSend},
    {&sms_iCpAck, Connected_CpAck},
    {&sms_iCpError, Connected_CpError},
    {&sms_iError97, Error97},
    {&sms_iSmcDataReqMo, KeepAndSend},
    {&sms_iSmcAbortReqMo, AbortReq},
};
constexpr FsmEvtFunc_t kWaitNewEstabCnf[] = {
    {&sms_iServReqAck, WaitNew_ServReqAck},
    {&sms_iEstabCnf, WaitNew_EstabCnf},
    {&sms_iSmcReleaseReq, WaitNew_ReleaseReq},
    {&sms_iEstabErr, WaitNew_EstabErr},
    {&sms_iReleaseInd, WaitNew_ReleaseInd},
    {&sms_iSmcAbortReqMo, WaitNew_AbortReq},
};

}  // namespace

constexpr FsmState_t smc_MO_FSM[] = {
    fsm_State("smc_MO_Gene", kGene, fsm_Next(IDLE)),
    fsm_State("smc_MO_Idle", kIdle, fsm_Next(WAIT_ESTAB_CNF, WAIT_CP_ACK)),
    fsm_State("smc_MO_WaitEstabCnf", kWaitEstabCnf, fsm_Next(IDLE, WAIT_CP_ACK)),
    fsm_State("smc_MO_WaitCpAck", kWaitCpAck, fsm_Next(IDLE, CONNECTED, WAIT_NEW_ESTAB_CNF)),
    fsm_State("smc_MO_Connected", kConnected, fsm_Next(IDLE, WAIT_CP_ACK, WAIT_NEW_ESTAB_CNF)),
    fsm_State("smc_MO_WaitNewEstabCnf", kWaitNewEstabCnf, fsm_Next(IDLE, CONNECTED)),
};
static_assert(fsm_NextWithin(smc_MO_FSM));
static_assert(std::size(smc_MO_FSM) == NB_STATES);
const u8 smc_MO_FSM_NB = NB_STATES;
