// lwIP's calls across its modules that the system changes, taken at link time (--wrap): each
// does the system's part and calls lwIP's own. Echo replies are told to the socket that sent the
// request; an interface address that goes away tells its sockets that the bearer is lost; a
// closed socket gets its close response (TCP once its close has ended, or at once when its
// connection was already gone) before lwip_close returns, so the response can never reach the
// owner of a number handed out again. A new connection starts with no bytes counted, and a
// receive on a connection that has ended reports its error once, then the end of the stream.
#include <array>
#include <cstring>

#include "cfw_tcpip.h"
#include "lwip/api.h"
#include "lwip/icmp.h"
#include "lwip/icmp6.h"
#include "lwip/priv/raw_priv.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/raw.h"
#include "lwip/udp.h"
#include "net_sockets.h"
#include "net_trace.h"

extern "C" {
void __real_icmp_input(struct pbuf* p, struct netif* inp);
void __real_icmp6_input(struct pbuf* p, struct netif* inp);
void __real_tcp_netif_ip_addr_changed(const ip_addr_t* old_addr, const ip_addr_t* new_addr);
void __real_udp_netif_ip_addr_changed(const ip_addr_t* old_addr, const ip_addr_t* new_addr);
void __real_raw_netif_ip_addr_changed(const ip_addr_t* old_addr, const ip_addr_t* new_addr);
err_t __real_netconn_prepare_delete(struct netconn* conn);
err_t __real_netconn_shutdown(struct netconn* conn, u8_t shut_rx, u8_t shut_tx);
struct netconn* __real_netconn_new_with_proto_and_callback(enum netconn_type t, u8_t proto, netconn_callback callback);
err_t __real_netconn_recv_tcp_pbuf_flags(struct netconn* conn, struct pbuf** new_buf, u8_t apiflags);
err_t __real_netconn_recv_udp_raw_netbuf_flags(struct netconn* conn, struct netbuf** new_buf, u8_t apiflags);
}

namespace {

constexpr u8_t kEchoReply = 0;
constexpr u8_t kEcho6Reply = 129;
constexpr u16_t kEchoBytes = 16;   // type, code, checksum, identifier, sequence, data word, socket

// An echo reply names its socket in ICMP bytes 12 to 15 and carries a data word in 8 to 11.
void TellEchoReply(const pbuf* p, u8_t replyType)
{
    std::array<u8_t, kEchoBytes> h{};
    if (p == nullptr || p->tot_len < kEchoBytes || pbuf_copy_partial(p, h.data(), kEchoBytes, 0) != kEchoBytes) { return; }
    if (h[0] != replyType) { return; }
    UINT32 data = 0;
    UINT32 socket = 0;
    std::memcpy(&data, &h[8], 4);
    std::memcpy(&socket, &h[12], 4);
    const UINT32 idSeq = static_cast<UINT32>(h[4] << 24 | h[5] << 16 | h[6] << 8 | h[7]);
    sys_post_ICMPevent_to_APP(socket, data, idSeq);
}

bool Gone(const ip_addr_t* addr) { return addr == nullptr || ip_addr_isany(addr); }

void TellTcpList(tcp_pcb* list, const ip_addr_t* old)
{
    for (tcp_pcb* pcb = list; pcb != nullptr; pcb = pcb->next) {
        if (ip_addr_cmp(&pcb->local_ip, old) && net::IsForSocket(pcb)) {
            CFW_PostBearerLosingInd(static_cast<netconn*>(pcb->callback_arg));
        }
    }
}

bool TcpWithPcb(const netconn* conn)
{
    return conn != nullptr && NETCONNTYPE_GROUP(conn->type) == NETCONN_TCP && conn->pcb.tcp != nullptr;
}

// The end of a connection whose receive side is gone: its pending error, taken once, else
// the end of the stream.
err_t Ended(netconn* conn)
{
    const err_t pending = netconn_err(conn);
    if (pending == ERR_OK) { return ERR_CLSD; }
    sys_arch_printf("netconn_recv_data: pending error=%d\n", pending);
    return pending;
}

bool ReceiveSideGone(netconn* conn) { return conn != nullptr && !sys_mbox_valid(&conn->recvmbox); }

}  // namespace

