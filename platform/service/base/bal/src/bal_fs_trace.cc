// The trace-to-file pump: "BAL_DevMonitorTask" moves the host-trace stream into a file once a
// second, on its timer BAL_FS_TRACE_TIMER_ID, while the trace link's transmission is off.
#include "bal_internal.h"
#include "fs_api.h"
#include "fstraces.h"

namespace {

// The pump's file and block buffer; no buffer: the pump is stopped.
struct FsTracePump {
    INT32 fd = -1;
    UINT8* buffer = nullptr;
};
FsTracePump g_fsTrace;

void ArmPump()
{
    (void)COS_SetTimerEX(BAL_TH(BAL_DEV_MONITOR_TASK_PRIORITY), BAL_FS_TRACE_TIMER_ID, 0, BAL_FS_TRACE_PERIOD);
}

}  // namespace

extern "C" BOOL bal_fsTraceStart(INT32 fd)
{
    if (fd < 0 || g_fsTrace.buffer != nullptr) { return FALSE; }
    UINT8* buffer = static_cast<UINT8*>(COS_Malloc(BAL_FS_TRACE_BLOCK, 0));
    if (buffer == nullptr) { return FALSE; }
    g_fsTrace = FsTracePump{fd, buffer};
    ArmPump();
    return TRUE;
}

extern "C" void bal_fsTraceProcess(void)
{
    if (g_fsTrace.buffer == nullptr) { return; }   // stopped with the timer's event already queued
    // Drained when a read no longer fills a block: what is traced while writing waits a round.
    for (UINT16 n = BAL_FS_TRACE_BLOCK; n == BAL_FS_TRACE_BLOCK;) {
        n = fstraces_Read(g_fsTrace.buffer, BAL_FS_TRACE_BLOCK);
        if (n == 0) { break; }
        const INT32 written = FS_Write(g_fsTrace.fd, g_fsTrace.buffer, n);
        if (written == ERR_FS_DISK_FULL) {
            // A full medium: the trace starts over in the emptied file, without this block.
            (void)FS_Truncate(g_fsTrace.fd, 0);
        } else if (written < 0) {
            sxs_fprintf(bal::kErrorTrace, "BAL: trace file write failed (%d), trace to file stopped", written);
            bal_fstraceStop();
            return;
        }
    }
    ArmPump();
}

extern "C" void bal_fstraceStop(void)
{
    if (g_fsTrace.buffer == nullptr) { return; }
    fstraces_Close();
    (void)COS_KillTimerEX(BAL_TH(BAL_DEV_MONITOR_TASK_PRIORITY), BAL_FS_TRACE_TIMER_ID);
    (void)_fsTraceFileClose(g_fsTrace.fd);
    (void)COS_Free(g_fsTrace.buffer);
    g_fsTrace = FsTracePump{};
}

extern "C" INT32 _fsTraceFileClose(INT32 fd) { return FS_Close(fd); }
