// Idle-mode RR as the cell and PLMN machines call it: the power scan and the walk through the
// candidate carriers, the background scan, the selection and reselection criteria (C1, C31,
// C2/C32) with the choice of a reselection target, the intake of layer 1's measurements with the
// reports built from them, and the small idle services (start-up, reports to the PLMN machine,
// CBCH, non-DRX, the stored BA list). Everything works on the current SIM's context (pRRCtx).
// Levels are held in minus dBm (80 is -80 dBm); air-interface fields carry RXLEV = 110 - level.
#pragma once

#include "cs_types.h"
#include "itf_l1.h"
#include "rr_cell.h"
#include "rr_ctx.h"

// Reselection causes (ReselCause, and the octet of RR_RESEL_GRANT_REQ).
#define RRI_RESEL_NONE        0
#define RRI_RESEL_BETTER      1   // a better neighbour
#define RRI_RESEL_RLFAIL      2   // serving cell lost or no longer usable
#define RRI_RESEL_C1BCRIT     3   // C1 or barring failed on the serving cell
#define RRI_RESEL_RACHFAIL    4
#define RRI_RESEL_NORMREL     5
#define RRI_RESEL_ABNORMREL   6
#define RRI_RESEL_REESTAB     7   // call re-establishment
#define RRI_RESEL_NETORDER    8   // cell change ordered by the network
#define RRI_RESEL_RETMAIN     9   // back to the old cell after a failed ordered change
#define RRI_RESEL_BADZONE     10

// Cell machine states the idle functions return or look at (the index in its state list).
#define RRI_CNULL   1
#define RRI_CRVERIF 5
#define RRI_CCAMPED 6
#define RRI_CRESEL  7
#define RRI_CCONN   8
#define RRI_CTRANSF 9

// Stop indexes and search rows: the band table of the power scan (rr_ArfcnList).
#define RRI_ROW_PGSM  0
#define RRI_ROW_EGSM  1
#define RRI_ROW_RGSM  2
#define RRI_ROW_DCS   3
#define RRI_ROW_PCS   4
#define RRI_ROW_450   5
#define RRI_ROW_480   6
#define RRI_ROW_850   7
#define RRI_ROWS      8

// Levels (minus dBm): weaker than this a carrier is noise; a neighbour marked known sorts last.
#define RRI_NOISE_RLA 128

// InfoReport bits: engineering reports the stack interface task asked for.
#define RRI_INFO_QUAL  0x01
#define RRI_INFO_CURC  0x02
#define RRI_INFO_ADJC  0x04
#define RRI_INFO_SYNC  0x08

// NonDrxMode bits.
#define RRI_NONDRX_MMPROC   0x01   // a GMM procedure runs
#define RRI_NONDRX_TRANSFER 0x02   // after a packet transfer
#define RRI_NONDRX_NC       0x04   // NC non-DRX period after a packet measurement report

// Timers of the idle machine (16,384 ticks a second).
#define RRI_RECNT_RSL_TICKS (15u * 16384u)
#define RRI_MBS_NORET_TICKS 0x15180000u   // 6 hours

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    u16 FirstArfcn;
    u16 ArfcnNb;
} rr_ArfcnList_t;
extern const rr_ArfcnList_t rr_ArfcnList[RRI_ROWS];

// ---- Power scan and candidate scanning ----

// ARssiL rebuilt from the band mask (RR_BAND_ bits) with every carrier of its bands, E-GSM's
// and R-GSM's 1024 turned into ARFCN 0 when it ends the 900 rows; DCS excludes PCS.
void rri_SetARssiL(u8 ListType);
void rri_AddList(u8 Row);
// L1_POWER_REQ with ARssiL.
void rri_SndARssiL(void);
// Stored carriers first (outside a background scan), then by level; noise cut off (only stored
// carriers with an ARFCN lock); ARssiIdx 0 and the stop index computed.
void rri_OrderARssi(void);
// The list becomes the searched PLMN's own carriers (low cells accepted as the argument says).
void rri_ReOrderARssi(BOOL AcceptLowParam);
u16 rri_GiveStopIdx(void);
// Steps to the next candidate (entry ARssiIdx - 1): FALSE, and nothing changed, at the end.
BOOL rri_NextSynchro(void);
u16 rri_IsStored(u16 Arfcn);
// Entries from the first up to the first one weaker than the low-level bound.
s16 rri_ValidCells(const ArfRssi_t* List, u16 ArfcnNb);
// Background scan only: carriers that already have a cell record sort last.
void rri_NoiseKnown(void);
void rri_DispRssi(void);
// Background scan: RR_PLMN_SCAN_REQ, L1_POWER_RSP, one step, a scan cell's check, the end.
u8 rri_TrsnPlmnScan(void);
u8 rri_TrsnStartScan(void);
void rri_DoScan(void);
void rri_VerifyScan(rr_Cell_t* Cell);
void rri_EndScan(void);
// RR_PLMN_STOP_SCAN_REQ: the scan ends.
u8 rri_TrsnStopScan(void);

// ---- Selection and reselection criteria ----

