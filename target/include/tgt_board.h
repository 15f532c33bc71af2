// Other board facts: battery curve, download by microphone detection, the earphone.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct { UINT16 mV; UINT16 percent; } TGT_BATT_CAP_POINT_T;

// The battery's capacity curve: this board has none (NULL, 0).
void tgt_GetPmdBattCapCurve(const TGT_BATT_CAP_POINT_T** pArray, UINT8* pLen);
// The GPADC window of a download request by microphone detection: not on this board.
BOOL tgt_GetUsbDownloadByMicDet(UINT16* lo, UINT16* hi);
BOOL GetIsEarphonePlugIn(void);

#ifdef __cplusplus
}
#endif
