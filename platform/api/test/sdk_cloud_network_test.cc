// The SDK's application services end to end over the air on the network on loopback, an
// application task above the real "API Main Task", the framework with its TCP/IP core and the
// GPRS stack (sdk_live_gprs.h), through osmo-ggsn to servers on its tun's address 10.45.0.1 in
// its network namespace, which osmo-ggsn also names as the context's DNS server. The IoT cloud
// client registers, is provisioned and logs in, and a data packet goes each way; and, in a run of
// its own, an MQTT session that the broker's restart ends is taken up again with no QoS 1 message
// lost or delivered twice; and two TCP sockets, one closed by its server, each reported closed once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "api_mqtt.h"
#include "bearer/host_peers.h"
#include "cfw_on_stack.h"
#include "cloud_packets.h"
#include "dns_answers.h"
#include "gprs_air.h"
#include "iotcloud.h"
#include "sdk_core.h"
#include "sdk_live_app.h"
#include "sdk_live_gprs.h"
#include "sdk_ram_volume.h"
#include "sdk_service_hosts.h"
#include "sdk_service_servers.h"
#include "sffs.h"
#include "task_bench.h"

extern "C" {
int IOTCLOUD_Connect(IotCloud_t* iotcloud, IotCloud_Config_t* config, const char* configPath);
int IOTCLOUD_Send(IotCloud_t* iotcloud, uint8_t action, uint8_t* data, int len);
int IOTCLOUD_DoReceive(IotCloud_t* iotcloud, IotCloud_Packet_Callback_t onOnePacket);
void IOTCLOUD_Close(IotCloud_t* iotcloud);
}

