// The USSD dialogue procedures: one the application opened (CFW_SsAoProc) and one the network
// opened (CFW_SsMtAoProc), and the reports both read in the open state.
#include "ss_internal.h"

using namespace cfw_ss;

namespace {

bool IsReleaseComplete(UINT32 type) { return type == ss_ReleaseCompleteMessageType; }

// Rules a report does not meet: a RELEASE COMPLETE or an unreadable message ends the dialogue.
bool Uncovered(HAO hAo, UINT32 type)
{
    if (type == ss_ReleaseCompleteMessageType || type == ss_InvalidSSMessageType) {
        End(hAo);
        return true;
    }
    // A FACILITY or REGISTER gets here: false travels up through Report and OpenDialogue to the
    // procedure, which declines the event and leaves the dialogue open.
    return false;
}

// Returns true once the report is dealt with. By then End may have run, so callers must not use
// hAo or rec after a true result; inside, each End is followed directly by a return.
bool PhaseTwo(HAO hAo, SS_SM_INFO* rec, const api_SsActionCnf_t& cnf, bool network)
{
    const UINT32 type = cnf.ss_ReturnResult.ss_RxMessageType;
    const UINT32 component = cnf.ss_ReturnResult.ss_RetRslt.ss_USSD.ss_USSDNetworkComponentType;
    const UINT32 op = cnf.ss_Operation;
    // Kept for the application's next message: BodyFor answers a phase 2 dialogue with this
    // operation, and with option 3 decides from it whether a string is required.
    rec->nApi_SS_Operation = static_cast<UINT16>(op);
    // The answer to the mobile's own request is judged by message type alone: RELEASE COMPLETE
    // delivers the string with option 2 and ends, FACILITY delivers it with option 1 and waits for
    // more.
    if (op == ss_ProcessUnstructuredSSRequest) {
        if (IsReleaseComplete(type)) {
            (void)PostString(hAo, cnf, 2);
            End(hAo);
            return true;
        }
        if (type == ss_FacilityMessageType) {
            (void)PostString(hAo, cnf, 1);
            return true;
        }
        return Uncovered(hAo, type);
    }
    if (op != ss_UnstructuredSSRequest && op != ss_UnstructuredSSNotify) { return false; }
    // A notification inside a running dialogue is acknowledged at once, without waiting for the
    // application. No release follows, unlike a notification that opens its own dialogue in
    // CFW_SsMtAoProc.
    if (op == ss_UnstructuredSSNotify) { (void)CFW_SendFacilityMsg(SimOf(hAo), rec->nTI); }
    if (component == ss_USSDInvoke) {
        if (type == ss_FacilityMessageType) {
            (void)PostString(hAo, cnf, op == ss_UnstructuredSSRequest ? 1 : 0);
            return true;
        }
        if (type == ss_RegisterMessageType) { return false; }
        // Only a dialogue the network opened reports this; in the application's own dialogue the
        // same message falls through to Uncovered, which ends it without an event.
        if (network && IsReleaseComplete(type)) {
            // The network closed the dialogue while the device was to answer.
            CFW_SS_USSD_IND_INFO* info = InfoOf(cnf, 6);
            if (info != nullptr) {
                (void)CFW_PostNotifyEvent(EV_CFW_SS_USSD_IND, static_cast<UINT32>(reinterpret_cast<uintptr_t>(info)),
                                          cnf.ss_Code, TransOf(hAo), 0);
            }
            End(hAo);
            return true;
        }
    } else if (component == ss_USSDReturnResult) {
        // One flag drives both option and lifetime, so option 2 goes with an ended dialogue and
        // option 1 with an open one.
        const bool release = IsReleaseComplete(type);
        if (release || type == ss_FacilityMessageType) {
            (void)PostString(hAo, cnf, release ? 2 : 1);
            if (release) { End(hAo); }
            return true;
        }
    } else if (component == ss_USSDNoComponentPresent) {
        (void)PostString(hAo, cnf, 2);
        End(hAo);
        return true;
    }
    return Uncovered(hAo, type);
}

// Unlike PhaseTwo this records no operation, because BodyFor uses ss_ProcessUnstructuredSSData for
// the phase 1 options whatever the record holds.
bool PhaseOne(HAO hAo, const api_SsActionCnf_t& cnf)
{
    const UINT32 type = cnf.ss_ReturnResult.ss_RxMessageType;
    const UINT32 component = cnf.ss_ReturnResult.ss_RetRslt.ss_USSD.ss_USSDNetworkComponentType;
    if (component == ss_USSDReturnResult && (IsReleaseComplete(type) || type == ss_FacilityMessageType)) {
        (void)PostString(hAo, cnf, IsReleaseComplete(type) ? 2 : 1);
        if (IsReleaseComplete(type)) { End(hAo); }
        return true;
    }
    // Without a component the dialogue is over whatever the message type, even for a FACILITY.
    if (component == ss_USSDNoComponentPresent) {
        (void)PostString(hAo, cnf, 2);
        End(hAo);
        return true;
    }
    if (component == ss_USSDInvoke && type == ss_FacilityMessageType) {
        (void)PostString(hAo, cnf, 1);
        return true;
    }
    return Uncovered(hAo, type);
}

// Sorts a report by the kind of result it carries. False means it was not for this dialogue or not
// expected, and the caller declines it.
bool Report(HAO hAo, SS_SM_INFO* rec, const api_SsActionCnf_t& cnf, bool network)
{
    switch (cnf.ss_ReturnResult.ss_RetRsltInfoPresence) {
    case ss_NoRetRsltInfoPresent:
        (void)ss_Api_Cnf_No_Retresult(hAo, &cnf, rec);
        End(hAo);
        return true;
    case ss_USSDV2ResultsPresent:
        // A report for another transaction stops at the TI comparison, before it can change the
        // record or end this dialogue.
        return cnf.TI == rec->nTI && PhaseTwo(hAo, rec, cnf, network);
    case ss_USSDV1ResultsPresent:
        return cnf.TI == rec->nTI && PhaseOne(hAo, cnf);
    default:
        // The order matters: for a network dialogue the test stops at !network, so Uncovered is
        // not called and a RELEASE COMPLETE of this kind does not end it.
        return !network && Uncovered(hAo, cnf.ss_ReturnResult.ss_RxMessageType);
    }
}

// The procedure started again with the next message of the dialogue.
void NextMessage(HAO hAo, SS_SM_INFO* rec)
{
    // A start with nothing queued is harmless; only CFW_SsSendUSSD filling pMsg gives it work.
    if (rec->pMsg == nullptr) { return; }
    if (SendPending(hAo, rec)) {
        (void)CFW_PostNotifyEvent(EV_CFW_SS_SEND_USSD_RSP, 0, rec->nApi_SS_Code, TransOf(hAo), 0);
        End(hAo);
    }
}

}  // namespace

