// A run of the stack on osmo-sgsn through the Gb double: the chip paced to the wall clock, the
// network's GPRS subscriber's card in slot 0. The stack's live tests over the double (GMM's, the
// framework's TCP/IP) share it.
#pragma once

#include <functional>
#include <span>

#include "sxs_task_cfg.h"

namespace sgsn_live {

// Runs `scenario` with `stack` (300 s of simulated time at most); then MM stops the stack, the
// double closes its link and what the test tasks received is dropped. A failure unless the run
// ends with the power off.
void Run(std::span<const sxs_TaskCfg_t> stack, const std::function<void()>& scenario);

}  // namespace sgsn_live
