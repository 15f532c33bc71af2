#include "rr_task_double.h"

#include "rr_ctx.h"
#include "rr_idle.h"
#include "sxr_tim.h"

namespace rr_test {

NeighbourCalls g_calls;

u32 SimTimerId(u32 id) { return sxs_TimerIdForSim(id, pRRCtx->SimIndex); }

}  // namespace rr_test

using rr_test::g_calls;
using rr_test::SimTimerId;

extern "C" BOOL rr_StopTimer(u32 Id, void* Data, u8 Mbx)
{
    return sxs_StopTimer(SimTimerId(Id), Data, Mbx);
}
extern "C" BOOL rr_StopAllTimer(u32 Id, void* Data, u8 Mbx)
{
    return sxs_StopAllTimer(SimTimerId(Id), Data, Mbx);
}
extern "C" void rri_DelAPlmnQ(void) { ++g_calls.delAPlmnQ; }
extern "C" void rri_InitVar(void) { ++g_calls.initVar; }
extern "C" void rri_PrepCompleteBcch(rr_Cell_t*) { ++g_calls.prepCompleteBcch; }
// The BCCH schedule is not in these programs: stopping the BCCH leaves nothing of it to forget.
extern "C" void rri_ForgetBcchReq(void) {}
