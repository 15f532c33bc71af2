// The framework's network service: per SIM one static procedure that follows the stack's
// registration reports, signal quality and network information and turns them into events, and
// short request procedures that start or stop the stack, list and select operators, change the
// band and attach or detach the packet service. Also the communication mode (flight mode) of
// each SIM and the power-off detach of both. Requests and getters run in the caller's task; the
// procedures run in "CFW".
#pragma once

#include "cfw_cfg.h"
#include "cfw_types.h"
#include "cos.h"

// The static procedure's states.
#define CFW_NW_STATE_STOPPED     16u   // stopped, or not registered
#define CFW_NW_STATE_SEARCHING   17u   // a start or a selection was sent
#define CFW_NW_STATE_REGISTERED  18u

// Framework timers the network service's timer procedure serves (number + SIM where named).
#define CFW_NW_TIMER_PREF_LIST      1035u
#define CFW_NW_TIMER_CS_DELAY       1039u
#define CFW_NW_TIMER_GPRS_DETACH    1043u
#define CFW_NW_TIMER_SAT_FIRST      1064u
#define CFW_NW_TIMER_SAT_LAST       1079u
#define CFW_NW_TIMER_AUTO_CALL      1080u
#define CFW_NW_PREF_LIST_TICKS      81920u   // 5 s
#define CFW_NW_CS_DELAY_TICKS       49152u   // 3 s

// The UTI of the preferred-list read the network service asks of the SIM service.
#define CFW_NW_PREF_LIST_UTI        0x1000u

#define CFW_NW_LIST_MAX             20u      // operators in one list result

// Registration as the framework reports it (AT scale in nStatus: 0 not registered, 1 home,
// 2 searching, 3 denied, 4 unknown, 5 roaming).
typedef struct {
    UINT8 nStatus;
    UINT8 nCause;
    UINT8 PsType;           // packet side: the network type of the report
    UINT8 nCsStatusChange;  // circuit side: 1 when the last report changed availability
    UINT8 nAreaCode[5];     // circuit side: the LAI; packet side: the LAC in bytes 0-1
    UINT8 nCurrRat;         // circuit side: 2 when registered
    UINT8 nCellId[2];
} CFW_NW_STATUS_INFO;

// One operator of a list result. nOperatorId: MCC and MNC digits, one a byte, 0x0F as the third
// MNC digit of a two-digit MNC. nStatus: 0 unknown, 1 available, 2 current, 3 forbidden.
typedef struct {
    UINT8 nOperatorId[6];
    UINT8 nStatus;
    UINT8 nHasPSFlag;
} CFW_NW_OPERATOR_INFO;

// The network's time zone, universal time and names, as the stack reports them (the universal
// time's year to second in BCD with the digits in reading order).
typedef struct {
    UINT8 nLocalTimeZoneLen;
    UINT8 nLocalTimeZone;
    UINT8 nUniversalTimeZoneLen;
    UINT8 nUniversalTimeZone[7];
    UINT8 nDaylightSavingTimeLen;
    UINT8 nDaylightSavingTime;
    UINT8 nNwkFullNameLen;
    UINT8 nNwkShortNameLen;
    UINT8 nNwkNames[247];
} CFW_NW_NETWORK_INFO;

