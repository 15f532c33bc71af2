// The OS family: the OS layer's calls for the application, with its own task priorities and SDK
// events carried inside OS-layer events.
#include "sdk_core.h"
#include "sxr_tksd.h"

namespace {

// A HANDLE carries the address of a TASK_HANDLE as an integer. It goes through uintptr_t so that
// the cast to a pointer has pointer width; handle 0 becomes a null pointer.
TASK_HANDLE* TaskOf(HANDLE h) { return reinterpret_cast<TASK_HANDLE*>(static_cast<uintptr_t>(h)); }

}  // namespace

extern "C" HANDLE OS_CreateTask(PTASK_FUNC_T pTaskEntry, void* pParameter, void* pStackAddr, uint16_t nStackSize,
                                uint8_t nPriority, uint16_t nCreationFlags, uint16_t nTimeSlice, const char* pTaskName)
{
    // The application's priorities differ from the OS layer's by SDK_PRIORITY_OFFSET.
    // OS_GetTaskInfo adds the same offset back, so the two conversions must change together. The
    // result is cut to eight bits without a range check.
    const auto priority = static_cast<UINT8>(nPriority - SDK_PRIORITY_OFFSET);
    return COS_CreateTask(pTaskEntry, pParameter, pStackAddr, nStackSize, priority, nCreationFlags, nTimeSlice, pTaskName);
}

// Starting and stopping need the task record's pointer, while the calls below that delete, suspend
// or resume pass the handle on as it is.
extern "C" void OS_StartTask(HANDLE hTask, void* pParameter) { COS_StartTask(TaskOf(hTask), pParameter); }
extern "C" void OS_StopTask(HANDLE hTask) { COS_StopTask(TaskOf(hTask)); }
extern "C" bool OS_DeleteTask(HANDLE hTask) { return COS_DeleteTask(hTask); }
extern "C" bool OS_SuspendTask(HANDLE hTask) { return COS_SuspendTask(hTask); }
extern "C" bool OS_ResumeTask(HANDLE hTask) { return COS_ResumeTask(hTask); }
extern "C" bool OS_Sleep(uint32_t nMillisecondes) { return COS_Sleep(nMillisecondes); }
extern "C" void OS_SleepUs(uint32_t us) { hal_SysWaitMicrosecond(us); }

extern "C" bool OS_WaitEvent(HANDLE hTask, void** pEvent, uint32_t nTimeOut)
{
    COS_EVENT ev{};
    const BOOL got = COS_WaitEvent(hTask, &ev, nTimeOut);
    // Only an event with the SDK's own id holds an application pointer in nParam1. For another id
    // *pEvent keeps its old value although the call may still return true, so a caller that
    // presets it to null can tell the two apart.
    if (ev.nEventId == SDK_OS_EVENT_ID && pEvent != nullptr) { *pEvent = reinterpret_cast<void*>(static_cast<uintptr_t>(ev.nParam1)); }
    return got;
}

extern "C" bool OS_SendEvent(HANDLE hTask, void* pEvent, uint32_t nTimeOut, uint16_t nOption)
{
    // Just the pointer travels, as a 32-bit value that OS_WaitEvent turns back. What it points to
    // is not copied here and must stay valid until the receiver is done with it.
    COS_EVENT ev{.nEventId = SDK_OS_EVENT_ID, .nParam1 = static_cast<UINT32>(reinterpret_cast<uintptr_t>(pEvent)),
                 .nParam2 = 0, .nParam3 = 0};
    return COS_SendEvent(hTask, &ev, nTimeOut, nOption);
}

extern "C" bool OS_ResetEventQueue(HANDLE hTask) { return COS_ResetEventQueue(hTask); }
extern "C" bool OS_IsEventAvailable(HANDLE hTask) { return COS_IsEventAvailable(hTask); }

extern "C" void* OS_Malloc(uint32_t nSize)
{
    void* p = COS_Malloc(nSize, 0);
    // Traced before the result is looked at, so a failed allocation shows up as a null p; the
    // caller has to check for it.
    sxs_fprintf(sdk::kTraceLevel11, "Memory OS_Malloc(%d) p:%p", static_cast<int>(nSize), p);
    return p;
}

