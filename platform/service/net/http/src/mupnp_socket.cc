// The client's stream socket over the BSD socket layer: connect by name or address, writes that
// retry a stalled send, reads bounded in time, and lines read byte by byte.
#include <cstdio>
#include <cstring>

#include "cos.h"
#include "lwip/netdb.h"
#include "lwip/sockets.h"
#include "mupnp_socket.h"

namespace {

// Opens, uses and closes a client's stream socket, plain or with TLS according to the SSL flag in
// its type. The id is the state the calls share: it is negative while there is no socket, and
// reads and writes then refuse to work, so mupnp_socket_connect comes first. For a secure socket
// they hand over to the mbedTLS functions, for a plain one they call lwIP. Lines are built from
// single-byte reads.
constexpr int kConnectTimeoutSeconds = 2;
constexpr int kSelectSeconds = 20;
constexpr int kWriteRetries = 10;
constexpr UINT32 kWriteRetryMs = 20;

void SetTimeouts(int s, int sec)
{
    const timeval limit{sec, 0};
    (void)lwip_setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    (void)lwip_setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

}  // namespace

extern "C" {

mUpnpSocket* mupnp_socket_new(int type)
{
    auto* sock = static_cast<mUpnpSocket*>(COS_Malloc(sizeof(mUpnpSocket), 0));
    if (sock == nullptr) { return nullptr; }
    *sock = mUpnpSocket{};
    sock->ipaddr = mupnp_string_new();
    if (sock->ipaddr == nullptr) {
        (void)COS_Free(sock);
        return nullptr;
    }
    // Zero would pass the tests for an open socket, so the zeroed id has to be replaced.
    sock->id = -1;
    sock->type = type;
    sock->port = -1;
    return sock;
}

void mupnp_socket_delete(mUpnpSocket* sock)
{
    if (sock == nullptr) { return; }
    (void)mupnp_socket_close(sock);
    // The address string must outlive the close above, which still writes to it.
    mupnp_string_delete(sock->ipaddr);
    (void)COS_Free(sock);
}

// The type is read without a null check, so callers test the socket first.
bool mupnp_socket_issecure(mUpnpSocket* sock) { return (sock->type & MUPNP_NET_SOCKET_SSL) != 0; }

bool mupnp_socket_connect(mUpnpSocket* sock, const char* addr, int port)
{
    if (sock == nullptr || addr == nullptr) { return false; }
    // The longest int, "-2147483648", takes 11 characters and the NUL.
    char portText[12];
    (void)std::snprintf(portText, sizeof portText, "%d", port);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (lwip_getaddrinfo(addr, portText, &hints, &found) != 0 || found == nullptr) { return false; }
    if (sock->id < 0) { sock->id = lwip_socket(found->ai_family, found->ai_socktype, 0); }
    int ret = -1;
    if (sock->id >= 0) {
        SetTimeouts(sock->id, kConnectTimeoutSeconds);
        ret = lwip_connect(sock->id, found->ai_addr, found->ai_addrlen);
    }
    // The list holds the address that the connect uses, so it can be freed only after that call.
    lwip_freeaddrinfo(found);
    sock->direction = MUPNP_NET_SOCKET_CLIENT;
    mupnp_string_setvalue(sock->ipaddr, addr);
    sock->port = port;
    if (!mupnp_socket_issecure(sock)) { return ret == 0; }
    // The TLS connection makes its own socket.
    if (sock->id >= 0) {
        (void)lwip_close(sock->id);
        sock->id = -1;
    }
    return mupnp_mbedtlssocket_connect(sock, addr, port) == 0;
}

// Call this after connecting: before that there is normally no id, and a plain connect sets its
// own two-second limits over earlier ones.
bool mupnp_socket_settimeout(mUpnpSocket* sock, int sec)
{
    if (sock == nullptr || sock->id < 0) { return false; }
    SetTimeouts(sock->id, sec);
    return true;
}

// The result is all or nothing: len when everything went out, else 0, even if part of the data was
// already sent.
size_t mupnp_socket_write(mUpnpSocket* sock, const char* data, size_t len)
{
    if (sock == nullptr || sock->id < 0 || data == nullptr) { return 0; }
    size_t sent = 0;
    int failures = 0;
    while (sent < len) {
        const int n = mupnp_socket_issecure(sock)
                          ? mupnp_mbedtlssocket_write(sock, data + sent, len - sent)
                          : static_cast<int>(lwip_send(sock->id, data + sent, len - sent, 0));
        if (n > 0) {
            sent += static_cast<size_t>(n);
            failures = 0;
            continue;
        }
        // Only failures in a row count, as progress resets the counter. Ten of them are each
        // followed by a 20 ms wait; the eleventh gives up. The retry passes the same data again,
        // which mbedTLS requires after an unfinished write.
        if (++failures > kWriteRetries) { return 0; }
        mupnp_wait(kWriteRetryMs);
    }
    return len;
}

ssize_t mupnp_socket_read(mUpnpSocket* sock, char* buffer, size_t bufferLen)
{
    if (sock == nullptr || sock->id < 0 || buffer == nullptr) { return -1; }
    // TLS must branch off before the select: mbedTLS may already hold decrypted bytes, and the
    // socket would not show as readable for them.
    if (mupnp_socket_issecure(sock)) { return mupnp_mbedtlssocket_read(sock, buffer, bufferLen); }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(sock->id, &readable);
    timeval limit{kSelectSeconds, 0};
    const int ready = lwip_select(sock->id + 1, &readable, nullptr, nullptr, &limit);
    if (ready < 0) { return ready; }
    // A wait that runs out is reported as -1, because 0 means that the peer closed the connection.
    if (ready == 0) { return -1; }
    return lwip_recvfrom(sock->id, buffer, bufferLen, 0, nullptr, nullptr);
}

// Reading one byte at a time leaves whatever follows the line in the stream for the next read. The
// line ending is kept and counted, so a blank "\r\n" line returns 2.
ssize_t mupnp_socket_readline(mUpnpSocket* sock, char* buffer, size_t bufferLen)
{
    if (buffer == nullptr || bufferLen == 0) { return -1; }
    size_t n = 0;
    char c = '\0';
    // One byte is held back for the NUL: a buffer of 512 takes a line of up to 511 bytes, its
    // newline included.
    while (n < bufferLen - 1) {
        if (mupnp_socket_read(sock, &c, 1) <= 0) {
            if (n == 0) { return -1; }
            c = '\n';   // the stream ended inside the line: what came is the line
            break;
        }
        buffer[n++] = c;
        if (c == '\n') { break; }
    }
    buffer[n] = '\0';
    // A line cut to the buffer would read as another one (a chunk size of its first digits).
    if (c != '\n') { return MUPNP_SOCKET_LINE_TOO_LONG; }
    return static_cast<ssize_t>(n);
}

bool mupnp_socket_close(mUpnpSocket* sock)
{
    if (sock == nullptr) { return false; }
    // This frees only the TLS state. The descriptor, which a TLS connection shares through id, is
    // closed once, below.
    mupnp_mbedtlssocket_release(sock);
    if (sock->id >= 0) {
        int on = 1;
        (void)lwip_ioctl(sock->id, FIONBIO, &on);
        (void)lwip_shutdown(sock->id, SHUT_RDWR);
        (void)lwip_close(sock->id);
    }
    // With the id reset, a second close does not touch a descriptor number that may by then belong
    // to another socket.
    sock->id = -1;
    mupnp_string_setvalue(sock->ipaddr, "");
    sock->port = -1;
    return true;
}

}  // extern "C"
