// The core against real peers on the host's loopback, through the bearer double at the stage the
// program links (standing for the framework's packet-data service, or under the real one beside
// the scripted stack): TCP and UDP echo servers, a refused connection and a host client reaching
// a listening socket through the router's host forwarding.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bearer/gprs_bearer.h"
#include "bearer/host_peers.h"
#include "bearer/transfers.h"
#include "cfw_events.h"
#include "cfw_tcpip.h"
#include "dns_answers.h"
#include "lwip/dns.h"
#include "lwip/ip_addr.h"
#include "lwip/netdb.h"
#include "net_fixture.h"
#include "sim/chip.h"

// The framework's DNS servers of a context (the stage's service keeps them).
extern "C" UINT32* getDNSServer(UINT8 nCid, UINT8 nSimID);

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
    bearer::Dnsmasq dnsmasq(hosts, {"alias.test,link.test", "link.test,one.test"});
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
        const char* names[] = {"one.test", "many.test", "six.test", "nothing.test", "alias.test"};
        for (std::size_t i = 0; i < std::size(names); ++i) {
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
        ASSERT_EQ(events.size(), std::size(names)) << "one event per lookup";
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
        EXPECT_EQ(events[4].nEventId, EV_CFW_DNS_RESOLV_SUC_IND) << "through a chain of two aliases";
        EXPECT_EQ(v4(events[4]), 0x0A090807u);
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
              "10.0.2.15\t1\tsix.test\t28\n10.0.2.15\t1\tnothing.test\t1\n10.0.2.15\t1\talias.test\t1\n");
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

// Scripted DNS servers on two host ports behind the bearer: the global one at 10.0.2.2 and the
// one of context 1 of SIM 0 at 10.0.2.4 (its second server 0.0.0.0, and no second global one).
// A good answer names the server that gave it: 10.9.0.1 the global one, 10.9.0.2 the context's.
class NetPeerDnsTest : public NetPeerTest {
protected:
    bearer::ScriptedDns dns{Good};

    static std::vector<bearer::DnsReply> Good(const std::vector<bearer::DnsQuery>& queries)
    {
        const bearer::DnsQuery& q = queries.back();
        dns_test::Bytes m = dns_test::Response(q.bytes);
        if (q.type == 1) { dns_test::AddRecord(m, 1, 60, {10, 9, 0, static_cast<std::uint8_t>(q.server + 1)}); }
        return {{m}};
    }
    void Begin(const std::string& pcap = {})
    {
        ASSERT_NE(dns.Port(0), 0);
        RouterConfig config;
        config.dnsPort = dns.Port(0);
        config.contextDnsPort = dns.Port(1);
        config.hostWaitMs = 250;
        config.pcapPath = pcap;
        NetPeerTest::Begin(config);
        ASSERT_TRUE(InCore([] {
            const std::uint8_t context[4] = {10, 0, 2, 4};
            UINT32* servers = getDNSServer(1, CFW_SIM_0);
            ASSERT_NE(servers, nullptr);
            std::memcpy(&servers[0], context, 4);
            servers[1] = 0;
            ip_addr_t global = IPADDR4_INIT_BYTES(10, 0, 2, 2);
            dns_setserver(0, &global);
            dns_setserver(1, nullptr);
        }));
    }
    // The lookup's one event, taken from the owner task's (its block freed), and how long after
    // the call it came; false when none came within `withinMs`.
    bool Lookup(const char* name, UINT8 cid, UINT8 sim, u32_t withinMs, COS_EVENT& event, u32_t& afterMs)
    {
        App().clear();
        std::string copy = name;
        ip_addr_t addr{};
        const u32_t start = sys_now();
        EXPECT_EQ(CFW_Gethostbyname(copy.data(), &addr, cid, sim), RESOLV_QUERY_QUEUED) << name;
        while (DnsEvents().empty() && sys_now() - start < withinMs) { SleepMs(50); }
        afterMs = sys_now() - start;
        SleepMs(2000);   // and no other after it
        const std::vector<COS_EVENT> events = DnsEvents();
        for (const COS_EVENT& ev : events) { (void)COS_Free(reinterpret_cast<void*>(ev.nParam2)); }
        EXPECT_EQ(events.size(), 1u) << name;
        if (events.empty()) { return false; }
        event = events[0];
        return true;
    }
    static std::vector<COS_EVENT> DnsEvents()
    {
        std::vector<COS_EVENT> out;
        for (const COS_EVENT& ev : App()) {
            if (ev.nEventId == EV_CFW_DNS_RESOLV_SUC_IND || ev.nEventId == EV_CFW_DNS_RESOLV_ERR_IND) { out.push_back(ev); }
        }
        return out;
    }
    static u32_t V4(const COS_EVENT& ev)
    {
        return lwip_ntohl(ip_2_ip4(reinterpret_cast<const ip_addr_t*>(ev.nParam1))->addr);
    }
};

