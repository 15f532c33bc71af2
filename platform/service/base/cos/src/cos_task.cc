// OS-layer tasks: a handle (the kernel descriptor, the last error, the kernel task and its own
// mailbox) allocated from the framework heap.
#include "cos_internal.h"
#include "hal_critical_section.h"
#include "sxr_sbx.h"

namespace {

// The handles of the OS-layer tasks by kernel task number: only these keep a last error (a
// handle counts while the task with that number runs on its descriptor).
TASK_HANDLE* g_cosTasks[SXR_NB_MAX_TASK];

// Builds the handle, then the mailbox, then the kernel task, and starts it unless
// COS_CREATE_SUSPENDED is set. Gives 0 when the entry is null or the heap has no room for the
// handle.
HANDLE CreateTask(PTASK_ENTRY entry, PVOID parameter, UINT16 stackSize, UINT8 priority, UINT16 flags,
                  const CHAR* name, bool clearError)
{
    if (entry == nullptr) { return 0; }
    auto* task = static_cast<TASK_HANDLE*>(CSW_Malloc(sizeof(TASK_HANDLE)));
    if (task == nullptr) { return 0; }
    // The descriptor lives inside the handle because the kernel is given its address, so the
    // handle must stay allocated as long as the kernel task exists.
    task->desc = sxr_TaskDesc_t{.TaskBody = entry, .TaskExit = nullptr, .Name = name != nullptr ? name : "noname",
                                .StackSize = stackSize, .Priority = priority};
    if (clearError) { task->nErrCode = 0; }
    task->nMailBoxId = sxr_NewMailBox();
    task->nTaskId = sxr_NewTask(&task->desc);
    // Entered before the start, so that a COS_SetLastError made by the new task at once already
    // finds its handle.
    g_cosTasks[task->nTaskId] = task;
    // The parameter goes to the task only here. A task created suspended gets the one passed to
    // COS_StartTask instead.
    if ((flags & COS_CREATE_SUSPENDED) == 0) { sxr_StartTask(task->nTaskId, parameter); }
    return oslayer::HandleFrom(task);
}

}  // namespace

// Also serves as the handle check of suspend, resume and delete: neither 0 nor the framework
// task's handle points to a TASK_HANDLE, so both must be caught before HandleOf is dereferenced.
u8 oslayer::MailboxOf(HANDLE task)
{
    return task == 0 || task == COS_FRAMEWORK_TASK ? kNoMailbox : HandleOf(task)->nMailBoxId;
}

// The stack address and the time slice are accepted but ignored.
extern "C" HANDLE COS_CreateTask(PTASK_ENTRY pTaskEntry, PVOID pParameter, PVOID, UINT16 nStackSize, UINT8 nPriority,
                                 UINT16 nCreationFlags, UINT16, const CHAR* pTaskName)
{
    return CreateTask(pTaskEntry, pParameter, nStackSize, nPriority, nCreationFlags, pTaskName, true);
}

extern "C" HANDLE COS_CreateTask_Prv(PTASK_ENTRY pTaskEntry, PVOID pParameter, PVOID, UINT16 nStackSize,
                                     UINT8 nPriority, UINT16 nCreationFlags, UINT16, const CHAR* pTaskName)
{
    return CreateTask(pTaskEntry, pParameter, nStackSize, nPriority, nCreationFlags, pTaskName, false);
}

extern "C" void COS_StartTask(TASK_HANDLE* pHTask, PVOID pParameter)
{
    if (pHTask != nullptr) { sxr_StartTask(pHTask->nTaskId, pParameter); }
}

extern "C" void COS_StopTask(TASK_HANDLE* pHTask)
{
    if (pHTask != nullptr) { sxr_StopTask(pHTask->nTaskId); }
}

extern "C" BOOL COS_SuspendTask(HANDLE hTask)
{
    if (oslayer::MailboxOf(hTask) == oslayer::kNoMailbox) { return FALSE; }
    sxr_SuspendTask(oslayer::HandleOf(hTask)->nTaskId);
    return TRUE;
}

extern "C" BOOL COS_ResumeTask(HANDLE hTask)
{
    if (oslayer::MailboxOf(hTask) == oslayer::kNoMailbox) { return FALSE; }
    sxr_ResumeTask(oslayer::HandleOf(hTask)->nTaskId);
    return TRUE;
}

extern "C" BOOL COS_DeleteTask(HANDLE hTask)
{
    if (oslayer::MailboxOf(hTask) == oslayer::kNoMailbox) { return FALSE; }
    TASK_HANDLE* task = oslayer::HandleOf(hTask);
    // The suspended bit is masked out, so a task that is both stopped and suspended can be
    // deleted. In any other state the call gives FALSE and releases nothing.
    if ((sxr_GetTaskState(task->nTaskId) & ~SXR_SUSPENDED_TSK) != SXR_STOPPED_TSK) { return FALSE; }
    {
        CriticalSection cs;
        // Cleared before the task number is freed: once the kernel can give that number to a new
        // task, the table must no longer lead to this handle.
        g_cosTasks[task->nTaskId] = nullptr;
    }
    sxr_FreeTask(task->nTaskId);
    sxr_FreeMailBox(task->nMailBoxId);
    (void)CSW_Free(task);
    return TRUE;
}

extern "C" HANDLE COS_GetCurrentTaskHandle(void)
{
    // CreateTask returns the address of the whole handle and this the address of its descriptor;
    // the two agree only while desc is the first member of TASK_HANDLE.
    return oslayer::HandleFrom(sxr_GetCurrentTaskDesc());
}

extern "C" void COS_SetLastError(UINT32 nErrCode)
{
    const u8 id = sxr_GetCurrentTaskId();
    if (id >= SXR_NB_MAX_TASK) { return; }
    TASK_HANDLE* task = g_cosTasks[id];
    // The number alone is not enough, as it may now belong to a task that was not created here.
    // Comparing descriptor addresses keeps the error out of another task's handle.
    if (task != nullptr && &task->desc == sxr_GetCurrentTaskDesc()) { task->nErrCode = nErrCode; }
}
