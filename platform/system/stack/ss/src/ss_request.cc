// The framework's SS_ACTION_REQ: checked, then a new transaction with its REGISTER, or the
// mobile's next message in a USSD dialogue.
#include "ss_components.h"
#include "ss_internal.h"

namespace {

// Codes of one family share their checks and the shape of their argument; a code in no family is
// refused by CheckSsRequest.
enum class Family { Line, Forwarding, Waiting, Barring, UssdV2, UssdV1, None };

Family FamilyOf(u32 code)
{
    switch (code) {
    case ss_CLIP: case ss_CLIR: case ss_COLP: case ss_COLR: case ss_CNAP: return Family::Line;
    case ss_CFA: case ss_CFU: case ss_CFC: case ss_CFB: case ss_CFNRY: case ss_CFNRC: return Family::Forwarding;
    case ss_CW: return Family::Waiting;
    case ss_AllBarringSS: case ss_BarringOfOutgoingCalls: case ss_BAOC: case ss_BOIC: case ss_BOIC_ExHC:
    case ss_BarringOfIncomingCalls: case ss_BAIC: case ss_BIC_ROAM: return Family::Barring;
    case ss_USSD_V2: return Family::UssdV2;
    case ss_USSD_V1: return Family::UssdV1;
    default: return Family::None;
    }
}

// The category is later written unchanged as the BER tag of the basic service, and 0 leaves that
// element out.
bool BasicServiceValid(u8 category) { return category == 0 || category == 0x82 || category == 0x83; }

u32 CheckForwarding(u32 op, const api_SsCallForwardingParams_t& p)
{
    // The range test relies on the operations from ss_Register to ss_Interrogate having
    // consecutive values.
    if (op < ss_Register || op > ss_Interrogate) { return ss_InvalidOperationError; }
    if (!BasicServiceValid(p.ss_ServiceCodeCategory)) { return ss_InvalidParameterError; }
    // Number, subaddress and time are sent with a registration only, so other operations skip
    // their checks.
    if (op != ss_Register) { return ss_NoError; }
    // The lengths bound what the encoder later reads from the request's arrays; a length equal to
    // the array size passes. The time may be 5 to 30, both included, and is looked at only when
    // flagged present.
    if (p.ss_ForwardedToNumberLength > API_SS_NUMBER_SIZE || p.ss_ForwardedToSubaddressLength > API_SS_SUBADDRESS_SIZE ||
        (p.ss_bNoReplyConditionTimePresent != 0 &&
         (p.ss_NoReplyConditionTime < 5 || p.ss_NoReplyConditionTime > 30))) {
        return ss_InvalidParameterError;
    }
    return ss_NoError;
}

// Passwords are demanded before the start because the network asks for them in the middle of the
// transaction, when AnswerPassword can only use the stored request. Each presence flag must be
// exactly 1, and the first one missing decides the error.
u32 CheckBarring(u32 op, const api_SsCallBarringParams_t& p)
{
    switch (op) {
    case ss_Activate:
    case ss_Deactivate:
        if (!BasicServiceValid(p.ss_ServiceCodeCategory)) { return ss_InvalidParameterError; }
        return p.bPasswordPresent == 1 ? ss_NoError : ss_PasswordMissingError;
    // The basic service is not checked here, as ArgumentOf leaves it out of a barring
    // interrogation.
    case ss_Interrogate: return ss_NoError;
    case ss_RegisterPassword:
        if (p.bPasswordPresent != 1) { return ss_PasswordMissingError; }
        if (p.bNewPasswordPresent != 1) { return ss_NewPasswordMissingError; }
        return p.bNewPasswordAgainPresent == 1 ? ss_NoError : ss_NewPasswordAgainMissingError;
    default: return ss_InvalidOperationError;
    }
}

// A request other than USSD: 0 when it may start.
u32 CheckSsRequest(const api_SsActionReq_t& req)
{
    // USSD codes would end in the default branch; ss_StartMSInitiatedTransaction sends them
    // another way.
    const u32 op = req.ss_Operation;
    switch (FamilyOf(req.ss_Code)) {
    case Family::Line: return op == ss_Interrogate ? ss_NoError : ss_InvalidOperationError;
    case Family::Forwarding: return CheckForwarding(op, req.ss_Params.ss_CallForwardingParams);
    case Family::Waiting:
        if (op != ss_Activate && op != ss_Deactivate && op != ss_Interrogate) { return ss_InvalidOperationError; }
        return BasicServiceValid(req.ss_Params.ss_CallWaitingParams.ss_ServiceCodeCategory) ? ss_NoError
                                                                                             : ss_InvalidParameterError;
    case Family::Barring: return CheckBarring(op, req.ss_Params.ss_CallBarringParams);
    default: return ss_InvalidServiceCodeError;
    }
}

// The argument of the REGISTER of a request other than USSD.
ss_SsInvokeArgs_t ArgumentOf(const api_SsActionReq_t& req)
{
    // Starting from zeros, each optional field left unset is omitted by the encoder. The number
    // and subaddress are pointers into req, so req must live until the encoding is done.
    ss_SsInvokeArgs_t args{};
    // Registering a password sends the SS code bare, without the sequence and thus without a basic
    // service.
    args.sequence = req.ss_Operation != ss_RegisterPassword;
    args.ssCode = static_cast<u8>(req.ss_Code);
    // Outside forwarding, an interrogation sends the SS code alone, even if the request names a
    // basic service.
    if (req.ss_Operation == ss_Interrogate && FamilyOf(req.ss_Code) != Family::Forwarding) { return args; }
    const api_SsActionReqParams_t& p = req.ss_Params;
    switch (FamilyOf(req.ss_Code)) {
    case Family::Forwarding: {
        const api_SsCallForwardingParams_t& f = p.ss_CallForwardingParams;
        args.basicServiceTag = f.ss_ServiceCodeCategory;
        args.basicService = f.ss_ServiceCode;
        if (req.ss_Operation == ss_Register) {
            args.number = f.ss_ForwardedToNumber;
            args.numberLength = f.ss_ForwardedToNumberLength;
            args.subaddress = f.ss_ForwardedToSubaddress;
            args.subaddressLength = f.ss_ForwardedToSubaddressLength;
            // 0 can stand for absent because CheckForwarding lets no time below 5 through.
            args.noReplyTime = f.ss_bNoReplyConditionTimePresent != 0 ? f.ss_NoReplyConditionTime : 0;
        }
        break;
    }
    case Family::Waiting:
        args.basicServiceTag = p.ss_CallWaitingParams.ss_ServiceCodeCategory;
        args.basicService = p.ss_CallWaitingParams.ss_ServiceCode;
        break;
    case Family::Barring:
        if (args.sequence) {
            args.basicServiceTag = p.ss_CallBarringParams.ss_ServiceCodeCategory;
            args.basicService = p.ss_CallBarringParams.ss_ServiceCode;
        }
        break;
    default: break;
    }
    return args;
}

// The REGISTER of the new transaction CurCtx into its L3Msg; false when it does not fit.
bool BuildRegister(const api_SsActionReq_t& req)
{
    // The invoke ID of the first component is the transaction's TI. Registering forwarding with
    // just a 7-octet number gives a component of 22 octets, and with header, Facility element and
    // version indicator a REGISTER of 29.
    ss_Ctxt_t& ctx = CurCtx();
    const api_SsUSSDParams_t& u = req.ss_Params.ss_USSDParams;
    static u8 component[SS_L3_MSG_SIZE];   // the SS task's alone; too large for its stack
    u32 length;
    switch (FamilyOf(req.ss_Code)) {
    case Family::UssdV2: {
        const auto& args = u.ss_USSDParamSel.ss_USSDArgs;
        length = ss_EncodeUssdRequest(component, sizeof component, ctx.TI, args.ss_USSDDataCodingScheme,
                                      args.ss_USSDString, args.ss_USSDStringLength);
        break;
    }
    case Family::UssdV1: {
        const auto& data = u.ss_USSDParamSel.ss_USSDUserData;
        length = ss_EncodeUssdData(component, sizeof component, ctx.TI, data.ss_IA5String, data.ss_IA5StringLength);
        break;
    }
    default:
        length = ss_EncodeSsOperation(component, sizeof component, ctx.TI, static_cast<u8>(req.ss_Operation),
                                      ArgumentOf(req));
        break;
    }
    // Phase 1 USSD predates the SS version indicator.
    const bool version = FamilyOf(req.ss_Code) != Family::UssdV1;
    const u32 size = length == 0 ? 0 : ss_EncodeMessage(ctx.L3Msg, sizeof ctx.L3Msg, ss_PdTi(ctx.TI), SS_MT_REGISTER,
                                                        component, length, version);
    // L3Msg holds 225 octets, so the size fits the u8. The message waits here until
    // ss_mmEstabCnf_U01 sends it.
    ctx.L3MsgLenInBytes = static_cast<u8>(size);
    return size != 0;
}

// A new USSD dialogue: 0 when it may start.
u32 CheckUssdRegister(const api_SsActionReq_t& req)
{
    const api_SsUSSDParams_t& u = req.ss_Params.ss_USSDParams;
    const bool v2 = req.ss_Code == ss_USSD_V2;
    if (u.ss_USSDComponentType != ss_USSDInvoke) { return ss_InvalidUSSDComponentError; }
    // Each USSD version has a single operation by which the mobile may open a dialogue.
    if (req.ss_Operation != (v2 ? ss_ProcessUnstructuredSSRequest : ss_ProcessUnstructuredSSData)) {
        return ss_InvalidUSSDOperation;
    }
    // The string length is checked in the member that belongs to the version, before the encoder
    // copies that many octets.
    if (v2 && u.ss_USSDParamSel.ss_USSDArgs.ss_USSDStringLength > API_SS_USSD_STRING_SIZE) {
        return ss_USSDArgumentLengthTooLong;
    }
    if (!v2 && u.ss_USSDParamSel.ss_USSDUserData.ss_IA5StringLength > API_SS_IA5_STRING_SIZE) {
        return ss_USSDIA5StringTooLong;
    }
    // A dialogue starts only when the SIM has no transaction at all, USSD or not. This comes last,
    // so a malformed request gets its own error even while another transaction runs.
    return gp_ssCurData->ssTransactionsInProgress != 0 ? ss_USSDBusy : ss_NoError;
}

u32 StartTransaction(const api_SsActionReq_t& req)
{
    const u8 ti = ss_AllocTI();
    if (ti == API_SS_NO_TI) { return ss_TIAllocationError; }
    ss_Ctxt_t* ctx = ss_NewCtxt(ti, req.ss_Code, req.ss_Operation);
    // ss_NewCtxt has already given the TI back, so nothing is left to undo; lack of memory is
    // reported like lack of a TI.
    if (ctx == nullptr) { return ss_TIAllocationError; }
    // The copy outlives the request, for the passwords the network may ask for later.
    ctx->ss_Params = req.ss_Params;
    // BuildRegister works on CurCtx, and on success the context stays current for the event the
    // caller runs next.
    gp_ssCurData->CurCtx = ctx;
    if (!BuildRegister(req)) {
        // Gives back the TI, the queue entry and the counts, and clears CurCtx, so a failed start
        // leaves no trace.
        ss_FreeCtxt(ctx);
        return ss_InvalidParameterError;
    }
    return ss_NoError;
}

bool UssdOperationValid(const api_SsActionReq_t& req, bool ending)
{
    if (req.ss_Code == ss_USSD_V1) { return req.ss_Operation == ss_ProcessUnstructuredSSData; }
    // Ending a dialogue also allows ss_ProcessUnstructuredSSRequest. Otherwise first repeats
    // ss_UnstructuredSSRequest, so the test below adds nothing.
    const u32 first = ending ? ss_ProcessUnstructuredSSRequest : ss_UnstructuredSSRequest;
    return req.ss_Operation == first || req.ss_Operation == ss_UnstructuredSSRequest ||
           req.ss_Operation == ss_UnstructuredSSNotify;
}

// The mobile's component in a dialogue, in FACILITY or RELEASE COMPLETE.
u32 SendComponent(const api_SsActionReq_t& req, u8 messageType)
{
    const api_SsUSSDParams_t& u = req.ss_Params.ss_USSDParams;
    // The answer must carry the ID of the network's last invoke, so that the network can match the
    // two.
    const u8 invokeId = CurCtx().Trans.InvokeID;
    switch (u.ss_USSDComponentType) {
    case ss_USSDReturnResult: return ss_SendNetworkReturnResultMsg(u, messageType);
    case ss_USSDReturnError: {
        const auto& e = u.ss_USSDParamSel.ss_USSDError;
        return ss_SendNetworkReturnErrorMsg(messageType, CurCtx().TI, invokeId, e.ss_USSDErrorSelector,
                                            static_cast<u8>(e.ss_USSDErrorCode));
    }
    case ss_USSDReturnReject: {
        const auto& p = u.ss_USSDParamSel.ss_ProblemCodeTagandCode;
        return ss_SendNetworkRejectMsg(messageType, invokeId, p.ss_ProblemCodeTag, static_cast<u8>(p.ss_ProblemCode));
    }
    case ss_USSDNoComponentPresent:
        // Without a component the message is just its two header octets, which is possible only
        // for RELEASE COMPLETE.
        if (messageType == SS_MT_RELEASE_COMPLETE) { return ss_SendNetworkNoFacilityIEMsg(messageType); }
        return ss_InvalidUSSDComponentError;
    default: return ss_InvalidUSSDComponentError;
    }
}

// Sends the mobile's next message in an existing dialogue. A FACILITY leaves *evt null, so the
// machine does not run and the state stays U1; an accepted RELEASE COMPLETE sets the event that
// ends the transaction.
u32 ContinueDialogue(const api_SsActionReq_t& req, const InEvtDsc_t** evt)
{
    const api_SsUSSDParams_t& u = req.ss_Params.ss_USSDParams;
    ss_Ctxt_t* ctx = ss_getCtxtPtr(u.TI);
    if (ctx == nullptr) { return ss_NoTransactionWithTI; }
    // Set before the timer and the senders below, which find their transaction through CurCtx.
    gp_ssCurData->CurCtx = ctx;
    if (u.ss_USSDMessageType == ss_FacilityMessageType) {
        ss_StartTimer();
        if (ctx->State != SS_U1) { return ss_InvalidUSSDState; }
        if (!UssdOperationValid(req, false)) { return ss_InvalidUSSDOperation; }
        if (u.ss_USSDComponentType == ss_USSDNoComponentPresent) { return ss_InvalidUSSDComponentError; }
        return SendComponent(req, SS_MT_FACILITY);
    }
    // The MM connection is not confirmed yet, so no message can go out; the event alone releases
    // it and ends the transaction.
    if (ctx->State == SS_U01) {
        *evt = &ss_EvtUssdRelComp;
        return ss_NoError;
    }
    if (ctx->State != SS_U1) { return ss_InvalidUSSDState; }
    if (!UssdOperationValid(req, true)) { return ss_InvalidUSSDOperation; }
    // RELEASE COMPLETE has to go out before the event releases the connection that carries it. If
    // it is refused, no event is set and the dialogue stays open.
    const u32 error = SendComponent(req, SS_MT_RELEASE_COMPLETE);
    if (error == ss_NoError) { *evt = &ss_EvtUssdRelComp; }
    return error;
}

}  // namespace

// Non-USSD requests and a USSD REGISTER are checked first, then given a new transaction. Only when
// 1 is returned and *Evt is set does the caller have an event to run; ss_EvtActionReq then asks
// for the MM connection.
u32 ss_StartMSInitiatedTransaction(const api_SsActionReq_t& Req, const InEvtDsc_t** Evt)
{
    *Evt = nullptr;
    u32 error;
    if (ss_IsUssd(Req.ss_Code)) {
        switch (Req.ss_Params.ss_USSDParams.ss_USSDMessageType) {
        case ss_RegisterMessageType: error = CheckUssdRegister(Req); break;
        case ss_FacilityMessageType:
        // Returns at once because the transaction exists already; going on would start a second
        // one. The internal 0 for success becomes 1 for the caller.
        case ss_ReleaseCompleteMessageType: error = ContinueDialogue(Req, Evt); return error == ss_NoError ? 1 : error;
        default: error = ss_InvalidUSSDMessageTypeError; break;
        }
    } else {
        error = CheckSsRequest(Req);
    }
    if (error == ss_NoError) { error = StartTransaction(Req); }
    if (error != ss_NoError) { return error; }
    *Evt = &ss_EvtActionReq;
    return 1;
}
