// What the call service's files share: the call record, the procedure states, the stack's call
// messages and the helpers every step uses.
#pragma once

#include <cstring>

#include "cc_api.h"
#include "cfw_aom.h"
#include "cfw_cc.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_stack_msgs.h"
#include "cfw_task.h"
#include "cos.h"
#include "sxs_io.h"

#define ERR_CME_CALL_WITHOUT_RECORD   0x10080018u
#define ERR_CME_DIAL_STRING_TOO_LONG  0x1008001Bu
#define ERR_CME_INVALID_DTMF_CHAR     0x1008001Cu
#define ERR_CME_SS_BUSY               0x1008001Fu

namespace cfw_cc {

constexpr UINT8 kMaxNumber = 80;       // room of a record's number (a calling number keeps 21)
constexpr UINT8 kNoTi = 0x80;
constexpr UINT8 kNoCause = 0xFF;
constexpr UINT8 kCauseNormal = 16;     // normal call clearing
constexpr UINT8 kCauseUserBusy = 17;
constexpr UINT8 kCauseIncompatible = 88;
constexpr UINT16 kBroadcastUti = 0x101;   // events not tied to a request
constexpr UINT32 kTrace = SXS_TRC_MODULE(25) | SXS_TRC_LEVEL(2);

// Procedure states (the procedure manager's state word).
enum : UINT32 {
    kStateInitial = 0,
    kStateDialling = 33,
    kStateActive = 34,
    kStateDisconnecting = 38,
    kStateReleasing = 39,
    kStateIncoming = 40,
};

// Request codes a request leaves for the procedure's next start.
enum : UINT32 {
    kRequestNone = 0,
    kRequestAnswer = 1,
    kRequestDtmfActive = 0x08000000u,
    kRequestDtmfAlerting = 0x10000000u,
};

// Which request's result the clearing reports.
enum : UINT8 {
    kResultNone = 0,
    kResultSetup = 1,
    kResultAnswer = 2,
    kResultRelease = 8,
    kResultReleaseAfterDisc = 16,
};

}  // namespace cfw_cc

// The record of one call: the user data of its procedure, freed with it.
struct CM_SM_INFO {
    BOOL bProgressIndFlag;
    BOOL bAudioOnFlag;
    BOOL bRelHeldCallFlag;
    BOOL bUsedAFlag;
    BOOL bUsedChldFlag;
    BOOL bIsMpty;
    BOOL nReleaseFlag;
    BOOL bMODisc;
    BOOL bNeedSplitFlag;
    BOOL bPlayTone;
    UINT8 nAddressType;
    UINT8 nIndex;
    UINT8 nTI;
    UINT8 nDir;
    UINT8 nCallState;
    UINT8 nCallMode;
    UINT8 nCalledFuncFlag;
    UINT8 nHoldFunction;
    UINT8 nNumberSize;
    UINT8 bNeedRetrieve;
    UINT8 nCauseVal;
    void* pMsg;         // the body to send at the next start, or the 1-byte DTMF digit
    void* pMsgBackup;   // the set-up body kept for a redial (a stack message block)
    UINT32 nCurSubState;
    UINT32 nNextSubState;
    UINT8 nReDialNum;
    UINT8 pNumber[cfw_cc::kMaxNumber];
};

extern "C" {
// Procedures and their creator.
UINT32 CFW_CcAoProc(HAO hAo, CFW_EV* pEvent);
HAO CmMTAoProc(CFW_EV* pEvent);
UINT32 CFW_CMUnRegisterAO(UINT32 nServiceId, HANDLE hAo);
UINT32 CFW_CcReleaseProc(HAO hAo, CFW_EV* pEvent);

// Small helpers.
BOOL IsDTMFChar(INT8 iTone);
UINT8 CC_GetIndex(CFW_SIM_ID nSimId);
UINT8 CallingPartyrRaw2BCD(const UINT8* pcIn, UINT8* pcOut, UINT8 iLength);
UINT8 S_CFW_GET_CAUSE_VALUE(UINT8 length, const UINT8* pCause);

// Message builders (0, or ERR_CFW_NOT_ENOUGH_MEMORY / the sender's failure).
UINT32 CC_CallConfirm(UINT8 nTI, UINT8 nCause, CFW_SIM_ID nSimId);
UINT32 CC_Alert(UINT8 nTI, CFW_SIM_ID nSimId);
UINT32 CC_StartDTMF(const CM_SM_INFO* proc, UINT8 nDigit, CFW_SIM_ID nSimId);
UINT32 CC_StopDTMF(const CM_SM_INFO* proc, CFW_SIM_ID nSimId);
UINT32 CC_Disc(const CM_SM_INFO* proc, UINT8 nCause, CFW_SIM_ID nSimId);
UINT32 CC_Release(const CM_SM_INFO* proc, UINT8 nCause, CFW_SIM_ID nSimId);
UINT32 CC_ReleaseCmplt(HAO hAo, UINT8 nCause);

// Audio path of calls.
void StartAudio(void);
void CloseAudio(void);

// Clearing steps.
void CC_ProcNwDisconnectMsg(HAO hAo, CM_SM_INFO* proc, void* nEvParam);
void CC_ProcNwReleaseMsg(HAO hAo, CM_SM_INFO* proc, UINT8 iCauseValue);
void CC_ProcNwReleaseCmplMsg(HAO hAo, CM_SM_INFO* proc, UINT8 iCauseValue);
UINT32 _Check4Redail(HAO hAo, UINT8 nCause);
UINT32 _AutoRedail(HAO hAo);
void CC_SendCrssInfoNotify(const api_CrssFacilityIndIE_t* pFacilityInd, CFW_SIM_ID nSimId);
}