extern "C" void* OS_Realloc(void* ptr, uint32_t nSize) { return COS_Realloc(ptr, nSize); }

extern "C" bool OS_Free(void* pMemBlock)
{
    // Printed before the block is released, with the bounds of both heaps, so that a pointer
    // outside them can be seen in the trace even if the free does not return. The bounds are not
    // compared here.
    sxs_fprintf(sdk::kTraceLevel11, " Memory OS_Free p:%10p, cos:%p-%p, csw:%p-%p", pMemBlock, g_CosBaseAdd,
                g_CosBaseAdd + g_CosHeapSize, g_CswBaseAdd, g_CswBaseAdd + g_CswHeapSize);
    const BOOL freed = COS_Free(pMemBlock);
    sxs_fprintf(sdk::kTraceLevel11, "                  Memory OS_Free p:%10p, ret:%d", pMemBlock, freed);
    return freed;
}

extern "C" bool OS_GetHeapUsageStatus(OS_Heap_Status_t* pOsHeapStatus)
{
    if (pOsHeapStatus == nullptr) { return false; }
    COS_HEAP_STATUS status{};
    // Zero means success here, unlike the calls that return a BOOL. The figures cover the COS heap
    // alone, and on failure the caller's record is left untouched.
    if (COS_GetHeapUsageStatus(&status, COS_HEAP_COS) != 0) { return false; }
    *pOsHeapStatus = OS_Heap_Status_t{.usedSize = status.nUsedSize, .totalSize = status.nTotalSize};
    return true;
}

extern "C" HANDLE OS_CreateSemaphore(uint32_t nInitCount) { return COS_CreateSemaphore(nInitCount); }
extern "C" bool OS_DeleteSemaphore(HANDLE hSem) { return COS_DeleteSemaphore(hSem); }
extern "C" bool OS_WaitForSemaphore(HANDLE hSem, uint32_t nTimeOut) { return COS_WaitForSemaphore(hSem, nTimeOut); }
extern "C" bool OS_ReleaseSemaphore(HANDLE hSem) { return COS_ReleaseSemaphore(hSem); }
extern "C" HANDLE OS_CreateMutex(void) { return COS_CreateMutex(); }
extern "C" void OS_DeleteMutex(HANDLE mutex) { COS_DeleteMutex(mutex); }
extern "C" void OS_LockMutex(HANDLE mutex) { COS_LockMutex(mutex); }
extern "C" void OS_UnlockMutex(HANDLE mutex) { COS_UnlockMutex(mutex); }

// No timer handle is returned: stopping and querying name the timer by task, callback and param,
// so the caller must keep all three.
extern "C" bool OS_StartCallbackTimer(HANDLE hTask, uint32_t ms, OS_CALLBACK_FUNC_T callback, void* param)
{
    return COS_StartCallbackTimer(hTask, ms, callback, param);
}

extern "C" bool OS_StopCallbackTimer(HANDLE hTask, OS_CALLBACK_FUNC_T callback, void* param)
{
    return COS_StopCallbackTimer(hTask, callback, param);
}

extern "C" uint32_t OS_QueryCallbackTimer(HANDLE hTask, OS_CALLBACK_FUNC_T callback, void* param)
{
    return COS_QueryCallbackTimer(hTask, callback, param);
}

extern "C" bool OS_GetTaskInfo(HANDLE pHTask, OS_Task_Info_t* taskInfo)
{
    // The handle is dereferenced below, so 0 is refused first; other values are not checked.
    if (pHTask == 0 || taskInfo == nullptr) { return false; }
    // The stack top is not in the task's descriptor: it comes from the scheduler's context table,
    // indexed by the task's id.
    const TASK_HANDLE* task = TaskOf(pHTask);
    *taskInfo = OS_Task_Info_t{
        .name = task->desc.Name,
        .priority = static_cast<uint8_t>(task->desc.Priority + SDK_PRIORITY_OFFSET),
        .stackSize = task->desc.StackSize,
        .stackTop = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(sxr_Task.Ctx[task->nTaskId].StackTop)),
    };
    return true;
}
