// Recording doubles of what the idle cell machine calls outside itself and its landed
// neighbours: the candidate list walks in order of level, C1 is the level above the access
// minimum, the reselection procedures and idle listening are recorded, the reports of a found
// cell go to RR's PLMN machine, and MM's paging check answers as the test says.
#pragma once

#include <string>
#include <vector>

#include "cs_types.h"
#include "rr_cell.h"

namespace cell_double {

struct Calls {
    std::vector<u8> preResel;     // causes of rri_PreResel
    std::vector<u8> reselection;  // causes of rri_Reselection
    std::vector<bool> reOrder;    // AcceptLowParam of each rri_ReOrderARssi
    int goIdle = 0;
    int plmnFound = 0;
};
extern Calls g_calls;
// What the doubles answer.
extern bool g_pagingForMe;
extern bool g_zonesOk;
extern rr_Cell_t* g_best;     // rri_BestC232's answer
extern u8 g_preReselResult;   // rri_PreResel's result

void Reset();

}  // namespace cell_double
