// Freeing the neighbour lists of the idle-mode data; each entry's shared reselection
// parameters lose one reference.
#pragma once

#include "rr_ctx.h"

#ifdef __cplusplus
extern "C" {
#endif

void rri_ClearNCellParList(rri_NCellParList_t* List);
void rri_ClearRmvList(rri_RmvNcFrqList_t* List);
void rri_FreeGsmNCellL(void);
// The GSM neighbour list from the complete SI2quater set: BSICs in instance order, then their
// report priorities; the instance arrays are freed. Entries past RR_MAX_GSM_NCELL are dropped.
void rri_BuildSi2QGsmNCellL(void);
// Frees the BSIC, priority and real-time difference arrays of the SI2quater instances.
void rri_FreeSi2QInstances(void);

#ifdef __cplusplus
}
#endif
