/* A sample application: a main task that receives the firmware's events, and, once the module
 * has powered on, a worker task of its own, a timer that ticks three times, and UART1 echoing
 * what it receives. */
#include "sdk_app.h"

#define MAIN_TASK_STACK_WORDS    2048
#define MAIN_TASK_PRIORITY       0
#define WORKER_TASK_STACK_WORDS  1024
#define WORKER_TASK_PRIORITY     1
#define TICK_MS                  1000
#define TICKS                    3
#define ECHO_BAUD                115200

static HANDLE mainTaskHandle;
static HANDLE workerTaskHandle;
static int ticks;

static void OnTick(void* param)
{
    (void)param;
    ++ticks;
    Trace(0, "demo: timer tick %d", ticks);
    if (ticks < TICKS) {
        OS_StartCallbackTimer(mainTaskHandle, TICK_MS, OnTick, NULL);
    }
}

static void WorkerTask(void* pData)
{
    void* event = NULL;
    (void)pData;
    Trace(0, "demo: worker task running");
    for (;;) {
        OS_WaitEvent(workerTaskHandle, &event, OS_TIME_OUT_WAIT_FOREVER);
    }
}

/* Received bytes come to the main task as events, and go back out from there. */
static void OpenEcho(void)
{
    UART_Config_t config = {ECHO_BAUD, UART_DATA_BITS_8, UART_STOP_BITS_1, UART_PARITY_NONE, NULL, NULL, true};
    if (UART_Init(UART1, config)) {
        Trace(0, "demo: UART1 echoes at %d baud", ECHO_BAUD);
    } else {
        Trace(0, "demo: UART1 not opened");
    }
}

static void EventDispatch(const API_Event_t* event)
{
    switch (event->id) {
    case API_EVENT_ID_POWER_ON:
        Trace(0, "demo: power on, cause %u", (unsigned)event->param1);
        workerTaskHandle = OS_CreateTask(WorkerTask, NULL, NULL, WORKER_TASK_STACK_WORDS, WORKER_TASK_PRIORITY,
                                         OS_CREATE_DEFAULT, 0, "demo worker");
        if (!OS_StartCallbackTimer(mainTaskHandle, TICK_MS, OnTick, NULL)) {
            Trace(0, "demo: timer not started");
        }
        OpenEcho();
        break;
    case API_EVENT_ID_UART_RECEIVED:
        if (event->param1 == UART1) {
            UART_Write(UART1, event->pParam1, event->param2);
        }
        break;
    case API_EVENT_ID_SYSTEM_READY:
        Trace(0, "demo: system ready");
        break;
    case API_EVENT_ID_POWER_INFO:
        break;   /* the battery's reports come every few seconds; the sample has no use for them */
    default:
        Trace(0, "demo: event %d", (int)event->id);
        break;
    }
}

static void MainTask(void* pData)
{
    API_Event_t* event = NULL;
    (void)pData;
    Trace(0, "demo: main task started");
    for (;;) {
        if (OS_WaitEvent(mainTaskHandle, (void**)&event, OS_TIME_OUT_WAIT_FOREVER) && event != NULL) {
            EventDispatch(event);
            OS_Free(event->pParam1);
            OS_Free(event->pParam2);
            OS_Free(event);
            event = NULL;
        }
    }
}

static void AppStart(void)
{
    mainTaskHandle = OS_CreateTask(MainTask, NULL, NULL, MAIN_TASK_STACK_WORDS, MAIN_TASK_PRIORITY, OS_CREATE_DEFAULT,
                                   0, "demo main");
    OS_SetUserMainHandle(&mainTaskHandle);
}

SDK_APP_DEFINE(AppStart);
