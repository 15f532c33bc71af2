// Transfers of the tests and benchmarks through the bearer double, from a task of the running
// kernel on the module's side, bounded in simulated time.
#pragma once

#include <cstdint>
#include <vector>

#include "host_peers.h"
#include "sim/time.h"

namespace bearer {

// Bytes of a seeded pattern.
std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed);

// A TCP socket of the core connected to the host's port (10.0.2.2), or -1.
int ConnectToHost(std::uint16_t port);

// Sends `data` on a connected TCP socket and reads back as much; false on a closed connection or
// when `bound` of simulated time passes.
bool EchoThrough(int s, const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& back,
                 sim::Time bound = sim::Seconds(600));

// Sends `bytes` on a connected TCP socket to a sink; returns the simulated time until the sink
// has them all, sim::kNever past `bound`.
sim::Time SendToSink(int s, std::uint32_t bytes, const EchoServer& sink, sim::Time bound = sim::Seconds(3600));

}  // namespace bearer
