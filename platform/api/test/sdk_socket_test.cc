// The socket and DNS family over the framework's TCP/IP core: the module's sockets at 10.0.2.15
// talk to echo peers and a DNS server at 10.0.2.2 on the core's raw interface, and the framework's
// events reach the application through the real "API Main Task".
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "api_socket.h"
#include "cfw_events.h"
#include "cfw_tcpip.h"
#include "lwip/dns.h"
#include "lwip/tcp.h"
#include "lwip/udp.h"
#include "net_fixture.h"
#include "sdk_core.h"
#include "sdk_itf.h"
#include "sdk_socket_app.h"

// A test may make the SDK's allocations of one size fail, and make the framework's extended
// lookup answer a result of its choosing.
uint32_t g_failMallocOfSize;
int g_lookupResult = -1;   // -1: the framework's own

extern "C" void* __real_OS_Malloc(uint32_t nSize);
extern "C" void* __wrap_OS_Malloc(uint32_t nSize)
{
    return nSize == g_failMallocOfSize ? nullptr : __real_OS_Malloc(nSize);
}

extern "C" e_resolv_result __real_CFW_GethostbynameEX(char* hostname, ip_addr_t* addr, UINT8 nCid, UINT8 nSimID,
                                                      COS_CALLBACK_FUNC_T func, void* param);
extern "C" e_resolv_result __wrap_CFW_GethostbynameEX(char* hostname, ip_addr_t* addr, UINT8 nCid, UINT8 nSimID,
                                                      COS_CALLBACK_FUNC_T func, void* param)
{
    if (g_lookupResult >= 0) { return static_cast<e_resolv_result>(g_lookupResult); }
    return __real_CFW_GethostbynameEX(hostname, addr, nCid, nSimID, func, param);
}

extern "C" const T_INTERFACE_VTBL_TAG sdk_itf;

