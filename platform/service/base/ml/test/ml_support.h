// Doubles of the character-set service's neighbours: the framework heap (counting what is
// still held) and the trace (kept as text).
#pragma once

#include <string>
#include <vector>

#include "cs_types.h"

extern "C" {
PVOID CSW_Malloc(UINT32 nSize);
BOOL CSW_Free(PVOID pMemBlock);
}

namespace ml_test {
extern int g_blocksHeld;
extern std::vector<std::string> g_traces;
}
