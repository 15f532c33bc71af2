// Traces and errors of the kernel and of every layer above it. A trace identifier selects the
// module and level of a trace and carries the error and fatal bits of a raise.
#pragma once

#include "cs_types.h"

// Trace identifier (u32): bits 0-4 module, 5-8 level, 10 fatal (sxs_Raise only), 11 error
// (added by sxs_Raise to the non-fatal raises), 12 the format is a numeric string identifier,
// 21 output whatever the module's level map says.
#define SXS_TRC_MODULE(m) ((u32)(m) & 0x1Fu)
#define SXS_TRC_LEVEL(l)  (((u32)(l) & 0xFu) << 5)
#define SXS_TRC_FATAL     (1u << 10)
#define SXS_TRC_ERROR     (1u << 11)
#define SXS_TRC_STRID     (1u << 12)
#define SXS_TRC_FORCE     (1u << 21)

// The kernel's own traces.
#define SXS_TRC_SX        SXS_TRC_MODULE(0)

#ifdef __cplusplus
extern "C" {
#endif

// Trace: sent when the module's level map holds the level, or with SXS_TRC_FORCE.
void sxs_fprintf(u32 Id, const ascii* Fmt, ...) __attribute__((format(printf, 2, 3)));
// Error: traced with the error bit, and the caller continues. With SXS_TRC_FATAL in Id the
// system stops in a breakpoint with the text: the call does not return.
void sxs_Raise(u32 Id, const ascii* Fmt, ...) __attribute__((format(printf, 2, 3)));

// The text of the last non-fatal raise ("" when none), until the host link carries them.
const ascii* sxs_GetLastRaise(void);

#ifdef __cplusplus
}
#endif
