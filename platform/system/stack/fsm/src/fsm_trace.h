// The engine's traces and fatal errors, under each machine's own trace identifier.
#pragma once

#include "fsm.h"
#include "hal_cpu.h"
#include "sxs_io.h"

namespace fsm {

// Trace identifier bits 15 to 20 mark arguments 1 to 6 that are texts sent inline.
constexpr u32 TextArgs(u32 first, u32 count)
{
    u32 bits = 0;
    for (u32 i = 0; i < count; ++i) { bits |= 1u << (14 + first + i); }
    return bits;
}
static_assert(TextArgs(1, 1) == 0x8000 && TextArgs(1, 3) == 0x38000);

// A fatal error of the machine's trace class, with the machine's name as argument 1.
#define FSM_FATAL(machine, fmt, ...)                                                                  \
    do {                                                                                                   \
        sxs_Raise((machine)->TrcId | SXS_TRC_FATAL | fsm::TextArgs(1, 1), "%s: " fmt, (machine)->Name,     \
                  __VA_ARGS__);                                                                            \
        hal_CpuBreakpoint("a fatal state-machine error returned");                                          \
    } while (0)

}  // namespace fsm
