// Bytes handed to each socket's connection for sending and bytes its peer acknowledged. The
// counts belong to the connection, not to the socket number: they are kept by number together
// with the connection they were counted for, a new connection (made, or accepted) clears any
// count left under its address, and a number handed out again reads 0 until its new connection
// counts.
#include <array>

#include "cfw_tcpip.h"
#include "hal_critical_section.h"
#include "net_sockets.h"

extern "C" {
// lwIP's header declares it without C linkage for C++.
#include "lwip/priv/sockets_priv.h"
}

namespace {

struct ByteCounts {
    const netconn* conn = nullptr;
    UINT32 sent = 0;
    UINT32 acked = 0;
};

std::array<ByteCounts, CFW_TCPIP_MAX_SOCKET + 1> g_counts{};

bool Valid(int s) { return s >= 1 && s <= CFW_TCPIP_MAX_SOCKET; }

// The connection socket s holds now, or NULL.
const netconn* ConnectionOf(INT32 s)
{
    const lwip_sock* sock = Valid(s) ? lwip_socket_dbg_get_socket(s) : nullptr;
    return sock != nullptr ? sock->conn : nullptr;
}

// The counts of connection conn under socket s, started afresh when s last counted another.
ByteCounts& CountsOf(int s, const netconn* conn)
{
    ByteCounts& c = g_counts[static_cast<std::size_t>(s)];
    if (c.conn != conn) { c = ByteCounts{conn, 0, 0}; }
    return c;
}

template <typename Field>
UINT32 Read(INT32 s, Field field)
{
    const netconn* conn = ConnectionOf(s);
    CriticalSection cs;
    const ByteCounts& c = g_counts[Valid(s) ? static_cast<std::size_t>(s) : 0];
    return conn != nullptr && c.conn == conn ? c.*field : 0;
}

}  // namespace

namespace net {

void ConnectionMade(const netconn* conn)
{
    if (conn == nullptr) { return; }
    CriticalSection cs;
    for (ByteCounts& c : g_counts) {
        if (c.conn == conn) { c = ByteCounts{}; }
    }
}

void AddAcked(const netconn* conn, u32_t bytes)
{
    if (conn == nullptr || !Valid(conn->socket)) { return; }
    CriticalSection cs;
    CountsOf(conn->socket, conn).acked += bytes;
}

void AddSent(INT32 s, u32_t bytes)
{
    const netconn* conn = ConnectionOf(s);
    if (conn == nullptr) { return; }
    CriticalSection cs;
    CountsOf(s, conn).sent += bytes;
}

}  // namespace net

extern "C" {

UINT32 CFW_TcpipSentSize(INT32 nSocket) { return Read(nSocket, &ByteCounts::sent); }
UINT32 CFW_TcpipAckedSize(INT32 nSocket) { return Read(nSocket, &ByteCounts::acked); }

}  // extern "C"
