// The OS layer the framework, the services and the application use instead of the kernel:
// tasks named by a handle that owns a private mailbox, 4-word events received with one wait
// call (which also runs callbacks posted to the task and turns OS-layer timers into EV_TIMER
// events), memory from the framework heap and the OS-layer heap with its user clusters,
// mutexes and semaphores, millisecond and tick conversions, text traces and an assertion.
// Functions return FALSE, NULL or 0 for bad arguments and never stop the system for them.
#pragma once

#include <cstddef>

#include "cs_types.h"
#include "sxr_tksd.h"

// Reserved event identifiers.
#define COS_EV_CALLBACK        11u           // {11, callback, param}: run in the receiving task
#define COS_EV_TIMER_CALLBACK  12u           // the expiry of a callback timer, run the same way
#define COS_EV_CALLBACK_SYNC   13u           // {13, callback, param, semaphore}: run, then release
#define EV_TIMER               93u           // an OS-layer timer expired: nParam1 = timer number
#define COS_TIMER_EVT_BASE     0xFFFFF000u   // identifiers of OS-layer timer expiries in a mailbox
#define COS_MAX_TIMER_ID       4095u

#define COS_WAIT_FOREVER       0xFFFFFFFFu   // the only timeout the OS layer supports
#define COS_EVENT_PRI_URGENT   1u            // COS_SendEvent option: at the head of the mailbox
#define COS_CREATE_SUSPENDED   1u            // COS_CreateTask flag: created, not started
#define COS_FRAMEWORK_TASK     0xFFFFFFFFu   // COS_SetTimerEX handle of the framework task
#define COS_FRAMEWORK_MBX      11u

// COS_GetHeapUsageStatus.
#define COS_HEAP_CSW           2u
#define COS_HEAP_COS           3u
#define COS_HEAP_STATUS_BAD_INDEX 4u

