// The MQTT client's calls from any task: each fills a message on the caller's stack, posts the
// matching core function to "CFW" and waits on a semaphore of its own until the function has stored
// the result. In "CFW" itself (an MQTT callback calling back into the client) the core function
// runs in place: the message it would wait for could only run in the task that waits.
//
// What the core keeps of a client after it has let go of it (a closing connection still polls it)
// reaches it only while the client lives and owns that connection. lwIP's parser of received
// packets keeps no state of its own across the segments it is given beyond its 128-byte header
// buffer: a segment that ends before that buffer is full loses the bytes copied so far, and a
// packet length of more than four bytes shifts past 32 bits. The stream is therefore handed to it
// in pieces that end only between packets, in a fixed header, or where that buffer is full (the
// bytes after the last such point, fewer than 128, wait for the next segment), and a packet
// length of more than four bytes ends the session.
#include "lwip_mqtt.h"

#include <cstring>

#include "altcp_tls_config3.h"
#include "hal_critical_section.h"
#include "lwip/altcp.h"
#include "lwip/tcpip.h"
#include "net_core.h"
#include "net_trace.h"

namespace {

// Where the received stream is, packet by packet.
struct Framing {
    bool inLength = false;   // within a remaining-length field
    u8_t lengthBytes = 0;    // of that field, so far
    u8_t headerLength = 0;   // type byte and length field of the current packet
    u32_t remaining = 0;     // body bytes still to come
    u32_t bodySeen = 0;      // body bytes so far
};

// Advances over one byte; false at a length field's fifth byte.
bool Step(Framing& f, u8_t b)
{
    if (!f.inLength && f.remaining == 0) {   // a type byte
        f = Framing{true, 0, 1, 0, 0};
        return true;
    }
    if (f.inLength) {
        f.remaining |= static_cast<u32_t>(b & 0x7F) << (7 * f.lengthBytes);
        ++f.lengthBytes;
        ++f.headerLength;
        if ((b & 0x80) != 0) { return f.lengthBytes < 4; }
        f.inLength = false;
        return true;
    }
    --f.remaining;
    ++f.bodySeen;
    return true;
}

// Whether lwIP's parser may be handed a piece that ends here.
bool MayEndHere(const Framing& f)
{
    if (f.inLength || f.remaining == 0) { return true; }
    return f.bodySeen % (MQTT_VAR_HEADER_BUFFER_LEN - f.headerLength) == 0;
}

// A client and what the guards keep of it; lwIP's record comes first (mqtt_client_connect wipes
// only that part).
struct Holder {
    mqtt_client_t client;
    Holder* next;
    altcp_recv_fn mqttRecv;
    altcp_poll_fn mqttPoll;
    altcp_connected_fn mqttConnected;
    Framing framing;                         // at the end of what lwIP has been given
    u8_t held[MQTT_VAR_HEADER_BUFFER_LEN];   // received after that, not given yet
    u16_t heldLength;
};

Holder* g_live;   // the clients that live, touched in "CFW" and under the critical section

Holder* Live(void* client)
{
    for (Holder* h = g_live; h != nullptr; h = h->next) {
        if (&h->client == client) { return h; }
    }
    return nullptr;
}

err_t GuardedRecv(void* arg, altcp_pcb* pcb, pbuf* p, err_t err)
{
    Holder* h = Live(arg);
    if (h == nullptr || h->client.conn != pcb) {
        if (p != nullptr) { pbuf_free(p); }
        return ERR_OK;
    }
    if (p == nullptr || err != ERR_OK) { return h->mqttRecv(arg, pcb, p, err); }
    const u32_t total = h->heldLength + p->tot_len;
    auto byteAt = [&](u32_t i) {
        return i < h->heldLength ? h->held[i] : pbuf_get_at(p, static_cast<u16_t>(i - h->heldLength));
    };
    Framing f = h->framing;
    Framing atEnd = f;
    u32_t end = 0;
    for (u32_t i = 0; i < total; ++i) {
        if (!Step(f, byteAt(i))) {
            sxs_fprintf(net::kCoreErrorTrace, "mqtt: a packet length longer than 4 bytes, session ended");
            pbuf_free(p);
            h->heldLength = 0;
            // As when the broker closes: the client closes the connection and reports it.
            return h->mqttRecv(arg, pcb, nullptr, ERR_OK);
        }
        if (MayEndHere(f)) {
            end = i + 1;
            atEnd = f;
        }
    }
    pbuf* piece = nullptr;
    if (end > 0) {
        piece = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(end), PBUF_RAM);
        if (piece == nullptr) { return ERR_MEM; }   // lwIP offers the segment again later
        (void)pbuf_take(piece, h->held, h->heldLength < end ? h->heldLength : static_cast<u16_t>(end));
        if (end > h->heldLength) {
            (void)pbuf_copy_partial(p, static_cast<u8_t*>(piece->payload) + h->heldLength,
                                    static_cast<u16_t>(end - h->heldLength), 0);
        }
    }
    u8_t rest[sizeof h->held];
    const u32_t restLength = total - end;
    LWIP_ASSERT("mqtt: less than a header buffer held back", restLength < sizeof rest);
    for (u32_t i = 0; i < restLength; ++i) {
        rest[i] = byteAt(end + i);
    }
    std::memcpy(h->held, rest, restLength);
    h->heldLength = static_cast<u16_t>(restLength);
    h->framing = atEnd;
    pbuf_free(p);
    if (piece == nullptr) { return ERR_OK; }
    return h->mqttRecv(arg, pcb, piece, ERR_OK);
}

