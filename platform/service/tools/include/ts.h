// Text traces for the modem framework and the applications, on top of the kernel's traces: free
// text with a printf-style interface, byte buffers as lines of text, and the names of framework
// events and SIM files. All of them go to trace module 25, the framework's.
#pragma once

#include "cs_types.h"
#include "sxs_io.h"

#define TS_MODULE            25
#define TS_ERR_NOT_OPEN      23    // text tracing not open, or an index above 16
#define TS_MAX_INDEX         16
#define TS_MAX_TEXT          255   // characters of one text; longer ones are cut

#ifdef __cplusplus
extern "C" {
#endif

extern u8 g_trace_start;

// Opens text tracing (once, at bring-up). Returns 0.
UINT32 TS_Open(BOOL clearLevels);
// Formats the text and traces it: index 0 whatever the level maps say, 1 to 16 at level
// index - 1. TS_ERR_NOT_OPEN and nothing traced before TS_Open or for an index above 16.
UINT32 TS_OutputText(UINT16 nIndex, const CHAR* fmt, ...) __attribute__((format(printf, 2, 3)));
// Sends `text` (at most 255 characters) as it is under the trace id; '%' in it is shown as such.
void TS_SendText(UINT32 traceId, const CHAR* text);
// The name of a framework event and the SIM it concerns.
void TS_OutPutEvId(UINT8 nSIMID, UINT32 EvID);
// `len` bytes of `buffer` as lines of 10 values ("%3d " for radix 10, "%c" for 99, "%02x " otherwise)
// between a heading and a closing trace, at level uMask - 1.
void CSW_TC_MEMBLOCK(UINT16 uMask, const UINT8* buffer, UINT16 len, UINT8 radix);
const CHAR* TS_GetEventName(UINT32 nEvId);
const CHAR* TS_GetSIMFileName(UINT32 nEvId);

#ifdef __cplusplus
}
#endif
