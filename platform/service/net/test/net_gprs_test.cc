// The GPRS interfaces under a double of the framework's packet-data service: activations,
// deactivations, downlink packets into the core and uplink packets out of it.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

#include "cfw_events.h"
#include "cfw_types.h"
#include "cfw_tcpip.h"
#include "gprs_netif.h"
#include "lwip/dns.h"
#include "lwip/inet_chksum.h"
#include "lwip/stats.h"
#include "net_fixture.h"

namespace {

using cfw_test::App;
using cfw_test::CfwTest;
using namespace net_test;

// The double of the framework: each context's PDP address and DNS servers, what it was sent.
struct Context {
    // Four bytes in the order they are written, copied as they stand; the DNS servers below are
    // words made by Addr.
    std::array<UINT8, 4> address;
    std::array<UINT32, 2> dns;
};
std::map<UINT8, Context> g_contexts;   // by sim_cid
struct Uplink {
    UINT8 cid;
    UINT8 sim;
    std::vector<UINT8> packet;
};
std::vector<Uplink> g_uplink;
std::vector<std::pair<UINT8, UINT8>> g_storedSends;

}  // namespace

extern "C" {

// Stands in for the framework's function: the glue asks it for the address when a context is
// activated. The key puts the SIM above the context, so SIM 1 and context 2 give 1 << 4 | 2 =
// 0x12. An unknown key returns a nonzero error and leaves the outputs untouched.
UINT32 CFW_GprsGetPdpAddr(UINT8 nCid, UINT8* nLength, UINT8* pPdpAdd, CFW_SIM_ID nSimID)
{
    const auto it = g_contexts.find(static_cast<UINT8>(nSimID << 4 | nCid));
    if (it == g_contexts.end()) { return 0x10000001u; }
    std::memcpy(pPdpAdd, it->second.address.data(), 4);
    *nLength = 4;
    return 0;
}

UINT32* getDNSServer(UINT8 nCid, UINT8 nSimID)
{
    // Refused before the map is searched: context 8 gets no servers even when g_contexts holds an
    // entry for it.
    if (nCid >= 8 || nSimID >= 2) { return nullptr; }
    const auto it = g_contexts.find(static_cast<UINT8>(nSimID << 4 | nCid));
    // Points into the map's element, so it holds until that entry is erased or g_contexts is
    // assigned anew.
    return it == g_contexts.end() ? nullptr : it->second.dns.data();
}

// Records an uplink packet. The buffer starts with a 2-byte length and one more byte, and the
// packet follows at offset 3; the length counts the packet alone.
UINT32 CFW_GprsSendData(UINT8 nCid, void* pGprsData, CFW_SIM_ID nSimID)
{
    const auto* b = static_cast<const UINT8*>(pGprsData);
    UINT16 length;
    std::memcpy(&length, b, 2);
    g_uplink.push_back({nCid, nSimID, std::vector<UINT8>(b + 3, b + 3 + length)});
    return 0;
}

void do_send_stored_packet(UINT8 nCID, CFW_SIM_ID nSimID) { g_storedSends.emplace_back(nCID, nSimID); }

}  // extern "C"

