// A small HTTP/1.1 client: fetches one URL over a plain or TLS connection and returns the whole
// answer in memory. It blocks its caller for name lookups, the connect and the reads.
#pragma once

#include "cs_types.h"
#include "mupnp_http.h"
#include "mupnp_net_uri.h"

extern "C" {

enum { HTTP_HOST_MAX = 255, HTTP_BUFFER_SIZE = 256 };

// The certificates of the authorities an HTTPS server must be certified by, PEM, written by the
// application with the file API. With this file an HTTPS server's chain, validity dates and name
// (the URL's host) must all pass, or Http_get gives NULL. Without it no server is checked: any
// server that completes the handshake is taken.
#define HTTPS_CA_FILE "/https_ca.pem"

// One download's working record; host and uri_path are the caller's buffers of 256 bytes.
typedef struct {
    mUpnpNetURI* url;
    mUpnpHttpRequest* g_httpReq;
    char* host;
    int port;
    char* uri_path;
    char* content_type;
    char* content_body;
    int contentLen;
    BOOL is_http;
    BOOL is_https;
    BOOL ret;
    UINT8 nSIM;
    UINT8 nCID;
} CgHttpApi;

// The caller's request: a GET uses only url (at most 255 characters) and cg_http_api.
typedef struct {
    char* username;
    char* password;
    int contentLen;
    char* content_type;
    char* body_content;
    char* content_name;
    char* url;
    CgHttpApi* cg_http_api;
} Http_info;

// The answer (it belongs to the request in cg_http_api and lives until that request is
// deleted), or NULL when the URL, the connection, the request or the answer fails.
mUpnpHttpResponse* Http_get(Http_info* http_info);
BOOL Http_init(CgHttpApi* cg_http_api, UINT8* url_char);
// The dotted text of the host's address (valid until the next lookup), or NULL.
char* http_dns_analysis(CgHttpApi* cg_http_api);
mUpnpHttpResponse* cg_http_api_response(mUpnpHttpRequest* httpReq, char* ipaddr, int port, BOOL isSecure);

// The user-output hook of the SDK: the client's failures for the person at the serial port.
void Http_WriteUart(const uint8_t* data, unsigned int length);
}
