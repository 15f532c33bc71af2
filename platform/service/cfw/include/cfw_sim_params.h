// The SIM service's per-SIM parameter blocks. The configuration service keeps them (two of each,
// zeroed at framework start) and hands out pointers; their contents are the SIM service's.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The PIN and PUK state of a card.
typedef struct {
    UINT8 nFunID;              // the card function a request builder last asked for (CFW_SIM_FUN_...)
    UINT8 bCHV2VerifyReq : 1;  // PIN2 must be verified next
    UINT16 nCHVAuthen;         // CFW_SIM_AUTH_... state code
    // PIN1, PIN2, PUK1, PUK2 in 12 bits, PIN1 lowest (CFW_SIM_PIN_... and CFW_SIM_PUK_...).
    UINT16 nPin1Status : 3;
    UINT16 nPin2Status : 3;
    UINT16 nPuk1Status : 3;
    UINT16 nPuk2Status : 3;
    UINT8 nPin1Remain, nPuk1Remain, nPin2Remain, nPuk2Remain;   // attempts left
    UINT8 nPin1Max, nPuk1Max, nPin2Max, nPuk2Max;               // attempt limits of a USIM
} SIM_CHV_PARAM;

#define CFW_SIM_SERVICES_MAX 119u

typedef struct {
    BOOL bImageDone;      // SMS on the SIM: the image of the stored messages is complete
    BOOL bStartPeriod;    // set at start-up until PIN1 is satisfied
    UINT16 nSimMode;      // the last start-up outcome (17, 24, 25, 26, 27), 0 at start
    UINT8 nPhase;         // EF PHASE, 0 when unreadable, 4 for a USIM
    UINT8 nServicesSize;
    UINT8 nServices[CFW_SIM_SERVICES_MAX];   // EF SST or EF UST
} SIM_MISC_PARAM;

// The phonebook sizes found at start-up.
typedef struct {
    UINT16 nADNTotalNum;
    UINT8 nADNRecordSize;
    UINT8 nFDNTotalNum, nFDNRecordSize;
    UINT8 nLNDTotalNum, nLNDRecordSize;
    UINT8 nMSISDNTotalNum, nMSISDNRecordSize;
    UINT8 nECCTotalNum, nECCRecordSize;
    UINT8 nBDNTotalNum, nBDNRecordSize;
    UINT8 nSDNTotalNum, nSDNRecordSize;
    UINT8 bADNStatus;     // EF ADN usable (not invalidated)
    UINT8 bBDNStatus;
    UINT8 nADNFileNum;    // USIM: number of ADN files, at most 2
    UINT8 nADNRecordNum;
    UINT8 bFDNAvailable, bFDNEnable, bBDNAvailable, bBDNEnable;
} SIM_PBK_PARAM;

// The toolkit's state of a SIM: the records of the last accepted commands belong to it.
typedef struct {
    void* pSetupMenu;     // the last accepted SET UP MENU
    void* pSatComData;    // the last accepted command of any other type
    UINT8 nCurCmd;        // type, number and qualifier of the last fetched command
    UINT8 nCmdNum;
    UINT8 nCmdQualifier;
    UINT8 nPending[2];
} SIM_SAT_PARAM;

#ifdef __cplusplus
}
#endif
