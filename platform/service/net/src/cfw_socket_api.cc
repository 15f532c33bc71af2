// The framework socket calls, in the calling task: the socket layer's calls made non-blocking,
// with would-block and in-progress outcomes turned into 0, and the map of each socket's owner.
#include <cerrno>
#include <initializer_list>

#include "cfw_tcpip.h"
#include "hal_critical_section.h"
#include "lwip/inet.h"
#include "lwip/sockets.h"
#include "net_sockets.h"

namespace {

// Each call passes to lwIP and shares one state with the core's event side, cfw_socket_map, where
// a socket's number is also its index. Creating a socket records the owner there, connect and
// close mark the status before lwIP starts work, and a finished close frees the entry. Because 0
// can mean "still pending", the real outcome reaches the owner later as an event.
bool Valid(INT32 s) { return s >= 1 && s <= CFW_TCPIP_MAX_SOCKET; }

// A free entry has socket_used 0, which matches no valid number, so closed sockets give NULL here.
CFW_SOCKET_MAP_T* Holding(INT32 s)
{
    return Valid(s) && cfw_socket_map[s].socket_used == s ? &cfw_socket_map[s] : nullptr;
}

// -1 with one of the errno values listed: the operation goes on, 0.
INT32 NotYetIsZero(INT32 result, std::initializer_list<int> pending)
{
    if (result != -1) { return result; }
    for (int e : pending) {
        if (hx_net_errno == e) { return 0; }
    }
    return -1;
}

// The socket layer reads an address it is given before it checks it.
bool AddressGiven(const CFW_TCPIP_SOCKET_ADDR* address)
{
    if (address != nullptr) { return true; }
    hx_net_errno = EFAULT;
    return false;
}

}  // namespace

