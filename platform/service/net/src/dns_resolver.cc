// The resolver of the TCP/IP core, behind lwIP's dns.h: four table entries of up to four
// addresses, four pending requests, a fresh source port for each query and random transaction
// ids. A query goes to the DNS server of the PDP context its request names (the global server of
// that index when the context has none) and only that server's answer is accepted. A cached entry
// expires by its own timeout; the one-second step runs only while a query is outstanding.
#include <array>
#include <cstring>

#include "cfw_gprs.h"
#include "dns_message.h"
#include "dns_resolver.h"
#include "lwip/sys.h"
#include "lwip/timeouts.h"
#include "lwip/udp.h"
#include "net_trace.h"

namespace {

constexpr std::size_t kEntries = DNS_TABLE_SIZE;
constexpr std::size_t kRequests = DNS_MAX_REQUESTS;
constexpr std::size_t kServers = DNS_MAX_SERVERS;
constexpr u8_t kTriesPerServer = 4;
constexpr std::size_t kMaxName = 255;
constexpr u16_t kServerPort = 53;
constexpr u16_t kFirstSourcePort = 1024;
constexpr u8_t kContexts = 7;
constexpr u8_t kSims = 2;

enum : u8_t { DNS_STATE_UNUSED = 0, DNS_STATE_NEW = 1, DNS_STATE_ASKING = 2, DNS_STATE_DONE = 3 };

struct dns_table_entry {
    u32_t ttl;
    std::array<ip_addr_t, dns::kMaxAddresses> ipaddr;
    u16_t txid;
    u8_t state;
    u8_t server_idx;
    u8_t tmr;
    u8_t retries;
    u8_t seqno;
    u8_t reqaddrtype;
    udp_pcb* pcb;
    ip_addr_t asked;   // where the last try went
    bool expiry;       // its cache-expiry timeout is armed
    char name[kMaxName + 1];
};

struct dns_req_entry {
    dns_found_callback found;
    void* arg;
    u8_t dns_table_idx;
    u8_t reqaddrtype;
    u16_t simcid;
};

std::array<dns_table_entry, kEntries> g_table;
std::array<dns_req_entry, kRequests> g_requests;
std::array<ip_addr_t, kServers> g_servers;
u8_t g_seqno;
// One datagram at a time: every answer is checked in the core's task.
std::array<u8_t, 1500> g_datagram;

bool SameName(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const auto ca = static_cast<unsigned char>(*a);
        const auto cb = static_cast<unsigned char>(*b);
        const auto la = ca >= 'A' && ca <= 'Z' ? ca + 32 : ca;
        const auto lb = cb >= 'A' && cb <= 'Z' ? cb + 32 : cb;
        if (la != lb) { return false; }
        if (ca == '\0') { return true; }
    }
}

void ttl_timer(void* arg);

void CancelExpiry(dns_table_entry& e)
{
    if (e.expiry) { sys_untimeout(ttl_timer, &e); }
    e.expiry = false;
}

void DropPcb(dns_table_entry& e)
{
    if (e.pcb != nullptr) { udp_remove(e.pcb); }
    e.pcb = nullptr;
}

void Free(dns_table_entry& e)
{
    CancelExpiry(e);
    DropPcb(e);
    e.state = DNS_STATE_UNUSED;
    e.ttl = 0;
}

void ttl_timer(void* arg)
{
    auto* e = static_cast<dns_table_entry*>(arg);
    e->expiry = false;
    if (e->state == DNS_STATE_DONE) { Free(*e); }
}

u8_t IndexOf(const dns_table_entry& e) { return static_cast<u8_t>(&e - g_table.data()); }

// Reports to every request of the entry; each request is free before its callback runs.
void dns_call_found(u8_t idx, const ip_addr_t* addr)
{
    for (dns_req_entry& r : g_requests) {
        if (r.found == nullptr || r.dns_table_idx != idx) { continue; }
        const dns_req_entry request = r;
        r.found = nullptr;
        request.found(g_table[idx].name, addr, request.arg);
    }
}

void Fail(dns_table_entry& e)
{
    dns_call_found(IndexOf(e), nullptr);
    Free(e);
}

const dns_req_entry* PendingRequest(u8_t idx)
{
    for (const dns_req_entry& r : g_requests) {
        if (r.found != nullptr && r.dns_table_idx == idx) { return &r; }
    }
    return nullptr;
}

