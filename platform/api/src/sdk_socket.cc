// The socket and DNS family (slots 75-81, 115) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" int Socket_TcpipConnect(TCP_UDP_t tcpOrUdp, const char* ip, uint16_t port)
{
    return sdk::NotSupported("socket", "Socket_TcpipConnect", int{-1});
}

extern "C" int Socket_TcpipWrite(int socketFd, uint8_t* data, uint16_t length)
{
    return sdk::NotSupported("socket", "Socket_TcpipWrite", int{-1});
}

extern "C" int Socket_TcpipRead(int socketFd, uint8_t* data, uint16_t length)
{
    return sdk::NotSupported("socket", "Socket_TcpipRead", int{-1});
}

extern "C" bool Socket_TcpipClose(int socketFd) { return sdk::NotSupported("socket", "Socket_TcpipClose", false); }

extern "C" DNS_Status_t DNS_GetHostByName(const char* domain, char* ip)
{
    return sdk::NotSupported("socket", "DNS_GetHostByName", DNS_STATUS_ERROR);
}

extern "C" DNS_Status_t DNS_GetHostByNameEX(const char* hostname, char* ip, DNS_CALLBACK_FUNC_T func, void* param)
{
    return sdk::NotSupported("socket", "DNS_GetHostByNameEX", DNS_STATUS_ERROR);
}

extern "C" int32_t DNS_GetHostByName2(const char* domain, char* ipOut)
{
    return sdk::NotSupported("socket", "DNS_GetHostByName2", int32_t{-1});
}

extern "C" int Socket_GetLastError(void) { return sdk::NotSupported("socket", "Socket_GetLastError", int{-1}); }
