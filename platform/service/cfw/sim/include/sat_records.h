// The SIM toolkit's command records: what the application gets for each accepted proactive
// command. A record is one framework-heap block, its strings copied behind its header and
// pointed to from it, so one CSW_Free releases it all; the toolkit state owns it (the next
// command of its kind replaces and frees it), the application only reads it. Absent optional
// objects leave their fields 0 and their pointers null. String lengths count the text proper,
// without the coding-scheme, TON/NPI or identifier octet in front of it.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Commands without a parser (MORE TIME, POLLING OFF, PROVIDE LOCAL INFORMATION, ...).
typedef struct { UINT8 nComID; UINT8 nComQualifier; } CFW_SAT_BASE_RSP;

// REFRESH: the files named, as the stack's file numbers.
typedef struct {
    UINT8 nComID, nComQualifier;
    UINT8 nMode;          // the qualifier
    UINT8 nNumFiles;
    UINT8 nFiles[];       // nNumFiles of them
} CFW_SAT_FILELIST_RSP;

typedef struct { UINT8 nComID, nComQualifier, nTimeUnit, nTimeInterval, nPending[2]; } CFW_SAT_POLL_INTERVAL_RSP;

#define CFW_SAT_MAX_EVENTS 11u
typedef struct { UINT8 nComID, nComQualifier, nNumEvent, nEventList[CFW_SAT_MAX_EVENTS]; } CFW_SAT_EVENTLIST_RSP;

typedef struct {
    UINT8 nComID, nComQualifier;
    UINT16 nAlphaConfirmLen;
    UINT8* pAlphaConfirmStr;
    UINT8 nAddrLen;           // octets of BCD digits
    UINT8 nAddrType;          // TON/NPI
    UINT8* pAddrStr;
    UINT8 nCapabilityCfgLen;
    UINT8* pCapabilityCfgStr;
    UINT8 nSubAddrLen;
    UINT8* pSubAddrStr;
    UINT8 nTuint, nTinterval; // redial duration
    UINT16 nAlphaSetupLen;
    UINT8* pAlphaSetupStr;
} CFW_SAT_CALL_RSP;

typedef struct {
    UINT8 nComID, nComQualifier;
    UINT8 nAlphaLength;
    UINT8* nAlphaIdentifier;
    UINT8 nIconQualifier, nIconIdentifier;
    UINT8 nSSLength, nTONNPI;
    UINT8* pSSStr;
} CFW_SAT_SS_RSP;

typedef struct {
    UINT8 nComID, nComQualifier;
    UINT8 nAlphaLength;
    UINT8* nAlphaIdentifier;
    UINT8 nIconQualifier, nIconIdentifier;
    UINT8 nUSSDLength, nCodeScheme;
    UINT8* pUSSDStr;
} CFW_SAT_USSD_RSP;

typedef struct {
    UINT8 nComID, nComQualifier;
    UINT16 nAlphaLen;
    UINT8* pAlphaStr;
    UINT16 nAddrLen;
    UINT8 nAddrType;
    UINT8* pAddrStr;
    UINT8 nPDULen;            // the SMS TPDU
    UINT8* pPDUStr;
} CFW_SAT_SMS_RSP;

typedef struct {
    UINT8 nComID, nComQualifier;
    UINT8 nAlphaLen;
    UINT8* pAlphaStr;
    UINT8 nDTMFLen;
    UINT8* pDTMFStr;          // BCD DTMF digits
} CFW_SAT_SEND_DTMF_RSP;

typedef struct {
    UINT8 nComID, nComQualifier;
    UINT8 nBrowserIdentity, nURLLength, nBearerLength, nCodeScheme, nTextLength, nAlphaLength;
    UINT8 nIconQualifier, nIconIdentifier;   // both 0xFF without an icon
    UINT8 nProvisioningFileRefNum, nPading;
    UINT8* pURL;
    UINT8* pListBearer;
    UINT8* nTextString;       // gateway or proxy
    UINT8* nAlphaIdentifier;
    UINT8** pProvisioningFileRef;   // nProvisioningFileRefNum paths, behind the header
} CFW_SAT_BROWSER_RSP;

typedef struct {
    UINT8 nComID, nComQualifier;
    UINT8 TimeUnit, TimeInterval, Tone, IconQualifier, IconIdentifier;
    UINT8 AlphaIDLen;
    UINT8 AlphaIDString[];
} CFW_SAT_PLAYTONE_RSP;

// DISPLAY TEXT and GET INKEY.
typedef struct {
    UINT8 nComID, nComQualifier;
    UINT8 nTextLen, nTextSch;
    UINT8* pTextStr;
} CFW_SAT_DTEXT_RSP;

typedef struct {
    UINT8 nComID, nComQualifier;
    UINT8 nTextLen, nTextSch;
    UINT8* pTextStr;
    UINT8 nResMinLen, nResMaxLen;
    UINT8 nDefTextLen, nDefTextSch;
    UINT8* pDefTextStr;
} CFW_SAT_INPUT_RSP;

typedef struct CFW_SAT_ITEM_LIST {
    UINT8 nItemID;
    UINT8 nItemLen;
    UINT8* pItemStr;
    struct CFW_SAT_ITEM_LIST* pNextItem;   // null for the last
} CFW_SAT_ITEM_LIST;

// SET UP MENU and SELECT ITEM.
typedef struct {
    UINT8 nComID, nComQualifier;
    UINT16 nAlphaLen;
    UINT8* pAlphaStr;
    CFW_SAT_ITEM_LIST* pItemList;          // null: no item (a SET UP MENU removing the menu)
} CFW_SAT_MENU_RSP_LIST;

// TIMER MANAGEMENT: the value as received, semi-octet BCD; 0 without a timer value.
typedef struct { UINT8 nComID, nComQualifier, nTimerID, nHour, nMinute, nSecond; } CFW_SAT_TIMER_RSP;

#ifdef __cplusplus
}
static_assert(sizeof(CFW_SAT_ITEM_LIST) == 12, "an item's room before its text");
static_assert(sizeof(CFW_SAT_EVENTLIST_RSP) == 14);
static_assert(sizeof(CFW_SAT_PLAYTONE_RSP) == 8);
#endif
