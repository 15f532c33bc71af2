// The MQTT family over the framework's TCP/IP core against a scripted broker on the core's raw
// interface (10.0.2.2:1883), in simulated time: what the client sends, how it takes what a broker
// sends (good, refused, silent, oversized, malformed), and the calls that may come from the
// client's own callbacks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api_mqtt.h"
#include "lwip/dns.h"
#include "lwip/tcp.h"
#include "lwip/udp.h"
#include "lwip_mqtt.h"
#include "net_fixture.h"
#include "sdk_core.h"
#include "sdk_socket_app.h"

namespace {

using cfw_test::CfwTest;
using namespace net_test;

constexpr u16_t kBrokerPort = 1883;

// ---- The scripted broker, run in the core.

struct Session {
    // Null once the connection has closed, failed or been aborted. The entry itself stays, so code
    // that aborts or sends through it has to check for null first.
    tcp_pcb* pcb = nullptr;
    std::vector<u8_t> in;                     // bytes not yet parsed into packets
    std::vector<std::vector<u8_t>> packets;   // each whole packet received
};

// SetUp replaces the whole object, so a test changes the answers after that and before it
// connects. Sessions are appended in the order of acceptance and are not erased, which is why
// `sessions[n]` is the n-th connection of the running test even after earlier ones have closed.
struct Broker {
    tcp_pcb* listener = nullptr;
    std::vector<Session> sessions;
    // The last byte of the default CONNACK. A value other than 0 also keeps `afterConnack` from
    // running.
    u8_t connackCode = 0;
    bool answerPing = true;
    // Runs in the core straight after the CONNACK has been written, so its bytes follow the
    // CONNACK in the same stream. A plain function pointer takes no capturing lambda: what it
    // needs has to be static or global.
    void (*afterConnack)(tcp_pcb* pcb) = nullptr;
    std::vector<u8_t> connack;   // sent for the CONNACK when not empty
};
Broker g_broker;

// Uses lwIP's raw calls, so it has to run in the core: from a broker callback or through InCore.
// Writing ends at the first refusal or when the send buffer has no room, and the rest is not
// retried.
void Send(tcp_pcb* pcb, const std::vector<u8_t>& bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        const u16_t n = static_cast<u16_t>(std::min<size_t>(bytes.size() - at, tcp_sndbuf(pcb)));
        // The vector may be a temporary of the caller, so TCP is told to copy the bytes.
        if (n == 0 || tcp_write(pcb, bytes.data() + at, n, TCP_WRITE_FLAG_COPY) != ERR_OK) { break; }
        at += n;
    }
    (void)tcp_output(pcb);
}

