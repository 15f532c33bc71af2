// The BCPU program's entry, reached from the ROM's start code through the entry start word:
// it answers the main processor's start handshake and runs the scheduler for good.
#pragma once

#include "cs_types.h"

// The profiling ring the BCPU records its codes into (levels selected by the mask).
typedef struct {
    UINT32 mask;
    UINT16* buffer;
    UINT16 entries;
    UINT16 writeIndex;
} SPAL_PROFILE_CONTROL_T;

constexpr UINT32 SPAL_PROFILE_ENTRIES = 64;
constexpr UINT32 SPAL_PROFILE_START_MASK = 58;

extern "C" {
extern SPAL_PROFILE_CONTROL_T g_spalProfileControl;
extern UINT16 g_spalProfileBuffer[2 * SPAL_PROFILE_ENTRIES];   // 256 bytes: code and time stamp

[[noreturn]] void bcpu_main(void);
}
