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
//
// lwIP takes packets a broker may not send and goes on. Each packet's fixed header and length,
// and the values a client reads from a CONNACK or a SUBACK, are checked before lwIP sees them: a
// violation ends the session with a disconnection. lwIP also counts any TCP acknowledgement as the
// broker's sign of life; while a PINGREQ waits for its PINGRESP only that answer counts, so a
// broker that never answers ends the session with a timeout.
#include "lwip_mqtt.h"

#include <cstring>

#include "altcp_tls_config3.h"
#include "hal_critical_section.h"
#include "lwip/altcp.h"
#include "lwip/tcpip.h"
#include "net_core.h"
#include "net_trace.h"

namespace {

// The packet types the guards tell apart (the high nibble of a packet's first byte).
enum PacketType : u8_t { kConnack = 2, kPublish = 3, kSuback = 9, kPingreq = 12, kPingresp = 13 };
constexpr u8_t kHighestReturnCode = 5;   // of a CONNACK: 0 accepted, 1 to 5 refused

// What a broker may send, by packet type: the flags of the fixed header and the range of the
// remaining length. A PUBLISH's flags and length depend on its QoS and are checked apart.
struct Rule {
    bool allowed;
    u8_t flags;
    u32_t minLength;
    u32_t maxLength;
};
constexpr Rule kRules[16] = {
    {},                          // reserved
    {},                          // CONNECT
    {true, 0, 2, 2},             // CONNACK
    {true, 0, 2, 268435455},     // PUBLISH
    {true, 0, 2, 2},             // PUBACK
    {true, 0, 2, 2},             // PUBREC
    {true, 2, 2, 2},             // PUBREL
    {true, 0, 2, 2},             // PUBCOMP
    {},                          // SUBSCRIBE
    {true, 0, 3, 3},             // SUBACK: the client subscribes to one topic at a time
    {},                          // UNSUBSCRIBE
    {true, 0, 2, 2},             // UNSUBACK
    {},                          // PINGREQ
    {true, 0, 0, 0},             // PINGRESP
    {},                          // DISCONNECT
    {},                          // reserved
};

// Adds one byte of a remaining-length field; true when it was the field's last.
bool LengthByte(u32_t& length, u8_t& bytes, u8_t b)
{
    length |= static_cast<u32_t>(b & 0x7F) << (7 * bytes);
    ++bytes;
    return (b & 0x80) == 0;
}

// Where the received stream is, packet by packet.
struct Framing {
    bool inLength = false;   // within a remaining-length field
    u8_t lengthBytes = 0;    // of that field, so far
    u8_t headerLength = 0;   // type byte and length field of the current packet
    u8_t first = 0;          // the current packet's type and flags
    u32_t remaining = 0;     // body bytes still to come
    u32_t bodySeen = 0;      // body bytes so far
    bool connacked = false;  // the session's CONNACK came (its first packet, and its only one)
    bool pingAnswered = false;   // a PINGRESP came
};

// The fixed header's flags of a PUBLISH: a QoS of 0 to 2, and no duplicate at QoS 0.
bool PublishFlagsValid(u8_t first)
{
    const u8_t qos = (first >> 1) & 3;
    return qos != 3 && (qos != 0 || (first & 0x08) == 0);
}

const char* CheckHeader(const Framing& f)
{
    const u8_t type = f.first >> 4;
    const Rule& rule = kRules[type];
    if (!rule.allowed) { return "a packet type a broker does not send"; }
    if ((type == kConnack) == f.connacked) { return f.connacked ? "a second CONNACK" : "a packet before the CONNACK"; }
    if (type == kPublish ? !PublishFlagsValid(f.first) : (f.first & 0x0F) != rule.flags) { return "wrong header flags"; }
    return nullptr;
}

const char* CheckLength(const Framing& f)
{
    const u8_t type = f.first >> 4;
    const u32_t least = type == kPublish && (f.first & 0x06) != 0 ? 4 : kRules[type].minLength;
    if (f.remaining < least || f.remaining > kRules[type].maxLength) { return "a length its type does not have"; }
    return nullptr;
}

// The body bytes a client reads as values: a CONNACK's flags and return code, a SUBACK's result.
const char* CheckBody(const Framing& f, u8_t b)
{
    const u8_t type = f.first >> 4;
    if (type == kConnack && f.bodySeen == 0 && (b & 0xFE) != 0) { return "reserved CONNACK flags set"; }
    if (type == kConnack && f.bodySeen == 1 && b > kHighestReturnCode) { return "an unknown CONNACK return code"; }
    if (type == kSuback && f.bodySeen == 2 && b > 2 && b != 0x80) { return "an unknown SUBACK return code"; }
    return nullptr;
}

// Advances over one received byte; what is wrong with the stream there, or nullptr.
const char* Step(Framing& f, u8_t b)
{
    if (!f.inLength && f.remaining == 0) {   // a type byte
        f.inLength = true;
        f.lengthBytes = 0;
        f.headerLength = 1;
        f.first = b;
        f.bodySeen = 0;
        return CheckHeader(f);
    }
    if (f.inLength) {
        ++f.headerLength;
        if (!LengthByte(f.remaining, f.lengthBytes, b)) {
            return f.lengthBytes < 4 ? nullptr : "a packet length longer than 4 bytes";
        }
        f.inLength = false;
        f.connacked = f.connacked || (f.first >> 4) == kConnack;
        f.pingAnswered = f.pingAnswered || (f.first >> 4) == kPingresp;
        return CheckLength(f);
    }
    const char* wrong = CheckBody(f, b);
    --f.remaining;
    ++f.bodySeen;
    return wrong;
}

// Whether lwIP's parser may be handed a piece that ends here.
bool MayEndHere(const Framing& f)
{
    if (f.inLength || f.remaining == 0) { return true; }
    return f.bodySeen % (MQTT_VAR_HEADER_BUFFER_LEN - f.headerLength) == 0;
}

// How far the client's output ring has been read, packet by packet, for its PINGREQs. Every path
// that puts packets in the ring or sends from it reads it (lwIP's timer puts its PINGREQ alone,
// and the next path reads it), so nothing is overwritten unread.
struct OutputWatch {
    u16_t read = 0;          // ring position read up to
    bool inLength = false;
    u8_t lengthBytes = 0;
    u32_t remaining = 0;
    bool pingPending = false;   // a PINGREQ went out and its PINGRESP has not come
};

// A client and what the guards keep of it; lwIP's record comes first (mqtt_client_connect wipes
// only that part).
struct Holder {
    mqtt_client_t client;
    Holder* next;
    altcp_recv_fn mqttRecv;
    altcp_poll_fn mqttPoll;
    altcp_connected_fn mqttConnected;
    altcp_sent_fn mqttSent;
    Framing framing;                         // at the end of what lwIP has been given
    u8_t held[MQTT_VAR_HEADER_BUFFER_LEN];   // received after that, not given yet
    u16_t heldLength;
    OutputWatch output;
};

Holder* g_live;   // the clients that live, touched in "CFW" and under the critical section

Holder* Live(void* client)
{
    for (Holder* h = g_live; h != nullptr; h = h->next) {
        if (&h->client == client) { return h; }
    }
    return nullptr;
}

void WatchOutput(Holder& h)
{
    const mqtt_ringbuf_t& ring = h.client.output;
    OutputWatch& w = h.output;
    while (w.read != ring.put) {
        const u32_t unread = (ring.put + MQTT_OUTPUT_RINGBUF_SIZE - w.read) % MQTT_OUTPUT_RINGBUF_SIZE;
        u32_t step = 1;
        if (!w.inLength && w.remaining != 0) {   // a body: only its length matters
            step = w.remaining < unread ? w.remaining : unread;
            w.remaining -= step;
        } else if (const u8_t b = ring.buf[w.read]; !w.inLength) {
            w.pingPending = w.pingPending || (b >> 4) == kPingreq;
            w.inLength = true;
            w.lengthBytes = 0;
        } else {
            w.inLength = !LengthByte(w.remaining, w.lengthBytes, b) && w.lengthBytes < 4;
        }
        w.read = static_cast<u16_t>((w.read + step) % MQTT_OUTPUT_RINGBUF_SIZE);
    }
    // The client puts whole packets only: an empty ring ends one.
    if (ring.get == ring.put) {
        w.inLength = false;
        w.remaining = 0;
    }
}

// lwIP takes any sign of life for the broker's: a TCP acknowledgement, or any packet. While a
// PINGREQ waits for its answer only the PINGRESP counts, so that a broker whose TCP stack lives on
// without it times out as a silent one does. Runs lwIP's callback `call` with that in force.
template <typename Call>
err_t WithPingWatch(Holder& h, Call call)
{
    WatchOutput(h);
    const u16_t watchdog = h.client.server_watchdog;
    const err_t result = call();
    if (h.output.pingPending) { h.client.server_watchdog = watchdog; }
    WatchOutput(h);
    return result;
}

// The first `length` bytes of what is held and of `p`, in one buffer for lwIP's parser; nullptr
// without memory.
pbuf* Joined(const Holder& h, pbuf* p, u32_t length)
{
    pbuf* piece = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(length), PBUF_RAM);
    if (piece == nullptr) { return nullptr; }
    (void)pbuf_take(piece, h.held, h.heldLength < length ? h.heldLength : static_cast<u16_t>(length));
    if (length > h.heldLength) {
        (void)pbuf_copy_partial(p, static_cast<u8_t*>(piece->payload) + h.heldLength,
                                static_cast<u16_t>(length - h.heldLength), 0);
    }
    return piece;
}

