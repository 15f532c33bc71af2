// The glue between the framework's packet-data events and the core, in "CFW": an activation adds
// the context's interface (a second one replaces it), a deactivation removes it (its sockets are
// told first), a downlink packet is copied into a pool chain and posted to the core, and the
// core's uplink packets go to the framework in its packet buffer.
#include <cstring>

#include "cfw_events.h"
#include "cfw_gprs.h"
#include "cfw_types.h"
#include "gprs_netif.h"
#include "lwip/dns.h"
#include "lwip/ip4_addr.h"
#include "lwip/pbuf.h"
#include "lwip/tcpip.h"
#include "net_core.h"
#include "net_trace.h"
#include "sxr_mem.h"
#include "sxs_io.h"

namespace {

// Returned for every event but downlink data, including a null one, so that the caller still
// handles it.
constexpr UINT32 kPassOn = 1;
constexpr UINT32 kConsumed = 0;
constexpr u16_t kMtu = 1500;
constexpr u16_t kDataOffset = 3;       // CFW_GPRS_DATA: 16-bit length, one byte of padding, the packet
// Passed to pbuf_alloc in place of a named layer, because lwIP takes the layer's value as the
// number of bytes to keep free before the payload.
constexpr u16_t kDownlinkRoom = 4;     // room before a downlink packet in its chain
constexpr UINT8 kPdpAddrBytes = 18;    // the longest PDP address the framework stores

// The low byte of nParam3 is the SIM and the next byte the type: 0x0101 is SIM 1, type 1.
UINT8 SimOf(const COS_EVENT& ev) { return static_cast<UINT8>(ev.nParam3 & 0xFF); }
UINT8 TypeOf(const COS_EVENT& ev) { return static_cast<UINT8>((ev.nParam3 >> 8) & 0xFF); }
// SIM 1 with context 5 gives 0x15, which data_output splits again into its two halves, so a
// context id must fit in four bits. The resolver's key differs: it shifts the SIM by eight.
UINT8 Key(UINT8 sim, UINT8 cid) { return static_cast<UINT8>(((sim << 4) | cid) & 0xFF); }

// Takes only an interface that Activate allocated. The memory goes last, once lwIP has unlinked
// the interface; the caller's pointer is dead afterwards. If it was the default one, netif_remove
// clears netif_default, so the next activation takes that place.
void RemoveInterface(netif* n)
{
    netif_set_link_down(n);
    netif_remove(n);   // its sockets' bearer-lost indications go out here
    (void)CSW_Free(n);
}

// The address and DNS checks come before the old interface is removed, so failing them leaves that
// one working. A failure after that point leaves the context with no interface.
void Activate(UINT8 sim, UINT8 cid)
{
    UINT8 length = 0;
    UINT8 address[kPdpAddrBytes] = {};
    if (CFW_GprsGetPdpAddr(cid, &length, address, static_cast<CFW_SIM_ID>(sim)) != 0 || length < 4) {
        sxs_fprintf(net::kCoreErrorTrace, "APS: no PDP address for CID=0x%x, no interface", Key(sim, cid));
        return;
    }
    // The server loop below reads the entry without a null test of its own and relies on this one.
    if (getDNSServer(cid, sim) == nullptr) {
        sxs_fprintf(net::kCoreErrorTrace, "APS: no DNS entry for CID=0x%x, no interface", Key(sim, cid));
        return;
    }
    if (netif* old = getGprsNetIf(sim, cid)) {
        sxs_fprintf(net::kCoreErrorTrace, "APS: CID=0x%x activated again, its interface replaced", Key(sim, cid));
        RemoveInterface(old);
    }
    auto* n = static_cast<netif*>(CSW_Malloc(sizeof(netif)));
    if (n == nullptr) {
        sxs_fprintf(net::kCoreErrorTrace, "APS: no memory for the interface of CID=0x%x", Key(sim, cid));
        return;
    }
    std::memset(n, 0, sizeof *n);
    netif_set_sim_cid(n, Key(sim, cid));
    ip4_addr_t ip;
    // Copied without a byte swap, since lwIP keeps addresses in network order: address[0] is the
    // first octet.
    std::memcpy(&ip.addr, address, 4);
    if (netif_add(n, &ip, IP4_ADDR_ANY4, IP4_ADDR_ANY4, nullptr, netif_gprs_init, tcpip_input) == nullptr) {
        (void)CSW_Free(n);
        return;
    }
    // netif_add clears the client data: the key goes on again.
    netif_set_sim_cid(n, Key(sim, cid));
    // Only an activation that finds no default interface sets the global servers, which the
    // resolver uses when a request's context has none. A server stored as 0 counts as absent
    // there; with none at index 0, an uncached name gets ERR_VAL.
    if (netif_default == nullptr) {
        netif_set_default(n);
        const UINT32* servers = getDNSServer(cid, sim);
        for (u8_t i = 0; i < 2; ++i) {
            ip_addr_t server;
            ip_addr_set_ip4_u32_val(server, servers[i]);
            dns_setserver(i, &server);
        }
    }
    netif_set_up(n);
    netif_set_link_up(n);
}

void Deactivate(UINT8 sim, UINT8 cid, const char* what)
{
    if (netif* n = getGprsNetIf(sim, cid)) {
        RemoveInterface(n);
        return;
    }
    sxs_fprintf(net::kCoreErrorTrace, "Error ########### %s can't find netif for CID=0x%x\n", what, Key(sim, cid));
}

// Owns the framework's buffer and frees it on each path once it is not null, which is why the
// packet is copied into a chain first.
void Downlink(UINT8 sim, UINT8 cid, UINT8* buffer)
{
    if (buffer == nullptr) { return; }
    UINT16 length = 0;
    std::memcpy(&length, buffer, sizeof length);
    netif* n = getGprsNetIf(sim, cid);
    if (n == nullptr) {
        sxs_fprintf(net::kCoreErrorTrace, "Error ########### EV_CFW_GPRS_DATA_IND can't find netif for CID=0x%x\n",
                    Key(sim, cid));
    } else if (length == 0 || kDataOffset + length > sxr_GetMemSize(buffer)) {
        // A length of 1500 needs a block of at least 1503 bytes, the three before the packet
        // included.
        sxs_fprintf(net::kCoreErrorTrace, "APS: downlink packet of %u bytes in a block of %u, dropped", length,
                    sxr_GetMemSize(buffer));
    } else if (pbuf* p = pbuf_alloc(static_cast<pbuf_layer>(kDownlinkRoom), length, PBUF_POOL)) {
        (void)pbuf_take(p, buffer + kDataOffset, length);
        // This is the tcpip_input given to netif_add. On ERR_OK the chain belongs to the core; on
        // an error it is still ours to free.
        if (n->input(p, n) != ERR_OK) {
            sxs_fprintf(net::kCoreErrorTrace, "APS: downlink packet not posted to the core, dropped");
            pbuf_free(p);
        }
    } else {
        sxs_fprintf(net::kCoreErrorTrace, "APS: no chain for a downlink packet of %u bytes, dropped", length);
    }
    (void)CSW_Free(buffer);
}

// Needed because lwIP's IPv6 output hook has another address type; data_output ignores its
// address, so null will do.
err_t DataOutput6(netif* n, pbuf* p, const ip6_addr_t*)
{
    return data_output(n, p, nullptr);
}

}  // namespace

