// Trace identifiers of the TCP/IP core.
#pragma once

#include "sxs_io.h"

namespace net {

// The core's diagnostic lines (module 0, level 9; sys_arch_printf tests the level first).
constexpr u32 kCoreTrace = SXS_TRC_MODULE(0) | SXS_TRC_LEVEL(9);
// Faults met from outside and lost work: always out.
constexpr u32 kCoreErrorTrace = SXS_TRC_MODULE(0) | SXS_TRC_FORCE;

}  // namespace net
