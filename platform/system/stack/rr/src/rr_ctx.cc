// RR's per-SIM contexts.
#include "rr_ctx.h"

rr_Data_t rr_Data[RR_SIM_COUNT];
rr_Data_t* pRRCtx = &rr_Data[0];
const api_StackCfg_t* psap_StackCfg = nullptr;

// The stack interface task owns these once it exists; RR writes them at each stack start.
u8 api_MsRACap[2][API_MS_RA_CAP_SIZE];
u16 api_LenMsRACap[2];
api_StackCfg_t sap_StackCfg[RR_SIM_COUNT];
BOOL rr_NoDeepSleep;
