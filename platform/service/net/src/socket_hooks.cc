// The netconn module's callbacks on TCP, UDP and RAW control blocks pass through here: each
// event runs the netconn's own callback first, exactly as lwIP runs it, then tells the framework
// socket API (the hook of cfw_socket_events.cc). A connect of a datagram control block answers
// the socket's owner. The TCP control blocks a netconn sets up are marked as sockets';
// others (the MQTT client's raw ones) never produce socket events.
#include <algorithm>
#include <iterator>

#include "cfw_tcpip.h"
#include "lwip/raw.h"
#include "lwip/tcp.h"
#include "lwip/udp.h"
#include "net_sockets.h"

namespace net {

raw_pcb* g_socketRaw[MEMP_NUM_NETCONN];

}  // namespace net

namespace {

// The netconn module's own callbacks, one function per kind (lwIP's static ones).
tcp_recv_fn g_recv;
tcp_sent_fn g_sent;
tcp_err_fn g_err;
tcp_accept_fn g_accept;
tcp_connected_fn g_connected;
udp_recv_fn g_udpRecv;
raw_recv_fn g_rawRecv;

constexpr u8_t kNoId = 0xFF;
u8_t g_markId = kNoId;

void Mark(tcp_pcb* pcb)
{
    if (g_markId == kNoId) { g_markId = tcp_ext_arg_alloc_id(); }
    tcp_ext_arg_set(pcb, g_markId, reinterpret_cast<void*>(1));
}

netconn* Conn(void* arg) { return static_cast<netconn*>(arg); }

err_t Recv(void* arg, tcp_pcb* pcb, pbuf* p, err_t err)
{
    const u16_t size = p != nullptr ? p->tot_len : 0;
    const bool withData = p != nullptr;
    const err_t result = g_recv(arg, pcb, p, err);
    // Data the netconn refused is offered again later: it is told once, when taken.
    if (result == ERR_OK) { net::SocketEventOf(Conn(arg), net::kRecv, size, withData, err); }
    return result;
}

err_t Sent(void* arg, tcp_pcb* pcb, u16_t len)
{
    const err_t result = g_sent(arg, pcb, len);
    net::AddAcked(Conn(arg), len);
    net::SocketEventOf(Conn(arg), net::kSent, len, false, ERR_OK);
    return result;
}

// The control block is gone when lwIP reports its error: the hook runs first, then the netconn's.
void Err(void* arg, err_t err)
{
    net::SocketEventOf(Conn(arg), net::kErr, 0, false, err);
    g_err(arg, err);
}

err_t Accept(void* arg, tcp_pcb* newpcb, err_t err)
{
    netconn* listener = Conn(arg);
    const err_t result = g_accept(arg, newpcb, err);
    if (result == ERR_OK && newpcb != nullptr) { net::ConnectionMade(Conn(newpcb->callback_arg)); }
    net::SocketEventOf(listener, net::kAccept, 0, false, err);
    return result;
}

err_t Connected(void* arg, tcp_pcb* pcb, err_t err)
{
    netconn* conn = Conn(arg);
    const err_t result = g_connected(arg, pcb, err);
    net::SocketEventOf(conn, net::kConnected, 0, false, ERR_OK);
    return result;
}

void UdpRecv(void* arg, udp_pcb* pcb, pbuf* p, const ip_addr_t* addr, u16_t port)
{
    netconn* conn = Conn(arg);
    const int before = conn != nullptr ? conn->recv_avail : 0;
    const u16_t size = p->tot_len;
    g_udpRecv(arg, pcb, p, addr, port);
    // Only a datagram the connection queued is told; a dropped one was freed.
    if (conn != nullptr && conn->recv_avail > before) { net::SocketEventOf(conn, net::kRecv, size, true, ERR_OK); }
}

u8_t RawRecv(void* arg, raw_pcb* pcb, pbuf* p, const ip_addr_t* addr)
{
    netconn* conn = Conn(arg);
    const int before = conn != nullptr ? conn->recv_avail : 0;
    const u16_t size = p->tot_len;
    const u8_t eaten = g_rawRecv(arg, pcb, p, addr);
    if (conn != nullptr && conn->recv_avail > before) { net::SocketEventOf(conn, net::kRecv, size, true, ERR_OK); }
    return eaten;
}

}  // namespace

