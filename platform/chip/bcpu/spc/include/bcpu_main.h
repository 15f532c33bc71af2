// The BCPU program's entry, reached from the ROM's start code through the entry start word:
// it answers the main processor's start handshake and runs the scheduler for good.
#pragma once

#include "cs_types.h"
#include "spal_debug.h"

extern "C" {
[[noreturn]] void bcpu_main(void);
}
