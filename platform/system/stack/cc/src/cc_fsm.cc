// The states of cc_Fsm and their transitions: in this state, on this event, run this handler.
// State 0 holds what every state does unless it has a transition of its own.
#include "cc_internal.h"

namespace {

// Four DTMF events share cc_EndProcDtmf_Gene because a rejected start, an acknowledged stop and
// the expiry of T336 or T337 all finish the exchange and let the next key go out. The network's
// FACILITY is taken here too, whereas the mobile's own facility request has an entry in U10 alone.
constexpr FsmEvtFunc_t kGene[] = {
    {&cc_apiIDiscReq, cc_apiDiscReq_Gene},
    {&cc_Disconnect, cc_Disconnect_Gene},
    {&cc_Release, cc_Release_Gene},
    {&cc_ReleaseCmpl, cc_ReleaseCmpl_Gene},
    {&cc_StatusEnquiry, cc_StatusEnquiry_Gene},
    {&cc_rrIChanModeInd, cc_rrChanMode_Gene},
    {&cc_mmIReleaseInd, cc_mmReleaseInd_Gene},
    {&cc_mmIEstabErr, cc_mmReleaseInd_Gene},
    {&cc_Progress, cc_Progress_Gene},
    {&cc_UserInfo, cc_UserInfo_Gene},
    {&cc_apiIUserInfoReq, cc_apiUserInfoReq_Gene},
    {&cc_Status, cc_Status_Gene},
    {&cc_apiIStartDtmfReq, cc_apiStartDtmfReq_Gene},
    {&cc_apiIStopDtmfReq, cc_apiStopDtmfReq_Gene},
    {&cc_StartDtmfAck, cc_AckProcDtmf_Gene},
    {&cc_StartDtmfRej, cc_EndProcDtmf_Gene},
    {&cc_StopDtmfAck, cc_EndProcDtmf_Gene},
    {&cc_T336Exp, cc_EndProcDtmf_Gene},
    {&cc_T337Exp, cc_EndProcDtmf_Gene},
    {&cc_Facility, cc_Facility_Gene},
};

// With no call yet, a disconnect request is swallowed instead of reaching the general handler, and
// DISCONNECT or RELEASE from the network is answered with a STATUS.
constexpr FsmEvtFunc_t kU0[] = {
    {&cc_apiISetupReq, cc_apiSetupReq_U0},
    {&cc_apiIDiscReq, cc_DoNothing},
    {&cc_Setup, cc_Setup_U0},
    {&cc_Disconnect, cc_InconState},
    {&cc_Release, cc_InconState},
    {&cc_mmIReleaseInd, cc_mmReleaseInd_U0},
    {&cc_rrIChanModeInd, cc_rrChanMode_U0},
};

// A connection released while it is being established is treated like a failed establishment,
// hence the shared handler in place of the general one.
constexpr FsmEvtFunc_t kU01[] = {
    {&cc_mmIServReq, cc_mmServReq_U01},
    {&cc_mmIEstabCnf, cc_mmEstabCnf_U01},
    {&cc_T303Exp, cc_T303Exp_U01},
    {&cc_apiIDiscReq, cc_apiDiscReq_U01},
    {&cc_mmIEstabErr, cc_mmEstabErr_U01},
    {&cc_mmIReleaseInd, cc_mmEstabErr_U01},
    {&cc_TRETRYExp, cc_TRetryExp_U01},
    {&cc_TWAITLUExp, cc_TWaitLuExp_U01},
    {&cc_mmILocUpStaInd, cc_DoNothing},   // acts only while TWAITLU runs, which is never started
    {&cc_mmIPageBeginInd, cc_mmPageBegin_U01},
};

// CALL PROCEEDING and ALERTING have no state of their own in this table: the call stays in U1
// until it connects or is cleared, so the expiries of both T303 and T310 are handled here.
constexpr FsmEvtFunc_t kU1[] = {
    {&cc_CallProceeding, cc_CallProceeding_U1},
    {&cc_Alert, cc_Alerting_U1},
    {&cc_Connect, cc_Connect_U1},
    {&cc_T303Exp, cc_TimerCallClear},
    {&cc_T310Exp, cc_TimerCallClear},
    {&cc_apiIDiscReq, cc_apiDiscReq_U1},
};

constexpr FsmEvtFunc_t kU6[] = {
    {&cc_apiICallConfReq, cc_apiCallConfReq_U6},
    {&cc_apiIRelCmptReq, cc_TrsnApiRelCmpt},
};

constexpr FsmEvtFunc_t kU8[] = {
    {&cc_ConnectAck, cc_ConnectAck_U8},
    {&cc_T313Exp, cc_TimerCallClear},
};

// The alert request does not lead to a separate state; the connect request is what takes the call
// on to U8.
constexpr FsmEvtFunc_t kU9[] = {
    {&cc_apiIAlertReq, cc_apiAlertReq_U9},
    {&cc_apiIConnectReq, cc_apiConnectReq_U9},
};

// Losing the connection has its own handler here, since an active call is the one that can go on
// to CC_ST_REEST. Hold, multiparty, transfer and modify requests and their guard timers are
// confined to this state.
constexpr FsmEvtFunc_t kU10[] = {
    {&cc_mmIReleaseInd, cc_mmReleaseInd_U10},
    {&cc_T323Exp, cc_TimerCallClear},
    {&cc_apiICallHoldReq, cc_apiCallHoldReq_U10},
    {&cc_HoldAck, cc_HoldAck_U10},
    {&cc_HoldRej, cc_HoldRej_U10},
    {&cc_apiICallRtrvReq, cc_apiCallRtrvReq_U10},
    {&cc_RtrvAck, cc_RtrvAck_U10},
    {&cc_RtrvRej, cc_RtrvRej_U10},
    {&cc_apiINotifyReq, cc_apiNotifyReq_U10},
    {&cc_Notify, cc_Notify_U10},
    {&cc_CongCtrl, cc_CongCtrl_U10},
    {&cc_apiIFacilityReq, cc_apiFacilityReq_U10},
    {&cc_TMPTYExp, cc_TMPTYExp_U10},
    {&cc_TECTExp, cc_TECTExp_U10},
    {&cc_apiIModifyReq, cc_apiModifyReq_U10},
    {&cc_ModifyCmplt, cc_ModifyCmplt_U10},
    {&cc_ModifyRej, cc_ModifyRej_U10},
    {&cc_Modify, cc_Modify_U10},
    {&cc_apiIModifyCmpltReq, cc_apiModifyCmpltReq_U10},
    {&cc_apiIModifyRejReq, cc_apiModifyRejReq_U10},
};

// A MODIFY COMPLETE may still arrive for a change begun in U10; it is ignored here, as in U12 and
// U19, because the call is being cleared.
constexpr FsmEvtFunc_t kU11[] = {
    {&cc_apiIRelCmptReq, cc_TrsnApiRelCmpt},
    {&cc_T305Exp, cc_T305Exp_U11},
    {&cc_ModifyCmplt, cc_DoNothing},
};

constexpr FsmEvtFunc_t kU12[] = {
    {&cc_apiIRelReq, cc_apiRelReq_U12},
    {&cc_Disconnect, cc_InconState},
    {&cc_ModifyCmplt, cc_DoNothing},
};

// RELEASE has its own handler because both sides may release at once; RELEASE COMPLETE is left to
// the general table.
constexpr FsmEvtFunc_t kU19[] = {
    {&cc_Disconnect, cc_InconState},
    {&cc_Release, cc_Release_U19},
    {&cc_T308Exp, cc_T308Exp_U19},
    {&cc_ModifyCmplt, cc_DoNothing},
};

constexpr FsmEvtFunc_t kReest[] = {
    {&cc_apiIDiscReq, cc_apiDiscReq_REEST},
    {&cc_mmIReestabCnf, cc_mmReestabCnf_REEST},
    {&cc_mmIReestabErr, cc_mmReestabErr_REEST},
    {&cc_TS10Exp, cc_TS10Exp_REEST},
};

}  // namespace

