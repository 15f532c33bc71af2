/* The circuit-switched steps of the sample application, one after the other, each printed with
 * its result and the module's up-time: the USSD *#100# (the network answers with the caller's own
 * number, as a user would ask for it), a short message to that number and its coming back, a call
 * to ANSWERED_NUMBER held HOLD_MS and cleared by the module, and, when that one connected, a call
 * to FAR_CLEARS_NUMBER that the far end clears. A step whose answer does not come within its
 * guard is printed as such and the next one runs.
 *
 * The stack attaches to GPRS by itself once registered, and while that attach holds the radio a
 * circuit-switched request is refused at once: the steps start once the attach is over, or when
 * it has not ended within ATTACH_WAITS checks. */
#include "demo_cs.h"

#define TICKS_PER_SECOND   16384   /* the up-time's ticks */
#define OWN_NUMBER_QUERY   "*#100#"
#define USSD_DCS_DEFAULT   0x0F    /* the default alphabet, language unspecified */
#define USSD_OPTION        3
#define USSD_TEXT_SIZE     182     /* 160 octets of packed septets unpack to 182 characters */
#define NUMBER_SIZE        21
#define SMS_TEXT           "hx41 demo to itself"
#define ANSWERED_NUMBER    "1002"
#define FAR_CLEARS_NUMBER  "1003"
#define HOLD_MS            10000
#define USSD_GUARD_MS      30000
#define SMS_GUARD_MS       60000
#define DIAL_GUARD_MS      60000
#define CLEAR_GUARD_MS     30000
#define ATTACH_CHECK_MS    1000
#define ATTACH_WAITS       15
#define SETTLE_MS          2000    /* the attach's last transfer released */
#define CALL_GAP_MS        5000    /* the last connection's channel released before the next call */

typedef enum {
    STEP_IDLE,
    STEP_WAIT_ATTACH,
    STEP_USSD,
    STEP_SMS_SENT,
    STEP_SMS_BACK,
    STEP_CALL_WAIT,
    STEP_CALL_DIALLED,
    STEP_CALL_HELD,
    STEP_CALL_CLEARING,
    STEP_FAR_WAIT,
    STEP_FAR_DIALLED,
    STEP_FAR_CONNECTED,
    STEP_FAR_CLEARING,
    STEP_DONE
} Step;

static HANDLE csTask;
static void (*csDone)(void);
static Step step = STEP_IDLE;
static char ownNumber[NUMBER_SIZE];
static uint32_t connectedAt;
static int attachWaits;

static void Guard(uint32_t ms);
static void OnGuard(void* param);

/* The up-time in tenths of a second. */
static uint32_t Tenths(uint32_t ticks)
{
    return (uint32_t)((uint64_t)ticks * 10 / TICKS_PER_SECOND);
}

static uint32_t Now(void)
{
    return Tenths(clock());
}

