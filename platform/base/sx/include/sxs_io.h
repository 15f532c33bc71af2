// Traces and errors of the kernel and of every layer above it. A trace identifier selects the
// module and level of a trace, tells how its arguments travel, and carries the error and fatal
// bits of a raise. Traces leave as binary records on the host link: a format given as a numeric
// string identifier is never formatted on the target, its text lives in the host's database.
#pragma once

#include <stdarg.h>

#include "cs_types.h"

// Trace identifier (u32).
#define SXS_TRC_MODULE(m)     ((u32)(m) & 0x1Fu)            // bits 0-4: module 0 to 30
#define SXS_TRC_LEVEL(l)      (((u32)(l) & 0xFu) << 5)      // bits 5-8: bit number in the module's level map
#define SXS_TRC_FATAL         (1u << 10)                    // sxs_Raise only: the system stops
#define SXS_TRC_ERROR         (1u << 11)                    // added by sxs_Raise to the non-fatal raises
#define SXS_TRC_STRID         (1u << 12)                    // the format is a numeric string identifier
#define SXS_TRC_STR_ARG(n)    (1u << (14 + (n)))            // bits 15-20: argument n (1 to 6) is a string
#define SXS_TRC_FORCE         (1u << 21)                    // output whatever the level map says
#define SXS_TRC_NB_ARGS(n)    ((1u << 22) | (((u32)(n) & 7u) << 23))   // bits 22-25: the argument count

#define SXS_NB_TRC_MODULE     31
#define SXS_TRC_MAX_ARGS      6

// The kernel's own traces.
#define SXS_TRC_SX            SXS_TRC_MODULE(0)

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    u32 SpyEnableBitmap;
    u16 TraceBitMap[SXS_NB_TRC_MODULE];   // level map of each module: bit l lets level l through
} sxs_IoCtx_t;

extern sxs_IoCtx_t sxs_IoCtx;
extern u8 g_sxTraceEnabled;   // every trace and dump: on at start

// Trace: sent when the module's level map holds the level, or with SXS_TRC_FORCE. For a text
// format the target counts the arguments in the format (at most 6) and sends every %s argument
// as a string; for a numeric format the identifier gives the count (6 without one) and the
// string arguments. Numbers travel as 32-bit words.
void sxs_fprintf(u32 Id, const ascii* Fmt, ...) __attribute__((format(printf, 2, 3)));
void sxs_vprintf(u32 Id, const ascii* Fmt, va_list args);
// Error: traced with the error bit, and the caller continues; dropped while another raise is
// being handled. With SXS_TRC_FATAL the system stops in a breakpoint after the trace, a back
// trace and the keeping of the unsent trace output for the next run: the call does not return.
void sxs_Raise(u32 Id, const ascii* Fmt, ...) __attribute__((format(printf, 2, 3)));
// Memory dump of Size bytes at Data, under the same level test as a trace. Fmt's first three
// characters tell the host how to show it ("%2x" when NULL).
void sxs_Dump(u32 Id, const ascii* Fmt, const void* Data, u16 Size);
// Back trace of a stack: up to 20 code addresses found among its first 300 words from Sp.
void sxs_BackTrace(u32 Ra, u32* Sp);
void sxs_SetTraceEnabled(BOOL enabled);
// A module's level map; a module of 31 or more is ignored.
void sxs_SetTraceLevel(u8 Id, u16 LevelBitMap);

// The text of the last non-fatal raise ("" when none).
const ascii* sxs_GetLastRaise(void);

#ifdef __cplusplus
}
#endif