namespace {

using namespace cloud_test;
using sdk_live::kSeconds;
using service_test::Mosquitto;
using service_test::Place;
using service_test::ScriptedHttpServer;

constexpr const char kNamespace[] = "hx-net-ggsn";
constexpr const char kTun[] = "10.45.0.1";
constexpr std::uint32_t kTunAddress = 0x0A2D0001u;   // host order
constexpr std::uint16_t kMqttPort = 1883;

Place AtTheTun(std::uint16_t port) { return Place{kNamespace, kTun, port}; }

// A DNS server that answers every A query with the tun's address, TTL 60 s.
Bytes AnswerWithTheTun(const Bytes& q)
{
    if (q.size() < 17) { return {}; }
    Bytes a = dns_test::Response(q);
    if (q[q.size() - 3] == 1) { dns_test::AddRecord(a, 1, 60, {10, 45, 0, 1}); }
    return a;
}

// The DNS server on the tun's port 53, its socket made in the GGSN's namespace; null when the
// namespace could not be entered (the network does not run).
std::unique_ptr<bearer::EchoServer> DnsAtTheTun()
{
    bearer::InNetworkNamespace ns((std::string("/var/run/netns/") + kNamespace).c_str());
    if (!ns.Ok()) { return nullptr; }
    return std::make_unique<bearer::EchoServer>(true, false, AnswerWithTheTun, kTunAddress, 53);
}

// A host step (a broker's start, a client of the host) run beside the chip, which keeps its pace
// meanwhile; false when it did not end within `limitMs`.
bool WhileServing(const std::function<bool()>& step, u32 limitMs = 20 * kSeconds)
{
    auto done = std::async(std::launch::async, step);
    const bool ended = task_bench::WaitUntil(
        [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, limitMs, 50);
    return ended && done.get();
}

// ---- The IoT cloud client ----

constexpr char kPk[] = "0123456789abcdef0123456789abcdef";
constexpr char kSecret[] = "00112233445566778899aabbccddeeff";
constexpr char kConfigPath[] = "/iotcloud.cfg";
const std::string kDid = "a1b2c3d4e5f6a7b8c9d0e1";
const std::string kPasscode = std::string(kPk).substr(0, 10);

// A chunked answer whose one chunk is `plain` encrypted under the product's secret, in hexadecimal.
std::string CloudAnswer(const std::string& plain)
{
    const std::string hex = service_test::Hex(service_test::OpensslEncrypt(plain, service_test::FromHex(kSecret)));
    char size[8];
    std::snprintf(size, sizeof size, "%zx", hex.size());
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + hex + "\r\n0\r\n\r\n";
}

struct Cloud {
    ScriptedHttpServer* api = nullptr;
    Mosquitto* broker = nullptr;
    bool activated = false;
    bool mounted = false;
    int connected = -99;   // IOTCLOUD_Connect's result
    std::string did;
    int sent = 0;
    bool uplinkSeen = false;
    Bytes uplink;
    bool downlinkPublished = false;
    std::vector<Heard> heard;
    bool deactivated = false;
};
Cloud g_cloud;

void CloudScenario()
{
    sdk_live::StartAndCamp();
    if (testing::Test::HasFatalFailure()) { return; }
    g_cloud.activated = sdk_live::AttachAndActivate();
    if (g_cloud.activated) {
        sdk_test::ResetRamVolume();
        g_cloud.mounted = sffsVfsMkfs(sdk_test::RamVolume()) == 0 && sffsVfsMount("/", sdk_test::RamVolume(), 4, false) == 0;
    }
    if (g_cloud.mounted) {
        IotCloud_Config_t config{};
        std::strcpy(config.imei, "867567030000001");
        std::strcpy(config.pk, kPk);
        std::strcpy(config.pk_secret, kSecret);
        std::strcpy(config.hard_version, "1.0");
        std::strcpy(config.soft_version, "2.0");
        IotCloud_t cloud{};
        g_cloud.connected = IOTCLOUD_Connect(&cloud, &config, kConfigPath);
        g_cloud.did = config.did;
        if (g_cloud.connected == 0) {
            // Up: action 6 with 3 bytes, as the cloud's application on "dev2app/<did>" sees it.
            (void)WhileServing([] {
                g_cloud.broker->Subscribe("dev2app/" + kDid, 1, 30);
                return true;
            });
            std::uint8_t three[] = {0xA1, 0xB2, 0xC3};
            g_cloud.sent = IOTCLOUD_Send(&cloud, 6, three, 3);
            g_cloud.uplinkSeen = task_bench::WaitUntil([] { return g_cloud.broker->Received(); }, 30 * kSeconds, 100);
            g_cloud.uplink = g_cloud.broker->Message();
            // Down: command 0x0090 with "on" from the cloud's application on "app2dev/<did>/x".
            g_cloud.downlinkPublished =
                WhileServing([] { return g_cloud.broker->Publish("app2dev/" + kDid + "/x", DataPacket(0x0090, {5, 'o', 'n'})); });
            HeardPackets().clear();
            for (int i = 0; i < 5 && HeardPackets().empty(); ++i) { (void)IOTCLOUD_DoReceive(&cloud, OnPacket); }
            g_cloud.heard = HeardPackets();
        }
        IOTCLOUD_Close(&cloud);
    }
    if (g_cloud.activated) {
        g_cloud.deactivated = Network_StartDeactive(1) && sdk_live::Await(API_EVENT_ID_NETWORK_DEACTIVED, 20 * kSeconds);
    }
    gprs_air::StopStack();
}

TEST(SdkCloudLive, IotCloudRegistersProvisionsLogsInAndCarriesAPacketEachWay)
{
    g_cloud = {};
    const std::unique_ptr<bearer::EchoServer> dns = DnsAtTheTun();
    ASSERT_NE(dns, nullptr) << "the GGSN's namespace " << kNamespace << " (the network runs?)";
    ASSERT_EQ(dns->Port(), 53);
    // The provisioning names the cloud's MQTT server, which the DNS server sends to the tun too.
    ScriptedHttpServer api({CloudAnswer("0001" + kDid),
                            CloudAnswer("host=" + std::string(sdk::kIotCloudMqttHost) + "&port=1883&")},
                           AtTheTun(80));
    ASSERT_EQ(api.Port(), 80);
    Mosquitto broker(kDid, kPasscode, AtTheTun(kMqttPort));
    ASSERT_TRUE(broker.Start());
    g_cloud.api = &api;
    g_cloud.broker = &broker;

    const sim::RunResult r = sdk_live::RunOnTheCell(CloudScenario);
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    const std::string events = "\nSDK events:" + sdk_live::History() + "\nAPI:" + cfw_on_stack::ApiHistory();
    ASSERT_TRUE(g_cloud.activated) << events;
    ASSERT_TRUE(g_cloud.mounted);
    // Registered (POST) and provisioned (GET), both at the API's name, which the context's DNS
    // server was asked for.
    EXPECT_GT(dns->BytesReceived(), 0u);
    const std::vector<std::string> requests = api.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].rfind("POST /dev/" + std::string(kPk) + "/device HTTP/1.1\r\n", 0), 0u) << requests[0];
    EXPECT_EQ(requests[1].rfind("GET /dev/" + std::string(kPk) + "/device?did=", 0), 0u) << requests[1];
    for (const std::string& request : requests) {
        EXPECT_NE(request.find(sdk::kIotCloudApiHost), std::string::npos) << request;
    }
    // Logged in with the identifier and the passcode the password file admits.
    ASSERT_EQ(g_cloud.connected, 0);
    EXPECT_EQ(g_cloud.did, kDid);
    EXPECT_GT(g_cloud.sent, 0);
    ASSERT_TRUE(g_cloud.uplinkSeen) << "mosquitto_sub saw nothing on dev2app/" << kDid;
    EXPECT_EQ(g_cloud.uplink, (Bytes{0, 0, 0, 3, 7, 0, 0, 0x91, 6, 0xA1, 0xB2, 0xC3}));
    ASSERT_TRUE(g_cloud.downlinkPublished);
    ASSERT_EQ(g_cloud.heard.size(), 1u);
    EXPECT_EQ(g_cloud.heard[0].action, IOTCLOUD_FIXED_LENGTH_ACTION_TRANS_RECV);
    EXPECT_EQ(g_cloud.heard[0].data, (Bytes{'o', 'n'}));
    EXPECT_TRUE(g_cloud.deactivated) << events;
}

