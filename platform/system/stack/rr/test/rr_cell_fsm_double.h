// Recording doubles of what the idle cell machine calls and is not built yet: the reselection
// itself and idle listening are recorded, and MM's paging check answers as the test says.
#pragma once

#include <string>
#include <vector>

#include "cs_types.h"
#include "rr_cell.h"

namespace cell_double {

struct Calls {
    std::vector<u8> reselection;  // causes of rri_Reselection
    int goIdle = 0;
};
extern Calls g_calls;
// What the doubles answer.
extern bool g_pagingForMe;

void Reset();

}  // namespace cell_double