err_t GuardedPoll(void* arg, altcp_pcb* pcb)
{
    Holder* h = Live(arg);
    if (h == nullptr || h->client.conn != pcb) { return ERR_OK; }
    return h->mqttPoll(arg, pcb);
}

// The client sets its receive and poll callbacks once the connection is up: they are put behind the
// guards there.
err_t GuardedConnected(void* arg, altcp_pcb* pcb, err_t err)
{
    Holder* h = Live(arg);
    if (h == nullptr || h->client.conn != pcb) { return ERR_ABRT; }
    const err_t result = h->mqttConnected(arg, pcb, err);
    if (result == ERR_OK && h->client.conn == pcb) {
        h->mqttRecv = pcb->recv;
        h->mqttPoll = pcb->poll;
        h->framing = Framing{};
        h->heldLength = 0;
        altcp_recv(pcb, GuardedRecv);
        altcp_poll(pcb, GuardedPoll, pcb->pollinterval);
    }
    return result;
}

// What every wrapper hands the core: the call's arguments, the caller's semaphore and result.
struct mqtt_api_msg {
    mqtt_client_t* client;
    const ip_addr_t* ip_addr;
    const mqtt_connect_client_info_t* client_info;
    const char* topic;
    u8_t qos;
    u8_t sub;
    u8_t retain;
    u8_t clean_session;
    u16_t port;
    u16_t payload_length;
    const void* payload;
    mqtt_connection_cb_t connect_cb;
    mqtt_request_cb_t request_cb;
    void* arg;
    sys_sem_t* sem;
    err_t* err;
};

struct mqtt_set_inpub_api_msg {
    mqtt_client_t* client;
    mqtt_incoming_publish_cb_t pub_cb;
    mqtt_incoming_data_cb_t data_cb;
    void* arg;
    sys_sem_t* sem;
};

// Runs fn(msg) in the core and waits for it to signal `sem`; ERR_OK once it has run.
template <typename Msg>
err_t RunInCore(void (*fn)(void*), Msg& msg)
{
    if (tcpip_in_core_task()) {
        msg.sem = nullptr;
        fn(&msg);
        return ERR_OK;
    }
    sys_sem_t sem{};
    err_t err = sys_sem_new(&sem, 0);
    if (err != ERR_OK) { return err; }
    msg.sem = &sem;
    err = tcpip_callback_with_block(fn, &msg, 1);
    if (err == ERR_OK) { (void)sys_arch_sem_wait(&sem, 0); }
    sys_sem_free(&sem);
    return err;
}

// Runs a call that has a result: the post's error, or the call's.
err_t Call(void (*fn)(void*), mqtt_api_msg& msg)
{
    err_t result = ERR_OK;
    msg.err = &result;
    const err_t posted = RunInCore(fn, msg);
    return posted != ERR_OK ? posted : result;
}

// A yes-or-no question about the client; no (0) when the core could not be asked.
u8_t Ask(void (*fn)(void*), mqtt_client_t* client)
{
    mqtt_api_msg msg{};
    msg.client = client;
    return Call(fn, msg) > 0 ? 1 : 0;
}

void Done(sys_sem_t* sem)
{
    if (sem != nullptr) { sys_sem_signal(sem); }
}

