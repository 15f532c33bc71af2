// The call procedure: set-up of mobile-originated calls, incoming calls confirmed and answered,
// DTMF digits and the audio-on report. Clearing and error reports are in cc_release.cc.
#include "cc_internal.h"
#include "cfw_cfg.h"

using namespace cfw_cc;

namespace {

// Drives a call by its state: CFW_CcAoProc receives both starts and stack events and hands them
// on. A start goes to Started, which performs what a request left in the record through pMsg,
// nCurSubState or nReleaseFlag. A stack event goes to the handler of the current state, Dialling
// or Incoming, and then to Clearing if that did not take it. Handlers may free the record, so
// nothing may touch it once they have returned true.
bool InBandInformation(const UINT8 (&progress)[2]) { return (progress[1] & 0x7F) == 8; }

// Sends the DTMF digit a request left in pMsg: START DTMF and, for the one key press it is, STOP
// DTMF at once (CC stops the tone when the network has acknowledged the start).
void SendDigit(HAO hAo, CM_SM_INFO* rec)
{
    const CFW_SIM_ID sim = SimOf(hAo);
    // The digit is copied out before its block is freed, and pMsg is cleared so that a later start
    // does not send it again.
    const UINT8 digit = *static_cast<const UINT8*>(rec->pMsg);
    (void)CSW_Free(rec->pMsg);
    rec->pMsg = nullptr;
    rec->nCurSubState = rec->nNextSubState;
    // No stop is sent when the start could not be.
    if (CC_StartDTMF(rec, digit, sim) == ERR_SUCCESS) { (void)CC_StopDTMF(rec, sim); }
}

void SendSetup(HAO hAo, CM_SM_INFO* rec)
{
    void* body = rec->pMsg;
    // The body is handed to the sender, so the record must drop it first; a redial works from
    // pMsgBackup instead.
    rec->pMsg = nullptr;
    (void)CFW_SetAoState(hAo, kStateDialling);
    const UINT32 r = CFW_SendSclMessage(API_CC_SETUP_REQ, body, SimOf(hAo));
    if (r != ERR_SUCCESS) { sxs_fprintf(kTrace, "CC: SETUP not sent (0x%x)", r); }
}

void SendConnect(HAO hAo, CM_SM_INFO* rec)
{
    StartAudio();
    rec->bUsedAFlag = TRUE;
    // Until CONNECT ACK arrives, a clearing reports its result as the failed answer. The state
    // also stays incoming until then.
    rec->nCalledFuncFlag = kResultAnswer;
    rec->nCurSubState = rec->nNextSubState;
    void* body = rec->pMsg;
    rec->pMsg = nullptr;
    (void)CFW_SendSclMessage(API_CC_CONNECT_REQ, body, SimOf(hAo));
}

// The procedure started by a request (or, in state 0, to send its SETUP).
void Started(HAO hAo, CM_SM_INFO* rec)
{
    // A release comes before anything else pending, so a body waiting in pMsg is not sent.
    if (rec->nReleaseFlag) {
        StartRelease(hAo, rec);
        return;
    }
    const UINT32 state = CFW_GetAoState(hAo);
    // The state and the request code must agree with the pending body. If none of the cases fits,
    // the start does nothing and pMsg stays where it is.
    if (state == kStateInitial && rec->pMsg != nullptr && rec->nDir == 0) {
        SendSetup(hAo, rec);
    } else if (rec->pMsg != nullptr && ((state == kStateActive && rec->nCurSubState == kRequestDtmfActive) ||
                                        (state == kStateDialling && rec->nCurSubState == kRequestDtmfAlerting))) {
        SendDigit(hAo, rec);
    } else if (state == kStateIncoming && rec->nCurSubState == kRequestAnswer && rec->pMsg != nullptr) {
        SendConnect(hAo, rec);
    }
}

// 553 for a connected call: the connected number when COLP is on and the network sent one.
void PostSetupResult(HAO hAo, const api_CcConnectInd_t& connect)
{
    UINT8 colp = 0;
    const UINT8 len = Clamp(connect.CNLen, connect.ConnectedNb);
    if (CFW_CfgGetColp(&colp, SimOf(hAo)) == ERR_SUCCESS && colp == 1 && len != 0) {
        auto* number = static_cast<CFW_TELNUMBER*>(CSW_Malloc(sizeof(CFW_TELNUMBER)));
        if (number != nullptr) {
            std::memset(number, 0, sizeof *number);
            number->nType = static_cast<UINT8>(connect.ConnectedNb[0] | 0x80);
            std::memcpy(number->nTelNumber, connect.ConnectedNb, len);
            // Type 1 tells the receiver that the first parameter is the address of a number block,
            // which is not freed here; the plain result below uses type 0.
            Post(EV_CFW_CC_INITIATE_SPEECH_CALL_RSP, static_cast<UINT32>(reinterpret_cast<uintptr_t>(number)), 0,
                 TransOf(hAo), 1);
            return;
        }
        // Without memory for the number the caller still learns that the call is connected.
        sxs_fprintf(kTrace, "CC: no memory for the connected number");
    }
    Post(EV_CFW_CC_INITIATE_SPEECH_CALL_RSP, 0, 0, TransOf(hAo), 0);
}

bool Dialling(HAO hAo, CM_SM_INFO* rec, const CFW_EV* ev)
{
    const UINT8 idx = rec->nIndex;
    switch (ev->nEventId) {
    case API_CC_TI_IND:
        // From here on TransOf gives the call's events this TI.
        rec->nTI = Body<api_CcTIInd_t>(ev)->TI;
        (void)CFW_SetUTI(hAo, rec->nTI, 2);
        return true;
    case API_CC_CALLPROC_IND: {
        const auto* m = Body<api_CcCallProcInd_t>(ev);
        // Bit 8 is masked off before the comparison, so 0x88 and 0x08 both count as in-band
        // information. The flag is only ever raised while dialling.
        if (InBandInformation(m->ProgressInd)) { rec->bProgressIndFlag = TRUE; }
        Post(EV_CFW_CC_CALL_INFO_IND, 1, idx, TransOf(hAo), 1);
        NotifyFacility(m->Facility, SimOf(hAo));
        return true;
    }
    case API_CC_PROGRESS_IND:
        if (InBandInformation(Body<api_CcProgressInd_t>(ev)->ProgressInd)) { rec->bProgressIndFlag = TRUE; }
        Post(EV_CFW_CC_PROGRESS_IND, 1, idx, TransOf(hAo), 1);
        return true;
    case API_CC_ALERT_IND: {
        const auto* m = Body<api_CcAlertInd_t>(ev);
        NotifyFacility(m->Facility, SimOf(hAo));
        if (InBandInformation(m->ProgressInd)) { rec->bProgressIndFlag = TRUE; }
        rec->nCallState = CFW_CM_STATUS_ALERTING;
        StartAudio();
        Post(EV_CFW_CC_CALL_INFO_IND, 1, idx, TransOf(hAo), 0);
        return true;
    }
    case API_CC_CONNECT_IND: {
        const auto* m = Body<api_CcConnectInd_t>(ev);
        SetCallIndicator(SimOf(hAo), true);
        rec->nCallState = CFW_CM_STATUS_ACTIVE;
        // The set-up has its result now, so a later clearing is reported as a release and not as a
        // failed set-up.
        rec->nCalledFuncFlag = kResultNone;
        StartAudio();
        (void)CFW_SetAoState(hAo, kStateActive);
        Post(EV_CFW_CC_CALL_INFO_IND, 0, idx, TransOf(hAo), 0);
        NotifyFacility(m->Facility, SimOf(hAo));
        PostSetupResult(hAo, *m);
        return true;
    }
    default:
        return false;
    }
}

bool Incoming(HAO hAo, CM_SM_INFO* rec, const CFW_EV* ev)
{
    // Other messages fall through to Clearing, which is how a caller who gives up before the
    // answer is handled.
    if (ev->nEventId != API_CC_CONNECTACK_IND) { return false; }
    const CFW_SIM_ID sim = SimOf(hAo);
    SetCallIndicator(sim, true);
    rec->nCallState = CFW_CM_STATUS_ACTIVE;
    (void)CFW_SetAoState(hAo, kStateActive);
    Post(EV_CFW_CC_CALL_INFO_IND, 1, rec->nIndex, BroadcastTrans(sim), 1);
    // Set by SendConnect. It is cleared with the result so that the answer is reported once.
    if (rec->bUsedAFlag) {
        rec->bUsedAFlag = FALSE;
        rec->nCalledFuncFlag = kResultNone;
        Post(EV_CFW_CC_ACCEPT_SPEECH_CALL_RSP, 0, 0, TransOf(hAo), 15);
    }
    StartAudio();
    return true;
}

// Messages that every state but 0 handles.
bool Clearing(HAO hAo, CM_SM_INFO* rec, const CFW_EV* ev)
{
    switch (ev->nEventId) {
    case API_CC_DISC_IND:
        // The network has already disconnected this call; the repeat is declined.
        if (CFW_GetAoState(hAo) == kStateReleasing) { return false; }
        OnDisconnect(hAo, rec, ev);
        return true;
    case API_CC_RELEASE_IND: OnRelease(hAo, rec, ev); return true;
    case API_CC_RELEASECMPLT_IND: OnReleaseComplete(hAo, rec, ev); return true;
    case API_CC_ERROR_IND: OnError(hAo, rec, ev); return true;
    case API_CC_FACILITY_IND: {
        const auto* m = Body<api_CcFacilityInd_t>(ev);
        for (const auto& f : m->Facility) { NotifyFacility(f, SimOf(hAo)); }
        return true;
    }
    default:
        return false;
    }
}

}  // namespace

