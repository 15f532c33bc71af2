/*
 * Lets a test task work with the running TCP/IP core: it posts code into the core and waits, and
 * it gives the core interfaces that record their output. On a looping pair, a sent IPv4 packet is
 * copied and queued as input of the interface that owns its destination, so a client and a server
 * in one core can talk. The DNS responder is such a server. The core must run before an interface
 * is added, and interfaces are removed through the core as well.
 */
#include "net_fixture.h"

#include <cstring>

#include "cos.h"
#include "lwip/ip.h"
#include "lwip/ip4_addr.h"
#include "lwip/tcpip.h"
#include "sxr_tksd.h"

// The linker's --wrap option sends calls of CFW_BalSendMessage to the __wrap_ function; the
// __real_ name reaches the framework's own.
extern "C" UINT32 __real_CFW_BalSendMessage(UINT32, UINT32, void*, UINT32, CFW_SIM_ID);

// Framework messages of the core and its timeouts, made to fail on request.
extern "C" UINT32 __wrap_CFW_BalSendMessage(UINT32 mbx, UINT32 id, void* data, UINT32 size, CFW_SIM_ID sim)
{
    // Each failed call uses up one: set to 2, the next two calls fail and the third goes through.
    if (net_test::g_failMessages > 0) {
        --net_test::g_failMessages;
        return 16;
    }
    return __real_CFW_BalSendMessage(mbx, id, data, size, sim);
}

namespace net_test {

int g_failMessages = 0;

namespace {

// Lives on InCore's stack, which stays valid because InCore waits for the signal.
struct CoreWork {
    const std::function<void()>* work;
    sys_sem_t done;
};

void RunWork(void* arg)
{
    auto* w = static_cast<CoreWork*>(arg);
    (*w->work)();
    // Must be the last use of w: once signalled, InCore may free the semaphore and return.
    sys_sem_signal(&w->done);
}

// A looping interface hands what it sends to the interface that owns the destination.
netif* Owner(const std::vector<u8_t>& packet)
{
    // The destination lies at offset 16 of the 20-byte IPv4 header; a shorter or IPv6 packet has
    // no owner and is only recorded.
    if (packet.size() < 20 || (packet[0] >> 4) != 4) { return nullptr; }
    ip4_addr_t dest;
    std::memcpy(&dest.addr, &packet[16], 4);
    for (netif* n = netif_list; n != nullptr; n = n->next) {
        if (ip4_addr_cmp(netif_ip4_addr(n), &dest)) { return n; }
    }
    return nullptr;
}

err_t KeepOutput(netif* nif, pbuf* p)
{
    auto* self = static_cast<TestNetif*>(nif->state);
    std::vector<u8_t> bytes(p->tot_len);
    (void)pbuf_copy_partial(p, bytes.data(), p->tot_len, 0);
    if (self->loop) {
        if (netif* to = Owner(bytes)) {
            pbuf* q = pbuf_alloc(PBUF_RAW, p->tot_len, PBUF_POOL);
            // A successful tcpip_input takes over q, so it is cleared; otherwise it is freed
            // below. The caller keeps p, hence the copy.
            if (q != nullptr && pbuf_copy(q, p) == ERR_OK && tcpip_input(q, to) == ERR_OK) { q = nullptr; }
            if (q != nullptr) { pbuf_free(q); }
        }
    }
    self->sent.push_back(std::move(bytes));
    return ERR_OK;
}

err_t KeepOutput4(netif* nif, pbuf* p, const ip4_addr_t*) { return KeepOutput(nif, p); }
err_t KeepOutput6(netif* nif, pbuf* p, const ip6_addr_t*) { return KeepOutput(nif, p); }

err_t InitTestNetif(netif* nif)
{
    nif->name[0] = 't';
    nif->name[1] = 'n';
    nif->mtu = 1500;
    nif->output = KeepOutput4;
    nif->output_ip6 = KeepOutput6;
    return ERR_OK;
}

}  // namespace

// Not for use in the core itself, which would wait for a callback it could never run.
bool InCore(const std::function<void()>& work)
{
    CoreWork w{&work, {}};
    if (sys_sem_new(&w.done, 0) != ERR_OK) { return false; }
    if (tcpip_callback(RunWork, &w) != ERR_OK) {
        sys_sem_free(&w.done);
        return false;
    }
    (void)sys_arch_sem_wait(&w.done, 0);
    sys_sem_free(&w.done);
    return true;
}

void TestNetif::Add(u32_t hostOrderAddress)
{
    ASSERT_TRUE(InCore([&] {
        ip4_addr_t addr;
        ip4_addr_set_u32(&addr, lwip_htonl(hostOrderAddress));
        // `this` becomes nif->state, from which KeepOutput finds the recorder.
        ASSERT_NE(netif_add(&nif, &addr, IP4_ADDR_ANY4, IP4_ADDR_ANY4, this, InitTestNetif, tcpip_input), nullptr);
        netif_set_up(&nif);
        netif_set_link_up(&nif);
    }));
}

void TestNetif::Remove()
{
    ASSERT_TRUE(InCore([&] { netif_remove(&nif); }));
}

void Loop::Add()
{
    module.loop = true;
    peer.loop = true;
    peer.Add(0x0A000202);
    module.Add(0x0A00020F);   // the newest interface routes first: the module's packets leave from it
}

void Loop::Remove()
{
    module.Remove();
    peer.Remove();
}

void Receive(TestNetif& n, const std::vector<u8_t>& packet)
{
    pbuf* p = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(packet.size()), PBUF_POOL);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(pbuf_take(p, packet.data(), static_cast<u16_t>(packet.size())), ERR_OK);
    ASSERT_EQ(n.nif.input(p, &n.nif), ERR_OK);
}

void SleepMs(u32_t ms)
{
    sxr_Sleep(COS_Msec2Tick(ms));
}

void AnswerDnsQuery(void* queries, udp_pcb* pcb, pbuf* p, const ip_addr_t* addr, u16_t port)
{
    if (queries != nullptr) { ++*static_cast<int*>(queries); }
    std::vector<u8_t> a(p->tot_len);
    (void)pbuf_copy_partial(p, a.data(), p->tot_len, 0);
    pbuf_free(p);
    // 12 bytes of header, the first label's length byte and 4 characters make 17, the least the
    // comparison at offset 13 needs.
    if (a.size() < 17) { return; }
    const bool none = std::memcmp(&a[13], "none", 4) == 0;
    a[2] = 0x81;
    // The low four bits are the response code: 3 means no such name, 0 no error.
    a[3] = none ? 0x83 : 0x80;
    if (!none) {
        a[7] = 1;   // one answer
        // The name is a pointer to offset 12, the question's name; then type A, class IN, TTL 60,
        // 4 bytes of address.
        const u8_t rr[] = {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 60, 0, 4, 10, 1, 2, 3};
        a.insert(a.end(), std::begin(rr), std::end(rr));
    }
    pbuf* r = pbuf_alloc(PBUF_TRANSPORT, static_cast<u16_t>(a.size()), PBUF_RAM);
    (void)pbuf_take(r, a.data(), static_cast<u16_t>(a.size()));
    (void)udp_sendto_if(pcb, r, addr, port, ip_current_netif());
    // udp_sendto_if leaves the buffer with its caller.
    pbuf_free(r);
}

}  // namespace net_test
