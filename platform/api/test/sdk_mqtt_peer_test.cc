// The MQTT family as an application uses it, through the bearer double to mosquitto on the host
// (10.0.2.2 from the module), checked with the host's mosquitto_sub and mosquitto_pub and with
// tshark's reading of what the module sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api_mqtt.h"
#include "bearer/gprs_bearer.h"
#include "bearer/host_peers.h"
#include "net_fixture.h"
#include "sdk_core.h"
#include "sdk_peer_fixture.h"
#include "sdk_mqtt_broker.h"
#include "sdk_socket_app.h"
#include "tls_test_pki.h"

namespace {

using bearer::GprsBearer;
using bearer::RouterConfig;
using cfw_test::CfwTest;
using mqtt_peer::HostProgram;
using mqtt_peer::Mosquitto;
using mqtt_peer::RunToEnd;
using namespace net_test;

// What the callbacks heard (they run in "CFW").
struct Status {
    MQTT_Client_t* client;
    void* arg;
    int status;
};
// Filled by the callbacks and read by the test bodies; SetUp empties all four lists, so a test
// starts without the entries of the one before.
std::vector<Status> g_statuses;
// The first member is the argument given with the request, by which a test finds its own result.
std::vector<std::pair<void*, int>> g_requests;
// One entry a message, with its topic and whole length; the content itself may be spread over
// several entries of g_fragments.
std::vector<std::pair<std::string, uint32_t>> g_inpubs;
std::vector<std::pair<std::string, uint8_t>> g_fragments;

void OnStatus(MQTT_Client_t* client, void* arg, MQTT_Connection_Status_t status)
{
    g_statuses.push_back({client, arg, static_cast<int>(status)});
}
void OnRequest(void* arg, MQTT_Error_t err) { g_requests.push_back({arg, static_cast<int>(err)}); }
void OnInPub(void*, const char* topic, uint32_t length) { g_inpubs.push_back({topic, length}); }
void OnData(void*, const uint8_t* data, uint16_t length, uint8_t flags)
{
    // Built from pointer and length, so no terminator is needed; the copy lets the test look at
    // the data after the callback has returned.
    g_fragments.push_back({std::string(reinterpret_cast<const char*>(data), length), flags});
}

// Publishes its own line as soon as the broker has accepted it: a call from "CFW".
void PublishWhenAccepted(MQTT_Client_t* client, void* arg, MQTT_Connection_Status_t status)
{
    OnStatus(client, arg, status);
    if (status == MQTT_CONNECTION_ACCEPTED) {
        // One publish leaves two entries: the call's own result at once, with a null argument, and
        // later OnRequest's with arg. 13 is the length of "from callback", and the two 1s are QoS
        // and retain, as the capture check expects of hx/out/cb.
        g_requests.push_back(
            {nullptr, MQTT_Publish(client, "hx/out/cb", "from callback", 13, 0, 1, 1, OnRequest, arg)});
    }
}

// With arg null the statuses of every client count; otherwise those that came with that argument.
int Count(int status, void* arg = nullptr)
{
    int n = 0;
    for (const Status& s : g_statuses) {
        n += s.status == status && (arg == nullptr || s.arg == arg);
    }
    return n;
}

// Fields not set here stay 0. The id is held as a pointer, so its string must outlive the record.
// With clean session alone set, the connect flags are the 0x02 that the first test looks for.
MQTT_Connect_Info_t Info(const char* id, uint8_t clean = 1)
{
    MQTT_Connect_Info_t info{};
    info.client_id = id;
    info.keep_alive = 60;
    info.clean_session = clean;
    return info;
}

// tshark's fields (separated by ';'), one line a segment, values of the packets in one segment
// separated by ','; the same fields one line a packet.
std::vector<std::string> PerPacket(const std::string& fields)
{
    auto split = [](const std::string& text, char by) {
        std::vector<std::string> parts;
        std::stringstream in(text);
        std::string part;
        while (std::getline(in, part, by)) {
            parts.push_back(part);
        }
        // getline yields just one part for "a;", so the empty last part is added back; otherwise
        // empty columns at the end of a line would be lost.
        if (!text.empty() && text.back() == by) { parts.emplace_back(); }
        return parts;
    };
    std::vector<std::string> packets;
    for (const std::string& line : split(fields, '\n')) {
        const std::vector<std::string> columns = split(line, ';');
        if (columns.empty()) { continue; }
        // The first column must have a value for each packet, as mqtt.msgtype has: "3,3" means two
        // packets.
        const size_t count = split(columns[0], ',').size();
        for (size_t k = 0; k < count; ++k) {
            std::string packet;
            for (size_t c = 0; c < columns.size(); ++c) {
                const std::vector<std::string> values = split(columns[c], ',');
                if (c > 0) { packet += ';'; }
                // A column with another number of values cannot be matched to the packets and is
                // repeated whole: "3,8;a,b;0" gives "3;a;0" and "8;b;0".
                packet += values.size() == count ? values[k] : columns[c];
            }
            packets.push_back(packet);
        }
    }
    return packets;
}

// A test sets pcap if it wants a capture, then calls Begin inside Run, waits for the host through
// Await and calls End last. Begin copies pcap into the router's configuration, so setting it later
// has no effect.
class SdkMqttPeerTest : public sdk_test::BearerPeerTest {
protected:
    std::string pcap;