// Builds a packet from its first byte and its body. The remaining length goes out in groups of
// seven bits, lowest first, with 0x80 set while more follow: a body of 200 gives 0xC8 0x01 (72 +
// 128, then 1). The loop tests at its end so that an empty body still gets its one length byte, 0.
std::vector<u8_t> Packet(u8_t first, const std::vector<u8_t>& body)
{
    std::vector<u8_t> p{first};
    size_t n = body.size();
    do {
        p.push_back(static_cast<u8_t>((n & 0x7F) | (n >= 128 ? 0x80 : 0)));
        n >>= 7;
    } while (n > 0);
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

// The body is the topic's length in two bytes, high byte first, the topic, the packet id and the
// payload. QoS 0 carries no id, so `id` is ignored there. `qos` is not checked, which lets a test
// build the forbidden QoS 3 (first byte 0x36).
std::vector<u8_t> Publish(const std::string& topic, const std::vector<u8_t>& payload, u8_t qos, u16_t id = 1)
{
    std::vector<u8_t> body{static_cast<u8_t>(topic.size() >> 8), static_cast<u8_t>(topic.size())};
    body.insert(body.end(), topic.begin(), topic.end());
    if (qos > 0) {
        body.push_back(static_cast<u8_t>(id >> 8));
        body.push_back(static_cast<u8_t>(id));
    }
    body.insert(body.end(), payload.begin(), payload.end());
    return Packet(static_cast<u8_t>(0x30 | qos << 1), body);
}

// Replies to one whole packet as BrokerRecv cut it from the stream; the type is the high half of
// the first byte. Types without a case, such as the client's DISCONNECT or its PUBACK, are
// recorded by BrokerRecv but get no reply.
void Answer(tcp_pcb* pcb, const std::vector<u8_t>& p)
{
    const u8_t type = p[0] >> 4;
    size_t at = 1;
    // Steps over the remaining length: bytes with 0x80 are followed by another, the first one
    // without it is the last. `at` then stands on the first byte of the body.
    while (p[at] & 0x80) {
        ++at;
    }
    ++at;
    // The first two bytes of the body, which are the packet id in SUBSCRIBE, UNSUBSCRIBE and
    // PUBREL. A body too short for them, such as that of a PINGREQ, gives zeros instead of a read
    // past the end.
    const u8_t id[2] = {at + 1 < p.size() ? p[at] : u8_t{0}, at + 1 < p.size() ? p[at + 1] : u8_t{0}};
    switch (type) {
    case 1:
        Send(pcb, g_broker.connack.empty() ? std::vector<u8_t>{0x20, 2, 0, g_broker.connackCode} : g_broker.connack);
        if (g_broker.afterConnack != nullptr && g_broker.connackCode == 0) { g_broker.afterConnack(pcb); }
        break;
    case 3: {   // PUBLISH: acknowledge by its QoS
        const u8_t qos = (p[0] >> 1) & 3;
        if (qos == 0) { break; }
        // In a PUBLISH the id comes after the topic, so `id` above holds the topic's length
        // instead. For "a/b" with one length byte, `at` is 2 and the topic takes 3 bytes, so the
        // id is at 7 and 8.
        const size_t topic = static_cast<size_t>(p[at] << 8 | p[at + 1]);
        const u8_t pid[2] = {p[at + 2 + topic], p[at + 3 + topic]};
        // QoS 1 ends with this PUBACK. QoS 2 gets a PUBREC, which the client answers with the
        // PUBREL handled below.
        Send(pcb, {static_cast<u8_t>(qos == 1 ? 0x40 : 0x50), 2, pid[0], pid[1]});
        break;
    }
    case 6: Send(pcb, {0x70, 2, id[0], id[1]}); break;             // PUBREL → PUBCOMP
    // The last byte of a SUBSCRIBE for one topic is the QoS asked for. Returning it as the code
    // grants exactly that.
    case 8: Send(pcb, {0x90, 3, id[0], id[1], p.back()}); break;   // SUBSCRIBE → SUBACK
    case 10: Send(pcb, {0xB0, 2, id[0], id[1]}); break;            // UNSUBSCRIBE → UNSUBACK
    case 12:
        if (g_broker.answerPing) { Send(pcb, {0xD0, 0}); }
        break;
    default: break;
    }
}

// Looks a session up by its pcb. Closed sessions hold null, so a new connection that lwIP places
// at a former pcb's address does not match an old entry. The pointer is good until BrokerAccept
// adds a session, which may move the vector's elements.
Session* SessionOf(tcp_pcb* pcb)
{
    for (Session& s : g_broker.sessions) {
        if (s.pcb == pcb) { return &s; }
    }
    return nullptr;
}

// Gathers what arrives and hands each complete packet to Answer. A null `p` means that the client
// has closed its side: the session lets go of the pcb before the broker closes it too.
err_t BrokerRecv(void*, tcp_pcb* pcb, pbuf* p, err_t)
{
    Session* s = SessionOf(pcb);
    if (p == nullptr) {
        if (s != nullptr) { s->pcb = nullptr; }
        (void)tcp_close(pcb);
        return ERR_OK;
    }
    std::vector<u8_t> bytes(p->tot_len);
    (void)pbuf_copy_partial(p, bytes.data(), p->tot_len, 0);
    // Opens the receive window again by what was taken. Without it the client would have to stop
    // sending once the window had been used up.
    tcp_recved(pcb, p->tot_len);
    pbuf_free(p);
    if (s == nullptr) { return ERR_OK; }
    s->in.insert(s->in.end(), bytes.begin(), bytes.end());
    // TCP keeps no packet boundaries: one segment may hold several packets or a part of one. The
    // loop ends when the length field or the body is not complete yet, and those bytes wait in
    // `in` for the next segment.
    for (;;) {   // whole packets off the front
        size_t at = 1, length = 0, shift = 0;
        while (at < s->in.size() && (s->in[at] & 0x80)) {
            // The reverse of Packet: 0xC8 0x01 gives 72, then 1 << 7, together 200. With the first
            // byte and two length bytes before it, the packet is whole at 203 bytes.
            length |= (s->in[at++] & 0x7Fu) << shift, shift += 7;
        }
        if (at >= s->in.size()) { break; }
        length |= (s->in[at++] & 0x7Fu) << shift;
        if (s->in.size() < at + length) { break; }
        std::vector<u8_t> packet(s->in.begin(), s->in.begin() + static_cast<long>(at + length));
        s->in.erase(s->in.begin(), s->in.begin() + static_cast<long>(at + length));
        s->packets.push_back(packet);
        Answer(pcb, packet);
    }
    return ERR_OK;
}

// lwIP has already freed the pcb when it calls this, so the argument serves as a key for the
// lookup and is not dereferenced. The broker's own tcp_abort leads here as well.
void BrokerErr(void* arg, err_t)
{
    auto* pcb = static_cast<tcp_pcb*>(arg);
    if (Session* s = SessionOf(pcb)) { s->pcb = nullptr; }
}

err_t BrokerAccept(void*, tcp_pcb* pcb, err_t err)
{
    if (err != ERR_OK || pcb == nullptr) { return ERR_VAL; }
    g_broker.sessions.push_back(Session{pcb, {}, {}});
    // The error callback gets this argument but no pcb. Passing the pcb as its own argument lets
    // BrokerErr find the session.
    tcp_arg(pcb, pcb);
    tcp_recv(pcb, BrokerRecv);
    tcp_err(pcb, BrokerErr);
    return ERR_OK;
}

// ---- The DNS server: "broker.test" is 10.0.2.2, other names do not exist; while `holdDns` is set
// the queries wait for ReleaseDns.
bool g_holdDns;
// Each query's bytes with its sender's address and port. The address is stored by value, since the
// pointer given to DnsRecv belongs to that call.
std::vector<std::pair<std::vector<u8_t>, std::pair<ip_addr_t, u16_t>>> g_heldQueries;
udp_pcb* g_dnsPcb;

// Turns the query, taken by value, into its reply in place: the id and the question stay, the
// flags change, and a known name gets one address record at the end. The query needs at least 8
// bytes for the writes below, which DnsRecv ensures.
void AnswerQuery(std::vector<u8_t> a, const ip_addr_t* addr, u16_t port)
{
    // The name as a query carries it, each label after its length, directly behind the 12-byte
    // header. The final 0 is part of the comparison, so a longer name that starts with the same
    // labels does not match.
    static const u8_t kBroker[] = {6, 'b', 'r', 'o', 'k', 'e', 'r', 4, 't', 'e', 's', 't', 0};
    const bool known = a.size() >= 12 + sizeof kBroker && std::memcmp(&a[12], kBroker, sizeof kBroker) == 0;
    a[2] = 0x81;
    // The low four bits are the result: 0 for success, 3 for a name that does not exist.
    a[3] = known ? 0x80 : 0x83;
    if (known) {
        a[7] = 1;
        // 0xC0 0x0C refers back to the name at offset 12, so it is not repeated. An address record
        // of the Internet class follows, with 60 seconds to live and 4 bytes of data, 10.0.2.2.
        const u8_t rr[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0, 2, 2};
        a.insert(a.end(), std::begin(rr), std::end(rr));
    }
    pbuf* r = pbuf_alloc(PBUF_TRANSPORT, static_cast<u16_t>(a.size()), PBUF_RAM);
    (void)pbuf_take(r, a.data(), static_cast<u16_t>(a.size()));
    (void)udp_sendto(g_dnsPcb, r, addr, port);
    // udp_sendto leaves the buffer with its caller, so it is freed here whatever the result.
    pbuf_free(r);
}

// A UDP receive callback owns the buffer it is given. It is copied and freed before any of the
// ways out.
void DnsRecv(void*, udp_pcb*, pbuf* p, const ip_addr_t* addr, u16_t port)
{
    std::vector<u8_t> a(p->tot_len);
    (void)pbuf_copy_partial(p, a.data(), p->tot_len, 0);
    pbuf_free(p);
    // Anything shorter is dropped, which also keeps AnswerQuery's writes at offsets 2, 3 and 7
    // within the vector.
    if (a.size() < 17) { return; }
    if (g_holdDns) {
        g_heldQueries.push_back({a, {*addr, port}});
        return;
    }
    AnswerQuery(a, addr, port);
}

// ---- What the application's callbacks heard (they run in "CFW").

struct Status {
    MQTT_Client_t* client;
    void* arg;
    int status;
};
// In the order of the calls. The client and argument pointers are kept to be compared, so an entry
// stays usable after its client has been destroyed.
std::vector<Status> g_statuses;
// Each request's argument with its result. PublishWhenAccepted also adds the values its own calls
// return, with a null argument.
std::vector<std::pair<void*, int>> g_requests;
std::vector<std::pair<std::string, uint32_t>> g_inpubs;
std::vector<std::pair<std::vector<uint8_t>, uint8_t>> g_fragments;

void OnStatus(MQTT_Client_t* client, void* arg, MQTT_Connection_Status_t status)
{
    g_statuses.push_back({client, arg, static_cast<int>(status)});
}

void OnRequest(void* arg, MQTT_Error_t err) { g_requests.push_back({arg, static_cast<int>(err)}); }

// The topic and, in OnData, the payload are copied, so a test can compare them after the callback
// has returned.
void OnInPub(void*, const char* topic, uint32_t length) { g_inpubs.push_back({topic, length}); }

void OnData(void*, const uint8_t* data, uint16_t length, uint8_t flags)
{
    g_fragments.push_back({std::vector<uint8_t>(data, data + length), flags});
}

// Connect information with everything else zero or null: no user, no will, no TLS. The id is kept
// as a pointer, so the string has to outlive the returned structure.
MQTT_Connect_Info_t Info(const char* id = "hx41", uint16_t keepAlive = 60, uint8_t clean = 1)
{
    MQTT_Connect_Info_t info{};
    info.client_id = id;
    info.keep_alive = keepAlive;
    info.clean_session = clean;
    return info;
}

// A test runs its body in Run: Start, then calls on the client, then SleepMs, which lets simulated
// time pass for the core and "CFW", then checks of the global records, then Stop. The records are
// plain globals without a lock, so the tests look at them after such a sleep.
class SdkMqttTest : public CfwTest {
protected:
    Loop loop;
    // The broker and the records are globals that outlive a fixture, so they are emptied before
    // each test. The listener and the DNS pcb get their values later, in Start.
    void SetUp() override
    {
        CfwTest::SetUp();
        g_broker = Broker{};
        g_statuses.clear();
        g_requests.clear();
        g_inpubs.clear();
        g_fragments.clear();
        g_holdDns = false;
        g_heldQueries.clear();
    }
    void Start()
    {
        cfw_test::PowerOn();
        loop.Add();
        // The raw calls are allowed in the core alone. The broker and the DNS server share one
        // address, and both are ready before the application is started, so its first connect or
        // lookup finds them.
        ASSERT_TRUE(InCore([] {
            ip_addr_t peer = IPADDR4_INIT_BYTES(10, 0, 2, 2);
            tcp_pcb* l = tcp_new();
            ASSERT_EQ(tcp_bind(l, &peer, kBrokerPort), ERR_OK);
            g_broker.listener = tcp_listen(l);
            tcp_accept(g_broker.listener, BrokerAccept);
            g_dnsPcb = udp_new();
            ASSERT_EQ(udp_bind(g_dnsPcb, &peer, 53), ERR_OK);
            udp_recv(g_dnsPcb, DnsRecv, nullptr);
            // Makes the scripted server the one lwIP asks, so a lookup of a name ends up in
            // DnsRecv.
            dns_setserver(0, &peer);
        }));
        sdk_socket::StartApplication();
    }
    // Sessions first, then the listener and the DNS pcb, then a second of simulated time, and the
    // interface last. A test destroys its clients before it calls this.
    void Stop()
    {
        ASSERT_TRUE(InCore([] {
            for (Session& s : g_broker.sessions) {
                // A session that has ended has no pcb any more; aborting it again would use memory
                // lwIP has taken back.
                if (s.pcb != nullptr) { tcp_abort(s.pcb); }
            }
            (void)tcp_close(g_broker.listener);
            udp_remove(g_dnsPcb);
        }));
        SleepMs(1000);
        loop.Remove();
    }
    // Connects `client` by address and waits for the broker's answer.
    void Connect(MQTT_Client_t* client, const MQTT_Connect_Info_t& info, void* arg = nullptr)
    {
        // A fatal assertion leaves only the function it stands in. When this one fails the test
        // has a failure recorded but goes on after Connect, without the wait below.
        ASSERT_EQ(MQTT_Connect(client, "10.0.2.2", kBrokerPort, OnStatus, arg, &info), MQTT_ERROR_NONE);
        SleepMs(500);
    }
    // Throws when that session was never accepted, instead of reading past the vector. The
    // reference is to the live record, which grows as the broker receives more.
    static std::vector<std::vector<u8_t>>& Received(size_t session = 0)
    {
        return g_broker.sessions.at(session).packets;
    }
};

// ---- Arguments.

TEST_F(SdkMqttTest, ArgumentsLwipWouldStopOnAreRefusedWithAParameterError)
{
    Run([&] {
        Start();
        MQTT_Client_t* client = MQTT_ClientNew();
        ASSERT_NE(client, nullptr);
        const std::string longWill(256, 'w');
        // 65535 is the most that an MQTT string's two-byte length can express, so the name is
        // valid by itself; the rest of the CONNECT takes the packet past that number.
        const std::string longUser(65535, 'u');
        // With its two-byte length the topic alone takes 65536 bytes, one more than 16 bits can
        // count.
        const std::string longTopic(65534, 't');
        MQTT_Connect_Info_t noId = Info(nullptr);
        MQTT_Connect_Info_t willQos3 = Info();
        willQos3.will_topic = "will";
        willQos3.will_msg = "gone";
        willQos3.will_qos = 3;
        MQTT_Connect_Info_t willTooLong = Info();
        willTooLong.will_topic = longWill.c_str();
        willTooLong.will_msg = "gone";
        MQTT_Connect_Info_t emptyUser = Info();
        emptyUser.client_user = "";
        MQTT_Connect_Info_t overLong = Info();   // each string fits, the packet does not
        overLong.client_user = longUser.c_str();
        overLong.client_pass = "secret";
        MQTT_Connect_Info_t unknownVerify = Info();
        unknownVerify.use_ssl = true;
        unknownVerify.ssl_verify_mode = static_cast<MQTT_SSL_Verify_Mode_t>(7);
        unknownVerify.broker_hostname = "broker.test";
        const struct {
            const char* what;
            MQTT_Client_t* client;
            const char* broker;
            const MQTT_Connect_Info_t* info;
        } connects[] = {
            {"no client", nullptr, "10.0.2.2", &noId},
            {"no broker", client, nullptr, &noId},
            {"no information", client, "10.0.2.2", nullptr},
            {"no client id", client, "10.0.2.2", &noId},
            {"will QoS 3", client, "10.0.2.2", &willQos3},
            {"will topic of 256", client, "10.0.2.2", &willTooLong},
            {"empty user name", client, "10.0.2.2", &emptyUser},
            {"CONNECT past 65535", client, "10.0.2.2", &overLong},
            {"an unknown TLS verify mode", client, "10.0.2.2", &unknownVerify},
        };
        for (const auto& c : connects) {
            EXPECT_EQ(MQTT_Connect(c.client, c.broker, kBrokerPort, OnStatus, nullptr, c.info), MQTT_ERROR_PARAM)
                << c.what;
        }
        const uint8_t payload[4] = {};
        EXPECT_EQ(MQTT_Publish(nullptr, "t", payload, 4, 0, 0, 0, nullptr, nullptr), MQTT_ERROR_PARAM);
        EXPECT_EQ(MQTT_Publish(client, nullptr, payload, 4, 0, 0, 0, nullptr, nullptr), MQTT_ERROR_PARAM);
        EXPECT_EQ(MQTT_Publish(client, "", payload, 4, 0, 0, 0, nullptr, nullptr), MQTT_ERROR_PARAM);
        EXPECT_EQ(MQTT_Publish(client, "t", payload, 4, 0, 3, 0, nullptr, nullptr), MQTT_ERROR_PARAM);
        EXPECT_EQ(MQTT_Publish(client, "t", nullptr, 4, 0, 0, 0, nullptr, nullptr), MQTT_ERROR_PARAM);
        EXPECT_EQ(MQTT_Publish(client, longTopic.c_str(), payload, 4, 0, 0, 0, nullptr, nullptr), MQTT_ERROR_PARAM);
        EXPECT_EQ(MQTT_Subscribe(client, nullptr, 0, nullptr, nullptr), MQTT_ERROR_PARAM);
        EXPECT_EQ(MQTT_Subscribe(client, "t", 3, nullptr, nullptr), MQTT_ERROR_PARAM);
        EXPECT_EQ(MQTT_Subscribe(nullptr, "t", 0, nullptr, nullptr), MQTT_ERROR_PARAM);
        EXPECT_EQ(MQTT_Unsubscribe(client, nullptr, nullptr, nullptr), MQTT_ERROR_PARAM);
        EXPECT_EQ(MQTT_Unsubscribe(client, longTopic.c_str(), nullptr, nullptr), MQTT_ERROR_PARAM);
        // A client that is not connected answers instead of stopping the core.
        EXPECT_EQ(MQTT_Publish(client, "t", payload, 4, 0, 1, 0, OnRequest, nullptr), MQTT_ERROR_CONN);
        EXPECT_EQ(MQTT_Subscribe(client, "t", 1, OnRequest, nullptr), MQTT_ERROR_CONN);
        EXPECT_EQ(MQTT_IsConnected(client), 0);
        EXPECT_EQ(MQTT_IsConnected(nullptr), 0);
        EXPECT_EQ(MQTT_Disconnect(nullptr), MQTT_ERROR_NONE);
        MQTT_SetInPubCallback(nullptr, OnInPub, OnData, nullptr);
        // OnStatus was given to each connect above, and OnRequest to the publish and the subscribe
        // on the unconnected client. A call refused at once answers by its return value and calls
        // nothing back.
        EXPECT_TRUE(g_requests.empty());
        EXPECT_TRUE(g_statuses.empty());
        EXPECT_TRUE(g_broker.sessions.empty());
        MQTT_ClientDestroy(client);
        MQTT_ClientDestroy(nullptr);
        Stop();
    });
}

// ---- What goes out.

TEST_F(SdkMqttTest, TheConnectAsksForACleanSessionOnlyWhenTheApplicationDoes)
{
    Run([&] {
        Start();
        MQTT_Client_t* client = MQTT_ClientNew();
        // The value is also the session's index: the connect with `clean` 0 is session 0, the one
        // with 1 is session 1.
        for (uint8_t clean : {uint8_t{0}, uint8_t{1}}) {
            MQTT_Connect_Info_t info = Info("hx41", 30, clean);
            info.client_user = "user";
            info.client_pass = "pass";
            Connect(client, info);
            ASSERT_EQ(g_broker.sessions.size(), clean + 1u);
            const std::vector<u8_t>& connect = Received(clean).at(0);
            ASSERT_GE(connect.size(), 12u);
            EXPECT_EQ(connect[0], 0x10);
            // The fixed offsets hold because the remaining length takes one byte: 10 bytes up to
            // the keep-alive, then id, user and password at 2 + 4 each make 28, below 128.
            EXPECT_EQ(std::string(connect.begin() + 4, connect.begin() + 8), "MQTT");
            EXPECT_EQ(connect[8], 4);
            // 0xC0 stands for the user name and password being present, 0x02 for a clean session:
            // 0xC0 is expected in the first round, 0xC2 in the second.
            EXPECT_EQ(connect[9], 0xC0 | (clean ? 0x02 : 0)) << "clean " << int(clean);
            EXPECT_EQ(MQTT_IsConnected(client), 1);
            EXPECT_EQ(MQTT_Disconnect(client), MQTT_ERROR_NONE);
            EXPECT_EQ(MQTT_IsConnected(client), 0);
            SleepMs(200);
        }
        // Disconnecting calls no callback: only the two acceptances were heard.
        ASSERT_EQ(g_statuses.size(), 2u);
        EXPECT_EQ(g_statuses[1].status, MQTT_CONNECTION_ACCEPTED);
        MQTT_ClientDestroy(client);
        Stop();
    });
}

// Calls mqtt_connect_keep_session directly on a hand-filled ring, without the core or a broker.
// The function clears the clean-session bit in place and returns 0, or returns -1 and leaves the
// bytes alone when what it finds is not the expected CONNECT.
TEST(MqttConnectLayout, TheFlagIsClearedOnlyInTheConnectItExpects)
{
    // The ring is static, so the returned pointer stays valid, but each call overwrites the ring
    // of the call before.
    auto ring = [](std::vector<u8_t> bytes) {
        static mqtt_ringbuf_t r;
        r = mqtt_ringbuf_t{};
        std::memcpy(r.buf, bytes.data(), bytes.size());
        r.put = static_cast<u16_t>(bytes.size());
        return &r;
    };
    // 14 bytes: the remaining length 12 covers what follows the first two. The flags are at offset
    // 9 and the client id at the end is empty.
    const std::vector<u8_t> good = {0x10, 12, 0, 4, 'M', 'Q', 'T', 'T', 4, 0x02, 0, 60, 0, 0};
    mqtt_ringbuf_t* r = ring(good);
    EXPECT_EQ(mqtt_connect_keep_session(r), 0);
    EXPECT_EQ(r->buf[9], 0x00);
    const struct {
        const char* what;
        size_t at;
        u8_t value;
    } bad[] = {{"another packet type", 0, 0x20},
               {"a remaining length that is not the packet's", 1, 13},
               {"another protocol name", 5, 'X'},
               {"another level", 8, 3}};
    // Each case changes one byte of the good packet, so a refusal can be put down to that byte.
    for (const auto& b : bad) {
        std::vector<u8_t> bytes = good;
        bytes[b.at] = b.value;
        r = ring(bytes);
        EXPECT_EQ(mqtt_connect_keep_session(r), -1) << b.what;
        EXPECT_EQ(r->buf[9], 0x02) << b.what;
    }
    r = ring(good);
    // The bytes are the good ones again; only the reading position differs.
    r->get = 1;
    EXPECT_EQ(mqtt_connect_keep_session(r), -1) << "not at the ring's start";
}

TEST_F(SdkMqttTest, PublishesOfEachQosAndSubscriptionsEndWithTheirCallbacks)
{
    Run([&] {
        Start();
        MQTT_Client_t* client = MQTT_ClientNew();
        Connect(client, Info());
        // Never read, hence not initialised: the addresses alone tell the requests apart. Index 0
        // is the subscribe, 1 to 3 the publishes by QoS, 4 the unsubscribe.
        int args[5];
        EXPECT_EQ(MQTT_Subscribe(client, "a/#", 1, OnRequest, &args[0]), MQTT_ERROR_NONE);
        SleepMs(200);
        for (uint8_t qos = 0; qos <= 2; ++qos) {
            EXPECT_EQ(MQTT_Publish(client, "a/b", "hello", 5, 0, qos, 0, OnRequest, &args[1 + qos]), MQTT_ERROR_NONE);
        }
        SleepMs(200);
        EXPECT_EQ(MQTT_Unsubscribe(client, "a/#", OnRequest, &args[4]), MQTT_ERROR_NONE);
        SleepMs(500);
        ASSERT_EQ(g_requests.size(), 5u);
        // Looks for each argument anywhere in the list, because the requests end after different
        // numbers of exchanges and need not do so in the order they were made.
        for (int i = 0; i < 5; ++i) {
            bool heard = false;
            for (const auto& r : g_requests) {
                heard |= r.first == &args[i] && r.second == MQTT_ERROR_NONE;
            }
            EXPECT_TRUE(heard) << "request " << i;
        }
        const std::vector<std::vector<u8_t>>& in = Received();
        std::vector<int> types;
        for (const auto& p : in) {
            types.push_back(p[0]);
        }
        // CONNECT, SUBSCRIBE, PUBLISH QoS 0, 1, 2 and the PUBREL of QoS 2 (after its PUBREC),
        // UNSUBSCRIBE.
        ASSERT_EQ(types.size(), 7u);
        // Sorts positions 2 to 5, the three publishes and the PUBREL, whose order among themselves
        // is left open. CONNECT, SUBSCRIBE and UNSUBSCRIBE stay where they arrived, so their order
        // is still checked.
        std::sort(types.begin() + 2, types.begin() + 6);
        EXPECT_EQ(types, (std::vector<int>{0x10, 0x82, 0x30, 0x32, 0x34, 0x62, 0xA2}));
        MQTT_ClientDestroy(client);
        Stop();
    });
}

// ---- What comes in.

TEST_F(SdkMqttTest, ALongMessageArrivesInFragmentsTheLastFlaggedAndIsAcknowledged)
{
    Run([&] {
        Start();
        MQTT_Client_t* client = MQTT_ClientNew();
        MQTT_SetInPubCallback(client, OnInPub, OnData, nullptr);
        Connect(client, Info());
        std::vector<u8_t> payload(1000);
        for (size_t i = 0; i < payload.size(); ++i) {
            // 7 is odd, so the pattern goes through all 256 byte values before it repeats. A
            // fragment that is lost, doubled or out of place then shows in the comparison with
            // `payload`.
            payload[i] = static_cast<u8_t>(i * 7);
        }
        ASSERT_TRUE(InCore([&] { Send(g_broker.sessions[0].pcb, Publish("t/big", payload, 1, 0x1234)); }));
        SleepMs(500);
        ASSERT_EQ(g_inpubs.size(), 1u);
        EXPECT_EQ(g_inpubs[0].first, "t/big");
        EXPECT_EQ(g_inpubs[0].second, 1000u);
        ASSERT_GT(g_fragments.size(), 1u);
        std::vector<u8_t> got;
        for (size_t i = 0; i < g_fragments.size(); ++i) {
            got.insert(got.end(), g_fragments[i].first.begin(), g_fragments[i].first.end());
            EXPECT_EQ(g_fragments[i].second, i + 1 == g_fragments.size() ? MQTT_FLAG_DATA_LAST : 0) << i;
        }
        EXPECT_EQ(got, payload);
        // The PUBACK has to carry the id of the PUBLISH, 0x1234, high byte first.
        EXPECT_EQ(Received().back(), (std::vector<u8_t>{0x40, 2, 0x12, 0x34}));
        MQTT_ClientDestroy(client);
        Stop();
    });
}

// A broker's segments end anywhere in a message: each fragment still reaches the application once.
TEST_F(SdkMqttTest, AMessageInSmallSegmentsArrivesWhole)
{
    Run([&] {
        Start();
        MQTT_Client_t* client = MQTT_ClientNew();
        MQTT_SetInPubCallback(client, OnInPub, OnData, nullptr);
        Connect(client, Info());
        std::vector<u8_t> payload(700);
        for (size_t i = 0; i < payload.size(); ++i) {
            payload[i] = static_cast<u8_t>(i * 13 + 1);
        }
        // 723 bytes: 3 of fixed header, 2 + 16 of topic, 2 of id and 700 of payload. The second
        // message adds 9, so the stream is 732 bytes long.
        std::vector<u8_t> stream = Publish("t/small/segments", payload, 1, 7);
        const std::vector<u8_t> second = Publish("t/2", {'o', 'k'}, 0);
        stream.insert(stream.end(), second.begin(), second.end());
        // The three sizes cut at different places. Pieces of 29 put the 23 bytes before the
        // payload and 6 of the payload in the first segment, and their last cut, at 725, falls two
        // bytes into the second message.
        for (const size_t piece : {size_t{29}, size_t{37}, size_t{100}}) {
            g_inpubs.clear();
            g_fragments.clear();
            ASSERT_TRUE(InCore([&] {
                tcp_pcb* pcb = g_broker.sessions[0].pcb;
                // Otherwise TCP would hold small pieces back while earlier data is unacknowledged
                // and join them into larger segments.
                tcp_nagle_disable(pcb);
                for (size_t at = 0; at < stream.size(); at += piece) {
                    const auto n = static_cast<u16_t>(std::min(piece, stream.size() - at));
                    (void)tcp_write(pcb, stream.data() + at, n, TCP_WRITE_FLAG_COPY);
                    (void)tcp_output(pcb);
                }
            }));
            SleepMs(1000);
            ASSERT_EQ(g_inpubs.size(), 2u) << "pieces of " << piece;
            EXPECT_EQ(g_inpubs[0].first, "t/small/segments");
            EXPECT_EQ(g_inpubs[1].first, "t/2");
            std::vector<u8_t> got;
            int last = 0;
            // The last fragment belongs to the second message and is left out here. Writing the
            // bound as `i + 1 <` keeps an empty list from wrapping below zero.
            for (size_t i = 0; i + 1 < g_fragments.size(); ++i) {
                got.insert(got.end(), g_fragments[i].first.begin(), g_fragments[i].first.end());
                last += g_fragments[i].second;
            }
            EXPECT_EQ(got, payload) << "pieces of " << piece;
            // The sum of the first message's flags: 1 means that one of its fragments was flagged
            // as the last, not none and not several.
            EXPECT_EQ(last, 1) << "pieces of " << piece;
            EXPECT_EQ(g_fragments.back().first, (std::vector<u8_t>{'o', 'k'}));
        }
        // Only the acceptance: no segmentation ended the session, and the three rounds ran over
        // the same connection.
        EXPECT_EQ(g_statuses.size(), 1u);
        MQTT_ClientDestroy(client);
        Stop();
    });
}

TEST_F(SdkMqttTest, APublishWhoseTopicDoesNotFitTheHeaderBufferEndsTheSession)
{
    Run([&] {
        Start();
        MQTT_Client_t* client = MQTT_ClientNew();
        MQTT_SetInPubCallback(client, OnInPub, OnData, nullptr);
        int arg;
        Connect(client, Info(), &arg);
        // The message is well formed; what the client cannot take is the length of its topic.
        // Nothing of it may reach the application, not even the payload's three bytes.
        ASSERT_TRUE(InCore([&] { Send(g_broker.sessions[0].pcb, Publish(std::string(200, 'x'), {1, 2, 3}, 0)); }));
        SleepMs(500);
        EXPECT_TRUE(g_inpubs.empty());
        EXPECT_TRUE(g_fragments.empty());
        ASSERT_EQ(g_statuses.size(), 2u);
        EXPECT_EQ(g_statuses[1].status, MQTT_CONNECTION_DISCONNECTED);
        EXPECT_EQ(g_statuses[1].client, client);
        EXPECT_EQ(g_statuses[1].arg, &arg);
        EXPECT_EQ(MQTT_IsConnected(client), 0);
        MQTT_ClientDestroy(client);
        Stop();
    });
}

TEST_F(SdkMqttTest, ARefusingConnackIsReportedWithItsCodeAndLeavesTheClientDisconnected)
{
    Run([&] {
        Start();
        // MQTT_Connect itself still returns no error, as Connect checks. The refusal comes later,
        // through the status callback.
        g_broker.connackCode = 5;
        MQTT_Client_t* client = MQTT_ClientNew();
        Connect(client, Info());
        ASSERT_EQ(g_statuses.size(), 1u);
        EXPECT_EQ(g_statuses[0].status, MQTT_CONNECTION_REFUSED_NOT_AUTHORIZED);
        EXPECT_EQ(MQTT_IsConnected(client), 0);
        MQTT_ClientDestroy(client);
        Stop();
    });
}

TEST_F(SdkMqttTest, SilencePastOneAndAHalfKeepAlivePeriodsEndsTheSessionWithATimeout)
{
    Run([&] {
        Start();
        MQTT_Client_t* client = MQTT_ClientNew();
        Connect(client, Info("hx41", 10));
        loop.module.loop = false;   // nothing the module sends reaches the broker any more
        // One and a half periods of 10 s are 15 s. With the 500 ms that Connect slept, this check
        // comes about 15.5 s after the call, when the timeout is not yet reported, and the next
        // one at about 25.5 s, when it has to be.
        SleepMs(15000);
        EXPECT_EQ(g_statuses.size(), 1u) << "not before 1.5 periods";
        SleepMs(10000);
        ASSERT_EQ(g_statuses.size(), 2u);
        EXPECT_EQ(g_statuses[1].status, MQTT_CONNECTION_TIMEOUT);
        SleepMs(20000);
        EXPECT_EQ(g_statuses.size(), 2u) << "once";
        // The link is restored before the client and the broker are taken down.
        loop.module.loop = true;
        MQTT_ClientDestroy(client);
        Stop();
    });
}

// A broker that acknowledges every segment at the TCP level: only the PINGRESP shows it alive
// once a PINGREQ has gone out (keep-alive 10 s, a PINGREQ at 15 s); a client that keeps sending
// needs no PINGREQ. Large messages sent first, wrapping the client's output buffer, leave its
// PINGREQ recognised.
TEST_F(SdkMqttTest, APingreqUnansweredWithinHalfAKeepAlivePeriodEndsTheSessionWithATimeout)
{
    const struct {
        const char* what;
        bool answerPing;
        bool publishing;   // a QoS 0 message every 3 s
        int timeouts;
        int largeFirst;    // messages of 2000 bytes published at once
    } cases[] = {
        {"a broker that answers", true, false, 0, 0},
        {"a broker that never answers", false, false, 1, 0},
        {"a client that keeps publishing to a broker that never answers", false, true, 0, 0},
        {"large messages, then a broker that never answers", false, false, 1, 5},
        {"large messages to a broker that answers", true, false, 0, 5},
    };
    const std::vector<u8_t> large(2000, 0x5A);
    Run([&] {
        Start();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            g_statuses.clear();
            g_broker.answerPing = c.answerPing;
            // A new client for each case, so a case does not start with output or timers left by
            // the one before.
            MQTT_Client_t* client = MQTT_ClientNew();
            Connect(client, Info("hx41", 10));
            for (int i = 0; i < c.largeFirst; ++i) {
                EXPECT_EQ(MQTT_Publish(client, "t/large", large.data(), large.size(), 0, 0, 0, nullptr, nullptr), MQTT_ERROR_NONE);
                SleepMs(100);
            }
            // Twenty rounds of 3 s, a minute in all: long enough for several keep-alive periods,
            // so a broker that answers has to keep the session through more than one PINGREQ.
            for (int s = 0; s < 60; s += 3) {
                if (c.publishing) { EXPECT_EQ(MQTT_Publish(client, "t", "x", 1, 0, 0, 0, nullptr, nullptr), MQTT_ERROR_NONE); }
                SleepMs(3000);
                // The sleep comes first, so at `s` = 12 the loop has run for 15 s. A PINGREQ may
                // be out by now, but the session must not have been given up.
                if (s == 12) { EXPECT_EQ(g_statuses.size(), 1u) << "not before the PINGREQ's grace"; }
            }
            ASSERT_EQ(g_statuses.size(), 1u + c.timeouts);
            if (c.timeouts > 0) { EXPECT_EQ(g_statuses[1].status, MQTT_CONNECTION_TIMEOUT); }
            MQTT_ClientDestroy(client);
        }
        Stop();
    });
}

