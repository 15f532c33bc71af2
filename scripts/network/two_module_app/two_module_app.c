/* The application of each module in the two-module call: every step printed with the module's
 * up-time, as "two: ..." lines the check reads from the trace.
 *
 * The caller waits DIAL_AFTER_MS once registered (the answerer registers meanwhile), dials
 * ANSWERER_NUMBER, tries again a few times when the call does not connect, holds a connected call
 * HOLD_MS (the microphone's file plays its tone and digits meanwhile) and clears it.
 * The answerer takes an incoming call ANSWER_AFTER_MS after it is presented, prints each DTMF
 * character its detector reports during the call, and the call's end. */
#include "sdk_app.h"

#if !defined(TWO_ROLE_CALLER) && !defined(TWO_ROLE_ANSWERER)
#error "build with TWO_ROLE_CALLER or TWO_ROLE_ANSWERER"
#endif

#define MAIN_TASK_STACK_WORDS  2048
#define MAIN_TASK_PRIORITY     0
#define TICKS_PER_SECOND       16384   /* the up-time's ticks */
#define ANSWERER_NUMBER        "1005"
#define DIAL_AFTER_MS          15000
#define DIAL_ATTEMPTS          6
#define DIAL_GAP_MS            8000    /* the last attempt's channel released before the next */
#define HOLD_MS                25000
#define ANSWER_AFTER_MS        500

static HANDLE mainTaskHandle;
static bool registered;
#ifdef TWO_ROLE_CALLER
static int attempts;
static bool connected;
static uint32_t connectedAt;
#endif

/* The up-time in tenths of a second. */
static uint32_t Now(void)
{
    return (uint32_t)((uint64_t)clock() * 10 / TICKS_PER_SECOND);
}

#ifdef TWO_ROLE_CALLER
static void Dial(void* param);

static void TryAgain(void)
{
    uint32_t t = Now();
    if (attempts >= DIAL_ATTEMPTS) {
        Trace(0, "two: gave up calling %s at %u.%u s after %d attempts", ANSWERER_NUMBER, t / 10, t % 10, attempts);
        return;
    }
    OS_StartCallbackTimer(mainTaskHandle, DIAL_GAP_MS, Dial, NULL);
}

static void Dial(void* param)
{
    uint32_t t = Now();
    (void)param;
    ++attempts;
    if (!CALL_Dial(ANSWERER_NUMBER)) {
        Trace(0, "two: call to %s not dialled at %u.%u s", ANSWERER_NUMBER, t / 10, t % 10);
        TryAgain();
        return;
    }
    Trace(0, "two: calling %s at %u.%u s, attempt %d", ANSWERER_NUMBER, t / 10, t % 10, attempts);
}

static void HangUp(void* param)
{
    uint32_t t = Now();
    (void)param;
    if (!CALL_HangUp()) {
        Trace(0, "two: call to %s not hung up at %u.%u s", ANSWERER_NUMBER, t / 10, t % 10);
    }
}

static void OnDial(const API_Event_t* event)
{
    uint32_t t = Now();
    if (event->param1 != 1) {
        Trace(0, "two: call to %s not connected at %u.%u s, result %u", ANSWERER_NUMBER, t / 10, t % 10,
              (unsigned)event->param2);
        TryAgain();
        return;
    }
    connected = true;
    connectedAt = t;
    Trace(0, "two: call to %s connected at %u.%u s", ANSWERER_NUMBER, t / 10, t % 10);
    OS_StartCallbackTimer(mainTaskHandle, HOLD_MS, HangUp, NULL);
}

/* param1: 0 when the module's hang-up ended the call, 1 when the network released it. */
static void OnHangUp(const API_Event_t* event)
{
    uint32_t t = Now();
    if (!connected) {
        Trace(0, "two: call to %s released at %u.%u s before it connected, result %u", ANSWERER_NUMBER, t / 10,
              t % 10, (unsigned)event->param2);
        TryAgain();
        return;
    }
    connected = false;
    OS_StopCallbackTimer(mainTaskHandle, HangUp, NULL);
    Trace(0, "two: call to %s cleared by %s at %u.%u s, held %u.%u s", ANSWERER_NUMBER,
          event->param1 == 0 ? "the module" : "the far end", t / 10, t % 10, (t - connectedAt) / 10,
          (t - connectedAt) % 10);
}
#endif

#ifdef TWO_ROLE_ANSWERER
static void Answer(void* param)
{
    uint32_t t = Now();
    (void)param;
    if (!CALL_Answer()) {
        Trace(0, "two: call not answered at %u.%u s", t / 10, t % 10);
        return;
    }
    Trace(0, "two: call answered at %u.%u s", t / 10, t % 10);
}

static void OnIncoming(const API_Event_t* event)
{
    uint32_t t = Now();
    const char* number = event->pParam1 != NULL ? (const char*)event->pParam1 : "";
    Trace(0, "two: incoming call from %s at %u.%u s", number, t / 10, t % 10);
    OS_StartCallbackTimer(mainTaskHandle, ANSWER_AFTER_MS, Answer, NULL);
}

static void OnHangUp(const API_Event_t* event)
{
    uint32_t t = Now();
    Trace(0, "two: call cleared by %s at %u.%u s", event->param1 == 0 ? "the module" : "the far end", t / 10, t % 10);
}
#endif

static void OnRegistered(void)
{
    uint32_t t = Now();
    if (registered) {
        return;
    }
    registered = true;
    Trace(0, "two: registered at %u.%u s", t / 10, t % 10);
#ifdef TWO_ROLE_CALLER
    OS_StartCallbackTimer(mainTaskHandle, DIAL_AFTER_MS, Dial, NULL);
#endif
}

static void EventDispatch(const API_Event_t* event)
{
    uint32_t t = Now();
    switch (event->id) {
    case API_EVENT_ID_POWER_ON:
        Trace(0, "two: power on, cause %u", (unsigned)event->param1);
        break;
    case API_EVENT_ID_NETWORK_REGISTERED_HOME:
    case API_EVENT_ID_NETWORK_REGISTERED_ROAMING:
        OnRegistered();
        break;
#ifdef TWO_ROLE_CALLER
    case API_EVENT_ID_CALL_DIAL:
        OnDial(event);
        break;
#endif
#ifdef TWO_ROLE_ANSWERER
    case API_EVENT_ID_CALL_INCOMING:
        OnIncoming(event);
        break;
#endif
    case API_EVENT_ID_CALL_HANGUP:
        OnHangUp(event);
        break;
    case API_EVENT_ID_CALL_DTMF:
        Trace(0, "two: DTMF %c at %u.%u s", (char)event->param1, t / 10, t % 10);
        break;
    default:
        break;
    }
}

static void MainTask(void* pData)
{
    API_Event_t* event = NULL;
    (void)pData;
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
                                   0, "two main");
    OS_SetUserMainHandle(&mainTaskHandle);
}

SDK_APP_DEFINE(AppStart);
