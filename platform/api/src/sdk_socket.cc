// The socket and DNS family (slots 75-81, 115): non-blocking TCP and UDP sockets over the SDK's
// PDP context and name resolution, on the framework socket API. The calls run in the caller's
// task; the framework's outcomes come to the "API Main Task", which hands them to
// TCPIP_AsyncEventProcess to become the application's events.
#include <array>
#include <cstring>

#include "api_event.h"
#include "api_os.h"
#include "api_socket.h"
#include "cfw_events.h"
#include "cfw_gprs.h"
#include "cfw_tcpip.h"
#include "lwip/ip_addr.h"
#include "lwip/netdb.h"
#include "sdk_core.h"
#include "sdk_network_internal.h"

namespace {

// What the family keeps of each socket number: its kind and the destination that UDP writes go to.
struct SocketSlot {
    uint8_t kind = TCP;
    uint32_t port = 0;          // host byte order
    char destination[16] = {};  // dotted IPv4 text with its terminator
};
std::array<SocketSlot, CFW_TCPIP_MAX_SOCKET + 1> g_sockets{};

// The end of each socket number's current connection, told once. A peer's close is told at
// once; the application then closes the socket too, and the framework's answer to that close
// is no second end: it would reach the application after the next connection took the same
// number and read as that one's end. The closing task counts its closes (their answers are
// queued before the number can be handed out again); the "API Main Task" handles the events in
// order. Each counter has one writer, and a number's events come in the order they were posted.
struct SocketEnd {
    uint8_t closesAsked = 0;     // closes the framework took (the closing task's count, wraps)
    uint8_t closesAnswered = 0;  // their answers handled (the "API Main Task"'s count, wraps)
    bool peerCloseTold = false;  // the peer's close was told and no close answer has come since
};
std::array<SocketEnd, CFW_TCPIP_MAX_SOCKET + 1> g_ends{};

constexpr size_t kMaxDestinationText = sizeof(SocketSlot::destination) - 1;
constexpr size_t kMaxHostName = 255;
constexpr size_t kAddressText = 16;   // the longest dotted IPv4 text and its terminator

// Only the socket layer's numbers name a slot; anything else touches no table.
bool Valid(int socketFd) { return socketFd >= 1 && socketFd <= CFW_TCPIP_MAX_SOCKET; }

// The IPv4 socket address passed down: the length byte, family 2, port and address in network order.
CFW_TCPIP_SOCKET_ADDR Address(uint8_t length, uint32_t networkAddress, uint16_t hostPort)
{
    CFW_TCPIP_SOCKET_ADDR a{};
    a.sin_len = length;
    a.sin_family = AF_INET;
    a.sin_port = lwip_htons(hostPort);
    a.sin_addr.s_addr = networkAddress;
    return a;
}

// Binds the new socket to the SDK's PDP context's address on any port.
INT32 BindToContext(int socketFd)
{
    UINT8 length = 0;
    std::array<UINT8, CFW_GPRS_PDP_ADDR_MAX> pdp{};
    (void)CFW_GprsGetPdpAddr(Network_GetPdpContextId(), &length, pdp.data(), sdk::network::kSim);
    uint32_t own = 0;
    std::memcpy(&own, pdp.data(), sizeof own);
    CFW_TCPIP_SOCKET_ADDR local = Address(0, own, 0);
    return CFW_TcpipSocketBind(socketFd, &local, sizeof local);
}

// An address the resolver answered as dotted text; 0.0.0.0 for anything but IPv4.
void AddressText(const ip_addr_t* address, char (&text)[kAddressText])
{
    ip4_addr_t v4{};
    if (address != nullptr && IP_IS_V4_VAL(*address)) { ip4_addr_copy(v4, *ip_2_ip4(address)); }
    (void)ip4addr_ntoa_r(&v4, text, sizeof text);
}

void Send(API_Event_ID_t id, uint32_t param1 = 0, uint32_t param2 = 0, uint8_t* pParam1 = nullptr,
          uint8_t* pParam2 = nullptr)
{
    API_Event_t event{.id = id, .param1 = param1, .param2 = param2, .pParam1 = pParam1, .pParam2 = pParam2};
    if (!SendEventToAppMain(&event)) {
        // Nobody takes the blocks: they are not left behind.
        if (pParam1 != nullptr) { (void)OS_Free(pParam1); }
        if (pParam2 != nullptr) { (void)OS_Free(pParam2); }
    }
}

// The application's callback and its parameter, kept until the framework answers.
struct DnsWaiter {
    DNS_CALLBACK_FUNC_T func;
    void* param;
};
static_assert(sizeof(DnsWaiter) == 8);

// The framework's answer to DNS_GetHostByNameEX, run in the "API Main Task".
void OnDns(void* param)
{
    auto* record = static_cast<COS_EVENT*>(param);
    auto* waiter = reinterpret_cast<DnsWaiter*>(record->nParam3);
    if (waiter != nullptr) {
        waiter->func(record->nEventId == EV_CFW_DNS_RESOLV_SUC_IND ? DNS_STATUS_OK : DNS_STATUS_ERROR, waiter->param);
        (void)OS_Free(waiter);
    }
    (void)OS_Free(record);
}

// A copy of `text` with its terminator in a block of its own; NULL when there is no memory.
uint8_t* Copy(const char* text)
{
    const size_t size = std::strlen(text) + 1;
    auto* block = static_cast<uint8_t*>(OS_Malloc(size));
    if (block != nullptr) { std::memcpy(block, text, size); }
    return block;
}

// The address text of a resolved name, and in the same block a copy of the resolver's record:
// the event's param1 points to the copy, which so lives until the application frees pParam2.
struct AnswerBlock {
    char text[kAddressText];
    ip_addr_t record;
};

void OnResolved(const CFW_EVENT& ev)
{
    (void)Trace0(2, "EV_CFW_DNS_RESOLV_SUC_IND");
    const char* name = reinterpret_cast<const char*>(ev.nParam2);
    uint8_t* nameCopy = Copy(name != nullptr ? name : "");
    if (nameCopy == nullptr) {
        Send(API_EVENT_ID_MALLOC_FAILED);
        return;
    }
    auto* answer = static_cast<AnswerBlock*>(OS_Malloc(sizeof(AnswerBlock)));
    if (answer == nullptr) {
        Send(API_EVENT_ID_DNS_ERROR, 0, 0, nameCopy);
        return;
    }
    const auto* record = reinterpret_cast<const ip_addr_t*>(ev.nParam1);
    AddressText(record, answer->text);
    if (record != nullptr) { answer->record = *record; }
    // The framework's record is freed with the lookup's block once this event is sent.
    Send(API_EVENT_ID_DNS_SUCCESS, record != nullptr ? reinterpret_cast<uintptr_t>(&answer->record) : 0, 0, nameCopy,
         reinterpret_cast<uint8_t*>(answer));
}

// A failed lookup names its host, so that an application with several lookups knows which.
void OnLookupFailed(const CFW_EVENT& ev)
{
    (void)Trace0(2, "EV_CFW_DNS_RESOLV_ERR_IND");
    const char* name = reinterpret_cast<const char*>(ev.nParam2);
    Send(API_EVENT_ID_DNS_ERROR, 0, 0, name != nullptr ? Copy(name) : nullptr);
}

// A lookup's answer holds its name and address in one block that belongs to the event.
void FreeLookupBlock(const CFW_EVENT& ev)
{
    if (ev.nParam2 != 0) { COS_Free(reinterpret_cast<void*>(static_cast<uintptr_t>(ev.nParam2))); }
}

// The peer closed the connection: told, unless the application has closed the socket already
// (the answer to its close tells the end) or the end was told.
void OnPeerClose(UINT32 socket)
{
    if (socket < 1 || socket > CFW_TCPIP_MAX_SOCKET) {
        Send(API_EVENT_ID_SOCKET_CLOSED, socket);
        return;
    }
    SocketEnd& end = g_ends[socket];
    if (static_cast<uint8_t>(end.closesAsked - end.closesAnswered) != 0 || end.peerCloseTold) { return; }
    end.peerCloseTold = true;
    Send(API_EVENT_ID_SOCKET_CLOSED, socket);
}

// The answer to the application's close: the end of the connection, unless the peer's close
// told it already.
void OnCloseAnswer(UINT32 socket, bool ok, UINT32 error)
{
    bool told = false;
    if (socket >= 1 && socket <= CFW_TCPIP_MAX_SOCKET) {
        SocketEnd& end = g_ends[socket];
        if (end.closesAsked != end.closesAnswered) { ++end.closesAnswered; }
        told = end.peerCloseTold;
        end.peerCloseTold = false;
    }
    if (!ok) {
        Send(API_EVENT_ID_SOCKET_ERROR, socket, error);
    } else if (!told) {
        Send(API_EVENT_ID_SOCKET_CLOSED, socket);
    }
}

}  // namespace