// ---- The broker restarted under an MQTT session ----
//
// mosquitto runs with persistence: stopped, it writes its sessions to disk, and started again it
// has the application's kept session with its QoS 1 subscription, so the cloud's messages
// published before the application is back are queued for it. The application subscribes only
// once, before the restart: what it hears afterwards came through the kept session.

constexpr char kUser[] = "hx41";
constexpr char kPassword[] = "restart-secret";
constexpr char kDownTopic[] = "hx41/down";
constexpr char kUpTopic[] = "hx41/up";
constexpr int kMessages = 3;   // each way

std::string Down(int i) { return "down-" + std::to_string(i); }
std::string Up(int i) { return "up-" + std::to_string(i); }

struct Restart {
    Mosquitto* broker = nullptr;
    bool activated = false;
    MQTT_Client_t* client = nullptr;
    std::vector<int> statuses;          // the connection callback's, in order
    std::vector<int> requests;          // the subscribe's and publishes' outcomes
    std::vector<std::string> heard;     // the messages the application took
    std::string incoming;               // the one coming in, in fragments
    int connectFirst = -99, connectAgain = -99;
    int subscribed = -99;
    bool stopped = false, ended = false, started = false, published = false;
    std::vector<int> publishedAway;     // MQTT_Publish while the session was down
    std::vector<int> publishedBack;     // the application's queue sent once connected again
    bool acked = false, heardAll = false, subEnded = false;
    std::vector<Bytes> seenUp;          // at mosquitto_sub
};
Restart g_rs;

void OnConnection(MQTT_Client_t*, void*, MQTT_Connection_Status_t status) { g_rs.statuses.push_back(status); }
void OnRequest(void*, MQTT_Error_t err) { g_rs.requests.push_back(err); }
void OnInPub(void*, const char*, uint32_t) { g_rs.incoming.clear(); }
void OnInPubData(void*, const uint8_t* data, uint16_t len, uint8_t flags)
{
    g_rs.incoming.append(reinterpret_cast<const char*>(data), len);
    if ((flags & MQTT_FLAG_DATA_LAST) != 0) { g_rs.heard.push_back(g_rs.incoming); }
}

std::size_t Count(const std::vector<int>& v, int value) { return static_cast<std::size_t>(std::count(v.begin(), v.end(), value)); }

