// The socket and DNS family as an application uses it, through the bearer double to real servers
// on the host's loopback (10.0.2.2 from the module): TCP and UDP echo, names answered by a DNS
// server on the host through the real resolver, and the core's own calls through the SDK table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "api_os.h"
#include "api_socket.h"
#include "bearer/gprs_bearer.h"
#include "bearer/host_peers.h"
#include "lwip/netdb.h"
#include "lwip/sockets.h"
#include "net_fixture.h"
#include "sdk_core.h"
#include "sdk_itf.h"
#include "sdk_dns_answer.h"
#include "sdk_peer_fixture.h"
#include "sdk_socket_app.h"

extern "C" const T_INTERFACE_VTBL_TAG sdk_itf;

namespace {

using bearer::GprsBearer;
using bearer::RouterConfig;
using cfw_test::CfwTest;
using namespace net_test;
using sdk_socket::Events;
using sdk_socket::Heard;
using sdk_test::DnsAnswer;

// The same server as a script: each query answered at once.
std::vector<bearer::DnsReply> AnswerAtOnce(const std::vector<bearer::DnsQuery>& queries)
{
    return {{DnsAnswer(queries.back().bytes)}};
}

class SdkSocketPeerTest : public sdk_test::BearerPeerTest {
protected:
    void Begin(const RouterConfig& config)
    {
        cfw_test::PowerOn();
        ASSERT_NO_FATAL_FAILURE(OpenBearer(config));
        sdk_socket::StartApplication();
    }
    // Lets simulated time pass until the application has heard `id` (the host answers in wall
    // time, so the bearer is told to wait for it); false when it did not come.
    bool AwaitEvent(API_Event_ID_t id)
    {
        return Await([&] {
            for (const Heard& h : Events()) {
                if (h.id == id) { return true; }
            }
            return false;
        });
    }
    bool Await(const std::function<bool()>& done)
    {
        for (int i = 0; i < 100; ++i) {
            if (done()) { return true; }
            bearer->Router().ExpectHost();
            bearer->Wake();
            SleepMs(50);
        }
        return false;
    }
    void BeginWithDns(const bearer::ScriptedDns& dns)
    {
        ASSERT_NE(dns.Port(0), 0);
        RouterConfig config;
        config.dnsPort = dns.Port(0);
        Begin(config);
    }
};

// An application task that resolves one name with the blocking lookup, noting when it asks and
// when it has its answer; then it stays suspended.
struct BlockingLookup {
    BlockingLookup(const char* n, std::vector<std::string>* l) : name(n), log(l) {}
    const char* name;
    std::vector<std::string>* log;
    HANDLE task{};
    int32_t result = 1;
    std::string ip;
    bool done = false;

