// Mobility management's test-SIM rule and the location updating a test SIM's user starts and
// stops: what the stack interface task calls of MM, in its own context.
#pragma once

#include "cs_types.h"

extern "C" {
// Whether the SIM is a test SIM (its IMSI, or an updated SIM on a cell of PLMN 001-01).
bool mm_CheckTestSim(u32 nSimId);
// Location updating asked, stopped or abandoned for a test SIM.
void mmc_StartLuReq(u32 nSimId);
void mmc_StopLuReq(u32 nSimId);
void mmc_abort_LU(u32 nSimId);
}
