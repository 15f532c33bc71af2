// Interfaces by key and by source address: a socket bound to a context's address leaves through
// that context's interface, whatever the default.
#include <cstdint>

#include "gprs_netif.h"
#include "lwip/ip4_addr.h"

namespace {

// Tags interfaces with a one-byte key kept in an lwIP client-data slot, and finds them by walking
// netif_list for a key or an IPv4 source address. The slot is allocated at the first tagging;
// until then every key reads as 0.
constexpr u8_t kNoId = 0xFF;
u8_t g_simCidSlot = kNoId;

u8_t Slot()
{
    if (g_simCidSlot == kNoId) { g_simCidSlot = netif_alloc_client_data_id(); }
    return g_simCidSlot;
}

}  // namespace

extern "C" {

UINT8 netif_sim_cid(const struct netif* netif)
{
    if (netif == nullptr || g_simCidSlot == kNoId) { return 0; }
    return static_cast<UINT8>(reinterpret_cast<uintptr_t>(netif_get_client_data(netif, g_simCidSlot)));
}

void netif_set_sim_cid(struct netif* netif, UINT8 sim_cid)
{
    netif_set_client_data(netif, Slot(), reinterpret_cast<void*>(uintptr_t{sim_cid}));
}

struct netif* netif_get_by_cid(UINT8 sim_cid)
{
    // Untagged interfaces read as 0, so searching for it would return one of them.
    if (sim_cid == 0) { return nullptr; }
    for (netif* n = netif_list; n != nullptr; n = n->next) {
        if (netif_sim_cid(n) == sim_cid) { return n; }
    }
    return nullptr;
}

struct netif* getGprsNetIf(UINT8 nSimID, UINT8 nCid)
{
    // SIM 1 with context 5 gives 0x15; a context above 15 would spill into the SIM's bits.
    return netif_get_by_cid(static_cast<UINT8>((nSimID << 4) | nCid));
}

struct netif* ip4_src_route(const ip4_addr_t* dest, const ip4_addr_t* src)
{
    (void)dest;
    if (src == nullptr || ip4_addr_isany(src)) { return nullptr; }
    for (netif* n = netif_list; n != nullptr; n = n->next) {
        // A matching address is not enough: an interface that is down or without link is passed
        // over.
        if (netif_is_up(n) && netif_is_link_up(n) && !ip4_addr_isany(netif_ip4_addr(n)) &&
            ip4_addr_cmp(netif_ip4_addr(n), src)) {
            return n;
        }
    }
    return nullptr;
}

}  // extern "C"