TEST_F(NetPeerDnsTest, EachContextKeyAsksItsServerThroughTheBearer)
{
    const struct {
        UINT8 cid, sim;
        int server;
    } cases[] = {{1, 0, 1}, {0, 0, 0}, {0xFF, 0xFF, 0}, {2, 0, 0}};
    Run([&] {
        Begin();
        for (const auto& c : cases) {
            const std::string name = "key" + std::to_string(c.sim << 8 | c.cid) + ".test";
            SCOPED_TRACE(name);
            dns.Play(Good);
            COS_EVENT ev{};
            u32_t afterMs = 0;
            ASSERT_TRUE(Lookup(name.c_str(), c.cid, c.sim, 1000, ev, afterMs));
            ASSERT_EQ(ev.nEventId, EV_CFW_DNS_RESOLV_SUC_IND);
            EXPECT_EQ(V4(ev), 0x0A090001u + static_cast<u32_t>(c.server));
            const std::vector<bearer::DnsQuery> queries = dns.Queries();
            ASSERT_EQ(queries.size(), 1u);
            EXPECT_EQ(queries[0].server, c.server);
            EXPECT_EQ(queries[0].name, name);
        }
        End();
    });
}

// What a scripted server does wrong, for the context's server: each lookup ends in one success or
// one failure after the tries (at 0, 1, 2 and 4 s, failing at 7 s, as tshark reads the capture),
// and the system goes on.
TEST_F(NetPeerDnsTest, ServersThatAnswerWronglyEndInSuccessOrOneFailureAfterTheTries)
{
    using bearer::DnsQuery;
    using bearer::DnsReply;
    using Replies = std::vector<DnsReply>;
    using Wrong = std::function<Replies(const DnsQuery&)>;
    // The good answer's last 16 bytes are its record: a pointer to the question, type, class,
    // TTL, length and the address.
    const auto good = [](const DnsQuery& q) { return Good({q})[0].bytes; };
    const Wrong silent = [](const DnsQuery&) { return Replies{}; };
    const Wrong truncated = [&](const DnsQuery& q) { auto m = good(q); m.erase(m.end() - 2, m.end()); return Replies{{m}}; };
    const Wrong looping = [&](const DnsQuery& q) {
        auto m = good(q);
        m[m.size() - 15] = static_cast<std::uint8_t>(m.size() - 16);
        return Replies{{m}};
    };
    const Wrong pastTheEnd = [&](const DnsQuery& q) { auto m = good(q); m[m.size() - 5] = 40; return Replies{{m}}; };
    const Wrong otherId = [&](const DnsQuery& q) { auto m = good(q); m[1] ^= 1; return Replies{{m}}; };
    const Wrong otherQuestion = [&](const DnsQuery& q) { auto m = good(q); m[13] ^= 1; return Replies{{m}}; };
    const Wrong otherPort = [&](const DnsQuery& q) { return Replies{{good(q), 2}}; };
    const Wrong otherServer = [&](const DnsQuery& q) { return Replies{{good(q), 0}}; };
    const auto once = [&](const Wrong& wrong) {
        return [&, wrong](const std::vector<DnsQuery>& qs) { return qs.size() == 1 ? wrong(qs.back()) : Good(qs); };
    };
    const auto always = [](const Wrong& wrong) { return [wrong](const std::vector<DnsQuery>& qs) { return wrong(qs.back()); }; };
    // Late: the first try is answered only when the third comes.
    const bearer::DnsScript late = [&](const std::vector<DnsQuery>& qs) {
        return qs.size() == 3 ? Replies{{good(qs[0]), -1, 0}} : Replies{};
    };
    const struct {
        const char* what;
        bearer::DnsScript script;
        std::size_t queries;
        u32_t eventMs;    // 7000: the failure
        int server = 1;   // asked: 1 for context 1 of SIM 0, 0 for no context
    } cases[] = {
        {"silent", always(silent), 4, 7000},
        {"late", late, 3, 2000},
        {"truncated once", once(truncated), 2, 1000},
        {"truncated", always(truncated), 4, 7000},
        {"looping pointer once", once(looping), 2, 1000},
        {"looping pointer", always(looping), 4, 7000},
        {"record past the datagram once", once(pastTheEnd), 2, 1000},
        {"record past the datagram", always(pastTheEnd), 4, 7000},
        {"another id once", once(otherId), 2, 1000},
        {"another question once", once(otherQuestion), 2, 1000},
        {"another port once", once(otherPort), 2, 1000, 0},   // 10.0.2.2 from a port other than 53
        {"the other server once", once(otherServer), 2, 1000},
        {"the other server", always(otherServer), 4, 7000},
    };
    const std::string pcap = ::testing::TempDir() + "net_peer_wrong_dns_" + std::to_string(getpid()) + ".pcap";
    Run([&] {
        Begin(pcap);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const auto& c = cases[i];
            SCOPED_TRACE(c.what);
            dns.Play(c.script);
            const std::string name = "case" + std::to_string(i) + ".test";
            COS_EVENT ev{};
            u32_t afterMs = 0;
            ASSERT_TRUE(Lookup(name.c_str(), static_cast<UINT8>(c.server), 0, 8000, ev, afterMs));
            EXPECT_GE(afterMs, c.eventMs);
            EXPECT_LE(afterMs, c.eventMs + 100);
            EXPECT_EQ(ev.nEventId, c.eventMs == 7000 ? EV_CFW_DNS_RESOLV_ERR_IND : EV_CFW_DNS_RESOLV_SUC_IND);
            if (ev.nEventId == EV_CFW_DNS_RESOLV_SUC_IND) { EXPECT_EQ(V4(ev), 0x0A090001u + static_cast<u32_t>(c.server)); }
            const std::vector<bearer::DnsQuery> queries = dns.Queries();
            EXPECT_EQ(queries.size(), c.queries);
            for (const bearer::DnsQuery& q : queries) {
                EXPECT_EQ(q.server, c.server);
                EXPECT_EQ(q.name, name);
                EXPECT_EQ(q.type, 1);
            }
        }
        End();
    });
    // The silent server's four tries, to the hundredth of a second of simulated time.
    const std::string command = "tshark -r " + pcap + " -Y 'dns.qry.name == \"case0.test\"' -T fields"
                                " -e frame.time_relative -e ip.dst 2>/dev/null";
    std::string out;
    ASSERT_TRUE(ReadCommand(command, out)) << out;
    std::vector<std::string> tries;
    std::istringstream lines(out);
    double at = 0;
    std::string to;
    while (lines >> at >> to) {
        char rounded[48];
        std::snprintf(rounded, sizeof rounded, "%.2f %s", at, to.c_str());
        tries.push_back(rounded);
    }
    EXPECT_EQ(tries, (std::vector<std::string>{"0.00 10.0.2.4", "1.00 10.0.2.4", "2.00 10.0.2.4", "4.00 10.0.2.4"})) << out;
    std::remove(pcap.c_str());
}

