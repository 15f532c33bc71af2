// The IoT cloud client as an application uses it, through the bearer double: registration and
// provisioning against a scripted cloud API on the host (its answers encrypted with OpenSSL), the
// MQTT session against mosquitto 2.0 (MQTT 3.1, the device's identifier and passcode in its
// password file), with mosquitto_pub and mosquitto_sub as the cloud's applications, and tshark
// reading the login from the capture.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cfw_fixture.h"
#include "cloud_packets.h"
#include "iotcloud.h"
#include "net_fixture.h"
#include "sdk_core.h"
#include "sdk_peer_fixture.h"
#include "sdk_ram_volume.h"
#include "sdk_service_hosts.h"
#include "sdk_service_peers.h"
#include "sffs.h"
#include "sxr_tksd.h"

extern "C" {
bool IOTCLOUD_GetConfig(IotCloud_Config_t* config, const char* path);
int IOTCLOUD_Connect(IotCloud_t* iotcloud, IotCloud_Config_t* config, const char* configPath);
int IOTCLOUD_Send(IotCloud_t* iotcloud, uint8_t action, uint8_t* data, int len);
int IOTCLOUD_DoReceive(IotCloud_t* iotcloud, IotCloud_Packet_Callback_t onOnePacket);
bool IOTCLOUD_Ping(IotCloud_t* iotcloud);
int IOTCLOUD_GetSocket(IotCloud_t* iotcloud);
void IOTCLOUD_Close(IotCloud_t* iotcloud);
int lwip_close(int s);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kStacksJudged = false;   // the sanitizer's guard zones swell every frame
#else
constexpr bool kStacksJudged = true;
#endif

namespace {

using namespace cloud_test;
using namespace service_test;

constexpr char kPk[] = "0123456789abcdef0123456789abcdef";
constexpr char kSecret[] = "00112233445566778899aabbccddeeff";
constexpr char kImei[] = "867567030000001";
constexpr char kConfigPath[] = "/iotcloud.cfg";
const std::string kDid = "a1b2c3d4e5f6a7b8c9d0e1";
const std::string kPasscode = std::string(kPk).substr(0, 10);

Bytes Key() { return FromHex(kSecret); }

std::string EncryptedHex(const std::string& plain) { return Hex(OpensslEncrypt(plain, Key())); }

// A chunked answer whose one chunk is `plain` encrypted, in hexadecimal.
std::string ProvisionAnswer(const std::string& plain)
{
    const std::string hex = EncryptedHex(plain);
    char size[8];
    std::snprintf(size, sizeof size, "%zx", hex.size());
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(size) + "\r\n" + hex + "\r\n0\r\n\r\n";
}

// The registration's answer: a 4-character prefix and the device identifier.
std::string RegisterAnswer(const std::string& did) { return ProvisionAnswer("0001" + did); }

class CloudPeerTest : public sdk_test::PeerTest {
protected:
    bearer::EchoServer dns{true, false, AnyNameToTheHost()};
    std::unique_ptr<ServiceBearer> link;
    Mosquitto broker{kDid, kPasscode};
    std::string pcap = "/tmp/cloud_peer_" + std::to_string(getpid()) + ".pcap";
    IotCloud_Config_t config{};
    IotCloud_t cloud{};

    CloudPeerTest()
    {
        sdk_test::ResetRamVolume();
        std::strcpy(config.imei, kImei);
        std::strcpy(config.pk, kPk);
        std::strcpy(config.pk_secret, kSecret);
        std::strcpy(config.hard_version, "1.0");
        std::strcpy(config.soft_version, "2.0");
    }
    ~CloudPeerTest() override { std::remove(pcap.c_str()); }

    // The bearer with the API's port 80 (and the default MQTT port) sent to the test's servers;
    // the flash volume with the configuration file.
    void Begin(std::uint16_t apiPort)
    {
        bearer::RouterConfig c;
        c.dnsPort = dns.Port();
        c.hostWaitMs = 20;
        c.pcapPath = pcap;
        c.hostTcpPorts.push_back({80, apiPort});
        c.hostTcpPorts.push_back({static_cast<std::uint16_t>(kMqttDefaultPort), broker.Port()});
        link = std::make_unique<ServiceBearer>(c);
        link->Up();
        ASSERT_EQ(sffsVfsMkfs(sdk_test::RamVolume()), 0);
        ASSERT_EQ(sffsVfsMount("/", sdk_test::RamVolume(), 4, false), 0);
        SdkTraces().clear();
    }
    void End()
    {
        IOTCLOUD_Close(&cloud);
        link->Down();
        finished = true;
    }
    // Receive calls until `count` packets reached the callback (at most `reads`).
    void ReceiveUntil(std::size_t count, int reads = 5)
    {
        for (int i = 0; i < reads && HeardPackets().size() < count; ++i) { (void)IOTCLOUD_DoReceive(&cloud, OnPacket); }
    }
    // The broker is reached at the module's port 1883 (the bearer sends it on to the broker's).
    std::string ProvisionForm() { return "host=mqtt.cloud.test&port=1883&"; }
};

TEST_F(CloudPeerTest, ADeviceRegistersIsProvisionedAndLogsInWithMqtt31)
{
    ASSERT_TRUE(broker.Start());
    ScriptedHttpServer api({RegisterAnswer(kDid), ProvisionAnswer(ProvisionForm())});
    ASSERT_NE(api.Port(), 0);
    Run([&] {
        Begin(api.Port());
        // No file yet: created empty, no record.
        EXPECT_FALSE(IOTCLOUD_GetConfig(&config, kConfigPath));
        config.alive = 0;
        ASSERT_EQ(IOTCLOUD_Connect(&cloud, &config, kConfigPath), 0);
        EXPECT_GE(IOTCLOUD_GetSocket(&cloud), 1);
        EXPECT_EQ(std::string(config.did), kDid);
        EXPECT_EQ(std::string(config.passcode), kPasscode);
        // The record went to the file: the passcode made of the product key, the identifier.
        IotCloud_Config_t stored{};
        EXPECT_TRUE(IOTCLOUD_GetConfig(&stored, kConfigPath));
        EXPECT_EQ(std::string(stored.did), kDid);
        EXPECT_EQ(std::string(stored.passcode), kPasscode);
        EXPECT_EQ(std::string(stored.imei), kImei);
        EXPECT_EQ(stored.alive, 300);
        End();
    });
    const std::vector<std::string> requests = api.Requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string body = BodyOf(requests[0]);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "POST /dev/" + std::string(kPk) + "/device HTTP/1.1");
    EXPECT_NE(requests[0].find("Host:" + std::string(sdk::kIotCloudApiHost) + "\r\n"), std::string::npos);
    EXPECT_NE(requests[0].find("Content-Length:" + std::to_string(body.size()) + "\r\n"), std::string::npos);
    ASSERT_EQ(body.substr(0, 5), "data=");
    EXPECT_EQ(OpensslDecrypt(FromHex(body.substr(5)), Key()),
              "mac=" + std::string(kImei) + "&passcode=" + kPasscode + "&type=normal");
    const std::string get = requests[1].substr(0, requests[1].find("\r\n"));
    const std::string prefix = "GET /dev/" + std::string(kPk) + "/device?did=";
    ASSERT_EQ(get.substr(0, prefix.size()), prefix);
    EXPECT_EQ(OpensslDecrypt(FromHex(get.substr(prefix.size(), get.size() - prefix.size() - 9)), Key()), kDid);
    // tshark reads the login as MQTT 3.1, as the client set it.
    const std::string cmd = "tshark -r " + pcap + " -d tcp.port==1883,mqtt -Y 'mqtt.msgtype == 1' -T fields -e mqtt.protoname -e mqtt.ver -e mqtt.conflags "
                            "-e mqtt.kalive -e mqtt.clientid -e mqtt.username 2>/dev/null";
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) { out.append(buf, n); }
        pclose(p);
    }
    EXPECT_EQ(out, "MQIsdp\t3\t0xc2\t300\t" + kDid + "\t" + kDid + "\n");
}

