// The transaction machine ss_Fsm: one instance shared by all transactions, each run with the
// state of the transaction it serves. U0 is the idle (ended) transaction, U01 waits for the MM
// connection, U1 is the transaction on its connection.
#include "ss_internal.h"

#define SS_EVT(name, id, flags) const InEvtDsc_t name{id, flags, nullptr, #id}
SS_EVT(ss_EvtActionReq, SS_ACTION_REQ, 0);
SS_EVT(ss_EvtEstabCnf, MM_ESTAB_CNF, 1);
SS_EVT(ss_EvtEstabErr, MM_ESTAB_ERR, 1);
SS_EVT(ss_EvtServReqAck, MM_SERVREQ_ACK, 1);
SS_EVT(ss_EvtReleaseInd, MM_RELEASE_IND, 2);
SS_EVT(ss_EvtTimer0, SS_TIMER0_EXP, 0);
SS_EVT(ss_EvtCompRcvd, 0x00078022u, 0);     // internal: the network's message is in rxMsgPtr
SS_EVT(ss_EvtUssdRelComp, 0x00078023u, 0);  // internal: the mobile ends a USSD dialogue
#undef SS_EVT

u8 ss_componentReceived_U1(void);

namespace {

u8 ss_mmReleaseInd_Gene(void)
{
    sxs_fprintf(SS_TRC | SXS_TRC_LEVEL(1), "SS: MM connection of TI %u released", CurCtx().TI);
    return SS_U0;
}

u8 ss_apiActionReq_U0(void)
{
    ss_SendEstabReq(CurCtx().TI);
    ss_SendTIInd();
    return SS_U01;
}

u8 ss_mmEstabCnf_U01(void)
{
    ss_SendAir(CurCtx().L3Msg, CurCtx().L3MsgLenInBytes);
    return SS_U1;
}

u8 ss_mmEstabErr_U01(void)
{
    ss_SendLocalError(CurCtx().TI, CurCtx().Trans.ss_Code, CurCtx().Trans.ss_Operation, ss_MMEstablishmentError);
    return SS_U0;
}

u8 ss_mmServReq_U01(void)
{
    ss_StartTimer();
    return SS_U01;
}

u8 ss_Timer0Exp(void)  // U01 and U1
{
    ss_EndWithLocalError(ss_TransactionTimeoutError);
    return SS_U0;
}

u8 ss_mmReleaseInd(void)  // U01 and U1
{
    ss_StopTimer();
    ss_SendLocalError(CurCtx().TI, CurCtx().Trans.ss_Code, CurCtx().Trans.ss_Operation, ss_MMConnectionReleasedError);
    return SS_U0;
}

u8 ss_ussdMSReleaseComplete(void)  // U01 and U1
{
    ss_SendMm(MM_RELEASE_REQ, ss_PdTi(CurCtx().TI));
    return SS_U0;
}

// Entering U0 ends the transaction.
u8 ss_Init_U0(void)
{
    ss_FreeCtxt(gp_ssCurData->CurCtx);
    return 0;
}

constexpr FsmEvtFunc_t kGene[] = {{&ss_EvtReleaseInd, ss_mmReleaseInd_Gene}};
constexpr FsmEvtFunc_t kU0[] = {{&ss_EvtActionReq, ss_apiActionReq_U0}};
constexpr FsmEvtFunc_t kU01[] = {
    {&ss_EvtEstabCnf, ss_mmEstabCnf_U01},   {&ss_EvtEstabErr, ss_mmEstabErr_U01},
    {&ss_EvtServReqAck, ss_mmServReq_U01},  {&ss_EvtTimer0, ss_Timer0Exp},
    {&ss_EvtReleaseInd, ss_mmReleaseInd},   {&ss_EvtUssdRelComp, ss_ussdMSReleaseComplete},
};
constexpr FsmEvtFunc_t kU1[] = {
    {&ss_EvtTimer0, ss_Timer0Exp},
    {&ss_EvtReleaseInd, ss_mmReleaseInd},
    {&ss_EvtCompRcvd, ss_componentReceived_U1},
    {&ss_EvtUssdRelComp, ss_ussdMSReleaseComplete},
};

}  // namespace

constexpr FsmState_t ss_FsmDec[SS_NB_STATE] = {
    fsm_State("GENE", kGene, fsm_Next(SS_U0)),
    {"U0", std::size(kU0), kU0, ss_Init_U0, fsm_Next(SS_U01)},
    fsm_State("U01", kU01, fsm_Next(SS_U0, SS_U1)),
    fsm_State("U1", kU1, fsm_Next(SS_U0)),
};
static_assert(fsm_NextWithin(ss_FsmDec));

Fsm_t ss_Fsm{.Name = "ss_Fsm", .StateList = ss_FsmDec, .TrcId = 0x0A, .CurState = SS_U0, .StateNb = SS_NB_STATE,
             .NbSavedEvt = 0, .SavMbx = FSM_NO_SAVE_MBX, .MainMbx = SS_MBX};
