/*
 * Gives fixed answers for board features: an empty battery curve, and FALSE to both queries.
 */
#include "tgt_board.h"

extern "C" void tgt_GetPmdBattCapCurve(const TGT_BATT_CAP_POINT_T** pArray, UINT8* pLen)
{
    *pArray = nullptr;
    *pLen = 0;
}

extern "C" BOOL tgt_GetUsbDownloadByMicDet(UINT16*, UINT16*) { return FALSE; }
extern "C" BOOL GetIsEarphonePlugIn(void) { return FALSE; }
