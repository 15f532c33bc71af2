// Waiting on mailboxes. A task waits on at most one mailbox, so the wait lists are chained
// through the Task.Next field of the mailbox entry whose number is the waiting task's id.
// sxr_WaitEx serves waiting tasks first come, first served; sxr_TaskWaitToQueue, the OS layer's
// plain wait queue, by priority.
#include <cstring>

#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sxr_sbx_internal.h"
#include "sxr_sched.h"

namespace sx {
namespace {

u8& NextWaiter(u8 task) { return sxr_Sbx.Queue[task].Task.Next; }

// Inserts `task` in the wait list of `sbx` before the first waiter for which `goesBefore` holds.
template <typename Pred>
void WaitListInsert(u8 sbx, u8 task, Pred goesBefore)
{
    u8* link = &Mailbox(sbx).Task.First;
    while (*link != SXR_NO_TASK && !goesBefore(*link)) { link = &NextWaiter(*link); }
    NextWaiter(task) = *link;
    *link = task;
}

bool WaitListRemove(u8 sbx, u8 task)
{
    for (u8* link = &Mailbox(sbx).Task.First; *link != SXR_NO_TASK; link = &NextWaiter(*link)) {
        if (*link == task) {
            *link = NextWaiter(task);
            NextWaiter(task) = SXR_NO_TASK;
            return true;
        }
    }
    return false;
}

// Blocks the running task on `sbx`, already in the mailbox's wait list.
void BlockRunningTask()
{
    Task(sxr_Task.Active).State = SXR_WAIT_MSG_TSK;
    RunNextTaskLocked();
}

}  // namespace

void WaitListAppend(u8 sbx, u8 task)
{
    WaitListInsert(sbx, task, [](u8) { return false; });
}

void WaitListInsertByPriority(u8 sbx, u8 task)
{
    const u8 priority = PriorityOf(task);
    WaitListInsert(sbx, task, [priority](u8 waiter) { return PriorityOf(waiter) > priority; });
}

u8 WaitListPop(u8 sbx)
{
    u8& first = Mailbox(sbx).Task.First;
    const u8 task = first;
    if (task != SXR_NO_TASK) {
        first = NextWaiter(task);
        NextWaiter(task) = SXR_NO_TASK;
    }
    return task;
}

u32 WaitListLength(u8 sbx)
{
    u32 count = 0;
    for (u8 t = Mailbox(sbx).Task.First; t != SXR_NO_TASK; t = NextWaiter(t)) { ++count; }
    return count;
}

void* Receive(u32* evt, u8 sbx, u8* senderTask, u32* senderAddr)
{
    CheckBlockingCall("sxr_Wait");
    CheckMailbox(sbx);
    CriticalSection cs;
    MsgQueue_t& items = Mailbox(sbx).Msg;
    while (items.First == SXR_NO_ENV) {
        WaitListAppend(sbx, sxr_Task.Active);
        BlockRunningTask();
        if (items.First == SXR_NO_ENV) { SX_ERROR("%s woken without an item in mailbox %u", sxr_GetTaskName(), sbx); }
    }
    const u16 index = items.First;
    const SbxEnv_t env = sxr_Sbx.Env[index];
    items.First = env.Next;
    if (items.First == SXR_NO_ENV) { items.Last = SXR_NO_ENV; }
    sxr_Sbx.Env[index].Next = sxr_Sbx.EnvIdxFree;
    sxr_Sbx.EnvIdxFree = index;
    if (senderTask != nullptr) { *senderTask = env.SenderTaskId; }
    if (senderAddr != nullptr) { *senderAddr = env.SenderAddr; }
    if (Mailbox(sbx).TrcLev != 0) { SX_TRACE("%s receives 0x%08x from mailbox %u", sxr_GetTaskName(), env.Evt[0], sbx); }
    if (env.EvtTag == 0) { return reinterpret_cast<void*>(static_cast<uintptr_t>(env.Evt[0])); }
    if (evt == nullptr) { SX_FATAL("Event received from mailbox %u without an event buffer", sbx); }
    std::memcpy(evt, env.Evt, sizeof env.Evt);
    return nullptr;
}

}  // namespace sx

using namespace sx;

extern "C" void* sxr_Wait(u32* Evt, u8 Sbx)
{
    return Receive(Evt, Sbx, nullptr, nullptr);
}

extern "C" void* sxr_WaitEx(u32* Evt, u8 Sbx, u8* SenderTaskId, u32* SenderAddr)
{
    return Receive(Evt, Sbx, SenderTaskId, SenderAddr);
}

extern "C" BOOL sxr_RmvTaskFromSbx(u8 TaskId)
{
    CriticalSection cs;
    for (u8 sbx = 0; sbx < SXR_NB_MAX_MBX; ++sbx) {
        if (Mailbox(sbx).Id == SXR_MBX_ALLOCATED && WaitListRemove(sbx, TaskId)) { return TRUE; }
    }
    return FALSE;
}

extern "C" void sxr_TaskWaitToQueue(u8 Sbx)
{
    CheckBlockingCall("sxr_TaskWaitToQueue");
    CheckMailbox(Sbx);
    CriticalSection cs;
    WaitListInsertByPriority(Sbx, sxr_Task.Active);
    BlockRunningTask();
}

extern "C" void sxr_WakeupFirstTaskFromQueue(u8 Sbx)
{
    CheckMailbox(Sbx);
    CriticalSection cs;
    const u8 task = WaitListPop(Sbx);
    if (task == SXR_NO_TASK) { return; }
    Task(task).State &= static_cast<u8>(~SXR_WAIT_MSG_TSK);
    WakeUpTaskLocked(task);
}
