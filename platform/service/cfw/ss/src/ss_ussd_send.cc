// The application's side of USSD: the next message of a dialogue or a new one, the at-once
// answers to a network notification, and the service's start.
#include "ss_internal.h"

using namespace cfw_ss;

namespace {

// The high bit of an option selects phase 1, the low bits the action: 130 is 0x82, the phase 1
// form of option 2, a release.
constexpr UINT8 kPhase1 = 0x80;
// For error and reject options the size argument is no length: it carries the error kind (1 to 3)
// or the problem tag (128 to 131), and the first octet of the string carries the code.
constexpr UINT8 kErrorKindMin = 1, kErrorKindMax = 3;
constexpr UINT8 kProblemTagMin = 128, kProblemTagMax = 131;

// The SIM's dialogue named by `uti`, 0 when none is open.
HAO DialogueOf(UINT16 uti, CFW_SIM_ID sim)
{
    // Handles are walked by index until the framework returns 0. Dialogues in any state count, so
    // one whose first message is still queued is found too.
    for (UINT8 i = 0;; ++i) {
        const HAO h = CFW_GetAoHandle(i, CFW_AO_ANY_STATE, CFW_SS_SRV_ID, sim);
        if (h == 0) { return 0; }
        const SS_SM_INFO* rec = RecordOf(h);
        if (rec != nullptr && rec->nUTI_Mmi == uti) { return h; }
    }
}

// True when the SIM has a service running that is not USSD; with nothing registered it is false.
bool AnyNotUssd(CFW_SIM_ID sim)
{
    for (UINT8 i = 0;; ++i) {
        const HAO h = CFW_GetAoHandle(i, CFW_AO_ANY_STATE, CFW_SS_SRV_ID, sim);
        if (h == 0) { return false; }
        const SS_SM_INFO* rec = RecordOf(h);
        if (rec != nullptr && rec->nUSSDFlag != 1) { return true; }
    }
}

bool HasString(const UINT8* s, UINT8 size, UINT8 max) { return s != nullptr && size >= 1 && size <= max; }

// The body of option `option` for an open dialogue (rec) or a new one (rec nullptr); nullptr
// with *error set when the option or its string is refused.
api_SsActionReq_t* BodyFor(const SS_SM_INFO* rec, const UINT8* s, UINT8 size, UINT8 option, UINT8 dcs, UINT32& error)
{
    // Preset so that each refusal can simply return nullptr. It keeps this value on success too,
    // so callers read it only when no body came back.
    error = ERR_CFW_INVALID_PARAMETER;
    const bool phase1 = (option & kPhase1) != 0;
    const UINT32 code = phase1 ? UINT32{ss_USSD_V1} : UINT32{ss_USSD_V2};
    // Phase 2 answers under the operation last stored in the record by PhaseTwo or CFW_SsMtAoProc.
    const UINT32 dialogueOp = phase1 ? UINT32{ss_ProcessUnstructuredSSData} : (rec != nullptr ? rec->nApi_SS_Operation : 0u);
    const UINT8 ti = rec != nullptr ? rec->nTI : 0;
    api_SsActionReq_t* b = nullptr;
    // Only a string can open a dialogue. Error, reject and release answer something, so option 2
    // with an unknown nUTI is refused as an invalid parameter.
    if (rec == nullptr && option != 3 && option != 131) { return nullptr; }
    switch (option) {
    case 0: case 128:
        // An error code of 34 with size 1 passes; size 4 is no error kind and is refused before
        // anything is allocated.
        if (!HasString(s, size, kErrorKindMax) || size < kErrorKindMin) { return nullptr; }
        b = NewActionBody(dialogueOp, code, ss_FacilityMessageType, ss_USSDReturnError, ti);
        if (b != nullptr) {
            b->ss_Params.ss_USSDParams.ss_USSDParamSel.ss_USSDError.ss_USSDErrorSelector = size;
            b->ss_Params.ss_USSDParams.ss_USSDParamSel.ss_USSDError.ss_USSDErrorCode = s[0];
        }
        break;
    case 1: case 129:
        // HasString does not fit here, as size is a tag: 128 to 131 pass while s needs to hold
        // just one octet.
        if (s == nullptr || size < kProblemTagMin || size > kProblemTagMax) { return nullptr; }
        b = NewActionBody(dialogueOp, code, ss_FacilityMessageType, ss_USSDReturnReject, ti);
        if (b != nullptr) {
            b->ss_Params.ss_USSDParams.ss_USSDParamSel.ss_ProblemCodeTagandCode.ss_ProblemCodeTag = size;
            b->ss_Params.ss_USSDParams.ss_USSDParamSel.ss_ProblemCodeTagandCode.ss_ProblemCode = s[0];
        }
        break;
    // A release needs no string, so s may be null and size 0.
    case 2: case 130:
        b = NewActionBody(dialogueOp, code, ss_ReleaseCompleteMessageType, ss_USSDNoComponentPresent, ti);
        break;
    case 3: {
        // A string is required to open a dialogue or to answer a network request. In a dialogue
        // whose last operation was another, such as a notification, option 3 sends an empty result
        // and ignores s.
        const bool carries = rec == nullptr || rec->nApi_SS_Operation == ss_UnstructuredSSRequest;
        if (carries && !HasString(s, size, API_SS_USSD_STRING_SIZE)) { return nullptr; }
        b = rec == nullptr
                ? NewActionBody(ss_ProcessUnstructuredSSRequest, code, ss_RegisterMessageType, ss_USSDInvoke, ti)
                : NewActionBody(dialogueOp, code, ss_FacilityMessageType, ss_USSDReturnResult, ti);
        if (b != nullptr && carries) {
            auto& args = b->ss_Params.ss_USSDParams.ss_USSDParamSel.ss_USSDArgs;
            args.ss_USSDDataCodingScheme = dcs;
            args.ss_USSDStringLength = size;
            // The copy depends on the same carries flag as the length check above, so size is
            // between 1 and API_SS_USSD_STRING_SIZE here.
            std::memcpy(args.ss_USSDString, s, size);
        }
        break;
    }
    case 131:
        // Phase 1 has no empty answer: the string is required for a new dialogue and for a reply
        // alike.
        if (!HasString(s, size, API_SS_IA5_STRING_SIZE)) { return nullptr; }
        b = rec == nullptr
                ? NewActionBody(ss_ProcessUnstructuredSSData, code, ss_RegisterMessageType, ss_USSDInvoke, ti)
                : NewActionBody(ss_ProcessUnstructuredSSData, code, ss_FacilityMessageType, ss_USSDReturnResult, ti);
        if (b != nullptr) {
            auto& data = b->ss_Params.ss_USSDParams.ss_USSDParamSel.ss_USSDUserData;
            data.ss_IA5StringLength = size;
            std::memcpy(data.ss_IA5String, s, size);
        }
        break;
    default:
        return nullptr;
    }
    // Refusals have already returned, so a null body at this point can only be a failed
    // allocation.
    if (b == nullptr) { error = ERR_CFW_NOT_ENOUGH_MEMORY; }
    return b;
}

// Sends directly, bypassing pMsg and the procedure, so it neither waits for nor blocks a message
// the application has queued.
UINT32 SendAtOnce(CFW_SIM_ID sim, UINT32 messageType, UINT32 component, UINT8 ti)
{
    api_SsActionReq_t* b = NewActionBody(ss_UnstructuredSSNotify, ss_USSD_V2, messageType, component, ti);
    if (b == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    return CFW_SendSclMessage(API_SS_ACTION_REQ, b, sim);
}

}  // namespace

api_SsActionReq_t* cfw_ss::NewActionBody(UINT32 operation, UINT32 code, UINT32 messageType, UINT32 component, UINT8 ti)
{
    auto* b = static_cast<api_SsActionReq_t*>(CFW_MemAllocMessageStructure(sizeof(api_SsActionReq_t)));
    if (b == nullptr) { return nullptr; }
    // Zeroing matters to callers that fill in no parameters: an empty return result goes out with
    // string length 0 rather than leftover memory.
    std::memset(static_cast<void*>(b), 0, sizeof *b);
    b->ss_Operation = operation;
    b->ss_Code = code;
    b->ss_Params.ss_USSDParams.ss_USSDMessageType = messageType;
    b->ss_Params.ss_USSDParams.ss_USSDComponentType = component;
    b->ss_Params.ss_USSDParams.TI = ti;
    return b;
}

// Checks and queues only; CFW_SsAoProc or CFW_SsMtAoProc does the sending when the framework
// starts it again. ERR_SUCCESS therefore means the message was accepted, and the outcome arrives
// later as an event.
extern "C" UINT32 CFW_SsSendUSSD(UINT8* pUsdString, UINT8 nUsdStringSize, UINT8 nOption, UINT8 nDcs, UINT16 nUTI,
                                 CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    // 1 - nSimID is the other of two SIMs, 0 for 1 and 1 for 0. Anything of this service running
    // there blocks USSD here.
    if (CFW_GetAoCount(CFW_SS_SRV_ID, static_cast<CFW_SIM_ID>(1 - nSimID)) != 0) { return ERR_CME_OPERATION_NOT_ALLOWED; }
    if (AnyNotUssd(nSimID)) { return ERR_CME_ALREADY_IN_STATE; }
    const HAO open = DialogueOf(nUTI, nSimID);
    SS_SM_INFO* rec = open != 0 ? RecordOf(open) : nullptr;
    // One message at a time: the last one of this dialogue has not gone out yet.
    if (rec != nullptr && rec->pMsg != nullptr) { return ERR_CME_OPERATION_NOT_ALLOWED; }
    UINT32 error = ERR_SUCCESS;
    api_SsActionReq_t* body = BodyFor(rec, pUsdString, nUsdStringSize, nOption, nDcs, error);
    // A refusal leaves an open dialogue as it was, because nothing in its record has changed yet.
    if (body == nullptr) { return error; }
    if (rec != nullptr) {
        // The record takes over the body, and it must be in place before the procedure is
        // continued, since NextMessage does nothing when pMsg is null.
        rec->pMsg = body;
        (void)CFW_SetAoProcCode(open, CFW_AO_PROC_CODE_CONTINUE);
        return ERR_SUCCESS;
    }
    auto* fresh = static_cast<SS_SM_INFO*>(CSW_Malloc(sizeof(SS_SM_INFO)));
    if (fresh == nullptr) {
        // Body and record come from different allocators, so each is released with its own
        // counterpart.
        CFW_MemFreeMessageStructure(body);
        return ERR_CFW_NOT_ENOUGH_MEMORY;
    }
    std::memset(static_cast<void*>(fresh), 0, sizeof *fresh);
    // The zeroed value would not do, as TI 0 is a real transaction; kNoTi stands until
    // API_SS_TI_IND brings the true one.
    fresh->nTI = kNoTi;
    fresh->nUTI_Mmi = nUTI;
    fresh->pMsg = body;
    fresh->nUSSDFlag = 1;
    fresh->nApi_SS_Code = static_cast<UINT16>(body->ss_Code);
    fresh->nApi_SS_Operation = static_cast<UINT16>(body->ss_Operation);
    // Registered only once the record is complete, because DialogueOf and AnyNotUssd read it
    // through the handle. If registration fails, body and record still belong to this function and
    // are freed here.
    const HAO hAo = CFW_RegisterAo(CFW_SS_SRV_ID, fresh, CFW_SsAoProc, nSimID);
    if (hAo == 0) {
        CFW_MemFreeMessageStructure(body);
        (void)CSW_Free(fresh);
        return ERR_CFW_NOT_ENOUGH_MEMORY;
    }
    (void)CFW_SetUTI(hAo, nUTI, 0);
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONTINUE);
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_SendFacilityMsg(CFW_SIM_ID nSimID, UINT8 nTI)
{
    // The result carries no string, which is enough to acknowledge a notification.
    return SendAtOnce(nSimID, ss_FacilityMessageType, ss_USSDReturnResult, nTI);
}

extern "C" UINT32 CFW_SendRelComMsg(CFW_SIM_ID nSimID, UINT8 nTI)
{
    return SendAtOnce(nSimID, ss_ReleaseCompleteMessageType, ss_USSDNoComponentPresent, nTI);
}

// Creates the dialogue for a network indication and returns 0 when it cannot. TI, code and
// operation are filled in later by CFW_SsMtAoProc from the indication itself.
extern "C" HAO CFW_SsMtReg(CFW_EV* pEvent)
{
    if (pEvent == nullptr || CFW_CheckSimId(pEvent->nFlag) != ERR_SUCCESS) { return 0; }
    auto* rec = static_cast<SS_SM_INFO*>(CSW_Malloc(sizeof(SS_SM_INFO)));
    if (rec == nullptr) { return 0; }
    std::memset(static_cast<void*>(rec), 0, sizeof *rec);
    rec->nClass = 0xFF;
    // Marks the record as USSD; otherwise AnyNotUssd would make CFW_SsSendUSSD refuse the
    // application's answer to this very dialogue.
    rec->nUSSDFlag = 1;
    rec->nApi_SS_Code = ss_InvalidSSCode;
    rec->nApi_SS_Operation = ss_InvalidOperation;
    const HAO hAo = CFW_RegisterAo(CFW_SS_SRV_ID, rec, CFW_SsMtAoProc, pEvent->nFlag);
    if (hAo == 0) { (void)CSW_Free(rec); }
    return hAo;
}

// Must run before the network can open a dialogue, since this registration ties API_SS_ACTION_IND
// to CFW_SsMtReg.
extern "C" UINT32 CFW_SsInit(void) { return CFW_RegisterCreateAoProc(API_SS_ACTION_IND, CFW_SsMtReg); }
