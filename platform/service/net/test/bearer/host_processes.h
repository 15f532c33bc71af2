// Server programs of the host started on ports of 127.0.0.1 they are told, and ended: a port
// another process takes between the probe and the program's bind is no reason for a test to fail.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bearer {

// A port of 127.0.0.1 free on UDP and TCP alike when probed (0 when none could be had), for a
// program that binds the port it is told, perhaps on both.
std::uint16_t FreeLoopbackPort();

// A TCP socket of this process listening on a free port of 127.0.0.1 (its descriptor, -1 when
// none could be had), with `port` set to the port.
int ListenOnLoopback(std::uint16_t& port, int backlog);

// What a server holds on its port: a UDP socket bound to it, a TCP socket listening on it.
enum PortUse : unsigned { kHoldsUdp = 1u, kHoldsTcp = 2u };

// Whether process `pid` itself holds `port` of `address` (dotted, "127.0.0.1" by default) as
// `uses` says: the kernel's tables of its network namespace, and the socket among its own open
// files (another process on the same port does not count).
bool HoldsPort(int pid, unsigned uses, std::uint16_t port, const std::string& address = "127.0.0.1");

// Starts a server program on `count` ports of 127.0.0.1 probed free: `spawn` starts it on the
// ports given (its process id, 0 when it could not start), and it is ready once it holds them all
// as `uses` says. Another process may take a port between the probe and the program's bind; the
// program then ends, and it is started again on new ports, a few times. Each start is waited for
// a bounded time. The process id, with `ports` filled; 0 when it never became ready.
int SpawnOnFreePorts(std::size_t count, unsigned uses, const std::function<int(const std::vector<std::uint16_t>&)>& spawn,
                     std::vector<std::uint16_t>& ports);

// Ends process `pid`: SIGTERM, then SIGKILL when it has not ended within `graceMs`.
void EndProcess(int pid, int graceMs = 3000);

}  // namespace bearer