void lwip_do_mqtt_connect(void* m)
{
    auto* msg = static_cast<mqtt_api_msg*>(m);
    Holder* h = Live(msg->client);
    err_t err = ERR_ARG;
    if (h != nullptr) {
        // lwIP wipes the client at a connect: the incoming-publish callbacks set before it stay.
        mqtt_client_t* c = msg->client;
        const auto pub = c->pub_cb;
        const auto data = c->data_cb;
        void* inpubArg = c->inpub_arg;
        err = mqtt_client_connect(c, msg->ip_addr, msg->port, msg->connect_cb, msg->arg, msg->client_info);
        if (err != ERR_ISCONN) {
            c->pub_cb = pub;
            c->data_cb = data;
            c->inpub_arg = inpubArg;
        }
    }
    if (err == ERR_OK && msg->clean_session != 1 && mqtt_connect_keep_session(&msg->client->output) != 0) {
        sxs_fprintf(net::kCoreErrorTrace, "mqtt: the CONNECT is not laid out as expected, connect refused");
        mqtt_disconnect(msg->client);
        err = ERR_VAL;
    }
    if (err == ERR_OK && msg->client_info->tls_config != nullptr) {
        err = altcp_tls_set_hostname3(msg->client->conn, msg->client_info->tls_config);
        if (err != ERR_OK) {
            sxs_fprintf(net::kCoreErrorTrace, "mqtt: no server name on the TLS session, connect refused");
            mqtt_disconnect(msg->client);
        }
    }
    if (err == ERR_OK) {
        h->mqttConnected = msg->client->conn->connected;
        msg->client->conn->connected = GuardedConnected;
    }
    *msg->err = err;
    Done(msg->sem);
}

void lwip_do_mqtt_publish(void* m)
{
    auto* msg = static_cast<mqtt_api_msg*>(m);
    // lwIP's publish takes a disconnected client for a fault of its caller.
    if (msg->client->conn_state == 0) {
        *msg->err = ERR_CONN;
    } else {
        *msg->err = mqtt_publish(msg->client, msg->topic, msg->payload, msg->payload_length, msg->qos, msg->retain,
                                 msg->request_cb, msg->arg);
    }
    Done(msg->sem);
}

void lwip_do_mqtt_sub_unsub(void* m)
{
    auto* msg = static_cast<mqtt_api_msg*>(m);
    *msg->err = mqtt_sub_unsub(msg->client, msg->topic, msg->qos, msg->request_cb, msg->arg, msg->sub);
    Done(msg->sem);
}

void lwip_do_mqtt_disconnect(void* m)
{
    auto* msg = static_cast<mqtt_api_msg*>(m);
    mqtt_disconnect(msg->client);
    Done(msg->sem);
}

void lwip_do_mqtt_set_inpub_callback(void* m)
{
    auto* msg = static_cast<mqtt_set_inpub_api_msg*>(m);
    mqtt_set_inpub_callback(msg->client, msg->pub_cb, msg->data_cb, msg->arg);
    Done(msg->sem);
}

void lwip_do_mqtt_client_is_connected(void* m)
{
    auto* msg = static_cast<mqtt_api_msg*>(m);
    *msg->err = static_cast<err_t>(mqtt_client_is_connected(msg->client));
    Done(msg->sem);
}

void lwip_do_mqtt_client_is_idle(void* m)
{
    auto* msg = static_cast<mqtt_api_msg*>(m);
    *msg->err = static_cast<err_t>(msg->client->conn_state == 0 && msg->client->conn == nullptr);
    Done(msg->sem);
}

void FreeHolder(void* h) { mem_free(h); }

// In "CFW": the client leaves the live list, so that nothing the core still holds reaches it, and
// is disconnected. Run in place from one of its own callbacks, lwIP goes on using the record after
// the callback returns: the memory goes once the current core step has ended.
void lwip_do_mqtt_client_free(void* m)
{
    auto* msg = static_cast<mqtt_api_msg*>(m);
    auto* holder = reinterpret_cast<Holder*>(msg->client);
    mqtt_disconnect(msg->client);
    {
        CriticalSection cs;
        for (Holder** at = &g_live; *at != nullptr; at = &(*at)->next) {
            if (*at == holder) {
                *at = holder->next;
                break;
            }
        }
    }
    if (msg->sem != nullptr) {
        FreeHolder(holder);
    } else if (tcpip_callback(FreeHolder, holder) != ERR_OK) {
        sxs_fprintf(net::kCoreErrorTrace, "mqtt: client %p kept, no message to free it later",
                    static_cast<void*>(holder));
    }
    Done(msg->sem);
}

}   // namespace

