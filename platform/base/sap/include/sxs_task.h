// The stack's tasks: the one task body every protocol layer runs over its sxs_TaskParse_t, the
// start-up tasks that run a function once and stop, the idle task, and the tables start-up
// creates them from.
#pragma once

#include <span>

#include "cs_types.h"
#include "sxr_tksd.h"

#define SXS_NB_STATIC_MBX     40    // mailboxes 0 to 39, created at start for the stack layers
#define SXS_HOST_MBX          1     // what is sent to it goes to the host link
#define SXS_NB_USR_INIT_TASK  2
#define SXS_NO_TASK_ID        0xFFu

// Bit 30 of an event's first word: a timer expiry or a queue-data wake-up for the layer's timer
// parser (sxr_tim.h: SXS_TIMER_EVT_ID).
#define SXS_TASK_TIMER_BIT    0x40000000u

extern "C" {

// A protocol layer's task table.
typedef struct {
    void (*TaskInit)(void);           // run once when the task starts; may be NULL
    void (*MsgParse)(void* Msg);      // gets every message; the layer owns the block from then on
    void (*TimerParse)(u32* Evt);     // gets every 4-word event whose first word has bit 30 set
    u8 MailBox;
} sxs_TaskParse_t;

typedef struct {
    sxr_TaskDesc_t TaskDesc;          // body sxs_Task
    const sxs_TaskParse_t* TaskParse;
} sxs_TaskCfg_t;

typedef struct {
    sxr_TaskDesc_t TaskDesc;          // body sxs_UsrInitTask
    void (*UsrInitTask)(void);
} sxs_UsrInitTaskCfg_t;

// Task number of the stack task that owns each static mailbox, SXS_NO_TASK_ID for none.
extern u8 sxs_CmnTaskId[SXS_NB_STATIC_MBX];
// Task numbers of the start-up tasks, SXS_NO_TASK_ID once freed.
extern u8 sxs_usrInitTaskId[SXS_NB_USR_INIT_TASK];

// Kernel tables, the 40 static mailboxes, time base 0, the generic queues, the idle task and
// the tasks of the task set, created and started (they run once scheduling starts).
void sxs_StartAll(void);

// Task bodies. sxs_Task's data is the layer's const sxs_TaskParse_t; sxs_UsrInitTask's the
// function to run. Neither returns.
void sxs_Task(void* TaskParse);
void sxs_UsrInitTask(void* UsrInitTask);
void sxs_TaskIdle(void* Unused);
// Frees the start-up tasks that have stopped.
void sxs_FreeUsrInitTasks(void);

}

// The task set sxs_StartAll creates: the stack tasks in creation order and the start-up tasks.
struct sxs_TaskSet_t {
    std::span<const sxs_TaskCfg_t> Stack;
    std::span<const sxs_UsrInitTaskCfg_t> UsrInit;
};
// The set the next sxs_StartAll creates, given by the program the kernel runs in: the image's
// start-up unit gives the firmware's, a test the layers of its own.
extern const sxs_TaskSet_t* g_sxsTaskSet;