namespace {

constexpr UINT32 Addr(UINT8 a, UINT8 b, UINT8 c, UINT8 d)   // as stored: network byte order in memory
{
    // On a little-endian machine the first octet lands lowest in memory: Addr(10, 0, 0, 2) is
    // 0x0200000A, stored as 10, 0, 0, 2.
    return static_cast<UINT32>(a | b << 8 | c << 16 | d << 24);
}

UINT32 Event(UINT32 id, UINT8 sim, UINT8 cid, UINT8 type, UINT32 param2 = 0)
{
    // nParam1 is the context and nParam3 packs the type above the SIM: type 1 on SIM 1 gives
    // 0x0101.
    COS_EVENT ev{id, cid, param2, static_cast<UINT32>(type << 8 | sim)};
    return BAL_ApsTaskTcpipProc(&ev);
}

// Runs a framework event in "CFW", where the framework calls the glue.
UINT32 InCfw(UINT32 id, UINT8 sim, UINT8 cid, UINT8 type, UINT32 param2 = 0)
{
    // Neither 0 nor 1, the results the tests expect, so an event that never ran can't pass for one
    // that did.
    UINT32 result = 0xFF;
    EXPECT_TRUE(InCore([&] { result = Event(id, sim, cid, type, param2); }));
    return result;
}

// A framework buffer holding an IPv4 UDP datagram from 10.0.2.2:7 to `to`:port with n bytes.
UINT8* DownlinkUdp(UINT32 to, u16_t port, u16_t n)
{
    // 20 bytes of IPv4 header and 8 of UDP: 1472 bytes of data make a packet of 1500.
    const u16_t total = static_cast<u16_t>(28 + n);
    // The 3 extra bytes are the framework's header in front of the packet. The event's handler
    // frees the block, not the test.
    auto* b = static_cast<UINT8*>(CSW_Malloc(3u + total));
    std::memcpy(b, &total, 2);
    UINT8* ip = b + 3;
    std::memset(ip, 0, total);
    // Stops at offset 16, where the destination goes; the checksum at offset 10 stays 0 for now.
    const UINT8 head[] = {0x45, 0, static_cast<UINT8>(total >> 8), static_cast<UINT8>(total), 0, 1, 0, 0, 64, 17, 0, 0, 10, 0, 2, 2};
    std::memcpy(ip, head, sizeof head);
    std::memcpy(ip + 16, &to, 4);
    // Summed only once the destination is in and while the checksum field is still 0;
    // inet_chksum's result is stored as it is, without a byte swap.
    const u16_t sum = inet_chksum(ip, 20);
    std::memcpy(ip + 10, &sum, 2);
    // A UDP checksum of 0 means "none" in IPv4, so the datagram is accepted without one.
    const UINT8 udp[] = {0, 7, static_cast<UINT8>(port >> 8), static_cast<UINT8>(port), static_cast<UINT8>((8 + n) >> 8),
                         static_cast<UINT8>(8 + n), 0, 0};
    std::memcpy(ip + 20, udp, sizeof udp);
    // The data counts up and wraps at 256, so a lost or misplaced piece shows at its index.
    for (u16_t i = 0; i < n; ++i) { ip[28 + i] = static_cast<UINT8>(i); }
    return b;
}

class NetGprsTest : public CfwTest {
protected:
    void SetUp() override
    {
        CfwTest::SetUp();
        // Context 2 exists on both SIMs with different addresses, so a lookup that ignored the SIM
        // would find the wrong one.
        g_contexts = {{0x01, {{10, 0, 0, 1}, {Addr(8, 8, 8, 8), Addr(8, 8, 4, 4)}}},
                      {0x02, {{10, 0, 0, 2}, {Addr(1, 1, 1, 1), Addr(1, 0, 0, 1)}}},
                      {0x12, {{10, 1, 0, 2}, {Addr(9, 9, 9, 9), Addr(9, 9, 9, 10)}}}};
        g_uplink.clear();
        g_storedSends.clear();
    }
    // Context 1 of SIM 0 goes first, which the test of the default interface relies on. Needs
    // PowerOn before it, as the events run in the core.
    static void ActivateAll()
    {
        EXPECT_EQ(InCfw(EV_CFW_GPRS_ACT_RSP, 0, 1, 1), 1u);
        EXPECT_EQ(InCfw(EV_CFW_GPRS_ACT_RSP, 0, 2, 1), 1u);
        EXPECT_EQ(InCfw(EV_CFW_GPRS_ACT_RSP, 1, 2, 1), 1u);
    }
    // Each test that activates ends with this, while the core still runs, so that no interface
    // outlives it.
    static void DeactivateAll()
    {
        for (auto [sim, cid] : {std::pair<UINT8, UINT8>{0, 1}, {0, 2}, {1, 2}}) {
            EXPECT_EQ(InCfw(EV_CFW_GPRS_CXT_DEACTIVE_IND, sim, cid, 0, 36), 1u);
        }
    }
};

TEST_F(NetGprsTest, EachContextOfEitherSimHasItsInterfaceAndTheFirstIsTheDefault)
{
    Run([] {
        cfw_test::PowerOn();
        ActivateAll();
        for (UINT8 key : {0x01, 0x02, 0x12}) {
            netif* n = netif_get_by_cid(key);
            ASSERT_NE(n, nullptr) << int{key};
            EXPECT_EQ(std::memcmp(&netif_ip4_addr(n)->addr, g_contexts[key].address.data(), 4), 0);
            EXPECT_EQ(n->name[0], 'G');
            EXPECT_EQ(n->mtu, 1500);
            // An exact match: no broadcast, ARP or other flag may be set on these interfaces.
            EXPECT_EQ(n->flags, NETIF_FLAG_UP | NETIF_FLAG_LINK_UP);
        }
        EXPECT_EQ(netif_default, netif_get_by_cid(0x01));
        // Still the first context's servers, although two more contexts with their own were
        // activated after it.
        EXPECT_EQ(ip_2_ip4(dns_getserver(0))->addr, Addr(8, 8, 8, 8));
        EXPECT_EQ(ip_2_ip4(dns_getserver(1))->addr, Addr(8, 8, 4, 4));
        EXPECT_EQ(InCfw(EV_CFW_GPRS_CTRL_RELEASE_IND, 1, 2, 0, 1), 1u);
        // The release of SIM 1's context 2 asks for its stored packets once, recorded as context,
        // then SIM.
        EXPECT_EQ(g_storedSends, (std::vector<std::pair<UINT8, UINT8>>{{2, 1}}));
        DeactivateAll();
        EXPECT_EQ(netif_list, nullptr);
        EXPECT_EQ(netif_default, nullptr);
    });
}

TEST_F(NetGprsTest, ASocketBoundToTheSecondContextLeavesThroughIt)
{
    Run([] {
        cfw_test::PowerOn();
        ActivateAll();
        const INT32 s = CFW_TcpipSocket(AF_INET, SOCK_DGRAM, 0);
        // Port 0 leaves the choice of port to the core; the address is what ties the socket to
        // context 2. The destination is in neither context's address, and the default interface is
        // context 1's, so only the binding can lead the packet out through context 2.
        CFW_TCPIP_SOCKET_ADDR own{sizeof own, AF_INET, 0, {Addr(10, 0, 0, 2)}, {}};
        ASSERT_EQ(CFW_TcpipSocketBind(s, &own, sizeof own), 0);
        CFW_TCPIP_SOCKET_ADDR to{sizeof to, AF_INET, lwip_htons(7), {Addr(10, 0, 2, 2)}, {}};
        UINT8 data[20] = {};
        EXPECT_EQ(CFW_TcpipSocketSendto(s, data, sizeof data, 0, &to, sizeof to), 20);
        ASSERT_EQ(g_uplink.size(), 1u);
        EXPECT_EQ(g_uplink[0].cid, 2);
        EXPECT_EQ(g_uplink[0].sim, 0);
        // 20 bytes of data with 28 of headers.
        EXPECT_EQ(g_uplink[0].packet.size(), 48u);
        EXPECT_EQ(CFW_TcpipSocketClose(s), 0);
        DeactivateAll();
    });
}

TEST_F(NetGprsTest, ADownlinkPacketLargerThanAPoolBufferArrivesWhole)
{
    Run([] {
        cfw_test::PowerOn();
        ActivateAll();
        const INT32 s = CFW_TcpipSocket(AF_INET, SOCK_DGRAM, 0);
        CFW_TCPIP_SOCKET_ADDR own{sizeof own, AF_INET, lwip_htons(5000), {Addr(10, 1, 0, 2)}, {}};
        ASSERT_EQ(CFW_TcpipSocketBind(s, &own, sizeof own), 0);
        // Counted after the socket is made and before the buffer is, so an equal count later means
        // that the buffer is gone.
        const UINT32 blocks = g_CswMallocNum;
        UINT8* buffer = DownlinkUdp(Addr(10, 1, 0, 2), 5000, 1472);
        // 0 tells that the glue has consumed the event; the activations and deactivations return 1
        // and are passed on.
        EXPECT_EQ(InCfw(EV_CFW_GPRS_DATA_IND, 1, 2, 0, reinterpret_cast<UINT32>(buffer)), 0u);
        EXPECT_EQ(g_CswMallocNum, blocks) << "the framework buffer is freed";
        // The packet is queued to the core, so it needs a moment before the socket can read it.
        SleepMs(10);
        std::vector<UINT8> back(2000);
        ASSERT_EQ(CFW_TcpipSocketRecv(s, back.data(), static_cast<UINT16>(back.size()), 0), 1472);
        for (int i = 0; i < 1472; ++i) { ASSERT_EQ(back[i], static_cast<UINT8>(i)) << i; }
        ASSERT_FALSE(App().empty());
        EXPECT_EQ(App().back().nEventId, EV_CFW_TCPIP_REV_DATA_IND);
        EXPECT_EQ(App().back().nParam2, 1472u);
        EXPECT_EQ(CFW_TcpipSocketClose(s), 0);
        DeactivateAll();
    });
}

// A downlink buffer that the glue must refuse: either its length field is wrong or its context has
// no interface.
struct BadDownlink {
    const char* name;
    UINT8 sim, cid;
    UINT16 claimed;   // nDataLength written into the buffer (0xFFFF: leave the true length)
};

// Each buffer holds 128 bytes of packet in a block of 131, so a claimed 1000 runs past its end.
// The last two keep the true length; context 1 exists on SIM 0 but not on SIM 1.
constexpr BadDownlink kBadDownlinks[] = {
    {"length 0", 0, 1, 0},
    {"length past the block", 0, 1, 1000},
    {"no interface for the context", 0, 5, 0xFFFF},
    {"no interface for the SIM", 1, 1, 0xFFFF},
};

TEST_F(NetGprsTest, BadDownlinkBuffersAreDroppedAndFreed)
{
    Run([] {
        cfw_test::PowerOn();
        ActivateAll();
        const UINT32 blocks = g_CswMallocNum;
        // IP counts each packet it receives, even one it then drops, so an unchanged count shows
        // that the glue stopped them all earlier.
        const auto received = lwip_stats.ip.recv;
        for (const BadDownlink& c : kBadDownlinks) {
            UINT8* buffer = DownlinkUdp(Addr(10, 0, 0, 1), 5000, 100);
            if (c.claimed != 0xFFFF) { std::memcpy(buffer, &c.claimed, 2); }
            EXPECT_EQ(InCfw(EV_CFW_GPRS_DATA_IND, c.sim, c.cid, 0, reinterpret_cast<UINT32>(buffer)), 0u) << c.name;
        }
        // Gives a packet queued by mistake the time to be counted before the checks.
        SleepMs(10);
        EXPECT_EQ(g_CswMallocNum, blocks);
        EXPECT_EQ(lwip_stats.ip.recv, received);
        DeactivateAll();
    });
}

TEST_F(NetGprsTest, ASecondActivationReplacesTheInterfaceAndTellsItsSockets)
{
    Run([] {
        cfw_test::PowerOn();
        ActivateAll();
        const INT32 s = CFW_TcpipSocket(AF_INET, SOCK_DGRAM, 0);
        CFW_TCPIP_SOCKET_ADDR own{sizeof own, AF_INET, lwip_htons(5000), {Addr(10, 0, 0, 2)}, {}};
        ASSERT_EQ(CFW_TcpipSocketBind(s, &own, sizeof own), 0);
        // The same context again, without a deactivation between: the old interface has to go
        // before the new one takes its key.
        EXPECT_EQ(InCfw(EV_CFW_GPRS_ACT_RSP, 0, 2, 1), 1u);
        int count = 0;
        for (netif* n = netif_list; n != nullptr; n = n->next) { count += netif_sim_cid(n) == 0x02 ? 1 : 0; }
        EXPECT_EQ(count, 1);
        EXPECT_NE(netif_get_by_cid(0x02), nullptr);
        SleepMs(10);
        // One event for the one socket bound to the replaced interface's address, though the new
        // interface has the same address.
        ASSERT_EQ(App().size(), 1u);
        EXPECT_EQ(App()[0].nEventId, EV_CFW_TCPIP_BEARER_LOSING_IND);
        EXPECT_EQ(CFW_TcpipSocketClose(s), 0);
        DeactivateAll();
    });
}

TEST_F(NetGprsTest, AnActivationWithoutAddressOrDnsEntryAddsNoInterfaceAndIsPassedOn)
{
    Run([] {
        cfw_test::PowerOn();
        EXPECT_EQ(InCfw(EV_CFW_GPRS_ACT_RSP, 0, 3, 1), 1u);   // no PDP address
        // The address is there this time, so it is the missing DNS entry that stops the interface.
        g_contexts[0x08] = {{10, 0, 0, 8}, {}};
        EXPECT_EQ(InCfw(EV_CFW_GPRS_ACT_RSP, 0, 8, 1), 1u);   // context 8 has no DNS entry
        // Context 1 has an address and servers; only the type, 7 in place of 1, keeps its
        // interface from being added.
        EXPECT_EQ(InCfw(EV_CFW_GPRS_ACT_RSP, 0, 1, 7), 1u);   // a failed activation
        EXPECT_EQ(netif_list, nullptr);
        EXPECT_EQ(InCfw(EV_CFW_GPRS_CXT_DEACTIVE_IND, 0, 1, 0), 1u);   // nothing to remove
        EXPECT_EQ(InCfw(EV_CFW_GPRS_ATT_RSP, 0, 0, 1), 1u);
    });
}

}  // namespace
