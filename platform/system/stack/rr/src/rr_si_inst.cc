// Instance-set bookkeeping shared by SI2quater and the packet system information.
#include "rr_si_inst.h"

#include "rr_ctx.h"
#include "rr_trace.h"
#include "sxr_sbx.h"

// Collects the instances of a message sent in several blocks under one change mark. A different
// mark hands the set to rri_InitPsiInst, a decoded instance sets its bit in FlagRec, and a block
// that arrives early is parked in RawData. When the decode index reaches a parked block, it is
// sent back to RR's own mailbox to be handled as if newly received.
extern "C" BOOL rri_NewSetOfInst(rri_PsiInst_t* Inst, u8 ChgeMark)
{
    if (Inst->ChgeMark == RR_UNKNOWN_MARK || Inst->ChgeMark == ChgeMark) {
        Inst->ChgeMark = ChgeMark;
        return FALSE;
    }
    rri_InitPsiInst(Inst, ChgeMark);
    return TRUE;
}

extern "C" BOOL rri_InstReceived(const rri_PsiInst_t* Inst, u8 InstIdx)
{
    return InstIdx < RR_MAX_INST && (Inst->FlagRec & (1u << InstIdx)) != 0 ? TRUE : FALSE;
}

extern "C" BOOL rri_CheckInst(u8 SavedChgeMark, u8 RecChgeMark, u8 InstIdx, u8 InstCount)
{
    if (SavedChgeMark != RR_UNKNOWN_MARK && SavedChgeMark == RecChgeMark) { return FALSE; }
    return InstIdx <= InstCount ? TRUE : FALSE;
}

extern "C" BOOL rri_SaveInst(rri_PsiInst_t* Inst, u8 InstIdx)
{
    if (InstIdx >= RR_MAX_INST || Inst->RawData[InstIdx] != nullptr || pRRCtx->RecMsg == nullptr) {
        sxs_fprintf(RR_TRC_IDLE, "RR: instance %u not kept", InstIdx);
        return FALSE;
    }
    Inst->RawData[InstIdx] = pRRCtx->RecMsg;
    pRRCtx->KeepMsg = TRUE;
    return TRUE;
}

extern "C" void rri_NextInst(rri_PsiInst_t* Inst, u8 InstIdx, u8 InstCount)
{
    if (InstIdx < RR_MAX_INST) { Inst->FlagRec |= static_cast<u16>(1u << InstIdx); }
    // InstCount is the highest index, not a quantity: with 2 the index runs 0, 1, 2 and back to 0.
    Inst->NextDecodIdx = Inst->NextDecodIdx >= InstCount ? 0 : static_cast<u8>(Inst->NextDecodIdx + 1);
    const u8 next = Inst->NextDecodIdx;
    if (next < RR_MAX_INST && Inst->RawData[next] != nullptr) {
        void* kept = Inst->RawData[next];
        Inst->RawData[next] = nullptr;
        sxr_Send(kept, RR_MBX, 0);
    }
}
