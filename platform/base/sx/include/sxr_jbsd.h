// Layer-1 jobs: up to 24 light co-routines with stacks of their own that do the per-frame work
// inside the TDMA frame interrupt, not under the task scheduler. A job runs until it waits for a
// job event (in this frame or the next) or for a number of frames. Each frame the frame
// interrupt advances the frame time base (time base 1) and runs the jobs that became ready, most
// urgent first; raising an event a job waits for switches to that job at once, inside the
// raiser's call, and the raiser goes on when the job waits again.
//
// While a job runs the kernel is in job context: what it sends carries the sender 0x80 | job
// number, and the calls that block a task (waits, sleeps, mutexes) refuse it. All tables change
// with interrupts masked.
#pragma once

#include "cs_types.h"
#include "hal_cpu.h"

#define SXR_NB_MAX_JOB   24
#define SXR_NB_JOB_EVT   16
#define SXR_NO_JOB       0xFFu   // sxr_Job.Active outside job context; end of the free list

// sxr_JbCtx_t.State. A job waiting for an event has SXR_WAIT_EVT_JOB | event number.
#define SXR_FREE_JOB          0x0010u
#define SXR_ALLOCATED_JOB     0x0020u   // created, never started
#define SXR_STOPPED_JOB       0x0040u
#define SXR_INIT_JOB          0x0080u   // started, not yet at its first wait
#define SXR_ACTIVE_JOB        0x0100u   // running, or made ready and about to run
#define SXR_WAIT_DURATION_JOB 0x0200u   // waiting for a number of frames
#define SXR_WAIT_EVT_JOB      0x0400u

// Events 0 to 15 are numbered by layer 1; three have a role in the kernel.
#define SXR_FRAME_START_EVT   13   // its waiter runs first in every frame; awaited for the next frame only
#define SXR_FRAME_END_EVT     14   // raised at the frame boundary
#define SXR_FRAME_DONE_EVT    15   // raised at the frame boundary when no job waits for the next frame

// sxr_WaitJEvent When.
#define SXR_THIS_FRAME        0
#define SXR_NEXT_FRAME        1

// Mode given to a job's exit function by sxr_StopJob.
#define SXR_JOB_STOP          0    // stopped, may be started again
#define SXR_JOB_DELETE        2    // stopped while running its frames, and freed
#define SXR_JOB_DELETE_IDLE   3    // freed while not started or already stopped

// sxr_Job.EvtStatus rows: bit n of each row concerns event n.
#define SXR_EVT_RAISED_LONG   0    // raised, kept across frames until consumed or cleared
#define SXR_EVT_RAISED_FRAME  1    // raised for this frame only
#define SXR_EVT_WAITED_THIS   2    // a job waits for it in this frame
#define SXR_EVT_WAITED_NEXT   3    // a job waits for it in the next frame

// Sender number of what a job posts to a mailbox.
#define SXR_JOB_SENDER(job)   (0x80u | (job))

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    void (*JbBody)(void*);
    void (*JbExit)(void* Data, u8 JobNb, u8 Mode);   // may be NULL
    const ascii* Name;
    u16 Id;          // groups jobs for sxr_StopJob and sxr_GetJobWaitingPeriod
    u8 StackSize;    // 32-bit words
    u8 Priority;     // lower is more urgent
} sxr_JbDesc_t;

typedef struct {
    // Saved register state: on the host, the processor context the job runs on.
    HAL_CPU_CONTEXT_T* Sp;
    const sxr_JbDesc_t* Desc;
    void* Data;
    HAL_CPU_CONTEXT_T* StackSwp;   // the context that ran the job; it resumes at the job's next wait
    u32* StackTop;                 // lowest word of the stack: the overflow guard
    u32* StackBottom;              // first word past the stack
    u16 State;
    u8 Free;                       // next free context
    u8 IdxSort;                    // position in sxr_Job.Sorted
    // Host build: the chip-sized stack reserved in heap 0 (memory budgets as on the chip); the
    // code runs on the larger host stack of Sp.
    void* StackMem;
} sxr_JbCtx_t;

