// The MQTT family (slots 207-215): lwIP's MQTT client, reached through the wrappers that run each
// call in "CFW". The broker's name is looked up first; a lookup that asks a server goes on in the
// "API Main Task" (OnMqttDns). Each client keeps the record that relays its connection callback, so
// that two clients' statuses never cross. Arguments that lwIP would take for a fault of its caller
// are refused here with MQTT_ERROR_PARAM.
#include <cstring>
#include <initializer_list>

#include "api_mqtt.h"
#include "altcp_tls_config3.h"
#include "api_os.h"
#include "api_ssl.h"
#include "cfw_events.h"
#include "cfw_tcpip.h"
#include "hal_critical_section.h"
#include "lwip_mqtt.h"
#include "mbedtls/debug.h"
#include "sdk_core.h"

struct MQTT_Dns_Req_t;

namespace {

// What relays lwIP's connection callback to the application's.
struct MQTT_Connection_Callback_Param_t {
    MQTT_Client_t* client;
    MQTT_Connection_Callback_t callback;
    void* arg;
};

// A request's callback and its argument, while lwIP holds the request: lwIP's callback passes its
// error as err_t, the application's as MQTT_Error_t.
struct RequestRelay {
    MQTT_Request_Callback_t callback;
    void* arg;
    bool busy;
};

}   // namespace

struct MQTT_Client_t {
    mqtt_client_t* mqttClient;
    altcp_tls_config* sslConfig;              // the TLS configuration of the current session
    MQTT_Connection_Callback_Param_t relay;   // this client's connection callback
    MQTT_Dns_Req_t* lookup;                   // the connect waiting for its broker's address
    bool answering;                           // OnMqttDns is connecting it
    bool destroyed;                           // destroyed meanwhile: OnMqttDns frees it
    RequestRelay requests[MQTT_REQ_MAX_IN_FLIGHT];
};

// One connect waiting for its broker's address; `client` NULL once the client has gone.
struct MQTT_Dns_Req_t {
    UINT16 port;
    MQTT_Client_t* client;
    MQTT_Connect_Info_t connectionInfo;
    MQTT_Connection_Callback_t callback;
    void* arg;
};