TEST_F(CloudPeerTest, DataPacketsGoEachWayAndTheServersPushesAreTaken)
{
    ASSERT_TRUE(broker.Start());
    ScriptedHttpServer api({RegisterAnswer(kDid), ProvisionAnswer(ProvisionForm())});
    ASSERT_NE(api.Port(), 0);
    Bytes uplink;
    Run([&] {
        Begin(api.Port());
        ASSERT_EQ(IOTCLOUD_Connect(&cloud, &config, kConfigPath), 0);
        // Up: action 6 with 3 bytes, as an application on "dev2app/<did>" sees it.
        broker.Subscribe("dev2app/" + kDid);
        std::uint8_t three[] = {0xA1, 0xB2, 0xC3};
        EXPECT_GT(IOTCLOUD_Send(&cloud, 6, three, 3), 0);
        for (int i = 0; i < 200 && !broker.Received(); ++i) { net_test::SleepMs(50); }
        uplink = broker.Message();
        // Down: 0x0090 and 0x0093 from an application on "app2dev/<did>/x".
        HeardPackets().clear();
        ASSERT_TRUE(broker.Publish("app2dev/" + kDid + "/x", DataPacket(0x0090, {5, 'o', 'n'})));
        ASSERT_TRUE(broker.Publish("app2dev/" + kDid + "/x", DataPacket(0x0093, {0, 0, 0, 7, 21, 'o', 'f', 'f'})));
        ReceiveUntil(2);
        ASSERT_EQ(HeardPackets().size(), 2u);
        EXPECT_EQ(HeardPackets()[0].action, 5);
        EXPECT_EQ(HeardPackets()[0].data, (Bytes{'o', 'n'}));
        EXPECT_EQ(HeardPackets()[1].action, 21);
        EXPECT_EQ(HeardPackets()[1].data, (Bytes{'o', 'f', 'f'}));
        // A PINGRESP and a data packet waiting together: one read gives 208, then the packet.
        HeardPackets().clear();
        // (The host answers within the generous waits; the offline test shows the same read exactly.)
        ASSERT_TRUE(IOTCLOUD_Ping(&cloud));
        net_test::SleepMs(2000);
        ASSERT_TRUE(broker.Publish("app2dev/" + kDid + "/x", DataPacket(0x0090, {2, 'z'})));
        net_test::SleepMs(2000);
        SdkTraces().clear();
        EXPECT_GT(IOTCLOUD_DoReceive(&cloud, OnPacket), 0);
        ASSERT_EQ(HeardPackets().size(), 1u);
        EXPECT_EQ(HeardPackets()[0].data, (Bytes{'z'}));
        EXPECT_TRUE(Traced("get one_packet, cmd: 208"));
        // The server's pushes: a heartbeat answer, an OTA push, and one whose identifier is 40 long.
        HeardPackets().clear();
        ASSERT_TRUE(broker.Publish("ser2cli_res/" + kDid, {0, 0, 0, 3, 0, 0xD0, 0, 0}));
        ASSERT_TRUE(broker.Publish("ser2cli_res/" + kDid, OtaPush(40, kDid)));
        ASSERT_TRUE(broker.Publish("ser2cli_res/" + kDid, OtaPush(22, kDid)));
        ReceiveUntil(1);
        ASSERT_EQ(HeardPackets().size(), 1u);
        EXPECT_EQ(HeardPackets()[0].action, IOTCLOUD_FIXED_LENGTH_ACTION_PUSH_OTA);
        EXPECT_EQ(HeardPackets()[0].data, Bytes(kDid.begin(), kDid.end()));
        EXPECT_TRUE(Traced("mqtt heart beat, forget it"));
        EXPECT_TRUE(Traced("ota push with a did of 40 bytes ignored"));
        End();
    });
    EXPECT_EQ(uplink, (Bytes{0, 0, 0, 3, 7, 0, 0, 0x91, 6, 0xA1, 0xB2, 0xC3}));
}

