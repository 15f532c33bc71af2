// The subscriber the network on loopback provisions for the GPRS tests (the HLR's
// 001010000000002, scripts/network/subscribers.txt): its card and its EF-IMSI.
#pragma once

#include <functional>
#include <span>

#include "sim/models/sim_if_model.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace live_subscriber {

inline constexpr const char* kImsi = "001010000000002";
// EF-IMSI as the card holds it.
extern const task_bench::Bytes kEfImsi;
// The default test card with the subscriber's IMSI and COMP128v1 key (Ki 000102..0f).
sim::SimCardDescription Card();

// The firmware with `stack` (the Gb double at RLU's and RR's mailboxes) on a new chip paced to
// the wall clock, the subscriber's card inserted, for 300 s of simulated time at most: the
// scenario, then the stack's stop (3 s for MM's detach to reach the SGSN), the double closed and
// the recorded messages let go. The run ends with the chip switched off.
void RunPaced(std::span<const sxs_TaskCfg_t> stack, const std::function<void()>& scenario);

}  // namespace live_subscriber
