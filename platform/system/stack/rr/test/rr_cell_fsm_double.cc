#include "rr_cell_fsm_double.h"

#include "rr_cell_fsm.h"
#include "rr_ctx.h"

namespace cell_double {

Calls g_calls;
bool g_pagingForMe = true;

void Reset()
{
    g_calls = Calls{};
    g_pagingForMe = true;
}

}  // namespace cell_double

using namespace cell_double;

extern "C" {

bool mm_PagingCheckFun(u32, u32, const u8*, u16, u16) { return g_pagingForMe; }

u8 rri_Reselection(u8 Cause)
{
    g_calls.reselection.push_back(Cause);
    return 0;
}

void rri_GoIdle(rr_Cell_t*, u8, BOOL) { ++g_calls.goIdle; }
void rri_UpdL1PagCfg(rr_Cell_t*, u8) {}
u8 rri_Switch2Bcch(void) { return RRI_CRVERIF; }

}  // extern "C"
