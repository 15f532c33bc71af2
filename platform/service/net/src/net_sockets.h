// What the socket hooks, the wraps and the framework socket API share inside the core.
#pragma once

#include "lwip/api.h"
#include "lwip/tcp.h"

namespace net {

// lwIP's event numbers of the TCP event interface, which the framework's hook takes.
enum SocketEvent : int { kAccept = 0, kSent = 1, kRecv = 2, kConnected = 3, kPoll = 4, kErr = 5 };

// Whether a TCP control block belongs to a socket (its netconn installed its callbacks on it).
bool IsForSocket(const tcp_pcb* pcb);
// Whether a UDP or RAW control block's receive argument is a socket layer connection.
bool IsSocketUdp(const struct udp_pcb* pcb);
bool IsSocketRaw(const struct raw_pcb* pcb);
// The RAW control blocks of sockets (lwIP keeps its list to itself), for the bearer-lost check.
template <typename F> void ForEachSocketRaw(F f);
extern struct raw_pcb* g_socketRaw[MEMP_NUM_NETCONN];

// A socket event of connection conn (pcb known to be a socket's, or a datagram): the hook.
void SocketEventOf(netconn* conn, int event, u16_t size, bool withData, err_t err);

// A connection was made (created, or accepted): it starts with no bytes counted.
void ConnectionMade(const netconn* conn);
// Adds to the bytes the peer of a socket's connection acknowledged, and to those handed to
// socket s's connection for sending (byte_counters.cc).
void AddAcked(const netconn* conn, u32_t bytes);
void AddSent(INT32 s, u32_t bytes);

}  // namespace net

template <typename F>
void net::ForEachSocketRaw(F f)
{
    for (raw_pcb* pcb : g_socketRaw) {
        if (pcb != nullptr) { f(pcb); }
    }
}
