// mbedTLS's network layer on the firmware's own sockets. The installed library brings one on the
// host's sockets; these definitions answer every call TLS makes first, so that object is never
// linked and no TLS connection leaves through the host. Blocking calls wait in the caller's task
// while the core works in "CFW", as every socket call does. Clients only: no bind or accept.
#include <cstdio>
#include <cstring>

#include "lwip/netdb.h"
#include "lwip/sockets.h"
#include "mbedtls/net_sockets.h"
#include "mbedtls/ssl.h"

extern "C" int hx_net_errno;

namespace {

// A socket call failed: whether it would only have had to wait.
bool WouldBlock()
{
    return hx_net_errno == EAGAIN || hx_net_errno == EWOULDBLOCK || hx_net_errno == EINPROGRESS ||
           hx_net_errno == EINTR;
}

// The error a failed receive or send reports to TLS.
int IoError(int failed)
{
    if (WouldBlock()) { return failed == MBEDTLS_ERR_NET_RECV_FAILED ? MBEDTLS_ERR_SSL_WANT_READ : MBEDTLS_ERR_SSL_WANT_WRITE; }
    if (hx_net_errno == EPIPE || hx_net_errno == ECONNRESET || hx_net_errno == ENOTCONN) { return MBEDTLS_ERR_NET_CONN_RESET; }
    return failed;
}

bool Open(const mbedtls_net_context* ctx) { return ctx != nullptr && ctx->fd >= 0; }

}  // namespace

extern "C" {

void mbedtls_net_init(mbedtls_net_context* ctx)
{
    if (ctx != nullptr) { ctx->fd = -1; }
}

int mbedtls_net_connect(mbedtls_net_context* ctx, const char* host, const char* port, int proto)
{
    if (ctx == nullptr || host == nullptr || port == nullptr) { return MBEDTLS_ERR_NET_BAD_INPUT_DATA; }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = proto == MBEDTLS_NET_PROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
    hints.ai_protocol = proto == MBEDTLS_NET_PROTO_UDP ? IPPROTO_UDP : IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (lwip_getaddrinfo(host, port, &hints, &list) != 0 || list == nullptr) { return MBEDTLS_ERR_NET_UNKNOWN_HOST; }

    int ret = MBEDTLS_ERR_NET_UNKNOWN_HOST;
    for (addrinfo* a = list; a != nullptr; a = a->ai_next) {
        const int fd = lwip_socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd < 0) {
            ret = MBEDTLS_ERR_NET_SOCKET_FAILED;
            continue;
        }
        if (lwip_connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            ctx->fd = fd;
            ret = 0;
            break;
        }
        (void)lwip_close(fd);
        ret = MBEDTLS_ERR_NET_CONNECT_FAILED;
    }
    lwip_freeaddrinfo(list);
    return ret;
}

int mbedtls_net_set_block(mbedtls_net_context* ctx)
{
    if (!Open(ctx)) { return MBEDTLS_ERR_NET_INVALID_CONTEXT; }
    const int flags = lwip_fcntl(ctx->fd, F_GETFL, 0);
    return lwip_fcntl(ctx->fd, F_SETFL, flags & ~O_NONBLOCK);
}

int mbedtls_net_set_nonblock(mbedtls_net_context* ctx)
{
    if (!Open(ctx)) { return MBEDTLS_ERR_NET_INVALID_CONTEXT; }
    const int flags = lwip_fcntl(ctx->fd, F_GETFL, 0);
    return lwip_fcntl(ctx->fd, F_SETFL, flags | O_NONBLOCK);
}

int mbedtls_net_poll(mbedtls_net_context* ctx, uint32_t rw, uint32_t timeout)
{
    if (!Open(ctx)) { return MBEDTLS_ERR_NET_INVALID_CONTEXT; }
    fd_set readable;
    fd_set writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    if ((rw & MBEDTLS_NET_POLL_READ) != 0) { FD_SET(ctx->fd, &readable); }
    if ((rw & MBEDTLS_NET_POLL_WRITE) != 0) { FD_SET(ctx->fd, &writable); }
    timeval tv{static_cast<long>(timeout / 1000), static_cast<long>(timeout % 1000) * 1000};
    const int n = lwip_select(ctx->fd + 1, &readable, &writable, nullptr, timeout == 0xFFFFFFFFu ? nullptr : &tv);
    if (n < 0) { return MBEDTLS_ERR_NET_POLL_FAILED; }
    int ready = 0;
    if (FD_ISSET(ctx->fd, &readable)) { ready |= MBEDTLS_NET_POLL_READ; }
    if (FD_ISSET(ctx->fd, &writable)) { ready |= MBEDTLS_NET_POLL_WRITE; }
    return ready;
}

int mbedtls_net_recv(void* ctx, unsigned char* buf, size_t len)
{
    auto* net = static_cast<mbedtls_net_context*>(ctx);
    if (!Open(net)) { return MBEDTLS_ERR_NET_INVALID_CONTEXT; }
    const int n = lwip_recv(net->fd, buf, len, 0);
    return n >= 0 ? n : IoError(MBEDTLS_ERR_NET_RECV_FAILED);
}

// Waits at most `timeout` ms (0: without limit) for something to read, then reads it.
int mbedtls_net_recv_timeout(void* ctx, unsigned char* buf, size_t len, uint32_t timeout)
{
    auto* net = static_cast<mbedtls_net_context*>(ctx);
    if (!Open(net)) { return MBEDTLS_ERR_NET_INVALID_CONTEXT; }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(net->fd, &readable);
    timeval tv{static_cast<long>(timeout / 1000), static_cast<long>(timeout % 1000) * 1000};
    const int n = lwip_select(net->fd + 1, &readable, nullptr, nullptr, timeout == 0 ? nullptr : &tv);
    if (n == 0) { return MBEDTLS_ERR_SSL_TIMEOUT; }
    if (n < 0) { return WouldBlock() ? MBEDTLS_ERR_SSL_WANT_READ : MBEDTLS_ERR_NET_RECV_FAILED; }
    return mbedtls_net_recv(ctx, buf, len);
}

int mbedtls_net_send(void* ctx, const unsigned char* buf, size_t len)
{
    auto* net = static_cast<mbedtls_net_context*>(ctx);
    if (!Open(net)) { return MBEDTLS_ERR_NET_INVALID_CONTEXT; }
    const int n = lwip_send(net->fd, buf, len, 0);
    return n >= 0 ? n : IoError(MBEDTLS_ERR_NET_SEND_FAILED);
}

void mbedtls_net_close(mbedtls_net_context* ctx)
{
    if (!Open(ctx)) { return; }
    (void)lwip_close(ctx->fd);
    ctx->fd = -1;
}

void mbedtls_net_free(mbedtls_net_context* ctx)
{
    if (!Open(ctx)) { return; }
    (void)lwip_shutdown(ctx->fd, SHUT_RDWR);
    (void)lwip_close(ctx->fd);
    ctx->fd = -1;
}

}  // extern "C"