// Packets a broker may not send, instead of the CONNACK or after it: the session ends at once
// with a disconnection, and nothing of them reaches the application.
TEST_F(SdkMqttTest, PacketsThatBreakTheProtocolEndTheSessionAtOnce)
{
    // Static because `afterConnack` is a plain function pointer, so the lambda below can capture
    // nothing. Each case sets it before it connects.
    static std::vector<u8_t> after;
    const auto sized = [](u8_t first, size_t length) { return Packet(first, std::vector<u8_t>(length, 1)); };
    // A case breaks the protocol in one of two places: `connack` replaces the broker's answer, or
    // `then` follows a good one. The early PINGRESP has a valid CONNACK behind it, which must not
    // be accepted any more.
    const struct {
        const char* what;
        std::vector<u8_t> connack;   // empty: a good one
        std::vector<u8_t> then;
    } cases[] = {
        {"a CONNACK of length 0", {0x20, 0}, {}},
        {"a CONNACK of length 3", {0x20, 3, 0, 0, 0}, {}},
        {"a CONNACK of length 200", sized(0x20, 200), {}},
        {"CONNACK flags 0xFE", {0x20, 2, 0xFE, 0}, {}},
        {"a CONNACK of an unknown return code", {0x20, 2, 0, 6}, {}},
        {"a CONNACK with flags in its fixed header", {0x21, 2, 0, 0}, {}},
        {"a PINGRESP before the CONNACK", {0xD0, 0, 0x20, 2, 0, 0}, {}},
        {"a second CONNACK", {}, {0x20, 2, 0, 0}},
        {"a PUBLISH of QoS 3", {}, Publish("t", {1, 2}, 3)},
        {"a duplicate PUBLISH of QoS 0", {}, Packet(0x38, {0, 1, 't', 1})},
        {"a SUBACK of 200 octets", {}, sized(0x90, 200)},
        {"a SUBACK of an unknown code", {}, {0x90, 3, 0, 1, 3}},
        {"a PINGRESP with a body", {}, {0xD0, 1, 0}},
        {"a PUBREL without its flags", {}, {0x60, 2, 0, 1}},
        {"a PUBACK of 3 octets", {}, {0x40, 3, 0, 1, 0}},
        {"a PINGREQ", {}, {0xC0, 0}},
        {"a reserved type", {}, {0xF0, 0}},
    };
    Run([&] {
        Start();
        g_broker.afterConnack = [](tcp_pcb* pcb) { Send(pcb, after); };
        MQTT_Client_t* client = MQTT_ClientNew();
        MQTT_SetInPubCallback(client, OnInPub, OnData, nullptr);
        // The same client goes through all the cases, so each one also shows that the broken
        // session before it left the client able to connect.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            g_statuses.clear();
            g_broker.connack = c.connack;
            after = c.then;
            Connect(client, Info());
            SleepMs(500);
            std::vector<int> expected{MQTT_CONNECTION_DISCONNECTED};
            // After a good CONNACK the application first hears the acceptance. In the other cases
            // the disconnection is the only status.
            if (c.connack.empty()) { expected.insert(expected.begin(), MQTT_CONNECTION_ACCEPTED); }
            std::vector<int> statuses;
            for (const Status& st : g_statuses) { statuses.push_back(st.status); }
            EXPECT_EQ(statuses, expected);
            EXPECT_EQ(MQTT_IsConnected(client), 0);
            MQTT_Disconnect(client);
        }
        // These lists are not cleared between the cases, so one check after the loop covers them
        // all.
        EXPECT_TRUE(g_inpubs.empty());
        EXPECT_TRUE(g_fragments.empty());
        MQTT_ClientDestroy(client);
        Stop();
    });
}

