// The core against real peers on the host's loopback, through the bearer double at the stage the
// program links (standing for the framework's packet-data service, or under the real one beside
// the scripted stack): TCP and UDP echo servers, a refused connection and a host client reaching
// a listening socket through the router's host forwarding.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "bearer/gprs_bearer.h"
#include "bearer/host_peers.h"
#include "bearer/transfers.h"
#include "cfw_events.h"
#include "cfw_tcpip.h"
#include "lwip/ip_addr.h"
#include "lwip/netdb.h"
#include "net_fixture.h"
#include "sim/chip.h"

namespace {

using bearer::GprsBearer;
using bearer::Pattern;
using bearer::RouterConfig;
using cfw_test::App;
using cfw_test::CfwTest;
using namespace net_test;

sockaddr_in HostAddr(u16_t port)
{
    sockaddr_in a{};
    a.sin_len = sizeof a;
    a.sin_family = AF_INET;
    a.sin_port = lwip_htons(port);
    a.sin_addr.s_addr = lwip_htonl(bearer::kHostAddress);
    return a;
}

// What a command prints; false when it could not run or ended with a failure.
bool ReadCommand(const std::string& command, std::string& out)
{
    std::FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) { return false; }
    char line[256];
    while (std::fgets(line, sizeof line, p) != nullptr) { out += line; }
    return pclose(p) == 0;
}

class NetPeerTest : public CfwTest {
protected:
    std::unique_ptr<GprsBearer> bearer;
    bool finished = false;
    UINT32 frameworkBlocks = 0;

    void Begin(const RouterConfig& config)
    {
        cfw_test::PowerOn();
        bearer = std::make_unique<GprsBearer>(config);
        ASSERT_TRUE(bearer->Router().Ok());
        bearer->Start();   // its task's blocks are held until the end
        bearer->Attach();
        frameworkBlocks = g_CswMallocNum;
        bearer->Activate();
    }
    // Every downlink buffer the bearer handed over and the interface are freed again.
    void End()
    {
        bearer->Deactivate();
        EXPECT_EQ(g_CswMallocNum, frameworkBlocks);
        bearer->Stop();
        finished = true;
    }
    void TearDown() override
    {
        EXPECT_TRUE(finished) << "the test's body did not reach its end";
        CfwTest::TearDown();
    }
    // Events the owner task received for socket s with the event number id, as nParam2.
    static std::vector<INT32> Events(INT32 s, UINT32 id)
    {
        std::vector<INT32> out;
        for (const COS_EVENT& ev : App()) {
            if (ev.nEventId == id && static_cast<INT32>(ev.nParam1) == s) { out.push_back(static_cast<INT32>(ev.nParam2)); }
        }
        return out;
    }
};

struct EchoCase {
    const char* name;
    bearer::LinkConfig uplink;
    bearer::LinkConfig downlink;
};

// 5 % loss, duplicates and reordering, or 3 % truncated and corrupted packets, 20 ms each way.
bearer::LinkConfig Impaired(std::uint32_t seed, bool damaged = false)
{
    bearer::LinkConfig c;
    c.delay = sim::Milliseconds(20);
    if (damaged) {
        c.impair.truncate = c.impair.corrupt = 0.03;
    } else {
        c.impair.drop = c.impair.duplicate = c.impair.reorder = 0.05;
    }
    c.impair.seed = seed;
    return c;
}

class NetPeerEchoTest : public NetPeerTest, public ::testing::WithParamInterface<EchoCase> {};

