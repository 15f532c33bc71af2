// The TLS side of the client's socket. This build has no TLS connection for the client: a
// secure connect fails (the caller reports it), and there is never a TLS state to release.
#include "http_trace.h"
#include "mupnp_socket.h"

extern "C" {

int mupnp_mbedtlssocket_connect(mUpnpSocket*, const char* addr, int port)
{
    sxs_fprintf(http::kErrorTrace, "http: no TLS in this build, %s:%d not connected", addr, port);
    return -1;
}

int mupnp_mbedtlssocket_write(mUpnpSocket*, const char*, size_t) { return -1; }

int mupnp_mbedtlssocket_read(mUpnpSocket*, char*, size_t) { return -1; }

void mupnp_mbedtlssocket_release(mUpnpSocket*) {}
}