// The session's connect with the kept session asked for; whether the broker accepted it (the
// `accepted`-th acceptance).
int Connect(std::size_t accepted)
{
    MQTT_Connect_Info_t info{};
    info.client_id = "hx41-restart";
    info.client_user = kUser;
    info.client_pass = kPassword;
    info.keep_alive = 60;
    info.clean_session = 0;
    const MQTT_Error_t err = MQTT_Connect(g_rs.client, kTun, kMqttPort, OnConnection, nullptr, &info);
    if (err != MQTT_ERROR_NONE) { return err; }
    return task_bench::WaitUntil([&] { return Count(g_rs.statuses, MQTT_CONNECTION_ACCEPTED) >= accepted; },
                                 30 * kSeconds, 50)
               ? 0
               : -100;
}

void RestartScenario()
{
    sdk_live::StartAndCamp();
    if (testing::Test::HasFatalFailure()) { return; }
    g_rs.activated = sdk_live::AttachAndActivate();
    if (!g_rs.activated) {
        gprs_air::StopStack();
        return;
    }
    g_rs.client = MQTT_ClientNew();
    MQTT_SetInPubCallback(g_rs.client, OnInPub, OnInPubData, nullptr);
    g_rs.connectFirst = Connect(1);
    if (g_rs.connectFirst == 0 && MQTT_Subscribe(g_rs.client, kDownTopic, 1, OnRequest, nullptr) == MQTT_ERROR_NONE &&
        task_bench::WaitUntil([] { return !g_rs.requests.empty(); }, 20 * kSeconds, 50)) {
        g_rs.subscribed = g_rs.requests.front();
    }
    if (g_rs.subscribed == MQTT_ERROR_NONE) {
        // Stopped: mosquitto closes the session's connection and keeps the session on disk.
        g_rs.stopped = WhileServing([] {
            g_rs.broker->Stop();
            return true;
        });
        g_rs.ended = task_bench::WaitUntil([] { return Count(g_rs.statuses, MQTT_CONNECTION_DISCONNECTED) > 0; },
                                           30 * kSeconds, 50);
    }
    if (g_rs.ended) {
        // The application's own messages while it is away: refused, so it keeps them to send later.
        for (int i = 0; i < kMessages; ++i) {
            g_rs.publishedAway.push_back(
                MQTT_Publish(g_rs.client, kUpTopic, Up(i).data(), static_cast<uint16_t>(Up(i).size()), 0, 1, 0, OnRequest, nullptr));
        }
        // Back, with the cloud's messages waiting in the session, and a subscriber for the module's.
        g_rs.started = WhileServing([] { return g_rs.broker->Start(); });
        g_rs.published = g_rs.started && WhileServing([] {
            bool ok = true;
            for (int i = 0; i < kMessages; ++i) {
                const std::string m = Down(i);
                ok = g_rs.broker->Publish(kDownTopic, Bytes(m.begin(), m.end()), 1) && ok;
            }
            g_rs.broker->Subscribe(kUpTopic, kMessages + 1, 20, 1);
            return ok;
        });
    }
    if (g_rs.published) {
        g_rs.requests.clear();
        g_rs.connectAgain = Connect(2);
    }
    if (g_rs.connectAgain == 0) {
        for (int i = 0; i < kMessages; ++i) {
            g_rs.publishedBack.push_back(
                MQTT_Publish(g_rs.client, kUpTopic, Up(i).data(), static_cast<uint16_t>(Up(i).size()), 0, 1, 0, OnRequest, nullptr));
        }
        g_rs.acked = task_bench::WaitUntil([] { return g_rs.requests.size() >= kMessages; }, 30 * kSeconds, 50);
        g_rs.heardAll = task_bench::WaitUntil([] { return g_rs.heard.size() >= kMessages; }, 30 * kSeconds, 50);
        // mosquitto_sub ends at its limit, having waited for a fourth message: any repeat shows.
        g_rs.subEnded = task_bench::WaitUntil([] { return g_rs.broker->Received(); }, 40 * kSeconds, 100);
        g_rs.seenUp = g_rs.broker->Messages();
        (void)MQTT_Disconnect(g_rs.client);
    }
    (void)(Network_StartDeactive(1) && sdk_live::Await(API_EVENT_ID_NETWORK_DEACTIVED, 20 * kSeconds));
    gprs_air::StopStack();
}