namespace {

constexpr UINT8 kAnyContext = 0xFF;
constexpr UINT8 kAnySim = 0xFF;
constexpr size_t kMaxString = 0xFFFF;     // a string of the protocol
constexpr size_t kMaxWillString = 0xFF;   // will topic and message, as lwIP builds them
constexpr size_t kMaxTopic = 0xFFFF - 2;
constexpr size_t kMaxRemaining = 0xFFFF;   // what lwIP's packets carry after the fixed header
constexpr uint8_t kMaxQos = 2;

MQTT_Error_t Error(err_t err) { return static_cast<MQTT_Error_t>(err); }

void OnRequest(void* arg, err_t err)
{
    auto* relay = static_cast<RequestRelay*>(arg);
    MQTT_Request_Callback_t callback = nullptr;
    void* callbackArg = nullptr;
    {
        CriticalSection cs;
        callback = relay->callback;
        callbackArg = relay->arg;
        relay->busy = false;
    }
    if (callback != nullptr) { callback(callbackArg, Error(err)); }
}

// A relay for a new request; NULL when every one is taken (as many as lwIP's requests).
RequestRelay* TakeRelay(MQTT_Client_t* client, MQTT_Request_Callback_t callback, void* arg)
{
    CriticalSection cs;
    for (RequestRelay& r : client->requests) {
        if (!r.busy) {
            r = RequestRelay{callback, arg, true};
            return &r;
        }
    }
    return nullptr;
}

void GiveBack(RequestRelay* relay)
{
    CriticalSection cs;
    relay->busy = false;
}

// lwIP drops its requests without calling them when the session ends or a new one starts.
void DropRelays(MQTT_Client_t* client)
{
    CriticalSection cs;
    for (RequestRelay& r : client->requests) {
        r.busy = false;
    }
}

// Runs a request with its callback behind a relay.
template <typename Call>
MQTT_Error_t WithRelay(MQTT_Client_t* client, MQTT_Request_Callback_t callback, void* arg, Call call)
{
    if (callback == nullptr) { return Error(call(nullptr, nullptr)); }
    RequestRelay* relay = TakeRelay(client, callback, arg);
    if (relay == nullptr) { return MQTT_ERROR_MEM; }
    const err_t err = call(OnRequest, relay);
    if (err != ERR_OK) { GiveBack(relay); }
    return Error(err);
}

// Bytes of `text` when it has `min` to `max` of them, else -1 (NULL too).
long Length(const char* text, size_t min, size_t max)
{
    if (text == nullptr) { return -1; }
    const size_t n = strnlen(text, max + 1);
    return n >= min && n <= max ? static_cast<long>(n) : -1;
}

// The CONNECT's fields as lwIP checks them, and its length after the fixed header.
bool ConnectInfoFits(const MQTT_Connect_Info_t& info)
{
    const long id = Length(info.client_id, 0, kMaxString);
    if (id < 0) { return false; }
    size_t remaining = 10 + 2 + static_cast<size_t>(id);
    if (info.will_topic != nullptr && info.will_msg != nullptr) {
        const long topic = Length(info.will_topic, 1, kMaxWillString);
        const long msg = Length(info.will_msg, 0, kMaxWillString);
        if (topic < 0 || msg < 0 || info.will_qos > kMaxQos) { return false; }
        remaining += 4 + static_cast<size_t>(topic + msg);
    }
    for (const char* text : {info.client_user, info.client_pass}) {
        if (text == nullptr) { continue; }
        const long n = Length(text, 1, kMaxString);
        if (n < 0) { return false; }
        remaining += 2 + static_cast<size_t>(n);
    }
    return remaining <= kMaxRemaining;
}

static_assert(int{MQTT_SSL_VERIFY_MODE_NONE} == SSL_VERIFY_MODE_NONE &&
              int{MQTT_SSL_VERIFY_MODE_OPTIONAL} == SSL_VERIFY_MODE_OPTIONAL &&
              int{MQTT_SSL_VERIFY_MODE_REQUIRED} == SSL_VERIFY_MODE_REQUIRED);

// A known verify mode; a verifying one needs the broker's name: without it any server the CA
// certified would pass.
bool TlsInfoOk(const MQTT_Connect_Info_t& info)
{
    return !info.use_ssl || sdk::TlsVerifyOk(sdk::Raw(info.ssl_verify_mode), info.broker_hostname);
}

void OnMqttConnection(mqtt_client_t* mqttClient, void* arg, mqtt_connection_status_t status)
{
    auto* relay = static_cast<MQTT_Connection_Callback_Param_t*>(arg);
    (void)Trace0(1, "mqtt connection callback, status:%d", static_cast<int>(status));
    if (status != MQTT_CONNECT_ACCEPTED) { DropRelays(relay->client); }
    auto reported = static_cast<MQTT_Connection_Status_t>(status);
    // Optional verification lets the session go on whatever the check found: the application
    // learns it here.
    if (status == MQTT_CONNECT_ACCEPTED && altcp_tls_unverified3(mqttClient->conn) != 0) {
        reported = MQTT_CONNECTION_ACCEPTED_UNVERIFIED;
    }
    if (relay->callback != nullptr) { relay->callback(relay->client, relay->arg, reported); }
}

// The connect step, once the broker's address is known. `reported`: the outcome has already gone
// to the callback (no TLS configuration could be made).
MQTT_Error_t MqttConnect(MQTT_Client_t* client, const ip_addr_t* server_ip, UINT16 port,
                         const MQTT_Connect_Info_t& connectInfo, MQTT_Connection_Callback_t callback, void* arg,
                         bool* reported = nullptr)
{
    // A client in a session keeps it, its callback record and its TLS configuration; otherwise the
    // previous configuration goes, nothing of the core using it any more.
    if (!lwip_mqtt_client_is_idle(client->mqttClient)) {
        (void)Trace0(1, "lwip_mqtt_connect() - err = %d\n", static_cast<int>(ERR_ISCONN));
        return MQTT_ERROR_ISCONN;
    }
    altcp_tls_free_config3(client->sslConfig);
    client->sslConfig = nullptr;
    if (connectInfo.use_ssl) {
        (void)Trace0(1, "MQTT use ssl");
        mbedtls_debug_set_threshold(4);
        client->sslConfig = altcp_tls_create_config_client3(
            sdk::TlsVerifyMode(sdk::Raw(connectInfo.ssl_verify_mode)), connectInfo.ca_cert, connectInfo.ca_crl,
            connectInfo.client_cert, connectInfo.client_key, connectInfo.client_key_passwd, connectInfo.broker_hostname,
            connectInfo.ssl_min_version, connectInfo.ssl_max_version, connectInfo.entropy_custom);
        if (client->sslConfig == nullptr) {
            (void)Trace0(1, "malloc fail");
            if (callback != nullptr) { callback(client, arg, MQTT_CONNECTION_MEM_FAIL); }
            if (reported != nullptr) { *reported = true; }
            return MQTT_ERROR_MEM;
        }
    } else {
        (void)Trace0(1, "MQTT not use ssl");
    }
    mqtt_connect_client_info_t info{};
    info.client_id = connectInfo.client_id;
    info.client_user = connectInfo.client_user;
    info.client_pass = connectInfo.client_pass;
    info.keep_alive = connectInfo.keep_alive;
    info.will_topic = connectInfo.will_topic;
    info.will_msg = connectInfo.will_msg;
    info.will_qos = connectInfo.will_qos;
    info.will_retain = connectInfo.will_retain;
    info.tls_config = client->sslConfig;
    {
        // The record belongs to the client: lwIP calls it from "CFW" only after the connect below.
        CriticalSection cs;
        client->relay = MQTT_Connection_Callback_Param_t{client, callback, arg};
    }
    const err_t err = lwip_mqtt_connect(client->mqttClient, server_ip, port, OnMqttConnection, &client->relay, &info,
                                        connectInfo.clean_session);
    if (err != ERR_OK) {
        (void)Trace0(1, "lwip_mqtt_connect() - err = %d\n", static_cast<int>(err));
        return Error(err);
    }
    DropRelays(client);   // lwIP starts its new session without requests
    return MQTT_ERROR_NONE;
}

void FreeRequest(MQTT_Dns_Req_t* req) { (void)OS_Free(req); }

void FreeClient(MQTT_Client_t* client)
{
    lwip_mqtt_client_free(client->mqttClient);
    altcp_tls_free_config3(client->sslConfig);
    (void)OS_Free(client);
}

// The lookup's answer, in the "API Main Task". A client destroyed meanwhile is not connected.
void OnMqttDns(void* param)
{
    auto* record = static_cast<COS_EVENT*>(param);
    auto* req = reinterpret_cast<MQTT_Dns_Req_t*>(record->nParam3);
    MQTT_Client_t* client = nullptr;
    {
        CriticalSection cs;
        client = req->client;
        if (client != nullptr) {
            client->lookup = nullptr;
            client->answering = true;
        }
    }
    if (client == nullptr) {
        (void)Trace0(1, "MQTT dns answer for a destroyed client, dropped");
    } else if (record->nEventId == EV_CFW_DNS_RESOLV_SUC_IND) {
        const auto* address = reinterpret_cast<const ip_addr_t*>(record->nParam1);
        bool reported = false;
        const MQTT_Error_t err =
            MqttConnect(client, address, req->port, req->connectionInfo, req->callback, req->arg, &reported);
        if (err != MQTT_ERROR_NONE && !reported && req->callback != nullptr) {
            req->callback(client, req->arg, static_cast<MQTT_Connection_Status_t>(err));
        }
    } else if (req->callback != nullptr) {
        req->callback(client, req->arg, MQTT_CONNECTION_DNS_FAIL);
    }
    FreeRequest(req);
    (void)OS_Free(record);
    if (client == nullptr) { return; }
    bool destroyed = false;
    {
        CriticalSection cs;
        client->answering = false;
        destroyed = client->destroyed;
    }
    if (destroyed) { FreeClient(client); }
}

}   // namespace

