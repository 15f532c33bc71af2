// The arbitration between the two SIMs: one radio serves both, so while one SIM's CS machine is
// out of its idle states or its GPRS machine runs a procedure, the other SIM's items wait in
// "MmSavedDulQ" and run when the busy SIM is idle again.
#pragma once

#include "cs_types.h"
#include "fsm.h"

extern "C" {

// TRUE when no SIM other than the current one is busy (each busy SIM traced).
bool mm_CheckCurConnPermit(void);
// Bit n set: SIM n is busy; 0 when none.
u32 mm_CheckConnStatus(void);
// TRUE when the other SIM's current CS procedure sets up or holds a CM connection.
bool mm_CheckOtherSimCallSta(void);
// Parks the item in hand of the current SIM (Id its identifier, timers without SIM bits), or
// drops, merges or refuses it as the rules say. The item no longer belongs to the caller.
void mm_DualSaveMsg(u32 Id);
// The dispatch's step for a SIM that may not act now: a paging is first checked against the
// SIM and dropped when it does not address it; everything else is parked.
void mm_DualParkCurrent(u32 Id);
// Replays parked items while the current SIM is idle; runs at the end of every dispatch.
void mm_GetAndHandleSaveMsg(void);
// Moves every parked item of the current SIM back to mailbox 5.
void mm_DualReSendCurrentSimMsg(void);

}

// The trace of a received event: its name and the payload (IL data) or the first octets.
void mm_DumpIn(const InEvtDsc_t* Dsc, void* Msg);