// The position in the array is the state number, so the entries must follow the order of the
// CC_ST_ values, with the general table at 0. U0 is written out in full because it also names
// cc_InitU0. A missing entry at the end would be zero-filled without a compile error.
constexpr FsmState_t cc_FsmDec[CC_ST_COUNT] = {
    fsm_State("cc_GENE", kGene, fsm_Next(CC_ST_U0, CC_ST_U8, CC_ST_U11, CC_ST_U12)),
    {"cc_U0", std::size(kU0), kU0, cc_InitU0, fsm_Next(CC_ST_U01, CC_ST_U6)},
    fsm_State("cc_U01", kU01, fsm_Next(CC_ST_U0, CC_ST_U1)),
    fsm_State("cc_U1", kU1, fsm_Next(CC_ST_U0, CC_ST_U10, CC_ST_U11)),
    fsm_State("cc_U6", kU6, fsm_Next(CC_ST_U0, CC_ST_U9)),
    fsm_State("cc_U8", kU8, fsm_Next(CC_ST_U10, CC_ST_U11)),
    fsm_State("cc_U9", kU9, fsm_Next(CC_ST_U8)),
    fsm_State("cc_U10", kU10, fsm_Next(CC_ST_U0, CC_ST_U11, CC_ST_REEST)),
    fsm_State("cc_U11", kU11, fsm_Next(CC_ST_U0, CC_ST_U19)),
    fsm_State("cc_U12", kU12, fsm_Next(CC_ST_U19)),
    fsm_State("cc_U19", kU19, fsm_Next(CC_ST_U0)),
    fsm_State("cc_REEST", kReest, fsm_Next(CC_ST_U0, CC_ST_U10)),
};
static_assert(fsm_NextWithin(cc_FsmDec));

// Not the same as leaving the event out of a table: the explicit entry keeps state 0's handler
// from running.
u8 cc_DoNothing(void) { return 0; }

// DISCONNECT or RELEASE where the call cannot take it.
u8 cc_InconState(void)
{
    // Cause 98 in TS 24.008 is a message type not compatible with the protocol state. The handler
    // just reports it and leaves the call as it is.
    cc_EncSdStatus(98);
    return 0;
}