TEST_F(CloudPeerTest, AWrongPasscodeIsRefusedAndAStoppedBrokerEndsTheSessionUntilConnectingAgain)
{
    ASSERT_TRUE(broker.Start());
    // No "host=" in the provisioning answer: the default server (port 1883, sent to the broker).
    ScriptedHttpServer api({RegisterAnswer(kDid), ProvisionAnswer("port=9&")});
    ASSERT_NE(api.Port(), 0);
    Run([&] {
        Begin(api.Port());
        std::strcpy(config.passcode, "wrongpass");
        EXPECT_EQ(IOTCLOUD_Connect(&cloud, &config, kConfigPath), -2);
        EXPECT_TRUE(Traced("cloud->mqtt_server is null, will connect"));
        std::strcpy(config.passcode, kPasscode.c_str());
        ASSERT_EQ(IOTCLOUD_Connect(&cloud, &config, kConfigPath), 0);
        broker.Stop();
        EXPECT_EQ(IOTCLOUD_DoReceive(&cloud, OnPacket), -1);
        ASSERT_TRUE(broker.Start());
        EXPECT_EQ(IOTCLOUD_Connect(&cloud, &config, kConfigPath), 0);
        std::uint8_t one[] = {1};
        EXPECT_GT(IOTCLOUD_Send(&cloud, 1, one, 1), 0);
        End();
    });
    // Registered once (the identifier kept in the file), provisioned at every connect.
    const std::vector<std::string> requests = api.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].substr(0, 4), "POST");
    for (std::size_t i = 1; i < requests.size(); ++i) { EXPECT_EQ(requests[i].substr(0, 3), "GET") << i; }
}

