// Which packet system information layer 1 reads on a cell's PBCCH: the needed PSI types of the
// serving cell, the block bitmaps of the high-rate and low-rate PSI cycles derived from them,
// the request that carries them to layer 1, and the start, refresh, switch and stop of PBCCH
// reading that the idle-mode machine calls.
#pragma once

#include "cs_types.h"
#include "rr_cell.h"

// PSI information bits (needed, required and received sets).
#define RR_PSI1        0x10000u
#define RR_PSI2        0x20000u
#define RR_PSI3        0x40000u
#define RR_PSI3BIS     0x80000u
#define RR_PSI3TER     0x100000u
#define RR_PSI3QUATER  0x200000u
#define RR_PSI4        0x400000u
#define RR_PSI5        0x800000u
#define RR_PSI8        0x1000000u
// Every type a complete re-reading asks again (PSI4 and PSI8 only when a change names them).
#define RR_PSI_REREAD_ALL 0xBF0000u
// The types of a complete reading once PSI1 is in.
#define RR_PSI_COMPLETE   0xBE0000u

#ifdef __cplusplus
extern "C" {
#endif

// The PSI types a PSI_CHANGE_FIELD value names.
u32 rri_WhichPsi(u8 PsiChgeField);
// Sets the needed types and derives the bitmaps (types the serving cell does not broadcast
// leave the set).
void rri_SetNeedPTcInfo(rri_PTcInfo_t* PTcInfo, u32 NeededPsi);
// Back to PSI1 alone.
void rri_ResetNeedPTcInfo(rri_PTcInfo_t* NeedPTc);
// The serving cell reads its neighbour list (PSI3, PSI3bis) again.
void rri_ResetBaRcvPTcInfo(void);
// The cell's needed set becomes that of a complete reading.
void rri_PrepCompletePBcch(rr_Cell_t* Cell);
// A new PBCCH_CHANGE_MARK of the serving cell, before it is stored: a step of one re-reads the
// types ChgeField names, any other step everything.
void rri_SetNewNeedPsi(u8 NewChgeMark, u8 ChgeField);
// Builds L1_PBCCH_REQ for the cell and the needed set given and posts it to layer 1.
void rri_SendL1PBcchCfg(rr_Cell_t* Cell, const rri_PTcInfo_t* NeededPTc);

void rri_StartPBcch(rr_Cell_t* Cell);
void rri_RefreshPBcchCfg(void);
void rri_Switch2PBcch(void);
void rri_StopPBcch(void);

#ifdef __cplusplus
}
#endif