void rri_C1Eval(rr_Cell_t* Cell);
void rri_C31Eval(rr_Cell_t* Cell);
void rri_C232Eval(rr_Cell_t* Cell, BOOL Stronguest);
// C1, C31, C232 and the hystereses against the serving cell.
void rri_RankCell(rr_Cell_t* Cell, BOOL Stronguest);
// C1 >= 0 and not barred.
BOOL rri_C1BCrit(rr_Cell_t* Cell);
BOOL rri_TestMode(rr_Cell_t* Cell);
// PLMN, black list and location area allow the cell.
BOOL rri_CheckZones(rr_Cell_t* Cell);
BOOL rri_SameArea(rr_Cell_t* Cell);
// The cell's received SI matches the pattern of a suspicious (false) base station.
BOOL rri_IsSuspiciousCell(const rr_Cell_t* Cell);
rr_Cell_t* rri_GiveStronguest(void);
rr_Cell_t* rri_StronguestRE(void);
// The best neighbour of SynchQ, or NULL; NoRet skips cells barred from return.
rr_Cell_t* rri_BestC232(BOOL NoRet);
rr_Cell_t* rri_NetOrder(u16 OrderArfcn);
rr_Cell_t* rri_RetOldMain(u16 Arfcn);
rr_Cell_t* rri_GiveReselCell(u8 Cause);
void rri_CheckStartPnltyTimer(rr_Cell_t* Cell);
void rri_RecntRslExp(void);
// RR_RESEL_GRANT_REQ with the cause to the connection machine.
void rri_ReqReselGrant(u8 Cause);
// Next cell state (0 stay, bit 7 re-posts the saved events).
u8 rri_PreResel(u8 ReselCause);
// The reselection itself, once granted (built with idle listening).
u8 rri_Reselection(u8 Cause);
// RR_CELLCHANGE_IND: the cell handed over to becomes the serving one.
void rri_HandoverInd(u16 Arfcn, u8 Bsic);

// ---- Measurement handling and reporting ----

u8 rri_TrsnSaveMonitor(void);
u8 rri_TrsnIdleMonitor(void);
u8 rri_TrsnConnMonitor(void);
u8 rri_TrsnNcMonitor(void);
void rri_GetMonResults(const l1_MonitorInd_t* Ind);
void rri_HandleMonitorInd2(u8 RepType);
BOOL rri_NewReportable(rr_Cell_t* Cell);
BOOL rri_EnhRepPossible(void);
void rri_DoNormReport(void);
void rri_DoExtReport(const l1_MonitorInd_t* Ind);
void rri_DoEnhReport(const l1_MonitorInd_t* Ind);
void rri_DoPckReport(const l1_NcMonitorInd_t* Ind);
// Cell black list (access minima kept for given cells).
BOOL rri_BeInBlackList(u16 Arfcn, u8 Bsic, u8* Index);
void rri_UpdateBlackList(u8 Index, u8 RxLevAccMin);
BOOL rri_GetItemInBlackList(u8 Index, rri_CellBlackItem_t* Item);
// Measurement parameters of network orders: the serving cell's copied into an order's record
// (Put) and back (Take); the broadcast ones kept while an order is in force (Save, Retrv); an
// order put in force; the broadcast ones back; the cell-change order's outcome on the new cell.
void rri_PutDynMeasPar(rri_DynMeasPar_t* Param);
void rri_TakeDynMeasPar(rr_ServPar_t* ServP, const rri_DynMeasPar_t* MeasPar);
void rri_SavePsi5Params(rr_ServPar_t* ServP);
void rri_RetrvPsi5Params(rr_ServPar_t* ServP);
void rri_ActOrderMeasPar(rr_Cell_t* Cell, rri_DynMeasPar_t* MeasPar);
void rri_ResetNcMeasPar(void);
void rri_ResetPccoInfo(void);
void rri_CheckPcco(void);

// ---- Engineering reports to the stack interface task ----

// RR_QUAL_REPORT_CNF with the serving level and quality, when they changed since the last.
void rri_SendQualReport(void);
// RR_CURCELL_INFO_IND: the serving cell and the connection on it.
void rri_SendCurCReport(void);
// RR_ADJCELL_INFO_IND: up to 10 synchronised neighbours whose selection parameters are known.
void rri_SendAdjCReport(void);
// The reports InfoReport asks for (quality, serving cell, neighbours), after a measurement.
void rri_SendInfoReports(void);
// The stack interface's requests (one octet: 1 start, 0 stop), handled outside the machines.
void rri_SaveQualMod(void);
void rri_SaveCurCMod(void);
void rri_SaveAdjCMod(void);
void rri_SaveSyncMode(void);
// L1_ADJ_CELL_REPORT_REQ {Start}; the report timer's expiry (any PLMN state) ends the reporting.
void rri_SendL1AdjCReport(u8 On);
u8 rri_TrsnSendAdjCReportTimExp(void);

// ---- Idle-mode utilities ----

void rri_Init(void);
void rri_InitVar(void);
void rri_SndPlmnFound(void);
void rri_SndPlmnNasUpd(u8 NasUpdType);
void rri_SndPccoResult(u8 Result);
BOOL rri_RrWantsCbch(u8 CbchStatus);
void rri_ActivateCbch(void);
void rri_StopCbch(rr_Cell_t* Cell);
BOOL rri_UpdL1CbchCfg(rr_Cell_t* Cell);
// Builds SI13's GPRS mobile allocation (MA 14) once what it refers to is known; the cell's
// Si13GMaInfo then returns to 0.
void rri_CheckSi13GMaCmplte(rr_ServPar_t* ServP);
// TRUE when non-DRX as a whole switched on or off.
BOOL rri_UpdNonDrxMode(u8 ModeBitMap, BOOL Start);
// The stored list of the SIM-open indication (MsStoreL) taken into StoredL. FALSE when the stored
// list (or the band it was stored on) lies outside the band set in use: the levels measured are
// then no longer valid and the search belongs on the other band set.
BOOL rri_GetBaLFromCsw(void);
// Seconds a neighbour sleeps after its next failed synchronisation.
u8 rri_CellSleepIncr(u8 Dur);
// TRUE when this search without service asks for a complete transceiver re-initialisation.
BOOL rri_ResetXcv(void);

#ifdef __cplusplus
}
#endif
