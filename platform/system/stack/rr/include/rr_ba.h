// The BA list of the serving cell in its stable order (SI2 and SI2bis carriers ascending with
// ARFCN 0 last, then SI2ter's), and the monitoring list layer 1 measures: at most 32 carriers
// of the BA list plus the serving one, carriers of bands not in use never monitored.
#pragma once

#include "cs_types.h"
#include "rr_ctx.h"

#ifdef __cplusplus
extern "C" {
#endif

// The BA index of Arfcn in the list, 255 when it is not there.
u8 rri_GiveIdxBa(u16 Arfcn, const rri_BaElem_t* BaL, u8 BaNb);
// Rebuilds the BA list from the serving cell's received sub-lists; carriers that stay keep
// their cell, sleep counter and status.
void rri_ComputeBa(void);
// Carries the state of the old list's carriers over to the new one and stops the
// synchronisation of neighbours whose carrier left it.
void rri_CompareBa(rri_BaElem_t* OldBaL, u8 OldBaNb, rri_BaElem_t* NewBaL, u8 NewBaNb);
// Marks a BA element not monitored (status bit 3).
void rri_RemoveBaElem(u8 Idx);
// Builds the monitoring list and sends L1_MONITOR_REQ unless it is the one layer 1 has.
void rri_BuildMonList(void);
// Stops the synchronisation of a neighbour and frees its record.
void rri_StopSynch(rr_Cell_t* Cell);
// Frees the BA list.
void rri_FreeBaL(void);

#ifdef __cplusplus
}
#endif