namespace {

using cfw_test::CfwTest;
using namespace net_test;

constexpr u16_t kEchoPort = 7;
constexpr u16_t kClosedPort = 8;   // nobody listens: a connect is refused
constexpr u16_t kHangUpPort = 9;   // the peer closes each connection as soon as it has it

using sdk_socket::Heard;
using sdk_socket::Ids;
std::vector<Heard>& g_heard = sdk_socket::Events();

// The peers: TCP echo on port 7, UDP echo on port 7 (counting what it got), DNS on port 53
// answering A queries with 10.1.2.3, and names beginning "none" with "no such name".
int g_udpDatagrams;
int g_dnsQueries;

err_t EchoRecv(void*, tcp_pcb* pcb, pbuf* p, err_t)
{
    if (p == nullptr) {
        (void)tcp_close(pcb);
        return ERR_OK;
    }
    std::vector<u8_t> bytes(p->tot_len);
    (void)pbuf_copy_partial(p, bytes.data(), p->tot_len, 0);
    tcp_recved(pcb, p->tot_len);
    pbuf_free(p);
    (void)tcp_write(pcb, bytes.data(), static_cast<u16_t>(bytes.size()), TCP_WRITE_FLAG_COPY);
    (void)tcp_output(pcb);
    return ERR_OK;
}

err_t Accepted(void*, tcp_pcb* pcb, err_t err)
{
    if (err != ERR_OK || pcb == nullptr) { return ERR_VAL; }
    tcp_recv(pcb, EchoRecv);
    return ERR_OK;
}

err_t HangUp(void*, tcp_pcb* pcb, err_t err)
{
    if (err != ERR_OK || pcb == nullptr) { return ERR_VAL; }
    (void)tcp_close(pcb);
    return ERR_OK;
}

void UdpEcho(void*, udp_pcb* pcb, pbuf* p, const ip_addr_t* addr, u16_t port)
{
    ++g_udpDatagrams;
    (void)udp_sendto_if(pcb, p, addr, port, ip_current_netif());
    pbuf_free(p);
}


class SdkSocketTest : public CfwTest {
protected:
    Loop loop;
    void SetUp() override
    {
        CfwTest::SetUp();
        g_heard.clear();
        g_udpDatagrams = 0;
        g_dnsQueries = 0;
        g_failMallocOfSize = 0;
        g_lookupResult = -1;
    }
    // The framework, the interfaces and peers, then the "API Main Task" and the application's
    // main task (more urgent than the test's requester).
    void Start()
    {
        cfw_test::PowerOn();
        loop.Add();
        ASSERT_TRUE(InCore([] {
            ip_addr_t any = IPADDR4_INIT(0);
            tcp_pcb* l = tcp_new();
            ASSERT_EQ(tcp_bind(l, &any, kEchoPort), ERR_OK);
            l = tcp_listen(l);
            tcp_accept(l, Accepted);
            tcp_pcb* h = tcp_new();
            ASSERT_EQ(tcp_bind(h, &any, kHangUpPort), ERR_OK);
            h = tcp_listen(h);
            tcp_accept(h, HangUp);
            ip_addr_t peer = IPADDR4_INIT_BYTES(10, 0, 2, 2);
            udp_pcb* u = udp_new();
            ASSERT_EQ(udp_bind(u, &peer, kEchoPort), ERR_OK);
            udp_recv(u, UdpEcho, nullptr);
            udp_pcb* d = udp_new();
            ASSERT_EQ(udp_bind(d, &peer, 53), ERR_OK);
            udp_recv(d, AnswerDnsQuery, &g_dnsQueries);
            dns_setserver(0, &peer);
        }));
        sdk_socket::StartApplication();
    }
};

TEST_F(SdkSocketTest, ATcpSocketConnectsEchoesAndClosesWithOneEventEach)
{
    Run([&] {
        Start();
        const int s = Socket_TcpipConnect(TCP, "10.0.2.2", kEchoPort);
        ASSERT_GE(s, 1);
        ASSERT_LE(s, 8);
        SleepMs(50);
        ASSERT_EQ(Ids(), std::vector<API_Event_ID_t>{API_EVENT_ID_SOCKET_CONNECTED});
        EXPECT_EQ(g_heard[0].param1, static_cast<uint32_t>(s));
        uint8_t line[] = "hello, echo\n";
        EXPECT_EQ(Socket_TcpipWrite(s, line, 12), 12);
        SleepMs(50);
        size_t waiting = 0;
        bool sent = false;
        for (const Heard& h : g_heard) {
            sent = sent || h.id == API_EVENT_ID_SOCKET_SENT;
            if (h.id == API_EVENT_ID_SOCKET_RECEIVED) { waiting += h.param2; }
        }
        EXPECT_TRUE(sent);
        EXPECT_EQ(waiting, 12u);
        uint8_t back[64] = {};
        EXPECT_EQ(Socket_TcpipRead(s, back, sizeof back), 12);
        EXPECT_EQ(std::memcmp(back, line, 12), 0);
        EXPECT_EQ(Socket_TcpipRead(s, back, sizeof back), 0) << "nothing waiting: the first receive gives nothing";
        g_heard.clear();
        EXPECT_TRUE(Socket_TcpipClose(s));
        SleepMs(50);
        ASSERT_FALSE(g_heard.empty());
        EXPECT_EQ(g_heard.back().id, API_EVENT_ID_SOCKET_CLOSED);
        EXPECT_FALSE(Socket_TcpipClose(s)) << "the framework refuses to close it again";
        loop.Remove();
    });
}

// The closes of a socket: closed by the application, or by the peer and then by the application.
// Either way the application hears SOCKET_CLOSED once; a second one would reach it after the
// next connection took the same number, and read as that connection's end.
TEST_F(SdkSocketTest, EachSocketIsReportedClosedOnceWhoeverClosesIt)
{
    std::vector<std::vector<uint32_t>> closes;   // {socket, SOCKET_CLOSED events heard for it}
    Run([&] {
        Start();
        const auto closedEvents = [] {
            uint32_t n = 0;
            for (const Heard& h : g_heard) { n += h.id == API_EVENT_ID_SOCKET_CLOSED ? 1 : 0; }
            return n;
        };
        for (const u16_t port : {kEchoPort, kHangUpPort, kEchoPort, kEchoPort}) {
            g_heard.clear();
            const int s = Socket_TcpipConnect(TCP, "10.0.2.2", port);
            ASSERT_GE(s, 1);
            SleepMs(50);
            if (port == kHangUpPort) { EXPECT_EQ(closedEvents(), 1u) << "the peer closed it"; }
            EXPECT_TRUE(Socket_TcpipClose(s));
            SleepMs(50);
            closes.push_back({static_cast<uint32_t>(s), closedEvents()});
        }
        loop.Remove();
    });
    for (const std::vector<uint32_t>& c : closes) { EXPECT_EQ(c[1], 1u) << "socket " << c[0]; }
}

TEST_F(SdkSocketTest, ARefusedConnectGivesASocketErrorWithTheFrameworksCode)
{
    Run([&] {
        Start();
        const int s = Socket_TcpipConnect(TCP, "10.0.2.2", kClosedPort);
        ASSERT_GE(s, 1);
        SleepMs(50);
        ASSERT_FALSE(g_heard.empty());
        EXPECT_EQ(g_heard[0].id, API_EVENT_ID_SOCKET_ERROR);
        EXPECT_EQ(g_heard[0].param1, static_cast<uint32_t>(s));
        EXPECT_NE(g_heard[0].param2, 0u);
        (void)Socket_TcpipClose(s);
        SleepMs(50);
        loop.Remove();
    });
}

// A UDP socket sends to its stored destination without connecting; reading the echo (whose sender
// the read receives) leaves that destination as it was, and a number reused sends to its new one.
TEST_F(SdkSocketTest, UdpSocketsSendToTheirStoredDestinationBeforeAndAfterARead)
{
    Run([&] {
        Start();
        const int first = Socket_TcpipConnect(UDP, "192.168.100.100", kEchoPort);
        ASSERT_GE(first, 1);
        ASSERT_TRUE(Socket_TcpipClose(first));
        SleepMs(10);
        const int s = Socket_TcpipConnect(UDP, "10.0.2.2", kEchoPort);
        ASSERT_EQ(s, first) << "the number is handed out again";
        SleepMs(10);
        EXPECT_TRUE(g_heard.empty() || g_heard.back().id != API_EVENT_ID_SOCKET_CONNECTED) << "no connect";
        uint8_t ping[] = {'p', 'i', 'n', 'g'};
        for (int round = 1; round <= 2; ++round) {
            g_heard.clear();
            EXPECT_EQ(Socket_TcpipWrite(s, ping, sizeof ping), 4);
            SleepMs(20);
            EXPECT_EQ(g_udpDatagrams, round);
            ASSERT_EQ(Ids(), std::vector<API_Event_ID_t>{API_EVENT_ID_SOCKET_RECEIVED}) << "round " << round;
            EXPECT_EQ(g_heard[0].param2, 4u);
            uint8_t back[16] = {};
            EXPECT_EQ(Socket_TcpipRead(s, back, sizeof back), 4);
            EXPECT_EQ(std::memcmp(back, ping, 4), 0);
        }
        EXPECT_TRUE(Socket_TcpipClose(s));
        SleepMs(10);
        loop.Remove();
    });
}

// Bad arguments give the call's error value at once and touch nothing.
TEST_F(SdkSocketTest, BadArgumentsGiveTheErrorValueOfEachCall)
{
    Run([&] {
        Start();
        uint8_t data[8] = {};
        for (int bad : {-1, 0, 9, 19, 20, 1000}) {
            EXPECT_EQ(Socket_TcpipWrite(bad, data, sizeof data), -1) << bad;
            EXPECT_EQ(Socket_TcpipRead(bad, data, sizeof data), -1) << bad;
            EXPECT_FALSE(Socket_TcpipClose(bad)) << bad;
        }
        EXPECT_EQ(Socket_TcpipConnect(UDP, nullptr, kEchoPort), -1);
        EXPECT_EQ(Socket_TcpipConnect(UDP, "100.100.100.1000", kEchoPort), -1) << "16 characters";
        EXPECT_EQ(Socket_TcpipRead(3, data, sizeof data), 0) << "a number not open: the first receive fails";
        const int s = Socket_TcpipConnect(UDP, "10.0.2.2", kEchoPort);
        ASSERT_GE(s, 1);
        EXPECT_EQ(Socket_TcpipWrite(s, nullptr, 4), -1);
        EXPECT_EQ(Socket_TcpipRead(s, nullptr, 4), -1);
        EXPECT_TRUE(Socket_TcpipClose(s));

        char ip[16] = {};
        EXPECT_EQ(DNS_GetHostByName("ab", ip), DNS_STATUS_ERROR);
        EXPECT_EQ(DNS_GetHostByName(nullptr, ip), DNS_STATUS_ERROR);
        EXPECT_EQ(DNS_GetHostByName("abc.test", nullptr), DNS_STATUS_ERROR);
        EXPECT_EQ(DNS_GetHostByNameEX(nullptr, ip, [](DNS_Status_t, void*) {}, nullptr), DNS_STATUS_ERROR);
        EXPECT_EQ(DNS_GetHostByNameEX("abc.test", ip, nullptr, nullptr), DNS_STATUS_ERROR);
        EXPECT_EQ(DNS_GetHostByName2(nullptr, ip), -1) << "no stop";
        EXPECT_EQ(DNS_GetHostByName2("abc.test", nullptr), -1);
        const std::string longName(256, 'a');
        EXPECT_EQ(DNS_GetHostByName2(longName.c_str(), ip), -1) << "past 255 characters";
        SleepMs(20);
        EXPECT_EQ(g_dnsQueries, 0);
        loop.Remove();
    });
}

TEST_F(SdkSocketTest, NamesAreAnsweredByEventThenFromTheCacheWithTheTerminatorWritten)
{
    Run([&] {
        Start();
        char ip[16];
        std::memset(ip, 'x', sizeof ip);
        EXPECT_EQ(DNS_GetHostByName("10.9.8.7", ip), DNS_STATUS_OK);
        EXPECT_STREQ(ip, "10.9.8.7");
        EXPECT_EQ(DNS_GetHostByName("first.test", ip), DNS_STATUS_WAIT);
        SleepMs(50);
        const UINT32 heldAfterOne = g_CosMallocNum;
        g_heard.clear();
        EXPECT_EQ(DNS_GetHostByName("echo.test", ip), DNS_STATUS_WAIT);
        SleepMs(50);
        ASSERT_EQ(Ids(), std::vector<API_Event_ID_t>{API_EVENT_ID_DNS_SUCCESS});
        EXPECT_EQ(g_CosMallocNum, heldAfterOne) << "each answer's block and the event's copies are freed";
        EXPECT_EQ(g_heard[0].text1, "echo.test");
        EXPECT_EQ(g_heard[0].text2, "10.1.2.3");
        EXPECT_EQ(g_heard[0].record, "10.1.2.3") << "param1 is the address record, alive while the event is";
        std::memset(ip, 'x', sizeof ip);
        EXPECT_EQ(DNS_GetHostByName("echo.test", ip), DNS_STATUS_OK);
        EXPECT_STREQ(ip, "10.1.2.3");
        EXPECT_EQ(g_dnsQueries, 2);

        static int calls;
        static DNS_Status_t status;
        calls = 0;
        EXPECT_EQ(DNS_GetHostByNameEX("other.test", ip,
                                      [](DNS_Status_t st, void* param) {
                                          ++calls;
                                          status = st;
                                          EXPECT_EQ(param, &calls);
                                      },
                                      &calls),
                  DNS_STATUS_WAIT);
        SleepMs(50);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(status, DNS_STATUS_OK);
        std::memset(ip, 'x', sizeof ip);
        EXPECT_EQ(DNS_GetHostByNameEX("other.test", ip, [](DNS_Status_t, void*) { ++calls; }, nullptr), DNS_STATUS_OK);
        EXPECT_STREQ(ip, "10.1.2.3");
        SleepMs(20);
        EXPECT_EQ(calls, 1) << "an answer from the cache calls nothing back";

        std::memset(ip, 'x', sizeof ip);
        EXPECT_EQ(DNS_GetHostByName2("third.test", ip), 0) << "the caller waits for the answer";
        EXPECT_STREQ(ip, "10.1.2.3");
        loop.Remove();
    });
}

// The framework's socket and DNS events as the "API Main Task" hands them over, each to its SDK
// event (or none).
TEST_F(SdkSocketTest, FrameworkEventsBecomeTheApplicationsSocketAndDnsEvents)
{
    Run([&] {
        Start();
        struct Case {
            UINT32 event;
            UINT8 type;
            bool heard;
            API_Event_ID_t id;
            uint32_t param2;
        };
        const Case cases[] = {
            {EV_CFW_TCPIP_SOCKET_CONNECT_RSP, 0, true, API_EVENT_ID_SOCKET_CONNECTED, 0},
            {EV_CFW_TCPIP_SOCKET_CONNECT_RSP, 1, true, API_EVENT_ID_SOCKET_ERROR, 77},
            {EV_CFW_TCPIP_SOCKET_CLOSE_RSP, 0, true, API_EVENT_ID_SOCKET_CLOSED, 0},
            {EV_CFW_TCPIP_SOCKET_CLOSE_RSP, 1, true, API_EVENT_ID_SOCKET_ERROR, 77},
            {EV_CFW_TCPIP_SOCKET_SEND_RSP, 0, true, API_EVENT_ID_SOCKET_SENT, 0},
            {EV_CFW_TCPIP_SOCKET_SEND_RSP, 1, false, {}, 0},
            {EV_CFW_TCPIP_REV_DATA_IND, 0, true, API_EVENT_ID_SOCKET_RECEIVED, 77},
            {EV_CFW_TCPIP_CLOSE_IND, 0, true, API_EVENT_ID_SOCKET_CLOSED, 0},
            {EV_CFW_TCPIP_CLOSE_IND, 1, false, {}, 0},
            {EV_CFW_TCPIP_ERR_IND, 0, true, API_EVENT_ID_SOCKET_ERROR, 77},
            {EV_CFW_ICMP_DATA_IND, 0, false, {}, 0},
            {EV_CFW_TCPIP_NEW_CONN_IND, 0, false, {}, 0},
        };
        for (const Case& c : cases) {
            g_heard.clear();
            CFW_EVENT ev{.nEventId = c.event, .nParam1 = 3, .nParam2 = 77, .nUTI = 0, .nType = c.type, .nFlag = 0};
            TCPIP_AsyncEventProcess(&ev);
            SleepMs(1);
            if (!c.heard) {
                EXPECT_TRUE(g_heard.empty()) << c.event << "/" << int{c.type};
                continue;
            }
            ASSERT_EQ(g_heard.size(), 1u) << c.event << "/" << int{c.type};
            EXPECT_EQ(g_heard[0].id, c.id) << c.event;
            EXPECT_EQ(g_heard[0].param1, 3u) << c.event;
            EXPECT_EQ(g_heard[0].param2, c.param2) << c.event;
        }
        // A resolved name: an IPv4 record gives its text, any other the text 0.0.0.0; param1
        // points to a copy of the record. A failed one names its host when the framework does.
        ip_addr_t v4 = IPADDR4_INIT_BYTES(192, 168, 1, 20);
        ip_addr_t v6 = IPADDR6_INIT_HOST(0x20010db8, 0, 0, 1);
        char name[] = "host.test";
        struct Answer {
            UINT32 event;
            const ip_addr_t* record;
            char* name;
            API_Event_ID_t id;
            const char *text2, *recordText;
        };
        const Answer answers[] = {
            {EV_CFW_DNS_RESOLV_SUC_IND, &v4, name, API_EVENT_ID_DNS_SUCCESS, "192.168.1.20", "192.168.1.20"},
            {EV_CFW_DNS_RESOLV_SUC_IND, &v6, name, API_EVENT_ID_DNS_SUCCESS, "0.0.0.0", "2001:DB8::1"},
            {EV_CFW_DNS_RESOLV_SUC_IND, nullptr, name, API_EVENT_ID_DNS_SUCCESS, "0.0.0.0", ""},
            {EV_CFW_DNS_RESOLV_ERR_IND, nullptr, name, API_EVENT_ID_DNS_ERROR, "", ""},
            {EV_CFW_DNS_RESOLV_ERR_IND, nullptr, nullptr, API_EVENT_ID_DNS_ERROR, "", ""},
        };
        for (const Answer& a : answers) {
            g_heard.clear();
            CFW_EVENT ev{.nEventId = a.event, .nParam1 = reinterpret_cast<UINT32>(a.record),
                         .nParam2 = reinterpret_cast<UINT32>(a.name), .nUTI = 0, .nType = 0, .nFlag = 0};
            TCPIP_AsyncEventProcess(&ev);
            SleepMs(1);
            ASSERT_EQ(g_heard.size(), 1u);
            EXPECT_EQ(g_heard[0].id, a.id);
            EXPECT_EQ(g_heard[0].text1, a.name != nullptr ? "host.test" : "");
            EXPECT_EQ(g_heard[0].text2, a.text2);
            EXPECT_EQ(g_heard[0].record, a.recordText);
            EXPECT_EQ(g_heard[0].param1 != 0, a.record != nullptr);
        }
        loop.Remove();
    });
}

TEST_F(SdkSocketTest, AnUnknownNameGivesOneErrorEventOneErrorCallbackAndAFailedWait)
{
    Run([&] {
        Start();
        char ip[16] = {};
        EXPECT_EQ(DNS_GetHostByName("none.test", ip), DNS_STATUS_WAIT);
        SleepMs(50);
        ASSERT_EQ(Ids(), std::vector<API_Event_ID_t>{API_EVENT_ID_DNS_ERROR});
        EXPECT_EQ(g_heard[0].text1, "none.test") << "the event names the host";
        static std::vector<DNS_Status_t> statuses;
        statuses.clear();
        EXPECT_EQ(DNS_GetHostByNameEX("none2.test", ip, [](DNS_Status_t st, void*) { statuses.push_back(st); }, nullptr),
                  DNS_STATUS_WAIT);
        SleepMs(50);
        EXPECT_EQ(statuses, std::vector<DNS_Status_t>{DNS_STATUS_ERROR});
        EXPECT_NE(DNS_GetHostByName2("none3.test", ip), 0);
        EXPECT_EQ(ip[0], 0) << "nothing written";
        // A result the framework does not define is an error, and the callback's record is freed.
        const int asked = g_dnsQueries;
        for (int result : {0, 3, 200}) {
            g_lookupResult = result;
            EXPECT_EQ(DNS_GetHostByNameEX("any.test", ip, [](DNS_Status_t st, void*) { statuses.push_back(st); }, nullptr),
                      DNS_STATUS_ERROR)
                << result;
        }
        g_lookupResult = -1;
        g_failMallocOfSize = 8;   // the record of the callback
        EXPECT_EQ(DNS_GetHostByNameEX("any.test", ip, [](DNS_Status_t st, void*) { statuses.push_back(st); }, nullptr),
                  DNS_STATUS_ERROR);
        g_failMallocOfSize = 0;
        SleepMs(50);
        EXPECT_EQ(statuses.size(), 1u);
        EXPECT_EQ(g_dnsQueries, asked) << "no query for the refused calls";
        loop.Remove();
    });
}

// The name and the address text of a resolved name are copies of the event's own; without memory
// for the text the event becomes an error that still names the host, without memory for the name
// the application hears of the lack of memory.
TEST_F(SdkSocketTest, AResolvedNameWithoutMemoryForItsCopiesBecomesAnError)
{
    Run([&] {
        Start();
        ip_addr_t v4 = IPADDR4_INIT_BYTES(192, 168, 1, 20);
        char name[] = "host.test";
        CFW_EVENT ev{.nEventId = EV_CFW_DNS_RESOLV_SUC_IND, .nParam1 = reinterpret_cast<UINT32>(&v4),
                     .nParam2 = reinterpret_cast<UINT32>(name), .nUTI = 0, .nType = 0, .nFlag = 0};
        g_failMallocOfSize = 16 + sizeof(ip_addr_t);   // the address text and a copy of the record
        TCPIP_AsyncEventProcess(&ev);
        g_failMallocOfSize = sizeof "host.test";
        TCPIP_AsyncEventProcess(&ev);
        g_failMallocOfSize = 0;
        SleepMs(10);
        ASSERT_EQ(Ids(), (std::vector<API_Event_ID_t>{API_EVENT_ID_DNS_ERROR, API_EVENT_ID_MALLOC_FAILED}));
        EXPECT_EQ(g_heard[0].text1, "host.test");
        EXPECT_EQ(g_heard[0].text2, "");
        loop.Remove();
    });
}

// The core's own calls through the application's table: a blocking connect, a select with a time
// limit, and the core's last error.
TEST_F(SdkSocketTest, TheBsdSlotsReachTheCoresSockets)
{
    Run([&] {
        Start();
        const int s = sdk_itf.lwip_socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(s, 1);
        sockaddr_in to{};
        to.sin_len = sizeof to;
        to.sin_family = AF_INET;
        to.sin_port = sdk_itf.lwip_htons(kEchoPort);
        to.sin_addr.s_addr = sdk_itf.lwip_htonl(0x0A000202);
        ASSERT_EQ(sdk_itf.lwip_connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
        uint8_t set = 0;   // socket s in bit s - 1
        auto* readable = reinterpret_cast<sdk_fd_set*>(&set);
        timeval limit{0, 200000};
        set = static_cast<uint8_t>(1u << (s - 1));
        EXPECT_EQ(sdk_itf.lwip_select(s + 1, readable, nullptr, nullptr, &limit), 0) << "nothing to read: the limit ends it";
        EXPECT_EQ(sdk_itf.lwip_send(s, "abc", 3, 0), 3);
        set = static_cast<uint8_t>(1u << (s - 1));
        limit = {1, 0};
        EXPECT_EQ(sdk_itf.lwip_select(s + 1, readable, nullptr, nullptr, &limit), 1);
        char back[8] = {};
        EXPECT_EQ(sdk_itf.lwip_recv(s, back, sizeof back, 0), 3);
        EXPECT_STREQ(back, "abc");
        EXPECT_EQ(sdk_itf.lwip_close(s), 0);
        EXPECT_EQ(sdk_itf.lwip_recv(s, back, sizeof back, 0), -1);
        EXPECT_EQ(sdk_itf.Socket_GetLastError(), EBADF);
        SleepMs(50);
        loop.Remove();
    });
}

}  // namespace
