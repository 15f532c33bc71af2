// The SIM as MM knows it, for RR's tests: RR links MM, whose test-SIM rule and paging check read
// the SIM's identity from MM's context. MM's task does not run beside these tests, so they write
// that identity as MM's reading of the SIM would leave it.
#pragma once

#include "cs_types.h"

namespace rr_test {

// IMSI 262 42 0123456789, or 001 01 0123456789 for a test SIM; no TMSI or P-TMSI.
void SetMmSim(u32 sim, bool testSim);
// Both SIMs ordinary.
void ResetMmSims();

}  // namespace rr_test
