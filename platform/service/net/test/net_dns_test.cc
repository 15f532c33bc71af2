// Name lookups of the framework socket API against a DNS server on the looping peer 10.0.2.2:53:
// at once for literals and cached names, otherwise one event (or callback) or a wait.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cfw_events.h"
#include "cfw_tcpip.h"
#include "lwip/dns.h"
#include "lwip/netdb.h"
#include "lwip/udp.h"
#include "net_fixture.h"

namespace {

using cfw_test::App;
using cfw_test::CfwTest;
using namespace net_test;

// Counted in the core by AnswerDnsQuery, which gets its address as the receive argument; the tests
// read it after a sleep, when the answers have come.
int g_queries;

std::vector<COS_EVENT> g_callbacks;
// The record is a heap COS_EVENT that the callback has to free, so it is copied by value first;
// the pointers inside the copy are not followed later.
void OnDns(void* record)
{
    g_callbacks.push_back(*static_cast<COS_EVENT*>(record));
    (void)COS_Free(record);
}

class NetDnsTest : public CfwTest {
protected:
    // The core links to the interfaces inside this member, so each test calls Remove before its
    // run ends and the fixture goes.
    Loop loop;
    void SetUp() override
    {
        CfwTest::SetUp();
        g_queries = 0;
        g_callbacks.clear();
    }
    void Start()
    {
        cfw_test::PowerOn();
        loop.Add();
        ASSERT_TRUE(InCore([] {
            udp_pcb* u = udp_new();
            ip_addr_t server = IPADDR4_INIT_BYTES(10, 0, 2, 2);
            ASSERT_EQ(udp_bind(u, &server, 53), ERR_OK);
            udp_recv(u, AnswerDnsQuery, &g_queries);
            dns_setserver(0, &server);
        }));
    }
};

TEST_F(NetDnsTest, LiteralsAndCachedNamesAnswerAtOnceAndANewNameGivesOneEvent)
{
    Run([&] {
        Start();
        ip_addr_t addr{};
        char literal[] = "10.9.8.7";
        EXPECT_EQ(CFW_Gethostbyname(literal, &addr, 1, 0), RESOLV_COMPLETE);
        EXPECT_EQ(ip_2_ip4(&addr)->addr, PP_HTONL(0x0A090807));
        char name[] = "host.example";
        EXPECT_EQ(CFW_Gethostbyname(name, &addr, 2, 1), RESOLV_QUERY_QUEUED);
        SleepMs(100);
        ASSERT_EQ(App().size(), 1u);
        EXPECT_EQ(App()[0].nEventId, EV_CFW_DNS_RESOLV_SUC_IND);
        // A success event carries pointers in its 32-bit parameters: the address in nParam1, the
        // name in nParam2.
        EXPECT_EQ(ip_2_ip4(reinterpret_cast<const ip_addr_t*>(App()[0].nParam1))->addr, PP_HTONL(0x0A010203));
        EXPECT_STREQ(reinterpret_cast<const char*>(App()[0].nParam2), "host.example");
        // The upper half holds the lookup's last two arguments, 1 above 2; bits 8 to 15 are 0 for
        // success. The failed lookup with 1 and 0 gives 0x0001 there and 1 in those bits.
        EXPECT_EQ(App()[0].nParam3, 0x01020000u) << "the DNS context key, success";
        EXPECT_EQ(CFW_Gethostbyname(name, &addr, 2, 1), RESOLV_COMPLETE);
        EXPECT_EQ(ip_2_ip4(&addr)->addr, PP_HTONL(0x0A010203));
        char none[] = "none.example";
        EXPECT_EQ(CFW_Gethostbyname(none, &addr, 1, 0), RESOLV_QUERY_QUEUED);
        SleepMs(100);
        ASSERT_EQ(App().size(), 2u);
        EXPECT_EQ(App()[1].nEventId, EV_CFW_DNS_RESOLV_ERR_IND);
        EXPECT_EQ(App()[1].nParam1, 0u);
        EXPECT_EQ(App()[1].nParam3, 0x00010100u) << "the DNS context key, failure";
        // One query for each of the two names: the literal and the repeated lookup never reached
        // the server.
        EXPECT_EQ(g_queries, 2);
        loop.Remove();
    });
}

TEST_F(NetDnsTest, TheExtendedLookupCallsBackOrWaits)
{
    Run([&] {
        Start();
        ip_addr_t addr{};
        char first[] = "a.example";
        int param = 0;
        EXPECT_EQ(CFW_GethostbynameEX(first, &addr, 1, 0, OnDns, &param), RESOLV_QUERY_QUEUED);
        SleepMs(100);
        ASSERT_EQ(g_callbacks.size(), 1u);
        EXPECT_EQ(g_callbacks[0].nEventId, EV_CFW_DNS_RESOLV_SUC_IND);
        // With a callback, nParam3 brings back the caller's own pointer in place of the context
        // key.
        EXPECT_EQ(g_callbacks[0].nParam3, reinterpret_cast<UINT32>(&param));
        // A name not asked before, so the answer can't come from the cache and the call has to
        // wait for the server.
        char second[] = "b.example";
        EXPECT_EQ(CFW_GethostbynameEX(second, &addr, 1, 0, nullptr, nullptr), RESOLV_COMPLETE);   // waited
        EXPECT_EQ(ip_2_ip4(&addr)->addr, PP_HTONL(0x0A010203));
        char none[] = "none.example";
        EXPECT_EQ(CFW_GethostbynameEX(none, &addr, 1, 0, nullptr, nullptr), RESOLV_QUERY_INVALID);
        // Neither form posts an event to the application, whether the lookup succeeds or fails.
        EXPECT_TRUE(App().empty());
        loop.Remove();
    });
}

// The BSD lookups describe an IPv4 address as 4 bytes of family AF_INET.
TEST_F(NetDnsTest, TheBsdLookupsGiveFourByteIpv4Addresses)
{
    Run([&] {
        Start();
        const u8_t expected[] = {10, 1, 2, 3};
        // The literal and the name that needs a query must end in the same description.
        for (const char* name : {"10.1.2.3", "host.example"}) {
            // lwIP returns a pointer to static storage here, so each result is checked before the
            // next lookup overwrites it.
            const hostent* h = lwip_gethostbyname(name);
            ASSERT_NE(h, nullptr) << name;
            EXPECT_EQ(h->h_addrtype, AF_INET) << name;
            EXPECT_EQ(h->h_length, 4) << name;
            ASSERT_NE(h->h_addr_list[0], nullptr) << name;
            EXPECT_EQ(std::memcmp(h->h_addr_list[0], expected, 4), 0) << name;
        }
        hostent h{};
        // The addresses that h points to lie in this buffer, so it must live as long as h is read.
        char buffer[256];
        hostent* result = nullptr;
        int err = 0;
        ASSERT_EQ(lwip_gethostbyname_r("host.example", &h, buffer, sizeof buffer, &result, &err), 0);
        ASSERT_EQ(result, &h);
        EXPECT_EQ(h.h_length, 4);
        EXPECT_EQ(std::memcmp(h.h_addr_list[0], expected, 4), 0);
        loop.Remove();
    });
}

TEST_F(NetDnsTest, ANameOf256CharactersIsRefusedAndOneOf255Asked)
{
    Run([&] {
        Start();
        ip_addr_t addr{};
        const std::string label(63, 'a');
        // Four labels of 63 and three dots: 4 * 63 + 3 = 255.
        const std::string longest = label + "." + label + "." + label + "." + label;   // 255 characters
        std::string tooLong(256, 'a');
        EXPECT_EQ(netconn_gethostbyname_ext(tooLong.c_str(), &addr, 0, getRequestTaskHandle(), 0, 0), ERR_ARG);
        EXPECT_EQ(netconn_gethostbyname_ext(longest.c_str(), &addr, 0, getRequestTaskHandle(), 0, 0), ERR_INPROGRESS);
        EXPECT_EQ(netconn_gethostbyname_ext(nullptr, &addr, 0, 0, 0, 0), ERR_ARG);
        SleepMs(100);
        // Only the accepted name leads to an event; the two refused calls leave none behind.
        EXPECT_EQ(App().size(), 1u);
        loop.Remove();
    });
}

}  // namespace
