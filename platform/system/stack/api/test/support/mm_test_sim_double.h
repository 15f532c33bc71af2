// Mobility management's services to the stack interface task, as a test sets them: which SIMs
// are test SIMs, and the location-updating switches the task pulled.
#pragma once

#include <utility>
#include <vector>

#include "cs_types.h"

namespace mm_double {

extern bool g_testSim[2];
// "start SIM" / "abort SIM" for each call, in order.
extern std::vector<std::pair<const char*, u32>> g_luCalls;

inline void Reset()
{
    g_testSim[0] = g_testSim[1] = false;
    g_luCalls.clear();
}

}  // namespace mm_double