extern "C" {

typedef struct {
    UINT32 nEventId;
    UINT32 nParam1;
    UINT32 nParam2;
    UINT32 nParam3;
} COS_EVENT;

typedef void (*PTASK_ENTRY)(PVOID pParameter);
typedef void (*COS_CALLBACK_FUNC_T)(void* param);
typedef UINT32 COS_HEAP_ID;

// What a task's HANDLE points to. Its first member is the kernel descriptor, so a handle is
// also the address of the task's descriptor.
typedef struct {
    sxr_TaskDesc_t desc;
    UINT32 nErrCode;      // last error the task set
    UINT8 nTaskId;        // kernel task number
    UINT8 nMailBoxId;
} TASK_HANDLE;

// Caller-owned mutex and semaphore; zeroed storage is "not initialised" (mbx 0 or 255).
typedef struct {
    UINT8 count;          // takes by the owner
    UINT8 task;           // owner, 255 = none
    UINT8 mbx;            // wait queue
} COS_MUTEX;
typedef struct {
    UINT8 count;
    UINT8 mbx;
} COS_SEMA;

typedef struct {
    UINT32 nUsedSize;
    UINT32 nTotalSize;
} COS_HEAP_STATUS;

// The two heap sizes in bytes that the OS layer asks of the SDK at bring-up.
typedef struct {
    UINT32 cswHeapSize;   // framework heap (heap 2)
    UINT32 cosHeapSize;   // OS-layer heap (heap 3) with the user clusters
} CSW_CONFIG_T;

// Where csw_MemIint asks the two heaps' sizes: the SDK's Platform_GetHeapSize, handed down by the
// image's start-up unit before bring-up. None handed, csw_MemIint makes no heap and says so.
typedef void (*COS_HeapSizeSource_t)(CSW_CONFIG_T* heapConfig);
void COS_SetHeapSizeSource(COS_HeapSizeSource_t source);
// The default task for application-side events, which the SDK names when it creates its "API
// Main Task" (0 until then).
extern HANDLE g_hCosMmiTask;

// Memory. The heaps are regions of heap 0 made heaps 2 and 3 by csw_MemIint.
extern UINT8* g_CswBaseAdd;
extern UINT32 g_CswHeapSize;
extern UINT8* g_CosBaseAdd;
extern UINT32 g_CosHeapSize;
extern UINT32 g_CswMallocNum;   // blocks held in the framework heap
extern UINT32 g_CosMallocNum;   // blocks held in the OS-layer heap

// Carves the two heaps from heap 0 and the user clusters from heap 3; FALSE (nothing created)
// when heap 0 cannot give them.
[[nodiscard]] BOOL csw_MemIint(void);
// The OS layer's start, which csw_MemIint makes: nothing of it exists yet, so a semaphore or
// mutex a restart kept names no queue of this start. A start that uses the OS layer without its
// heaps (the calibration stub) calls it itself.
void COS_Start(void);
// Heap ids 0 to 2, sizes below the OS-layer heap's: the smallest user cluster with a free block,
// else heap 3. NULL (traced) otherwise.
[[nodiscard]] PVOID COS_Malloc(UINT32 nSize, COS_HEAP_ID nHeapID);
// NULL ptr allocates; nSize 0 frees; else a new block with the old contents (as much as fits).
// NULL when no new block can be had: the old one is left as it was.
[[nodiscard]] PVOID COS_Realloc(PVOID ptr, UINT32 nSize);
// Frees a block of the OS-layer or the framework heap: TRUE. Any other pointer: FALSE, untouched.
BOOL COS_Free(PVOID pMemBlock);
[[nodiscard]] PVOID CSW_Malloc(UINT32 nSize);
BOOL CSW_Free(PVOID pMemBlock);
// A stack message block from the cluster pools, and its release.
[[nodiscard]] PVOID Stack_MsgMalloc(UINT32 nSize);
BOOL Stack_MsgFree(PVOID pMemBlock);
void COS_UpdateMemCallAdd(PVOID pMemAddr, UINT32 nCallAdd);
// Heap COS_HEAP_CSW or COS_HEAP_COS: 0; another index: COS_HEAP_STATUS_BAD_INDEX.
UINT32 COS_GetHeapUsageStatus(COS_HEAP_STATUS* pHeapStatus, UINT8 nIdx);

// Tasks. A task gets a mailbox of its own (40 upward) and starts at once unless created with
// COS_CREATE_SUSPENDED. pStackAddr and nTimeSlice are not used. NULL when the handle cannot be
// allocated or there is no entry.
[[nodiscard]] HANDLE COS_CreateTask(PTASK_ENTRY pTaskEntry, PVOID pParameter, PVOID pStackAddr, UINT16 nStackSize,
                      UINT8 nPriority, UINT16 nCreationFlags, UINT16 nTimeSlice, const CHAR* pTaskName);
// The same, leaving nErrCode as the allocation left it.
[[nodiscard]] HANDLE COS_CreateTask_Prv(PTASK_ENTRY pTaskEntry, PVOID pParameter, PVOID pStackAddr, UINT16 nStackSize,
                          UINT8 nPriority, UINT16 nCreationFlags, UINT16 nTimeSlice, const CHAR* pTaskName);
void COS_StartTask(TASK_HANDLE* pHTask, PVOID pParameter);
void COS_StopTask(TASK_HANDLE* pHTask);
BOOL COS_SuspendTask(HANDLE hTask);
BOOL COS_ResumeTask(HANDLE hTask);
// Frees a stopped task, its mailbox and its handle; FALSE for a task that is not stopped.
BOOL COS_DeleteTask(HANDLE hTask);
// The running task's descriptor: its handle for an OS-layer task.
HANDLE COS_GetCurrentTaskHandle(void);
// Records the error in the running task's handle; tasks that are not OS-layer tasks keep none.
void COS_SetLastError(UINT32 nErrCode);
// The application's main task; stops the system while none is named.
HANDLE COS_GetDefaultMmiTaskHandle(UINT16 nUTI);

// Events.
BOOL COS_SendEvent(HANDLE hTask, COS_EVENT* pEvent, UINT32 nTimeOut, UINT16 nOption);
// To the system task "BAL_SysTask"; FALSE before bring-up has handed its handle over.
BOOL COS_SendSysEvent(COS_EVENT* pEvent, UINT16 nOption);
// The system task's handle, given by bring-up when it creates the task (0 forgets it).
void COS_SetSysTask(HANDLE task);
// Blocks until an event comes, running posted callbacks meanwhile; FALSE for event 0.
BOOL COS_WaitEvent(HANDLE hTask, COS_EVENT* pEvent, UINT32 nTimeOut);
BOOL COS_IsEventAvailable(HANDLE hTask);
UINT32 COS_TaskEventCount(HANDLE hTask);
BOOL COS_ResetEventQueue(HANDLE hTask);
BOOL COS_TaskCallback(HANDLE hTask, COS_CALLBACK_FUNC_T callback, void* param);
// The same, unless an identical callback is still pending (TRUE then too).
BOOL COS_TaskCallbackNotif(HANDLE hTask, COS_CALLBACK_FUNC_T callback, void* param);
// Returns once the task has run the callback (NULL: once it has handled what came before);
// called in the task itself, runs it at once.
BOOL COS_TaskCallbackSync(HANDLE hTask, COS_CALLBACK_FUNC_T callback, void* param);
BOOL COS_TaskWaitEventHandled(HANDLE hTask);

// Timers. nElapse in ticks (1 to 2^31 - 1), nTimerId 0 to 4095, nMode non-zero periodic. The
// expiry arrives as EV_TIMER; a periodic timer restarts when COS_WaitEvent hands it out.
BOOL COS_SetTimerEX(HANDLE hTask, UINT16 nTimerId, UINT8 nMode, UINT32 nElapse);
// Stops the timer and drops an expiry not yet handed out; harmless when none runs.
BOOL COS_KillTimerEX(HANDLE hTask, UINT16 nTimerId);
BOOL COS_StartCallbackTimer(HANDLE hTask, UINT32 ms, COS_CALLBACK_FUNC_T callback, void* param);
BOOL COS_StopCallbackTimer(HANDLE hTask, COS_CALLBACK_FUNC_T callback, void* param);
// Ticks left, 0xFFFFFFFF when the timer does not run.
UINT32 COS_QueryCallbackTimer(HANDLE hTask, COS_CALLBACK_FUNC_T callback, void* param);
BOOL COS_Sleep(UINT32 nMillisecondes);
UINT32 COS_Msec2Tick(UINT32 ms);
UINT32 COS_Tick2Msec(UINT32 tick);
UINT32 COS_GetTickCount(void);

// Kernel mutexes and semaphores by handle (NULL: failed or none).
[[nodiscard]] HANDLE COS_CreateMutex(void);
void COS_LockMutex(HANDLE mutex);
void COS_UnlockMutex(HANDLE mutex);
void COS_DeleteMutex(HANDLE mutex);
[[nodiscard]] HANDLE COS_CreateSemaphore(UINT32 nInitCount);
BOOL COS_WaitForSemaphore(HANDLE hSem, UINT32 nTimeOut);
BOOL COS_ReleaseSemaphore(HANDLE hSem);
BOOL COS_DeleteSemaphore(HANDLE hSem);

// Caller-owned mutex (recursive) and counting semaphore; waiters queue by priority.
void COS_MutexInit(COS_MUTEX* mutex);
void COS_MutexLock(COS_MUTEX* mutex);
void COS_MutexUnlock(COS_MUTEX* mutex);
void COS_MutexDestroy(COS_MUTEX* mutex);
void COS_SemaInit(COS_SEMA* sema, UINT32 init);
void COS_SemaTake(COS_SEMA* sema);
void COS_SemaRelease(COS_SEMA* sema);
void COS_SemaDestroy(COS_SEMA* sema);
BOOL COS_SemaInited(COS_SEMA* sema);

// A tagged text trace with a tick stamp (host record 151); dropped when the link has no room.
void COS_Trace(UINT32 tag, UINT8 nargs, const CHAR* fmt, ...);
// Copies at most 127 characters of str (slen long) and its NUL, padded with NULs to whole
// words; returns the bytes written (at most 128).
UINT32 COS_TraceTextCopy(UINT8* buf, const CHAR* str, UINT32 slen);
// Returns when expected; otherwise reports the message (at most 127 characters) to the host
// and stops the system.
void COS_Assert(BOOL expected, const CHAR* format, ...) __attribute__((format(printf, 2, 3)));

}

static_assert(offsetof(TASK_HANDLE, desc) == 0, "a task's handle is its descriptor");
static_assert(sizeof(COS_EVENT) == 16, "an event is the kernel's 4 words");

// Holds a caller-owned semaphore for its lifetime.
class CosSemaLock {
public:
    [[nodiscard]] explicit CosSemaLock(COS_SEMA* sema) : sema_(sema) { COS_SemaTake(sema_); }
    ~CosSemaLock() { COS_SemaRelease(sema_); }
    CosSemaLock(const CosSemaLock&) = delete;
    CosSemaLock& operator=(const CosSemaLock&) = delete;

private:
    COS_SEMA* sema_;
};