extern "C" {

err_t netif_gprs_init(struct netif* netif)
{
    netif->name[0] = 'G';
    netif->name[1] = 'P';
    netif->output = data_output;
    netif->output_ip6 = DataOutput6;
    netif->mtu = kMtu;
    // Without an Ethernet or ARP flag, tcpip_input treats each packet as bare IP with no link
    // header.
    netif->flags = NETIF_FLAG_UP | NETIF_FLAG_LINK_UP;
    return ERR_OK;
}

// Copies the chain into one flat block, as it may be in several pieces; the chain stays the
// caller's.
err_t data_output(struct netif* netif, struct pbuf* p, const ip4_addr_t* ipaddr)
{
    (void)ipaddr;
    sys_arch_printf("data_output ---------------------------------");
    // A packet of 1500 bytes gets 1504: it fills offsets 3 to 1502 and the last byte stays unused.
    auto* buffer = static_cast<UINT8*>(CSW_Malloc(p->tot_len + 4u));
    if (buffer == nullptr) {
        sxs_fprintf(net::kCoreErrorTrace, "data_output: no buffer for %u bytes", p->tot_len);
        return 1;
    }
    const UINT16 length = p->tot_len;
    std::memcpy(buffer, &length, sizeof length);
    buffer[2] = 0;
    (void)pbuf_copy_partial(p, buffer + kDataOffset, p->tot_len, 0);
    const UINT8 key = netif_sim_cid(netif);
    (void)CFW_GprsSendData(key & 0x0F, reinterpret_cast<CFW_GPRS_DATA*>(buffer), static_cast<CFW_SIM_ID>(key >> 4));
    (void)CSW_Free(buffer);
    return ERR_OK;
}

UINT32 BAL_ApsTaskTcpipProc(COS_EVENT* pEvent)
{
    if (pEvent == nullptr) { return kPassOn; }
    const COS_EVENT& ev = *pEvent;
    const UINT8 sim = SimOf(ev);
    const auto cid = static_cast<UINT8>(ev.nParam1);
    UINT32 result = kPassOn;
    switch (ev.nEventId) {
    case EV_CFW_GPRS_ACT_RSP:
        // A response of a type other than 0 or 1 changes no interface.
        if (TypeOf(ev) == 1) {
            Activate(sim, cid);
        } else if (TypeOf(ev) == 0) {
            Deactivate(sim, cid, "CFW_GPRS_DEACTIVED");
        }
        break;
    case EV_CFW_GPRS_CXT_DEACTIVE_IND:
        sys_arch_printf("APS : EV_CFW_GPRS_CXT_DEACTIVE_IND cid = 0x%x ,cause: 0x%x\n", cid, static_cast<unsigned>(ev.nParam2));
        Deactivate(sim, cid, "EV_CFW_GPRS_CXT_DEACTIVE_IND");
        break;
    case EV_CFW_GPRS_DATA_IND:
        Downlink(sim, cid, reinterpret_cast<UINT8*>(ev.nParam2));
        // Downlink has freed the buffer nParam2 points to, so the event must not be passed on.
        result = kConsumed;
        break;
    case EV_CFW_GPRS_CTRL_RELEASE_IND:
        (void)do_send_stored_packet(cid, static_cast<CFW_SIM_ID>(sim));
        break;
    default:
        break;
    }
    // Reached after every event that is not null, even one no case handles.
    sys_timeouts_arm_idle();
    return result;
}

}  // extern "C"