TEST_F(SdkMqttTest, AFullOutputBufferRefusesAPublishButNotASmallerRequest)
{
    Run([&] {
        Start();
        MQTT_Client_t* client = MQTT_ClientNew();
        Connect(client, Info());
        loop.module.loop = false;   // the broker takes nothing more: TCP's buffer,
                                    // then the client's, fill
        std::vector<uint8_t> payload(4500, 'p');
        std::vector<int> results;
        for (int i = 0; i < 4; ++i) {
            results.push_back(MQTT_Publish(client, "t", payload.data(), 4500, 0, 0, 0, nullptr, nullptr));
        }
        // Three messages, 13500 bytes of payload, find room although nothing leaves; the fourth is
        // refused whole. The space left is too small for it but enough for the few bytes of the
        // subscribe below.
        EXPECT_EQ(results, (std::vector<int>{0, 0, 0, MQTT_ERROR_MEM}));
        EXPECT_EQ(MQTT_Subscribe(client, "s", 0, nullptr, nullptr), MQTT_ERROR_NONE);
        loop.module.loop = true;
        MQTT_ClientDestroy(client);
        Stop();
    });
}

// ---- Names.

TEST_F(SdkMqttTest, ABrokerByNameIsReportedLaterAndAnUnknownNameOnce)
{
    Run([&] {
        Start();
        MQTT_Client_t* client = MQTT_ClientNew();
        const MQTT_Connect_Info_t info = Info();
        // Success here means that the lookup has begun. Whether the name exists and the broker
        // accepts comes through the callback.
        EXPECT_EQ(MQTT_Connect(client, "broker.test", kBrokerPort, OnStatus, nullptr, &info), MQTT_ERROR_NONE);
        SleepMs(1000);
        ASSERT_EQ(g_statuses.size(), 1u);
        EXPECT_EQ(g_statuses[0].status, MQTT_CONNECTION_ACCEPTED);
        EXPECT_EQ(MQTT_IsConnected(client), 1);
        MQTT_Disconnect(client);
        // The disconnect before it calls nothing back, so the second status can only come from
        // this connect.
        EXPECT_EQ(MQTT_Connect(client, "nowhere.test", kBrokerPort, OnStatus, nullptr, &info), MQTT_ERROR_NONE);
        SleepMs(5000);
        ASSERT_EQ(g_statuses.size(), 2u);
        EXPECT_EQ(g_statuses[1].status, MQTT_CONNECTION_DNS_FAIL);
        MQTT_ClientDestroy(client);
        Stop();
    });
}