// Ends the session for a broker that broke the protocol: the packets before the one at fault still
// reach the client, then it closes the connection and reports it, as when the broker closes.
err_t EndSession(Holder& h, altcp_pcb* pcb, pbuf* p, u32_t good, const char* wrong)
{
    sxs_fprintf(net::kCoreErrorTrace, "mqtt: %s, session ended", wrong);
    pbuf* piece = good > 0 ? Joined(h, p, good) : nullptr;
    pbuf_free(p);
    h.heldLength = 0;
    if (piece != nullptr) { (void)WithPingWatch(h, [&] { return h.mqttRecv(&h.client, pcb, piece, ERR_OK); }); }
    if (Live(&h.client) != &h || h.client.conn != pcb) { return ERR_OK; }   // closed by what came before
    return h.mqttRecv(&h.client, pcb, nullptr, ERR_OK);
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
    u32_t packetStart = 0;
    for (u32_t i = 0; i < total; ++i) {
        if (!f.inLength && f.remaining == 0) { packetStart = i; }
        if (const char* wrong = Step(f, byteAt(i)); wrong != nullptr) { return EndSession(*h, pcb, p, packetStart, wrong); }
        if (MayEndHere(f)) {
            end = i + 1;
            atEnd = f;
        }
    }
    pbuf* piece = nullptr;
    if (end > 0) {
        piece = Joined(*h, p, end);
        if (piece == nullptr) { return ERR_MEM; }   // lwIP offers the segment again later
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
    h->framing.pingAnswered = false;
    pbuf_free(p);
    if (piece == nullptr) { return ERR_OK; }
    if (atEnd.pingAnswered) { h->output.pingPending = false; }
    return WithPingWatch(*h, [&] { return h->mqttRecv(arg, pcb, piece, ERR_OK); });
}

err_t GuardedPoll(void* arg, altcp_pcb* pcb)
{
    Holder* h = Live(arg);
    if (h == nullptr || h->client.conn != pcb) { return ERR_OK; }
    WatchOutput(*h);
    return h->mqttPoll(arg, pcb);
}

err_t GuardedSent(void* arg, altcp_pcb* pcb, u16_t length)
{
    Holder* h = Live(arg);
    if (h == nullptr || h->client.conn != pcb) { return ERR_OK; }
    return WithPingWatch(*h, [&] { return h->mqttSent(arg, pcb, length); });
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
        h->mqttSent = pcb->sent;
        h->framing = Framing{};
        h->heldLength = 0;
        altcp_recv(pcb, GuardedRecv);
        altcp_poll(pcb, GuardedPoll, pcb->pollinterval);
        altcp_sent(pcb, GuardedSent);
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

// Runs a call that puts packets in the client's output ring and may send them, the ring read
// before and after.
template <typename Call>
err_t WithOutputWatch(mqtt_client_t* client, Call call)
{
    Holder* h = Live(client);
    if (h != nullptr) { WatchOutput(*h); }
    const err_t result = call();
    if (h != nullptr) { WatchOutput(*h); }
    return result;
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
        h->output = OutputWatch{};   // the client starts its ring afresh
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
        *msg->err = WithOutputWatch(msg->client, [&] {
            return mqtt_publish(msg->client, msg->topic, msg->payload, msg->payload_length, msg->qos, msg->retain,
                                msg->request_cb, msg->arg);
        });
    }
    Done(msg->sem);
}

void lwip_do_mqtt_sub_unsub(void* m)
{
    auto* msg = static_cast<mqtt_api_msg*>(m);
    *msg->err = WithOutputWatch(msg->client, [&] {
        return mqtt_sub_unsub(msg->client, msg->topic, msg->qos, msg->request_cb, msg->arg, msg->sub);
    });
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
