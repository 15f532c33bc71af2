// What the cell records call in RR's parts not built yet, declared as those parts will define
// them; the built ones through their own headers. Each entry leaves with the issue that builds it.
#pragma once

#include "cs_types.h"
#include "rr_aplmn.h"
#include "rr_cell.h"
#include "rr_task.h"

#ifdef __cplusplus
extern "C" {
#endif

// "System information and packet system information: ..." (system information decoding): the
// SI13 rest octets as PSI13 carries them.
void rri_StoreSiPsi13(rr_Cell_t* Cell, u16* NewOfs, const u8* Buffer, u16 Len, u8 MT);

// "Idle mode and cell broadcast: ..." (measurement handling): an order's parameters start as
// the serving cell's.
void rri_PutDynMeasPar(rri_DynMeasPar_t* Param);
// The same part (idle-mode utilities): whether SI13's GPRS mobile allocation is complete.
void rri_CheckSi13GMaCmplte(void);

#ifdef __cplusplus
}
#endif
