// The task body of every protocol layer, and the body of the start-up tasks.
#include "hal_cpu.h"
#include "hal_host_mem.h"
#include "sxr_sbx.h"
#include "sxs_io.h"
#include "sxs_rmt.h"
#include "sxs_task.h"

namespace {

template <typename T>
T* FromWord(u32 word)
{
    return reinterpret_cast<T*>(static_cast<uintptr_t>(word));
}

// A word that is no function of the image (a data address, or whatever a host tool posted) would
// be run as instructions: the event is dropped, and the copy of a host post's bytes it names,
// which the task got with it, freed.
void RefuseCall(const sxs_TaskParse_t& parse, u32 word, u8 sender, u32 address)
{
    sxs_Raise(SXS_TRC_SX | SXS_TRC_FORCE,
              "Deferred call of 0x%08x refused in %s, mailbox %u: no code. Sender task=%d, addr=0x%08x", word,
              sxr_GetTaskName(), parse.MailBox, sender, address);
    sxs_FreeHostCopy(word, address);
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
        } else if (hal_HostMemIsCode(evt[0])) {
            // A deferred call: the function and its argument, run in this task.
            FromWord<void(void*)>(evt[0])(FromWord<void>(evt[1]));
        } else if (evt[0] == 0 && !sxs_IsFromHost(address)) {
            // The firmware never posts it: a sender's fault. From the host it is one more bad word.
            sxs_Raise(SXS_TRC_SX | SXS_TRC_FATAL, "Invalid event received at sxs_Task. Sender task=%d, addr=0x%08x",
                      sender, address);
            hal_CpuBreakpoint("a fatal raise returned");
        } else {
            RefuseCall(*parse, evt[0], sender, address);
        }
    }
}

extern "C" void sxs_UsrInitTask(void* UsrInitTask)
{
    reinterpret_cast<void (*)(void)>(UsrInitTask)();
    sxr_StopTask(sxr_GetCurrentTaskId());
}
