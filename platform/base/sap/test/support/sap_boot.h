// The firmware's main started on the simulated chip as the boot loader starts it, with the task
// set of a test, and the test layers and start-up work the tests give it.
#pragma once

#include <string>
#include <vector>

#include "sim/chip.h"
#include "sxs_task.h"

namespace sap_sim {

// Runs main with `tasks` on a chip whose HAL is open as the boot loader leaves it (OS timer and
// its line). The run ends when the system goes quiet, stops, or `limit` has passed.
sim::RunResult BootFirmware(sim::Chip& chip, const sxs_TaskSet_t& tasks, sim::Time limit = sim::Seconds(60));

// Kernel blocks in use now in the cluster pools, for leak checks.
u32 BlocksInUse();

// What the test layers and start-up work write, in order.
std::vector<std::string>& Log();
inline void Note(const std::string& line) { Log().push_back(line); }

}  // namespace sap_sim
