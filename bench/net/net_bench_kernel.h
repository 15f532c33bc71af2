// What the TCP/IP benchmarks share: the booted kernel with the framework task "CFW", an idle
// "API Main Task" and the benchmark's own task, and an interface that hands each packet it sends
// back to the core.
#pragma once

#include "lwip/netif.h"

namespace net_bench {

// Runs `main` in a task of its own until the system goes quiet; false (said why) otherwise.
bool RunInCfw(void (*main)(void*));

// Adds `nif` at 10.0.2.15, up, its output looping back into the core (in the core).
void AddLoop(netif* nif);

}  // namespace net_bench
