// The call-control requests the call service sends to the stack interface task.
#include "cc_internal.h"

using namespace cfw_cc;

namespace {

// Builds call-control messages and passes them to the stack. Send allocates a zeroed body, lets
// the caller's lambda fill it and sends it, so fields the lambda leaves alone stay zero, and
// without memory it returns an error before the lambda runs. NewSetupBody only builds, leaving the
// sending to the call procedure. CC_ReleaseCmplt goes further than its siblings: it also ends the
// procedure.
template <typename T, typename Fill>
UINT32 Send(UINT32 id, CFW_SIM_ID sim, Fill fill)
{
    auto* body = static_cast<T*>(CFW_MemAllocMessageStructure(sizeof(T)));
    if (body == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    std::memset(static_cast<void*>(body), 0, sizeof(T));
    fill(*body);
    return CFW_SendSclMessage(id, body, sim);
}

void SpeechBearer(UINT8& len, UINT8* bearer)
{
    len = sizeof kSpeechBearer;
    std::memcpy(bearer, kSpeechBearer, sizeof kSpeechBearer);
}

}  // namespace

api_CcSetupReq_t* cfw_cc::NewSetupBody(UINT8 callType, UINT8 type, const UINT8* number, UINT8 size, UINT8 clir)
{
    auto* b = static_cast<api_CcSetupReq_t*>(CFW_MemAllocMessageStructure(sizeof(api_CcSetupReq_t)));
    if (b == nullptr) { return nullptr; }
    std::memset(static_cast<void*>(b), 0, sizeof *b);
    b->CallType = callType;
    // The type takes octet 0 and the digits follow, so the length is one more than size: 6 octets
    // of number give CPNLen 7.
    b->CalledPartyNb[0] = type;
    std::memcpy(&b->CalledPartyNb[1], number, size);
    b->CPNLen = static_cast<UINT8>(size + 1);
    SpeechBearer(b->Bearer1Len, b->Bearer1);
    // 1 invokes CLIR and 2 suppresses it; with other values both flags stay 0.
    b->CLIRSuppression = clir == 2 ? 1 : 0;
    b->CLIRInvocation = clir == 1 ? 1 : 0;
    return b;
}

extern "C" UINT32 CC_CallConfirm(UINT8 nTI, UINT8 nCause, CFW_SIM_ID nSimId)
{
    return Send<api_CcCallConfReq_t>(API_CC_CALLCONF_REQ, nSimId, [&](api_CcCallConfReq_t& b) {
        b.TI = nTI;
        SpeechBearer(b.Bearer1Len, b.Bearer1);
        // Without a cause CauseLen stays 0 from the zeroed body. Cause 17 is written as {0xE0,
        // 0x91}.
        if (nCause != kNoCause) { b.CauseLen = WriteCause(b.Cause, nCause); }
    });
}

extern "C" UINT32 CC_Alert(UINT8 nTI, CFW_SIM_ID nSimId)
{
    return Send<api_CcAlertReq_t>(API_CC_ALERT_REQ, nSimId, [&](api_CcAlertReq_t& b) { b.TI = nTI; });
}

extern "C" UINT32 CC_StartDTMF(const CM_SM_INFO* proc, UINT8 nDigit, CFW_SIM_ID nSimId)
{
    // KeyPressed follows the TI.
    return Send<UINT8[2]>(API_CC_STARTDTMF_REQ, nSimId, [&](UINT8 (&b)[2]) {
        b[0] = proc->nTI;
        b[1] = nDigit;
    });
}

extern "C" UINT32 CC_StopDTMF(const CM_SM_INFO* proc, CFW_SIM_ID nSimId)
{
    return Send<UINT8[1]>(API_CC_STOPDTMF_REQ, nSimId, [&](UINT8 (&b)[1]) { b[0] = proc->nTI; });
}

extern "C" UINT32 CC_Disc(const CM_SM_INFO* proc, UINT8 nCause, CFW_SIM_ID nSimId)
{
    return Send<api_CcDiscReq_t>(API_CC_DISC_REQ, nSimId, [&](api_CcDiscReq_t& b) {
        b.TI = proc->nTI;
        b.CauseLen = WriteCause(b.Cause, nCause);
    });
}

extern "C" UINT32 CC_Release(const CM_SM_INFO* proc, UINT8 nCause, CFW_SIM_ID nSimId)
{
    return Send<api_CcReleaseReq_t>(API_CC_RELEASE_REQ, nSimId, [&](api_CcReleaseReq_t& b) {
        b.TI = proc->nTI;
        b.Cause1Len = WriteCause(b.Cause1, nCause);
    });
}

extern "C" UINT32 CC_ReleaseCmplt(HAO hAo, UINT8 nCause)
{
    const CM_SM_INFO* rec = RecordOf(hAo);
    const CFW_SIM_ID sim = SimOf(hAo);
    UINT32 r = ERR_CME_CALL_WITHOUT_RECORD;
    // A missing record skips only the message; the procedure is reset and unregistered either way.
    if (rec != nullptr) {
        r = Send<api_CcReleaseCmpltReq_t>(API_CC_RELEASECMPLT_REQ, sim, [&](api_CcReleaseCmpltReq_t& b) {
            // Read while the record still exists, as unregistering below frees it. Callers must
            // not use the record afterwards.
            b.TI = rec->nTI;
            b.CauseLen = WriteCause(b.Cause, nCause);
        });
    }
    (void)CFW_SetAoState(hAo, kStateInitial);
    (void)CFW_CMUnRegisterAO(CFW_CC_SRV_ID, hAo);
    // Tells only whether the message went out, not whether the procedure was removed.
    return r;
}