namespace cfw_cc {

inline CM_SM_INFO* RecordOf(HAO hAo) { return static_cast<CM_SM_INFO*>(CFW_GetAoUserData(hAo)); }

inline CFW_SIM_ID SimOf(HAO hAo)
{
    CFW_SIM_ID sim = 0;
    (void)CFW_GetSimID(hAo, &sim);
    return sim;
}

// The transaction word of a call's events: its UTI word (the TI in bits 0-7) and the SIM.
inline UINT32 TransOf(HAO hAo) { return CFW_GetAoEventTrans(hAo); }
inline UINT32 BroadcastTrans(CFW_SIM_ID sim) { return CFW_TRANS_ID(kBroadcastUti, sim); }

inline void Post(UINT32 ev, UINT32 p1, UINT32 p2, UINT32 trans, UINT8 type)
{
    (void)CFW_PostNotifyEvent(ev, p1, p2, trans, type);
}

inline void Claim(HAO hAo) { (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED); }
inline void Decline(HAO hAo) { (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_NOT_CONSUMED); }

template <typename T>
const T* Body(const CFW_EV* ev)
{
    return reinterpret_cast<const T*>(static_cast<uintptr_t>(ev->nParam1));
}

// The handle and record of the SIM's call procedure at position i (0 .. 6), any state.
HAO CallAt(UINT8 i, CFW_SIM_ID sim);

// The status mask over the SIM's calls; 0 for a bad SIM.
UINT32 GetCallStatus(CFW_SIM_ID sim);

// The call indicator of the SIM (set while a call is connected).
void SetCallIndicator(CFW_SIM_ID sim, bool on);
bool CallIndicator(CFW_SIM_ID sim);

// A call ends: indicator off, state 7, 5010 (0, index, 1) with `infoTrans`.
void EndCall(HAO hAo, CM_SM_INFO* rec, UINT32 infoTrans);
// Removes the procedure and stops the audio when no call needs it any more.
void RemoveCall(HAO hAo);

// Notifications of a Facility element of a call message.
void NotifyFacility(const api_CrssFacilityIndIE_t& facility, CFW_SIM_ID sim);

// Clearing handlers the procedure calls (7.123): the application's release, DISCONNECT,
// RELEASE, RELEASE COMPLETE and the stack's error reports.
void StartRelease(HAO hAo, CM_SM_INFO* rec);
void OnDisconnect(HAO hAo, CM_SM_INFO* rec, const CFW_EV* ev);
void OnRelease(HAO hAo, CM_SM_INFO* rec, const CFW_EV* ev);
void OnReleaseComplete(HAO hAo, CM_SM_INFO* rec, const CFW_EV* ev);
void OnError(HAO hAo, CM_SM_INFO* rec, const CFW_EV* ev);

// A length octet of a message cut at its field: nothing is read past the field.
template <size_t N>
UINT8 Clamp(UINT8 len, const UINT8 (&)[N])
{
    return len < N ? len : static_cast<UINT8>(N);
}

// A flag of a stack message read as the octet it is: a body from outside may hold any value.
inline bool FlagSet(const bool& flag)
{
    UINT8 octet = 0;
    std::memcpy(&octet, &flag, 1);
    return octet != 0;
}

// An incoming call's SETUP in state 0: confirmed, alerting and indicated, or refused.
UINT32 OnSetup(HAO hAo, CM_SM_INFO* rec, const api_CcSetupInd_t& setup);

// The set-up body of a dialled call; nullptr without memory.
api_CcSetupReq_t* NewSetupBody(UINT8 callType, UINT8 type, const UINT8* number, UINT8 size, UINT8 clir);

// The cause element value {0xE0, cause | 0x80} into `out`; its length.
inline UINT8 WriteCause(UINT8* out, UINT8 cause)
{
    out[0] = 0xE0;
    out[1] = static_cast<UINT8>(cause | 0x80);
    return 2;
}

// Bearer capability of every SETUP and CALL CONFIRMED: speech, full rate preferred, GSM FR v2,
// FR v1 and HR v1.
constexpr UINT8 kSpeechBearer[4] = {0x60, 0x02, 0x00, 0x81};

}  // namespace cfw_cc
