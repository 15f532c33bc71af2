// The call requests of the application: dialling, emergency calls, answering, DTMF, the call
// list, and the service's start.
#include "cc_internal.h"
#include "cfw_cfg.h"
#include "cfw_sim.h"
#include "vois_m.h"

using namespace cfw_cc;

namespace {

// The mask leaves out bit 0x02. A status of 0x02 alone therefore passes, while 0x03 & 0x7D leaves
// 0x01 and blocks the new call.
constexpr UINT32 kBusyMask = 0x7D;   // any call but a held one
// Counts bytes of the number array; CFW_CcEmcDial accepts exactly this size and nothing shorter or
// longer.
constexpr UINT8 kEmergencyDigits = 2;

// A test SIM's speech call: the voice service sends each received frame back up, for the
// network's loop tests. The voice service clears the flag when the call's speech path stops.
void LoopBackOnTestSim(CFW_SIM_ID sim)
{
    // On other SIMs the flag is left as it is, not cleared.
    if (CFW_GetSimStatus(sim) == CFW_SIM_TEST) { vois_SetRxToTxLoopFlag(TRUE); }
}

// A new call may start: no call of this SIM in a state but held, none at all on the other SIM.
UINT32 CanDial(CFW_SIM_ID sim)
{
    if ((GetCallStatus(sim) & kBusyMask) != 0) { return ERR_CME_OPERATION_NOT_ALLOWED; }
    // 1 - sim names the other SIM only while SIMs are numbered 0 and 1. The test counts call
    // objects, so even a held call over there refuses the dial.
    if (CFW_GetAoCount(CFW_CC_SRV_ID, static_cast<CFW_SIM_ID>(1 - sim)) != 0) { return ERR_CFW_OTHER_SIM_HAS_CALL; }
    return ERR_SUCCESS;
}

// Builds the call's record with its SETUP and a second copy of it, registers the call object and
// starts CFW_CcAoProc on it. The caller must have checked number and size, because size bytes go
// into the record's pNumber without another test.
UINT32 Dial(UINT8 callType, UINT8 type, const UINT8* number, UINT8 size, UINT8 clir, UINT16 uti, CFW_SIM_ID sim)
{
    if (CFW_GetAoCount(CFW_SS_SRV_ID, sim) != 0) { return ERR_CME_SS_BUSY; }
    auto* rec = static_cast<CM_SM_INFO*>(CSW_Malloc(sizeof(CM_SM_INFO)));
    if (rec == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    // Fields not assigned below rely on starting at zero.
    std::memset(static_cast<void*>(rec), 0, sizeof *rec);
    api_CcSetupReq_t* body = NewSetupBody(callType, type, number, size, clir);
    auto* backup = static_cast<api_CcSetupReq_t*>(CFW_MemAllocMessageStructure(sizeof(api_CcSetupReq_t)));
    // Both allocations are tried before either is tested, so one branch can free whichever of them
    // succeeded.
    if (body == nullptr || backup == nullptr) {
        if (body != nullptr) { CFW_MemFreeMessageStructure(body); }
        if (backup != nullptr) { CFW_MemFreeMessageStructure(backup); }
        (void)CSW_Free(rec);
        return ERR_CFW_NOT_ENOUGH_MEMORY;
    }
    std::memcpy(backup, body, sizeof *body);
    rec->nIndex = CC_GetIndex(sim);
    // No transaction identifier exists yet at this point, so the record carries the marker instead
    // of a usable TI.
    rec->nTI = kNoTi;
    rec->nCallState = CFW_CM_STATUS_DIALING;
    rec->nAddressType = type;
    std::memcpy(rec->pNumber, number, size);
    rec->nNumberSize = size;
    rec->nCalledFuncFlag = kResultSetup;
    rec->pMsg = body;
    rec->pMsgBackup = backup;
    const HAO hAo = CFW_RegisterAo(CFW_CC_SRV_ID, rec, CFW_CcAoProc, sim);
    // Until registration succeeds the record and both messages belong to this function, so all
    // three are freed here.
    if (hAo == 0) {
        CFW_MemFreeMessageStructure(body);
        CFW_MemFreeMessageStructure(backup);
        (void)CSW_Free(rec);
        return ERR_CFW_NOT_ENOUGH_MEMORY;
    }
    // Type 1 is the speech call; CFW_CcEmcDial passes 2 and so never turns the loop on. Coming
    // after registration, this leaves the flag alone when a dial fails. The UTI is then set before
    // the procedure is told to continue, so that it is in place for the first run.
    if (callType == 1) { LoopBackOnTestSim(sim); }
    (void)CFW_SetUTI(hAo, uti, 0);
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONTINUE);
    return ERR_SUCCESS;
}

// Leaves request `code` with `msg` for the procedure's next start and triggers it.
void Request(HAO hAo, CM_SM_INFO* rec, UINT32 code, void* msg)
{
    // Overwrites the slot without freeing what it held, so callers first make sure pMsg is null.
    // The message then belongs to the record.
    rec->pMsg = msg;
    // Despite its name, nNextSubState receives the substate being left, so it must be saved before
    // the next line replaces it.
    rec->nNextSubState = rec->nCurSubState;
    rec->nCurSubState = code;
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONTINUE);
}

}  // namespace

