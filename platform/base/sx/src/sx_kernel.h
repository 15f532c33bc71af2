// What every kernel file shares: the error paths and the 32-bit view of addresses.
// A fatal error is traced and stops the system (sxs_Raise does not
// return for a fatal identifier; the breakpoint after it makes that known to the compiler).
#pragma once

#include <cstdint>

#include "hal_cpu.h"
#include "sxs_io.h"

#define SX_FATAL(...)                                                       \
    do {                                                                    \
        sxs_Raise(SXS_TRC_SX | SXS_TRC_FATAL, __VA_ARGS__);                 \
        hal_CpuBreakpoint("a fatal kernel error returned");                 \
    } while (0)

// An error trace: the caller goes on.
#define SX_ERROR(...) sxs_Raise(SXS_TRC_SX, __VA_ARGS__)
#define SX_TRACE(...) sxs_fprintf(SXS_TRC_SX, __VA_ARGS__)

// Addresses as the chip's trace words and records carry them.
inline u32 AddressWord(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

namespace sx {
// Traces the code addresses found on `context`'s stack from `sp` up: at most 20 of its first 300
// words, never beyond the stack's top.
void TraceStackCode(HAL_CPU_CONTEXT_T* context, const u32* sp);
}  // namespace sx

// Return address of the running function's caller, as the chip's block headers and envelopes
// record it (the host's 32-bit addresses fit the same word).
#define SX_CALLER() AddressWord(__builtin_return_address(0))