TEST_P(NetPeerEchoTest, AHostEchoServerReturnsOneMegabyteByteForByte)
{
    bearer::EchoServer server(false);
    ASSERT_NE(server.Port(), 0);
    Run([&] {
        RouterConfig config;
        config.uplink = GetParam().uplink;
        config.downlink = GetParam().downlink;
        config.hostWaitMs = 20;
        Begin(config);
        const int s = bearer::ConnectToHost(server.Port());
        ASSERT_GE(s, 1);
        const std::vector<std::uint8_t> data = Pattern(1 << 20, 56);
        std::vector<std::uint8_t> back;
        EXPECT_TRUE(bearer::EchoThrough(s, data, back)) << back.size() << " bytes back";
        EXPECT_TRUE(back == data);
        EXPECT_EQ(lwip_close(s), 0);
        SleepMs(1000);
        const auto& up = bearer->Router().Uplink().Counts();
        const auto& down = bearer->Router().Downlink().Counts();
        const bearer::Impairments& im = GetParam().uplink.impair;
        EXPECT_EQ(up.dropped + down.dropped > 0, im.drop > 0);
        EXPECT_EQ(up.duplicated + down.duplicated > 0, im.duplicate > 0);
        EXPECT_EQ(up.reordered + down.reordered > 0, im.reorder > 0);
        EXPECT_EQ(up.truncated + down.truncated > 0, im.truncate > 0);
        EXPECT_EQ(up.corrupted + down.corrupted > 0, im.corrupt > 0);
        End();
    });
}

