// The SIM toolkit's command parsers: each walks a proactive command's data objects (those after
// the device identities, nLength octets from pInput) in the order TS 102 223 gives for its
// command and builds the command record (sat_records.h) in one framework-heap block.
//
// Results: 0 with *pRecord the new block; 21 when nLength is 0, a mandatory object is missing
// or not accepted, an object's length runs past the octets left, or the data does not fit the
// record; 16 when the block cannot be allocated. *pRecord is untouched on failure.
#pragma once

#include "cfw_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CFW_SAT_ERR_MALFORMED 21u
#define CFW_SAT_ERR_NO_MEMORY 16u

UINT32 fetchRefresh(void** pRecord, const UINT8* pInput, UINT32 nLength, UINT8 nQualifier, CFW_SIM_ID nSimID);
UINT32 fetchPollInterval(void** pRecord, const UINT8* pInput, UINT32 nLength);
UINT32 fetchSetupEventList(void** pRecord, const UINT8* pInput, UINT32 nLength);
UINT32 fetchCallSetup(void** pRecord, const UINT8* pInput, UINT32 nLength);
UINT32 fetchSendSS(void** pRecord, const UINT8* pInput, UINT32 nLength);
UINT32 fetchSendUSSD(void** pRecord, const UINT8* pInput, UINT32 nLength);
UINT32 fetchSendSMS(void** pRecord, const UINT8* pInput, UINT32 nLength);
UINT32 fetchDTMF(void** pRecord, const UINT8* pInput, UINT32 nLength);
UINT32 fetchLaunchBrowser(void** pRecord, const UINT8* pInput, UINT32 nLength);
UINT32 fetchPlayTone(void** pRecord, const UINT8* pInput, UINT32 nLength);
UINT32 fetchDisplayText(void** pRecord, const UINT8* pInput, UINT32 nLength);
UINT32 fetchGetInput(void** pRecord, const UINT8* pInput, UINT32 nLength);
UINT32 fetchSelectItem(void** pRecord, const UINT8* pInput, UINT32 nLength);
UINT32 fetchSetupMenu(void** pRecord, const UINT8* pInput, UINT32 nLength);
UINT32 fetchTimerManagement(void** pRecord, const UINT8* pInput, UINT32 nLength);

#ifdef __cplusplus
}
#endif
