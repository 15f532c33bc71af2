// Bring-up and the system-service tasks. The start-up task "USR_INIT: BAL Init Task" brings the
// services above the kernel up in their fixed order, creates the SDK's "API Main Task" and the
// three system-service tasks, and ends with the platform's start (which enters the user
// application); the two SDK steps are handed down to it, not named here. "USR_INIT: Decompress Task" waits until the flash file systems are up.
#pragma once

#include "cos.h"
#include "cs_types.h"

#define BAL_SYS_TASK_PRIORITY         211u
#define BAL_DEV_MONITOR_TASK_PRIORITY 213u
#define BAL_BACKGROUND_TASK_PRIORITY  215u
#define BAL_TASK_STACK_WORDS          1024u

// bal_GetTaskHandle types.
#define BAL_TASK_SYS          0u
#define BAL_TASK_DEV_MONITOR  2u
#define BAL_TASK_MAIN         3u
#define BAL_TASK_BACKGROUND   4u

// Device handlers: 0-15 the device notifications, then these.
#define BAL_DEV_HANDLER_COUNT     42u
#define BAL_DEV_HANDLER_EXTI      32u
#define BAL_DEV_HANDLER_POWER_ON  33u
#define BAL_DEV_HANDLER_KEY       34u
#define BAL_DEV_HANDLER_ALARM     35u
#define BAL_DEV_HANDLER_PM        36u
#define BAL_DEV_HANDLER_RECORD    39u
#define BAL_DEV_HANDLER_EV62      40u
#define BAL_DEV_HANDLER_EV41      41u

// Events of the system task.
#define BAL_SYS_EV_DEVICE_NOTIFY  0xF0000004u   // nParam1: notification 0 to 15
#define BAL_SYS_EV_RECORD_END     0xF0000007u
#define BAL_SYS_EV_62             0xF0000008u
#define BAL_SYS_EV_41             0xF0000009u

// A key event is dropped while the main task has more than this many events waiting.
#define BAL_KEY_QUEUE_LIMIT       30u

// The trace-to-file pump: its timer of "BAL_DevMonitorTask", its round (1 s of 16384 ticks) and
// the blocks it moves.
#define BAL_FS_TRACE_TIMER_ID     1049u
#define BAL_FS_TRACE_PERIOD       16384u
#define BAL_FS_TRACE_BLOCK        512u

#ifdef __cplusplus
extern "C" {
#endif

typedef BOOL (*PFN_DEVICE_HANDLER)(COS_EVENT* pEvent);

// [0] "BAL_SysTask", [1] unused, [2] "BAL_DevMonitorTask", [3] "BAL_BackgroundTask".
extern HANDLE g_BalTasks[4];
extern PFN_DEVICE_HANDLER g_devHandlerArray[BAL_DEV_HANDLER_COUNT];
// Set once the file systems are up.
extern volatile BOOL g_BalFlashInitProgramDone;

// What bring-up starts above the services, handed down by the image's start-up unit before
// BAL_TaskInit runs: the SDK's "API Main Task" (created before the system-service tasks) and the
// platform's last step, which enters the application.
typedef struct {
    void (*ApiMainTaskCreate)(void);
    void (*PlatformInit)(void);
} BAL_PlatformStart_t;
// Kept by reference; a step not handed (or NULL) is traced as skipped when bring-up reaches it.
void BAL_SetPlatformStart(const BAL_PlatformStart_t* start);

BOOL BAL_TaskInit(void);
// The body of "USR_INIT: Decompress Task".
void BAL_DecompressCode(void);

HANDLE BAL_TH(UINT8 prio);
HANDLE bal_GetTaskHandle(UINT8 type);
HANDLE CFW_bal_GetTaskHandle(UINT8 type);
void BAL_DevHandlerInit(void);

// A device event for its handler, or else for the main task: TRUE unless dropped.
BOOL DM_SendArlarmMessage(COS_EVENT* ev);
BOOL DM_SendPowerOnMessage(COS_EVENT* ev);
BOOL DM_SendPMMessage(COS_EVENT* ev);
// The same for keys; a press is dropped while the main task is flooded, a release whose press
// was delivered never is.
BOOL DM_SendKeyMessage(COS_EVENT* ev);

// The trace-to-file pump. Started on a file open for writing (an FS_ handle), it appends the
// host-trace stream to it once a second; the stream is read only while the trace link's
// transmission is off (the host's trace tool switches it). FALSE when a pump runs already, the
// handle is negative or no buffer is free.
BOOL bal_fsTraceStart(INT32 fd);
// One round: the stream drained into the file in blocks of BAL_FS_TRACE_BLOCK, and the next
// round armed. A full medium empties the file (the trace starts over); any other write error
// stops the pump.
void bal_fsTraceProcess(void);
// Stops the pump: the stream, the timer, the file (closed) and the buffer (freed).
void bal_fstraceStop(void);
// Closes the trace file: FS_Close's result.
INT32 _fsTraceFileClose(INT32 fd);

// The services' version record for the host tools.
void csw_RegisterYourself(void);

#ifdef __cplusplus
}
#endif
