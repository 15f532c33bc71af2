// The framework socket API's side in the core: the hook that turns core events into socket
// events, the connect, close and bearer indications, ping replies, and delivery to the owner
// task recorded in the socket map (as an OS event, or as a record to the owner's callback).
#include <cstdint>

#include "cfw_events.h"
#include "cfw_tcpip.h"
#include "lwip/api.h"
#include "lwip/tcp.h"
#include "net_sockets.h"

extern "C" {

// Turns what happens to a connection in lwIP into an event for the task that owns its socket. TCP,
// UDP and RAW events enter through lwip_tcp_event and SocketEventOf, the connect, close and bearer
// indications through Indicate; both paths end in sys_post_event_to_APP, which looks the owner up
// in this map and hands over to Deliver. Ping replies go to Deliver directly. Events for a socket
// without an entry are dropped, and where a status changes it is set before the event is posted,
// so the owner finds the new one.
CFW_SOCKET_MAP_T cfw_socket_map[CFW_TCPIP_MAX_SOCKET + 1];

}

namespace {

// The map entry that holds socket s, or NULL.
CFW_SOCKET_MAP_T* Holding(int s)
{
    // Connections without a socket number, such as -1, are turned away before the array is
    // indexed.
    if (s < 1 || s > CFW_TCPIP_MAX_SOCKET || cfw_socket_map[s].socket_used != s) { return nullptr; }
    return &cfw_socket_map[s];
}

void Deliver(const CFW_SOCKET_MAP_T& entry, const COS_EVENT& ev)
{
    if (entry.taskHandle == 0) { return; }
    if (entry.func != nullptr) {
        // The callback gets a heap copy because ev may be gone by the time it runs. Once
        // COS_TaskCallback accepts the record it is no longer freed here; only a refused one is.
        auto* record = static_cast<COS_EVENT*>(COS_Malloc(sizeof(COS_EVENT), 0));
        if (record == nullptr) { return; }
        *record = ev;
        if (!COS_TaskCallback(entry.taskHandle, entry.func, record)) { (void)COS_Free(record); }
        return;
    }
    COS_EVENT copy = ev;
    (void)COS_SendEvent(entry.taskHandle, &copy, COS_WAIT_FOREVER, 0);
}

void Indicate(netconn* conn, const char* name, socket_status_t status, UINT32 event)
{
    if (conn == nullptr) { return; }
    CFW_SOCKET_MAP_T* entry = Holding(conn->socket);
    // The trace comes before the entry check, so dropped indications show up as well; -1 stands
    // for a number outside the map.
    sys_arch_printf("%s sockedid=%d, socket_used=%d", name, conn->socket,
                    conn->socket >= 1 && conn->socket <= CFW_TCPIP_MAX_SOCKET ? static_cast<int>(cfw_socket_map[conn->socket].socket_used) : -1);
    if (entry == nullptr) { return; }
    entry->status = status;
    sys_post_event_to_APP(event, static_cast<UINT32>(conn->socket), 0, entry->userParam);
}

}  // namespace

namespace net {

// The second event parameter depends on the case: a byte count for sent and received data, an
// error code for close and error, 0 for accept and connect.
void SocketEventOf(netconn* conn, int event, u16_t size, bool withData, err_t err)
{
    if (conn == nullptr) { return; }
    CFW_SOCKET_MAP_T* entry = Holding(conn->socket);
    if (entry == nullptr) { return; }
    const auto socket = static_cast<UINT32>(conn->socket);
    switch (event) {
    case kAccept:
        sys_post_event_to_APP(EV_CFW_TCPIP_NEW_CONN_IND, socket, 0, entry->userParam);
        break;
    case kSent:
        sys_post_event_to_APP(EV_CFW_TCPIP_SOCKET_SEND_RSP, socket, size, entry->userParam);
        break;
    case kRecv:
        if (withData) {
            sys_post_event_to_APP(EV_CFW_TCPIP_REV_DATA_IND, socket, size, entry->userParam);
        } else {
            entry->status = CFW_SOCKET_CLOSING;
            // The stored error is taken and cleared, so it is reported once. It travels
            // sign-extended: -14 arrives as 0xFFFFFFF2, and a cast to a signed 32-bit type
            // restores it.
            const err_t pending = conn->pending_err;
            conn->pending_err = ERR_OK;
            sys_post_event_to_APP(EV_CFW_TCPIP_CLOSE_IND, socket, static_cast<UINT32>(static_cast<INT32>(pending)),
                                  entry->userParam);
        }
        break;
    case kConnected:
        entry->status = CFW_SOCKET_CONNECTED;
        sys_post_event_to_APP(EV_CFW_TCPIP_SOCKET_CONNECT_RSP, socket, 0, entry->userParam);
        break;
    case kPoll:
        break;
    // The entry's status stays as it was; only the event carries the error.
    case kErr:
        sys_post_event_to_APP(EV_CFW_TCPIP_ERR_IND, socket, static_cast<UINT32>(static_cast<INT32>(err)), entry->userParam);
        break;
    default:
        sys_arch_printf("lwip_tcp_event unprocessed event:%d", event);
        break;
    }
}

}  // namespace net

