// What the parts of the PLMN machine share: its transitions and the steps several of them take.
#pragma once

#include <cstring>
#include <span>

#include "rr_ctx.h"
#include "rr_plmn_fsm.h"

// The result of a transition entering a state: deferred events are taken back.
constexpr u8 rri_PTo(u8 State) { return static_cast<u8>(State | FSM_RETRIEVE); }

namespace rri_p {

// RR_PLMN_FOUND_IND and RR_PLMN_UPD_IND.
struct PlmnFound {
    u8 Lai[5];
    u8 NasUpdType;
};

inline rri_Data_t& Rri() { return pRRCtx->Rri; }
inline bool Manual() { return pRRCtx->Rri.PlmnSelMode == 1; }

// The received message's body copied into Out; false (traced) when it is shorter.
bool ReadBody(void* Out, u32 Size);
template <typename T>
bool Body(T& out) { return ReadBody(&out, sizeof out); }

// The serving cell's location area, or Fallback when there is none.
const u8* ServingLai(const u8* Fallback);
// The search for SPlmn asked of the cell machine.
void Search();
// An internal event with the PLMN searched (or nothing) to the cell machine.
void ToCell(const OutEvtDsc_t* Evt);
// The first PLMN to try: the last registered one, else the HPLMN; any PLMN without a SIM.
const u8* FirstPlmnId();
// It becomes the user's PLMN and the one searched.
void FirstPlmn();
// The available list and the work list forgotten.
void InvalidateLists();
// Classmark and radio access capability for the band set in use.
void UseBandSet(u8 Idx);
// The next PLMN of the work list, the other band set, or no service: the next state.
u8 NextOrNoSvce();
u8 GoNoSvce();
// A new search from the first PLMN (the user's in manual mode): PWCS.
u8 Restart();
// The background procedures.
void AddPSelProc(u8 Proc);
void EndPSelProc(u8 Proc);
void PSClean(bool Keep);
// Stops the stack's PLMN selection: PNULL.
u8 Stop();

}  // namespace rri_p

extern "C" {
// Search and selection (rr_plmn_sel.cc).
u8 rri_TrsnStartReq(void);
u8 rri_TrsnUpdateMsRACap(void);
u8 rri_TrsnStopReq(void);
u8 rri_TrsnPlmnFound(void);
u8 rri_TrsnPlmnNotFound(void);
u8 rri_TrsnNSvcTimExp(void);
u8 rri_TrsnPlmnLost(void);
u8 rri_TrsnLocationLockExp(void);
u8 rri_TrsnSelMode(void);
u8 rri_TrsnDetectMBS(void);
u8 rri_TrsnPSimOpenInd(void);
u8 rri_TrsnPNULL_SimOpenInd(void);
u8 rri_TrsnPSimClosedInd(void);
u8 rri_TrsnPNULL_SimClosedInd(void);
// Registration outcome and connections (rr_plmn_upd.cc).
u8 rri_TrsnLocUpSta(void);
u8 rri_TrsnLocUpStaConn(void);
u8 rri_TrsnRaUpdSta(void);
u8 rri_TrsnRaUpdStaConn(void);
u8 rri_TrsnPsCon(void);
u8 rri_TrsnPlmnEndCo(void);
// Background procedures, user requests and the SIM (rr_plmn_proc.cc).
u8 rri_TrsnNwListReq(void);
u8 rri_TrsnEmptyList(void);
u8 rri_TrsnDenyList(void);
u8 rri_TrsnNwListAbortReq(void);
u8 rri_TrsnScanHPlmn(void);
u8 rri_TrsnAPlmnListDone(void);
u8 rri_TrsnNewAvailPlmn(void);
u8 rri_PwcsTrsnNewAvailPlmn(void);
u8 rri_TrsnLtdSvcTimExp(void);
u8 rri_TrsnSelReq(void);
u8 rri_TrsnReselReq(void);
u8 rri_TrsnChgeSPlmn(void);
u8 rri_TrsnUpdtSPlmn(void);
u8 rri_TrsnSimAwake(void);
}
