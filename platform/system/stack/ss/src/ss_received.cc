// What the network sent in a transaction (U1): the decoded message decides between an answer,
// a report to the framework and the end of the transaction.
#include "ss_components.h"
#include "ss_internal.h"

// ss_fsm.cc declares this function too, for its U1 table; the two declarations must agree.
u8 ss_componentReceived_U1(void);

namespace {

// The digits the network's password request asks for, by its guidance.
const u8* PasswordAsked(u8 guidance)
{
    const api_SsCallBarringParams_t& p = CurCtx().ss_Params.ss_CallBarringParams;
    switch (guidance) {
    case ss_Invoke_GetPassword_EnterPw_Present: return p.ss_Password;
    case ss_Invoke_GetPassword_EnterNewPw_Present: return p.ss_newPassword;
    case ss_Invoke_GetPassword_EnterNewPwAgain_Present: return p.ss_newPasswordAgain;
    default: return nullptr;
    }
}

u8 AnswerPassword(const ss_RxMessageRoutingInfo_t& r)
{
    const u8* digits = PasswordAsked(r.ss_OperationInfo);
    u8 component[32];
    // Failures run down as zeros: no digits give length 0, which gives size 0 and the local error
    // below. The component takes 16 octets and the FACILITY around it 19, so both buffers suffice.
    const u32 length = digits == nullptr ? 0 : ss_EncodePasswordResult(component, sizeof component, r.ss_InvokeID, digits);
    u8 out[48];
    const u32 size = length == 0 ? 0 : ss_EncodeMessage(out, sizeof out, ss_PdTi(CurCtx().TI), SS_MT_FACILITY,
                                                        component, length, false);
    if (size == 0) {
        ss_EndWithLocalError(ss_UnknownComponentReceivedError);
        return SS_U0;
    }
    ss_SendAir(out, size);
    // The network answers the password; the transaction waits for it as for a USSD answer.
    ss_StartTimer();
    return SS_U1;
}

u8 Facility(const ss_RxMessageRoutingInfo_t& r)
{
    // In FACILITY the network may only invoke; a result, error or reject here ends the
    // transaction.
    if (r.ss_RxComponentType != InvokeComponent_Tag) {
        ss_EndWithLocalError(ss_UnknownComponentReceivedError);
        return SS_U0;
    }
    switch (r.ss_OperationType) {
    case ss_GetCallBarringPassword: return AnswerPassword(r);
    case ss_ProcessUnstructuredSSData:
    case ss_UnstructuredSSRequest:
    case ss_UnstructuredSSNotify:
        // The mobile's answer comes in a later request, which takes the invoke ID and operation
        // from Trans. The timer stopped on entry is not restarted here; ContinueDialogue starts it
        // when the mobile answers in FACILITY.
        CurCtx().Trans.InvokeID = r.ss_InvokeID;
        CurCtx().Trans.ss_Operation = r.ss_OperationType;
        ss_SendResult(SS_ACTION_CNF);
        return SS_U1;
    default: ss_EndWithLocalError(ss_UnknownComponentReceivedError); return SS_U0;
    }
}

u8 Register(const ss_RxMessageRoutingInfo_t& r)
{
    // Only a request or a notification can open a dialogue from the network's side. It is reported
    // as an indication, since no request of the framework is waiting for it.
    if (r.ss_RxComponentType == InvokeComponent_Tag &&
        (r.ss_OperationType == ss_UnstructuredSSRequest || r.ss_OperationType == ss_UnstructuredSSNotify)) {
        ss_SendResult(SS_ACTION_IND);
        return SS_U1;
    }
    ss_EndWithLocalError(ss_UnknownComponentReceivedError);
    return SS_U0;
}

// Reports the network's failure with the detail that fits source. The last branch takes any other
// source as a cause, so a new source needs its own branch before it.
void NetworkError(u32 source, const ss_RxMsgInfo_t& info)
{
    api_SsErrorInd_t ind{};
    ind.TI = CurCtx().TI;
    ind.ss_Code = CurCtx().Trans.ss_Code;
    ind.ss_Operation = CurCtx().Trans.ss_Operation;
    ind.ss_ErrorSource = source;
    if (source == ss_ReturnErrorComponent) {
        ind.ss_Errors.ss_NetworkErrorCode = info.Component.returnError.errorCode;
    } else if (source == ss_RejectComponent) {
        ind.ss_Errors.ss_ProblemCodeTagandCode = {info.Component.reject.problemCodeTag, info.Component.reject.problemCode};
    } else {
        ind.ss_Errors.ss_CauseIEInfo = {info.causeIE.CodingStandard, info.causeIE.Location, info.causeIE.Cause};
    }
    ss_SendErrorInd(ind);
}

u8 ReleaseComplete(const ss_RxMessageRoutingInfo_t& r)
{
    const ss_RxMsgInfo_t& info = CurCtx().Trans.rxMsgInfo;
    switch (r.ss_RxComponentType) {
    case ReturnResultComponent_Tag: ss_SendResult(SS_ACTION_CNF); break;
    case ReturnErrorComponent_Tag: NetworkError(ss_ReturnErrorComponent, info); break;
    case RejectComponent_Tag: NetworkError(ss_RejectComponent, info); break;
    default:
        // A Facility element whose component is none of the three above is an error.
        // ss_EndWithLocalError releases the MM connection itself, so this path returns before the
        // release below.
        if (r.ss_RxIEIType == FacilityIEI_Tag) {
            ss_EndWithLocalError(ss_UnknownComponentReceivedError);
            return SS_U0;
        }
        if (r.ss_RxIEIType == CauseIEI_Tag) {
            NetworkError(ss_CauseIE, info);
        } else {
            // With neither a component nor a cause the network has simply ended the transaction,
            // which counts as a confirmation.
            ss_SendResult(SS_ACTION_CNF);
        }
        break;
    }
    ss_SendMm(MM_RELEASE_REQ, ss_PdTi(CurCtx().TI));
    return SS_U0;
}

}  // namespace

// Runs as the U1 handler of ss_EvtCompRcvd, with rxMsgPtr and rxMsgLen set beforehand. The decoder
// fills Trans in the context, and the routing info it returns picks the handler. The value
// returned is the next state: U0 makes the machine free the context, so references into it must
// not outlive this call.
u8 ss_componentReceived_U1(void)
{
    ss_Ctxt_t& ctx = CurCtx();
    ss_StopTimer();
    const ss_RxMessageRoutingInfo_t r = ss_DecodeRxMsg(ctx.rxMsgPtr, ctx.rxMsgLen, &ctx.Trans);
    switch (r.ss_RxMessageType) {
    case ss_FacilityMessageType: return Facility(r);
    case ss_RegisterMessageType: return Register(r);
    case ss_ReleaseCompleteMessageType: return ReleaseComplete(r);
    default: ss_EndWithLocalError(ss_UnknownComponentReceivedError); return SS_U0;
    }
}