    void Start(uint8_t priority)
    {
        task = OS_CreateTask(Body, this, nullptr, 2048, priority, OS_CREATE_SUSPENDED, 0, "lookup");
        ASSERT_NE(task, HANDLE{});
        OS_StartTask(task, this);
    }
    static void Body(void* self)
    {
        auto& b = *static_cast<BlockingLookup*>(self);
        b.log->push_back(std::string(b.name) + " asked");
        char ip[16];
        std::memset(ip, 'x', sizeof ip);
        b.result = DNS_GetHostByName2(b.name, ip);
        b.ip.assign(ip, strnlen(ip, sizeof ip));
        b.log->push_back(std::string(b.name) + " answered");
        b.done = true;
        (void)OS_SuspendTask(b.task);
    }
};

TEST_F(SdkSocketPeerTest, ATcpEchoServerOnTheHostGetsTheLineAndSendsItBack)
{
    bearer::EchoServer server(false);
    ASSERT_NE(server.Port(), 0);
    Run([&] {
        Begin(RouterConfig{});
        const int s = Socket_TcpipConnect(TCP, "10.0.2.2", server.Port());
        ASSERT_GE(s, 1);
        ASSERT_TRUE(AwaitEvent(API_EVENT_ID_SOCKET_CONNECTED));
        uint8_t line[] = "hello, echo\n";
        EXPECT_EQ(Socket_TcpipWrite(s, line, 12), 12);
        ASSERT_TRUE(AwaitEvent(API_EVENT_ID_SOCKET_RECEIVED));
        EXPECT_TRUE(AwaitEvent(API_EVENT_ID_SOCKET_SENT));
        uint8_t back[64] = {};
        int got = 0;
        for (int i = 0; i < 20 && got < 12; ++i) {
            got += Socket_TcpipRead(s, back + got, static_cast<uint16_t>(sizeof back - got));
            if (got < 12) { (void)AwaitEvent(API_EVENT_ID_MAX); }
        }
        ASSERT_EQ(got, 12);
        EXPECT_EQ(std::memcmp(back, line, 12), 0);
        Events().clear();
        EXPECT_TRUE(Socket_TcpipClose(s));
        EXPECT_TRUE(AwaitEvent(API_EVENT_ID_SOCKET_CLOSED));
        End();
    });
}

TEST_F(SdkSocketPeerTest, AUdpEchoServerOnTheHostAnswersEachWriteAtTheStoredDestination)
{
    bearer::EchoServer server(true);
    ASSERT_NE(server.Port(), 0);
    Run([&] {
        Begin(RouterConfig{});
        const int s = Socket_TcpipConnect(UDP, "10.0.2.2", server.Port());
        ASSERT_GE(s, 1);
        uint8_t ping[] = {'p', 'i', 'n', 'g'};
        for (int round = 0; round < 2; ++round) {
            Events().clear();
            EXPECT_EQ(Socket_TcpipWrite(s, ping, sizeof ping), 4);
            ASSERT_TRUE(AwaitEvent(API_EVENT_ID_SOCKET_RECEIVED)) << "round " << round;
            uint8_t back[16] = {};
            EXPECT_EQ(Socket_TcpipRead(s, back, sizeof back), 4);
            EXPECT_EQ(std::memcmp(back, ping, 4), 0);
        }
        EXPECT_TRUE(Socket_TcpipClose(s));
        End();
    });
}

TEST_F(SdkSocketPeerTest, ANameIsAnsweredByTheHostsServerThenFromTheCache)
{
    bearer::EchoServer dns(true, false, DnsAnswer);
    ASSERT_NE(dns.Port(), 0);
    Run([&] {
        RouterConfig config;
        config.dnsPort = dns.Port();
        Begin(config);
        char ip[16] = {};
        ASSERT_EQ(DNS_GetHostByName("echo.test", ip), DNS_STATUS_WAIT);
        ASSERT_TRUE(AwaitEvent(API_EVENT_ID_DNS_SUCCESS));
        EXPECT_EQ(Events().back().text1, "echo.test");
        EXPECT_EQ(Events().back().text2, "10.0.2.2");
        std::memset(ip, 'x', sizeof ip);
        EXPECT_EQ(DNS_GetHostByName("echo.test", ip), DNS_STATUS_OK);
        EXPECT_STREQ(ip, "10.0.2.2");
        Events().clear();
        ASSERT_EQ(DNS_GetHostByName("nowhere.test", ip), DNS_STATUS_WAIT);
        EXPECT_TRUE(AwaitEvent(API_EVENT_ID_DNS_ERROR));
        End();
    });
}

// The extended lookup calls back once, in the framework's task, with the caller's parameter; the
// name is then answered from the cache without a call back. An unknown name calls back once with
// the error.
TEST_F(SdkSocketPeerTest, TheExtendedLookupCallsBackExactlyOnce)
{
    bearer::ScriptedDns dns(AnswerAtOnce);
    static std::vector<std::pair<DNS_Status_t, void*>> calls;
    calls.clear();
    const DNS_CALLBACK_FUNC_T note = [](DNS_Status_t status, void* param) { calls.emplace_back(status, param); };
    Run([&] {
        BeginWithDns(dns);
        char ip[16] = {};
        int marker = 0;
        ASSERT_EQ(DNS_GetHostByNameEX("echo.test", ip, note, &marker), DNS_STATUS_WAIT);
        ASSERT_TRUE(Await([] { return !calls.empty(); }));
        SleepMs(2000);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].first, DNS_STATUS_OK);
        EXPECT_EQ(calls[0].second, &marker);
        std::memset(ip, 'x', sizeof ip);
        EXPECT_EQ(DNS_GetHostByNameEX("echo.test", ip, note, &marker), DNS_STATUS_OK);
        EXPECT_STREQ(ip, "10.0.2.2");
        calls.clear();
        ASSERT_EQ(DNS_GetHostByNameEX("nowhere.test", ip, note, nullptr), DNS_STATUS_WAIT);
        ASSERT_TRUE(Await([] { return !calls.empty(); }));
        SleepMs(2000);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].first, DNS_STATUS_ERROR);
        EXPECT_EQ(dns.Queries().size(), 2u) << "the cached name asked nothing";
        End();
    });
}

