// The BA list of the serving cell in its stable order (SI2 and SI2bis carriers ascending with
// ARFCN 0 last, then SI2ter's), and the monitoring list layer 1 measures: at most 32 carriers
// of the BA list plus the serving one, carriers of bands not in use never monitored.
#pragma once

#include "cs_types.h"
#include "rr_ctx.h"

// BA element status bits.
#define RR_BA_BSIC_ALLOWED 0x02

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
// EXTENDED MEASUREMENT ORDER (Data from its protocol discriminator): the sequence code into
// the cell's SeqCod and at most 20 carriers of its frequency list to layer 1 in
// L1_EXTD_MONITOR_REQ tagged with it; a list the decoder refuses sends nothing.
void rri_BuildExtMonList(rr_Cell_t* Cell, const u8* Data);
// Stops the synchronisation of a neighbour and frees its record.
void rri_StopSynch(rr_Cell_t* Cell);
// Frees the BA list.
void rri_FreeBaL(void);

// Synchronisation of neighbours (the records in SynchQ). A request the lists cannot back (an
// index past the BA list, the serving carrier, an element that already has a record) is
// refused with a trace: NULL.
rr_Cell_t* rri_NewSynch(u8 IdxBa, u8 Rla, BOOL NeedReselP);
// Asks layer 1 to read the neighbour's BCCH (status bit 2) or to stop, and the extended BCCH.
void rri_UpdateSynch(rr_Cell_t* Cell, BOOL BcchRead, BOOL ExtBcch);
// A neighbour becomes the serving cell (called while MainCell is still the old one): serving
// parameters and a fresh reading schedule, out of SynchQ; an old serving cell outside the BA
// list takes over the element the new one leaves.
void rri_Neigh2Serv(rr_Cell_t* NewMain);
// The old serving cell becomes a neighbour on its BA element (synchronised without its BCCH
// when the serving cell, MainCell, is in packet idle mode), or is freed without one.
void rri_Serv2Neigh(rr_Cell_t* OldMain);
// TRUE while a queued neighbour is not yet synchronised with its RACH parameters known.
BOOL rri_NeighPending(void);
// Synchronised queued neighbours in the band (255: every band).
u8 rri_Synchronized(u8 Band);
// Frees a queued record (no request to layer 1), and every queued record.
void rri_SynchPurge(rr_Cell_t* Cell);
void rri_DelSynchQ(void);
// The GSM neighbour entry of the cell (its BSIC on its carrier), 255 none.
u8 rri_GiveIdxNCell(const rr_Cell_t* Cell, const rri_BaElem_t* BaL, const rri_GsmNCellElem_t* NCellL, u8 NCellNb);
// A synchronised neighbour that the neighbour list describes shares its parameters and stops
// reading its BCCH; any other reads it, with fresh parameters when it has none.
void rri_TakeNCellParams(rr_Cell_t* Cell, const rri_BaElem_t* BaL, const rri_GsmNCellElem_t* GsmNCellL, u8 GsmNCellNb);
// rri_TakeNCellParams for every queued neighbour.
void rri_UpdateBcchRead(const rri_BaElem_t* BaL, const rri_GsmNCellElem_t* GsmNCellL, u8 GsmNCellNb);
// With complete BA and neighbour lists of one BA_IND, the carriers the neighbour list names get
// status bit 1; AllBsicRec tells whether every carrier has it.
void rri_MarkBsicAllowed(void);
// L1_NC_MONITOR_REQ with the serving cell's reporting periods, L1_PMEAS_CTRL_REQ with its power
// control parameters.
void rri_SendNcMonReq(BOOL Start);
// The BA list and the GSM neighbour list from the neighbour parameters of PSI3 and PSI3bis
// (which are then cleared); the carriers that stay keep their state.
void rri_BuildPsi3GsmNCellL(void);
// Enters a described neighbour's carrier in the BA list BaL of Nb carriers (room for Room):
// appended with status 6, or an existing one marked 6 whose synchronised cell takes the
// described parameters. Its BA index, 255 when the list is full.
u8 rri_NCellParElemToBaL(rri_BaElem_t* BaL, u8* Nb, u8 Room, const rri_NCellParam_t* Elem);
// The neighbours a network order removes (status bit 3, synchronisation stopped) and adds to
// the BA and neighbour lists (PMO: its 8 list pairs, else the cell-change order's); TRUE when
// something was added.
BOOL rri_BuildOrderGsmNCellL(BOOL Pmo);
// Undoes the orders: the added carriers and cells go, every carrier is monitored again.
void rri_ResetFreqList(void);
// RR_BA_COMPLETE to RR itself for the serving cell (Psi: from neighbour parameters).
void rri_SendBaCmplte(BOOL Psi);
void rri_SendPMeasCtrl(void);

#ifdef __cplusplus
}
#endif
