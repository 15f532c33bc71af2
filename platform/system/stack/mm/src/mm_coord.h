// The two machines of one SIM acting on each other: the CS side's consequences of GMM's
// combined procedures and rejections, and the CS side's dedicated mode suspending LLC. Every
// call works on the current SIM (pMMCtx).
#pragma once

#include "cs_types.h"
#include "mmp_proc.h"

// mmp_mmcCombRes_t.UpdateType.
enum : u8 { MMP_COMB_OTHER, MMP_COMB_RA_LA, MMP_COMB_IMSI_ATTACH, MMP_COMB_PERIODIC, MMP_COMB_DETACH };

extern "C" {

// Applies a combined result to the CS side. TRUE when a new TMSI was stored, so that GMM's
// completion message is due. A cause the network may send but no rule names is taken as an
// attempt failure, traced.
bool mmc_mmpCombResult(const mmp_mmcCombRes_t* Par);

// CS-side services GMM uses.
void mmc_mmpSetLocUpNeeded(void);       // a location updating at the next idle entry, when the cell has T3212
void mmc_mmpStaNotUpdated(void);        // not updated, EF LOCI written, status 1 to RR and CC
void mmc_mmpStartT3212(void);           // T3212 started unless it runs
void mmc_mmpDetach(u8 Phase);           // Phase != 0: detached together with GPRS; 0: updating stopped
void mmc_mmpAuthAndCiphRej(void);       // location data reset, SIM invalid for CS, status 2
// Forces the other machine's state byte (traced "MM_SET_STATE"); the CS machine forced to NULL
// also loses its procedure, its connections and T3211 and T3213.
void mmc_mmp_SetMmcFsmState(u8 State);
void mmc_mmp_SetMmpFsmState(u8 State);

// GMM services the CS side uses: entering WRRCX suspends LLC of this SIM and of the other one.
void mmp_mmcEnterDedicated(void);
void mmp_mmcLeaveDedicated(void);
// An authentication reject on the CS side: GPRS location data reset, the card invalid for GPRS,
// status 12 to RR, GMM's timers stopped and GMM NULL.
void mmp_mmcInvalidGSim(void);
// The CS side's idle entry after a CM SERVICE REJECT with cause 4: TRUE when GMM took over with a
// combined update with IMSI attach (attached, GPRS cell, LA allowed, network mode I).
bool mmp_mmcCombImsiAtt(void);

}