extern "C" {

int mqtt_connect_keep_session(struct mqtt_ringbuf_t* ring)
{
    static constexpr u8_t kHead[] = {0x00, 0x04, 'M', 'Q', 'T', 'T', 0x04};
    constexpr u8_t kCleanSession = 0x02;
    const u8_t* b = ring->buf;
    if (ring->get != 0 || b[0] != 0x10) { return -1; }
    // The remaining length: one to three bytes for what fits the ring.
    u32_t remaining = 0;
    unsigned at = 1;
    for (unsigned shift = 0; at <= 3; ++at, shift += 7) {
        remaining |= static_cast<u32_t>(b[at] & 0x7F) << shift;
        if ((b[at] & 0x80) == 0) { break; }
    }
    if (at > 3) { return -1; }
    ++at;
    if (at + remaining != ring->put || remaining < sizeof kHead + 3) { return -1; }
    if (std::memcmp(&b[at], kHead, sizeof kHead) != 0) { return -1; }
    ring->buf[at + sizeof kHead] &= static_cast<u8_t>(~kCleanSession);
    return 0;
}

mqtt_client_t* lwip_mqtt_client_new(void)
{
    auto* h = static_cast<Holder*>(mem_calloc(1, sizeof(Holder)));
    if (h == nullptr) { return nullptr; }
    CriticalSection cs;
    h->next = g_live;
    g_live = h;
    return &h->client;
}

void lwip_mqtt_client_free(mqtt_client_t* client)
{
    mqtt_api_msg msg{};
    msg.client = client;
    if (RunInCore(lwip_do_mqtt_client_free, msg) != ERR_OK) {
        sxs_fprintf(net::kCoreErrorTrace, "mqtt: client %p kept, the core could not be reached",
                    static_cast<void*>(client));
    }
}

err_t lwip_mqtt_connect(mqtt_client_t* client, const ip_addr_t* ip_addr, u16_t port, mqtt_connection_cb_t cb, void* arg,
                        const struct mqtt_connect_client_info_t* client_info, u8_t clean_session)
{
    mqtt_api_msg msg{};
    msg.client = client;
    msg.ip_addr = ip_addr;
    msg.port = port;
    msg.connect_cb = cb;
    msg.arg = arg;
    msg.client_info = client_info;
    msg.clean_session = clean_session;
    return Call(lwip_do_mqtt_connect, msg);
}

err_t lwip_mqtt_publish(mqtt_client_t* client, const char* topic, const void* payload, u16_t payload_length, u8_t qos,
                        u8_t retain, mqtt_request_cb_t cb, void* arg)
{
    mqtt_api_msg msg{};
    msg.client = client;
    msg.topic = topic;
    msg.payload = payload;
    msg.payload_length = payload_length;
    msg.qos = qos;
    msg.retain = retain;
    msg.request_cb = cb;
    msg.arg = arg;
    return Call(lwip_do_mqtt_publish, msg);
}

err_t lwip_mqtt_sub_unsub(mqtt_client_t* client, const char* topic, u8_t qos, mqtt_request_cb_t cb, void* arg, u8_t sub)
{
    mqtt_api_msg msg{};
    msg.client = client;
    msg.topic = topic;
    msg.qos = qos;
    msg.sub = sub;
    msg.request_cb = cb;
    msg.arg = arg;
    return Call(lwip_do_mqtt_sub_unsub, msg);
}

void lwip_mqtt_disconnect(mqtt_client_t* client)
{
    mqtt_api_msg msg{};
    msg.client = client;
    (void)RunInCore(lwip_do_mqtt_disconnect, msg);
}

void lwip_mqtt_set_inpub_callback(mqtt_client_t* client, mqtt_incoming_publish_cb_t pub_cb,
                                  mqtt_incoming_data_cb_t data_cb, void* arg)
{
    mqtt_set_inpub_api_msg msg{client, pub_cb, data_cb, arg, nullptr};
    (void)RunInCore(lwip_do_mqtt_set_inpub_callback, msg);
}

u8_t lwip_mqtt_client_is_idle(mqtt_client_t* client) { return Ask(lwip_do_mqtt_client_is_idle, client); }

u8_t lwip_mqtt_client_is_connected(mqtt_client_t* client) { return Ask(lwip_do_mqtt_client_is_connected, client); }

}   // extern "C"
