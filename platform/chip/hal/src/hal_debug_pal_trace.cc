/*
 * Keeps the latest trace lines in a ring, where a new line replaces the oldest once it is full.
 * Flushing writes nothing out: it only sets a flag that others can query.
 */
#include "hal_critical_section.h"
#include "hal_debug.h"

HAL_PALDBGTRC_T g_halDbgPalTrc;

namespace {
BOOL g_halDbgPalTrcFlushed = FALSE;
}

extern "C" void hal_DbgPalFillTrace(UINT32 trcId, UINT32 arg0, UINT32 arg1, UINT32 arg2, UINT32 arg3, UINT32 arg4, UINT32 arg5)
{
    CriticalSection cs;   // frame interrupts write lines too
    g_halDbgPalTrc.Line[g_halDbgPalTrc.wrPtr % HAL_DBGPALTRC_LINE_QTY] = {trcId, arg0, arg1, arg2, arg3, arg4, arg5};
    g_halDbgPalTrc.wrPtr = static_cast<UINT8>((g_halDbgPalTrc.wrPtr + 1) % HAL_DBGPALTRC_LINE_QTY);
}

extern "C" void hal_DbgPalFlushTrace(void) { g_halDbgPalTrcFlushed = TRUE; }
extern "C" BOOL hal_DbgPalTraceFlushed(void) { return g_halDbgPalTrcFlushed; }