// Records first, then destroys: after MQTT_ClientDestroy the pointer in the record is good for
// comparison only.
void DestroyOnStatus(MQTT_Client_t* client, void* arg, MQTT_Connection_Status_t status)
{
    OnStatus(client, arg, status);
    MQTT_ClientDestroy(client);
}

TEST_F(SdkMqttTest, ATlsConfigurationThatCannotBeMadeIsReportedOnceAndConnectsNothing)
{
    Run([&] {
        Start();
        MQTT_Client_t* client = MQTT_ClientNew();
        MQTT_Connect_Info_t info = Info();
        info.use_ssl = true;
        info.ssl_verify_mode = MQTT_SSL_VERIFY_MODE_REQUIRED;
        info.ca_cert = nullptr;   // no configuration without a CA
        info.broker_hostname = "broker.test";
        info.ssl_min_version = MQTT_SSL_VERSION_TLSv1_2;
        info.ssl_max_version = MQTT_SSL_VERSION_TLSv1_2;
        // By a name the lookup's answer connects: reported once, by the callback. This client's
        // callback destroys it, which waits until the answer is done with it.
        MQTT_Client_t* other = MQTT_ClientNew();
        // This has to be the first lookup of the name in the test: the answer is remembered
        // afterwards, and the last connect below relies on that to fail at once instead of through
        // a later lookup.
        EXPECT_EQ(MQTT_Connect(other, "broker.test", kBrokerPort, DestroyOnStatus, nullptr, &info), MQTT_ERROR_NONE);
        SleepMs(1000);
        ASSERT_EQ(g_statuses.size(), 1u);
        EXPECT_EQ(g_statuses[0].client, other);
        // By an address known at once: reported by the callback and returned.
        EXPECT_EQ(MQTT_Connect(client, "10.0.2.2", kBrokerPort, OnStatus, nullptr, &info), MQTT_ERROR_MEM);
        EXPECT_EQ(MQTT_Connect(client, "broker.test", kBrokerPort, OnStatus, nullptr, &info), MQTT_ERROR_MEM)
            << "the name is known now";
        SleepMs(1000);
        // One status for each of the three connects, so a failure that is also returned is not
        // reported twice.
        ASSERT_EQ(g_statuses.size(), 3u);
        for (const Status& st : g_statuses) {
            EXPECT_EQ(st.status, MQTT_CONNECTION_MEM_FAIL);
        }
        EXPECT_TRUE(g_broker.sessions.empty());
        MQTT_ClientDestroy(client);
        Stop();
    });
}

