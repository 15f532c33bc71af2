// The on-demand cyclic timers of DHCP, ARP, fragmentation, DNS, ND6 and MLD6. Each handler runs
// lwIP's periodic step and then reports, from the module's public state, whether timed work is
// left; a timer whose handler reports none stays stopped until the core step that gives its
// module new work ends (sys_timeouts_arm_idle), so its first run comes one interval later. An
// idle core arms no kernel timer.
#include <array>
#include <cstddef>

#include "lwip/dhcp.h"
#include "lwip/prot/dhcp.h"
#include "dns_resolver.h"
#include "lwip/etharp.h"
#include "lwip/ip4_frag.h"
#include "lwip/ip6_frag.h"
#include "lwip/mld6.h"
#include "lwip/nd6.h"
#include "lwip/netif.h"
#include "lwip/priv/nd6_priv.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/stats.h"
#include "lwip/tcp.h"
#include "lwip/timeouts.h"
#include "net_core.h"
#include "net_cyclic_timers.h"

// Runs lwIP's periodic steps from one table, with one shared callback, cyclic_timer, that gets the
// table record as its argument. After a step it either arms itself again or sets the timer's flag
// in g_stopped; sys_timeouts_arm_idle later looks at the flagged timers and restarts those whose
// module has work. net_StartCyclicTimers must run first, and it arms slots 1 to 8 without asking
// for work. TCP in slot 0 is the exception: its timer is started through lwIP's tcp_timer_needed.
extern "C" int tcpip_tcp_timer_active;

namespace {

// The answer rests on lwIP's pool statistics; a pool without a statistics record counts as unused.
bool PoolInUse(memp_t pool)
{
    return lwip_stats.memp[pool] != nullptr && lwip_stats.memp[pool]->used != 0;
}

template <typename Pred>
bool AnyNetif(Pred pred)
{
    for (netif* n = netif_list; n != nullptr; n = n->next) {
        if (pred(n)) { return true; }
    }
    return false;
}

u8_t ReassemblyWork(void) { return PoolInUse(MEMP_REASSDATA); }
u8_t Reassembly6Work(void) { return PoolInUse(MEMP_IP6_REASSDATA); }

// ARP entries exist only for interfaces that use ARP; this system's interfaces do not.
u8_t ArpWork(void)
{
    return AnyNetif([](netif* n) { return netif_is_up(n) && (n->flags & NETIF_FLAG_ETHARP) != 0; });
}

u8_t DhcpCoarseWork(void)
{
    return AnyNetif([](netif* n) {
        const dhcp* d = netif_dhcp_data(n);
        return d != nullptr && d->state != DHCP_STATE_OFF;
    });
}

u8_t DhcpFineWork(void)
{
    return AnyNetif([](netif* n) {
        const dhcp* d = netif_dhcp_data(n);
        // dhcp_fine_tmr counts this down, so 0 means no reply is being waited for.
        return d != nullptr && d->request_timeout != 0;
    });
}

// The resolver's timer runs while a query is outstanding.
u8_t DnsWork(void) { return dns_has_queries(); }

bool Nd6AddressWork(netif* n)
{
    for (int i = 0; i < LWIP_IPV6_NUM_ADDRESSES; ++i) {
        const u8_t state = netif_ip6_addr_state(n, i);
        if (ip6_addr_istentative(state)) { return true; }
        // Addresses that are not static have lifetimes that nd6_tmr must count down; a static
        // address past its duplicate check needs no timer.
        if (!ip6_addr_isinvalid(state) && !netif_ip6_addr_isstatic(n, i)) { return true; }
    }
    // Router solicitations go out from address 0, the link-local one. Until it is usable and the
    // link is up, a remaining rs_count alone does not keep the timer running.
    const u8_t first = netif_ip6_addr_state(n, 0);
    return n->rs_count > 0 && netif_is_up(n) && netif_is_link_up(n) && !ip6_addr_isinvalid(first) &&
           !ip6_addr_isduplicated(first);
}

u8_t Nd6Work(void)
{
    for (int i = 0; i < LWIP_ND6_NUM_NEIGHBORS; ++i) {
        if (neighbor_cache[i].state != ND6_NO_ENTRY) { return 1; }
    }
    for (int i = 0; i < LWIP_ND6_NUM_ROUTERS; ++i) {
        if (default_router_list[i].neighbor_entry != nullptr) { return 1; }
    }
    for (int i = 0; i < LWIP_ND6_NUM_PREFIXES; ++i) {
        if (prefix_list[i].netif != nullptr) { return 1; }
    }
    return AnyNetif(Nd6AddressWork);
}

u8_t Mld6Work(void)
{
    return AnyNetif([](netif* n) {
        for (const mld_group* g = netif_mld6_data(n); g != nullptr; g = g->next) {
            // A group's timer is non-zero while a delayed report is due; membership alone is no
            // work.
            if (g->timer != 0) { return true; }
        }
        return false;
    });
}

u8_t NoWork(void) { return 0; }

// Returning 0 keeps cyclic_timer from arming this slot again.
u8_t TcpStep(void) { tcp_tmr(); return 0; }
// Work is checked after the step, as here in the other handlers, because the step itself may
// finish the last of it.
u8_t ReassemblyStep(void) { ip_reass_tmr(); return ReassemblyWork(); }
u8_t ArpStep(void) { etharp_tmr(); return ArpWork(); }
u8_t DhcpCoarseStep(void) { dhcp_coarse_tmr(); return DhcpCoarseWork(); }
u8_t DhcpFineStep(void) { dhcp_fine_tmr(); return DhcpFineWork(); }
u8_t DnsStep(void) { dns_tmr(); return DnsWork(); }
u8_t Reassembly6Step(void) { ip6_reass_tmr(); return Reassembly6Work(); }
u8_t Mld6Step(void) { mld6_tmr(); return Mld6Work(); }

u8_t Nd6Step(void)
{
    // Room for eight interfaces, filled in whole rows: with 3 addresses each there are 24 places,
    // the eighth row starts at 21 and fits, and a ninth is left out. Only the trace below depends
    // on it.
    std::array<u8_t, LWIP_IPV6_NUM_ADDRESSES * 8> before{};
    std::size_t k = 0;
    for (netif* n = netif_list; n != nullptr && k + LWIP_IPV6_NUM_ADDRESSES <= before.size(); n = n->next) {
        for (int i = 0; i < LWIP_IPV6_NUM_ADDRESSES; ++i) { before[k++] = netif_ip6_addr_state(n, i); }
    }
    nd6_tmr();
    k = 0;
    // Same order and bound as the first walk, so before[k] belongs to the same address.
    for (netif* n = netif_list; n != nullptr && k + LWIP_IPV6_NUM_ADDRESSES <= before.size(); n = n->next) {
        for (int i = 0; i < LWIP_IPV6_NUM_ADDRESSES; ++i, ++k) {
            if (!ip6_addr_isinvalid(before[k]) && ip6_addr_isinvalid(netif_ip6_addr_state(n, i))) {
                sys_arch_printf("ip6 invalid");
            }
        }
    }
    return Nd6Work();
}

// 1 while the timer of that index is stopped (its handler found no work).
std::array<u8_t, 9> g_stopped;

void cyclic_timer(void* arg)
{
    const auto* record = static_cast<const net_cyclic_timer*>(arg);
    // The index comes from the record's place in the table, so arg must point into
    // net_cyclic_timers.
    const auto index = static_cast<std::size_t>(record - net_cyclic_timers);
    sys_arch_printf("tcpip: %s()\n", record->handler_name);
    // With no work nothing is armed. A failed arming also counts as stopped, so
    // sys_timeouts_arm_idle tries again while work remains.
    if (record->handler() != 0 && net_ArmTimeout(record->interval_ms, cyclic_timer, arg)) {
        g_stopped[index] = 0;
    } else {
        g_stopped[index] = 1;
    }
}

void Arm(std::size_t index)
{
    const net_cyclic_timer* record = &net_cyclic_timers[index];
    g_stopped[index] = net_ArmTimeout(record->interval_ms, cyclic_timer, const_cast<net_cyclic_timer*>(record)) ? 0 : 1;
}

}  // namespace