static bool SameText(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

static void OnFinished(void* param)
{
    (void)param;
    csDone();
}

/* What follows starts once the last connection's channel is released: a request made while
 * the network still releases it is refused. */
static void Finish(void)
{
    step = STEP_DONE;
    OS_StopCallbackTimer(csTask, OnGuard, NULL);
    OS_StartCallbackTimer(csTask, CALL_GAP_MS, OnFinished, NULL);
}

static void Dial(const char* number, Step dialled)
{
    uint32_t t = Now();
    if (!CALL_Dial(number)) {
        Trace(0, "demo: call to %s not dialled at %u.%u s", number, t / 10, t % 10);
        Finish();
        return;
    }
    step = dialled;
    Guard(DIAL_GUARD_MS);
}

static void SendToItself(void)
{
    static const uint8_t text[] = SMS_TEXT;
    uint32_t t = Now();
    if (ownNumber[0] == '\0') {
        Trace(0, "demo: SMS not sent at %u.%u s, own number unknown", t / 10, t % 10);
        Dial(ANSWERED_NUMBER, STEP_CALL_DIALLED);
        return;
    }
    if (!SMS_SendMessage(ownNumber, text, (uint8_t)(sizeof text - 1), SIM0)) {
        Trace(0, "demo: SMS to %s not sent at %u.%u s", ownNumber, t / 10, t % 10);
        Dial(ANSWERED_NUMBER, STEP_CALL_DIALLED);
        return;
    }
    step = STEP_SMS_SENT;
    Guard(SMS_GUARD_MS);
}

static void AskOwnNumber(void)
{
    static const uint8_t query[] = OWN_NUMBER_QUERY;
    static uint8_t packed[sizeof query];
    uint16_t octets = GSM_8BitTo7Bit(query, packed, (uint16_t)(sizeof query - 1));
    USSD_Type_t ussd = {packed, (uint8_t)octets, USSD_OPTION, USSD_DCS_DEFAULT};
    uint32_t result = SS_SendUSSD(ussd);
    if (result != 0) {
        uint32_t t = Now();
        Trace(0, "demo: USSD %s not sent at %u.%u s, result %u", OWN_NUMBER_QUERY, t / 10, t % 10, (unsigned)result);
        SendToItself();
        return;
    }
    step = STEP_USSD;
    Guard(USSD_GUARD_MS);
}

/* The last digits of the answer (a leading "+" kept) are the number. */
static void TakeOwnNumber(const char* answer)
{
    int end = 0;
    int start;
    int n = 0;
    for (int i = 0; answer[i] != '\0'; ++i) {
        if (answer[i] >= '0' && answer[i] <= '9') {
            end = i + 1;
        }
    }
    start = end;
    while (start > 0 && answer[start - 1] >= '0' && answer[start - 1] <= '9') {
        --start;
    }
    if (start > 0 && answer[start - 1] == '+') {
        --start;
    }
    for (int i = start; i < end && n < NUMBER_SIZE - 1; ++i) {
        ownNumber[n++] = answer[i];
    }
    ownNumber[n] = '\0';
}

/* The answer in the default alphabet comes as packed septets; a CR fills the last octet's spare
 * bits. Other alphabets are printed as they came. */
static void OnUssdAnswer(const API_Event_t* event)
{
    static char text[USSD_TEXT_SIZE + 1];
    USSD_Type_t* answer = (USSD_Type_t*)event->pParam1;
    uint32_t t = Now();
    int n = 0;
    if (answer != NULL && answer->usdString != NULL) {
        if (answer->dcs == USSD_DCS_DEFAULT || (answer->dcs & 0xF0) == 0) {
            n = GSM_7BitTo8Bit(answer->usdString, (uint8_t*)text, answer->usdStringSize);
        } else {
            for (n = 0; n < answer->usdStringSize && n < USSD_TEXT_SIZE; ++n) {
                text[n] = (char)answer->usdString[n];
            }
        }
        while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\0')) {
            --n;
        }
        OS_Free(answer->usdString);
    }
    text[n] = '\0';
    Trace(0, "demo: USSD %s answered at %u.%u s: %s", OWN_NUMBER_QUERY, t / 10, t % 10, text);
    TakeOwnNumber(text);
    SendToItself();
}

/* The header begins with the originator in quotes behind a one-character prefix ("+" for an
 * international number, a space otherwise). */
static void Originator(const char* header, char* number)
{
    int n = 0;
    if (header != NULL && header[0] == '"' && header[1] != '\0') {
        const char* from = header[1] == '+' ? header + 1 : header + 2;
        while (from[n] != '\0' && from[n] != '"' && n < NUMBER_SIZE - 1) {
            number[n] = from[n];
            ++n;
        }
    }
    number[n] = '\0';
}

static void OnFirstCallGap(void* param)
{
    (void)param;
    Dial(ANSWERED_NUMBER, STEP_CALL_DIALLED);
}

