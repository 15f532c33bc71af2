// A double of the TCP/IP glue for the packet-data service's tests over the real stack (linked with
// --wrap=BAL_ApsTaskTcpipProc): it keeps the downlink packets (5022) and frees their buffers, sends
// the held uplink packets on a release (5023) as the glue does, and passes every other packet-data
// event on to the application's task.
#pragma once

#include <vector>

#include "cs_types.h"

namespace glue_double {

// The downlink packets taken since the last Clear, oldest first.
std::vector<std::vector<u8>>& Downlink();
// The releases seen since the last Clear.
int Releases();
void Clear();

}  // namespace glue_double
