// The socket and DNS family as an application uses it, through the bearer double to real servers
// on the host's loopback (10.0.2.2 from the module): TCP and UDP echo, and names answered by a
// DNS server on the host through the real resolver.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "api_socket.h"
#include "bearer/gprs_bearer.h"
#include "bearer/host_peers.h"
#include "net_fixture.h"
#include "sdk_core.h"
#include "sdk_socket_app.h"

namespace {

using bearer::GprsBearer;
using bearer::RouterConfig;
using cfw_test::CfwTest;
using namespace net_test;
using sdk_socket::Events;
using sdk_socket::Heard;

// Answers an A query for "echo.test" with 10.0.2.2 and any other name with "no such name".
std::vector<std::uint8_t> DnsAnswer(const std::vector<std::uint8_t>& q)
{
    static const std::uint8_t kEcho[] = {4, 'e', 'c', 'h', 'o', 4, 't', 'e', 's', 't', 0};
    if (q.size() < 12 + sizeof kEcho + 4) { return {}; }
    std::vector<std::uint8_t> a = q;   // the header and the question
    const bool known = std::memcmp(&q[12], kEcho, sizeof kEcho) == 0 && q[12 + sizeof kEcho + 1] == 1;
    a[2] = 0x81;
    a[3] = known ? 0x80 : 0x83;
    a[6] = 0;
    a[7] = known ? 1 : 0;
    a[8] = a[9] = a[10] = a[11] = 0;
    if (known) {
        const std::uint8_t rr[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 0, 2, 2};
        a.insert(a.end(), std::begin(rr), std::end(rr));
    }
    return a;
}

class SdkSocketPeerTest : public CfwTest {
protected:
    std::unique_ptr<GprsBearer> bearer;
    bool finished = false;

    void Begin(const RouterConfig& config)
    {
        cfw_test::PowerOn();
        bearer = std::make_unique<GprsBearer>(config);
        ASSERT_TRUE(bearer->Router().Ok());
        bearer->Start();
        bearer->Attach();
        bearer->Activate();
        sdk_socket::StartApplication();
    }
    void End()
    {
        bearer->Deactivate();
        bearer->Stop();
        finished = true;
    }
    void TearDown() override
    {
        EXPECT_TRUE(finished) << "the test's body did not reach its end";
        CfwTest::TearDown();
    }
    // Lets simulated time pass until the application has heard `id` (the host answers in wall
    // time, so the bearer is told to wait for it); false when it did not come.
    bool AwaitEvent(API_Event_ID_t id)
    {
        for (int i = 0; i < 100; ++i) {
            for (const Heard& h : Events()) {
                if (h.id == id) { return true; }
            }
            bearer->Router().ExpectHost();
            bearer->Wake();
            SleepMs(50);
        }
        return false;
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

}  // namespace
