// The write-back task: its loop waits for events, and the OS layer runs the write-back
// callbacks posted to it inside that wait, one at a time in the order posted. At priority 253
// the write-backs run when the system is otherwise idle.
#include "vfs.h"
#include "cos.h"

HANDLE g_vfs_async_handle = 0;

namespace {

constexpr UINT16 kStackWords = 1024;
constexpr UINT8 kPriority = 253;
constexpr UINT32 kWaitForever = 0xFFFFFFFF;

void AsyncTask(void*)
{
    const HANDLE self = COS_GetCurrentTaskHandle();
    COS_EVENT event;
    for (;;) { (void)COS_WaitEvent(self, &event, kWaitForever); }
}

}  // namespace

extern "C" void vfs_async_init(void)
{
    g_vfs_async_handle = COS_CreateTask(AsyncTask, nullptr, nullptr, kStackWords, kPriority, 0, 0, "vfs_async");
}

extern "C" HANDLE vfs_async_task_handle(void) { return g_vfs_async_handle; }
