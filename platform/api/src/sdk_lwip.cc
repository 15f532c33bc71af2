// The TCP/IP core's BSD family (slots 82-114) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" int sdk_lwip_accept(int s, struct sockaddr* addr, sdk_socklen_t* addrlen)
{
    return sdk::NotSupported("TCP/IP core", "lwip_accept", int{-1});
}

extern "C" int sdk_lwip_bind(int s, const struct sockaddr* name, sdk_socklen_t namelen)
{
    return sdk::NotSupported("TCP/IP core", "lwip_bind", int{-1});
}

extern "C" int sdk_lwip_shutdown(int s, int how) { return sdk::NotSupported("TCP/IP core", "lwip_shutdown", int{-1}); }

extern "C" int sdk_lwip_getpeername(int s, struct sockaddr* name, sdk_socklen_t* namelen)
{
    return sdk::NotSupported("TCP/IP core", "lwip_getpeername", int{-1});
}

extern "C" int sdk_lwip_getsockname(int s, struct sockaddr* name, sdk_socklen_t* namelen)
{
    return sdk::NotSupported("TCP/IP core", "lwip_getsockname", int{-1});
}

extern "C" int sdk_lwip_getsockopt(int s, int level, int optname, void* optval, sdk_socklen_t* optlen)
{
    return sdk::NotSupported("TCP/IP core", "lwip_getsockopt", int{-1});
}

extern "C" int sdk_lwip_setsockopt(int s, int level, int optname, const void* optval, sdk_socklen_t optlen)
{
    return sdk::NotSupported("TCP/IP core", "lwip_setsockopt", int{-1});
}

extern "C" int sdk_lwip_close(int s) { return sdk::NotSupported("TCP/IP core", "lwip_close", int{-1}); }

extern "C" int sdk_lwip_connect(int s, const struct sockaddr* name, sdk_socklen_t namelen)
{
    return sdk::NotSupported("TCP/IP core", "lwip_connect", int{-1});
}

extern "C" int sdk_lwip_listen(int s, int backlog) { return sdk::NotSupported("TCP/IP core", "lwip_listen", int{-1}); }

extern "C" int sdk_lwip_recv(int s, void* mem, size_t len, int flags)
{
    return sdk::NotSupported("TCP/IP core", "lwip_recv", int{-1});
}

extern "C" int sdk_lwip_read(int s, void* mem, size_t len)
{
    return sdk::NotSupported("TCP/IP core", "lwip_read", int{-1});
}

extern "C" int sdk_lwip_recvfrom(int s, void* mem, size_t len, int flags, struct sockaddr* from, sdk_socklen_t* fromlen)
{
    return sdk::NotSupported("TCP/IP core", "lwip_recvfrom", int{-1});
}

extern "C" int sdk_lwip_recvmsg(int s, struct msghdr* message, int flags)
{
    return sdk::NotSupported("TCP/IP core", "lwip_recvmsg", int{-1});
}

extern "C" int sdk_lwip_send(int s, const void* dataptr, size_t size, int flags)
{
    return sdk::NotSupported("TCP/IP core", "lwip_send", int{-1});
}

extern "C" int sdk_lwip_sendmsg(int s, const struct msghdr* message, int flags)
{
    return sdk::NotSupported("TCP/IP core", "lwip_sendmsg", int{-1});
}

extern "C" int sdk_lwip_sendto(int s, const void* dataptr, size_t size, int flags, const struct sockaddr* to, sdk_socklen_t tolen)
{
    return sdk::NotSupported("TCP/IP core", "lwip_sendto", int{-1});
}

extern "C" int sdk_lwip_socket(int domain, int type, int protocol)
{
    return sdk::NotSupported("TCP/IP core", "lwip_socket", int{-1});
}

extern "C" int sdk_lwip_write(int s, const void* dataptr, size_t size)
{
    return sdk::NotSupported("TCP/IP core", "lwip_write", int{-1});
}

extern "C" int sdk_lwip_writev(int s, const struct iovec* iov, int iovcnt)
{
    return sdk::NotSupported("TCP/IP core", "lwip_writev", int{-1});
}

extern "C" int sdk_lwip_select(int maxfdp1, struct sdk_fd_set* readset, struct sdk_fd_set* writeset, struct sdk_fd_set* exceptset, struct timeval* timeout)
{
    return sdk::NotSupported("TCP/IP core", "lwip_select", int{-1});
}

extern "C" int sdk_lwip_ioctl(int s, long cmd, void* argp)
{
    return sdk::NotSupported("TCP/IP core", "lwip_ioctl", int{-1});
}

extern "C" int sdk_lwip_fcntl(int s, int cmd, int val)
{
    return sdk::NotSupported("TCP/IP core", "lwip_fcntl", int{-1});
}

extern "C" char* sdk_ip6addr_ntoa_r(const struct ip6_addr* addr, char* buf, int buflen)
{
    return sdk::NotSupported("TCP/IP core", "ip6addr_ntoa_r", nullptr);
}

extern "C" char* sdk_ip4addr_ntoa_r(const struct ip4_addr* addr, char* buf, int buflen)
{
    return sdk::NotSupported("TCP/IP core", "ip4addr_ntoa_r", nullptr);
}

extern "C" char* sdk_ip6addr_ntoa(const struct ip6_addr* addr)
{
    return sdk::NotSupported("TCP/IP core", "ip6addr_ntoa", nullptr);
}

extern "C" char* sdk_ip4addr_ntoa(const struct ip4_addr* addr)
{
    return sdk::NotSupported("TCP/IP core", "ip4addr_ntoa", nullptr);
}

extern "C" int sdk_ip6addr_aton(const char* cp, struct ip6_addr* addr)
{
    return sdk::NotSupported("TCP/IP core", "ip6addr_aton", int{-1});
}

extern "C" int sdk_ip4addr_aton(const char* cp, struct ip4_addr* addr)
{
    return sdk::NotSupported("TCP/IP core", "ip4addr_aton", int{-1});
}

// Byte order needs no TCP/IP core: the network's order is big-endian.
extern "C" uint16_t sdk_lwip_htons(uint16_t n) { return __builtin_bswap16(n); }

extern "C" uint32_t sdk_lwip_htonl(uint32_t n) { return __builtin_bswap32(n); }

extern "C" const char* sdk_lwip_strerr(sdk_err_t err)
{
    return sdk::NotSupported("TCP/IP core", "lwip_strerr", nullptr);
}

extern "C" int sdk_err_to_errno(sdk_err_t err) { return sdk::NotSupported("TCP/IP core", "err_to_errno", int{-1}); }
