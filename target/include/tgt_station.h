// Production data kept in the factory area: IMEISVs and the production stations' flags.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TGT_IMEISV_SIZE        9
#define TGT_SIM_QTY            4
#define TGT_STATION_QTY        15
#define TGT_STATION_NAME_SIZE  12
#define TGT_STATION_NONE       15

// 0, 1 for a NULL buffer, 2 for a SIM above 3.
INT32 tgt_GetImeiSv(UINT8 simId, UINT8* imeiSv);
// 0, or 1 for a NULL pointer.
INT32 tgt_SyncGetStationPassed(UINT16* passed);
INT32 tgt_SyncGetStationPerformed(UINT16* performed);
INT32 tgt_SyncSetStationPassed(UINT16* passed);
INT32 tgt_SyncSetStationPerformed(UINT16* performed);
// TRUE when the station's bit was written; FALSE for a station above 14 or a failed read or write.
BOOL tgt_SyncSetStationPassedByID(UINT8 stationIdx, BOOL bVal);
BOOL tgt_SyncSetStationPerformedByID(UINT8 stationIdx, BOOL bVal);
// 0; 1 for a NULL buffer, 2 for a station above 14.
INT32 tgt_SyncGetStationName(UINT8 stationid, UINT8* stationNames);
// The first station whose name starts with the given name, TGT_STATION_NONE when none does.
UINT8 tgt_SyncGetStationIDByName(UINT8* stationName);
BOOL tgt_SyncSetStationPerformedAndPassedByName(UINT8* name, BOOL bProferm, BOOL bPass);

#ifdef __cplusplus
}
#endif
