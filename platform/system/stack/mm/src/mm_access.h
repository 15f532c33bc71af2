// The running SIM's MM context and its parts, as MM's own sources reach them: pMMCtx points at
// the context of the SIM whose event is being handled.
#pragma once

#include "mm_ctx.h"

namespace mm_access {

inline mm_Ctxt_t& Ctx() { return *pMMCtx; }
inline mmc_Ctxt_t& Mmc() { return pMMCtx->mmcCtx; }
inline mmp_Ctxt_t& Mmp() { return pMMCtx->mmpCtx; }
inline mm_sim_t& Sim() { return pMMCtx->mmsimIf; }
inline bool Usim() { return (Sim().SimStatus & MM_SIM_USIM) != 0; }

}  // namespace mm_access