// The result tells whether the message was a RELEASE COMPLETE, not whether sending worked; callers
// use it to decide on ending the dialogue. rec->pMsg must not be null.
bool cfw_ss::SendPending(HAO hAo, SS_SM_INFO* rec)
{
    auto* body = static_cast<api_SsActionReq_t*>(rec->pMsg);
    // Emptying the slot lets CFW_SsSendUSSD accept the dialogue's next message; it refuses while
    // pMsg is set.
    rec->pMsg = nullptr;
    // Read before the send, since the body is handed over there and not touched again.
    const bool release = body->ss_Params.ss_USSDParams.ss_USSDMessageType == ss_ReleaseCompleteMessageType;
    const UINT32 r = CFW_SendSclMessage(API_SS_ACTION_REQ, body, SimOf(hAo));
    if (r != ERR_SUCCESS) { sxs_fprintf(kTrace, "SS: request not sent (0x%x)", r); }
    return release;
}

bool cfw_ss::OpenDialogue(HAO hAo, SS_SM_INFO* rec, const CFW_EV* ev, bool network)
{
    switch (ev->nEventId) {
    case API_SS_TI_IND:
        // The application's dialogue starts with kNoTi and learns its transaction here; Report and
        // the error check below compare against it.
        rec->nTI = Body<api_SsTIInd_t>(ev)->TI;
        (void)CFW_SetUTI(hAo, rec->nTI, 2);
        return true;
    case API_SS_ERROR_IND: {
        const auto* err = Body<api_SsErrorInd_t>(ev);
        // The TI is compared for USSD errors only; an error with another service code is taken
        // whatever its TI.
        if (IsUssd(err->ss_Code) && err->TI != rec->nTI) { return false; }
        (void)ss_Api_Err_Ind(hAo, err, rec);
        End(hAo);
        return true;
    }
    case API_SS_ACTION_CNF: return Report(hAo, rec, *Body<api_SsActionCnf_t>(ev), network);
    default: return false;
    }
}

