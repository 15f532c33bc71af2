// The TCP/IP core's BSD family (slots 82-114): the socket layer's own calls, reached by the
// application through the table. The application's records (socket addresses, descriptor sets
// with socket s in bit s - 1, time values) are the core's.
#include <cerrno>
#include <cstddef>
#include <iterator>

#include "api_socket.h"
#include "lwip/err.h"
#include "lwip/inet.h"
#include "lwip/ip_addr.h"
#include "lwip/sockets.h"

static_assert(sizeof(lwip_fd_set) == 1, "eight sockets: one byte of the descriptor set");

namespace {

// Views the application's set in place, without a copy, so the bits lwip_select writes land in the
// caller's set. Null stays null, which select takes as a set left out.
lwip_fd_set* Set(sdk_fd_set* set) { return reinterpret_cast<lwip_fd_set*>(set); }
// The core reads and writes the caller's own length through this pointer; null stays null.
socklen_t* Len(sdk_socklen_t* len) { return reinterpret_cast<socklen_t*>(len); }

// The socket layer reads an address (or its length) it is given before it checks it.
bool Given(const void* p)
{
    if (p != nullptr) { return true; }
    // With the -1 its callers return, this gives the BSD form of a failed call: a result of -1 and
    // the reason in the error number.
    hx_net_errno = EFAULT;
    return false;
}

// lwIP's texts of its error codes (its own table is built only with its debug output).
constexpr const char* kErrText[] = {
    "Ok.",                    "Out of memory error.",     "Buffer error.",        "Timeout.",
    "Routing problem.",       "Operation in progress.",   "Illegal value.",       "Operation would block.",
    "Address in use.",        "Already connecting.",      "Already connected.",   "Not connected.",
    "Low-level netif error.", "Connection aborted.",      "Connection reset.",    "Connection closed.",
    "Illegal argument.",
};

}  // namespace

// Len casts pointers between these two types. With different sizes the core would read or write
// beyond the caller's variable, or only part of it.
static_assert(sizeof(sdk_socklen_t) == sizeof(socklen_t));

