// The kernel's boot record, kept across a reset in the PSRAM backup region: how many fatal
// errors happened, and whether the trace output of the last one was kept for the next run.
#pragma once

#include "cs_types.h"

#define SXS_BOOT_PATTERN        0xCAFEBABEu
#define SXS_RMT_BUFFER_SAVED    0xA81D40E2u

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    u32 Pattern;             // SXS_BOOT_PATTERN when the record is valid
    u8 ExceptionCount;       // fatal errors since the record was initialised
    u8 DwlReq;
    u8 WDog;                 // the last reset was the watchdog's
    u8 ExceptionExpected;    // set by a fatal error: the reset that follows is no surprise
    u32 ExceptionCountChk;
    u32 RmtBufferSaved;      // SXS_RMT_BUFFER_SAVED: the trace output of a fatal error was kept
    u32 DbgBuffer;
    u32 Lr;                  // return address and stack pointer of the last fatal raise
    u32 Sp;
    u32 Spsr;
} sxs_Boot_t;

// The trace output that had not reached the host when the system stopped: the newest bytes of
// the link's stream, sent again by the next run.
#define SXS_KEPT_TRACE_BYTES    (0xE00u - 8u)
typedef struct {
    u32 Size;                // bytes kept
    u32 Lost;                // older unsent bytes that did not fit
    u8 Bytes[SXS_KEPT_TRACE_BYTES];
} sxs_KeptTrace_t;

extern sxs_Boot_t* sxs_Boot;
extern sxs_KeptTrace_t* sxs_KeptTrace;

void sxs_InitSxsBoot(void);
// Marks the trace buffer kept (once) and moves its unsent bytes into sxs_KeptTrace; transmission
// stays off.
void sxs_SaveRmtBuffer(void);
// At start: a record with a bad pattern is initialised; a kept trace buffer is reported to the
// host as dumps of format "trc" and the record initialised again.
void sxs_GetRmtBuffer(void);

#ifdef __cplusplus
}

static_assert(sizeof(sxs_Boot_t) == 32, "read by the host tools");
#endif