INSTANTIATE_TEST_SUITE_P(Links, NetPeerEchoTest,
                         ::testing::Values(EchoCase{"clean", {}, {}}, EchoCase{"lossy", Impaired(1), Impaired(2)},
                                           EchoCase{"damaged", Impaired(3, true), Impaired(4, true)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NetPeerTest, UdpEchoesComeBackAndPort53ReachesTheTestDnsServer)
{
    bearer::EchoServer server(true);
    bearer::EchoServer dns(true);   // stands for the test DNS server
    ASSERT_NE(server.Port(), 0);
    ASSERT_NE(dns.Port(), 0);
    // One capture per process: the programs of both stages may run at once.
    const std::string pcap = ::testing::TempDir() + "net_peer_udp_" + std::to_string(getpid()) + ".pcap";
    Run([&] {
        RouterConfig config;
        config.dnsPort = dns.Port();
        config.pcapPath = pcap;
        Begin(config);
        const int s = lwip_socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(s, 1);
        for (u16_t port : {server.Port(), u16_t{53}}) {
            const std::vector<std::uint8_t> data = Pattern(300, port);
            const sockaddr_in to = HostAddr(port);
            ASSERT_EQ(lwip_sendto(s, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to), 300);
            std::vector<std::uint8_t> back(1000);
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            ssize_t r = -1;
            for (int i = 0; i < 100 && r < 0; ++i) {
                r = lwip_recvfrom(s, back.data(), back.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
                if (r < 0) {   // a loaded host may answer after the bearer's bounded wait
                    bearer->Router().ExpectHost();
                    bearer->Wake();
                    SleepMs(50);
                }
            }
            ASSERT_EQ(r, 300) << port;
            back.resize(300);
            EXPECT_TRUE(back == data) << port;
            EXPECT_EQ(lwip_ntohs(from.sin_port), port);
            EXPECT_EQ(from.sin_addr.s_addr, lwip_htonl(bearer::kHostAddress));
        }
        EXPECT_EQ(lwip_close(s), 0);
        End();
    });
    // tshark reads the capture: both datagrams out and back, checksums good, the second on port 53.
    const std::string command = "tshark -r " + pcap + " -o udp.check_checksum:TRUE -T fields -e ip.src -e udp.srcport"
                                " -e udp.dstport -e udp.length -e udp.checksum.status 2>/dev/null";
    std::string out;
    ASSERT_TRUE(ReadCommand(command, out)) << out;
    std::vector<std::string> lines;
    for (std::size_t at = 0, next; (next = out.find('\n', at)) != std::string::npos; at = next + 1) {
        lines.push_back(out.substr(at, next - at));
    }
    ASSERT_EQ(lines.size(), 4u) << out;
    const std::string echo = std::to_string(server.Port());
    EXPECT_EQ(lines[0].substr(0, 9), "10.0.2.15") << out;
    EXPECT_NE(lines[0].find("\t" + echo + "\t308\t"), std::string::npos) << out;
    EXPECT_EQ(lines[1].find("10.0.2.2\t" + echo + "\t"), 0u) << out;
    EXPECT_NE(lines[2].find("\t53\t308\t"), std::string::npos) << out;
    EXPECT_EQ(lines[3].find("10.0.2.2\t53\t"), 0u) << out;
    for (const std::string& l : lines) { EXPECT_EQ(l.substr(l.size() - 1), "1") << "checksum good: " << l; }
}

// dnsmasq answers the resolver through the bearer (the host is the context's DNS server): a
// name, a name of several addresses, a name of an IPv6 address only (asked for A, then AAAA)
// and a name it does not know (one failure event). tshark reads the module's queries.
TEST_F(NetPeerTest, DnsmasqAnswersTheResolverThroughTheBearer)
{
    if (::access("/usr/sbin/dnsmasq", X_OK) != 0) {
        finished = true;
        GTEST_SKIP() << "dnsmasq is not installed (scripts/setup.sh installs it)";
    }
    const std::string base = ::testing::TempDir() + "net_peer_dns_" + std::to_string(getpid());
    const std::string hosts = base + ".hosts";
    const std::string pcap = base + ".pcap";
    std::FILE* f = std::fopen(hosts.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("10.9.8.7 one.test\n10.9.8.1 many.test\n10.9.8.2 many.test\n2001:db8::7 six.test\n", f);
    std::fclose(f);
    bearer::Dnsmasq dnsmasq(hosts);
    ASSERT_NE(dnsmasq.Port(), 0);
    Run([&] {
        RouterConfig config;
        config.dnsPort = dnsmasq.Port();
        config.pcapPath = pcap;
        Begin(config);
        // The owner task also gets the activation's events at the stage of the real service.
        const auto dnsEvents = [] {
            std::vector<COS_EVENT> out;
            for (const COS_EVENT& ev : App()) {
                if (ev.nEventId == EV_CFW_DNS_RESOLV_SUC_IND || ev.nEventId == EV_CFW_DNS_RESOLV_ERR_IND) { out.push_back(ev); }
            }
            return out;
        };
        const char* names[] = {"one.test", "many.test", "six.test", "nothing.test"};
        for (std::size_t i = 0; i < 4; ++i) {
            std::string name = names[i];
            ip_addr_t addr{};
            ASSERT_EQ(CFW_Gethostbyname(name.data(), &addr, 1, 0), RESOLV_QUERY_QUEUED) << name;
            for (int k = 0; k < 200 && dnsEvents().size() <= i; ++k) {   // dnsmasq answers in wall-clock time
                bearer->Router().ExpectHost();
                bearer->Wake();
                SleepMs(50);
            }
            ASSERT_EQ(dnsEvents().size(), i + 1) << name;
        }
        SleepMs(1000);
        const std::vector<COS_EVENT> events = dnsEvents();
        ASSERT_EQ(events.size(), 4u) << "one event per lookup";
        const auto v4 = [](const COS_EVENT& ev) {
            return lwip_ntohl(ip_2_ip4(reinterpret_cast<const ip_addr_t*>(ev.nParam1))->addr);
        };
        EXPECT_EQ(events[0].nEventId, EV_CFW_DNS_RESOLV_SUC_IND);
        EXPECT_EQ(v4(events[0]), 0x0A090807u);
        EXPECT_EQ(events[1].nEventId, EV_CFW_DNS_RESOLV_SUC_IND);
        EXPECT_TRUE(v4(events[1]) == 0x0A090801u || v4(events[1]) == 0x0A090802u) << std::hex << v4(events[1]);
        ASSERT_EQ(events[2].nEventId, EV_CFW_DNS_RESOLV_SUC_IND);
        const auto* six = reinterpret_cast<const ip_addr_t*>(events[2].nParam1);
        ASSERT_TRUE(IP_IS_V6(six));
        EXPECT_EQ(lwip_ntohl(ip_2_ip6(six)->addr[0]), 0x20010DB8u);
        EXPECT_EQ(events[3].nEventId, EV_CFW_DNS_RESOLV_ERR_IND);
        EXPECT_STREQ(reinterpret_cast<const char*>(events[3].nParam2), "nothing.test");
        for (const COS_EVENT& ev : events) { (void)COS_Free(reinterpret_cast<void*>(ev.nParam2)); }
        End();
    });
    // The module's queries as tshark reads them: recursion desired, the name, type A (then AAAA
    // for the name of an IPv6 address only).
    const std::string command = "tshark -r " + pcap + " -Y 'dns.flags.response == 0' -T fields -e ip.src"
                                " -e dns.flags.recdesired -e dns.qry.name -e dns.qry.type 2>/dev/null";
    std::string out;
    ASSERT_TRUE(ReadCommand(command, out)) << out;
    EXPECT_EQ(out,
              "10.0.2.15\t1\tone.test\t1\n10.0.2.15\t1\tmany.test\t1\n10.0.2.15\t1\tsix.test\t1\n"
              "10.0.2.15\t1\tsix.test\t28\n10.0.2.15\t1\tnothing.test\t1\n");
    std::remove(hosts.c_str());
    std::remove(pcap.c_str());
}

// Four CS-2 slots with a 600 ms round trip, and a send queue that holds a few packets only: the
// bearer stores the core's packets and releases them through the glue, and the data arrives no
// sooner than the rate allows.
TEST_F(NetPeerTest, AShapedLinkStoresUplinkPacketsAndReleasesThemAtItsRate)
{
    bearer::EchoServer sink(false, true);
    ASSERT_NE(sink.Port(), 0);
    constexpr std::uint32_t kBytes = 64 * 1024;
    constexpr std::uint32_t kRate = 4 * 13400;
    Run([&] {
        RouterConfig config;
        config.uplink.bitsPerSecond = config.downlink.bitsPerSecond = kRate;
        config.uplink.delay = config.downlink.delay = sim::Milliseconds(300);
        Begin(config);
        bearer->flowLimit = 3000;
        const int s = bearer::ConnectToHost(sink.Port());
        ASSERT_GE(s, 1);
        const sim::Time took = bearer::SendToSink(s, kBytes, sink);
        ASSERT_NE(took, sim::kNever);
        EXPECT_GE(took, sim::Seconds(kBytes * 8 / kRate));
        EXPECT_GT(bearer->releases, 0u);
        EXPECT_EQ(sink.BytesReceived(), kBytes);
        EXPECT_EQ(lwip_close(s), 0);
        SleepMs(2000);
        End();
    });
}

// A DNS server on the host: A queries get 10.0.2.2 with a TTL of 60 s.
std::vector<std::uint8_t> AnswerWithTheHost(const std::vector<std::uint8_t>& q)
{
    if (q.size() < 17) { return {}; }
    std::vector<std::uint8_t> a = q;
    a[2] = 0x81;
    a[3] = 0x80;
    a[7] = 1;
    const std::uint8_t rr[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0, 2, 2};
    a.insert(a.end(), std::begin(rr), std::end(rr));
    return a;
}

// The DNS servers of the activation, port 53 and the core's resolver against a server on the
// host: the name found leads to the host's echo server.
TEST_F(NetPeerTest, ANameResolvedByTheHostsDnsServerLeadsToItsEchoServer)
{
    bearer::EchoServer dns(true, false, AnswerWithTheHost);
    bearer::EchoServer echo(false);
    ASSERT_NE(dns.Port(), 0);
    ASSERT_NE(echo.Port(), 0);
    Run([&] {
        RouterConfig config;
        config.dnsPort = dns.Port();
        Begin(config);
        bearer->Router().ExpectHost();
        const hostent* h = lwip_gethostbyname("echo.test");
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(h->h_addrtype, AF_INET);
        ASSERT_EQ(h->h_length, 4);
        ip4_addr_t found;
        std::memcpy(&found.addr, h->h_addr_list[0], 4);
        EXPECT_EQ(found.addr, lwip_htonl(bearer::kHostAddress));
        const int s = bearer::ConnectToHost(echo.Port());
        ASSERT_GE(s, 1);
        const std::vector<std::uint8_t> data = Pattern(5000, 53);
        std::vector<std::uint8_t> back;
        EXPECT_TRUE(bearer::EchoThrough(s, data, back));
        EXPECT_TRUE(back == data);
        EXPECT_EQ(lwip_close(s), 0);
        SleepMs(1000);
        End();
    });
    EXPECT_GT(dns.BytesReceived(), 0u);
}

TEST_F(NetPeerTest, AConnectionRefusedByTheHostGivesAResetErrorIndication)
{
    const std::uint16_t closed = bearer::ClosedTcpPort();
    ASSERT_NE(closed, 0);
    Run([&] {
        Begin({});
        const INT32 s = CFW_TcpipSocket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(s, 1);
        CFW_TCPIP_SOCKET_ADDR to{sizeof to, AF_INET, lwip_htons(closed), {lwip_htonl(bearer::kHostAddress)}, {}};
        EXPECT_EQ(CFW_TcpipSocketConnect(s, &to, sizeof to), 0);
        for (int i = 0; i < 100 && Events(s, EV_CFW_TCPIP_ERR_IND).empty(); ++i) { SleepMs(50); }
        EXPECT_EQ(Events(s, EV_CFW_TCPIP_ERR_IND), std::vector<INT32>{-14});
        EXPECT_TRUE(Events(s, EV_CFW_TCPIP_SOCKET_CONNECT_RSP).empty());
        EXPECT_EQ(CFW_TcpipSocketClose(s), 0);
        SleepMs(100);
        End();
    });
}

TEST_F(NetPeerTest, AHostClientReachesAListeningSocketThroughHostForwarding)
{
    constexpr u16_t kModulePort = 8080;
    const std::uint16_t hostPort = bearer::ClosedTcpPort();
    ASSERT_NE(hostPort, 0);
    const std::vector<std::uint8_t> data = Pattern(64 * 1024, 8080);
    Run([&] {
        Begin({});
        ASSERT_TRUE(bearer->Router().ForwardTcp(hostPort, kModulePort));
        const int l = lwip_socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in own{};
        own.sin_len = sizeof own;
        own.sin_family = AF_INET;
        own.sin_port = lwip_htons(kModulePort);
        ASSERT_EQ(lwip_bind(l, reinterpret_cast<const sockaddr*>(&own), sizeof own), 0);
        ASSERT_EQ(lwip_listen(l, 1), 0);
        bearer::HostClient client(hostPort, data);
        ASSERT_TRUE(client.Connected());
        bearer->Router().ExpectHost();
        bearer->Wake();
        const int c = lwip_accept(l, nullptr, nullptr);
        ASSERT_GE(c, 1);
        // Echo until the client's end of data, then close.
        std::vector<std::uint8_t> buffer(4096);
        ssize_t r;
        while ((r = lwip_recv(c, buffer.data(), buffer.size(), 0)) > 0) {
            ASSERT_EQ(lwip_send(c, buffer.data(), static_cast<std::size_t>(r), 0), r);
        }
        EXPECT_EQ(r, 0);
        EXPECT_EQ(lwip_close(c), 0);
        EXPECT_EQ(lwip_close(l), 0);
        for (int i = 0; i < 200 && !client.Done(); ++i) {
            bearer->Router().ExpectHost();
            bearer->Wake();
            SleepMs(50);
        }
        ASSERT_TRUE(client.Done());
        EXPECT_TRUE(client.Received() == data);
        End();
    });
}

}  // namespace
