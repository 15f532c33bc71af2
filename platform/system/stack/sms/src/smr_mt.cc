// SMR MT: the relay layer of a short message the network delivers. The TPDU goes to the stack
// interface task, whose report (RP-ACK or RP-ERROR) is awaited for 20 s; without it the
// transfer is aborted and reported as {0, 1, 1}.
#include <iterator>

#include "sms_internal.h"

namespace {

enum : u8 { GENE, IDLE, WAIT_API_REPORT, NB_STATES };

constexpr u8 kConnectionFailure = 1;
constexpr u8 kRequestRefused = 96;

smr_MTData_t& Mt() { return sms_Ctx().MTSmr; }

u8 Released()
{
    sms_StopTimer(SMR_TR2M_EXP);
    return IDLE;
}

u8 Idle_RpData()
{
    Mt().MsgRef = sms_Ctx().RxRp.Ref;
    smr_SendSmsPPReceiveInd(sms_Take());
    sms_StartTimer(SMR_TR2M_EXP, SMS_TR2M_TICKS);
    return WAIT_API_REPORT;
}

u8 Idle_ErrorInd()
{
    sms_Post(sms_Take(), SMSPP_ERROR_IND, API_MBX);
    return 0;
}

u8 Idle_Error(u8 cause)
{
    Mt().MsgRef = sms_Ctx().RxRp.Ref;
    smr_SendRpError(SMS_MT, Mt().MsgRef, cause);
    return 0;
}
u8 Idle_Error95() { return Idle_Error(RP_CAUSE_INVALID_MANDATORY); }
u8 Idle_Error97() { return Idle_Error(RP_CAUSE_TYPE_NON_EXISTENT); }

// The stack interface task's report, checked before anything is sent: a path other than 0 or
// 1, a window outside its block, too little head room or RP-User-Data longer than a TPDU is
// refused with {0, 1, 96}, and the report is still awaited.
bool ReportIsSound()
{
    Msg_t* msg = sms_Ctx().RecMsg;
    u8* data = nullptr;
    u32 len = 0;
    if (sms_BodySize(msg) < offsetof(IlBody_t, Data) || !sms_Window(msg, &data, &len)) { return false; }
    const u8 path = il_Body(msg)->Hdr.Raw[0];
    if (path > SMS_PATH_GPRS) { return false; }
    const u8 room = path == SMS_PATH_CS ? API_SMS_CS_DATA_OFFSET : API_SMS_PS_DATA_OFFSET;
    return il_Body(msg)->DataOffset >= room && len <= SMS_TPDU_MAX;
}

u8 SendReport(bool ok, const smspp_ErrorReq_t& err)
{
    sms_Data_t& c = sms_Ctx();
    if (!ReportIsSound() || (!ok && err.CauseLen != 1 && err.CauseLen != 2)) {
        sxs_fprintf(SMS_TRC | SXS_TRC_LEVEL(1), "SMS: report request refused");
        sms_SendErrorInd(0, 1, kRequestRefused, 0);
        return 0;
    }
    sms_StopTimer(SMR_TR2M_EXP);
    c.Path = il_Body(c.RecMsg)->Hdr.Raw[0];
    const bool filled = ok ? smr_FillRpAckHeader(c.RecMsg, Mt().MsgRef)
                           : smr_FillRpErrorHeader(c.RecMsg, err.CauseLen, err.Cause[0], err.Cause[1], Mt().MsgRef);
    if (filled) { sms_RunInternal(&sms_iSmcDataReqMt, sms_KeepRec()); }
    return IDLE;
}

u8 WaitReport_AckReq() { return SendReport(true, {}); }
u8 WaitReport_ErrorReq()
{
    smspp_ErrorReq_t err{};
    if (sms_BodySize(sms_Ctx().RecMsg) >= offsetof(IlBody_t, Data)) { err = *il_Hdr<smspp_ErrorReq_t>(sms_Ctx().RecMsg); }
    return SendReport(false, err);
}

u8 WaitReport_Tr2m()
{
    sms_RunInternal(&sms_iSmcAbortReqMt, nullptr);
    sms_SendErrorInd(0, 1, kConnectionFailure, 0);
    return IDLE;
}

constexpr FsmEvtFunc_t kGene[] = {
    {&sms_iReleaseInd, Released},
    {&sms_iMmpAbortInd, Released},
};
constexpr FsmEvtFunc_t kIdle[] = {
    {&sms_iRpData, Idle_RpData},
    {&sms_iSmcErrorIndMt, Idle_ErrorInd},
    {&sms_iRpError95, Idle_Error95},
    {&sms_iRpError97, Idle_Error97},
};
constexpr FsmEvtFunc_t kWaitApiReport[] = {
    {&sms_iAckReq, WaitReport_AckReq},
    {&sms_iErrorReq, WaitReport_ErrorReq},
    {&sms_iTr2m, WaitReport_Tr2m},
};

}  // namespace

constexpr FsmState_t smr_MT_FSM[] = {
    fsm_State("smr_MT_Gene", kGene, fsm_Next(IDLE)),
    fsm_State("smr_MT_Idle", kIdle, fsm_Next(WAIT_API_REPORT)),
    fsm_State("smr_MT_WaitApiReport", kWaitApiReport, fsm_Next(IDLE)),
};
static_assert(fsm_NextWithin(smr_MT_FSM));
static_assert(std::size(smr_MT_FSM) == NB_STATES);
const u8 smr_MT_FSM_NB = NB_STATES;