extern "C" MQTT_Client_t* MQTT_ClientNew(void)
{
    auto* client = static_cast<MQTT_Client_t*>(OS_Malloc(sizeof(MQTT_Client_t)));
    if (client == nullptr) { return nullptr; }
    *client = MQTT_Client_t{};
    client->mqttClient = lwip_mqtt_client_new();
    if (client->mqttClient == nullptr) {
        (void)OS_Free(client);
        return nullptr;
    }
    (void)Trace0(1, "MQTT_ClientNew end, %d", static_cast<int>(sizeof(mqtt_client_t)));
    return client;
}

// A connected client is disconnected first, and a connect still waiting for its broker's address is
// left to end without connecting.
extern "C" void MQTT_ClientDestroy(MQTT_Client_t* client)
{
    if (client == nullptr) { return; }
    {
        CriticalSection cs;
        if (client->lookup != nullptr) { client->lookup->client = nullptr; }
        client->lookup = nullptr;
        // Destroyed while its lookup's answer connects it (from a callback of that step, or by
        // a more urgent task): the answer frees it when the step is over.
        if (client->answering) {
            client->destroyed = true;
            return;
        }
    }
    FreeClient(client);
}

extern "C" MQTT_Error_t MQTT_Connect(MQTT_Client_t* client, const char* domainOrIp, uint16_t port,
                                     MQTT_Connection_Callback_t callback, void* arg,
                                     const MQTT_Connect_Info_t* connectInfo)
{
    if (client == nullptr || domainOrIp == nullptr || connectInfo == nullptr || !ConnectInfoFits(*connectInfo) ||
        !TlsInfoOk(*connectInfo)) {
        (void)Trace0(1, "MQTT_Connect param error");
        return MQTT_ERROR_PARAM;
    }
    auto* req = static_cast<MQTT_Dns_Req_t*>(OS_Malloc(sizeof(MQTT_Dns_Req_t)));
    if (req == nullptr) { return MQTT_ERROR_MEM; }
    *req = MQTT_Dns_Req_t{port, client, *connectInfo, callback, arg};
    {
        CriticalSection cs;
        if (client->lookup != nullptr) {
            FreeRequest(req);
            return MQTT_ERROR_ISCONN;
        }
        client->lookup = req;
    }
    ip_addr_t address{};
    const e_resolv_result r =
        CFW_GethostbynameEX(const_cast<char*>(domainOrIp), &address, kAnyContext, kAnySim, OnMqttDns, req);
    if (r == RESOLV_QUERY_QUEUED) {
        (void)Trace0(1, "MQTT_Connect RESOLV_QUERY_QUEUED");
        return MQTT_ERROR_NONE;
    }
    {
        CriticalSection cs;
        client->lookup = nullptr;
    }
    FreeRequest(req);
    if (r != RESOLV_COMPLETE) {
        (void)Trace0(1, "MQTT_Connect RESOLV_QUERY_INVALID");
        return MQTT_ERROR_DNS;
    }
    (void)Trace0(1, "MQTT_Connect RESOLV_COMPLETE");
    return MqttConnect(client, &address, port, *connectInfo, callback, arg);
}

