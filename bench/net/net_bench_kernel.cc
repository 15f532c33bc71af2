/*
 * Boots the kernel on a simulated chip, runs the caller's function in a task beside the
 * framework's, and reports whether the run ended by going quiet. That function travels through a
 * file-wide pointer, set before the boot callback creates its task. The interface turns each
 * outgoing packet into input for the same core, queued through tcpip_input rather than processed
 * inside the send call.
 */
#include "net_bench_kernel.h"

#include <cstdio>

#include "cfw_task.h"
#include "cos.h"
#include "csw_clock.h"
#include "lwip/tcpip.h"
#include "sim_kernel.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"

// What the framework's task asks of the device manager and the memory driver, which these programs
// leave out (as the framework's own tests do): the clock requests and memory clocks are granted.
extern "C" {
void csw_SetResourceActivity(CSW_LP_RESOURCE_T, CSW_SYS_FREQ_T) {}
}

namespace net_bench {
namespace {

constexpr int kStaticMailboxes = 40;
void (*g_main)(void*);

err_t Loop(netif* nif, pbuf* p, const ip4_addr_t*)
{
    // The sender may still hold p, as TCP does for retransmission, so the input side gets a copy
    // of its own to consume and free.
    pbuf* q = pbuf_alloc(PBUF_RAW, p->tot_len, PBUF_POOL);
    if (q == nullptr) { return ERR_MEM; }
    (void)pbuf_copy(q, p);
    // tcpip_input takes ownership only on success. A refused copy is freed here, and the sender
    // still sees ERR_OK, as with a packet lost on the wire.
    if (tcpip_input(q, nif) != ERR_OK) { pbuf_free(q); }
    return ERR_OK;
}

err_t LoopInit(netif* nif)
{
    nif->name[0] = 'l';
    nif->name[1] = 'b';
    nif->mtu = 1500;
    nif->output = Loop;
    return ERR_OK;
}

}  // namespace

void AddLoop(netif* nif)
{
    ip4_addr_t addr;
    IP4_ADDR(&addr, 10, 0, 2, 15);
    (void)netif_add(nif, &addr, IP4_ADDR_ANY4, IP4_ADDR_ANY4, nullptr, LoopInit, tcpip_input);
    netif_set_up(nif);
    netif_set_link_up(nif);
}

bool RunInCfw(void (*main)(void*))
{
    g_main = main;
    sim::Board board;
    sim::Chip chip(board);
    const sim::RunResult r = sx_sim::RunKernel(chip, [] {
        for (int i = 0; i < kStaticMailboxes; ++i) { (void)sxr_NewMailBox(); }
        COS_SetHeapSizeSource([](CSW_CONFIG_T* sizes) { *sizes = CSW_CONFIG_T{358400, 1228800}; });
        (void)csw_MemIint();
        sx_sim::StartTask("CFW", 201, sxs_Task, const_cast<sxs_TaskParse_t*>(&cfw_TaskParse), 1024);
        g_hCosMmiTask = COS_CreateTask([](void*) {
            COS_EVENT ev{};
            for (;;) { (void)COS_WaitEvent(g_hCosMmiTask, &ev, COS_WAIT_FOREVER); }
        }, nullptr, nullptr, 512, 229, 0, 0, "API Main Task");
        (void)COS_CreateTask(g_main, nullptr, nullptr, 1024, 240, 0, 0, "Bench");
    });
    if (!sx_sim::WentQuiet(r)) {
        std::printf("the run stopped early (%d): %s\n", static_cast<int>(r.reason), r.message.c_str());
        return false;
    }
    return true;
}

}  // namespace net_bench