// Call state is checked before the number: a null number during an active call gives
// ERR_CME_OPERATION_NOT_ALLOWED, not ERR_CFW_INVALID_PARAMETER.
extern "C" UINT32 CFW_CcInitiateSpeechCall(CFW_DIALNUMBER* pDialNumber, UINT16 nUTI, CFW_SIM_ID nSimId)
{
    if (CFW_CheckSimId(nSimId) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    if (const UINT32 r = CanDial(nSimId); r != ERR_SUCCESS) { return r; }
    if (pDialNumber == nullptr || pDialNumber->pDialNumber == nullptr || pDialNumber->nDialNumberSize == 0) {
        return ERR_CFW_INVALID_PARAMETER;
    }
    // This is the bound that Dial relies on for its copy.
    if (pDialNumber->nDialNumberSize > CFW_DIAL_NUMBER_MAX) { return ERR_CME_DIAL_STRING_TOO_LONG; }
    return Dial(1, pDialNumber->nType, pDialNumber->pDialNumber, pDialNumber->nDialNumberSize, pDialNumber->nClir,
                nUTI, nSimId);
}

// Makes the same two checks as CanDial but in the opposite order, so with calls on both SIMs the
// other SIM's call is the one reported.
extern "C" UINT32 CFW_CcEmcDial(UINT8* pDialNumber, UINT8 nDialNumberSize, CFW_SIM_ID nSimId)
{
    if (CFW_CheckSimId(nSimId) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    if (CFW_GetAoCount(CFW_CC_SRV_ID, static_cast<CFW_SIM_ID>(1 - nSimId)) != 0) { return ERR_CFW_OTHER_SIM_HAS_CALL; }
    if ((GetCallStatus(nSimId) & kBusyMask) != 0) { return ERR_CME_OPERATION_NOT_ALLOWED; }
    if (pDialNumber == nullptr || nDialNumberSize != kEmergencyDigits) { return ERR_CFW_INVALID_PARAMETER; }
    return Dial(2, 0x81, pDialNumber, kEmergencyDigits, 0, 0, nSimId);
}

// Answers the first call in the incoming state by leaving a CONNECT body for the call's procedure;
// ERR_SUCCESS means the request was placed, not that the call is connected.
extern "C" UINT32 CFW_CcAcceptSpeechCall(CFW_SIM_ID nSimId)
{
    if (CFW_CheckSimId(nSimId) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    HAO hAo = 0;
    for (UINT8 i = 0; i < CFW_CC_MAX_CALLS && hAo == 0; ++i) {
        const HAO h = CallAt(i, nSimId);
        // CallAt gives 0 past the last call, which ends the search.
        if (h == 0) { break; }
        if (CFW_GetAoState(h) == kStateIncoming) { hAo = h; }
    }
    if (hAo == 0) { return ERR_CFW_NO_CALL_IN_STATE; }
    CM_SM_INFO* rec = RecordOf(hAo);
    if (rec == nullptr) { return ERR_CME_CALL_WITHOUT_RECORD; }
    // A waiting call can be answered here only once it is the SIM's sole call. With a held call
    // beside it the count is 2 and the request is refused.
    const bool answerable = rec->nCallState == CFW_CM_STATUS_INCOMING ||
                            (rec->nCallState == CFW_CM_STATUS_WAITING && CFW_GetAoCount(CFW_CC_SRV_ID, nSimId) == 1);
    // Refuses a second answer, and any answer while an earlier message still fills the slot.
    if (!answerable || rec->nCalledFuncFlag == kResultAnswer || rec->pMsg != nullptr) {
        return ERR_CME_OPERATION_NOT_ALLOWED;
    }
    auto* body = static_cast<api_CcConnectReq_t*>(CFW_MemAllocMessageStructure(sizeof(api_CcConnectReq_t)));
    if (body == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    std::memset(static_cast<void*>(body), 0, sizeof *body);
    body->TI = rec->nTI;
    LoopBackOnTestSim(nSimId);
    Request(hAo, rec, kRequestAnswer, body);
    return ERR_SUCCESS;
}

// An active call takes the digit first. Without one, the call at index 0 may take it while
// alerting, under a different request code.
extern "C" UINT32 CFW_CcPlayTone(INT8 iTone, CFW_SIM_ID nSimId)
{
    if (CFW_CheckSimId(nSimId) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    if (CFW_GetAoCount(CFW_CC_SRV_ID, nSimId) == 0) { return ERR_CME_ALREADY_IN_STATE; }
    if (!IsDTMFChar(iTone)) { return ERR_CME_INVALID_DTMF_CHAR; }
    HAO hAo = 0;
    UINT32 code = kRequestDtmfActive;
    for (UINT8 i = 0; i < CFW_CC_MAX_CALLS && hAo == 0; ++i) {
        const HAO h = CallAt(i, nSimId);
        if (h == 0) { break; }
        if (CFW_GetAoState(h) == kStateActive) { hAo = h; }
    }
    if (hAo == 0) {
        const HAO first = CallAt(0, nSimId);
        const CM_SM_INFO* rec = first != 0 ? RecordOf(first) : nullptr;
        if (rec == nullptr || rec->nCallState != CFW_CM_STATUS_ALERTING) { return ERR_CME_OPERATION_NOT_ALLOWED; }
        hAo = first;
        code = kRequestDtmfAlerting;
    }
    CM_SM_INFO* rec = RecordOf(hAo);
    // One request at a time: a digit not yet sent keeps the procedure's message slot.
    if (rec == nullptr || rec->pMsg != nullptr) { return ERR_CME_OPERATION_NOT_ALLOWED; }
    // The digit is put on the heap because the message slot holds a pointer; Request hands the
    // block to the record.
    auto* digit = static_cast<UINT8*>(CSW_Malloc(1));
    if (digit == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    *digit = static_cast<UINT8>(iTone);
    Request(hAo, rec, code, digit);
    return ERR_SUCCESS;
}

// CallInfo must have room for CFW_CC_MAX_CALLS entries. The count is zeroed before the other
// checks, so a failed request leaves 0 in it.
extern "C" UINT32 CFW_CcGetCurrentCall(CFW_CC_CURRENT_CALL_INFO CallInfo[CFW_CC_MAX_CALLS], UINT8* pCnt,
                                       CFW_SIM_ID nSimId)
{
    if (pCnt == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    *pCnt = 0;
    if (CFW_CheckSimId(nSimId) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    if (CFW_GetAoCount(CFW_CC_SRV_ID, nSimId) == 0) { return ERR_CFW_NO_CALL_IN_STATE; }
    if (CallInfo == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    UINT8 n = 0;
    for (UINT8 i = 0; i < CFW_CC_MAX_CALLS; ++i) {
        const HAO h = CallAt(i, nSimId);
        if (h == 0) { break; }
        const CM_SM_INFO* rec = RecordOf(h);
        // A call without a record is skipped without advancing n, so the entries stay contiguous.
        if (rec == nullptr) { continue; }
        CFW_CC_CURRENT_CALL_INFO& e = CallInfo[n++];
        std::memset(&e, 0, sizeof e);
        // Limits the copy to the size of the entry's number array.
        const UINT8 size = rec->nNumberSize < CFW_TEL_NUMBER_SIZE ? rec->nNumberSize : CFW_TEL_NUMBER_SIZE;
        std::memcpy(e.dialNumber.nTelNumber, rec->pNumber, size);
        e.dialNumber.nType = rec->nAddressType;
        e.dialNumber.nSize = rec->nNumberSize;
        e.multiparty = rec->bIsMpty;
        e.idx = rec->nIndex;
        e.direction = rec->nDir;
        e.status = rec->nCallState;
        e.mode = rec->nCallMode;
    }
    *pCnt = n;
    return ERR_SUCCESS;
}

// Applies the settings to each SIM, then has CmMTAoProc created for incoming SETUPs. Only the
// registration's result is returned.
extern "C" UINT32 CFW_CcInit(void)
{
    for (CFW_SIM_ID sim = 0; sim < CFW_SIM_COUNT; ++sim) {
        (void)CFW_CfgSetClip(1, sim);
        (void)CFW_CfgSetSSN(1, 1, sim);
    }
    return CFW_RegisterCreateAoProc(API_CC_SETUP_IND, CmMTAoProc);
}
