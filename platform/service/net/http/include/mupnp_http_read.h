// Reading an answer from a connected socket.
#pragma once

#include "mupnp_http.h"
#include "mupnp_socket.h"

extern "C" {

// Reads the status line, the headers and, unless onlyHeader, the whole body (by its
// "Content-Length", chunked, or up to the end of the stream; the last two store the length they
// read as "Content-Length"). False, with a trace, when the answer is not complete or not well
// formed, or when memory runs out.
bool mupnp_http_response_read(mUpnpHttpResponse* httpRes, mUpnpSocket* sock, bool onlyHeader);
}