static void OnSmsReceived(const API_Event_t* event)
{
    char from[NUMBER_SIZE];
    const char* text = event->pParam2 != NULL ? (const char*)event->pParam2 : "";
    uint32_t t = Now();
    Originator((const char*)event->pParam1, from);
    if ((step == STEP_SMS_SENT || step == STEP_SMS_BACK) && SameText(from, ownNumber) && SameText(text, SMS_TEXT)) {
        Trace(0, "demo: SMS to %s received back at %u.%u s: %s", ownNumber, t / 10, t % 10, text);
        /* The message's acknowledgement still has to reach the network, which holds the
         * message's connection until then: a call set up at once shares that connection, and
         * its channel change can lose the acknowledgement until the message layer repeats it. */
        step = STEP_CALL_WAIT;
        OS_StopCallbackTimer(csTask, OnGuard, NULL);
        OS_StartCallbackTimer(csTask, CALL_GAP_MS, OnFirstCallGap, NULL);
        return;
    }
    Trace(0, "demo: SMS from %s at %u.%u s: %s", from, t / 10, t % 10, text);
}

static void OnHold(void* param)
{
    uint32_t t = Now();
    (void)param;
    if (step != STEP_CALL_HELD) {
        return;
    }
    if (!CALL_HangUp()) {
        Trace(0, "demo: call to %s not hung up at %u.%u s", ANSWERED_NUMBER, t / 10, t % 10);
        Finish();
        return;
    }
    step = STEP_CALL_CLEARING;
    Guard(CLEAR_GUARD_MS);
}

static void OnDial(const API_Event_t* event)
{
    const char* number = step == STEP_FAR_DIALLED ? FAR_CLEARS_NUMBER : ANSWERED_NUMBER;
    uint32_t t = Now();
    if (step != STEP_CALL_DIALLED && step != STEP_FAR_DIALLED) {
        return;
    }
    if (event->param1 != 1) {
        Trace(0, "demo: call to %s not connected at %u.%u s, result %u", number, t / 10, t % 10,
              (unsigned)event->param2);
        Finish();
        return;
    }
    Trace(0, "demo: call to %s connected at %u.%u s", number, t / 10, t % 10);
    connectedAt = t;
    if (step == STEP_CALL_DIALLED) {
        step = STEP_CALL_HELD;
        OS_StopCallbackTimer(csTask, OnGuard, NULL);
        OS_StartCallbackTimer(csTask, HOLD_MS, OnHold, NULL);
    } else {
        step = STEP_FAR_CONNECTED;
        Guard(CLEAR_GUARD_MS);
    }
}

static void OnCallGap(void* param)
{
    (void)param;
    Dial(FAR_CLEARS_NUMBER, STEP_FAR_DIALLED);
}

/* param1: 0 when the module's hang-up ended the call, 1 when the network released it. */
static void OnHangUp(const API_Event_t* event)
{
    bool first = step == STEP_CALL_DIALLED || step == STEP_CALL_HELD || step == STEP_CALL_CLEARING;
    const char* number = first ? ANSWERED_NUMBER : FAR_CLEARS_NUMBER;
    const char* by = event->param1 == 0 ? "the module" : "the far end";
    uint32_t t = Now();
    uint32_t held = t - connectedAt;
    if (step == STEP_IDLE || step == STEP_WAIT_ATTACH || step == STEP_FAR_WAIT || step == STEP_DONE ||
        step == STEP_USSD || step == STEP_SMS_SENT || step == STEP_SMS_BACK || step == STEP_CALL_WAIT) {
        return;
    }
    if (step == STEP_CALL_DIALLED || step == STEP_FAR_DIALLED) {
        Trace(0, "demo: call to %s released at %u.%u s before it connected, result %u", number, t / 10, t % 10,
              (unsigned)event->param2);
        Finish();
        return;
    }
    Trace(0, "demo: call to %s cleared by %s at %u.%u s, held %u.%u s, result %u", number, by, t / 10, t % 10,
          held / 10, held % 10, (unsigned)event->param2);
    if (first) {
        step = STEP_FAR_WAIT;
        OS_StopCallbackTimer(csTask, OnGuard, NULL);
        OS_StartCallbackTimer(csTask, CALL_GAP_MS, OnCallGap, NULL);
    } else {
        Finish();
    }
}

