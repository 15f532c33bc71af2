// What the SDK's own files share.
#pragma once

#include "cos.h"
#include "hal_timers.h"
#include "sdk_platform.h"
#include "sdk_slots.h"
#include "sxs_io.h"

// The SDK's internal trace (module 17); Trace is the application's (module 15).
extern "C" bool Trace0(uint16_t nIndex, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

namespace sdk {

constexpr u32 kTraceLevel11 = SXS_TRC_MODULE(17) | SXS_TRC_LEVEL(11);

// The application's main task (0 until OS_SetUserMainHandle), kept by the "API Main Task".
HANDLE MainTask();

}  // namespace sdk