// ---- Mended cases.

TEST_F(SdkMqttTest, TwoClientsEachHearTheirOwnStatuses)
{
    Run([&] {
        Start();
        MQTT_Client_t* first = MQTT_ClientNew();
        MQTT_Client_t* second = MQTT_ClientNew();
        int firstArg, secondArg;
        Connect(first, Info("first"), &firstArg);
        Connect(second, Info("second"), &secondArg);
        ASSERT_EQ(g_broker.sessions.size(), 2u);
        int otherArg;
        const MQTT_Connect_Info_t again = Info("again");
        // The new argument makes a wrong replacement visible: had this call taken over the
        // callback, the disconnection below would arrive with `otherArg`.
        EXPECT_EQ(MQTT_Connect(first, "10.0.2.2", kBrokerPort, OnStatus, &otherArg, &again), MQTT_ERROR_ISCONN)
            << "a connected client keeps its session and callback";
        ASSERT_TRUE(InCore([] {
            // Session 0 is that of `first`, which connected first. The abort resets that
            // connection and leaves the second alone.
            tcp_abort(g_broker.sessions[0].pcb);
            g_broker.sessions[0].pcb = nullptr;
        }));
        SleepMs(500);
        ASSERT_EQ(g_statuses.size(), 3u);
        EXPECT_EQ(g_statuses[2].client, first);
        EXPECT_EQ(g_statuses[2].arg, &firstArg);
        EXPECT_EQ(g_statuses[2].status, MQTT_CONNECTION_DISCONNECTED);
        EXPECT_EQ(MQTT_IsConnected(first), 0);
        EXPECT_EQ(MQTT_IsConnected(second), 1);
        MQTT_ClientDestroy(first);
        MQTT_ClientDestroy(second);
        Stop();
    });
}

