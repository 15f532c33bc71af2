// RR's per-SIM contexts.
#include "rr_ctx.h"

rr_Data_t rr_Data[RR_SIM_COUNT];
// Starts at SIM 0, so it points somewhere before any selection.
rr_Data_t* pRRCtx = &rr_Data[0];
const api_StackCfg_t* psap_StackCfg = nullptr;

BOOL rr_NoDeepSleep;
