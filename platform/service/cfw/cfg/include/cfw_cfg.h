// The framework's settings layer: every setting checked for its SIM index and value, volatile
// ones in RAM, persistent ones in the NV record.
#pragma once

#include "cfw_nv.h"
#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    UINT8 Plmn[3];
    UINT8 nCount;
    UINT16 ArfcnL[33];
} CFW_StoredPlmnList;

// 0 when `nInput` equals an item or lies in a range of `pString` ("0,1,4", "0-2", ...);
// ERR_CFW_INVALID_COMMAND when not; 22 for a malformed string.
UINT32 CFW_CfgNumRangeCheck(UINT32 nInput, const UINT8* pString);
// Compares ignoring blanks: the difference of the first differing characters; 1 for a NULL.
INT32 CFW_Cfg_strcmp(const char* s1, const char* s2);

// The time service's clock saved in the NV record (seconds since 2000).
UINT32 CFW_CfgSetTimeParam(const UINT32* pTM);

UINT32 CFW_CfgGetSSN(UINT8* bCSSI, UINT8* bCSSU, UINT8 nSimID);
UINT32 CFW_CfgSetSSN(UINT8 bCSSI, UINT8 bCSSU, UINT8 nSimID);
UINT32 CFW_CfgSetSoftReset(UINT8 cause);

UINT32 CFW_CfgGetNwStatus(UINT8* n, UINT8 nSimID);
UINT32 CFW_CfgSetNwStatus(UINT8 n, UINT8 nSimID);
UINT32 CFW_CfgNwGetNetWorkMode(UINT8* pMode, UINT8 nSimID);
UINT32 CFW_CfgNwSetNetWorkMode(UINT8 nMode, UINT8 nSimID);
UINT32 CFW_CfgNwGetFrequencyBand(UINT8* pBand, UINT8 nSimID);
UINT32 CFW_CfgNwSetFrequencyBand(UINT8 nBand, UINT8 nSimID);
UINT32 CFW_CfgGetStoredPlmnList(CFW_StoredPlmnList* pPlmnL, UINT8 nSimId);
UINT32 CFW_CfgSetStoredPlmnList(CFW_StoredPlmnList* pPlmnL, UINT8 nSimId);

UINT32 CFW_CfgNwGetOperatorInfo(UINT8** pOperatorId, UINT8** pOperatorName, UINT32 nIndex);
UINT32 CFW_CfgNwGetOperatorName(const UINT8* pOperatorId, UINT8** pOperatorName);
UINT32 CFW_CfgNwGetOperatorId(UINT8** pOperatorId, const UINT8* pOperatorName);
UINT32 CFW_CfgNwGetCompanyName(const UINT8* pOperatorId, UINT8** Company);

#ifdef __cplusplus
}
static_assert(sizeof(CFW_StoredPlmnList) == 70);
#endif
