// Cleaning of the context's connection leftovers: the cell allocation, and at the stack's stop
// the GPRS state.
#include "rr_cell.h"
#include "rr_ctx.h"
#include "rr_heap.h"

extern "C" void rr_CleanCa(void)
{
    rr_Free(pRRCtx->Ca.ArfcnL);
    pRRCtx->Ca.Nb = 0;
}

extern "C" void rr_CtxClean(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rr_CleanCa();
    if (psap_StackCfg == nullptr || !psap_StackCfg->AutoGprsAttach) { ctx.GprsWanted = FALSE; }
    ctx.GprsAttached = FALSE;
    ctx.GprsNwkStatus = 0;
}
