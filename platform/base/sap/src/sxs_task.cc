// The task body of every protocol layer, and the body of the start-up tasks.
#include "hal_cpu.h"
#include "sxr_sbx.h"
#include "sxs_io.h"
#include "sxs_task.h"

namespace {

template <typename T>
T* FromWord(u32 word)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

}  // namespace

extern "C" void sxs_Task(void* TaskParse)
{
    const auto* parse = static_cast<const sxs_TaskParse_t*>(TaskParse);
    if (parse->TaskInit != nullptr) { parse->TaskInit(); }
    for (;;) {
        // A NULL message leaves the words zero and is refused below as the invalid event it is.
        u32 evt[SXR_EVT_MBX_SIZE] = {};
        u8 sender = 0;
        u32 address = 0;
        void* msg = sxr_WaitEx(evt, parse->MailBox, &sender, &address);
        if (msg != nullptr) {
            parse->MsgParse(msg);
        } else if ((evt[0] & SXS_TASK_TIMER_BIT) != 0) {
            parse->TimerParse(evt);
        } else if (evt[0] == 0) {
            sxs_Raise(SXS_TRC_SX | SXS_TRC_FATAL, "Invalid event received at sxs_Task. Sender task=%d, addr=0x%08x",
                      sender, address);
            hal_CpuBreakpoint("a fatal raise returned");
        } else {
            // A deferred call: the function and its argument, run in this task.
            FromWord<void(void*)>(evt[0])(FromWord<void>(evt[1]));
        }
    }
}

extern "C" void sxs_UsrInitTask(void* UsrInitTask)
{
    reinterpret_cast<void (*)(void)>(UsrInitTask)();
    sxr_StopTask(sxr_GetCurrentTaskId());
}