    void SetUp() override
    {
        BearerPeerTest::SetUp();
        g_statuses.clear();
        g_requests.clear();
        g_inpubs.clear();
        g_fragments.clear();
    }
    void Begin(RouterConfig config = {})
    {
        // The module is powered on and the bearer opened before the application starts, since the
        // connections go over that bearer.
        cfw_test::PowerOn();
        config.pcapPath = pcap;
        ASSERT_NO_FATAL_FAILURE(OpenBearer(config));
        sdk_socket::StartApplication();
    }
    // Lets simulated time pass, the bearer waiting for the host in wall time, until `done`.
    bool Await(const std::function<bool()>& done, int rounds = 200)
    {
        // Each round is 50 ms of simulated time: 200 rounds are 10 s, 400 are 20 s. With a
        // condition that stays false Await serves as a pause, 20 rounds being 1 s.
        for (int i = 0; i < rounds; ++i) {
            if (done()) { return true; }
            bearer->Router().ExpectHost();
            bearer->Wake();
            SleepMs(50);
        }
        return done();
    }
};

// Takes one session from connect to destroy, with the host's clients checking both directions. The
// capture is read after the run for what those clients do not show, such as the fields of the
// CONNECT.
TEST_F(SdkMqttPeerTest, ADottedBrokerTakesEachQosAndSendsALongMessageInFragments)
{
    Mosquitto broker;
    ASSERT_NE(broker.Port(), 0);
    const std::string port = std::to_string(broker.Port());
    pcap = broker.Dir() + "/module.pcap";
    std::string big(3000, ' ');
    for (size_t i = 0; i < big.size(); ++i) {
        // Neighbouring octets differ, so a fragment joined at a shifted place shows when the text
        // is compared.
        big[i] = static_cast<char>('a' + i % 26);
    }
    const std::string bigFile = broker.Dir() + "/big";
    std::ofstream(bigFile) << big;
    Run([&] {
        Begin();
        MQTT_Client_t* client = MQTT_ClientNew();
        ASSERT_NE(client, nullptr);
        MQTT_SetInPubCallback(client, OnInPub, OnData, nullptr);
        const MQTT_Connect_Info_t info = Info("hx41-dotted");
        // This and the other argument variables are not read or set; their addresses tell the
        // callbacks' entries apart.
        int arg;
        ASSERT_EQ(MQTT_Connect(client, "10.0.2.2", broker.Port(), PublishWhenAccepted, &arg, &info), MQTT_ERROR_NONE);
        ASSERT_TRUE(Await([] { return !g_statuses.empty(); }));
        EXPECT_EQ(g_statuses[0].status, MQTT_CONNECTION_ACCEPTED);
        EXPECT_EQ(g_statuses[0].client, client);
        EXPECT_EQ(MQTT_IsConnected(client), 1);

        int subArg, unsubArg, pubArgs[3];
        EXPECT_EQ(MQTT_Subscribe(client, "hx/in", 1, OnRequest, &subArg), MQTT_ERROR_NONE);
        // One retained message for each QoS with an argument of its own: at 2 the topic is
        // hx/out/2, the text "qos 2" and the argument &pubArgs[2].
        for (uint8_t qos = 0; qos <= 2; ++qos) {
            const std::string text = "qos " + std::to_string(qos);
            EXPECT_EQ(MQTT_Publish(client, ("hx/out/" + std::to_string(qos)).c_str(), text.data(),
                                   static_cast<uint16_t>(text.size()), 0, qos, 1, OnRequest, &pubArgs[qos]),
                      MQTT_ERROR_NONE);
        }
        // 1 stands for no answer yet; a result that has come is compared with MQTT_ERROR_NONE.
        auto heard = [](void* arg) {
            for (const auto& r : g_requests) {
                if (r.first == arg) { return r.second; }
            }
            return 1;
        };
        // Waits for the subscription and the last publish, whose QoS 2 needs the longest exchange;
        // the other two are expected to have ended by then.
        ASSERT_TRUE(Await([&] { return heard(&subArg) != 1 && heard(&pubArgs[2]) != 1; }));
        EXPECT_EQ(heard(&subArg), MQTT_ERROR_NONE);
        for (int& a : pubArgs) {
            EXPECT_EQ(heard(&a), MQTT_ERROR_NONE);
        }

        // The retained messages reach a subscriber whenever it comes.
        HostProgram sub({"mosquitto_sub", "-h", "127.0.0.1", "-p", port, "-t", "hx/out/#", "-v", "-C", "4", "-W", "20"},
                        broker.Dir() + "/sub");
        // -C 4 makes the subscriber leave after four messages, so its end means that it has them
        // all; -W 20 bounds the wait if one is missing.
        ASSERT_TRUE(Await([&] { return sub.Done(); }, 400));
        const std::string lines = sub.Output();
        for (const char* line :
             {"hx/out/0 qos 0\n", "hx/out/1 qos 1\n", "hx/out/2 qos 2\n", "hx/out/cb from callback\n"}) {
            EXPECT_NE(lines.find(line), std::string::npos) << line << " in " << lines;
        }

        HostProgram pub({"mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-t", "hx/in", "-q", "1", "-f", bigFile},
                        broker.Dir() + "/pub");
        // The message is complete once the newest fragment carries the last flag; the test does
        // not fix how many fragments there are.
        ASSERT_TRUE(
            Await([] { return !g_fragments.empty() && g_fragments.back().second == MQTT_FLAG_DATA_LAST; }, 400));
        ASSERT_EQ(g_inpubs.size(), 1u);
        EXPECT_EQ(g_inpubs[0].first, "hx/in");
        EXPECT_EQ(g_inpubs[0].second, 3000u);
        std::string got;
        for (size_t i = 0; i < g_fragments.size(); ++i) {
            got += g_fragments[i].first;
            // Just the final fragment carries the flag: three fragments would have 0, 0 and
            // MQTT_FLAG_DATA_LAST.
            EXPECT_EQ(g_fragments[i].second, i + 1 == g_fragments.size() ? MQTT_FLAG_DATA_LAST : 0) << i;
        }
        EXPECT_GT(g_fragments.size(), 1u);
        EXPECT_EQ(got, big);

        EXPECT_EQ(MQTT_Unsubscribe(client, "hx/in", OnRequest, &unsubArg), MQTT_ERROR_NONE);
        ASSERT_TRUE(Await([&] { return heard(&unsubArg) != 1; }));
        EXPECT_EQ(heard(&unsubArg), MQTT_ERROR_NONE);
        // Destroyed while connected: the session closes, no callback comes.
        const size_t statuses = g_statuses.size();
        MQTT_ClientDestroy(client);
        (void)Await([] { return false; }, 20);
        EXPECT_EQ(g_statuses.size(), statuses);
        End();
    });
    bearer.reset();   // the capture is complete
    // tshark reads the CONNECT (name, level, flags), the PUBLISHes and the SUBSCRIBE as set.
    const std::string fields = RunToEnd({"tshark",
                                         "-r",
                                         pcap,
                                         "-d",
                                         "tcp.port==" + port + ",mqtt",
                                         "-Y",
                                         "mqtt",
                                         "-T",
                                         "fields",
                                         "-E",
                                         "separator=;",
                                         "-e",
                                         "mqtt.msgtype",
                                         "-e",
                                         "mqtt.protoname",
                                         "-e",
                                         "mqtt.ver",
                                         "-e",
                                         "mqtt.conflags",
                                         "-e",
                                         "mqtt.topic",
                                         "-e",
                                         "mqtt.qos",
                                         "-e",
                                         "mqtt.retain",
                                         "-e",
                                         "mqtt.sub.qos",
                                         "-e",
                                         "mqtt.kalive"},
                                        broker.Dir() + "/tshark");
    const std::vector<std::string> packets = PerPacket(fields);
    // The columns follow the order of the -e options. "3;;;;hx/out/2;2;1;;" is a PUBLISH (3) on
    // hx/out/2 with QoS 2 and retain 1; 8 is the SUBSCRIBE asking for QoS 1; the CONNECT (1) has
    // flags 0x02, clean session, and keep-alive 60.
    for (const char* packet : {"1;MQTT;4;0x02;;;;;60", "3;;;;hx/out/0;0;1;;", "3;;;;hx/out/1;1;1;;",
                               "3;;;;hx/out/2;2;1;;", "3;;;;hx/out/cb;1;1;;", "8;;;;hx/in;;;1;"}) {
        EXPECT_NE(std::find(packets.begin(), packets.end(), packet), packets.end()) << packet << " in\n" << fields;
    }
}

// Two clients with an argument each, so that the failed lookup of one cannot be taken for a status
// of the other.
TEST_F(SdkMqttPeerTest, ABrokerByNameIsReportedLaterAndAnUnknownNameOnce)
{
    Mosquitto broker;
    ASSERT_NE(broker.Port(), 0);
    const std::string hosts = broker.Dir() + "/hosts";
    // The one name the DNS server is given; nowhere.test is left out so that its lookup fails.
    std::ofstream(hosts) << "10.0.2.2 broker.test\n";
    bearer::Dnsmasq dns(hosts);
    ASSERT_NE(dns.Port(), 0);
    Run([&] {
        RouterConfig config;
        config.dnsPort = dns.Port();
        Begin(config);
        MQTT_Client_t* client = MQTT_ClientNew();
        MQTT_Client_t* lost = MQTT_ClientNew();
        const MQTT_Connect_Info_t info = Info("hx41-named");
        int arg, lostArg;
        // No error here means that the connect was begun; how it ends follows through OnStatus.
        EXPECT_EQ(MQTT_Connect(client, "broker.test", broker.Port(), OnStatus, &arg, &info), MQTT_ERROR_NONE);
        EXPECT_TRUE(g_statuses.empty()) << "the answer comes later";
        ASSERT_TRUE(Await([&] { return Count(MQTT_CONNECTION_ACCEPTED, &arg) == 1; }));
        EXPECT_EQ(MQTT_IsConnected(client), 1);
        EXPECT_EQ(MQTT_Connect(lost, "nowhere.test", broker.Port(), OnStatus, &lostArg, &info), MQTT_ERROR_NONE);
        // Waits for one report and then a second longer, so that a repeated one would be in the
        // list when the count is compared with 1.
        ASSERT_TRUE(Await([&] { return Count(MQTT_CONNECTION_DNS_FAIL, &lostArg) > 0; }));
        (void)Await([] { return false; }, 20);
        EXPECT_EQ(Count(MQTT_CONNECTION_DNS_FAIL, &lostArg), 1);
        EXPECT_EQ(g_statuses.size(), 2u);
        MQTT_ClientDestroy(client);
        MQTT_ClientDestroy(lost);
        End();
    });
}

// The client connects twice under one id with clean session 0, so the broker keeps the
// subscription and queues what is published in between. Both the subscription and the publish use
// QoS 1, as mosquitto by default does not queue QoS 0 messages for an absent client.
TEST_F(SdkMqttPeerTest, AKeptSessionGetsTheMessagePublishedWhileTheModuleWasAway)
{
    Mosquitto broker;
    ASSERT_NE(broker.Port(), 0);
    Run([&] {
        Begin();
        MQTT_Client_t* client = MQTT_ClientNew();
        MQTT_SetInPubCallback(client, OnInPub, OnData, nullptr);
        const MQTT_Connect_Info_t info = Info("hx41-kept", 0);
        ASSERT_EQ(MQTT_Connect(client, "10.0.2.2", broker.Port(), OnStatus, nullptr, &info), MQTT_ERROR_NONE);
        ASSERT_TRUE(Await([] { return Count(MQTT_CONNECTION_ACCEPTED) == 1; }));
        ASSERT_EQ(MQTT_Subscribe(client, "hx/queue", 1, OnRequest, nullptr), MQTT_ERROR_NONE);
        // The subscription must be acknowledged before the disconnect, or the broker might have
        // none to keep.
        ASSERT_TRUE(Await([] { return !g_requests.empty(); }));
        // The half second of pause that follows lets the DISCONNECT reach the broker, so that the
        // client counts as away when the message is published.
        EXPECT_EQ(MQTT_Disconnect(client), MQTT_ERROR_NONE);
        (void)Await([] { return false; }, 10);
        const std::string out = RunToEnd({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(broker.Port()), "-t",
                                          "hx/queue", "-q", "1", "-m", "while away"},
                                         broker.Dir() + "/pub");
        EXPECT_TRUE(g_inpubs.empty());
        // There is no second subscribe: the message can arrive through the kept session alone.
        ASSERT_EQ(MQTT_Connect(client, "10.0.2.2", broker.Port(), OnStatus, nullptr, &info), MQTT_ERROR_NONE);
        ASSERT_TRUE(Await([] { return !g_fragments.empty(); }));
        ASSERT_EQ(g_inpubs.size(), 1u);
        EXPECT_EQ(g_inpubs[0].first, "hx/queue");
        EXPECT_EQ(g_fragments[0].first, "while away");
        EXPECT_EQ(g_fragments[0].second, MQTT_FLAG_DATA_LAST);
        MQTT_ClientDestroy(client);
        End();
    });
}

// Info gives no user name and this broker demands one, so it answers the CONNECT with a refusal.
// MQTT_Connect itself still returns no error, since the refusal comes later as a status.
TEST_F(SdkMqttPeerTest, ABrokerThatRefusesTheClientIsReportedWithItsCode)
{
    Mosquitto broker("allow_anonymous false\n");
    ASSERT_NE(broker.Port(), 0);
    Run([&] {
        Begin();
        MQTT_Client_t* client = MQTT_ClientNew();
        const MQTT_Connect_Info_t info = Info("hx41-refused");
        ASSERT_EQ(MQTT_Connect(client, "10.0.2.2", broker.Port(), OnStatus, nullptr, &info), MQTT_ERROR_NONE);
        ASSERT_TRUE(Await([] { return !g_statuses.empty(); }));
        EXPECT_EQ(g_statuses[0].status, MQTT_CONNECTION_REFUSED_NOT_AUTHORIZED);
        EXPECT_EQ(MQTT_IsConnected(client), 0);
        MQTT_ClientDestroy(client);
        End();
    });
}

TEST_F(SdkMqttPeerTest, AStoppedBrokerEndsEachClientsSessionOnceWithItsOwnCallback)
{
    Mosquitto broker;
    ASSERT_NE(broker.Port(), 0);
    Run([&] {
        Begin();
        MQTT_Client_t* first = MQTT_ClientNew();
        MQTT_Client_t* second = MQTT_ClientNew();
        const MQTT_Connect_Info_t firstInfo = Info("hx41-first");
        const MQTT_Connect_Info_t secondInfo = Info("hx41-second");
        int firstArg, secondArg;
        ASSERT_EQ(MQTT_Connect(first, "10.0.2.2", broker.Port(), OnStatus, &firstArg, &firstInfo), MQTT_ERROR_NONE);
        ASSERT_EQ(MQTT_Connect(second, "10.0.2.2", broker.Port(), OnStatus, &secondArg, &secondInfo), MQTT_ERROR_NONE);
        ASSERT_TRUE(Await([] { return Count(MQTT_CONNECTION_ACCEPTED) == 2; }));
        broker.Stop();
        ASSERT_TRUE(Await([] { return Count(MQTT_CONNECTION_DISCONNECTED) == 2; }));
        (void)Await([] { return false; }, 20);
        // Two acceptances and two disconnections; the extra second before this would have brought
        // a repeated report.
        EXPECT_EQ(g_statuses.size(), 4u);
        for (const Status& s : g_statuses) {
            // The argument tells whose callback it was: an entry with &firstArg must name first
            // and the others second, so callbacks crossed between the sessions fail here.
            EXPECT_EQ(s.client, s.arg == &firstArg ? first : second);
        }
        EXPECT_EQ(Count(MQTT_CONNECTION_DISCONNECTED, &firstArg), 1);
        EXPECT_EQ(Count(MQTT_CONNECTION_DISCONNECTED, &secondArg), 1);
        MQTT_ClientDestroy(first);
        MQTT_ClientDestroy(second);
        End();
    });
}

// An idle session with keep-alive 10 s: mosquitto answers each PINGREQ, and 40 s pass without a
// timeout (tshark counts the PINGREQs and PINGRESPs on the link).
TEST_F(SdkMqttPeerTest, AnIdleSessionLivesOnTheBrokersPingresps)
{
    Mosquitto broker;
    ASSERT_NE(broker.Port(), 0);
    pcap = broker.Dir() + "/module.pcap";
    Run([&] {
        Begin();
        MQTT_Client_t* client = MQTT_ClientNew();
        MQTT_Connect_Info_t info = Info("hx41-idle");
        // Shorter than the 60 s that Info sets, so that the 40 s of idling span several keep-alive
        // periods.
        info.keep_alive = 10;
        ASSERT_EQ(MQTT_Connect(client, "10.0.2.2", broker.Port(), OnStatus, nullptr, &info), MQTT_ERROR_NONE);
        ASSERT_TRUE(Await([] { return !g_statuses.empty(); }));
        // There is nothing to wait for, so this is a plain sleep; a timeout or disconnection
        // during it would add a second status.
        SleepMs(40000);
        ASSERT_EQ(g_statuses.size(), 1u);
        EXPECT_EQ(g_statuses[0].status, MQTT_CONNECTION_ACCEPTED);
        EXPECT_EQ(MQTT_IsConnected(client), 1);
        MQTT_ClientDestroy(client);
        End();
    });
    bearer.reset();   // the capture is complete
    const std::string fields = RunToEnd({"tshark", "-r", pcap, "-d", "tcp.port==" + std::to_string(broker.Port()) + ",mqtt",
                                         "-Y", "mqtt", "-T", "fields", "-e", "mqtt.msgtype"},
                                        broker.Dir() + "/tshark");
    const std::vector<std::string> packets = PerPacket(fields);
    // Type 12 is PINGREQ and 13 is PINGRESP. Equal counts mean that no request was left
    // unanswered.
    const auto pingreqs = std::count(packets.begin(), packets.end(), "12");
    EXPECT_GE(pingreqs, 2) << fields;
    EXPECT_EQ(std::count(packets.begin(), packets.end(), "13"), pingreqs) << fields;
}

// Brokers on the host that break the protocol: each session ends at once with a disconnection and
// nothing of the bad packet reaches the application; a broker that leaves the PINGREQ unanswered
// (its TCP acknowledging it) ends the session with a timeout after half a keep-alive period.
TEST_F(SdkMqttPeerTest, ABrokerThatBreaksTheProtocolEndsTheSession)
{
    using Bytes = std::vector<std::uint8_t>;
    // A CONNACK with two octets, flags 0 and return code 0, which accepts the session.
    const Bytes connack = {0x20, 2, 0, 0};
    // The packet is joined to the CONNACK in one answer because ScriptedBroker writes once a
    // connection; the acceptance is therefore expected before the disconnection.
    const auto then = [&](const Bytes& more) {
        Bytes b = connack;
        b.insert(b.end(), more.begin(), more.end());
        return b;
    };
    // 0xC8 0x01 is the remaining length in groups of 7 bits, the low one first: 72 + 1 * 128 =
    // 200. The resize then adds those 200 octets.
    Bytes suback = {0x90, 0xC8, 0x01};
    suback.resize(suback.size() + 200, 1);
    // The statuses are the complete list expected; a malformed CONNACK gives no acceptance first.
    // In the QoS 3 case 0x36 is a PUBLISH (3) with both QoS bits set, and its length 5 counts the
    // topic's length 0 1, the letter t and the packet id 0 1.
    const struct {
        const char* what;
        Bytes answer;
        std::vector<int> statuses;
    } cases[] = {
        {"a CONNACK of length 0", {0x20, 0}, {MQTT_CONNECTION_DISCONNECTED}},
        {"CONNACK flags 0xFE", {0x20, 2, 0xFE, 0}, {MQTT_CONNECTION_DISCONNECTED}},
        {"a PUBLISH of QoS 3", then({0x36, 5, 0, 1, 't', 0, 1}), {MQTT_CONNECTION_ACCEPTED, MQTT_CONNECTION_DISCONNECTED}},
        {"a SUBACK of 200 octets", then(suback), {MQTT_CONNECTION_ACCEPTED, MQTT_CONNECTION_DISCONNECTED}},
        {"a PINGRESP with a body", then({0xD0, 1, 0}), {MQTT_CONNECTION_ACCEPTED, MQTT_CONNECTION_DISCONNECTED}},
        {"a second CONNACK", then(connack), {MQTT_CONNECTION_ACCEPTED, MQTT_CONNECTION_DISCONNECTED}},
        {"no PINGRESP", connack, {MQTT_CONNECTION_ACCEPTED, MQTT_CONNECTION_TIMEOUT}},
    };
    Run([&] {
        Begin();
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            // Each case has a broker of its own on a new port; it goes at the end of the round,
            // after the client has been destroyed.
            mqtt_peer::ScriptedBroker broker(c.answer);
            ASSERT_NE(broker.Port(), 0);
            g_statuses.clear();
            g_inpubs.clear();
            MQTT_Client_t* client = MQTT_ClientNew();
            MQTT_SetInPubCallback(client, OnInPub, OnData, nullptr);
            MQTT_Connect_Info_t info = Info("hx41-broken");
            // With 10 s the timeout case fits into its 25 s sleep: the PINGREQ goes at 15 s and
            // half a period, 5 s, ends the session at about 20 s.
            info.keep_alive = 10;
            ASSERT_EQ(MQTT_Connect(client, "10.0.2.2", broker.Port(), OnStatus, nullptr, &info), MQTT_ERROR_NONE);
            ASSERT_TRUE(Await([] { return !g_statuses.empty(); }));
            // The PINGREQ goes at 15 s and is acknowledged by the router's TCP without the host.
            SleepMs(c.statuses.back() == MQTT_CONNECTION_TIMEOUT ? 25000 : 1000);
            std::vector<int> statuses;
            for (const Status& s : g_statuses) { statuses.push_back(s.status); }
            // The whole lists are compared, so a repeated or extra status fails as well as a wrong
            // one.
            EXPECT_EQ(statuses, c.statuses);
            EXPECT_TRUE(g_inpubs.empty());
            MQTT_ClientDestroy(client);
        }
        End();
    });
}