extern "C" {

err_t lwip_tcp_event(void* arg, struct tcp_pcb* pcb, int lwip_event, struct pbuf* p, u16_t size, err_t err)
{
    sys_arch_printf("lwip_tcp_event conn=0x%x,lwip_event:%d,pcb:0x%x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(arg)),
                    lwip_event, static_cast<unsigned>(reinterpret_cast<uintptr_t>(pcb)));
    if (arg == nullptr) { return err; }
    // TCP control blocks that serve no socket stop here, before arg is treated as a netconn.
    if (pcb != nullptr && !net::IsForSocket(pcb)) { return err; }
    if (pcb == nullptr) { sys_arch_printf("lwip_tcp_event UDP event"); }
    auto* conn = static_cast<netconn*>(arg);
    // Counted before the event goes out, so an owner that asks for the acknowledged size on that
    // event finds these bytes included.
    if (lwip_event == net::kSent) { net::AddAcked(conn, size); }
    // For received data the size is that of the whole pbuf chain: 1460 and 540 bytes give 2000. A
    // receive event without a pbuf means the peer has closed.
    net::SocketEventOf(conn, lwip_event, p != nullptr ? p->tot_len : size, p != nullptr, err);
    return err;
}

void CFW_PostConnectRSP(struct netconn* conn)
{
    Indicate(conn, "CFW_PostConnectRSP", CFW_SOCKET_CONNECTED, EV_CFW_TCPIP_SOCKET_CONNECT_RSP);
}

void CFW_PostCloseRSP(struct netconn* conn)
{
    Indicate(conn, "CFW_PostCloseRSP", CFW_SOCKET_COLSED, EV_CFW_TCPIP_SOCKET_CLOSE_RSP);
}

void CFW_PostBearerLosingInd(struct netconn* conn)
{
    if (conn == nullptr) {
        sys_arch_printf("CFW_PostBearerLosingInd conn is NULL");
        return;
    }
    Indicate(conn, "CFW_PostBearerLosingInd", CFW_SOCKET_BEARER_LOSING, EV_CFW_TCPIP_BEARER_LOSING_IND);
}

void sys_post_ICMPevent_to_APP(UINT32 nsocketId, UINT32 nParam1, UINT32 nParam2)
{
    if (nsocketId < 1 || nsocketId > CFW_TCPIP_MAX_SOCKET) { return; }
    const CFW_SOCKET_MAP_T* entry = Holding(static_cast<int>(nsocketId));
    if (entry == nullptr) { return; }
    // Not sent through sys_post_event_to_APP, which takes nParam1 as the socket number; here both
    // parameters are the caller's own values.
    Deliver(*entry, COS_EVENT{EV_CFW_ICMP_DATA_IND, nParam1, nParam2, entry->userParam});
}

void sys_post_event_to_APP(UINT32 nEventId, UINT32 nParam1, UINT32 nParam2, UINT32 nParam3)
{
    sys_arch_printf("sys_post_event_to_APP:%x,event:%d,nParam1:%d,nParam2:%d,nParam3:%d", static_cast<unsigned>(nEventId),
                    static_cast<int>(nEventId), static_cast<int>(nParam1), static_cast<int>(nParam2), static_cast<int>(nParam3));
    // nParam1 must be the socket number, since it alone selects the owner.
    const CFW_SOCKET_MAP_T* entry = Holding(static_cast<int>(nParam1));
    if (entry != nullptr) { Deliver(*entry, COS_EVENT{nEventId, nParam1, nParam2, nParam3}); }
}

}  // extern "C"
