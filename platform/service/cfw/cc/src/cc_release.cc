// Clearing of calls: the application's release, the network's DISCONNECT, RELEASE and RELEASE
// COMPLETE, the stack's error reports and the automatic redial of failed outgoing calls.
#include <initializer_list>

#include "cc_internal.h"
#include "cfw_cfg.h"
#include "hal_assert.h"

using namespace cfw_cc;

namespace {

// Takes a call down, whichever side begins, and tells the application once how it ended. A release
// by the application runs through CFW_CcReleaseCall and CFW_CcReleaseProc, which flag the calls,
// to StartRelease, which sends DISCONNECT. Network messages move the call to the disconnecting or
// releasing state until the procedure is removed. nCalledFuncFlag and bMODisc carry between these
// steps which request is still owed a result. Events are posted before the removal, because the
// record goes with the procedure. A failed outgoing call may instead be dialled again from its
// kept SETUP body.
constexpr UINT32 kRedialDebugEvent = 0xCA110000u;
constexpr UINT8 kMaxRedials = 2;
// Consulted for the cause of a network DISCONNECT; redials after an error report do not look here.
constexpr UINT8 kRedialCauses[] = {3, 6, 34, 38, 41, 102, 127};

// The event of the request whose result a clearing reports.
UINT32 ResultEvent(UINT8 calledFunc)
{
    // kResultNone and kResultReleaseAfterDisc both reach the default, since no request is waiting
    // in either case.
    switch (calledFunc) {
    case kResultSetup: return EV_CFW_CC_INITIATE_SPEECH_CALL_RSP;
    case kResultAnswer: return EV_CFW_CC_ACCEPT_SPEECH_CALL_RSP;
    case kResultRelease: return EV_CFW_CC_RELEASE_CALL_RSP;
    default: return EV_CFW_CC_RELEASE_CALL_IND;
    }
}

// ---- The stack's error reports: one table of state x error type -> reaction ----

enum class ErrorAction : UINT8 {
    EndSetupFailed,          // 553 (cause, type | index << 16, 0xF0)
    RedialOrEndSetup,
    RedialOrDisconnecting,
    CloseAudioOnly,
    EndWithError,            // 5014 (cause, type | index << 16, 0xF0); 5010 to UTI 0x101
    HoldResult,              // 552 (cause, type | index << 16, 0xF0); the call stays
    ErrorCallStays,          // 5014 (index, 2, 16)
    EndByRequest,            // the pending request's event
    ForgetHeldRelease,       // nothing but bRelHeldCallFlag cleared
    EndReleased,             // 5013 (index, cause, 0); 5010 to UTI 0x101
    ReleasedCallStays,       // 5013 (index, cause, 0) to UTI 0x101
    EndIncoming,             // 551 failure when answered, else 5013
    ToDisconnecting,
    Nothing,
};

// Bit t stands for type t: {0, 1} gives 0x3 and {5, 6, 7} gives 0xE0. Types must stay below 32 to
// fit the mask.
constexpr UINT32 Types(std::initializer_list<UINT8> types)
{
    UINT32 mask = 0;
    for (const UINT8 t : types) { mask |= 1u << t; }
    return mask;
}
constexpr UINT32 kAnyType = 0xFFFFFFFFu;

// A kAnyType row has to follow the specific rows of its state, or it would hide them.
struct ErrorRow {
    UINT32 state;
    UINT32 types;   // bit t: error type t; kAnyType for the others of the state
    ErrorAction action;
};

// First matching row wins.
constexpr ErrorRow kErrorTable[] = {
    {kStateDialling, Types({0}), ErrorAction::EndSetupFailed},
    {kStateDialling, Types({1}), ErrorAction::RedialOrEndSetup},
    {kStateDialling, Types({7}), ErrorAction::RedialOrDisconnecting},
    {kStateDialling, kAnyType, ErrorAction::CloseAudioOnly},
    {kStateActive, Types({0, 1}), ErrorAction::EndWithError},
    {kStateActive, Types({5, 6, 7}), ErrorAction::HoldResult},
    {kStateActive, kAnyType, ErrorAction::ErrorCallStays},
    {kStateDisconnecting, Types({0, 1, 8}), ErrorAction::EndByRequest},
    {kStateDisconnecting, kAnyType, ErrorAction::ForgetHeldRelease},
    {kStateReleasing, Types({0, 1}), ErrorAction::EndReleased},
    {kStateReleasing, kAnyType, ErrorAction::ReleasedCallStays},
    {kStateIncoming, Types({0, 1}), ErrorAction::EndIncoming},
    {kStateIncoming, Types({7}), ErrorAction::ToDisconnecting},
    {kStateIncoming, kAnyType, ErrorAction::Nothing},
};

bool Matches(const ErrorRow& row, UINT32 state, UINT8 type)
{
    if (row.state != state) { return false; }
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined.
    return row.types == kAnyType || (type < 32 && (row.types & (1u << type)) != 0);
}

// The call ends: 5010 (0, index, 1) to `infoTrans`, then `event`, then the procedure goes.
void EndWith(HAO hAo, CM_SM_INFO* rec, UINT32 infoTrans, UINT32 event, UINT32 p1, UINT32 p2, UINT32 trans, UINT8 type)
{
    // The order is fixed: EndCall needs the record and RemoveCall destroys it, so the removal
    // comes last.
    EndCall(hAo, rec, infoTrans);
    Post(event, p1, p2, trans, type);
    RemoveCall(hAo);
}

void Disconnecting(HAO hAo, CM_SM_INFO* rec)
{
    rec->nCallState = CFW_CM_STATUS_RELEASED;
    (void)CFW_SetAoState(hAo, kStateDisconnecting);
}

void React(HAO hAo, CM_SM_INFO* rec, ErrorAction action, UINT8 type, UINT8 cause)
{
    const CFW_SIM_ID sim = SimOf(hAo);
    const UINT32 own = TransOf(hAo);
    const UINT32 all = BroadcastTrans(sim);
    // Type in the low half, index in the upper: type 7 on index 2 gives 0x00020007.
    const UINT32 failure = type | static_cast<UINT32>(rec->nIndex) << 16;
    switch (action) {
    case ErrorAction::RedialOrEndSetup:
        // A redial that went out keeps the procedure and reports nothing. When it is refused, the
        // set-up ends as failed.
        if (_AutoRedail(hAo) == ERR_SUCCESS) { return; }
        [[fallthrough]];
    case ErrorAction::EndSetupFailed:
        EndWith(hAo, rec, own, EV_CFW_CC_INITIATE_SPEECH_CALL_RSP, cause, failure, own, 0xF0);
        return;
    case ErrorAction::RedialOrDisconnecting:
        // Without a redial the call is not removed yet; it waits in the disconnecting state for
        // further messages.
        if (_AutoRedail(hAo) != ERR_SUCCESS) { Disconnecting(hAo, rec); }
        return;
    case ErrorAction::CloseAudioOnly: CloseAudio(); return;
    case ErrorAction::EndWithError: EndWith(hAo, rec, all, EV_CFW_CC_ERROR_IND, cause, failure, own, 0xF0); return;
    case ErrorAction::HoldResult: Post(EV_CFW_CC_CALL_HOLD_MULTIPARTY_RSP, cause, failure, own, 0xF0); return;
    case ErrorAction::ErrorCallStays: Post(EV_CFW_CC_ERROR_IND, rec->nIndex, 2, own, 16); return;
    case ErrorAction::EndByRequest: {
        // A pending request gets its own event in the failure form, with type 0xF0. With none
        // pending the end is an ordinary release indication carrying index and cause.
        const UINT32 ev = ResultEvent(rec->nCalledFuncFlag);
        if (ev == EV_CFW_CC_RELEASE_CALL_IND) {
            EndWith(hAo, rec, own, ev, rec->nIndex, cause, own, 0);
        } else {
            EndWith(hAo, rec, own, ev, cause, failure, own, 0xF0);
        }
        return;
    }
    case ErrorAction::ForgetHeldRelease: rec->bRelHeldCallFlag = FALSE; return;
    case ErrorAction::EndReleased: EndWith(hAo, rec, all, EV_CFW_CC_RELEASE_CALL_IND, rec->nIndex, cause, own, 0); return;
    case ErrorAction::ReleasedCallStays: Post(EV_CFW_CC_RELEASE_CALL_IND, rec->nIndex, cause, all, 0); return;
    case ErrorAction::EndIncoming:
        // The user had answered but the network had not acknowledged, so the answer fails; an
        // unanswered call is simply reported as released.
        if (rec->bUsedAFlag) {
            rec->bUsedAFlag = FALSE;
            EndWith(hAo, rec, all, EV_CFW_CC_ACCEPT_SPEECH_CALL_RSP, cause, failure, own, 0xF0);
        } else {
            EndWith(hAo, rec, all, EV_CFW_CC_RELEASE_CALL_IND, rec->nIndex, cause, all, 0);
        }
        return;
    case ErrorAction::ToDisconnecting: Disconnecting(hAo, rec); return;
    case ErrorAction::Nothing: return;
    }
}

}  // namespace