typedef struct {
    u8 Active;                     // running job, SXR_NO_JOB outside job context
    u8 LastActive;                 // the job that ran last
    u8 InitCnt;                    // started jobs not yet at their first wait
    u8 IdxFree;
    u8 Load;                       // jobs allocated
    u8 EvtQueue[SXR_NB_JOB_EVT];   // the job waiting for each event, SXR_NO_JOB = none
    void* EvtData[SXR_NB_JOB_EVT]; // the data last raised with each event
    sxr_JbCtx_t Ctx[SXR_NB_MAX_JOB];
    u8 Sorted[SXR_NB_MAX_JOB];     // allocated jobs by priority; equal priorities in creation order
    u8 FirstReady;                 // lowest ready position, 255 = none
    u8 SkipFrameEndEvt;
    u32 BitMapReady;               // bit n: the job at Sorted[n] is ready to run
    u16 EvtStatus[4];              // SXR_EVT_* rows
} sxr_Job_t;

extern sxr_Job_t sxr_Job;

// Frees the 24 contexts, clears the events and creates time base 1 on sxr_TimerDelivery.
void sxr_JbSdInit(void);
// A new job, not started; its stack comes from heap 0. Fatal when no context or stack is left.
u8 sxr_NewJob(const sxr_JbDesc_t* Desc);
// Starts a new or stopped job with DataCtx; it runs at once, until its first wait.
void sxr_StartJob(u8 JobNb, void* DataCtx);
// Id 0: stops job JobNb. Id non-zero: stops every job whose descriptor Id equals Id under Msk.
// A stopped job leaves its event and its frame wait, and its exit function runs (SXR_JOB_*
// modes); with Deletion it is freed too. Stopping a running, starting or free job is fatal.
void sxr_StopJob(u8 JobNb, u16 Id, u16 Msk, u8 Deletion);
void sxr_FreeJob(u8 JobNb);
// The running job stops itself; it is not run again until it is started anew.
void sxr_AutoStop(void);

// The running job waits for Evt in this frame (SXR_THIS_FRAME) or the next; returns the data
// raised with it. An event already raised is consumed at once.
void* sxr_WaitJEvent(u8 Evt, u8 When);
// Stores Data with Evt; a job waiting for it runs before the call returns.
void sxr_RaiseJEvent(u8 Evt, void* Data);
// The same, the event staying raised for this frame / until a job consumes it or it is cleared.
void sxr_RaiseFrameJEvent(u8 Evt, void* Data);
void sxr_RaiseLongLivedJEvent(u8 Evt, void* Data);
void sxr_ClearJEvent(u8 Evt);
// The running job sleeps NbFrames frames; 0 returns at once.
void sxr_WaitJDuration(u16 NbFrames);
// Frames left before a job's frame wait ends, 0xFFFFFFFF when it has none. NbVsId TRUE: Id is a
// job number; FALSE: a descriptor Id (the first such job).
u32 sxr_GetJobWaitingPeriod(u16 Id, u8 NbVsId);

// Frame interrupt side: the frame time base advances by NbFrames and the due jobs run.
void sxr_FrameJobScheduling(u16 NbFrames);
// Opens a new frame's event bookkeeping: the waits for the next frame become this frame's.
void sxr_InitJobEventStatus(void);
// End of frame: FALSE while a job still waits for one of events 0 to 13 in this frame;
// otherwise raises the frame-done and frame-end events to their waiters and returns TRUE.
u8 sxr_FrameBoundary(void);
void sxr_SkipFrameEndEvt(void);
// TRUE when no job waits for one of events 0 to 13 in this frame, nor for any event of the next.
u8 sxr_NextFrameClear(void);
// Started jobs that have not reached their first wait yet.
u8 sxr_IsJobInitializing(void);

u8 sxr_GetActiveJob(void);
u16 sxr_GetJobState(u8 JobNb);
void* sxr_GetJobParam(u8 JobNb);
void sxr_ChkJob(u8 JobNb);
void sxr_CheckJob(void);
BOOL sxs_CheckStkJb(u32 Sp);
void sxr_CheckJobNb(u8 JobNb);
// Delivery function of time base 1: the frame wait of a job ended.
void sxr_TimerDelivery(u32* Ctx);

#ifdef __cplusplus
}
#endif