// The server of that index for the entry's request: its context's, else the global one.
bool Destination(const dns_table_entry& e, ip_addr_t& to)
{
    to = g_servers[e.server_idx];
    if (ip_addr_isany(&to)) { return false; }
    const dns_req_entry* r = PendingRequest(IndexOf(e));
    if (r == nullptr) { return true; }
    const u8_t cid = static_cast<u8_t>(r->simcid);
    const u8_t sim = static_cast<u8_t>(r->simcid >> 8);
    if (cid < 1 || cid > kContexts || sim >= kSims) { return true; }
    sys_arch_printf("sending DNS request for simcid:%x \r\n", r->simcid);
    const UINT32* servers = getDNSServer(cid, sim);
    // A context that has no server of this index uses the global one.
    if (servers != nullptr && servers[e.server_idx] != 0) { ip_addr_set_ip4_u32_val(to, servers[e.server_idx]); }
    return true;
}

bool TxidInUse(u16_t id)
{
    for (const dns_table_entry& e : g_table) {
        if (e.state == DNS_STATE_ASKING && e.txid == id) { return true; }
    }
    return false;
}

u16_t NewTxid()
{
    u16_t id = 0;
    do { id = static_cast<u16_t>(LWIP_RAND()); } while (TxidInUse(id));
    return id;
}

void dns_recv(void* arg, udp_pcb* pcb, pbuf* p, const ip_addr_t* addr, u16_t port);

// A pcb on a random local port of at least 1024.
udp_pcb* NewPcb(dns_table_entry& e)
{
    udp_pcb* pcb = udp_new_ip_type(IPADDR_TYPE_ANY);
    if (pcb == nullptr) { return nullptr; }
    for (int attempt = 0; attempt < 16; ++attempt) {
        const auto port = static_cast<u16_t>(kFirstSourcePort + LWIP_RAND() % (0x10000u - kFirstSourcePort));
        if (udp_bind(pcb, IP_ANY_TYPE, port) == ERR_OK) {
            udp_recv(pcb, dns_recv, &e);
            return pcb;
        }
    }
    udp_remove(pcb);
    return nullptr;
}

u16_t QueryType(const dns_table_entry& e)
{
    return e.reqaddrtype == LWIP_DNS_ADDRTYPE_IPV6 || e.reqaddrtype == LWIP_DNS_ADDRTYPE_IPV6_IPV4 ? dns::kTypeAaaa
                                                                                                    : dns::kTypeA;
}

// Sends one try; false when the entry failed (no server of its index).
bool dns_send(dns_table_entry& e)
{
    sys_arch_printf("dns_send: dns_servers[%hu] \"%s\": request\n", e.server_idx, e.name);
    LWIP_ASSERT("dns server out of array", e.server_idx < kServers);
    ip_addr_t to;
    if (!Destination(e, to)) {
        Fail(e);
        return false;
    }
    std::array<u8_t, dns::kMaxQuery> query;
    const std::size_t length = dns::BuildQuery(query, e.txid, e.name, QueryType(e));
    pbuf* p = pbuf_alloc(PBUF_TRANSPORT, static_cast<u16_t>(length), PBUF_RAM);
    e.asked = to;
    if (p == nullptr) { return true; }   // the next try may find memory
    (void)pbuf_take(p, query.data(), static_cast<u16_t>(length));
    (void)udp_sendto(e.pcb, p, &to, kServerPort);
    pbuf_free(p);
    return true;
}

// Starts the query of a new entry (again, after a switch of family): new id, port, first server.
void Start(dns_table_entry& e)
{
    CancelExpiry(e);
    if (e.pcb == nullptr) { e.pcb = NewPcb(e); }
    if (e.pcb == nullptr) {
        sys_arch_printf("dns_enqueue: \"%s\": failed to allocate a pcb\n", e.name);
        Fail(e);
        return;
    }
    e.txid = NewTxid();
    e.state = DNS_STATE_ASKING;
    e.server_idx = 0;
    e.tmr = 1;
    e.retries = 0;
    (void)dns_send(e);
}

// One second of the entry's life: tries at 0, 1, 2 and 4 s per server, a done entry ages.
u8_t dns_check_entry(u8_t i)
{
    dns_table_entry& e = g_table[i];
    switch (e.state) {
    case DNS_STATE_NEW:
        Start(e);
        break;
    case DNS_STATE_ASKING:
        if (--e.tmr != 0) { break; }
        if (++e.retries == kTriesPerServer) {
            if (e.server_idx + 1u < kServers && !ip_addr_isany(&g_servers[e.server_idx + 1])) {
                ++e.server_idx;
                e.tmr = 1;
                e.retries = 0;
            } else {
                sys_arch_printf("dns_check_entry: \"%s\": timeout\n", e.name);
                Fail(e);
                break;
            }
        } else {
            e.tmr = e.retries;
        }
        (void)dns_send(e);
        break;
    case DNS_STATE_DONE:
        if (e.ttl == 0 || --e.ttl == 0) {
            sys_arch_printf("dns_check_entry: \"%s\": flush\n", e.name);
            Free(e);
        }
        break;
    default:
        break;
    }
    return e.state;
}

