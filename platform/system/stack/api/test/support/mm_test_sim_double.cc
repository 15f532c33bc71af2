/*
 * C-linkage doubles answer from, or record into, globals that persist until Reset.
 */
#include "mm_test_sim_double.h"

#include "itf_mm.h"

namespace mm_double {
bool g_testSim[2];
std::vector<std::pair<const char*, u32>> g_luCalls;
}  // namespace mm_double

// The bound is tested first, so SIM 2 yields false without indexing past g_testSim.
extern "C" bool mm_CheckTestSim(u32 nSimId) { return nSimId < 2 && mm_double::g_testSim[nSimId]; }
extern "C" void mmc_StartLuReq(u32 nSimId) { mm_double::g_luCalls.push_back({"start", nSimId}); }
extern "C" void mmc_abort_LU(u32 nSimId) { mm_double::g_luCalls.push_back({"abort", nSimId}); }
