// The HTTP client's socket: a stream socket of the BSD socket layer, or a TLS connection over
// one (type MUPNP_NET_SOCKET_STREAM | MUPNP_NET_SOCKET_SSL).
#pragma once

#include "mupnp_util.h"

extern "C" {

#define MUPNP_NET_SOCKET_STREAM 0x01
#define MUPNP_NET_SOCKET_SSL 0x100
#define MUPNP_NET_SOCKET_CLIENT 1

struct _mUpnpSocketTls;

typedef struct _mUpnpSocket {
    int id;              // the socket number, -1 when closed
    int type;
    int direction;
    mUpnpString* ipaddr;
    int port;
    struct _mUpnpSocketTls* tls;   // the TLS state of a connected TLS socket, else NULL
    const char* serverName;        // the name a TLS server's certificate must carry, or NULL
} mUpnpSocket;

mUpnpSocket* mupnp_socket_new(int type);
void mupnp_socket_delete(mUpnpSocket* sock);
bool mupnp_socket_connect(mUpnpSocket* sock, const char* addr, int port);
bool mupnp_socket_settimeout(mUpnpSocket* sock, int sec);
// Bytes sent: len, or 0 when it could not be sent.
size_t mupnp_socket_write(mUpnpSocket* sock, const char* data, size_t len);
// Bytes read, 0 at the end of the stream, negative on an error or when nothing came in time.
ssize_t mupnp_socket_read(mUpnpSocket* sock, char* buffer, size_t bufferLen);
// One line with its "\n", terminated: its length; -1 when none came, or
// MUPNP_SOCKET_LINE_TOO_LONG when it does not fit the buffer (the rest of it left unread).
#define MUPNP_SOCKET_LINE_TOO_LONG (-2)
ssize_t mupnp_socket_readline(mUpnpSocket* sock, char* buffer, size_t bufferLen);
bool mupnp_socket_close(mUpnpSocket* sock);
bool mupnp_socket_issecure(mUpnpSocket* sock);

// The TLS side, over mbedTLS: the connection on a socket of its own (0, or the mbedTLS error),
// its I/O, and its release.
int mupnp_mbedtlssocket_connect(mUpnpSocket* sock, const char* addr, int port);
int mupnp_mbedtlssocket_write(mUpnpSocket* sock, const char* data, size_t len);
int mupnp_mbedtlssocket_read(mUpnpSocket* sock, char* buffer, size_t len);
void mupnp_mbedtlssocket_release(mUpnpSocket* sock);
}
