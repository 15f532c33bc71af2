// Doubles of the RR parts the cell records call, so that these tests run
// without the task: the task's timers go to the real kernel with the SIM's bits; the queue and
// schedule services (the available-PLMN queue's is built, the others not yet) count their
// calls, so a test sees which clean-ups ran; the instance sets follow their rules.
#pragma once

#include "cs_types.h"

namespace rr_test {

struct NeighbourCalls {
    int delAPlmnQ = 0;
    int initVar = 0;
    int prepCompleteBcch = 0;
};
extern NeighbourCalls g_calls;

// The kernel identifier of an RR timer of the current SIM.
u32 SimTimerId(u32 id);

}  // namespace rr_test