#ifdef __cplusplus
static_assert(sizeof(CFW_NW_STATUS_INFO) == 12 && sizeof(CFW_NW_OPERATOR_INFO) == 8);
static_assert(sizeof(CFW_NW_NETWORK_INFO) == 261);
extern "C" {
#endif

// Power-on (CFW_ServicesInit): the static procedures, the stack start of each SIM whose
// communication is on, the timer procedure.
UINT32 CFW_NwInit(void);
UINT32 CFW_StackInit(CFW_SIM_ID nSimID);
UINT32 CFW_NW_SendDetectMBSMessage(UINT8 nMode, CFW_SIM_ID nSimID);

// Requests: 0 when the request procedure was registered; the result follows as an event.
UINT32 CFW_NwStartStack(UINT8 nBand, CFW_SIM_ID nSimID);
UINT32 CFW_NwStop(BOOL bPowerOff, UINT16 nUTI, CFW_SIM_ID nSimID);
UINT32 CFW_NwDeRegister(UINT16 nUTI, BOOL bPowerOff, CFW_SIM_ID nSimID);
UINT32 CFW_NwSetFrequencyBand(UINT8 nBand, UINT16 nUTI, CFW_SIM_ID nSimID);
UINT32 CFW_NwSetRegistration(UINT8* nOperatorId, UINT8 nMode, UINT16 nUTI, CFW_SIM_ID nSimID);
UINT32 CFW_NwGetAvailableOperators(UINT16 nUTI, CFW_SIM_ID nSimID);
UINT32 CFW_GprsAttEX(UINT8 nState, UINT16 nUTI, CFW_SIM_ID nSimID, COS_CALLBACK_FUNC_T func);
UINT32 CFW_GprsAtt(UINT8 nState, UINT16 nUTI, CFW_SIM_ID nSimID);

// Getters: ERR_CFW_INVALID_PARAMETER for a NULL pointer or a SIM above 1, 0xFFFFFFFF before the
// SIM's static procedure exists.
UINT32 CFW_NwGetStatus(CFW_NW_STATUS_INFO* pStatusInfo, CFW_SIM_ID nSimID);
UINT32 CFW_GprsGetstatus(CFW_NW_STATUS_INFO* pStatus, CFW_SIM_ID nSimID);
UINT32 CFW_GetGprsAttState(UINT8* pState, CFW_SIM_ID nSimID);
UINT32 CFW_NwGetSignalQuality(UINT8* pSignalLevel, UINT8* pBitError, CFW_SIM_ID nSimID);
UINT32 CFW_NwGetCurrentOperator(UINT8* OperatorId, UINT8* pMode, CFW_SIM_ID nSimID);
UINT32 CFW_NW_SetCSDelayTime(UINT32 ntime, CFW_SIM_ID nSimID);
UINT32 CFW_NW_GetCSDelayTime(CFW_SIM_ID nSimID);
BOOL CFW_GetNWTimerOutFlag(CFW_SIM_ID nSimID);
UINT32 CFW_SetNWTimerOutFlag(BOOL bClear, CFW_SIM_ID nSimID);
BOOL CFW_NwGetLockBCCH(void);

// The procedure function of the service and the framework's timer procedure.
UINT32 CFW_NwAoProc(HAO hAo, CFW_EV* pEvent);
HAO NetWorkTimerProc(CFW_EV* pEvent);

// Operator identity (six digits) to and from the stack's three-byte PLMN.
UINT32 PlmnApi2Array(const UINT8* pLAI, UINT8* nOperatorId);
UINT32 plmnArray2Api(const UINT8* nOperatorId, UINT8* pLAI);

// Communication mode. CFW_SetComm answers 0, ERR_CFW_INVALID_PARAMETER or 16 and ends in
// EV_CFW_SET_COMM_RSP; a storage flag of 0 keeps the mode in NV.
UINT32 CFW_SetComm(CFW_COMM_MODE nMode, UINT8 nStorageFlag, UINT16 nUTI, CFW_SIM_ID nSimID);
UINT32 CFW_GetComm(CFW_COMM_MODE* pMode, CFW_SIM_ID nSimID);
UINT32 CFW_SetCommEX(CFW_COMM_MODE nMode, CFW_SIM_ID nSimID);
UINT32 CFW_SetCommSIMOpen(CFW_SIM_ID nSimID);
UINT32 CFW_SetFlightModeProc(HAO hAo, CFW_EV* pEvent);
UINT32 CFW_SetFMSIMOpen(HAO hAo, CFW_EV* pEvent);
// The power-off detach of both SIMs; waits for the stack (at most 5 s a SIM), so never from
// "CFW". 0, ERR_CFW_NOT_SUPPORT when a mode cannot be read, 3 when a SIM whose communication is
// on has no static procedure.
UINT32 CFW_NwDeRegisterEX(void);

#ifdef __cplusplus
}
#endif
