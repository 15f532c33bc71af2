// The TCP/IP core in "CFW" on the booted kernel, between a socket of the framework socket API and
// a sink on the core's raw TCP interface, joined by an interface that hands each packet back to
// the core: `net_bench [SEGMENTS] [STREAMS] [BYTES]`. Guest instructions per 1440-byte segment
// (both ways through the core: the socket's send, output, input and the sink's receive and
// acknowledgement), counted by the emulator's plugin with SEGMENTS and 0; then the high-water
// mark of every lwIP pool and of the heap during STREAMS concurrent transfers of BYTES each
// (default 4 x 256 KB). A benchmark to run by hand, not a test.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cfw_shell.h"
#include "cfw_task.h"
#include "cfw_tcpip.h"
#include "cos.h"
#include "csw_clock.h"
#include "insn_count.h"
#include "lwip/ip4_addr.h"
#include "lwip/memp.h"
#include "lwip/stats.h"
#include "lwip/tcp.h"
#include "lwip/tcpip.h"
#include "net_bench_kernel.h"
#include "sim_kernel.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"

namespace {

constexpr u16_t kSegment = 1440;
constexpr u16_t kSinkPort = 9;

int g_segments = 200;
int g_streams = 4;
int g_bytes = 256 * 1024;
u32_t g_received;
netif g_loop;

err_t SinkRecv(void*, tcp_pcb* pcb, pbuf* p, err_t)
{
    if (p == nullptr) { return tcp_close(pcb); }
    g_received += p->tot_len;
    tcp_recved(pcb, p->tot_len);
    pbuf_free(p);
    return ERR_OK;
}

err_t SinkAccept(void*, tcp_pcb* pcb, err_t err)
{
    if (err != ERR_OK || pcb == nullptr) { return ERR_VAL; }
    tcp_recv(pcb, SinkRecv);
    return ERR_OK;
}

void SetUp(void*)
{
    net_bench::AddLoop(&g_loop);
    tcp_pcb* l = tcp_new();
    (void)tcp_bind(l, IP_ADDR_ANY, kSinkPort);
    l = tcp_listen(l);
    tcp_accept(l, SinkAccept);
}

// Sends `bytes` on each of `streams` sockets at once, in 1440-byte writes, until the sink has all.
void Transfer(int streams, int bytes)
{
    std::vector<INT32> sockets;
    std::vector<int> left(static_cast<size_t>(streams), bytes);
    CFW_TCPIP_SOCKET_ADDR to{sizeof to, AF_INET, lwip_htons(kSinkPort), {PP_HTONL(0x0A00020F)}, {}};
    for (int i = 0; i < streams; ++i) {
        sockets.push_back(CFW_TcpipSocket(AF_INET, SOCK_STREAM, 0));
        (void)CFW_TcpipSocketConnect(sockets.back(), &to, sizeof to);
    }
    static UINT8 chunk[kSegment];
    const u32_t goal = g_received + static_cast<u32_t>(streams) * static_cast<u32_t>(bytes);
    while (g_received < goal) {
        for (size_t i = 0; i < sockets.size(); ++i) {
            if (left[i] == 0) { continue; }
            const INT32 r = CFW_TcpipSocketSend(sockets[i], chunk, static_cast<UINT16>(left[i] < kSegment ? left[i] : kSegment), 0);
            if (r > 0) { left[i] -= r; }
        }
        sxr_Sleep(16);
    }
    for (INT32 s : sockets) { (void)CFW_TcpipSocketClose(s); }
}

void Main(void*)
{
    (void)CFW_ShellControl(0);
    sxr_Sleep(1);
    (void)tcpip_callback(SetUp, nullptr);
    sxr_Sleep(16);
    Transfer(1, g_segments * kSegment);
    if (!bench::IsCountedRun()) {
        for (int i = 0; i < MEMP_MAX; ++i) { lwip_stats.memp[i]->max = lwip_stats.memp[i]->used; }
        lwip_stats.mem.max = lwip_stats.mem.used;
        Transfer(g_streams, g_bytes);
    }
    (void)tcpip_callback([](void*) { netif_remove(&g_loop); }, nullptr);
    sxr_Sleep(16384 * 130);   // TIME-WAIT ends, the core goes idle
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) { g_segments = std::atoi(argv[1]); }
    if (argc > 2) { g_streams = std::atoi(argv[2]); }
    if (argc > 3) { g_bytes = std::atoi(argv[3]); }
    if (!net_bench::RunInCfw(Main)) { return 1; }
    if (bench::IsCountedRun()) { return 0; }
    std::printf("TCP/IP core, %d segments of %u bytes through a socket, the core and a sink (both ways)\n", g_segments, kSegment);
    bench::PrintGuestInstructions(bench::GuestInstructionsPerOperation(argv[0], {std::to_string(g_segments)}, {"0"}, g_segments),
                                  "segment");
    std::printf("high-water marks during %d concurrent transfers of %d bytes:\n", g_streams, g_bytes);
    for (int i = 0; i < MEMP_MAX; ++i) {
        if (lwip_stats.memp[i]->max != 0) { std::printf("  pool %-20s %u\n", lwip_stats.memp[i]->name, lwip_stats.memp[i]->max); }
    }
    std::printf("  heap (lwIP's accounting)    %u bytes\n", static_cast<unsigned>(lwip_stats.mem.max));
    return 0;
}
