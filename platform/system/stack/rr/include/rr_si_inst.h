// Instance sets of the messages that come in parts (SI2quater here, PSI2, PSI3 and PSI5 in the
// packet system information): which instances of the set in force have arrived, which one is
// decoded next, and the instances kept until their predecessors have been decoded.
#pragma once

#include "cs_types.h"
#include "rr_cell.h"

#ifdef __cplusplus
extern "C" {
#endif

// A set under another change mark starts over with that mark (TRUE); an unknown or equal mark
// is simply taken (FALSE).
BOOL rri_NewSetOfInst(rri_PsiInst_t* Inst, u8 ChgeMark);
// TRUE when instance InstIdx of the set has arrived; FALSE for an index past the set.
BOOL rri_InstReceived(const rri_PsiInst_t* Inst, u8 InstIdx);
// An instance is usable unless its mark is the known saved one, and only when its index does
// not exceed the count.
BOOL rri_CheckInst(u8 SavedChgeMark, u8 RecChgeMark, u8 InstIdx, u8 InstCount);
// Keeps the message being processed in the set's slot InstIdx until its turn comes; FALSE when
// the index is past the set or the slot is taken (the message is then not kept).
BOOL rri_SaveInst(rri_PsiInst_t* Inst, u8 InstIdx);
// Marks InstIdx received, steps the next index to decode (back to 0 after InstCount) and posts
// a message kept for that index to RR again.
void rri_NextInst(rri_PsiInst_t* Inst, u8 InstIdx, u8 InstCount);

#ifdef __cplusplus
}
#endif