TEST(SdkMqttLive, BrokerRestartedEndsTheSessionOnceAndNoQos1MessageIsLostOrRepeated)
{
    g_rs = {};
    Mosquitto broker(kUser, kPassword, AtTheTun(kMqttPort), true);
    ASSERT_TRUE(broker.Start()) << "mosquitto on " << kTun << " in " << kNamespace << " (the network runs?)";
    g_rs.broker = &broker;

    const sim::RunResult r = sdk_live::RunOnTheCell(RestartScenario);
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    const std::string events = "\nSDK events:" + sdk_live::History() + "\nAPI:" + cfw_on_stack::ApiHistory();
    ASSERT_TRUE(g_rs.activated) << events;
    ASSERT_EQ(g_rs.connectFirst, 0);
    ASSERT_EQ(g_rs.subscribed, MQTT_ERROR_NONE);
    ASSERT_TRUE(g_rs.stopped);
    ASSERT_TRUE(g_rs.ended) << "no end of session after the broker stopped";
    for (int err : g_rs.publishedAway) { EXPECT_EQ(err, MQTT_ERROR_CONN) << "a publish with no session"; }
    ASSERT_TRUE(g_rs.started);
    ASSERT_TRUE(g_rs.published);
    ASSERT_EQ(g_rs.connectAgain, 0);
    // The session ended once (256), between the two acceptances.
    EXPECT_EQ(g_rs.statuses, (std::vector<int>{MQTT_CONNECTION_ACCEPTED, MQTT_CONNECTION_DISCONNECTED,
                                               MQTT_CONNECTION_ACCEPTED}));
    for (int err : g_rs.publishedBack) { EXPECT_EQ(err, MQTT_ERROR_NONE); }
    EXPECT_TRUE(g_rs.acked);
    EXPECT_EQ(g_rs.requests, std::vector<int>(kMessages, MQTT_ERROR_NONE));
    // Each way, every message once.
    std::vector<std::string> heard = g_rs.heard;
    std::sort(heard.begin(), heard.end());
    std::vector<std::string> up;
    for (const Bytes& m : g_rs.seenUp) { up.emplace_back(m.begin(), m.end()); }
    std::sort(up.begin(), up.end());
    std::vector<std::string> wantDown, wantUp;
    for (int i = 0; i < kMessages; ++i) {
        wantDown.push_back(Down(i));
        wantUp.push_back(Up(i));
    }
    EXPECT_EQ(heard, wantDown);
    EXPECT_TRUE(g_rs.subEnded);
    EXPECT_EQ(up, wantUp);
}


// ---- Two sockets, each reported closed once ----
//
// Two TCP connections of the application to a server on the tun: the server answers the first's
// request and closes it, and the application closes it after; the second the application closes
// while the server holds it. Each socket gives SOCKET_CLOSED once: a second one for a socket its
// peer closed would reach the application after a new connection took its number.

constexpr std::uint16_t kSocketsPort = 8080;
const std::string kRequest = "GET /hx41 HTTP/1.1\r\nHost: 10.45.0.1\r\n\r\n";
const std::string kAnswer = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nhx41";

struct Sockets {
    ScriptedHttpServer* server = nullptr;
    bool activated = false;
    int first = -1, second = -1;
    bool firstConnected = false, secondConnected = false;
    std::string read;                  // what the first socket read
    bool closeFirst = false, closeSecond = false;   // Socket_TcpipClose's answers
    bool secondHeld = false;           // the server has the second's request and holds it
    std::vector<std::uint32_t> closed; // SOCKET_CLOSED's sockets, in order
    bool deactivated = false;
};
Sockets g_sk;

// Takes the socket events come so far: what a socket has to read is read, closes are noted.
void TakeSocketEvents()
{
    sdk_live::Event e;
    while (sdk_live::Await(API_EVENT_ID_SOCKET_RECEIVED, 0, &e)) {
        std::uint8_t buffer[256];
        const int n = Socket_TcpipRead(static_cast<int>(e.param1), buffer, sizeof buffer);
        if (static_cast<int>(e.param1) == g_sk.first && n > 0) { g_sk.read.append(reinterpret_cast<char*>(buffer), n); }
    }
    while (sdk_live::Await(API_EVENT_ID_SOCKET_CLOSED, 0, &e)) { g_sk.closed.push_back(e.param1); }
}

