// What the parts of the idle cell machine share.
#pragma once

#include "rr_cell_fsm.h"
#include "rr_ctx.h"
#include "rr_plmn_internal.h"

// The result of a transition entering a state: deferred events are taken back.
constexpr u8 rri_CTo(u8 State) { return static_cast<u8>(State | FSM_RETRIEVE); }
// rr_ExistTimer: the timer does not run.
constexpr u32 kRriNoTimer = 0xFFFFFFFFu;
// CCAMPED is always entered this way, and its state byte keeps it.
constexpr u8 kRriCamped = rri_CTo(RRI_CCAMPED);

namespace rri_c {

inline rr_Data_t& Ctx() { return *pRRCtx; }
inline rri_Data_t& Rri() { return pRRCtx->Rri; }
inline rr_Cell_t* Main() { return pRRCtx->MainCell; }
inline u8 State() { return static_cast<u8>(pRRCtx->Fsm->CurState & FSM_STATE_MASK); }

// The received message's body copied into Out; false (traced) when it is shorter.
using rri_p::Body;

bool TestSim();
// The other SIM holds a layer-1 connection or runs its non-DRX timer: the shared radio is
// busy and decisions that need it wait.
bool OtherSimBusy();
// A cell without GPRS while GPRS is wanted, no ARFCN lock, no test SIM and a SIM present.
bool LacksWantedGprs(const rr_Cell_t& Cell);
// Internal events to RR itself.
void SendPlmnNotFound();
void SendPlmnLost();
// L1_INIT_REQ for the bands in use (TotalInit from the transceiver re-initialisation rule).
void SendL1Init(u8 Bands);
void SendL1InitRule();
// A saved paging is dropped.
void DropSavedPaging();
// The serving cell is taken for idle mode: FreshSi, its 30-second timer, idle listening.
void TakeCell(rr_Cell_t& Cell);
// Classmark 2 for the serving band and RR_PLMN_FOUND_IND.
void ReportFound(rr_Cell_t& Cell);
// NC measurement in packet transfer or GMM READY, attached, with NC information in the cell.
void NcMeasIfDue(rr_Cell_t& Cell);
// The cell's SI is stale: its GPRS data cleaned and a new complete reading.
void StaleSi(rr_Cell_t& Cell);
// A cell leaving PBCCH operation reads its BCCH from now on.
void LeavePbcch(rr_Cell_t& Cell);
// Re-initialisation: layer 1, saved paging, selection data, cell allocation: CNULL.
u8 Reinit();

}  // namespace rri_c
