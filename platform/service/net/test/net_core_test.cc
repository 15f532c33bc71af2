// The core-message layer and the operating-system port in the booted kernel's "CFW" task.
#include <gtest/gtest.h>

#include <optional>

#include "cos.h"
#include "lwip/memp.h"
#include "lwip/netif.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/priv/tcpip_priv.h"
#include "lwip/stats.h"
#include "lwip/sys.h"
#include "lwip/tcp.h"
#include "lwip/tcpip.h"
#include "lwip/udp.h"
#include "net_core.h"
#include "net_fixture.h"
#include "sxr_tim.h"

namespace {

using cfw_test::CfwTest;
using namespace net_test;

int g_calls;
sys_sem_t* g_doneSem;
void Count(void*) { ++g_calls; }
void CountAndSignal(void*) { ++g_calls; sys_sem_signal(g_doneSem); }

class NetCoreTest : public CfwTest {
protected:
    void SetUp() override
    {
        CfwTest::SetUp();
        g_calls = 0;
        g_failMessages = 0;
    }
};

TEST_F(NetCoreTest, CallbacksAndWaitingFormsRunInTheCoreAndFreeTheirMessages)
{
    Run([] {
        cfw_test::PowerOn();
        ASSERT_EQ(tcpip_callback(Count, nullptr), ERR_OK);
        sys_sem_t sem;
        ASSERT_EQ(sys_sem_new(&sem, 0), ERR_OK);
        g_doneSem = &sem;
        EXPECT_EQ(tcpip_send_msg_wait_sem(CountAndSignal, nullptr, &sem), ERR_OK);
        EXPECT_EQ(g_calls, 2);
        EXPECT_EQ(lwip_stats.memp[MEMP_TCPIP_MSG_API]->used, 0);
        // A waiting form called in "CFW" itself (a socket call from a core callback) runs in place.
        std::optional<err_t> nested;
        ASSERT_TRUE(InCore([&] {
            EXPECT_TRUE(tcpip_in_core_task());
            nested = tcpip_send_msg_wait_sem(CountAndSignal, nullptr, &sem);
        }));
        EXPECT_EQ(nested, ERR_OK);
        EXPECT_EQ(g_calls, 3);
        EXPECT_FALSE(tcpip_in_core_task());
        sys_sem_free(&sem);
    });
}

TEST_F(NetCoreTest, APostThatFindsNoFrameworkMessageFailsAndLosesNothing)
{
    Run([] {
        cfw_test::PowerOn();
        SleepMs(61000);
        const UINT32 blocks = g_CosMallocNum;
        sys_sem_t sem;
        ASSERT_EQ(sys_sem_new(&sem, 0), ERR_OK);
        g_doneSem = &sem;
        g_failMessages = 3;
        EXPECT_EQ(tcpip_callback(Count, nullptr), ERR_MEM);
        EXPECT_EQ(tcpip_send_msg_wait_sem(CountAndSignal, nullptr, &sem), ERR_MEM);   // returns, never waits
        pbuf* p = pbuf_alloc(PBUF_RAW, 20, PBUF_POOL);
        EXPECT_EQ(tcpip_inpkt(p, nullptr, nullptr), ERR_MEM);   // the caller keeps its packet
        pbuf_free(p);
        SleepMs(10);
        EXPECT_EQ(g_calls, 0);
        sys_sem_free(&sem);
        EXPECT_EQ(g_CosMallocNum, blocks);
    });
}

struct SemCase {
    const char* name;
    u32_t timeout;        // ms, 0 and 0xFFFFFFFF without limit
    int signalAfterMs;    // -1: never; 0: before the wait
    u32_t result;         // SYS_ARCH_TIMEOUT or the milliseconds waited
};

constexpr SemCase kSemCases[] = {
    {"signalled before the wait", 0, 0, 0},
    {"no limit (0)", 0, 500, 500},
    {"no limit (0xFFFFFFFF)", 0xFFFFFFFFu, 500, 500},
    {"signal within the limit", 1000, 300, 300},
    {"limit passes", 200, -1, SYS_ARCH_TIMEOUT},
};

sys_sem_t g_sem;
void SignalSem(void*) { sys_sem_signal(&g_sem); }

TEST_F(NetCoreTest, SemaphoreWaitsEndBySignalOrLimit)
{
    Run([] {
        for (const SemCase& c : kSemCases) {
            ASSERT_EQ(sys_sem_new(&g_sem, 0), ERR_OK);
            if (c.signalAfterMs == 0) { sys_sem_signal(&g_sem); }
            if (c.signalAfterMs > 0) {
                _sxr_StartFunctionTimer(COS_Msec2Tick(c.signalAfterMs), SignalSem, nullptr, 0, SXR_REGULAR_TIMER);
            }
            const u32_t waited = sys_arch_sem_wait(&g_sem, c.timeout);
            if (c.result == SYS_ARCH_TIMEOUT) {
                EXPECT_EQ(waited, SYS_ARCH_TIMEOUT) << c.name;
            } else {
                EXPECT_NEAR(waited, c.result, 2) << c.name;
            }
            sys_sem_free(&g_sem);
            EXPECT_EQ(sys_sem_valid(&g_sem), 0) << c.name;
        }
        sys_sem_t* none = nullptr;
        EXPECT_EQ(sys_sem_new(none, 0), ERR_ARG);
    });
}

sys_mbox_t g_mbox;
int g_item;
void PostItem(void*) { sys_mbox_post(&g_mbox, &g_item); }
// Starts the post so that it expires with the fetch's limit armed before it, and runs first.
void PostWithTheLimit(void* ticksLeft)
{
    _sxr_StartFunctionTimer(reinterpret_cast<uintptr_t>(ticksLeft), PostItem, nullptr, 0, SXR_REGULAR_TIMER);
}

TEST_F(NetCoreTest, MailboxFetchesEndByMessageOrLimitAndDropStaleLimits)
{
    Run([] {
        ASSERT_EQ(sys_mbox_new(&g_mbox, 0), ERR_OK);
        void* msg = &g_item;
        EXPECT_EQ(sys_arch_mbox_tryfetch(&g_mbox, &msg), SYS_MBOX_EMPTY);
        EXPECT_EQ(sys_arch_mbox_fetch(&g_mbox, &msg, 100), SYS_ARCH_TIMEOUT);
        EXPECT_EQ(msg, nullptr);
        // The message and the limit in the same tick: the message is taken, the limit's item is
        // left behind in the mailbox and the next fetches pass over it.
        const u32 limit = COS_Msec2Tick(50);
        const u32 early = COS_Msec2Tick(10);
        _sxr_StartFunctionTimer(early, PostWithTheLimit, reinterpret_cast<void*>(uintptr_t{limit - early}), 0,
                                SXR_REGULAR_TIMER);
        EXPECT_NE(sys_arch_mbox_fetch(&g_mbox, &msg, 50), SYS_ARCH_TIMEOUT);
        EXPECT_EQ(msg, &g_item);
        _sxr_StartFunctionTimer(COS_Msec2Tick(300), PostItem, nullptr, 0, SXR_REGULAR_TIMER);
        EXPECT_NEAR(sys_arch_mbox_fetch(&g_mbox, &msg, 0xFFFFFFFFu), 300u, 2u);
        EXPECT_EQ(msg, &g_item);
        EXPECT_EQ(sys_arch_mbox_tryfetch(&g_mbox, &msg), SYS_MBOX_EMPTY);
        sys_mbox_free(&g_mbox);
        EXPECT_EQ(sys_mbox_valid(&g_mbox), 0);
    });
}

err_t PlainNetif(netif*) { return ERR_OK; }

// A restart (the firmware update's) starts the core as a power-on does: what the start before had
// on the core's lists went with that start's heaps, so none of it is found again. A connection
// left in TIME-WAIT at the update's restart stopped the module in the core's slow timer; here
// endpoints the system stays quiet with stand for it.
TEST_F(NetCoreTest, ARestartFindsNoEndpointOrInterfaceOfTheStartBefore)
{
    constexpr u16_t kListening = 7;
    constexpr u16_t kBound = 8;
    constexpr u16_t kUdp = 53;
    netif before{};
    Run([&] {
        cfw_test::PowerOn();
        ASSERT_TRUE(InCore([&] {
            tcp_pcb* listening = tcp_new();
            ASSERT_EQ(tcp_bind(listening, IP_ANY_TYPE, kListening), ERR_OK);
            ASSERT_NE(tcp_listen(listening), nullptr);
            ASSERT_EQ(tcp_bind(tcp_new(), IP_ANY_TYPE, kBound), ERR_OK);
            ASSERT_EQ(udp_bind(udp_new(), IP_ANY_TYPE, kUdp), ERR_OK);
            ASSERT_NE(netif_add(&before, IP4_ADDR_ANY4, IP4_ADDR_ANY4, IP4_ADDR_ANY4, nullptr, PlainNetif, tcpip_input),
                      nullptr);
            netif_set_default(&before);
        }));
    });   // the restart: nothing closed, nothing removed
    Run([&] {
        cfw_test::PowerOn();
        ASSERT_TRUE(InCore([&] {
            EXPECT_EQ(tcp_listen_pcbs.listen_pcbs, nullptr);
            EXPECT_EQ(tcp_bound_pcbs, nullptr);
            EXPECT_EQ(tcp_active_pcbs, nullptr);
            EXPECT_EQ(tcp_tw_pcbs, nullptr);
            EXPECT_EQ(udp_pcbs, nullptr);
            EXPECT_EQ(netif_list, nullptr);
            EXPECT_EQ(netif_default, nullptr);
            // The ports are free again.
            tcp_pcb* listening = tcp_new();
            EXPECT_EQ(tcp_bind(listening, IP_ANY_TYPE, kListening), ERR_OK);
            EXPECT_EQ(tcp_close(listening), ERR_OK);
            udp_pcb* udp = udp_new();
            EXPECT_EQ(udp_bind(udp, IP_ANY_TYPE, kUdp), ERR_OK);
            udp_remove(udp);
        }));
    });
}

}  // namespace