void sdk::StartSocketsAfresh() { g_ends.fill(SocketEnd{}); }

extern "C" int Socket_TcpipConnect(TCP_UDP_t tcpOrUdp, const char* ip, uint16_t port)
{
    if (ip == nullptr || strnlen(ip, kMaxDestinationText + 1) > kMaxDestinationText) { return -1; }
    const bool udp = sdk::Raw(tcpOrUdp) == UDP;
    const INT32 s = CFW_TcpipSocket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, udp ? IPPROTO_UDP : IPPROTO_TCP);
    if (s < 0) { return s; }
    if (!Valid(s)) {
        (void)CFW_TcpipSocketClose(s);
        return -1;
    }
    SocketSlot& slot = g_sockets[s];
    slot.kind = udp ? UDP : TCP;
    slot.port = port;
    std::memset(slot.destination, 0, sizeof slot.destination);
    std::memcpy(slot.destination, ip, std::strlen(ip));
    const bool bound = BindToContext(s) == 0;
    if (udp && bound) { return s; }
    CFW_TCPIP_SOCKET_ADDR peer = Address(0, CFW_TcpipInetAddr(reinterpret_cast<const INT8*>(ip)), port);
    (void)CFW_TcpipSocketConnect(s, &peer, sizeof peer);
    return s;
}