void cfw_cc::OnError(HAO hAo, CM_SM_INFO* rec, const CFW_EV* ev)
{
    const auto* m = Body<api_CcErrorInd_t>(ev);
    // The network's cause is what the application is told, while m->Cause is the error type that
    // selects the row.
    const UINT8 cause = S_CFW_GET_CAUSE_VALUE(Clamp(m->NwkCauseLen, m->NwkCause), m->NwkCause);
    const UINT32 state = CFW_GetAoState(hAo);
    // Returns silently if the state has no row at all.
    for (const ErrorRow& row : kErrorTable) {
        if (Matches(row, state, m->Cause)) {
            React(hAo, rec, row.action, m->Cause, cause);
            return;
        }
    }
}

// ---- The application's release ----

void cfw_cc::StartRelease(HAO hAo, CM_SM_INFO* rec)
{
    const CFW_SIM_ID sim = SimOf(hAo);
    SetCallIndicator(sim, false);
    rec->nReleaseFlag = FALSE;
    // Makes the network's RELEASE count as the outcome of this request and not as a release from
    // the far side.
    rec->bMODisc = TRUE;
    const UINT32 state = CFW_GetAoState(hAo);
    // The network's DISCONNECT came first, so what it still awaits is a RELEASE, and the state
    // stays as it is.
    if (state == kStateReleasing) {
        (void)CC_Release(rec, kCauseNormal, sim);
        return;
    }
    // Must be set before the network replies, since CC_ProcNwReleaseMsg picks the event from it.
    // The DISCONNECT carries cause 16 for an active call and 17 otherwise.
    rec->nCalledFuncFlag = kResultRelease;
    (void)CC_Disc(rec, state == kStateActive ? kCauseNormal : kCauseUserBusy, sim);
    (void)CFW_SetAoState(hAo, kStateDisconnecting);
}