// Two application tasks in the blocking lookup at once: the server answers neither until both
// names have been asked, so each task is held until then, and each gets its own name's address.
TEST_F(SdkSocketPeerTest, TheBlockingLookupHoldsEachTaskUntilItsOwnAnswer)
{
    bearer::ScriptedDns dns([](const std::vector<bearer::DnsQuery>& queries) {
        const auto both = [](std::size_t n, const std::vector<bearer::DnsQuery>& qs) {
            bool one = false, two = false;
            for (std::size_t i = 0; i < n; ++i) {
                one = one || qs[i].name == "one.test";
                two = two || qs[i].name == "two.test";
            }
            return one && two;
        };
        std::vector<bearer::DnsReply> replies;
        if (!both(queries.size(), queries)) { return replies; }
        const std::size_t first = both(queries.size() - 1, queries) ? queries.size() - 1 : 0;
        for (std::size_t i = first; i < queries.size(); ++i) {
            replies.push_back({DnsAnswer(queries[i].bytes), -1, static_cast<int>(i)});
        }
        return replies;
    });
    std::vector<std::string> log;
    BlockingLookup one("one.test", &log);
    BlockingLookup two("two.test", &log);
    Run([&] {
        BeginWithDns(dns);
        one.Start(231);
        SleepMs(500);   // one.test is asked, and asked again at 1 s: its task waits
        EXPECT_FALSE(one.done);
        two.Start(232);
        ASSERT_TRUE(Await([&] { return one.done && two.done; }));
        EXPECT_EQ(one.result, 0);
        EXPECT_EQ(one.ip, "10.9.8.1");
        EXPECT_EQ(two.result, 0);
        EXPECT_EQ(two.ip, "10.9.8.2");
        ASSERT_EQ(log.size(), 4u);
        EXPECT_EQ(log[0], "one.test asked");
        EXPECT_EQ(log[1], "two.test asked");
        SleepMs(2000);
        End();
    });
}

// The core's calls through the application's table against the host: the address and port of a
// name (the table has no slot for the core's lookup: the blocking lookup above is the
// application's way to it), a blocking connect, a select with a time limit, send and receive.
TEST_F(SdkSocketPeerTest, TheBsdSlotsReachAnEchoServerOnTheHost)
{
    bearer::ScriptedDns dns(AnswerAtOnce);
    bearer::EchoServer server(false);
    ASSERT_NE(server.Port(), 0);
    Run([&] {
        BeginWithDns(dns);
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        const std::string port = std::to_string(server.Port());
        ASSERT_EQ(lwip_getaddrinfo("echo.test", port.c_str(), &hints, &found), 0);
        ASSERT_NE(found, nullptr);
        const int s = sdk_itf.lwip_socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(s, 1);
        EXPECT_EQ(sdk_itf.lwip_connect(s, found->ai_addr, found->ai_addrlen), 0) << "returns once connected";
        lwip_freeaddrinfo(found);
        uint8_t set = 0;   // socket s in bit s - 1
        auto* readable = reinterpret_cast<sdk_fd_set*>(&set);
        set = static_cast<uint8_t>(1u << (s - 1));
        timeval limit{0, 200000};
        const u32_t before = sys_now();
        EXPECT_EQ(sdk_itf.lwip_select(s + 1, readable, nullptr, nullptr, &limit), 0) << "nothing to read";
        EXPECT_GE(sys_now() - before, 200u) << "the limit ends it";
        EXPECT_EQ(sdk_itf.lwip_send(s, "hello", 5, 0), 5);
        set = static_cast<uint8_t>(1u << (s - 1));
        limit = {5, 0};
        EXPECT_EQ(sdk_itf.lwip_select(s + 1, readable, nullptr, nullptr, &limit), 1);
        char back[8] = {};
        int got = 0;
        for (int i = 0; i < 20 && got < 5; ++i) {
            const int r = sdk_itf.lwip_recv(s, back + got, sizeof back - 1 - got, 0);
            ASSERT_GT(r, 0);
            got += r;
        }
        EXPECT_STREQ(back, "hello");
        EXPECT_EQ(sdk_itf.lwip_close(s), 0);
        SleepMs(1000);
        End();
    });
}

}  // namespace
