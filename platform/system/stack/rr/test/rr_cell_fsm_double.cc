/*
 * Answers the cell machine's calls without acting on them: causes and counts gather in g_calls
 * until Reset, and rri_Switch2Bcch always returns RRI_CRVERIF.
 */
#include "rr_cell_fsm_double.h"

#include "rr_cell_fsm.h"
#include "rr_ctx.h"

namespace cell_double {

Calls g_calls;

void Reset() { g_calls = Calls{}; }

}  // namespace cell_double

using namespace cell_double;

extern "C" {

u8 rri_Reselection(u8 Cause)
{
    g_calls.reselection.push_back(Cause);
    return 0;
}

void rri_GoIdle(rr_Cell_t*, u8, BOOL) { ++g_calls.goIdle; }
void rri_UpdL1PagCfg(rr_Cell_t*, u8) {}
u8 rri_Switch2Bcch(void) { return RRI_CRVERIF; }

}  // extern "C"