extern "C" {

// The answer is the same whichever task calls, so g_hCosMmiTask gets the events of each socket
// made here.
HANDLE getRequestTaskHandle(void)
{
    return g_hCosMmiTask;
}

int CFW_TcpipGetLastError(void)
{
    return hx_net_errno;
}

INT32 CFW_TcpipSocketEX(UINT8 nDomain, UINT8 nType, UINT8 nProtocol, COS_CALLBACK_FUNC_T func, UINT32 nUserParam)
{
    const int s = lwip_socket(nDomain, nType, nProtocol);
    // Failures return before the map is touched; 0 is refused too, since socket_used 0 marks a
    // free entry.
    if (s < 1) { return s; }
    {
        // A number handed out again takes its entry over, whoever held it.
        CriticalSection cs;
        cfw_socket_map[s] = CFW_SOCKET_MAP_T{s, CFW_SOCKET_NONE, nUserParam, getRequestTaskHandle(), func};
    }
    int on = 1;
    (void)lwip_ioctl(s, static_cast<long>(FIONBIO), &on);
    return s;
}

INT32 CFW_TcpipSocket(UINT8 nDomain, UINT8 nType, UINT8 nProtocol)
{
    return CFW_TcpipSocketEX(nDomain, nType, nProtocol, nullptr, 0);
}

INT32 CFW_TcpipSocketConnect(INT32 nSocket, CFW_TCPIP_SOCKET_ADDR* pName, UINT8 nNameLen)
{
    if (!AddressGiven(pName)) { return -1; }
    // Set before lwip_connect, because the connected event may come before that call returns; set
    // afterwards, this would overwrite CFW_SOCKET_CONNECTED.
    if (CFW_SOCKET_MAP_T* entry = Holding(nSocket)) { entry->status = CFW_SOCKET_CONNECTING; }
    const int r = lwip_connect(nSocket, reinterpret_cast<const sockaddr*>(pName), nNameLen);
    return r == 0 || hx_net_errno == EINPROGRESS ? 0 : -1;
}

INT32 CFW_TcpipSocketBind(INT32 nSocket, CFW_TCPIP_SOCKET_ADDR* pName, UINT8 nNameLen)
{
    if (!AddressGiven(pName)) { return -1; }
    return NotYetIsZero(lwip_bind(nSocket, reinterpret_cast<const sockaddr*>(pName), nNameLen), {EINPROGRESS});
}

INT32 CFW_TcpipSocketSend(INT32 nSocket, UINT8* pData, UINT16 nDataSize, UINT32 nFlags)
{
    const INT32 r = NotYetIsZero(lwip_send(nSocket, pData, nDataSize, static_cast<int>(nFlags)), {EAGAIN, EINPROGRESS});
    // Only accepted bytes count: if 1000 of 1460 are taken, 1000 is added, and a pending send adds
    // nothing.
    if (r > 0) { net::AddSent(nSocket, static_cast<u32_t>(r)); }
    return r;
}

INT32 CFW_TcpipSocketSendto(INT32 nSocket, void* pData, UINT16 nDataSize, UINT32 nFlags, CFW_TCPIP_SOCKET_ADDR* to,
                            INT32 tolen)
{
    const INT32 r = NotYetIsZero(lwip_sendto(nSocket, pData, nDataSize, static_cast<int>(nFlags),
                                             reinterpret_cast<const sockaddr*>(to), static_cast<socklen_t>(tolen)),
                                 {EAGAIN, EINPROGRESS});
    if (r > 0) { net::AddSent(nSocket, static_cast<u32_t>(r)); }
    return r;
}

INT32 CFW_TcpipSocketRecvfrom(INT32 nSocket, void* pMem, INT32 nLen, UINT32 nFlags, CFW_TCPIP_SOCKET_ADDR* from,
                              INT32* fromlen)
{
    // A negative length cast to size_t would become a huge buffer size.
    if (nLen < 0) {
        hx_net_errno = EINVAL;
        return -1;
    }
    // lwIP reads the room from len and writes the address length back; a missing, zero or negative
    // *fromlen counts as no room.
    socklen_t len = fromlen != nullptr && *fromlen > 0 ? static_cast<socklen_t>(*fromlen) : 0;
    const INT32 r = lwip_recvfrom(nSocket, pMem, static_cast<size_t>(nLen), static_cast<int>(nFlags),
                                  reinterpret_cast<sockaddr*>(from), from != nullptr && fromlen != nullptr ? &len : nullptr);
    if (fromlen != nullptr && from != nullptr) { *fromlen = static_cast<INT32>(len); }
    // A 0 here means either no data yet or the end of the stream, so the return value alone does
    // not tell them apart.
    return NotYetIsZero(r, {EAGAIN});
}

INT32 CFW_TcpipSocketRecv(INT32 nSocket, UINT8* pData, UINT16 nDataSize, UINT32 nFlags)
{
    return CFW_TcpipSocketRecvfrom(nSocket, pData, nDataSize, nFlags, nullptr, nullptr);
}

INT32 CFW_TcpipSocketClose(INT32 nSocket)
{
    if (CFW_SOCKET_MAP_T* entry = Holding(nSocket)) { entry->status = CFW_SOCKET_CLOSING; }
    const int r = lwip_close(nSocket);
    // A close still in progress counts as done; any other failure returns with the owner still
    // recorded.
    if (r != 0 && !(r == -1 && hx_net_errno == EINPROGRESS)) { return r; }
    if (Valid(nSocket)) {
        CriticalSection cs;
        CFW_SOCKET_MAP_T& entry = cfw_socket_map[nSocket];
        if (entry.socket_used == nSocket) {
            // From here Holding finds no entry, so late events for this number are dropped.
            entry.socket_used = 0;
            entry.userParam = 0;
            entry.taskHandle = 0;
            entry.func = nullptr;
        }
    }
    return 0;
}

UINT32 CFW_TcpipInetAddr(const INT8* cp)
{
    if (cp == nullptr) { return IPADDR_NONE; }
    return ipaddr_addr(reinterpret_cast<const char*>(cp));
}

}  // extern "C"
