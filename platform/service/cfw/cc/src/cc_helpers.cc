// The call service's small helpers: DTMF characters, call indices, calling numbers and causes,
// the status mask, the call indicator, the audio path and the removal of a call.
#include "cc_internal.h"

using namespace cfw_cc;

namespace {

UINT8 g_tmpAudio;                        // 1 while the call audio path is started (both SIMs)
bool g_callIndicator[CFW_SIM_COUNT];     // a call of the SIM is connected

constexpr UINT32 kStateBit[8] = {0x01, 0x02, 0x10, 0x20, 0x08, 0x04, 0x00, 0x40};
constexpr UINT32 kNotWaiting = 0x7B;

}  // namespace

HAO cfw_cc::CallAt(UINT8 i, CFW_SIM_ID sim) { return CFW_GetAoHandle(i, CFW_AO_ANY_STATE, CFW_CC_SRV_ID, sim); }

UINT32 cfw_cc::GetCallStatus(CFW_SIM_ID sim)
{
    if (CFW_CheckSimId(sim) != ERR_SUCCESS) { return 0; }
    UINT32 mask = 0;
    for (UINT8 i = 0; i < CFW_CC_MAX_CALLS; ++i) {
        const HAO h = CallAt(i, sim);
        if (h == 0) { break; }
        const CM_SM_INFO* rec = RecordOf(h);
        if (rec != nullptr && rec->nCallState < 8) { mask |= kStateBit[rec->nCallState]; }
    }
    return mask;
}

extern "C" UINT32 CFW_CcGetCallStatus(CFW_SIM_ID nSimId) { return GetCallStatus(nSimId); }

void cfw_cc::SetCallIndicator(CFW_SIM_ID sim, bool on)
{
    if (sim < CFW_SIM_COUNT) { g_callIndicator[sim] = on; }
}
bool cfw_cc::CallIndicator(CFW_SIM_ID sim) { return sim < CFW_SIM_COUNT && g_callIndicator[sim]; }

extern "C" BOOL IsDTMFChar(INT8 iTone)
{
    return (iTone >= '0' && iTone <= '9') || (iTone >= 'A' && iTone <= 'D') || iTone == '*' || iTone == '#';
}

extern "C" UINT8 CC_GetIndex(CFW_SIM_ID nSimId)
{
    UINT8 taken = 0;   // bit i: index i held
    for (UINT8 i = 0; i < CFW_CC_MAX_CALLS; ++i) {
        const HAO h = CallAt(i, nSimId);
        if (h == 0) { break; }
        const CM_SM_INFO* rec = RecordOf(h);
        if (rec != nullptr && rec->nIndex >= 1 && rec->nIndex <= CFW_CC_MAX_CALLS) { taken |= 1u << rec->nIndex; }
    }
    for (UINT8 index = 1; index <= CFW_CC_MAX_CALLS; ++index) {
        if ((taken & (1u << index)) == 0) { return index; }
    }
    return 0xFF;
}

// Octet 3 with bit 8 clear is followed by octet 3a (presentation and screening): both go. A
// value shorter than what is skipped holds no number.
extern "C" UINT8 CallingPartyrRaw2BCD(const UINT8* pcIn, UINT8* pcOut, UINT8 iLength)
{
    if (iLength == 0 || pcIn == nullptr || pcOut == nullptr) { return 0; }
    const UINT8 skip = (pcIn[0] & 0x80) != 0 ? 1 : 2;
    if (iLength <= skip) { return 0; }
    const UINT8 n = static_cast<UINT8>(iLength - skip);
    std::memcpy(pcOut, pcIn + skip, n);
    return n;
}

extern "C" UINT8 S_CFW_GET_CAUSE_VALUE(UINT8 length, const UINT8* pCause)
{
    if (length < 2 || pCause == nullptr) { return 0; }
    if ((pCause[0] & 0x80) != 0) { return pCause[1] & 0x7F; }
    return length == 2 ? 0 : pCause[2] & 0x7F;
}

extern "C" void StartAudio(void)
{
    if (g_tmpAudio != 0) { return; }
    g_tmpAudio = 1;
    (void)CFW_BalAudCallStart();
}

extern "C" void CloseAudio(void)
{
    if ((GetCallStatus(CFW_SIM_0) & kNotWaiting) != 0 || (GetCallStatus(CFW_SIM_1) & kNotWaiting) != 0) { return; }
    if (g_tmpAudio != 1) { return; }
    g_tmpAudio = 0;
    (void)CFW_BalAudCallStop();
}

extern "C" UINT32 CFW_CMUnRegisterAO(UINT32 nServiceId, HANDLE hAo)
{
    CM_SM_INFO* rec = RecordOf(hAo);
    if (rec != nullptr && rec->pMsgBackup != nullptr) {
        CFW_MemFreeMessageStructure(rec->pMsgBackup);
        rec->pMsgBackup = nullptr;
    }
    if (rec != nullptr && rec->pMsg != nullptr) {
        // A request body or digit that was never sent.
        if (rec->nCurSubState == kRequestDtmfActive || rec->nCurSubState == kRequestDtmfAlerting) {
            (void)CSW_Free(rec->pMsg);
        } else {
            CFW_MemFreeMessageStructure(rec->pMsg);
        }
        rec->pMsg = nullptr;
    }
    return CFW_UnRegisterAO(nServiceId, hAo);
}

void cfw_cc::RemoveCall(HAO hAo)
{
    (void)CFW_SetAoState(hAo, kStateInitial);
    (void)CFW_CMUnRegisterAO(CFW_CC_SRV_ID, hAo);
    CloseAudio();
}

void cfw_cc::EndCall(HAO hAo, CM_SM_INFO* rec, UINT32 infoTrans)
{
    SetCallIndicator(SimOf(hAo), false);
    rec->nCallState = CFW_CM_STATUS_RELEASED;
    Post(EV_CFW_CC_CALL_INFO_IND, 0, rec->nIndex, infoTrans, 1);
    (void)hAo;
}
