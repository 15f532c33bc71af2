// The idle cell machine rri_C of each SIM: from a power scan it finds a cell of the PLMN the
// PLMN machine asks for, verifies it by its system information, camps, watches the serving
// cell and its neighbours, reselects, follows the radio while a dedicated or packet connection
// is up and comes back to camping after it. Pagings go to MM only while camped; those that
// arrive while a new serving cell is being verified wait in the machine until it camps.
#pragma once

#include "cs_types.h"
#include "fsm.h"
#include "rr_cell.h"
#include "rr_ctx.h"
#include "rr_idle.h"

// States (index in rri_CFSM).
// States (index in rri_CFSM); CNULL (1), CRVERIF (5), CCAMPED (6), CRESEL (7), CCONN (8) and
// CTRANSF (9) are named in rr_idle.h, whose functions return them.
#define RRI_CGENE   0
#define RRI_CRSSI   2    // waiting for the levels of the candidate list
#define RRI_CSYNCHR 3    // synchronising on one candidate
#define RRI_CSVERIF 4    // verifying the candidate's system information (selection)
#define RRI_CENDCO  10   // after a dedicated connection, re-reading the serving cell's SI
#define RRI_C_STATE_NB 11

// Periods, in kernel ticks.
#define RRI_GUARD_RSL_PERIOD  (10u * 16384u)

#define RRI_FORWARD_PAG_PERIOD (2u * 16384u)

// Candidates beyond which a weak one ends the walk while searching for service again, and
// that level (minus dBm).
#define RRI_SEARCH_WEAK_AFTER 20
#define RRI_SEARCH_WEAK_RLA   100

// RR_POWER_SCAN_REQ from the stack interface task, and its answer.
#define RRI_POWER_SCAN_MAX 50
typedef struct {
    u8 Band;          // band mask
    u8 Nb;            // 0: every carrier of the band
    u16 List[RRI_POWER_SCAN_MAX];
} rr_PowerScanReq_t;
typedef struct {
    u16 Nb;
    ArfRssi_t List[L1_POWER_LIST_SIZE];
} rr_PowerScanRsp_t;
typedef struct {
    u16 Count;
    ArfRssi_t PowerList[RRI_POWER_SCAN_MAX];
} rr_PowerListInd_t;
typedef struct {
    u16 Arfcn;
    u8 Band;
} rr_SyncInfoInd_t;

#ifdef __cplusplus
extern "C" {
#endif

extern const FsmState_t rri_CFSM[RRI_C_STATE_NB];

// Direct handler of RR_FORWARD_PAG_EXP: pagings reach MM from now on.
void rri_ForwardPagExp(void);

// Entry functions.
u8 rri_EnterCamp(void);
u8 rri_EnterResel(void);

// Search and selection (rr_cell_fsm_search.cc).
u8 rri_TrsnPlmnSearch(void);
u8 rri_TrsnStartSelection(void);
u8 rri_TrsnDoSearch(void);
u8 rri_TrsnSynchrFound(void);
u8 rri_TrsnSelecVerify(void);
u8 rri_TrsnPlmnUpdte(void);
u8 rri_TrsnPlmnChge(void);
u8 rri_TrsnReinit(void);
u8 rri_TrsnDoInitSearch(void);
u8 rri_TrsnPowerScan_Null(void);
u8 rri_TrsnPowerRsp_Null(void);
u8 rri_TrsnUpdGprsWanted(void);

// Camping, reselection and pagings (rr_cell_fsm_camp.cc).
u8 rri_TrsnReselVerify(void);
u8 rri_TrsnRVerifNoRetExp(void);
u8 rri_TrsnLookBestNear(void);
u8 rri_TrsnReselection(void);
u8 rri_TrsnForwardPaging(void);
u8 rri_TrsnSavePaging(void);
u8 rri_TrnsGuardRslExp(void);
u8 rri_TrsnPlmnAccept(void);
u8 rri_TrsnCellRsp(void);
u8 rri_TrsnPlmnReFresh(void);
u8 rri_TrsnGprsReq(void);
u8 rriCCamped_TrsnFreshSiExp(void);
u8 rriCCamped_TrsnNotConInd(void);
u8 rriCCamped_TrsnMmpProcInd(void);
u8 rriCCamped_TrsnNonDrxExp(void);
u8 rriCResel_TrsnNotConInd(void);
u8 rriCResel_TrsnNonDrxExp(void);
u8 rri_TrsnRstConState(void);

// Events valid in every state (rr_cell_fsm_gene.cc).
u8 rri_TrsnPnltyExp(void);
u8 rri_TrsnNoRetExp(void);
u8 rriCGene_TrsnFreshSiExp(void);
u8 rriCGene_TrsnCbchReq(void);
u8 rriCGene_TrsnMmpProcInd(void);
u8 rriCGene_TrsnMmReadyStInd(void);
u8 rriCGene_TrsnNonDrxExp(void);
u8 rri_TrsnNmoCfg(void);

// Neighbours, layer-1 errors and network orders (rr_cell_fsm_neigh.cc).
u8 rri_TrsnL1ErrorInd(void);
u8 rri_TrsnSynchNeighFound(void);
u8 rri_TrsnSynchNeighNotFound(void);
u8 rriCResel_TrsnSynchNeighNotFound(void);
u8 rri_TrsnAsleepExp(void);
u8 rri_TrsnPccoInd(void);
u8 rri_TrsnPccoComplete(void);
u8 rri_TrsnPmo(void);
u8 rri_TrsnLookSysInfo(void);
u8 rri_TrsnBaComplete(void);

// Connections (rr_cell_fsm_conn.cc).
u8 rri_TrsnConnectedInd(void);
u8 rriCconn_TrsnNotConInd(void);
u8 rriCTransf_TrsnNotConInd(void);
u8 rriCEndCo_TrsnConnectedInd(void);
u8 rriCEndCo_TrsnNotConInd(void);
u8 rri_TrsnCellChangeInd(void);
u8 rri_TrsnSysInf5N(void);
u8 rri_TrsnSysInf5B(void);
u8 rri_TrsnSysInf5T(void);
u8 rri_TrsnExtMeasOrd(void);
u8 rri_TrsnEndCoVerify(void);

// What the machine asks of idle listening beside rr_idle.h.
void rri_GoIdle(rr_Cell_t* Cell, u8 PagMode, BOOL Ts0);
void rri_UpdL1PagCfg(rr_Cell_t* Cell, u8 PagMode);
u8 rri_Switch2Bcch(void);

#ifdef __cplusplus
}
#endif
