// The timeout layer and the on-demand cyclic timers in the booted kernel's "CFW" task.
#include <gtest/gtest.h>

#include <array>

#include "cos.h"
#include "lwip/ip4_frag.h"
#include "lwip/stats.h"
#include "lwip/tcp.h"
#include "lwip/timeouts.h"
#include "net_core.h"
#include "net_cyclic_timers.h"
#include "net_fixture.h"
#include "sxr_tim.h"

// Boots the core inside a kernel run, moves time on with SleepMs, then checks which timers are
// pending, how often a handler ran and what memory is still held. The first tests follow the
// core's cyclic timers, which should run only while there is work; hand-built IPv4 fragments give
// the reassembly timer its work. The later ones drive sys_timeout directly with Note, whose run
// times collect in g_runs. Lwip state is touched through InCore or Receive.
extern "C" int tcpip_tcp_timer_active;

namespace {

using cfw_test::CfwTest;
using namespace net_test;

// Indices for net_CyclicTimerPending, which count from 1 to 8; 0 names no timer.
constexpr unsigned kDhcpCoarse = 3;
constexpr unsigned kReassembly = 1;
constexpr unsigned kNd6 = 6;

std::vector<u32_t> g_runs;   // sys_now() at each run of Note
void Note(void*) { g_runs.push_back(sys_now()); }
// A timeout is identified by handler and argument together, so arg must be the pointer given to
// sys_timeout.
void CancelNote(void* arg) { sys_untimeout(Note, arg); }

class NetTimersTest : public CfwTest {
protected:
    void SetUp() override
    {
        CfwTest::SetUp();
        // These globals outlive a test, so a leftover run or message failure would spill into the
        // next one.
        g_runs.clear();
        g_failMessages = 0;
    }
};

TEST_F(NetTimersTest, CoreStartsEightTimersAndAnIdleCoreStopsThemAll)
{
    Run([] {
        cfw_test::PowerOn();
        EXPECT_EQ(sys_timeouts_pending(), 8u);
        for (unsigned i = 1; i <= 8; ++i) { EXPECT_TRUE(net_CyclicTimerPending(i)) << i; }
        EXPECT_FALSE(net_CyclicTimerPending(0));
        // One millisecond past the one-second timers' first run, where they find nothing to do and
        // are not armed again. The coarse DHCP timer needs the further 60000 ms.
        SleepMs(1001);
        EXPECT_EQ(sys_timeouts_pending(), 1u);
        EXPECT_TRUE(net_CyclicTimerPending(kDhcpCoarse));
        SleepMs(60000);
        EXPECT_EQ(sys_timeouts_pending(), 0u);
    });
    // The run went quiet: no kernel timer of the core is left.
}

TEST_F(NetTimersTest, TcpTimerRunsWhileAPcbIsActive)
{
    TestNetif n;
    Run([&] {
        cfw_test::PowerOn();
        n.Add(0x0A00020F);
        EXPECT_EQ(tcpip_tcp_timer_active, 0);
        tcp_pcb* pcb = nullptr;
        ASSERT_TRUE(InCore([&] {
            pcb = tcp_new();
            ip_addr_t peer = IPADDR4_INIT_BYTES(10, 0, 2, 2);
            ASSERT_EQ(tcp_connect(pcb, &peer, 7, nullptr), ERR_OK);
        }));
        EXPECT_EQ(tcpip_tcp_timer_active, 1);
        ASSERT_FALSE(n.sent.empty());   // the SYN
        SleepMs(600);
        EXPECT_EQ(tcpip_tcp_timer_active, 1);
        ASSERT_TRUE(InCore([&] { tcp_abort(pcb); }));
        // The abort does not clear the flag itself. The next TCP tick, 250 ms apart by lwIP's
        // default, finds no pcb left and stops.
        SleepMs(300);
        EXPECT_EQ(tcpip_tcp_timer_active, 0);
        n.Remove();
    });
}

void HeaderChecksum(std::vector<u8_t>& p)
{
    // The field must count as zero in its own sum; LastFragment passes in a header that already
    // holds a checksum. For FirstFragment the words add up to 0xCF72, so 0x30 0x8D is stored.
    p[10] = p[11] = 0;
    u32_t sum = 0;
    for (int i = 0; i < 20; i += 2) { sum += (p[i] << 8) | p[i + 1]; }
    while (sum >> 16) { sum = (sum & 0xFFFF) + (sum >> 16); }
    p[10] = static_cast<u8_t>(~sum >> 8);
    p[11] = static_cast<u8_t>(~sum);
}

// An IPv4 fragment (first of two, more-fragments set) of a UDP datagram to 10.0.2.15.
std::vector<u8_t> FirstFragment()
{
    // Total length 28 is the 20-byte IP header plus the 8-byte UDP header. The UDP length of 20
    // promises 12 more bytes, and its zero checksum means none was computed.
    std::vector<u8_t> p = {0x45, 0, 0, 28, 0x12, 0x34, 0x20, 0x00, 64, 17, 0, 0,
                           10, 0, 2, 2, 10, 0, 2, 15, 0x30, 0x39, 0x00, 0x07, 0, 20, 0, 0};
    HeaderChecksum(p);
    return p;
}

TEST_F(NetTimersTest, AnIncompleteDatagramIsDroppedOnTheFourthReassemblyRunAndTheTimerStops)
{
    TestNetif n;
    Run([&] {
        cfw_test::PowerOn();
        n.Add(0x0A00020F);
        SleepMs(1001);
        EXPECT_FALSE(net_CyclicTimerPending(kReassembly));
        Receive(n, FirstFragment());
        SleepMs(1);
        EXPECT_TRUE(net_CyclicTimerPending(kReassembly));
        EXPECT_EQ(lwip_stats.memp[MEMP_REASSDATA]->used, 1);
        SleepMs(3500);   // three runs: the datagram's age counts down to 0
        EXPECT_EQ(lwip_stats.memp[MEMP_REASSDATA]->used, 1);
        // The fourth run falls near 4000 ms after the fragment, between the checks at about 3500
        // and 4500 ms.
        SleepMs(1000);   // the fourth drops it
        EXPECT_EQ(lwip_stats.memp[MEMP_REASSDATA]->used, 0);
        EXPECT_FALSE(net_CyclicTimerPending(kReassembly));
        n.Remove();
    });
}

// The second and last fragment of that datagram (offset 8, the UDP data's last 12 bytes).
std::vector<u8_t> LastFragment()
{
    std::vector<u8_t> p = FirstFragment();
    p[3] = 32;                 // total length: 20 + 12
    p[6] = 0x00;
    p[7] = 0x01;               // offset 1 (8 bytes), no more fragments
    // 28 bytes grow to 32. The old UDP header bytes stay behind as payload, harmless because the
    // datagram carries no UDP checksum.
    p.resize(32, 0);
    HeaderChecksum(p);
    return p;
}

TEST_F(NetTimersTest, ADatagramCompletedBeforeTheNextTickLeavesTheTimerOneMoreRun)
{
    TestNetif n;
    Run([&] {
        cfw_test::PowerOn();
        n.Add(0x0A00020F);
        SleepMs(1001);
        Receive(n, FirstFragment());
        Receive(n, LastFragment());
        SleepMs(1);
        EXPECT_EQ(lwip_stats.memp[MEMP_REASSDATA]->used, 0);
        EXPECT_EQ(lwip_stats.udp.recv, 1) << "the datagram was put together";
        // Completing the datagram does not cancel the timer; its next run finds nothing waiting
        // and lets it lapse.
        EXPECT_TRUE(net_CyclicTimerPending(kReassembly));
        SleepMs(1000);
        EXPECT_FALSE(net_CyclicTimerPending(kReassembly));
        n.Remove();
    });
}

TEST_F(NetTimersTest, AnInterfaceWithoutIpv6KeepsNoNeighbourDiscoveryRunning)
{
    TestNetif n;
    Run([&] {
        cfw_test::PowerOn();
        n.Add(0x0A00020F);
        SleepMs(2001);
        EXPECT_FALSE(net_CyclicTimerPending(kNd6));
        n.Remove();
    });
}

TEST_F(NetTimersTest, ATimeoutCancelledAfterItsExpiryDoesNotRunAndIsFreed)
{
    Run([] {
        cfw_test::PowerOn();
        // Outlasts the core's own timers, so the block count and pending count below depend on
        // this timeout alone.
        SleepMs(61000);
        const UINT32 blocks = g_CosMallocNum;
        int arg = 0;
        // The cancel runs in the timer context right after the expiry, before "CFW" runs message 1031.
        sys_timeout(10, Note, &arg);
        // Armed second with the same 10 ms; armed first, it could cancel before the expiry and
        // miss the case.
        _sxr_StartFunctionTimer(COS_Msec2Tick(10), CancelNote, &arg, 0, SXR_REGULAR_TIMER);
        SleepMs(50);
        EXPECT_TRUE(g_runs.empty());
        EXPECT_EQ(sys_timeouts_pending(), 0u);
        EXPECT_EQ(g_CosMallocNum, blocks);
    });
}

TEST_F(NetTimersTest, ArmingAPendingPairAgainKeepsOneTimerAtTheNewTime)
{
    Run([] {
        cfw_test::PowerOn();
        int arg = 0;
        const u32_t start = sys_now();
        sys_timeout(100, Note, &arg);
        sys_timeout(300, Note, &arg);
        // Eight core timers plus one for the pair; a second entry would make ten.
        EXPECT_EQ(sys_timeouts_pending(), 9u);
        SleepMs(1000);
        ASSERT_EQ(g_runs.size(), 1u);
        // A run left at the old time would show as about 100, or as a second entry in g_runs.
        EXPECT_GE(g_runs[0] - start, 300u);
        EXPECT_LT(g_runs[0] - start, 310u);
    });
}

TEST_F(NetTimersTest, AnExpiryWhoseMessageCannotBeHadRunsSoonAfter)
{
    Run([] {
        cfw_test::PowerOn();
        SleepMs(61000);
        int arg = 0;
        const u32_t start = sys_now();
        sys_timeout(100, Note, &arg);
        // Set after arming, so that the failures are left for the expiry.
        g_failMessages = 2;
        SleepMs(200);
        ASSERT_EQ(g_runs.size(), 1u);
        // Both failures and the retries must fit in under 10 ms beyond the 100 asked for.
        EXPECT_LT(g_runs[0] - start, 110u);
        EXPECT_EQ(sys_timeouts_pending(), 0u);
    });
}

}  // namespace