void cfw_cc::NotifyFacility(const api_CrssFacilityIndIE_t& facility, CFW_SIM_ID sim)
{
    CC_SendCrssInfoNotify(&facility, sim);
}

extern "C" UINT32 CFW_CcAoProc(HAO hAo, CFW_EV* pEvent)
{
    if (pEvent == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    CM_SM_INFO* rec = RecordOf(hAo);
    if (rec == nullptr) { return ERR_CME_CALL_WITHOUT_RECORD; }
    // CFW_AO_START is a marker and not an event, so it must be compared before pEvent is
    // dereferenced.
    if (pEvent == CFW_AO_START) {
        Started(hAo, rec);
        return ERR_SUCCESS;
    }
    // The handlers read the message body through this parameter without a check of their own.
    if (pEvent->nParam1 == 0) {
        Decline(hAo);
        return ERR_SUCCESS;
    }
    // Taken in any state. The flag later rules out a redial and lets a network announcement keep
    // the call open.
    if (pEvent->nEventId == API_CC_AUDIOON_IND) {
        rec->bAudioOnFlag = TRUE;
        if (rec->nDir == 0) { StartAudio(); }
        Claim(hAo);
        return ERR_SUCCESS;
    }
    const UINT32 state = CFW_GetAoState(hAo);
    if (state == kStateInitial) {
        if (pEvent->nEventId != API_CC_SETUP_IND) {
            Decline(hAo);
            return ERR_SUCCESS;
        }
        // A refused SETUP removes the procedure inside OnSetup, so the claim cannot wait until
        // afterwards.
        Claim(hAo);
        return OnSetup(hAo, rec, *Body<api_CcSetupInd_t>(pEvent));
    }
    // Claimed first: a handler may end the procedure.
    Claim(hAo);
    // The first handler that returns true stops the chain, so Clearing sees just what the state's
    // own handler left.
    const bool handled = (state == kStateDialling && Dialling(hAo, rec, pEvent)) ||
                         (state == kStateIncoming && Incoming(hAo, rec, pEvent)) || Clearing(hAo, rec, pEvent);
    // A handler that returned false has not ended the procedure, so the handle is still good for
    // taking the claim back.
    if (!handled) { Decline(hAo); }
    return ERR_SUCCESS;
}
