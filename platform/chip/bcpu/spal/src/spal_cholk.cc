/*
 * Hands a linear system in memory to the Cholesky unit and blocks until the unit is idle. The two
 * solver entries differ only in the command they give to Run. FALSE means the unit flagged the
 * matrix as not positive definite.
 */
#include "spal_cholk.h"

#include "bb_dsp.h"
#include "spal_wait.h"

namespace {

UINT32 Addr(const void* p) { return static_cast<UINT32>(reinterpret_cast<uintptr_t>(p)); }

BOOL Run(const SPAL_CHOLK_CFG_T* cfg, UINT32 command)
{
    // Only fractionBits is masked, to 5 bits: 33 would be sent as 1. The order and iterations
    // fields must fit as given.
    hwp_bbCholk->cfg = cfg->order | (UINT32{cfg->iterations} << BB_CHOLK_ITER_SHIFT) |
                       (UINT32{cfg->fractionBits & 0x1Fu} << BB_CHOLK_FRACTION_SHIFT);
    hwp_bbCholk->matrixAddr = Addr(cfg->matrix);
    hwp_bbCholk->rhsAddr = Addr(cfg->rhs);
    hwp_bbCholk->solutionAddr = Addr(cfg->solution);
    hwp_bbCholk->command = command;
    spal_WaitIdle("Cholesky unit status: busy", [] { return (hwp_bbCholk->status & BB_CHOLK_BUSY) == 0; });
    return (hwp_bbCholk->status & BB_CHOLK_NOT_PD) ? FALSE : TRUE;
}

}  // namespace

extern "C" BOOL spal_CholkCgStep1(const SPAL_CHOLK_CFG_T* cfg) { return Run(cfg, BB_CHOLK_CMD_SOLVE); }

extern "C" BOOL spal_CholkCg(const SPAL_CHOLK_CFG_T* cfg) { return Run(cfg, BB_CHOLK_CMD_REFINE); }

extern "C" BOOL spal_CholkBusy(void) { return (hwp_bbCholk->status & BB_CHOLK_BUSY) ? TRUE : FALSE; }
