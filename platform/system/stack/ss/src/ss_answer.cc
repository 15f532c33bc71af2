// The mobile's answers to the network's invokes in a USSD dialogue, in FACILITY or in the
// RELEASE COMPLETE that ends it (then with the Facility IE's IEI).
#include "ss_components.h"
#include "ss_internal.h"

namespace {

bool AnswerType(u8 messageType) { return messageType == SS_MT_FACILITY || messageType == SS_MT_RELEASE_COMPLETE; }

// The message around the component, to MM; the error when it does not fit.
u32 SendWithComponent(u8 ti, u8 messageType, const u8* component, u32 length)
{
    static u8 out[SS_L3_MSG_SIZE];   // the SS task's alone; too large for its stack
    const u32 size = length == 0 ? 0 : ss_EncodeMessage(out, sizeof out, ss_PdTi(ti), messageType,
                                                        component, length, false);
    if (size == 0) { return ss_USSDArgumentLengthTooLong; }
    ss_SendAir(out, size);
    return ss_NoError;
}

}  // namespace

u32 ss_SendNetworkReturnResultMsg(const api_SsUSSDParams_t& Req, u8 MessageType)
{
    const u32 code = CurCtx().Trans.ss_Code;
    if (!ss_IsUssd(code)) { return ss_InvalidUSSDServiceCode; }
    if (!AnswerType(MessageType)) { return ss_InvalidUSSDMessageTypeError; }
    // The dialogue's operation decides the result's contents; phase 1 answers with IA5 data.
    const u8 operation = static_cast<u8>(code == ss_USSD_V1 ? ss_ProcessUnstructuredSSData : CurCtx().Trans.ss_Operation);
    static u8 component[SS_L3_MSG_SIZE];
    u32 length;
    if (operation == ss_ProcessUnstructuredSSData) {
        const auto& data = Req.ss_USSDParamSel.ss_USSDUserData;
        if (data.ss_IA5StringLength > API_SS_IA5_STRING_SIZE) { return ss_USSDIA5StringTooLong; }
        length = ss_EncodeUssdResult(component, sizeof component, CurCtx().Trans.InvokeID, operation, 0,
                                     data.ss_IA5String, data.ss_IA5StringLength);
    } else {
        const auto& args = Req.ss_USSDParamSel.ss_USSDArgs;
        if (args.ss_USSDStringLength > API_SS_USSD_STRING_SIZE) { return ss_USSDArgumentLengthTooLong; }
        length = ss_EncodeUssdResult(component, sizeof component, CurCtx().Trans.InvokeID, operation,
                                     args.ss_USSDDataCodingScheme, args.ss_USSDString, args.ss_USSDStringLength);
    }
    return SendWithComponent(CurCtx().TI, MessageType, component, length);
}

u32 ss_SendNetworkReturnErrorMsg(u8 MessageType, u8 Ti, u8 InvokeId, u32 ErrorSelector, u8 ErrorCode)
{
    if (ErrorSelector > 3) { return ss_InvalidUSSDErrorCode; }
    if (!AnswerType(MessageType)) { return ss_InvalidUSSDMessageTypeError; }
    u8 component[16];
    const u32 length = ss_EncodeReturnError(component, sizeof component, InvokeId, ErrorCode);
    return SendWithComponent(Ti, MessageType, component, length);
}

u32 ss_SendNetworkRejectMsg(u8 MessageType, u8 InvokeId, u32 ProblemTag, u8 ProblemCode)
{
    if (ProblemTag < 0x80 || ProblemTag > 0x83) { return ss_InvalidUSSDProblemCodeTag; }
    if (!AnswerType(MessageType)) { return ss_InvalidUSSDMessageTypeError; }
    u8 component[16];
    const u32 length = ss_EncodeReject(component, sizeof component, InvokeId, static_cast<u8>(ProblemTag), ProblemCode);
    return SendWithComponent(CurCtx().TI, MessageType, component, length);
}

u32 ss_SendNetworkNoFacilityIEMsg(u8 MessageType)
{
    if (MessageType != SS_MT_RELEASE_COMPLETE) { return ss_InvalidUSSDMessageTypeError; }
    const u8 out[2] = {ss_PdTi(CurCtx().TI), SS_MT_RELEASE_COMPLETE};
    ss_SendAir(out, sizeof out);
    return ss_NoError;
}