void Store(dns_table_entry& e, const dns::Answer& answer)
{
    for (std::size_t k = 0; k < e.ipaddr.size(); ++k) {
        e.ipaddr[k] = k < answer.count ? answer.addr[k] : ip_addr_t{};
    }
    e.state = DNS_STATE_DONE;
    e.ttl = answer.ttl;
    DropPcb(e);
    sys_arch_printf("dns_recv: \"%s\": response = %s\n", e.name, ipaddr_ntoa(&e.ipaddr[0]));
    dns_call_found(IndexOf(e), &e.ipaddr[0]);
    if (e.state != DNS_STATE_DONE) { return; }
    if (e.ttl == 0) {
        Free(e);
        return;
    }
    CancelExpiry(e);
    e.expiry = true;
    sys_timeout(e.ttl * 1000, ttl_timer, &e);
}

void dns_recv(void* arg, udp_pcb* pcb, pbuf* p, const ip_addr_t* addr, u16_t port)
{
    auto& e = *static_cast<dns_table_entry*>(arg);
    dns::Answer answer;
    const u16_t length = p->tot_len;
    const bool fits = length <= g_datagram.size() && pbuf_copy_partial(p, g_datagram.data(), length, 0) == length;
    pbuf_free(p);
    // Anything but the answer to the entry's query from the server it went to is dropped: the
    // entry waits for its next try.
    if (!fits || e.state != DNS_STATE_ASKING || pcb != e.pcb || port != kServerPort || !ip_addr_cmp(addr, &e.asked)) {
        return;
    }
    if (const dns_req_entry* r = PendingRequest(IndexOf(e)); r != nullptr && r->simcid != 0) {
        sys_arch_printf("dns_recv for simcid:%x \r\n", r->simcid);
    }
    if (!dns::ParseAnswer(std::span(g_datagram.data(), length), e.txid, e.name, QueryType(e), answer)) { return; }
    if (answer.rcode != 0) {
        sys_arch_printf("dns_recv: \"%s\": error in flags\n", e.name);
        Fail(e);
        return;
    }
    if (answer.count > 0) {
        Store(e, answer);
        return;
    }
    if (e.reqaddrtype == LWIP_DNS_ADDRTYPE_IPV4_IPV6 || e.reqaddrtype == LWIP_DNS_ADDRTYPE_IPV6_IPV4) {
        e.reqaddrtype = e.reqaddrtype == LWIP_DNS_ADDRTYPE_IPV4_IPV6 ? LWIP_DNS_ADDRTYPE_IPV6 : LWIP_DNS_ADDRTYPE_IPV4;
        e.state = DNS_STATE_NEW;
        DropPcb(e);
        (void)dns_check_entry(IndexOf(e));
        return;
    }
    sys_arch_printf("dns_recv: \"%s\": error in response\n", e.name);
    Fail(e);
}

bool Accepts(u8_t reqaddrtype, const ip_addr_t& a)
{
    if (reqaddrtype == LWIP_DNS_ADDRTYPE_IPV4) { return IP_IS_V4(&a); }
    if (reqaddrtype == LWIP_DNS_ADDRTYPE_IPV6) { return IP_IS_V6(&a); }
    return true;
}

dns_table_entry* Cached(const char* name, u8_t reqaddrtype)
{
    for (dns_table_entry& e : g_table) {
        if (e.state == DNS_STATE_DONE && SameName(e.name, name) && Accepts(reqaddrtype, e.ipaddr[0])) { return &e; }
    }
    return nullptr;
}

// A free entry, else the oldest done one.
dns_table_entry* FreeEntry()
{
    dns_table_entry* oldest = nullptr;
    for (dns_table_entry& e : g_table) {
        if (e.state == DNS_STATE_UNUSED) { return &e; }
        if (e.state == DNS_STATE_DONE &&
            (oldest == nullptr || static_cast<u8_t>(g_seqno - e.seqno) > static_cast<u8_t>(g_seqno - oldest->seqno))) {
            oldest = &e;
        }
    }
    return oldest;
}

