/* A sample application: a main task that receives the firmware's events, and, once the module
 * has powered on, a worker task of its own, a timer that ticks three times, and UART1 echoing
 * what it receives. Once registered it prints the registration and the operator, the IMEI and the
 * ICCID, attaches to GPRS, activates its context on APN "internet" and prints the address it got.
 * With the context active it looks up "echo.test" and sends a line to the TCP echo service (port 7)
 * at that address, printing the address and how many bytes came back; a step that fails is printed
 * with its result, and the rest of the application runs on. */
#include "sdk_app.h"

#define MAIN_TASK_STACK_WORDS    2048
#define MAIN_TASK_PRIORITY       0
#define WORKER_TASK_STACK_WORDS  1024
#define WORKER_TASK_PRIORITY     1
#define TICK_MS                  1000
#define TICKS                    3
#define ECHO_BAUD                115200
#define ATTACH_CHECK_MS          3000
#define ATTACH_CHECKS            20
#define IP_TEXT_SIZE             16
#define ECHO_HOST                "echo.test"
#define ECHO_PORT                7       /* the echo service's well-known port */
#define ECHO_LINE                "hello, echo\n"
#define ECHO_LINE_LENGTH         12
#define ECHO_BUFFER_SIZE         32

static HANDLE mainTaskHandle;
static HANDLE workerTaskHandle;
static int ticks;
static int attachChecks;
static bool activating;
static bool addressShown;
static bool echoStarted;
static int echoSocket = -1;
static int echoReceived;
static uint8_t echoBuffer[ECHO_BUFFER_SIZE];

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

/* The operator as the network family gives it: one digit a byte, 0x0F filling a two-digit MNC. */
static void ShowRegistration(const char* where)
{
    uint8_t op[6] = {0};
    Network_Register_Mode_t mode = NETWORK_REGISTER_MODE_AUTO;
    if (Network_GetCurrentOperator(op, &mode)) {
        if (op[5] == 0x0F) {
            Trace(0, "demo: registered %s, operator %d%d%d-%d%d", where, op[0], op[1], op[2], op[3], op[4]);
        } else {
            Trace(0, "demo: registered %s, operator %d%d%d-%d%d%d", where, op[0], op[1], op[2], op[3], op[4], op[5]);
        }
    } else {
        Trace(0, "demo: registered %s, operator unknown", where);
    }
}

static void ShowIdentity(void)
{
    uint8_t imei[16] = {0};
    uint8_t iccid[24] = {0};
    if (INFO_GetIMEI(imei)) {
        Trace(0, "demo: IMEI %s", (const char*)imei);
    } else {
        Trace(0, "demo: IMEI not read");
    }
    if (SIM_GetICCID(iccid)) {
        Trace(0, "demo: ICCID %s", (const char*)iccid);
    } else {
        Trace(0, "demo: ICCID not read");
    }
}

static void ShowAddress(void)
{
    char ip[IP_TEXT_SIZE] = {0};
    if (addressShown) {
        return;
    }
    if (Network_GetIp(ip, sizeof ip)) {
        addressShown = true;
        Trace(0, "demo: IP address %s", ip);
    } else {
        Trace(0, "demo: IP address not read");
    }
}

static void CloseEcho(void)
{
    if (echoSocket < 0) {
        return;
    }
    if (!Socket_TcpipClose(echoSocket)) {
        Trace(0, "demo: TCP echo not closed, error %d", Socket_GetLastError());
    }
    echoSocket = -1;
}

static void ConnectEcho(const char* address)
{
    Trace(0, "demo: %s is %s", ECHO_HOST, address);
    echoReceived = 0;
    echoSocket = Socket_TcpipConnect(TCP, address, ECHO_PORT);
    if (echoSocket < 0) {
        Trace(0, "demo: TCP echo not connected, result %d", echoSocket);
    }
}

static void OnEchoConnected(void)
{
    static uint8_t line[] = ECHO_LINE;
    int written = Socket_TcpipWrite(echoSocket, line, ECHO_LINE_LENGTH);
    if (written != ECHO_LINE_LENGTH) {
        Trace(0, "demo: TCP echo not written, result %d", written);
        CloseEcho();
    }
}

static bool SameAsLine(const uint8_t* bytes)
{
    static const char line[] = ECHO_LINE;
    for (int i = 0; i < ECHO_LINE_LENGTH; ++i) {
        if (bytes[i] != (uint8_t)line[i]) {
            return false;
        }
    }
    return true;
}

/* The line may come back in pieces: it is read until all of it is there. */
static void OnEchoReceived(void)
{
    int got = Socket_TcpipRead(echoSocket, echoBuffer + echoReceived, (uint16_t)(sizeof echoBuffer - echoReceived));
    if (got < 0) {
        Trace(0, "demo: TCP echo not read, result %d", got);
        CloseEcho();
        return;
    }
    echoReceived += got;
    if (echoReceived < ECHO_LINE_LENGTH) {
        return;
    }
    if (SameAsLine(echoBuffer)) {
        Trace(0, "demo: TCP echo, %d bytes back", echoReceived);
    } else {
        Trace(0, "demo: TCP echo, %d bytes back, not the line sent", echoReceived);
    }
    CloseEcho();
}

/* With the context active: the echo server's name is looked up, once. An answer already known
 * comes at once, one asked of the network with API_EVENT_ID_DNS_SUCCESS or _ERROR. */
static void StartEcho(void)
{
    char address[IP_TEXT_SIZE] = {0};
    DNS_Status_t status;
    if (echoStarted) {
        return;
    }
    echoStarted = true;
    status = DNS_GetHostByName(ECHO_HOST, address);
    if (status == DNS_STATUS_OK) {
        ConnectEcho(address);
    } else if (status != DNS_STATUS_WAIT) {
        Trace(0, "demo: %s not looked up, result %d", ECHO_HOST, (int)status);
    }
}

static void OnActive(void)
{
    ShowAddress();
    StartEcho();
}

/* The context on APN "internet", once. An already active context gives no event: its address is
 * shown at once. */
static void Activate(void)
{
    Network_PDP_Context_t context = {"internet", "", ""};
    uint8_t active = 0;
    if (activating) {
        return;
    }
    activating = true;
    if (!Network_StartActive(context)) {
        Trace(0, "demo: context not activated");
        return;
    }
    if (Network_GetActiveStatus(&active) && active != 0) {
        OnActive();
    }
}

/* The stack may attach by itself, which gives the application no event: the attach state is
 * read again until it is attached. */
static void CheckAttach(void* param)
{
    uint8_t attached = 0;
    (void)param;
    if (activating) {
        return;
    }
    if (Network_GetAttachStatus(&attached) && attached == 1) {
        Activate();
    } else if (++attachChecks < ATTACH_CHECKS) {
        OS_StartCallbackTimer(mainTaskHandle, ATTACH_CHECK_MS, CheckAttach, NULL);
    } else {
        Trace(0, "demo: not attached");
    }
}

static void OnRegistered(const char* where)
{
    ShowRegistration(where);
    ShowIdentity();
    if (!Network_StartAttach()) {
        Trace(0, "demo: attach not started");
    }
    attachChecks = 0;
    OS_StartCallbackTimer(mainTaskHandle, ATTACH_CHECK_MS, CheckAttach, NULL);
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
    case API_EVENT_ID_NETWORK_REGISTERED_HOME:
        OnRegistered("home");
        break;
    case API_EVENT_ID_NETWORK_REGISTERED_ROAMING:
        OnRegistered("roaming");
        break;
    case API_EVENT_ID_NETWORK_ATTACHED:
        Activate();
        break;
    case API_EVENT_ID_NETWORK_ACTIVATED:
        OnActive();
        break;
    case API_EVENT_ID_DNS_SUCCESS:
        if (event->pParam2 != NULL) {
            ConnectEcho((const char*)event->pParam2);
        } else {
            Trace(0, "demo: %s found without an address", ECHO_HOST);
        }
        break;
    case API_EVENT_ID_DNS_ERROR:
        Trace(0, "demo: %s not found", ECHO_HOST);
        break;
    case API_EVENT_ID_SOCKET_CONNECTED:
        if ((int)event->param1 == echoSocket) {
            OnEchoConnected();
        }
        break;
    case API_EVENT_ID_SOCKET_RECEIVED:
        if ((int)event->param1 == echoSocket) {
            OnEchoReceived();
        }
        break;
    case API_EVENT_ID_SOCKET_ERROR:
        if ((int)event->param1 == echoSocket) {
            Trace(0, "demo: TCP echo error %d", (int)event->param2);
            CloseEcho();
        }
        break;
    case API_EVENT_ID_SOCKET_CLOSED:
        if ((int)event->param1 == echoSocket) {
            Trace(0, "demo: TCP echo closed by the server, %d bytes back", echoReceived);
            echoSocket = -1;
        }
        break;
    case API_EVENT_ID_SOCKET_SENT:
        break;
    case API_EVENT_ID_POWER_INFO:
    case API_EVENT_ID_SIGNAL_QUALITY:
        break;   /* the battery's and the signal's reports come every few seconds; the sample has no use for them */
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