extern "C" {

void __wrap_icmp_input(struct pbuf* p, struct netif* inp)
{
    TellEchoReply(p, kEchoReply);
    __real_icmp_input(p, inp);
}

void __wrap_icmp6_input(struct pbuf* p, struct netif* inp)
{
    TellEchoReply(p, kEcho6Reply);
    __real_icmp6_input(p, inp);
}

void __wrap_tcp_netif_ip_addr_changed(const ip_addr_t* old_addr, const ip_addr_t* new_addr)
{
    if (!Gone(old_addr)) {
        TellTcpList(tcp_active_pcbs, old_addr);
        TellTcpList(tcp_bound_pcbs, old_addr);
    }
    __real_tcp_netif_ip_addr_changed(old_addr, new_addr);
}

void __wrap_udp_netif_ip_addr_changed(const ip_addr_t* old_addr, const ip_addr_t* new_addr)
{
    if (!Gone(old_addr) && Gone(new_addr)) {
        for (udp_pcb* pcb = udp_pcbs; pcb != nullptr; pcb = pcb->next) {
            if (ip_addr_cmp(&pcb->local_ip, old_addr) && net::IsSocketUdp(pcb)) {
                CFW_PostBearerLosingInd(static_cast<netconn*>(pcb->recv_arg));
            }
        }
    }
    __real_udp_netif_ip_addr_changed(old_addr, new_addr);
}

void __wrap_raw_netif_ip_addr_changed(const ip_addr_t* old_addr, const ip_addr_t* new_addr)
{
    if (!Gone(old_addr) && Gone(new_addr)) {
        net::ForEachSocketRaw([&](raw_pcb* pcb) {
            if (ip_addr_cmp(&pcb->local_ip, old_addr)) { CFW_PostBearerLosingInd(static_cast<netconn*>(pcb->recv_arg)); }
        });
    }
    __real_raw_netif_ip_addr_changed(old_addr, new_addr);
}

// Called by lwip_close in the closing task; the core has finished the close when it returns.
err_t __wrap_netconn_prepare_delete(struct netconn* conn)
{
    const err_t err = __real_netconn_prepare_delete(conn);
    if (err == ERR_OK) { CFW_PostCloseRSP(conn); }
    if (err == ERR_OK && conn != nullptr && conn->socket >= 1 && conn->socket <= CFW_TCPIP_MAX_SOCKET) {
        // Closed through whichever interface: its entry no longer holds an owner.
        CFW_SOCKET_MAP_T& entry = cfw_socket_map[conn->socket];
        if (entry.socket_used == conn->socket) {
            entry.socket_used = 0;
            entry.userParam = 0;
            entry.taskHandle = 0;
            entry.func = nullptr;
        }
    }
    return err;
}

err_t __wrap_netconn_shutdown(struct netconn* conn, u8_t shut_rx, u8_t shut_tx)
{
    const bool tcp = TcpWithPcb(conn);
    const err_t err = __real_netconn_shutdown(conn, shut_rx, shut_tx);
    if (err == ERR_OK && tcp && shut_tx != 0) { CFW_PostCloseRSP(conn); }
    return err;
}

struct netconn* __wrap_netconn_new_with_proto_and_callback(enum netconn_type t, u8_t proto, netconn_callback callback)
{
    netconn* conn = __real_netconn_new_with_proto_and_callback(t, proto, callback);
    net::ConnectionMade(conn);
    return conn;
}

// lwIP answers a receive once the FIN has been read (the receive mailbox is gone then), and one
// on a connection that a reset or an abort ended, with ERR_CONN or ERR_WOULDBLOCK for ever: a
// reader that waits for the end of the stream would never see it. Both are the end of the
// stream; the error that ended the connection is told once.
err_t __wrap_netconn_recv_tcp_pbuf_flags(struct netconn* conn, struct pbuf** new_buf, u8_t apiflags)
{
    if (new_buf != nullptr && ReceiveSideGone(conn)) {
        *new_buf = nullptr;
        return Ended(conn);
    }
    const err_t err = __real_netconn_recv_tcp_pbuf_flags(conn, new_buf, apiflags);
    if (conn == nullptr || conn->pcb.tcp != nullptr) { return err; }
    if (err == ERR_WOULDBLOCK || err == ERR_CONN) { return Ended(conn); }
    // The error came from the mailbox and is the pending one as well: told once.
    if (err == ERR_RST || err == ERR_ABRT) { (void)netconn_err(conn); }
    return err;
}

err_t __wrap_netconn_recv_udp_raw_netbuf_flags(struct netconn* conn, struct netbuf** new_buf, u8_t apiflags)
{
    if (new_buf != nullptr && ReceiveSideGone(conn)) {
        *new_buf = nullptr;
        return Ended(conn);
    }
    return __real_netconn_recv_udp_raw_netbuf_flags(conn, new_buf, apiflags);
}

}  // extern "C"
