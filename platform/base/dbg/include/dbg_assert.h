// The assertion entry points of the C library and of the services: both stop the system through
// the HAL's debug assertion, with the message on the host link.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The C library's assertion hook: `fmt` is the whole message, shown as it is. (The host's C
// library declares a hook of the same name with other parameters: a translation unit that
// includes its <assert.h> cannot include this header.)
void __assert(const char* fmt) __attribute__((noreturn));
// Formats the message with printf rules (at most 255 characters) and stops the system.
void dbg_AssertUtil(const char* format, ...) __attribute__((noreturn, format(printf, 1, 2)));

#ifdef __cplusplus
}
#endif
