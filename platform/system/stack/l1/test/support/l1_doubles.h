// Doubles for layer 1's task tests: the physical layer (its calls recorded; the frame interrupt
// comes from the chip's TCU every frame once the global initialisation ran), the neighbour
// synchronisation's handlers and near job, and the neighbour monitoring jobs.
#pragma once

#include <string>
#include <vector>

#include "cs_types.h"

namespace l1_test {

// Physical-layer calls in order, e.g. "init 0 10", "pcs 1"; frame starts and ends are counted.
std::vector<std::string>& PalCalls();
extern u32 g_frameStarts;
extern u32 g_frameEnds;
// The synchronisation requests handed to the handlers, as "synch <sim>", and the neighbour
// timer's re-plans, as "near timer <arg>".
std::vector<std::string>& SynchCalls();
// Starts of the near and monitoring jobs, as "near" or "monitoring <sim>".
std::vector<std::string>& JobStarts();
void ResetDoubles();

}  // namespace l1_test