// Over TLS: the broker's certificate checked against the CA for the broker's name; another CA or
// another name fails the connect.
TEST_F(SdkMqttPeerTest, ATlsSessionConnectsWithTheRightCaAndNameOnly)
{
    const tls_test::Pki& pki = tls_test::Pki::Get();
    ASSERT_TRUE(pki.Ok()) << pki.Log();
    const mqtt_peer::TlsFiles files{pki.Text("ca.pem"), pki.Text("server.pem"), pki.Text("server.key")};
    Mosquitto broker("allow_anonymous true\n", &files);
    ASSERT_NE(broker.TlsPort(), 0);
    const std::string ca = pki.Text("ca.pem");
    const std::string otherCa = pki.Text("other_ca.pem");
    Run([&] {
        Begin();
        // One client serves all three rounds: the accepted one disconnects before the next, and
        // the refused ones leave it unconnected.
        MQTT_Client_t* client = MQTT_ClientNew();
        const struct {
            const char* what;
            const std::string* ca;
            const char* name;
            bool accepted;
        } cases[] = {{"the broker's CA and name", &ca, "tls.test", true},
                     {"another CA", &otherCa, "tls.test", false},
                     {"another name", &ca, "other.test", false}};
        for (const auto& c : cases) {
            g_statuses.clear();
            g_requests.clear();
            MQTT_Connect_Info_t info = Info("hx41-tls");
            info.use_ssl = true;
            info.ssl_verify_mode = MQTT_SSL_VERIFY_MODE_REQUIRED;
            info.ca_cert = c.ca->c_str();
            // The broker is dialled by its address, so the name to hold its certificate against
            // has to be given apart.
            info.broker_hostname = c.name;
            info.ssl_min_version = MQTT_SSL_VERSION_TLSv1_2;
            info.ssl_max_version = MQTT_SSL_VERSION_TLSv1_2;
            // No error is returned even where the certificate will be refused, since the handshake
            // comes later; the failed check then shows as a disconnected status.
            ASSERT_EQ(MQTT_Connect(client, "10.0.2.2", broker.TlsPort(), OnStatus, nullptr, &info), MQTT_ERROR_NONE)
                << c.what;
            ASSERT_TRUE(Await([] { return !g_statuses.empty(); }, 400)) << c.what;
            ASSERT_EQ(g_statuses[0].status == MQTT_CONNECTION_ACCEPTED, c.accepted)
                << c.what << ": " << g_statuses[0].status;
            if (!c.accepted) {
                EXPECT_EQ(g_statuses[0].status, MQTT_CONNECTION_DISCONNECTED) << c.what;
                EXPECT_EQ(MQTT_IsConnected(client), 0) << c.what;
                continue;
            }
            ASSERT_EQ(MQTT_Publish(client, "hx/tls", "secure", 6, 0, 1, 1, OnRequest, nullptr), MQTT_ERROR_NONE);
            ASSERT_TRUE(Await([] { return !g_requests.empty(); }, 400));
            EXPECT_EQ(g_requests[0].second, MQTT_ERROR_NONE);
            // The message went in over TLS and is read back on the plain listener of the same
            // broker. It is retained, so the subscriber may come after it. Without -v the output
            // is the text and a newline alone.
            HostProgram sub({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(broker.Port()), "-t", "hx/tls",
                             "-C", "1", "-W", "20"},
                            broker.Dir() + "/sub");
            ASSERT_TRUE(Await([&] { return sub.Done(); }, 400));
            EXPECT_EQ(sub.Output(), "secure\n");
            EXPECT_EQ(MQTT_Disconnect(client), MQTT_ERROR_NONE);
        }
        MQTT_ClientDestroy(client);
        End();
    });
}

