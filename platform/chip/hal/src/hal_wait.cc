// What a bounded wait of a driver does when its bound passes: the trace that names the register,
// and the fatal assertion where the caller has no error to give.
#include "hal_assert.h"
#include "hal_debug.h"
#include "hal_wait.h"

namespace {
// Shown whatever the trace levels say: a device that stopped answering is always worth a line.
constexpr UINT32 kForcedTraceId = 1u << 21;
constexpr UINT32 kFirstArgIsString = 1u << 0;
}  // namespace

extern "C" void hal_WaitTraceTimeout(const CHAR* what, UINT32 ticks)
{
    hal_DbgTrace(kForcedTraceId, kFirstArgIsString, "HAL: %s: not within %u ticks", what, static_cast<unsigned>(ticks));
}

extern "C" void hal_WaitFatal(const CHAR* what, UINT32 ticks)
{
    hal_DbgAssert("%s: not within %u ticks", what, static_cast<unsigned>(ticks));
}
