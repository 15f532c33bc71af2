// The resolver in "CFW" on the booted kernel: `dns_bench [LOOKUPS]` resolves LOOKUPS names, each
// asked and answered once (one A record, TTL 0: nothing stays cached), against a server on the
// core's raw UDP interface behind an interface that hands each packet back to the core. Guest
// instructions per lookup (the caller's request, the query out and in, the answer out and in, the
// checks and the callback), counted by the emulator's plugin with LOOKUPS and 0. A benchmark to
// run by hand, not a test.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cfw_shell.h"
#include "cfw_tcpip.h"
#include "cos.h"
#include "dns_answers.h"
#include "insn_count.h"
#include "lwip/dns.h"
#include "lwip/ip4_addr.h"
#include "lwip/tcpip.h"
#include "lwip/udp.h"
#include "net_bench_kernel.h"
#include "sxr_tksd.h"

namespace {

int g_lookups = 100;
int g_answered;
netif g_loop;
udp_pcb* g_server;

void Answer(void*, udp_pcb* pcb, pbuf* p, const ip_addr_t* addr, u16_t port)
{
    dns_test::Bytes m(p->tot_len);
    (void)pbuf_copy_partial(p, m.data(), p->tot_len, 0);
    pbuf_free(p);
    m = dns_test::Response(m);
    dns_test::AddRecord(m, 1, 0, {10, 1, 2, 3});
    pbuf* r = pbuf_alloc(PBUF_TRANSPORT, static_cast<u16_t>(m.size()), PBUF_RAM);
    if (r == nullptr) { return; }
    (void)pbuf_take(r, m.data(), static_cast<u16_t>(m.size()));
    (void)udp_sendto(pcb, r, addr, port);
    pbuf_free(r);
    ++g_answered;
}

void SetUp(void*)
{
    net_bench::AddLoop(&g_loop);
    g_server = udp_new();
    (void)udp_bind(g_server, IP_ADDR_ANY, 53);
    udp_recv(g_server, Answer, nullptr);
    dns_setserver(0, netif_ip_addr4(&g_loop));
}

void Main(void*)
{
    (void)CFW_ShellControl(0);
    sxr_Sleep(1);
    (void)tcpip_callback(SetUp, nullptr);
    sxr_Sleep(16);
    for (int i = 0; i < g_lookups; ++i) {
        std::string name = "host" + std::to_string(i) + ".example";
        ip_addr_t addr{};
        if (CFW_GethostbynameEX(name.data(), &addr, 0, 0, nullptr, nullptr) != RESOLV_COMPLETE) {
            std::printf("lookup %d failed\n", i);
        }
    }
    (void)tcpip_callback([](void*) {
        udp_remove(g_server);
        netif_remove(&g_loop);
    }, nullptr);
    sxr_Sleep(16384 * 3);   // the resolver's timer finds nothing more to do
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) { g_lookups = std::atoi(argv[1]); }
    if (!net_bench::RunInCfw(Main)) { return 1; }
    if (bench::IsCountedRun()) { return 0; }
    std::printf("resolver, %d lookups each asked and answered once (%d answers)\n", g_lookups, g_answered);
    bench::PrintGuestInstructions(bench::GuestInstructionsPerOperation(argv[0], {std::to_string(g_lookups)}, {"0"}, g_lookups),
                                  "lookup");
    return 0;
}
