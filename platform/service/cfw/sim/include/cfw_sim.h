// The SIM service of the framework as the other services and the application side call it: what
// it knows of each card (status, type, ICCID, service provider name, MNC length), the IMSI and
// preferred-operator reads, the card's start-up and recovery, PIN and PUK entry and the file
// stages of the start. Requests run in the caller's task; their results are EV_CFW_ events.
#pragma once

#include "cfw_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    CFW_SIM_ABSENT = 0,
    CFW_SIM_NORMAL = 1,
    CFW_SIM_TEST = 2,
    CFW_SIM_ABNORMAL = 3,
    CFW_SIM_STATUS_END = 4,   // not yet known
} CFW_SIM_STATUS;

typedef struct {
    BOOL UsimFlag;   // the card runs a USIM application
} CFW_SIMSTATUS;

typedef struct {
    UINT8 nSPNameLen;
    UINT8 nSPNDisplayFlag;
    UINT8 nSpnName[17];
} CFW_SPN_INFO;

// A terminal profile: the start-up's rule bits and the TERMINAL PROFILE bytes.
typedef struct {
    UINT16 nStart_Profile;
    UINT8 nSat_ProfileLen;
    UINT8 pSat_ProfileData[33];
} CFW_PROFILE;

// The card's language preference (EF LP or EF LI), in a framework-heap buffer.
typedef struct {
    UINT8 nLPSize;
    UINT8* pLP;
} CFW_SIM_LP;

// Accessors, callable from any task.
CFW_SIM_STATUS CFW_GetSimStatus(CFW_SIM_ID nSimID);   // CFW_SIM_STATUS_END for an unknown SIM
void CFW_SetSimStatus(CFW_SIM_ID nSimID, CFW_SIM_STATUS status);
BOOL CFW_GetSimType(CFW_SIM_ID nSimID);               // TRUE for a USIM
UINT8 CFW_GetSimADNType(CFW_SIM_ID nSimID);
UINT8* CFW_GetICCID(CFW_SIM_ID nSimID);               // NULL until the ICCID was read
void CFW_SetSimSPN(CFW_SIM_ID nSimID, CFW_SPN_INFO SPNInfo);
UINT32 CFW_GetSimSPN(CFW_SIM_ID nSimID, CFW_SPN_INFO* pSPNInfo);
void CFW_SetMNCLen(UINT8 nLen, CFW_SIM_ID nSimID);
void CFW_GetMNCLen(UINT8* pLen, CFW_SIM_ID nSimID);
void SetTestSim(CFW_SIM_ID nSimID, UINT8 isTestSim);
BOOL isTestSim(CFW_SIM_ID nSimID);
UINT8 CFW_GetSPNLen(UINT8* nSPN);
CFW_SIM_ID CFW_GetSimCardID(HAO hAo);
void CFW_InitVar(CFW_SIM_ID nSimID);
UINT32 CFW_SimGetMeProfile(CFW_PROFILE** pMeProfile, CFW_SIM_ID nSimID);
BOOL CFW_SimGetPS(void);
BOOL CFW_SimGetPF(void);

// The IMSI (EV_CFW_SIM_GET_PROVIDER_ID_RSP) and the preferred operator list
// (EV_CFW_SIM_GET_PREF_OPERATOR_LIST_RSP). 0, ERR_CFW_INVALID_PARAMETER for an unknown SIM, or
// 16 without memory.
UINT32 CFW_SimGetProviderId(UINT16 nUTI, CFW_SIM_ID nSimID);
UINT32 CFW_SimGetPrefOperatorList(UINT16 nUTI, CFW_SIM_ID nSimID);

// Start-up and recovery; their events go to the power-on shell.
UINT32 CFW_SimInit(BOOL bRstSim, CFW_SIM_ID nSimID);
UINT32 CFW_SimResetEx(UINT32 nUTI, CFW_SIM_ID nSimID, BOOL flag);
HAO SimSpySimCard(CFW_EV* pEvent);

// PIN or PUK entry (EV_CFW_SIM_ENTER_AUTH_RSP). nOption 0 lets the card's state decide, 1 PIN1
// or PUK1, 2 PIN2 or PUK2; a new PIN makes it an unblock.
UINT32 CFW_SimEnterAuthenticationEX(UINT8* pPin, UINT8 nPinSize, UINT8* pNewPin, UINT8 nNewPinSize, UINT8 nOption,
                                    UINT16 nUTI, CFW_SIM_ID nSimID);

// The file stages the shell starts once no PIN is needed.
UINT32 CFW_SimInitStage1(CFW_SIM_ID nSimID);
BOOL CFW_SimInitStage2(CFW_SIM_ID nSimID);
UINT32 CFW_SimInitStage3(CFW_SIM_ID nSimID);
void CFW_SimSetECC(UINT8* pBuffer);
void CFW_USimSetECC(UINT8* pBuffer, UINT16 length);
UINT32 CFW_SimSetLP(UINT8* pBuffer, UINT16 nNum);

#ifdef __cplusplus
}
#endif
