// Trace identifier of the HTTP client.
#pragma once

#include "sxs_io.h"

namespace http {

// Answers refused and requests that failed: always out.
constexpr u32 kErrorTrace = SXS_TRC_MODULE(0) | SXS_TRC_FORCE;

}  // namespace http