extern "C" int Socket_TcpipWrite(int socketFd, uint8_t* data, uint16_t length)
{
    if (!Valid(socketFd) || data == nullptr) { return -1; }
    const SocketSlot& slot = g_sockets[socketFd];
    if (slot.kind != UDP) { return CFW_TcpipSocketSend(socketFd, data, length, 0); }
    CFW_TCPIP_SOCKET_ADDR to =
        Address(sizeof(CFW_TCPIP_SOCKET_ADDR), CFW_TcpipInetAddr(reinterpret_cast<const INT8*>(slot.destination)),
                static_cast<uint16_t>(slot.port));
    return CFW_TcpipSocketSendto(socketFd, data, length, 0, &to, sizeof to);
}

extern "C" int Socket_TcpipRead(int socketFd, uint8_t* data, uint16_t length)
{
    if (!Valid(socketFd) || data == nullptr) { return -1; }
    if (g_sockets[socketFd].kind == UDP) {
        // The sender goes into a record of its own: the stored destination stays the write's.
        CFW_TCPIP_SOCKET_ADDR from = Address(sizeof(CFW_TCPIP_SOCKET_ADDR), 0, 0);
        INT32 fromLength = sizeof from;
        return CFW_TcpipSocketRecvfrom(socketFd, data, length, 0, &from, &fromLength);
    }
    int total = 0;
    while (total < length) {
        const INT32 got =
            CFW_TcpipSocketRecv(socketFd, data + total, static_cast<UINT16>(length - total), 0);
        if (got <= 0) { break; }
        total += got;
    }
    return total;
}

extern "C" bool Socket_TcpipClose(int socketFd)
{
    if (!Valid(socketFd)) { return false; }
    ++g_ends[socketFd].closesAsked;   // before the close: its answer may be handled at once
    if (CFW_TcpipSocketClose(socketFd) == 0) { return true; }
    --g_ends[socketFd].closesAsked;
    return false;
}

extern "C" int Socket_GetLastError(void) { return CFW_TcpipGetLastError(); }

extern "C" DNS_Status_t DNS_GetHostByName(const char* domain, char* ip)
{
    if (domain == nullptr || ip == nullptr || strnlen(domain, 3) <= 2) { return DNS_STATUS_ERROR; }
    ip_addr_t address{};
    switch (CFW_Gethostbyname(const_cast<char*>(domain), &address, Network_GetPdpContextId(), sdk::network::kSim)) {
    case RESOLV_COMPLETE: {
        char text[kAddressText];
        AddressText(&address, text);
        std::memcpy(ip, text, std::strlen(text) + 1);
        return DNS_STATUS_OK;
    }
    case RESOLV_QUERY_QUEUED:
        return DNS_STATUS_WAIT;
    default:
        return DNS_STATUS_ERROR;
    }
}