err_t dns_enqueue(const char* name, dns_found_callback found, void* arg, u8_t reqaddrtype, u16_t simcid)
{
    // A second request for a name being asked joins the first.
    for (dns_table_entry& e : g_table) {
        if ((e.state == DNS_STATE_NEW || e.state == DNS_STATE_ASKING) && e.reqaddrtype == reqaddrtype &&
            SameName(e.name, name)) {
            for (dns_req_entry& r : g_requests) {
                if (r.found != nullptr) { continue; }
                r = dns_req_entry{found, arg, IndexOf(e), reqaddrtype, simcid};
                return ERR_INPROGRESS;
            }
            sys_arch_printf("dns_enqueue: \"%s\": DNS request entries table is full\n", name);
            return ERR_MEM;
        }
    }
    dns_table_entry* e = FreeEntry();
    if (e == nullptr) {
        sys_arch_printf("dns_enqueue: \"%s\": DNS entries table is full\n", name);
        return ERR_MEM;
    }
    dns_req_entry* request = nullptr;
    for (dns_req_entry& r : g_requests) {
        if (r.found == nullptr) {
            request = &r;
            break;
        }
    }
    if (request == nullptr) {
        sys_arch_printf("dns_enqueue: \"%s\": DNS request entries table is full\n", name);
        return ERR_MEM;
    }
    Free(*e);
    *e = dns_table_entry{};
    e->seqno = g_seqno++;
    e->reqaddrtype = reqaddrtype;
    std::strncpy(e->name, name, kMaxName);
    e->pcb = NewPcb(*e);
    if (e->pcb == nullptr) {
        sys_arch_printf("dns_enqueue: \"%s\": failed to allocate a pcb\n", name);
        return ERR_MEM;
    }
    *request = dns_req_entry{found, arg, IndexOf(*e), reqaddrtype, simcid};
    e->state = DNS_STATE_NEW;
    (void)dns_check_entry(IndexOf(*e));
    return ERR_INPROGRESS;
}

bool Askable(const char* name)
{
    std::array<u8_t, dns::kMaxQuery> query;
    return dns::BuildQuery(query, 0, name, dns::kTypeA) != 0;
}

}  // namespace

extern "C" {

void dns_init(void)
{
    sys_arch_printf("dns_init: initializing\n");
    // A restart of the core's task forgets the timeouts and pcbs of the run before.
    g_table = {};
    g_requests = {};
    g_servers = {};
    g_seqno = 0;
}

void dns_tmr(void)
{
    sys_arch_printf("dns_tmr: dns_check_entries\n");
    for (u8_t i = 0; i < kEntries; ++i) { (void)dns_check_entry(i); }
}

u8_t dns_has_queries(void)
{
    for (const dns_table_entry& e : g_table) {
        if (e.state == DNS_STATE_NEW || e.state == DNS_STATE_ASKING) { return 1; }
    }
    return 0;
}

void dns_setserver(u8_t numdns, const ip_addr_t* dnsserver)
{
    if (numdns >= kServers) { return; }
    g_servers[numdns] = dnsserver != nullptr ? *dnsserver : *IP_ADDR_ANY;
}

const ip_addr_t* dns_getserver(u8_t numdns)
{
    return numdns < kServers ? &g_servers[numdns] : IP_ADDR_ANY;
}

err_t dns_gethostbyname_key(const char* hostname, ip_addr_t* addr, dns_found_callback found, void* callback_arg,
                            u8_t dns_addrtype, u16_t simcid)
{
    if (addr == nullptr || hostname == nullptr || hostname[0] == '\0') { return ERR_ARG; }
    if (std::strlen(hostname) > kMaxName || dns_addrtype > LWIP_DNS_ADDRTYPE_IPV6_IPV4) { return ERR_ARG; }
    if (ipaddr_aton(hostname, addr) != 0) { return Accepts(dns_addrtype, *addr) ? ERR_OK : ERR_ARG; }
    if (const dns_table_entry* e = Cached(hostname, dns_addrtype)) {
        *addr = e->ipaddr[0];
        return ERR_OK;
    }
    if (ip_addr_isany(&g_servers[0])) { return ERR_VAL; }
    if (found == nullptr || !Askable(hostname)) { return ERR_ARG; }
    return dns_enqueue(hostname, found, callback_arg, dns_addrtype, simcid);
}

err_t dns_gethostbyname_addrtype(const char* hostname, ip_addr_t* addr, dns_found_callback found, void* callback_arg,
                                 u8_t dns_addrtype)
{
    return dns_gethostbyname_key(hostname, addr, found, callback_arg, dns_addrtype, 0);
}

err_t dns_gethostbyname(const char* hostname, ip_addr_t* addr, dns_found_callback found, void* callback_arg)
{
    return dns_gethostbyname_addrtype(hostname, addr, found, callback_arg, LWIP_DNS_ADDRTYPE_DEFAULT);
}

}  // extern "C"