TEST_F(CloudPeerTest, ANewHardwareIdentifierRegistersAgainAndADomainMayCarryItsPort)
{
    ASSERT_TRUE(broker.Start());
    ScriptedHttpServer api({RegisterAnswer(kDid), ProvisionAnswer(ProvisionForm()), RegisterAnswer("ffeeddccbbaa998877665544"),
                            ProvisionAnswer(ProvisionForm())});
    ASSERT_NE(api.Port(), 0);
    ScriptedHttpServer other({"HTTP/1.1 200 OK\r\n\r\n"});
    ASSERT_NE(other.Port(), 0);
    Run([&] {
        Begin(api.Port());
        ASSERT_EQ(IOTCLOUD_Connect(&cloud, &config, kConfigPath), 0);
        IOTCLOUD_Close(&cloud);
        EXPECT_EQ(IOTCLOUD_GetSocket(&cloud), -1);
        std::strcpy(config.imei, "867567030000002");
        (void)IOTCLOUD_Connect(&cloud, &config, kConfigPath);
        EXPECT_TRUE(Traced("mac changed will register a new one"));
        EXPECT_EQ(std::string(config.did), std::string("ffeeddccbbaa998877665544").substr(0, 22));
        // The port after the colon wins over the one passed.
        std::string domain = "other.test:" + std::to_string(other.Port());
        const int fd = sock_connect_by_domain(domain.data(), 1);
        EXPECT_GE(fd, 1);
        EXPECT_EQ(writen(fd, "GET / HTTP/1.1\r\n\r\n", 18), 18);
        char answer[64] = {};
        EXPECT_GT(readn(fd, answer, sizeof answer - 1), 0);
        EXPECT_EQ(lwip_close(fd), 0);
        End();
    });
    const std::vector<std::string> requests = api.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].substr(0, 4), "POST");
    EXPECT_NE(OpensslDecrypt(FromHex(BodyOf(requests[2]).substr(5)), Key()).find("mac=867567030000002&"), std::string::npos);
    EXPECT_EQ(other.Requests().size(), 1u);
}

// The deepest use of a fresh application task's stack by `body`, as the kernel's fill of that
// stack measures it; the requester waits for the task in simulated time.
struct StackProbe {
    std::function<void()> body;
    u32 peak = 0;
    bool done = false;
};

u32 PeakOf(std::function<void()> body)
{
    StackProbe probe{std::move(body)};
    (void)OS_CreateTask([](void* arg) {
        auto& p = *static_cast<StackProbe*>(arg);
        p.body();
        p.peak = sxr_GetStackMaxUsage(sxr_GetCurrentTaskId());
        p.done = true;
    }, &probe, nullptr, 2048, 235, 0, 0, "Cloud caller");
    for (int i = 0; i < 600 && !probe.done; ++i) { net_test::SleepMs(50); }
    EXPECT_TRUE(probe.done);
    return probe.peak;
}

// Registration and provisioning (a long answer) need little of the calling task's stack beyond
// what one SDK trace takes, which every call that traces needs (on the host the C library's
// formatting is most of it).
TEST_F(CloudPeerTest, RegistrationAndProvisioningKeepTheCallersStackSmall)
{
    constexpr u32 kBeyondATraceBytes = 1536;
    ASSERT_TRUE(broker.Start());
    ScriptedHttpServer api({RegisterAnswer(kDid), ProvisionAnswer("host=" + std::string(100, 'h') + "&port=1883&")});
    ASSERT_NE(api.Port(), 0);
    u32 trace = 0;
    u32 client = 0;
    Run([&] {
        Begin(api.Port());
        trace = PeakOf([] { (void)Trace0(1, "%s %d", "trace", 1); });
        cloud_st* record = nullptr;
        client = PeakOf([&] { record = cloud_init(&config, config.imei, const_cast<char*>(kConfigPath)); });
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(std::string(config.did), kDid);
        EXPECT_EQ(std::string(record->mqtt_server), std::string(100, 'h'));
        EXPECT_EQ(record->mqtt_port, 1883);
        (void)OS_Free(record);
        End();
    });
    EXPECT_EQ(api.Requests().size(), 2u);
    ASSERT_GT(trace, 0u);
    if (kStacksJudged) {
        EXPECT_LE(client, trace + kBeyondATraceBytes) << "the client used " << client << " bytes, a trace " << trace;
    }
}

}  // namespace