extern "C" DNS_Status_t DNS_GetHostByNameEX(const char* hostname, char* ip, DNS_CALLBACK_FUNC_T func, void* param)
{
    if (hostname == nullptr || ip == nullptr || func == nullptr) { return DNS_STATUS_ERROR; }
    auto* waiter = static_cast<DnsWaiter*>(OS_Malloc(sizeof(DnsWaiter)));
    if (waiter == nullptr) { return DNS_STATUS_ERROR; }
    *waiter = DnsWaiter{func, param};
    constexpr UINT8 kNoContext = 255;
    constexpr UINT8 kNoSim = 0xFF;
    ip_addr_t address{};
    const e_resolv_result r =
        CFW_GethostbynameEX(const_cast<char*>(hostname), &address, kNoContext, kNoSim, OnDns, waiter);
    if (r == RESOLV_QUERY_QUEUED) { return DNS_STATUS_WAIT; }
    (void)OS_Free(waiter);
    if (r != RESOLV_COMPLETE) { return DNS_STATUS_ERROR; }
    char text[kAddressText];
    AddressText(&address, text);
    std::memcpy(ip, text, std::strlen(text) + 1);
    return DNS_STATUS_OK;
}

extern "C" int32_t DNS_GetHostByName2(const char* domain, char* ipOut)
{
    if (domain == nullptr || ipOut == nullptr || strnlen(domain, kMaxHostName + 1) > kMaxHostName) {
        (void)Trace0(1, "DNS_GetHostByName2 param error");
        return -1;
    }
    // The name stays in the caller's frame, so that several tasks may resolve at once.
    char name[kMaxHostName + 1];
    std::memcpy(name, domain, std::strlen(domain) + 1);
    addrinfo* list = nullptr;
    const int r = lwip_getaddrinfo(name, nullptr, nullptr, &list);
    if (r != 0) {
        (void)Trace0(1, "getaddrinfo fail,error code:%d", r);
        return r;
    }
    int32_t result = -1;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) { continue; }
        const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        ip4_addr_t v4{};
        v4.addr = in->sin_addr.s_addr;
        char text[kAddressText];
        (void)ip4addr_ntoa_r(&v4, text, sizeof text);
        std::memcpy(ipOut, text, std::strlen(text) + 1);
        result = 0;
        break;
    }
    lwip_freeaddrinfo(list);
    return result;
}

extern "C" void TCPIP_AsyncEventProcess(CFW_EVENT* pEvent)
{
    if (pEvent == nullptr) { return; }
    const CFW_EVENT& ev = *pEvent;
    const UINT32 param3 = static_cast<UINT32>(ev.nUTI) << 16 | static_cast<UINT32>(ev.nType) << 8 | ev.nFlag;
    (void)Trace0(2, "TCPIP_AsyncEventProcess cfwEvent.nEventId:%d,param1:%d, param2:%d, param3:%d",
                 static_cast<int>(ev.nEventId), static_cast<int>(ev.nParam1), static_cast<int>(ev.nParam2),
                 static_cast<int>(param3));
    const bool ok = ev.nType == 0;
    const UINT32 socket = ev.nParam1;
    switch (ev.nEventId) {
    case EV_CFW_TCPIP_SOCKET_CONNECT_RSP:
        ok ? Send(API_EVENT_ID_SOCKET_CONNECTED, socket) : Send(API_EVENT_ID_SOCKET_ERROR, socket, ev.nParam2);
        return;
    case EV_CFW_TCPIP_SOCKET_CLOSE_RSP:
        OnCloseAnswer(socket, ok, ev.nParam2);
        return;
    case EV_CFW_TCPIP_SOCKET_SEND_RSP:
        if (ok) { Send(API_EVENT_ID_SOCKET_SENT, socket); }
        return;
    case EV_CFW_TCPIP_REV_DATA_IND:
        (void)Trace0(2, "EV_CFW_TCPIP_REV_DATA_IND");
        Send(API_EVENT_ID_SOCKET_RECEIVED, socket, ev.nParam2);
        return;
    case EV_CFW_TCPIP_CLOSE_IND:
        if (ok) { OnPeerClose(socket); }
        return;
    case EV_CFW_TCPIP_ERR_IND:
        Send(API_EVENT_ID_SOCKET_ERROR, socket, ev.nParam2);
        return;
    case EV_CFW_ICMP_DATA_IND:
        return;
    case EV_CFW_DNS_RESOLV_SUC_IND:
        OnResolved(ev);
        FreeLookupBlock(ev);
        return;
    case EV_CFW_DNS_RESOLV_ERR_IND:
        OnLookupFailed(ev);
        FreeLookupBlock(ev);
        return;
    default:
        (void)Trace0(10, "TCPIP unexpect asynchrous event/response");
        return;
    }
}
