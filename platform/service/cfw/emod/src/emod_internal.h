// What the engineering mode's files share: the cell-information test's record and the helpers
// its tests reach.
#pragma once

#include "cfw_aom.h"
#include "cfw_emod.h"
#include "rr_api_reports.h"

// The header of the cell-information test's record; the serving-cell area (when selected) and
// then the neighbour area (when selected) follow it in the same block.
struct alignas(4) CFW_TSM_GET_INFO {
    CFW_TSM_FUNCTION_SELECT SelecNum;
    struct {
        UINT8 nPreState, nCurrState, nNextState;
    } nState;
    BOOL bClose;
    UINT16 nEndUti;   // the UTI the end answers
};

extern "C" {
UINT32 CFW_EmodOutfieldTestProc(HAO hAo, CFW_EV* pEvent);
BOOL CurrCellDataParse(CFW_TSM_CURR_CELL_INFO* pKept, const api_CurCellInfoInd_t* pReport);
BOOL NeighborCellDataParse(CFW_TSM_ALL_NEBCELL_INFO* pKept, const api_AdjCellInfoInd_t* pReport);
BOOL ArrayCopare(const UINT8* Src1, const UINT8* Src2, UINT8 nSize);
}

namespace cfw_emod {

// 15 ASCII digits of a 9-byte IMEI into `digits`; their number.
UINT8 ImeiDigits(const UINT8* bcd, UINT8* digits);

}  // namespace cfw_emod