extern "C" {

// The position is the index into g_stopped, and TCP must stay first because the loops below start
// at 1.
const net_cyclic_timer net_cyclic_timers[9] = {
    {TCP_TMR_INTERVAL, TcpStep, NoWork, "tcp_tmr"},
    {IP_TMR_INTERVAL, ReassemblyStep, ReassemblyWork, "ip_reass_tmr"},
    {ARP_TMR_INTERVAL, ArpStep, ArpWork, "etharp_tmr"},
    {DHCP_COARSE_TIMER_MSECS, DhcpCoarseStep, DhcpCoarseWork, "dhcp_coarse_tmr"},
    {DHCP_FINE_TIMER_MSECS, DhcpFineStep, DhcpFineWork, "dhcp_fine_tmr"},
    {DNS_TMR_INTERVAL, DnsStep, DnsWork, "dns_tmr"},
    {ND6_TMR_INTERVAL, Nd6Step, Nd6Work, "nd6_tmr"},
    {IP6_REASS_TMR_INTERVAL, Reassembly6Step, Reassembly6Work, "ip6_reass_tmr"},
    {MLD6_TMR_INTERVAL, Mld6Step, Mld6Work, "mld6_tmr"},
};

bool net_CyclicTimerPending(unsigned index)
{
    // All slots share one callback, so the record pointer is what tells their timeouts apart.
    return index < g_stopped.size() &&
           sys_timeout_is_pending(cyclic_timer, const_cast<net_cyclic_timer*>(&net_cyclic_timers[index])) != 0;
}

void net_ForgetCyclicTimers(void)
{
    // With all flags 0, sys_timeouts_arm_idle arms none of slots 1 to 8 until
    // net_StartCyclicTimers has run.
    g_stopped.fill(0);
}

void net_StartCyclicTimers(void)
{
    g_stopped[0] = 1;
    for (std::size_t i = 1; i < g_stopped.size(); ++i) { Arm(i); }
}

void sys_timeouts_arm_idle(void)
{
    for (std::size_t i = 1; i < g_stopped.size(); ++i) {
        // The flag is tested first: a timer still running must not be armed a second time.
        if (g_stopped[i] != 0 && net_cyclic_timers[i].has_work() != 0) { Arm(i); }
    }
    // tcp_timer_needed starts the timer only if lwIP has active or TIME-WAIT connections.
    if (tcpip_tcp_timer_active == 0) { tcp_timer_needed(); }
}

}  // extern "C"