bool Connected(int socket)
{
    sdk_live::Event e;
    return task_bench::WaitUntil([&] {
        return sdk_live::Await(API_EVENT_ID_SOCKET_CONNECTED, 0, &e) && static_cast<int>(e.param1) == socket;
    }, 20 * kSeconds, 50);
}

bool Send(int socket)
{
    std::string request = kRequest;
    return Socket_TcpipWrite(socket, reinterpret_cast<std::uint8_t*>(request.data()),
                             static_cast<std::uint16_t>(request.size())) == static_cast<int>(request.size());
}

std::size_t ClosedEvents(int socket)
{
    return static_cast<std::size_t>(std::count(g_sk.closed.begin(), g_sk.closed.end(), static_cast<std::uint32_t>(socket)));
}

void SocketsScenario()
{
    sdk_live::StartAndCamp();
    if (testing::Test::HasFatalFailure()) { return; }
    g_sk.activated = sdk_live::AttachAndActivate();
    if (g_sk.activated) {
        g_sk.first = Socket_TcpipConnect(TCP, kTun, kSocketsPort);
        g_sk.firstConnected = g_sk.first >= 0 && Connected(g_sk.first);
        g_sk.second = Socket_TcpipConnect(TCP, kTun, kSocketsPort);
        g_sk.secondConnected = g_sk.second >= 0 && Connected(g_sk.second);
    }
    if (g_sk.firstConnected && g_sk.secondConnected) {
        // The first: answered and closed by the server, then closed by the application.
        if (Send(g_sk.first)) {
            (void)task_bench::WaitUntil([] {
                TakeSocketEvents();
                return ClosedEvents(g_sk.first) > 0;
            }, 20 * kSeconds, 50);
        }
        g_sk.closeFirst = Socket_TcpipClose(g_sk.first);
        // The second: its request held by the server, closed by the application.
        if (Send(g_sk.second)) {
            g_sk.secondHeld = task_bench::WaitUntil([] { return g_sk.server->Requests().size() >= 2; }, 20 * kSeconds, 50);
        }
        g_sk.closeSecond = Socket_TcpipClose(g_sk.second);
        (void)task_bench::WaitUntil([] {
            TakeSocketEvents();
            return ClosedEvents(g_sk.second) > 0;
        }, 20 * kSeconds, 50);
        // Time for a repeated report to come.
        task_bench::Sleep(3 * kSeconds);
        TakeSocketEvents();
    }
    if (g_sk.activated) {
        g_sk.deactivated = Network_StartDeactive(1) && sdk_live::Await(API_EVENT_ID_NETWORK_DEACTIVED, 20 * kSeconds);
    }
    gprs_air::StopStack();
}

TEST(SdkSocketsLive, TwoSocketsClosedByThePeerAndByTheApplicationAreEachReportedClosedOnce)
{
    g_sk = {};
    ScriptedHttpServer server({kAnswer, "silent"}, AtTheTun(kSocketsPort));
    ASSERT_EQ(server.Port(), kSocketsPort) << "the GGSN's namespace " << kNamespace << " (the network runs?)";
    g_sk.server = &server;

    const sim::RunResult r = sdk_live::RunOnTheCell(SocketsScenario);
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    const std::string events = "\nSDK events:" + sdk_live::History() + "\nAPI:" + cfw_on_stack::ApiHistory();
    ASSERT_TRUE(g_sk.activated) << events;
    ASSERT_TRUE(g_sk.firstConnected) << events;
    ASSERT_TRUE(g_sk.secondConnected) << events;
    EXPECT_NE(g_sk.first, g_sk.second);
    EXPECT_EQ(g_sk.read, kAnswer);
    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const std::string& request : requests) { EXPECT_EQ(request, kRequest); }
    EXPECT_TRUE(g_sk.secondHeld);
    EXPECT_TRUE(g_sk.closeFirst);
    EXPECT_TRUE(g_sk.closeSecond);
    EXPECT_EQ(ClosedEvents(g_sk.first), 1u) << "closed by the server, then by the application" << events;
    EXPECT_EQ(ClosedEvents(g_sk.second), 1u) << "closed by the application" << events;
    EXPECT_EQ(g_sk.closed.size(), 2u) << events;
    EXPECT_TRUE(g_sk.deactivated) << events;
}

}  // namespace