extern "C" UINT32 CFW_CcReleaseProc(HAO hAo, CFW_EV* pEvent)
{
    CFW_SIM_ID sim = 0;
    (void)CFW_GetSimID(hAo, &sim);
    UINT32 result = ERR_SUCCESS;
    if (pEvent == CFW_AO_START) {
        // Calls registered but never run have nothing to clear at the network.
        for (UINT8 i = 0; i < CFW_CC_MAX_CALLS;) {
            const HAO h = CallAt(i, sim);
            if (h == 0) { break; }
            // The position advances only when the call stays: after a removal the next call moves
            // into position i and would otherwise be skipped.
            if (CFW_GetAoState(h) == CFW_AO_STATE_READY) {
                (void)CFW_CMUnRegisterAO(CFW_CC_SRV_ID, h);
            } else {
                ++i;
            }
        }
        UINT8 calls = 0;
        for (UINT8 i = 0; i < CFW_CC_MAX_CALLS; ++i) {
            const HAO h = CallAt(i, sim);
            if (h == 0) { break; }
            CM_SM_INFO* rec = RecordOf(h);
            // The walk stops here, but calls already flagged still get released.
            if (rec == nullptr) {
                Post(EV_CFW_CC_RELEASE_CALL_RSP, ERR_CME_CALL_WITHOUT_RECORD, 0, BroadcastTrans(sim), 32);
                result = ERR_CME_CALL_WITHOUT_RECORD;
                break;
            }
            ++calls;
            // The flag alone does nothing; setting CONTINUE makes the procedure start again, and
            // Started then sees the flag.
            rec->nReleaseFlag = TRUE;
            (void)CFW_SetAoProcCode(h, CFW_AO_PROC_CODE_CONTINUE);
        }
        // With no call left, no clearing will follow to produce the result, so it is posted here.
        if (calls == 0 && result == ERR_SUCCESS) { Post(EV_CFW_CC_RELEASE_CALL_RSP, 0, 0, BroadcastTrans(sim), 32); }
    }
    // Removed on every path: a release procedure left behind would block the general service.
    (void)CFW_UnRegisterAO(CFW_APP_SRV_ID, hAo);
    return result;
}

