// The framework task with the real stack interface task, the real "Sim" task, the SIM driver and
// the card model, on the simulated chip: the kernel, the framework's heaps, "Sim" (mailbox 9),
// "API" (10), "CFW" (11), mobility management and RR as sinks of the SIM's opening, the
// application side's default task recording its events, and a requester task running the
// scenario. The power-on shell's place records the events sent to it.
#pragma once

#include <functional>
#include <vector>

#include "cfw_types.h"
#include "cos.h"
#include "sim/chip.h"

namespace sim_stack {

// Runs `scenario` in the requester task; the run ends when everything is quiet or after `limit`.
sim::RunResult Run(sim::Chip& chip, const std::function<void()>& scenario, sim::Time limit = sim::Seconds(120));
// Powers the framework on (its SIM start begins) and takes the power-on shell's place.
void PowerOnAsShell();
// What the shell and the application side received.
std::vector<CFW_EV>& Shell();
std::vector<COS_EVENT>& App();
// The codes of the EV_CFW_SIM_STATUS_IND the shell received, in order.
std::vector<UINT32> Codes();
// Waits in simulated time, looking every `stepMs`, until `done` holds; false after `limitMs`.
bool WaitUntil(const std::function<bool()>& done, UINT32 limitMs = 20000, UINT32 stepMs = 20);
bool WaitForCode(UINT32 code, UINT32 limitMs = 20000, UINT32 stepMs = 20);

}  // namespace sim_stack
