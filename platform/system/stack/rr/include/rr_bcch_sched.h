// The serving cell's BCCH reading schedule: which TC positions of the 51-multiframe layer 1
// reads, how many times, and when it stops; L1_BCCH_REQ goes out only when it changes.
#pragma once

#include "cs_types.h"
#include "rr_cell.h"

#ifdef __cplusplus
extern "C" {
#endif

// The TCs of the SI types NeededSi (RR_SI bits) on the serving cell, added to TcInfo.
void rri_SetNeedTcInfo(rri_TcInfo_t* TcInfo, u16 NeededSi);
void rri_AddNeedTcInfo(rri_TcInfo_t* TcInfo, u16 AddedSi);
// Removes the types from the sets expected at TC 4 and 5 only.
void rri_RmvNeedTcInfo(rri_TcInfo_t* TcInfo, u16 RmvedSi);
// SI1 to SI4 positions, every count 1, nothing expected at TC 4 and 5.
void rri_ResetNeedTcInfo(rri_TcInfo_t* TcInfo);
// The SI types a SI_CHANGE_FIELD names.
u16 rri_WhichSi(u8 SiChgeField);
// Requests the TCs of Needed from layer 1 (L1_BCCH_REQ).
void rri_SendL1BcchCfg(const rri_TcInfo_t* Needed);
// Stops reading the TCs given (bits of the normal and the extended BCCH).
void rri_StopTc(u8 StopTcNorm, u8 StopTcExt);
// The BA parts Si (RR_SI bits) are to be read again: their TCs no longer count as received.
void rri_ResetBaRcvTcInfo(u16 Si);
// The 30-second refresh of the serving cell.
void rri_RefreshBcchCfg(void);
// Layer 1 reads nothing of the serving cell's BCCH that was asked before (it dropped the reading
// for a connection, or the whole reading is asked afresh): no TC counts as asked, and the next
// request goes even where it equals the last one sent.
void rri_ForgetBcchReq(void);
// After each SI of the serving cell: what NewSched asks is sent to layer 1 (on the PBCCH for a
// camped SIM wanting GPRS on a cell with a PCCCH); the cell machine's next state, 0 to stay.
u8 rri_HandleInfoSchedule(void);
// Whether the serving cell's schedule is followed on the PBCCH: then only the cell machine, which
// takes its next state, handles it.
BOOL rri_SchedOnPbcch(void);
// Serving cell: additions go to the needed set and the new schedule, removals leave it; the
// type MT is received and its TCs Tc1 and Tc2 complete.
void rri_SysScheduleOnMain(u16 AddSi, u16 RmvSi, u16 MT, u8 Tc1, u8 Tc2);
// Stops the TCs the serving cell no longer needs: TC 4 and 5 once all types expected there are
// in (called after each stored block of the serving cell).
void rri_CheckTcComplete(rr_Cell_t* Cell, u8 Tc, BOOL Ext, u16 Si);
// Complete BCCH reading of the cell: reading state, needed set, requests and RcvSi start over.
void rri_PrepCompleteBcch(rr_Cell_t* Cell);

// Circuit-switched paging on the serving cell's CCCH in paging mode Mode (on timeslot 0 when
// Ts0): modes above 5 count as 4, and non-DRX reads every block (mode 4) whatever was asked.
void rri_GoCsPag(rr_Cell_t* Cell, u8 Mode, BOOL Ts0);
// L1_BCCH_MODE_REQ: the serving carrier's BCCH read on timeslot 0 (Mode 1) or not.
void rri_UpdL1BcchMode(BOOL Ts0);
// Packet paging (PCCCH, or the CCCH where the cell has no PCCCH or needs it for circuit-switched
// paging) in mode Mode; non-DRX reads every block whatever was asked.
void rri_GoPsPag(rr_Cell_t* Cell, u8 Mode, BOOL Ts0);
// Packet paging when GPRS is wanted and the cell's GPRS parameters (or its PSI1) are in, else
// circuit-switched paging.
void rri_ListenToPag(rr_Cell_t* Cell, u8 PagMode, BOOL Ts0);
// The BCCH positions the cell still needs are requested (once CCCH paging is configured), and
// PBCCH reading starts or takes over on a cell with a PCCCH when GPRS is wanted.
void rri_ListenToBroadCast(rr_Cell_t* Cell);

#ifdef __cplusplus
}
#endif
