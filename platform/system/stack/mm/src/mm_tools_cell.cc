// Small tests on the context: whether the stack is stopped, and what changed between the last
// two cells RR indicated.
#include <cstring>

#include "mm_fsm.h"
#include "mm_tools.h"
#include "mm_trace.h"
#include "rr_nas.h"

namespace {

// Grades the move by its widest change, tested from the top: 3 for another location area, 2 for
// another routing area, 1 for another cell only, 0 for none. If just Rac goes from 5 to 6,
// mm_CellChanged gives 2 and mm_MmcCellChanged gives 0.
u8 Changed(bool withRac)
{
    const rr_CellInd_t& now = pMMCtx->CellInd;
    const rr_CellInd_t& before = pMMCtx->OldCellInd;
    if (std::memcmp(now.Lai, before.Lai, sizeof now.Lai) != 0) { return 3; }
    if (withRac && now.Rac != before.Rac) { return 2; }
    if (now.Arfcn != before.Arfcn || now.Bsic != before.Bsic) { return 1; }
    return 0;
}

}  // namespace

extern "C" bool mm_StkStoped(void)
{
    const u32 sim = pMMCtx->SimId;
    return mmc_Fsm[sim].CurState == MMC_STATE_BYTE_NULL && mmp_Fsm[sim].CurState == MMP_STATE_BYTE_NULL;
}

// Either condition is enough: the CS side flagged as stopped, or a GPRS detach running with the
// low four bits of DetachStuff at zero.
extern "C" bool mm_StkStopingOrStoped(void)
{
    const mm_Ctxt_t& ctx = *pMMCtx;
    const bool stopping = (ctx.mmcCtx.Flags & MMC_FLAG_STOPPED) != 0 ||
                          (ctx.mmpCtx.CurProc == MMP_CUR_PROC_DETACH && (ctx.mmpCtx.DetachStuff & 0x0F) == 0);
    if (stopping) { sxs_fprintf(MM_TRC_MMC, "MM: SIM%u stack stopping or stopped", static_cast<unsigned>(ctx.SimId)); }
    return stopping;
}

extern "C" u8 mm_MmcCellChanged(void) { return Changed(false); }

extern "C" u8 mm_CellChanged(void) { return Changed(true); }

// Only entering or leaving normal service, or a flip of the GPRS bit, counts; a move between two
// other service levels does not.
extern "C" bool mm_CellAccessClassChanged(void)
{
    const u8 now = pMMCtx->CellInd.AvailableServ;
    const u8 before = pMMCtx->OldCellInd.AvailableServ;
    const bool normalNow = (now & 3) == RR_SERV_NORMAL;
    const bool normalBefore = (before & 3) == RR_SERV_NORMAL;
    return normalNow != normalBefore || ((now ^ before) & RR_SERV_GPRS) != 0;
}