extern "C" UINT32 CFW_SsAoProc(HAO hAo, CFW_EV* pEvent)
{
    if (pEvent == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    SS_SM_INFO* rec = RecordOf(hAo);
    if (rec == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    const UINT32 state = CFW_GetAoState(hAo);
    // CFW_AO_START is compared as a pointer value, so this test has to come before pEvent's fields
    // are read.
    if (pEvent == CFW_AO_START) {
        Claim(hAo);
        // Not open yet means the first message is still to go: it is sent and the state becomes
        // kStateOpen. In the open state a start means a follow-up message instead.
        if (state != kStateOpen) {
            if (rec->pMsg == nullptr) { return ERR_SUCCESS; }
            if (SendPending(hAo, rec) && IsUssd(rec->nApi_SS_Code)) {
                (void)CFW_PostNotifyEvent(EV_CFW_SS_SEND_USSD_RSP, 0, 2, TransOf(hAo), 0);
                End(hAo);
                return ERR_SUCCESS;
            }
            (void)CFW_SetAoState(hAo, kStateOpen);
        } else {
            NextMessage(hAo, rec);
        }
        return ERR_SUCCESS;
    }
    if (pEvent->nParam1 == 0) {
        Decline(hAo);
        return ERR_SUCCESS;
    }
    // A report before the first message has gone out cannot belong to this dialogue, so it is
    // declined and the dialogue ended.
    if (state != kStateOpen) {
        Decline(hAo);
        End(hAo);
        return ERR_SUCCESS;
    }
    Claim(hAo);
    if (!OpenDialogue(hAo, rec, pEvent, false)) { Decline(hAo); }
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_SsMtAoProc(HAO hAo, CFW_EV* pEvent)
{
    if (pEvent == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    SS_SM_INFO* rec = RecordOf(hAo);
    if (rec == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    const UINT32 state = CFW_GetAoState(hAo);
    if (pEvent == CFW_AO_START) {
        Claim(hAo);
        // Before the open state a start sends nothing: this dialogue begins with the network's
        // API_SS_ACTION_IND, not with a queued message.
        if (state == kStateOpen) { NextMessage(hAo, rec); }
        return ERR_SUCCESS;
    }
    if (pEvent->nParam1 == 0) {
        Decline(hAo);
        return ERR_SUCCESS;
    }
    Claim(hAo);
    if (state == kStateOpen) {
        if (pEvent->nEventId != API_SS_ACTION_IND && !OpenDialogue(hAo, rec, pEvent, true)) { Decline(hAo); }
        return ERR_SUCCESS;
    }
    // Until the opening indication arrives other events are only declined, and the dialogue keeps
    // waiting.
    if (pEvent->nEventId != API_SS_ACTION_IND) {
        Decline(hAo);
        return ERR_SUCCESS;
    }
    const auto* ind = Body<api_SsActionInd_t>(pEvent);
    if (!IsUssd(ind->ss_Code)) {
        Decline(hAo);
        End(hAo);
        return ERR_SUCCESS;
    }
    const CFW_SIM_ID sim = SimOf(hAo);
    rec->nTI = ind->TI;
    // The TI doubles as the identifier the application answers with: DialogueOf matches nUTI_Mmi.
    // For TI 0x0A the event's second parameter is 256 | 0x0A << 16 = 0xA0100, and the application
    // passes 0x0A as nUTI.
    rec->nUTI_Mmi = ind->TI;
    (void)CFW_SetUTI(hAo, ind->TI, 0);
    rec->nApi_SS_Code = static_cast<UINT16>(ind->ss_Code);
    rec->nApi_SS_Operation = static_cast<UINT16>(ind->ss_Operation);
    // Only a phase 2 notification finishes without the application; everything else is handed up
    // with option 1 and waits for an answer.
    const bool notify = ind->ss_Code == ss_USSD_V2 && ind->ss_Operation == ss_UnstructuredSSNotify;
    if (notify) { (void)CFW_SendFacilityMsg(sim, rec->nTI); }
    CFW_SS_USSD_IND_INFO* info = InfoOf(*ind, notify ? 0 : 1, 1);
    if (info == nullptr) {
        (void)CFW_PostNotifyEvent(EV_CFW_SS_SEND_USSD_RSP, OperationAndCode(ind->ss_Operation, ind->ss_Code), 14,
                                  TransOf(hAo), 0xFA);
        return ERR_CFW_NOT_ENOUGH_MEMORY;
    }
    (void)CFW_PostNotifyEvent(EV_CFW_SS_USSD_IND, static_cast<UINT32>(reinterpret_cast<uintptr_t>(info)),
                              ind->ss_Code | static_cast<UINT32>(ind->TI) << 16, TransOf(hAo), 0);
    // The notification's result went out above, so the release follows it and the dialogue ends
    // here. A request goes on to kStateOpen, where NextMessage sends the application's answer.
    if (notify) {
        (void)CFW_SendRelComMsg(sim, rec->nTI);
        End(hAo);
        return ERR_SUCCESS;
    }
    (void)CFW_SetAoState(hAo, kStateOpen);
    return ERR_SUCCESS;
}