extern "C" {

// The peer's address is optional in accept, so neither pointer goes through Given.
int sdk_lwip_accept(int s, struct sockaddr* addr, sdk_socklen_t* addrlen) { return lwip_accept(s, addr, Len(addrlen)); }
int sdk_lwip_bind(int s, const struct sockaddr* name, sdk_socklen_t namelen)
{
    return Given(name) ? lwip_bind(s, name, namelen) : -1;
}
int sdk_lwip_shutdown(int s, int how) { return lwip_shutdown(s, how); }
int sdk_lwip_getpeername(int s, struct sockaddr* name, sdk_socklen_t* namelen)
{
    // Both pointers are needed here, one for the address and one for its length. If either is
    // null, the core is not called and the answer is -1 with EFAULT.
    return Given(name) && Given(namelen) ? lwip_getpeername(s, name, Len(namelen)) : -1;
}

int sdk_lwip_getsockname(int s, struct sockaddr* name, sdk_socklen_t* namelen)
{
    return Given(name) && Given(namelen) ? lwip_getsockname(s, name, Len(namelen)) : -1;
}

int sdk_lwip_getsockopt(int s, int level, int optname, void* optval, sdk_socklen_t* optlen)
{
    return lwip_getsockopt(s, level, optname, optval, Len(optlen));
}

int sdk_lwip_setsockopt(int s, int level, int optname, const void* optval, sdk_socklen_t optlen)
{
    return lwip_setsockopt(s, level, optname, optval, optlen);
}

int sdk_lwip_close(int s) { return lwip_close(s); }
int sdk_lwip_connect(int s, const struct sockaddr* name, sdk_socklen_t namelen)
{
    return Given(name) ? lwip_connect(s, name, namelen) : -1;
}
int sdk_lwip_listen(int s, int backlog) { return lwip_listen(s, backlog); }
// The core's ssize_t is narrowed to the table's int here and in the other transfer calls; a
// failure's -1 keeps its value.
int sdk_lwip_recv(int s, void* mem, size_t len, int flags) { return static_cast<int>(lwip_recv(s, mem, len, flags)); }
int sdk_lwip_read(int s, void* mem, size_t len) { return static_cast<int>(lwip_read(s, mem, len)); }

int sdk_lwip_recvfrom(int s, void* mem, size_t len, int flags, struct sockaddr* from, sdk_socklen_t* fromlen)
{
    // The sender's address is optional, so both pointers may be null and are passed on without
    // Given.
    return static_cast<int>(lwip_recvfrom(s, mem, len, flags, from, Len(fromlen)));
}

int sdk_lwip_recvmsg(int s, struct msghdr* message, int flags) { return static_cast<int>(lwip_recvmsg(s, message, flags)); }
int sdk_lwip_send(int s, const void* dataptr, size_t size, int flags) { return static_cast<int>(lwip_send(s, dataptr, size, flags)); }
int sdk_lwip_sendmsg(int s, const struct msghdr* message, int flags) { return static_cast<int>(lwip_sendmsg(s, message, flags)); }

int sdk_lwip_sendto(int s, const void* dataptr, size_t size, int flags, const struct sockaddr* to, sdk_socklen_t tolen)
{
    return static_cast<int>(lwip_sendto(s, dataptr, size, flags, to, tolen));
}

int sdk_lwip_socket(int domain, int type, int protocol) { return lwip_socket(domain, type, protocol); }
int sdk_lwip_write(int s, const void* dataptr, size_t size) { return static_cast<int>(lwip_write(s, dataptr, size)); }
int sdk_lwip_writev(int s, const struct iovec* iov, int iovcnt) { return static_cast<int>(lwip_writev(s, iov, iovcnt)); }

int sdk_lwip_select(int maxfdp1, struct sdk_fd_set* readset, struct sdk_fd_set* writeset, struct sdk_fd_set* exceptset,
                    struct timeval* timeout)
{
    // The sets are both input and output: on return they hold the ready sockets, so a caller that
    // loops must fill them again before each call. A null timeout waits without limit.
    return lwip_select(maxfdp1, Set(readset), Set(writeset), Set(exceptset), timeout);
}

int sdk_lwip_ioctl(int s, long cmd, void* argp) { return lwip_ioctl(s, cmd, argp); }
int sdk_lwip_fcntl(int s, int cmd, int val) { return lwip_fcntl(s, cmd, val); }

// The two _r forms write into the caller's buffer of buflen bytes and return null when the text
// does not fit.
char* sdk_ip6addr_ntoa_r(const struct ip6_addr* addr, char* buf, int buflen) { return ip6addr_ntoa_r(addr, buf, buflen); }
char* sdk_ip4addr_ntoa_r(const struct ip4_addr* addr, char* buf, int buflen) { return ip4addr_ntoa_r(addr, buf, buflen); }
// The forms without a buffer return lwIP's own static one, which the next call of the same
// function overwrites; a caller must copy the text to keep it.
char* sdk_ip6addr_ntoa(const struct ip6_addr* addr) { return ip6addr_ntoa(addr); }
char* sdk_ip4addr_ntoa(const struct ip4_addr* addr) { return ip4addr_ntoa(addr); }
// The aton pair answers 1 for a valid text and 0 otherwise, not the 0 or -1 of the socket calls.
int sdk_ip6addr_aton(const char* cp, struct ip6_addr* addr) { return ip6addr_aton(cp, addr); }
int sdk_ip4addr_aton(const char* cp, struct ip4_addr* addr) { return ip4addr_aton(cp, addr); }

// Byte order needs no TCP/IP core: the network's order is big-endian.
uint16_t sdk_lwip_htons(uint16_t n) { return __builtin_bswap16(n); }
// The swap is right for a little-endian processor: 0x0A000001 becomes 0x0100000A. Swapping twice
// restores the value, so the same call also converts from network order.
uint32_t sdk_lwip_htonl(uint32_t n) { return __builtin_bswap32(n); }

const char* sdk_lwip_strerr(sdk_err_t err)
{
    // lwIP's codes are zero or negative, so the negated code is the index into kErrText, whose
    // order must follow the codes. For example, -3 gives index 3, "Timeout.", and -16 the last
    // entry. A positive code gives a negative index and, like -17 and below, gets the unknown
    // text.
    const int index = -err;
    if (index < 0 || index >= static_cast<int>(std::size(kErrText))) { return "Unknown error."; }
    return kErrText[index];
}

int sdk_err_to_errno(sdk_err_t err) { return err_to_errno(err); }

}  // extern "C"
