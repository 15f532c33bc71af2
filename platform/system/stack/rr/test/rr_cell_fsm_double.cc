#include "rr_cell_fsm_double.h"

#include "rr_cell_fsm.h"
#include "rr_ctx.h"

namespace cell_double {

Calls g_calls;
bool g_pagingForMe = true;
u8 g_preReselResult = RRI_CRESEL;

void Reset()
{
    g_calls = Calls{};
    g_pagingForMe = true;
    g_preReselResult = RRI_CRESEL;
}

}  // namespace cell_double

using namespace cell_double;

extern "C" {

bool mm_PagingCheckFun(u32, u32, const u8*, u16, u16) { return g_pagingForMe; }

u8 rri_PreResel(u8 ReselCause)
{
    g_calls.preResel.push_back(ReselCause);
    pRRCtx->Rri.ReselCause = ReselCause;
    return g_preReselResult;
}

u8 rri_Reselection(u8 Cause)
{
    g_calls.reselection.push_back(Cause);
    return 0;
}

void rri_SendQualReport(void) {}
void rri_CheckPcco(void) {}
void rri_ResetNcMeasPar(void) {}
void rri_ActOrderMeasPar(rr_Cell_t*, rri_DynMeasPar_t*) {}
void rri_GoIdle(rr_Cell_t*, u8, BOOL) { ++g_calls.goIdle; }
void rri_UpdL1PagCfg(rr_Cell_t*, u8) {}
u8 rri_Switch2Bcch(void) { return RRI_CRVERIF; }

// Of the measurement orders: the broadcast parameters put back when an order ends.
void rri_PutDynMeasPar(rri_DynMeasPar_t*) {}

}  // extern "C"
