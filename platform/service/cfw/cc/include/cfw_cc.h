// The framework's call service: speech and emergency calls set up and answered, DTMF digits,
// the call list and status mask, clearing by either side and the call events. Requests run in
// the caller's task and return 0 or an error code; results follow as EV_CFW_CC_ events.
#pragma once

#include "cfw_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CFW_CC_MAX_CALLS       7u
#define CFW_DIAL_NUMBER_MAX    40u    // BCD octets of a dialled number
#define CFW_TEL_NUMBER_SIZE    21u

typedef struct {
    UINT8 nTelNumber[CFW_TEL_NUMBER_SIZE];
    UINT8 nType;
    UINT8 nSize;
} CFW_TELNUMBER;

// EV_CFW_CC_SPEECH_CALL_IND's payload (28 bytes on the framework heap, the receiver's).
typedef struct {
    CFW_TELNUMBER TelNumber;
    UINT8 nCode;
    UINT8 nCLIValidity;
    UINT8 nDisplayType;
    UINT8 nReserved[2];
} CFW_SPEECH_CALL_IND;

// One entry of the call list.
typedef struct {
    CFW_TELNUMBER dialNumber;
    BOOL multiparty;
    UINT8 idx;
    UINT8 direction;   // 0 mobile-originated, 1 mobile-terminated
    UINT8 status;      // CFW_CM_STATUS_*
    UINT8 mode;        // 0 voice
} CFW_CC_CURRENT_CALL_INFO;

// Call states (status of the call list).
#define CFW_CM_STATUS_ACTIVE     0u
#define CFW_CM_STATUS_HELD       1u
#define CFW_CM_STATUS_DIALING    2u
#define CFW_CM_STATUS_ALERTING   3u
#define CFW_CM_STATUS_INCOMING   4u
#define CFW_CM_STATUS_WAITING    5u
#define CFW_CM_STATUS_RELEASED   7u

UINT32 CFW_CcInitiateSpeechCall(CFW_DIALNUMBER* pDialNumber, UINT16 nUTI, CFW_SIM_ID nSimId);
// An emergency call to exactly two BCD octets (112, 911 ...); its events carry UTI 0.
UINT32 CFW_CcEmcDial(UINT8* pDialNumber, UINT8 nDialNumberSize, CFW_SIM_ID nSimId);
UINT32 CFW_CcAcceptSpeechCall(CFW_SIM_ID nSimId);
UINT32 CFW_CcReleaseCall(CFW_SIM_ID nSimId);
// One key press: START DTMF then STOP DTMF of the digit on the active (or alerting) call.
UINT32 CFW_CcPlayTone(INT8 iTone, CFW_SIM_ID nSimId);
UINT32 CFW_CcGetCurrentCall(CFW_CC_CURRENT_CALL_INFO CallInfo[CFW_CC_MAX_CALLS], UINT8* pCnt, CFW_SIM_ID nSimId);
// OR of the states' bits: 0x01 active, 0x02 held, 0x04 waiting, 0x08 incoming, 0x10 dialling,
// 0x20 alerting, 0x40 being released.
UINT32 CFW_CcGetCallStatus(CFW_SIM_ID nSimId);
// Service start (CFW_ServicesInit).
UINT32 CFW_CcInit(void);

// The waiting-call ring: three short bursts of the device manager's ring tone.
void CFW_StartRingTone(void);

#ifdef __cplusplus
}
#endif
