// Recording doubles of what the idle cell machine calls and is not built yet: the reselection
// itself and idle listening are recorded.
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

void Reset();

}  // namespace cell_double