extern "C" UINT32 CFW_CcReleaseCall(CFW_SIM_ID nSimId)
{
    if (CFW_CheckSimId(nSimId) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    // Refused at once, so no procedure is created when there is nothing to release.
    if (CFW_GetAoCount(CFW_CC_SRV_ID, nSimId) == 0) { return ERR_CFW_NO_CALL_IN_STATE; }
    // The procedure manager keeps only procedures with a context; this one needs none of its own.
    void* context = CSW_Malloc(sizeof(UINT32));
    if (context == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    const HAO hAo = CFW_RegisterAo(CFW_APP_SRV_ID, context, CFW_CcReleaseProc, nSimId);
    // The context passes to the procedure only on success, so it is freed here on failure.
    if (hAo == 0) {
        (void)CSW_Free(context);
        return ERR_CFW_NOT_ENOUGH_MEMORY;
    }
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONTINUE);
    return ERR_SUCCESS;
}

// ---- The network's clearing ----

extern "C" void CC_ProcNwDisconnectMsg(HAO hAo, CM_SM_INFO* proc, void* nEvParam)
{
    const auto* m = static_cast<const api_CcDiscInd_t*>(nEvParam);
    // Written either way, so in-band information noted while dialling does not outlast a
    // DISCONNECT that carries none.
    proc->bProgressIndFlag = (m->ProgressInd[1] & 0x7F) == 8 ? TRUE : FALSE;
    // Tested before nCallState is overwritten below.
    if (proc->nCallState == CFW_CM_STATUS_DIALING || proc->nCallState == CFW_CM_STATUS_ALERTING) {
        Post(EV_CFW_CC_CALL_INFO_IND, 0, proc->nIndex, TransOf(hAo), 0);
    }
    proc->nCallState = CFW_CM_STATUS_RELEASED;
    (void)CFW_SetAoState(hAo, kStateReleasing);
    // With the network's announcement playing, the call stays until either side releases.
    if (!(proc->bProgressIndFlag && proc->bAudioOnFlag)) {
        (void)CC_Release(proc, kCauseNormal, SimOf(hAo));
        // Tells OnReleaseComplete to use the cause saved from the DISCONNECT and to consider a
        // redial. It is not set while an announcement keeps the call open.
        proc->nCalledFuncFlag = kResultReleaseAfterDisc;
    }
}

void cfw_cc::OnDisconnect(HAO hAo, CM_SM_INFO* rec, const CFW_EV* ev)
{
    const CFW_SIM_ID sim = SimOf(hAo);
    // Either our DISCONNECT crossed the network's or an error report had put the call here. A
    // RELEASE answers it, with no notification and no saved cause.
    if (CFW_GetAoState(hAo) == kStateDisconnecting) {
        rec->nCallState = CFW_CM_STATUS_RELEASED;
        (void)CFW_SetAoState(hAo, kStateReleasing);
        (void)CC_Release(rec, kCauseNormal, sim);
        return;
    }
    const auto* m = Body<api_CcDiscInd_t>(ev);
    SetCallIndicator(sim, false);
    // Kept because the RELEASE COMPLETE that ends the call comes later and its own cause is then
    // not used.
    rec->nCauseVal = S_CFW_GET_CAUSE_VALUE(Clamp(m->CauseLen, m->Cause), m->Cause);
    NotifyFacility(m->Facility, sim);
    UINT8 cssi = 0, cssu = 0;
    (void)CFW_CfgGetSSN(&cssi, &cssu, sim);
    // Must precede the call below, which replaces the held state with released.
    if (rec->nCallState == CFW_CM_STATUS_HELD && cssu == 1) { Post(EV_CFW_CC_CRSSINFO_IND, 0xFF, 5, TransOf(hAo), 17); }
    CC_ProcNwDisconnectMsg(hAo, rec, const_cast<api_CcDiscInd_t*>(m));
}

extern "C" void CC_ProcNwReleaseMsg(HAO hAo, CM_SM_INFO* proc, UINT8 iCauseValue)
{
    const UINT32 own = TransOf(hAo);
    proc->nCallState = CFW_CM_STATUS_RELEASED;
    Post(EV_CFW_CC_CALL_INFO_IND, 0, proc->nIndex, own, 1);
    UINT32 ev = EV_CFW_CC_RELEASE_CALL_IND;
    UINT8 type = 0;
    // Our own DISCONNECT started this, so the pending request's event is used, with type 16. If no
    // request is pending it stays a release indication with type 0.
    if (proc->bMODisc) {
        proc->bMODisc = FALSE;
        ev = ResultEvent(proc->nCalledFuncFlag);
        type = ev == EV_CFW_CC_RELEASE_CALL_IND ? 0 : 16;
    }
    Post(ev, proc->nIndex, iCauseValue, own, type);
    // Comes after the events because CC_ReleaseCmplt, called next, unregisters the procedure and
    // frees proc.
    proc->nCalledFuncFlag = kResultNone;
    (void)CC_ReleaseCmplt(hAo, kCauseNormal);
}

void cfw_cc::OnRelease(HAO hAo, CM_SM_INFO* rec, const CFW_EV* ev)
{
    const auto* m = Body<api_CcReleaseInd_t>(ev);
    SetCallIndicator(SimOf(hAo), false);
    rec->bRelHeldCallFlag = FALSE;
    const UINT8 cause = S_CFW_GET_CAUSE_VALUE(Clamp(m->Cause1Len, m->Cause1), m->Cause1);
    if (FlagSet(m->Facility.StructValid)) {
        // These two are posted whatever the CSSI and CSSU settings are, unlike those sent through
        // NotifyFacility.
        if (m->Facility.Status == 4) { Post(EV_CFW_CC_CRSSINFO_IND, 2, 0xFF, TransOf(hAo), 17); }
        if (m->Facility.Status == 2) { Post(EV_CFW_CC_CRSSINFO_IND, 0xFF, 10, TransOf(hAo), 17); }
    }
    // Frees rec, so nothing but the audio is left to do after it.
    CC_ProcNwReleaseMsg(hAo, rec, cause);
    CloseAudio();
}

extern "C" void CC_ProcNwReleaseCmplMsg(HAO hAo, CM_SM_INFO* proc, UINT8 iCauseValue)
{
    const UINT32 own = TransOf(hAo);
    proc->nCallState = CFW_CM_STATUS_RELEASED;
    Post(EV_CFW_CC_CALL_INFO_IND, 0, proc->nIndex, own, 1);
    // When the application asked for the release, cause 16 is reported in place of the network's.
    Post(EV_CFW_CC_RELEASE_CALL_IND, proc->nIndex, proc->bMODisc ? kCauseNormal : iCauseValue, own, 0);
    RemoveCall(hAo);
}

void cfw_cc::OnReleaseComplete(HAO hAo, CM_SM_INFO* rec, const CFW_EV* ev)
{
    const auto* m = Body<api_CcReleaseCmpltInd_t>(ev);
    SetCallIndicator(SimOf(hAo), false);
    UINT8 cause = 0;
    // Here the RELEASE COMPLETE only answers our RELEASE, so the reason for the failure is the one
    // the DISCONNECT gave.
    if (rec->nCalledFuncFlag == kResultReleaseAfterDisc) {
        cause = rec->nCauseVal;
        // The procedure is dialling again, so it must be neither reported nor removed.
        if (_Check4Redail(hAo, cause) == ERR_SUCCESS) { return; }
    } else {
        cause = S_CFW_GET_CAUSE_VALUE(Clamp(m->CauseLen, m->Cause), m->Cause);
    }
    NotifyFacility(m->Facility, SimOf(hAo));
    CC_ProcNwReleaseCmplMsg(hAo, rec, cause);
}

// ---- Automatic redial ----

extern "C" UINT32 _AutoRedail(HAO hAo)
{
    CM_SM_INFO* rec = RecordOf(hAo);
    if (rec == nullptr) { return ERR_CME_OPERATION_NOT_ALLOWED; }
    (void)hal_HstSendEvent(kRedialDebugEvent + rec->nReDialNum);
    // Only a dialled call keeps a set-up body (an incoming one has none to send again).
    if (rec->bAudioOnFlag || rec->nReDialNum >= kMaxRedials || rec->pMsgBackup == nullptr) {
        // Refusal changes nothing in the record, and the caller goes on to end the call.
        return ERR_CME_OPERATION_NOT_ALLOWED;
    }
    void* body = rec->pMsgBackup;
    // Sending gives the body away. The first redial therefore sends a copy and keeps the backup,
    // and the second sends the backup itself.
    if (rec->nReDialNum == 0) {
        body = CFW_MemAllocMessageStructure(sizeof(api_CcSetupReq_t));
        // The counter and the backup are untouched at this point.
        if (body == nullptr) { return ERR_CME_OPERATION_NOT_ALLOWED; }
        std::memcpy(body, rec->pMsgBackup, sizeof(api_CcSetupReq_t));
    } else {
        // Cleared so that the record no longer refers to a body the sender has.
        rec->pMsgBackup = nullptr;
    }
    ++rec->nReDialNum;
    // The new attempt has no TI until the stack reports one, which Dialling then stores.
    rec->nTI = kNoTi;
    // The set-up's result is due again.
    rec->nCalledFuncFlag = kResultSetup;
    (void)CFW_SetAoState(hAo, kStateDialling);
    (void)CFW_SendSclMessage(API_CC_SETUP_REQ, body, SimOf(hAo));
    return ERR_SUCCESS;
}

extern "C" UINT32 _Check4Redail(HAO hAo, UINT8 nCause)
{
    // Cause 34 is listed and leads to a redial attempt; 17 is not, so a busy number is not dialled
    // again.
    for (const UINT8 c : kRedialCauses) {
        if (c == nCause) { return _AutoRedail(hAo); }
    }
    return ERR_CME_OPERATION_NOT_ALLOWED;
}