// Doubtful brokers against each mode: a mode left 0 refuses them as REQUIRED does, OPTIONAL
// connects and says that the certificate did not verify, NONE connects as to any broker. A
// verifying mode without the broker's name is refused at once.
TEST_F(SdkMqttPeerTest, EachVerifyModeGivesItsStatusWithEachDoubtfulBroker)
{
    const tls_test::Pki& pki = tls_test::Pki::Get();
    ASSERT_TRUE(pki.Ok()) << pki.Log();
    const std::string ca = pki.Text("ca.pem");
    const std::string otherCa = pki.Text("other_ca.pem");
    const mqtt_peer::TlsFiles goodFiles{ca, pki.Text("server.pem"), pki.Text("server.key")};
    // The expired and the self-signed certificate go with the same key file as the good one, so
    // they must have been made for that key, or mosquitto could not serve TLS with them.
    const mqtt_peer::TlsFiles expiredFiles{ca, pki.Text("expired.pem"), pki.Text("server.key")};
    const mqtt_peer::TlsFiles selfSignedFiles{ca, pki.Text("self_signed.pem"), pki.Text("server.key")};
    Mosquitto good("allow_anonymous true\n", &goodFiles);
    Mosquitto expired("allow_anonymous true\n", &expiredFiles);
    Mosquitto selfSigned("allow_anonymous true\n", &selfSignedFiles);
    ASSERT_TRUE(good.TlsPort() != 0 && expired.TlsPort() != 0 && selfSigned.TlsPort() != 0);
    // A broker as the client is told of it: the name and CA to check against, and whether that
    // check should succeed. The last two entries below use the good broker and change the client's
    // side.
    struct Broker {
        const char* what;
        const Mosquitto& broker;
        const char* name;
        const std::string& ca;
        bool verifies;
    };
    const Broker brokers[] = {
        {"good", good, "tls.test", ca, true},
        {"expired", expired, "tls.test", ca, false},
        {"self-signed", selfSigned, "tls.test", ca, false},
        {"another name", good, "other.test", ca, false},
        {"another CA", good, "tls.test", otherCa, false},
    };
    struct Mode {
        const char* what;
        MQTT_SSL_Verify_Mode_t mode;
        int unverified;   // the status a broker that does not verify gets
    };
    const Mode modes[] = {
        {"left 0", static_cast<MQTT_SSL_Verify_Mode_t>(0), MQTT_CONNECTION_DISCONNECTED},
        {"optional", MQTT_SSL_VERIFY_MODE_OPTIONAL, MQTT_CONNECTION_ACCEPTED_UNVERIFIED},
        {"none", MQTT_SSL_VERIFY_MODE_NONE, MQTT_CONNECTION_ACCEPTED},
    };
    Run([&] {
        Begin();
        MQTT_Client_t* client = MQTT_ClientNew();
        for (const Mode& m : modes) {
            for (const Broker& b : brokers) {
                g_statuses.clear();
                MQTT_Connect_Info_t info = Info("hx41-tls");
                info.use_ssl = true;
                info.ssl_verify_mode = m.mode;
                info.ca_cert = b.ca.c_str();
                info.broker_hostname = b.name;
                info.ssl_min_version = MQTT_SSL_VERSION_TLSv1_2;
                info.ssl_max_version = MQTT_SSL_VERSION_TLSv1_2;
                ASSERT_EQ(MQTT_Connect(client, "10.0.2.2", b.broker.TlsPort(), OnStatus, nullptr, &info),
                          MQTT_ERROR_NONE) << m.what << ", " << b.what;
                ASSERT_TRUE(Await([] { return !g_statuses.empty(); }, 400)) << m.what << ", " << b.what;
                // The good broker is accepted in each mode; the others get the mode's own status.
                // The expired one gives DISCONNECTED with the mode left 0, ACCEPTED_UNVERIFIED
                // with OPTIONAL and ACCEPTED with NONE.
                const int expected = b.verifies ? MQTT_CONNECTION_ACCEPTED : m.unverified;
                EXPECT_EQ(g_statuses[0].status, expected) << m.what << ", " << b.what;
                // A session accepted without verification counts as connected too.
                EXPECT_EQ(MQTT_IsConnected(client), expected == MQTT_CONNECTION_DISCONNECTED ? 0 : 1)
                    << m.what << ", " << b.what;
                // Expected to succeed also after a refused round, when no session is left, so the
                // client can be used for the next connect either way.
                EXPECT_EQ(MQTT_Disconnect(client), MQTT_ERROR_NONE);
            }
        }
        for (const MQTT_SSL_Verify_Mode_t mode : {MQTT_SSL_VERIFY_MODE_REQUIRED, static_cast<MQTT_SSL_Verify_Mode_t>(0)}) {
            g_statuses.clear();
            MQTT_Connect_Info_t info = Info("hx41-tls");
            info.use_ssl = true;
            info.ssl_verify_mode = mode;
            info.ca_cert = ca.c_str();
            // broker_hostname is left null here. The refusal is the return value itself, so the
            // second that follows must bring no status.
            EXPECT_EQ(MQTT_Connect(client, "10.0.2.2", good.TlsPort(), OnStatus, nullptr, &info), MQTT_ERROR_PARAM)
                << mode;
            (void)Await([] { return !g_statuses.empty(); }, 20);
            EXPECT_TRUE(g_statuses.empty()) << mode;
        }
        MQTT_ClientDestroy(client);
        End();
    });
}

}   // namespace