// Calls from the client's callbacks, which run in "CFW": a publish once accepted, a reconnect once
// the broker has gone, and the client destroyed from its last callback.
MQTT_Client_t* g_client;
// Counts the statuses other than an acceptance: the first leads to a reconnect, the next to the
// client's end.
int g_reconnects;

// The callback drives the whole test. An acceptance publishes, the first loss connects again with
// this same callback, the second loss destroys the client. The results of its calls go to
// g_requests with a null argument, and OnRequest adds the acknowledgements.
void PublishWhenAccepted(MQTT_Client_t* client, void* arg, MQTT_Connection_Status_t status)
{
    OnStatus(client, arg, status);
    // Static, so it is built once and is still there when the callback has returned and the lookup
    // goes on.
    static const MQTT_Connect_Info_t info = Info("again");
    if (status == MQTT_CONNECTION_ACCEPTED) {
        g_requests.push_back({nullptr, MQTT_Publish(client, "from/callback", "x", 1, 0, 1, 0, OnRequest, arg)});
    } else if (g_reconnects++ == 0) {
        g_requests.push_back(
            {nullptr, MQTT_Connect(client, "broker.test", kBrokerPort, PublishWhenAccepted, arg, &info)});
    } else {
        MQTT_ClientDestroy(client);
        g_client = nullptr;
    }
}

TEST_F(SdkMqttTest, ACallbackMayPublishReconnectAndDestroyItsClient)
{
    Run([&] {
        Start();
        g_reconnects = 0;
        g_client = MQTT_ClientNew();
        const MQTT_Connect_Info_t info = Info();
        int arg;
        ASSERT_EQ(MQTT_Connect(g_client, "10.0.2.2", kBrokerPort, PublishWhenAccepted, &arg, &info), MQTT_ERROR_NONE);
        SleepMs(500);
        ASSERT_TRUE(InCore([] {
            tcp_abort(g_broker.sessions[0].pcb);
            g_broker.sessions[0].pcb = nullptr;
        }));
        SleepMs(500);
        ASSERT_EQ(g_broker.sessions.size(), 2u);
        ASSERT_TRUE(InCore([] {
            tcp_abort(g_broker.sessions[1].pcb);
            g_broker.sessions[1].pcb = nullptr;
        }));
        SleepMs(500);
        // Packet 0 of each session is the CONNECT. The QoS 1 publish made in the callback has to
        // follow it directly.
        for (size_t s = 0; s < 2; ++s) {
            ASSERT_GE(Received(s).size(), 2u);
            EXPECT_EQ(Received(s)[1][0], 0x32) << "the publish of session " << s;
        }
        std::vector<int> statuses;
        for (const Status& st : g_statuses) {
            statuses.push_back(st.status);
        }
        EXPECT_EQ(statuses, (std::vector<int>{0, 256, 0, 256}));
        // The publishes' and the connect's results, then the publishes' acknowledgements.
        int zeros = 0;
        for (const auto& r : g_requests) {
            zeros += r.second == 0;
        }
        // Two publishes and one connect returned 0, and two acknowledgements came with 0. A failed
        // call or a missing acknowledgement lowers the count.
        EXPECT_EQ(zeros, 5);
        // Null shows that the destroying branch was reached, so the test has no client left to
        // destroy itself.
        EXPECT_EQ(g_client, nullptr);
        Stop();
    });
}

