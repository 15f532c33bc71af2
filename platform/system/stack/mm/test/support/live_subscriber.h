// The subscriber the network on loopback provisions for the GPRS tests (the HLR's
// 001010000000002, scripts/network/subscribers.txt): its card and its EF-IMSI.
#pragma once

#include "task_bench.h"
#include "sim/models/sim_if_model.h"

namespace live_subscriber {

inline constexpr const char* kImsi = "001010000000002";
// EF-IMSI as the card holds it.
extern const task_bench::Bytes kEfImsi;
// The default test card with the subscriber's IMSI and COMP128v1 key (Ki 000102..0f).
sim::SimCardDescription Card();

}  // namespace live_subscriber