namespace net {

bool IsForSocket(const tcp_pcb* pcb)
{
    return pcb != nullptr && g_markId != kNoId && tcp_ext_arg_get(pcb, g_markId) != nullptr;
}

bool IsSocketUdp(const udp_pcb* pcb) { return pcb != nullptr && pcb->recv == UdpRecv; }
bool IsSocketRaw(const raw_pcb* pcb) { return pcb != nullptr && pcb->recv == RawRecv; }

}  // namespace net

extern "C" {

void hx_tcp_recv(tcp_pcb* pcb, tcp_recv_fn recv)
{
    if (recv == nullptr) { return tcp_recv(pcb, nullptr); }
    g_recv = recv;
    Mark(pcb);
    tcp_recv(pcb, Recv);
}

void hx_tcp_sent(tcp_pcb* pcb, tcp_sent_fn sent)
{
    if (sent != nullptr) { g_sent = sent; }
    tcp_sent(pcb, sent != nullptr ? Sent : nullptr);
}

void hx_tcp_err(tcp_pcb* pcb, tcp_err_fn err)
{
    if (err != nullptr) {
        g_err = err;
        Mark(pcb);
    }
    tcp_err(pcb, err != nullptr ? Err : nullptr);
}

void hx_tcp_accept(tcp_pcb* pcb, tcp_accept_fn accept)
{
    if (accept != nullptr) { g_accept = accept; }
    tcp_accept(pcb, accept != nullptr ? Accept : nullptr);
}

err_t hx_tcp_connect(tcp_pcb* pcb, const ip_addr_t* ipaddr, u16_t port, tcp_connected_fn connected)
{
    g_connected = connected;
    Mark(pcb);
    return tcp_connect(pcb, ipaddr, port, connected != nullptr ? Connected : nullptr);
}

void hx_udp_recv(udp_pcb* pcb, udp_recv_fn recv, void* recv_arg)
{
    if (recv != nullptr) { g_udpRecv = recv; }
    udp_recv(pcb, recv != nullptr ? UdpRecv : nullptr, recv_arg);
}

err_t hx_udp_connect(udp_pcb* pcb, const ip_addr_t* ipaddr, u16_t port)
{
    const err_t err = udp_connect(pcb, ipaddr, port);
    CFW_PostConnectRSP(Conn(pcb->recv_arg));
    return err;
}

void hx_raw_recv(raw_pcb* pcb, raw_recv_fn recv, void* recv_arg)
{
    if (recv != nullptr) {
        g_rawRecv = recv;
        auto* slot = std::find(std::begin(net::g_socketRaw), std::end(net::g_socketRaw), nullptr);
        if (std::find(std::begin(net::g_socketRaw), std::end(net::g_socketRaw), pcb) == std::end(net::g_socketRaw) &&
            slot != std::end(net::g_socketRaw)) {
            *slot = pcb;
        }
    }
    raw_recv(pcb, recv != nullptr ? RawRecv : nullptr, recv_arg);
}

err_t hx_raw_connect(raw_pcb* pcb, const ip_addr_t* ipaddr)
{
    const err_t err = raw_connect(pcb, ipaddr);
    CFW_PostConnectRSP(Conn(pcb->recv_arg));
    return err;
}

void hx_raw_remove(raw_pcb* pcb)
{
    std::replace(std::begin(net::g_socketRaw), std::end(net::g_socketRaw), pcb, static_cast<raw_pcb*>(nullptr));
    raw_remove(pcb);
}

}  // extern "C"