TEST_F(SdkMqttTest, DestroyingAConnectedClientClosesItsSessionWithoutACallback)
{
    Run([&] {
        Start();
        MQTT_Client_t* client = MQTT_ClientNew();
        Connect(client, Info());
        // Not yet acknowledged when the client is destroyed, so the client goes while a request
        // with a callback is still open.
        EXPECT_EQ(MQTT_Publish(client, "t", "x", 1, 0, 1, 0, OnRequest, nullptr), MQTT_ERROR_NONE);
        MQTT_ClientDestroy(client);
        SleepMs(5000);   // the closing connection's timers run past the client
        // BrokerRecv sets this to null on the client's close, BrokerErr on a reset.
        EXPECT_EQ(g_broker.sessions[0].pcb, nullptr) << "the broker saw the close";
        EXPECT_EQ(g_statuses.size(), 1u);
        Stop();
    });
}

TEST_F(SdkMqttTest, DestroyingAClientDuringItsLookupLetsTheLookupEndWithoutConnecting)
{
    Run([&] {
        Start();
        // Keeps the lookup open for as long as the test needs: DnsRecv stores the query and does
        // not answer it.
        g_holdDns = true;
        MQTT_Client_t* client = MQTT_ClientNew();
        const MQTT_Connect_Info_t info = Info();
        ASSERT_EQ(MQTT_Connect(client, "broker.test", kBrokerPort, OnStatus, nullptr, &info), MQTT_ERROR_NONE);
        SleepMs(100);
        EXPECT_EQ(MQTT_Connect(client, "broker.test", kBrokerPort, OnStatus, nullptr, &info), MQTT_ERROR_ISCONN)
            << "one connect at a time";
        // The refused second connect must not have sent a query of its own.
        ASSERT_EQ(g_heldQueries.size(), 1u);
        MQTT_ClientDestroy(client);
        // The reply arrives when its client no longer exists. The lookup has to end without a
        // status and without a connection to the broker.
        ASSERT_TRUE(InCore([] {
            AnswerQuery(g_heldQueries[0].first, &g_heldQueries[0].second.first, g_heldQueries[0].second.second);
        }));
        SleepMs(1000);
        EXPECT_TRUE(g_statuses.empty());
        EXPECT_TRUE(g_broker.sessions.empty());
        Stop();
    });
}

// ---- Bad input: a broker that accepts, then sends seeded random packets.

std::mt19937 g_fuzz;

// Builds one to six pieces of four kinds and sends them as one stream. All choices come from
// `g_fuzz`, so a seed gives the same bytes again; adding, removing or reordering a draw changes
// what every seed produces.
void SendRandomPackets(tcp_pcb* pcb)
{
    std::vector<u8_t> stream;
    const int packets = 1 + static_cast<int>(g_fuzz() % 6);
    for (int i = 0; i < packets; ++i) {
        const u32_t kind = g_fuzz() % 4;
        std::vector<u8_t> body(g_fuzz() % 300);
        for (u8_t& b : body) {
            b = static_cast<u8_t>(g_fuzz());
        }
        if (kind == 0) {   // a PUBLISH with a plausible topic length
            // Up to 159, so the lengths fall on both sides of the 128 that CheckTopic sets as the
            // limit. The body is drawn separately and may be shorter than its topic claims.
            const u16_t topic = static_cast<u16_t>(g_fuzz() % 160);
            if (body.size() >= 2) {
                body[0] = static_cast<u8_t>(topic >> 8);
                body[1] = static_cast<u8_t>(topic);
            }
            // Three random bits above the lowest give 0x30 to 0x3E: each QoS, the invalid 3
            // included, with and without the duplicate flag.
            const std::vector<u8_t> p = Packet(static_cast<u8_t>(0x30 | (g_fuzz() % 8) << 1), body);
            stream.insert(stream.end(), p.begin(), p.end());
        } else if (kind == 1) {   // any type, a well-formed length
            const std::vector<u8_t> p = Packet(static_cast<u8_t>(g_fuzz()), body);
            stream.insert(stream.end(), p.begin(), p.end());
        } else if (kind == 2) {   // a length field of too many bytes
            stream.push_back(static_cast<u8_t>(g_fuzz()));
            // The bound is drawn anew at each test, so the count varies, but it is at least four.
            // Each byte has 0x80 set, which makes the length field longer than the four bytes MQTT
            // allows.
            for (u32_t n = 0; n < 4 + g_fuzz() % 8; ++n) {
                stream.push_back(0x80 | static_cast<u8_t>(g_fuzz()));
            }
            stream.insert(stream.end(), body.begin(), body.end());
        } else {   // raw bytes
            stream.insert(stream.end(), body.begin(), body.end());
        }
    }
    // In segments of random sizes: a packet's parts arrive apart.
    tcp_nagle_disable(pcb);
    for (size_t at = 0; at < stream.size();) {
        // 60 to 399 bytes, or what is left.
        const size_t n = std::min<size_t>(60 + g_fuzz() % 340, stream.size() - at);
        if (tcp_write(pcb, stream.data() + at, static_cast<u16_t>(n), TCP_WRITE_FLAG_COPY) != ERR_OK) { break; }
        (void)tcp_output(pcb);
        at += n;
    }
}

// Reads each byte it is told about, so a wrong pointer or length is actually used; `volatile`
// keeps the compiler from dropping the reads.
void CheckData(void*, const uint8_t* data, uint16_t length, uint8_t flags)
{
    volatile uint8_t sum = 0;
    for (uint16_t i = 0; i < length; ++i) {
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    EXPECT_LE(flags, 1u);
}

// strlen also needs the topic to be terminated, however the broker's packet was cut or malformed.
void CheckTopic(void*, const char* topic, uint32_t) { EXPECT_LT(std::strlen(topic), 128u); }

TEST_F(SdkMqttTest, SeededRandomPacketsFromTheBrokerStopNothing)
{
    Run([&] {
        Start();
        g_broker.afterConnack = SendRandomPackets;
        MQTT_Client_t* client = MQTT_ClientNew();
        MQTT_SetInPubCallback(client, CheckTopic, CheckData, nullptr);
        for (unsigned seed = 1; seed <= 400; ++seed) {
            // Seeded before the connect, because the random packets are drawn while the broker
            // answers it.
            g_fuzz.seed(seed);
            g_statuses.clear();
            Connect(client, Info());
            (void)MQTT_Publish(client, "t", "x", 1, 0, 1, 0, nullptr, nullptr);
            SleepMs(200);
            // At most an acceptance and one end: however many bad packets follow, a session is not
            // reported lost twice.
            EXPECT_LE(g_statuses.size(), 2u) << "seed " << seed;
            MQTT_Disconnect(client);
            // Drops the broker's side of the session as well, so nothing still queued there
            // carries over into the next seed.
            ASSERT_TRUE(InCore([] {
                for (Session& s : g_broker.sessions) {
                    if (s.pcb != nullptr) { tcp_abort(s.pcb); }
                    s.pcb = nullptr;
                }
            }));
        }
        MQTT_ClientDestroy(client);
        Stop();
    });
}

}   // namespace
