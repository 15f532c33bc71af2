// The framework's settings layer: every setting checked for its SIM index and value, volatile
// ones in RAM, persistent ones in the NV record.
#pragma once

#include "cfw_nv.h"
#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif
