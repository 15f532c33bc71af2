/* A sample application: a main task that receives the firmware's events, and, once the module
 * has powered on, a worker task of its own, a timer that ticks three times, and UART1 echoing
 * what it receives. Once registered it prints the registration and the operator, the IMEI and the
 * ICCID, runs the circuit-switched steps (demo_cs.c), then attaches to GPRS, activates its context on APN "internet" and prints the address it got.
 * With the context active it looks up "echo.test" and sends a line to the TCP echo service (port 7)
 * at that address, printing the address and how many bytes came back. After the echo it fetches
 * a page over HTTPS from "web.test" with the TLS calls and prints its status line and length,
 * then holds an MQTT session over TLS with the broker "mqtt.test": it subscribes to its topics,
 * publishes one message and prints every message that comes in (its own included). Both TLS
 * steps check the server's certificate and name against the CA the file "/demo_ca.pem" holds
 * (written there by the user); without that file they do not start. A step that fails is printed
 * with its result, and the rest of the application runs on. */
#include "demo_cs.h"
#include "sdk_app.h"
#include "demo_fota.h"

#define MAIN_TASK_STACK_WORDS    8192    /* the TLS handshake runs in the main task */
#define MAIN_TASK_PRIORITY       0
#define WORKER_TASK_STACK_WORDS  1024
#define WORKER_TASK_PRIORITY     1
#define TICK_MS                  1000
#define TICKS                    3
#define ECHO_BAUD                115200
#define ATTACH_CHECK_MS          3000
#define ATTACH_CHECKS            20
#define IP_TEXT_SIZE             16
#define LOOKUP_TRIES             2       /* a failed lookup is asked once more (see OnLookupFailed) */
#define ECHO_HOST                "echo.test"
#define ECHO_PORT                7       /* the echo service's well-known port */
#define ECHO_LINE                "hello, echo\n"
#define ECHO_LINE_LENGTH         12
#define ECHO_BUFFER_SIZE         32
#define CA_FILE                  "/demo_ca.pem"
#define CA_SIZE                  4096
#define WEB_HOST                 "web.test"
#define WEB_PORT                 "443"
#define WEB_REQUEST              "GET /index.html HTTP/1.0\r\nHost: " WEB_HOST "\r\n\r\n"
#define WEB_READ_MS              10000
#define WEB_BUFFER_SIZE          512
#define STATUS_LINE_SIZE         64
#define MQTT_HOST                "mqtt.test"
#define MQTT_PORT                8883
#define MQTT_KEEP_ALIVE_S        60
#define MQTT_TOPICS              "hx41/demo/#"
#define MQTT_OUT_TOPIC           "hx41/demo/out"
#define MQTT_IN_TOPIC            "hx41/demo/in"
#define MQTT_OUT_MESSAGE         "hello from the module"
#define MQTT_TEXT_SIZE           64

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
static bool echoFinished;
static bool webLookup;   /* the lookup under way is the web server's (a failed one names no host) */
static int lookupTries;  /* of the lookup under way */
static char caText[CA_SIZE];
static bool caTried;
static bool caLoaded;
static MQTT_Client_t* mqttClient;
static MQTT_Connect_Info_t mqttInfo;   /* the client keeps using it while it looks the broker up */
static char inTopic[MQTT_TEXT_SIZE];
static char inMessage[MQTT_TEXT_SIZE];
static uint32_t inLength;

static void StartHttps(void);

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

/* However the echo ended, the TLS steps follow, once. */
static void FinishEcho(void)
{
    if (echoFinished) {
        return;
    }
    echoFinished = true;
    StartHttps();
}

static void CloseEcho(void)
{
    if (echoSocket >= 0 && !Socket_TcpipClose(echoSocket)) {
        Trace(0, "demo: TCP echo not closed, error %d", Socket_GetLastError());
    }
    echoSocket = -1;
    FinishEcho();
}

static void ConnectEcho(const char* address)
{
    Trace(0, "demo: %s is %s", ECHO_HOST, address);
    echoReceived = 0;
    echoSocket = Socket_TcpipConnect(TCP, address, ECHO_PORT);
    if (echoSocket < 0) {
        Trace(0, "demo: TCP echo not connected, result %d", echoSocket);
        FinishEcho();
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

static void LookUpEcho(void)
{
    char address[IP_TEXT_SIZE] = {0};
    DNS_Status_t status = DNS_GetHostByName(ECHO_HOST, address);
    if (status == DNS_STATUS_OK) {
        ConnectEcho(address);
    } else if (status != DNS_STATUS_WAIT) {
        Trace(0, "demo: %s not looked up, result %d", ECHO_HOST, (int)status);
        FinishEcho();
    }
}

/* With the context active: the echo server's name is looked up, once. An answer already known
 * comes at once, one asked of the network with API_EVENT_ID_DNS_SUCCESS or _ERROR. */
static void StartEcho(void)
{
    if (echoStarted) {
        return;
    }
    echoStarted = true;
    lookupTries = 1;
    LookUpEcho();
}

static int TextLength(const char* text)
{
    int n = 0;
    while (text[n] != '\0') {
        ++n;
    }
    return n;
}

static bool SameText(const char* a, const char* b)
{
    int i = 0;
    while (a[i] != '\0' && a[i] == b[i]) {
        ++i;
    }
    return a[i] == b[i];
}

/* Copies at most size - 1 bytes of `from` and ends the copy. */
static void CopyText(char* to, int size, const uint8_t* from, int length)
{
    int n = length < size - 1 ? length : size - 1;
    for (int i = 0; i < n; ++i) {
        to[i] = (char)from[i];
    }
    to[n] = '\0';
}

/* The CA both TLS steps check their server against, read once from the file system. */
static bool LoadCa(void)
{
    int32_t fd;
    int32_t got;
    if (caTried) {
        return caLoaded;
    }
    caTried = true;
    fd = API_FS_Open(CA_FILE, O_RDONLY, 0);
    if (fd < 0) {
        Trace(0, "demo: no CA in %s, result %d", CA_FILE, (int)fd);
        return false;
    }
    got = API_FS_Read(fd, (uint8_t*)caText, CA_SIZE - 1);
    API_FS_Close(fd);
    if (got <= 0 || got >= CA_SIZE - 1) {
        Trace(0, "demo: CA in %s not read, result %d", CA_FILE, (int)got);
        return false;
    }
    caText[got] = '\0';
    caLoaded = true;
    return true;
}

/* The answer's head is read up to its blank line: the status line is kept and the bytes after
 * the blank line are counted as the page. */
typedef struct {
    char status[STATUS_LINE_SIZE];
    int statusLength;
    bool statusDone;
    int headMatched;   /* how much of "\r\n\r\n" the last bytes matched */
    bool headDone;
    int pageBytes;
} HttpsAnswer;

static void TakeAnswer(HttpsAnswer* answer, const uint8_t* bytes, int length)
{
    static const char blankLine[] = "\r\n\r\n";
    for (int i = 0; i < length; ++i) {
        char c = (char)bytes[i];
        if (answer->headDone) {
            ++answer->pageBytes;
            continue;
        }
        if (!answer->statusDone) {
            if (c == '\r' || c == '\n') {
                answer->statusDone = true;
            } else if (answer->statusLength < STATUS_LINE_SIZE - 1) {
                answer->status[answer->statusLength++] = c;
            }
        }
        if (c == blankLine[answer->headMatched]) {
            answer->headDone = ++answer->headMatched == 4;
        } else {
            answer->headMatched = c == '\r' ? 1 : 0;
        }
    }
}

/* One GET over TLS; the server ends the answer by closing the session. */
static void FetchPage(SSL_Config_t* config, const char* address)
{
    static uint8_t request[] = WEB_REQUEST;
    static uint8_t buffer[WEB_BUFFER_SIZE];
    static HttpsAnswer answer;
    int got;
    SSL_Error_t error = SSL_Connect(config, address, WEB_PORT);
    if (error != SSL_ERROR_NONE) {
        Trace(0, "demo: HTTPS not connected, result %d", (int)error);
        return;
    }
    got = SSL_Write(config, request, (int)sizeof request - 1, WEB_READ_MS);
    if (got != (int)sizeof request - 1) {
        Trace(0, "demo: HTTPS request not written, result %d", got);
        return;
    }
    answer.statusLength = 0;
    answer.statusDone = false;
    answer.headMatched = 0;
    answer.headDone = false;
    answer.pageBytes = 0;
    while ((got = SSL_Read(config, buffer, sizeof buffer, WEB_READ_MS)) > 0) {
        TakeAnswer(&answer, buffer, got);
    }
    if (!answer.headDone) {
        Trace(0, "demo: HTTPS no complete answer, result %d", got);
        return;
    }
    answer.status[answer.statusLength] = '\0';
    Trace(0, "demo: HTTPS %s, %d bytes", answer.status, answer.pageBytes);
}

static void StartMqtt(void);

static void RunHttps(const char* address)
{
    SSL_Config_t config = {caText, NULL, NULL, NULL, NULL, WEB_HOST, SSL_VERSION_TLSv1_2, SSL_VERSION_TLSv1_2,
                           SSL_VERIFY_MODE_REQUIRED, "hx41 demo", NULL};
    SSL_Error_t error;
    Trace(0, "demo: %s is %s", WEB_HOST, address);
    error = SSL_Init(&config);
    if (error != SSL_ERROR_NONE) {
        Trace(0, "demo: HTTPS not set up, result %d", (int)error);
    } else {
        FetchPage(&config, address);
        SSL_Close(&config);
        SSL_Destroy(&config);
    }
    StartMqtt();
}

static void LookUpWeb(void)
{
    char address[IP_TEXT_SIZE] = {0};
    DNS_Status_t status = DNS_GetHostByName(WEB_HOST, address);
    webLookup = status == DNS_STATUS_WAIT;   /* its answer comes to this task after this returns */
    if (status == DNS_STATUS_OK) {
        RunHttps(address);
    } else if (status != DNS_STATUS_WAIT) {
        Trace(0, "demo: %s not looked up, result %d", WEB_HOST, (int)status);
        StartMqtt();
    }
}

/* The web server's name is looked up as the echo server's was. */
static void StartHttps(void)
{
    if (!LoadCa()) {
        Trace(0, "demo: HTTPS not started, no CA");
        StartMqtt();
        return;
    }
    lookupTries = 1;
    LookUpWeb();
}

/* The resolver gives a name 7 s. The first packets of a fresh context can take most of that
 * alone: an uplink TBF that the network gave up on before its assignment reached the module is
 * only ended by the module's 5-s wait for its next block, and the packet waits for a new one. A
 * failed lookup is therefore asked once more before its step is given up. */
static void OnLookupFailed(void)
{
    const bool web = webLookup;
    const char* host = web ? WEB_HOST : ECHO_HOST;
    webLookup = false;
    if (lookupTries < LOOKUP_TRIES) {
        ++lookupTries;
        Trace(0, "demo: %s not found, asking again", host);
        if (web) {
            LookUpWeb();
        } else {
            LookUpEcho();
        }
        return;
    }
    Trace(0, "demo: %s not found", host);
    if (web) {
        StartMqtt();
    } else {
        FinishEcho();
    }
}

/* The MQTT callbacks run in the framework's task. The download follows the session once its
 * publish is acknowledged and the host's message has come. */
static bool mqttPublished;
static bool mqttHostHeard;

static void MqttStepsDone(void)
{
    if (mqttPublished && mqttHostHeard) {
        HastenFirmwareDownload(mainTaskHandle);
    }
}

static void OnPublished(void* arg, MQTT_Error_t err)
{
    (void)arg;
    if (err == MQTT_ERROR_NONE) {
        Trace(0, "demo: MQTT published to %s", MQTT_OUT_TOPIC);
        mqttPublished = true;
        MqttStepsDone();
    } else {
        Trace(0, "demo: MQTT not published, result %d", (int)err);
    }
}

static void OnSubscribed(void* arg, MQTT_Error_t err)
{
    static const char message[] = MQTT_OUT_MESSAGE;
    MQTT_Error_t sent;
    (void)arg;
    if (err != MQTT_ERROR_NONE) {
        Trace(0, "demo: MQTT not subscribed, result %d", (int)err);
        return;
    }
    Trace(0, "demo: MQTT subscribed to %s", MQTT_TOPICS);
    sent = MQTT_Publish(mqttClient, MQTT_OUT_TOPIC, message, (uint16_t)(sizeof message - 1), 0, 1, 0, OnPublished,
                        NULL);
    if (sent != MQTT_ERROR_NONE) {
        Trace(0, "demo: MQTT not published, result %d", (int)sent);
    }
}

static void OnMqttConnection(MQTT_Client_t* client, void* arg, MQTT_Connection_Status_t status)
{
    MQTT_Error_t err;
    (void)arg;
    if (status != MQTT_CONNECTION_ACCEPTED) {
        Trace(0, "demo: MQTT session ended, status %d", (int)status);
        return;
    }
    Trace(0, "demo: MQTT connected to %s", MQTT_HOST);
    err = MQTT_Subscribe(client, MQTT_TOPICS, 1, OnSubscribed, NULL);
    if (err != MQTT_ERROR_NONE) {
        Trace(0, "demo: MQTT not subscribed, result %d", (int)err);
    }
}

/* An incoming message: its topic first, then its bytes in fragments, the last one flagged. Only
 * the beginning of each is kept for printing. */
static void OnIncoming(void* arg, const char* topic, uint32_t payloadLen)
{
    (void)arg;
    (void)payloadLen;
    CopyText(inTopic, MQTT_TEXT_SIZE, (const uint8_t*)topic, TextLength(topic));
    inMessage[0] = '\0';
    inLength = 0;
}

static void OnIncomingData(void* arg, const uint8_t* data, uint16_t len, uint8_t flags)
{
    int kept = TextLength(inMessage);
    (void)arg;
    CopyText(inMessage + kept, MQTT_TEXT_SIZE - kept, data, len);
    inLength += len;
    if ((flags & MQTT_FLAG_DATA_LAST) != 0) {
        Trace(0, "demo: MQTT message on %s, %u bytes: %s", inTopic, (unsigned)inLength, inMessage);
        if (SameText(inTopic, MQTT_IN_TOPIC)) {
            mqttHostHeard = true;
            MqttStepsDone();
        }
    }
}

static void StartMqtt(void)
{
    MQTT_Error_t err;
    ScheduleFirmwareDownload(mainTaskHandle);
    if (!caLoaded) {
        Trace(0, "demo: MQTT not started, no CA");
        return;
    }
    mqttClient = MQTT_ClientNew();
    if (mqttClient == NULL) {
        Trace(0, "demo: MQTT client not made");
        return;
    }
    mqttInfo.client_id = "hx41-demo";
    mqttInfo.keep_alive = MQTT_KEEP_ALIVE_S;
    mqttInfo.clean_session = 1;
    mqttInfo.use_ssl = true;
    mqttInfo.ssl_verify_mode = MQTT_SSL_VERIFY_MODE_REQUIRED;
    mqttInfo.ca_cert = caText;
    mqttInfo.broker_hostname = MQTT_HOST;
    mqttInfo.ssl_min_version = MQTT_SSL_VERSION_TLSv1_2;
    mqttInfo.ssl_max_version = MQTT_SSL_VERSION_TLSv1_2;
    mqttInfo.entropy_custom = "hx41 demo";
    MQTT_SetInPubCallback(mqttClient, OnIncoming, OnIncomingData, NULL);
    err = MQTT_Connect(mqttClient, MQTT_HOST, MQTT_PORT, OnMqttConnection, NULL, &mqttInfo);
    if (err != MQTT_ERROR_NONE) {
        Trace(0, "demo: MQTT not connected, result %d", (int)err);
    }
}

static void OnActive(void)
{
    ShowAddress();
    StartEcho();
}

/* The context on APN "internet", once started. The attach state reads 1 from the moment the attach
 * is asked for, and the framework refuses the activation until the network has accepted it (the
 * circuit-switched steps may have held the radio for a minute meanwhile): a refused start is
 * asked again at the next check or at the attach's event. An already active context gives no
 * event: its address is shown at once. TRUE when the activation started or is done. */
static bool Activate(void)
{
    Network_PDP_Context_t context = {"internet", "", ""};
    uint8_t active = 0;
    if (activating) {
        return true;
    }
    if (!Network_StartActive(context)) {
        return false;
    }
    activating = true;
    if (Network_GetActiveStatus(&active) && active != 0) {
        OnActive();
    }
    return true;
}

/* The stack may attach by itself, which gives the application no event: the attach state is
 * read again until the context could be started. */
static void CheckAttach(void* param)
{
    uint8_t attached = 0;
    bool attachSeen = Network_GetAttachStatus(&attached) && attached == 1;
    (void)param;
    if (activating || (attachSeen && Activate())) {
        return;
    }
    if (++attachChecks < ATTACH_CHECKS) {
        OS_StartCallbackTimer(mainTaskHandle, ATTACH_CHECK_MS, CheckAttach, NULL);
    } else if (attachSeen) {
        Trace(0, "demo: context not activated");
    } else {
        Trace(0, "demo: not attached");
    }
}

static void StartGprs(void)
{
    if (!Network_StartAttach()) {
        Trace(0, "demo: attach not started");
    }
    attachChecks = 0;
    OS_StartCallbackTimer(mainTaskHandle, ATTACH_CHECK_MS, CheckAttach, NULL);
}

static void OnRegistered(const char* where)
{
    ShowRegistration(where);
    ShowIdentity();
    DemoCs_Start(mainTaskHandle, StartGprs);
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
        if (!Activate() && attachChecks >= ATTACH_CHECKS) {
            Trace(0, "demo: context not activated");
        }
        break;
    case API_EVENT_ID_NETWORK_ACTIVATED:
        OnActive();
        break;
    case API_EVENT_ID_DNS_SUCCESS:
        if (webLookup) {
            webLookup = false;
            if (event->pParam2 != NULL) {
                RunHttps((const char*)event->pParam2);
            } else {
                Trace(0, "demo: %s found without an address", WEB_HOST);
                StartMqtt();
            }
        } else if (event->pParam2 != NULL) {
            ConnectEcho((const char*)event->pParam2);
        } else {
            Trace(0, "demo: %s found without an address", ECHO_HOST);
            FinishEcho();
        }
        break;
    case API_EVENT_ID_DNS_ERROR:
        OnLookupFailed();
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
            FinishEcho();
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
            if (!DemoCs_OnEvent(event)) {
                EventDispatch(event);
            }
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