static void OnGuard(void* param)
{
    uint32_t t = Now();
    (void)param;
    switch (step) {
    case STEP_USSD:
        Trace(0, "demo: USSD %s unanswered at %u.%u s", OWN_NUMBER_QUERY, t / 10, t % 10);
        SendToItself();
        break;
    case STEP_SMS_SENT:
    case STEP_SMS_BACK:
        Trace(0, "demo: SMS to %s not received back at %u.%u s", ownNumber, t / 10, t % 10);
        Dial(ANSWERED_NUMBER, STEP_CALL_DIALLED);
        break;
    case STEP_FAR_CONNECTED:
        Trace(0, "demo: call to %s not cleared by the far end at %u.%u s", FAR_CLEARS_NUMBER, t / 10, t % 10);
        if (CALL_HangUp()) {
            step = STEP_FAR_CLEARING;
            Guard(CLEAR_GUARD_MS);
        } else {
            Finish();
        }
        break;
    case STEP_CALL_DIALLED:
    case STEP_FAR_DIALLED:
    case STEP_CALL_CLEARING:
    case STEP_FAR_CLEARING:
        Trace(0, "demo: call unanswered at %u.%u s", t / 10, t % 10);
        (void)CALL_HangUp();
        Finish();
        break;
    default:
        break;
    }
}

/* One guard runs at a time: a new one replaces the last. */
static void Guard(uint32_t ms)
{
    OS_StopCallbackTimer(csTask, OnGuard, NULL);
    OS_StartCallbackTimer(csTask, ms, OnGuard, NULL);
}

static void OnSettled(void* param)
{
    (void)param;
    AskOwnNumber();
}

static void WaitForAttach(void* param)
{
    uint8_t attached = 0;
    (void)param;
    if ((Network_GetAttachStatus(&attached) && attached == 1) || ++attachWaits >= ATTACH_WAITS) {
        OS_StartCallbackTimer(csTask, SETTLE_MS, OnSettled, NULL);
    } else {
        OS_StartCallbackTimer(csTask, ATTACH_CHECK_MS, WaitForAttach, NULL);
    }
}

void DemoCs_Start(HANDLE task, void (*done)(void))
{
    if (step == STEP_DONE) {
        done();
        return;
    }
    if (step != STEP_IDLE) {
        return;
    }
    csTask = task;
    csDone = done;
    step = STEP_WAIT_ATTACH;
    WaitForAttach(NULL);
}

bool DemoCs_OnEvent(const API_Event_t* event)
{
    switch (event->id) {
    case API_EVENT_ID_USSD_SEND_SUCCESS:
        if (step == STEP_USSD) {
            OnUssdAnswer(event);
        } else if (event->pParam1 != NULL) {
            OS_Free(((USSD_Type_t*)event->pParam1)->usdString);
        }
        return true;
    case API_EVENT_ID_USSD_SEND_FAIL:
        if (step == STEP_USSD) {
            uint32_t t = Now();
            Trace(0, "demo: USSD %s failed at %u.%u s, result %u/%u", OWN_NUMBER_QUERY, t / 10, t % 10,
                  (unsigned)event->param1, (unsigned)event->param2);
            SendToItself();
        }
        return true;
    case API_EVENT_ID_USSD_IND:
        if (event->pParam1 != NULL) {
            OS_Free(((USSD_Type_t*)event->pParam1)->usdString);
        }
        return true;
    case API_EVENT_ID_SMS_SENT:
        if (step == STEP_SMS_SENT) {
            uint32_t t = Now();
            Trace(0, "demo: SMS to %s sent at %u.%u s", ownNumber, t / 10, t % 10);
            step = STEP_SMS_BACK;
        }
        return true;
    case API_EVENT_ID_SMS_RECEIVED:
        OnSmsReceived(event);
        return true;
    case API_EVENT_ID_SMS_ERROR:
        return true;
    case API_EVENT_ID_CALL_DIAL:
        OnDial(event);
        return true;
    case API_EVENT_ID_CALL_HANGUP:
        OnHangUp(event);
        return true;
    case API_EVENT_ID_CALL_INCOMING:
    case API_EVENT_ID_CALL_ANSWER:
    case API_EVENT_ID_CALL_DTMF:
        return true;
    default:
        return false;
    }
}
