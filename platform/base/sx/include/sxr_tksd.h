// Tasks and the scheduler: up to 60 tasks, preemptive by fixed priority (a lower value is more
// urgent), no time slicing. A task runs until it waits, sleeps, is suspended or stops, and is
// switched out at once when a more urgent task becomes ready, unless the scheduling lock is
// held (interrupt dispatch holds it, so a task woken by an interrupt runs when dispatch ends).
// Among tasks of equal priority the one made ready last runs first, and a task never preempts
// one of equal priority.
#pragma once

#include "cs_types.h"
#include "hal_cpu.h"
#include "sxr_sbx.h"

// sxr_TaskCtx_t.State: SXR_SUSPENDED_TSK is a flag added to the others.
#define SXR_FREE_TSK        1u
#define SXR_STOPPED_TSK     2u
#define SXR_ACTIVE_TSK      4u    // ready
#define SXR_SUSPENDED_TSK   8u
#define SXR_RUNNING_TSK     16u
#define SXR_WAIT_MSG_TSK    32u

#define SXR_STACK_PATTERN   0xFDFDFDFDu   // fill of a fresh stack; its first word is the guard

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    void (*TaskBody)(void*);
    void (*TaskExit)(void*);   // called with the data pointer when the task is stopped; may be NULL
    const ascii* Name;
    u16 StackSize;             // 32-bit words
    u8 Priority;
} sxr_TaskDesc_t;

typedef struct {
    // Saved register state: on the host, the processor context that holds it.
    HAL_CPU_CONTEXT_T* Sp;
    void (*Pc)(void*);         // entry
    u32* StackTop;             // lowest word of the stack: the overflow guard
    const sxr_TaskDesc_t* Desc;
    void* DataCtx;             // the start argument
    u8 State;
    u8 Id;                     // own number while allocated, 255 when free
    u8 Next;                   // next in the ready or suspended list, 255 = end
    u8 Free;                   // next free context
    // Host build: the chip-sized stack reserved in heap 0 (memory budgets as on the chip),
    // the size of the stack the code really runs on, and the interrupt nesting the task was
    // switched out with (part of the saved interrupt context on the chip).
    void* StackMem;
    u32 StackBytes;
    u8 IrqDepth;
} sxr_TaskCtx_t;

typedef struct {
    sxr_TaskCtx_t Ctx[SXR_NB_MAX_TASK];
    u8 IdxFree;
    u8 Load;               // tasks allocated
    u8 Active;             // running task and head of the ready list; 255 before scheduling
    u8 Idle;
    u8 Suspended;          // head of the suspended list
    u8 ScheduleDisable;    // lock nesting; 1 from initialisation until scheduling starts
    u8 IdleReq;            // a switch to the idle task asked for under the lock
} sxr_Task_t;

extern sxr_Task_t sxr_Task;

void sxr_TkSdInit(void);
u8 sxr_NewTask(const sxr_TaskDesc_t* Desc);
void sxr_StartTask(u8 Id, void* DataCtx);
void sxr_StopTask(u8 Id);
void sxr_FreeTask(u8 Id);
void sxr_SuspendTask(u8 Id);
void sxr_ResumeTask(u8 Id);
void sxr_WakeUpTask(u8 Id);
void sxr_RunNextTask(void);
void sxr_ScheduleIdle(void);
// Sleeps Period ticks (1/16384 s); 0 returns at once. Tasks only, never the idle task.
void sxr_Sleep(u32 Period);
void sxr_EnterScSchedule(void);
void sxr_ExitScSchedule(void);
void sxr_StartScheduling(void);
u8 sxr_GetCurrentTaskId(void);
const sxr_TaskDesc_t* sxr_GetCurrentTaskDesc(void);
const ascii* sxr_GetTaskName(void);
BOOL sxr_SchedulingStarted(void);
// TRUE inside an interrupt handler (a function timer's too): nothing may block there.
BOOL sxr_InInterrupt(void);
u8 sxr_GetTaskState(u8 Id);
// Deepest use of the task's stack in bytes, measured on the 0xFD fill.
u32 sxr_GetStackMaxUsage(u8 TkNb);
void sxr_CheckTaskId(u8 Id);
void sxr_ChkTask(u8 TkNb);
void sxr_CheckTask(void);
BOOL sxs_CheckStkTk(u32 Sp);
// Traces every ready or running task with a back trace from where it resumes.
void sxs_CheckPendingTk(void);
// The program counter a task resumes at, from its saved context (the task's Sp).
u32 sxr_GetTkPcInStack(HAL_CPU_CONTEXT_T* Sp);

#ifdef __cplusplus
}
#endif