// A server that names other hosts in its answers, to four lookups at once: only the asked name's
// address, or that of the name its aliases lead to, is taken; without one the lookup fails.
TEST_F(NetPeerDnsTest, AddressesOfOtherNamesInAnAnswerAreNotTaken)
{
    using dns_test::AddRecord;
    using dns_test::Name;
    using dns_test::Pointer;
    const auto evil = [](dns_test::Bytes& m) { AddRecord(m, 1, 60, {6, 6, 6, 6}, Name("evil.test")); };
    const struct {
        const char* name;
        std::function<void(dns_test::Bytes&)> records;
        u32_t address;   // 0: the lookup fails
    } cases[] = {
        {"c0.hostile.test", evil, 0},
        {"c1.hostile.test",
         [&](dns_test::Bytes& m) {
             const std::size_t target = AddRecord(m, 5, 60, Name("real.hostile.test"), Pointer(12));
             evil(m);
             AddRecord(m, 1, 60, {10, 9, 0, 7}, Pointer(target));
         },
         0x0A090007},
        {"c2.hostile.test",   // an alias to another name, and an address beside it
         [&](dns_test::Bytes& m) {
             AddRecord(m, 5, 60, Name("other.test"), Pointer(12));
             AddRecord(m, 1, 60, {6, 6, 6, 6}, Pointer(12));
         },
         0},
        {"c3.hostile.test",   // an alias to itself
         [&](dns_test::Bytes& m) {
             AddRecord(m, 5, 60, Pointer(12), Pointer(12));
             AddRecord(m, 1, 60, {6, 6, 6, 6}, Pointer(12));
         },
         0},
    };
    dns.Play([&](const std::vector<bearer::DnsQuery>& qs) {
        dns_test::Bytes m = dns_test::Response(qs.back().bytes);
        for (const auto& c : cases) {
            if (qs.back().type == 1 && qs.back().name == c.name) { c.records(m); }
        }
        return std::vector<bearer::DnsReply>{{m}};
    });
    Run([&] {
        Begin();
        App().clear();
        for (const auto& c : cases) {
            std::string copy = c.name;
            ip_addr_t addr{};
            ASSERT_EQ(CFW_Gethostbyname(copy.data(), &addr, 1, 0), RESOLV_QUERY_QUEUED) << c.name;
        }
        SleepMs(2000);
        const std::vector<COS_EVENT> events = DnsEvents();
        EXPECT_EQ(events.size(), std::size(cases)) << "one event per lookup";
        std::size_t named = 0;
        for (const COS_EVENT& ev : events) {
            const char* name = reinterpret_cast<const char*>(ev.nParam2);
            for (const auto& c : cases) {
                if (std::strcmp(name, c.name) != 0) { continue; }
                ++named;
                EXPECT_EQ(ev.nEventId, c.address == 0 ? EV_CFW_DNS_RESOLV_ERR_IND : EV_CFW_DNS_RESOLV_SUC_IND) << name;
                if (c.address != 0 && ev.nEventId == EV_CFW_DNS_RESOLV_SUC_IND) { EXPECT_EQ(V4(ev), c.address) << name; }
            }
            (void)COS_Free(reinterpret_cast<void*>(ev.nParam2));
        }
        EXPECT_EQ(named, std::size(cases));
        End();
    });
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