extern "C" MQTT_Error_t MQTT_Disconnect(MQTT_Client_t* client)
{
    if (client != nullptr) {
        lwip_mqtt_disconnect(client->mqttClient);
        DropRelays(client);
    }
    return MQTT_ERROR_NONE;
}

extern "C" void MQTT_SetInPubCallback(MQTT_Client_t* client, MQTT_InPub_Callback_t inpubCallback,
                                      MQTT_InPub_Data_Callback_t dataInpubCallback, void* arg)
{
    if (client == nullptr) { return; }
    lwip_mqtt_set_inpub_callback(client->mqttClient, inpubCallback, dataInpubCallback, arg);
}

namespace {

MQTT_Error_t SubUnsub(MQTT_Client_t* client, const char* topic, uint8_t qos, MQTT_Request_Callback_t callback,
                      void* arg, uint8_t sub)
{
    const long n = Length(topic, 1, kMaxTopic);
    if (client == nullptr || n < 0 || qos > kMaxQos || static_cast<size_t>(n) + 5 > kMaxRemaining) {
        (void)Trace0(1, sub ? "MQTT_Subscribe param error" : "MQTT_Unsubscribe param error");
        return MQTT_ERROR_PARAM;
    }
    return WithRelay(client, callback, arg, [&](mqtt_request_cb_t cb, void* relay) {
        return lwip_mqtt_sub_unsub(client->mqttClient, topic, qos, cb, relay, sub);
    });
}

}   // namespace

extern "C" MQTT_Error_t MQTT_Subscribe(MQTT_Client_t* client, const char* topic, uint8_t qos,
                                       MQTT_Request_Callback_t callback, void* arg)
{
    return SubUnsub(client, topic, qos, callback, arg, 1);
}

extern "C" MQTT_Error_t MQTT_Unsubscribe(MQTT_Client_t* client, const char* topic, MQTT_Request_Callback_t callback,
                                         void* arg)
{
    return SubUnsub(client, topic, 0, callback, arg, 0);
}

// lwIP sends each message once, so `dup` is never set on the wire.
extern "C" MQTT_Error_t MQTT_Publish(MQTT_Client_t* client, const char* topic, const void* payload, uint16_t payloadLen,
                                     uint8_t dup, uint8_t qos, uint8_t retain, MQTT_Request_Callback_t callback,
                                     void* arg)
{
    (void)dup;
    const long n = Length(topic, 1, kMaxTopic);
    const size_t remaining = static_cast<size_t>(n) + 2 + (qos > 0 ? 2 : 0) + payloadLen;
    if (client == nullptr || n < 0 || qos > kMaxQos || remaining > kMaxRemaining ||
        (payload == nullptr && payloadLen > 0)) {
        (void)Trace0(1, "MQTT_Publish param error");
        return MQTT_ERROR_PARAM;
    }
    return WithRelay(client, callback, arg, [&](mqtt_request_cb_t cb, void* relay) {
        return lwip_mqtt_publish(client->mqttClient, topic, payload, payloadLen, qos, retain, cb, relay);
    });
}

extern "C" uint8_t MQTT_IsConnected(MQTT_Client_t* client)
{
    if (client == nullptr) { return 0; }
    return lwip_mqtt_client_is_connected(client->mqttClient);
}
