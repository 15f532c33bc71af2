// The records of one HTTP exchange: header lists (names compare case-insensitively; setting a
// header replaces the first of that name or appends one), the request and its response.
#pragma once

#include "mupnp_net_uri.h"
#include "mupnp_util.h"

extern "C" {

#define MUPNP_HTTP_VERSION "HTTP/1.1"
#define MUPNP_HTTP_USER_AGENT "mUPnP-HTTP/3.0.2"
#define MUPNP_HTTP_TIMEOUT_SECONDS 30
#define MUPNP_HTTP_HOST "HOST"
#define MUPNP_HTTP_CONTENT_LENGTH "Content-Length"
#define MUPNP_HTTP_TRANSFER_ENCODING "Transfer-Encoding"
#define MUPNP_HTTP_CHUNKED "Chunked"
#define MUPNP_HTTP_USERAGENT "User-Agent"
#define MUPNP_HTTP_GET "GET"
#define MUPNP_HTTP_HEAD "HEAD"
#define MUPNP_HTTP_DELETE "DELETE"

typedef struct _mUpnpHttpHeader {
    mUpnpList list;    // first: a header is a node of its list
    mUpnpString* name;
    mUpnpString* value;
} mUpnpHttpHeader, mUpnpHttpHeaderList;

struct _mUpnpSocket;

typedef struct _mUpnpHttpResponse {
    mUpnpHttpHeaderList* headerList;
    mUpnpString* content;
    mUpnpString* version;
    int statusCode;
    mUpnpString* reasonPhrase;
    void* userData;
    int timeout;
} mUpnpHttpResponse;

typedef struct _mUpnpHttpRequest {
    mUpnpHttpHeaderList* headerList;
    mUpnpString* content;
    mUpnpString* method;
    mUpnpString* uri;
    mUpnpString* version;
    mUpnpString* userAgent;
    mUpnpHttpResponse* httpRes;
    struct _mUpnpSocket* sock;
    mUpnpNetURI* postURL;
    void* userData;
    int timeout;
    // The server's name for the TLS check (the host header holds it with the port); empty for
    // a server reached by address.
    mUpnpString* serverName;
} mUpnpHttpRequest;

mUpnpHttpHeaderList* mupnp_http_headerlist_new(void);
void mupnp_http_headerlist_delete(mUpnpHttpHeaderList* headerList);
void mupnp_http_headerlist_clear(mUpnpHttpHeaderList* headerList);
mUpnpHttpHeader* mupnp_http_headerlist_gets(mUpnpHttpHeaderList* headerList);
mUpnpHttpHeader* mupnp_http_headerlist_get(mUpnpHttpHeaderList* headerList, const char* name);
// False when no memory (the list as it was).
bool mupnp_http_headerlist_set(mUpnpHttpHeaderList* headerList, const char* name, const char* value);
const char* mupnp_http_headerlist_getvalue(mUpnpHttpHeaderList* headerList, const char* name);
mUpnpHttpHeader* mupnp_http_header_next(mUpnpHttpHeader* header);
const char* mupnp_http_header_getname(mUpnpHttpHeader* header);
const char* mupnp_http_header_getvalue(mUpnpHttpHeader* header);

mUpnpHttpResponse* mupnp_http_response_new(void);
void mupnp_http_response_delete(mUpnpHttpResponse* httpRes);
// Headers and content gone, status 500.
void mupnp_http_response_clear(mUpnpHttpResponse* httpRes);
void mupnp_http_response_setstatuscode(mUpnpHttpResponse* httpRes, int code);
int mupnp_http_response_getstatuscode(mUpnpHttpResponse* httpRes);
const char* mupnp_http_response_getreasonphrase(mUpnpHttpResponse* httpRes);
const char* mupnp_http_response_getversion(mUpnpHttpResponse* httpRes);
const char* mupnp_http_response_getheadervalue(mUpnpHttpResponse* httpRes, const char* name);
char* mupnp_http_response_getcontent(mUpnpHttpResponse* httpRes);
// The "Content-Length" header as a number (0 when absent; -1 when it is not a length).
long long mupnp_http_response_getcontentlength(mUpnpHttpResponse* httpRes);

mUpnpHttpRequest* mupnp_http_request_new(void);
// The request with its response and socket.
void mupnp_http_request_delete(mUpnpHttpRequest* httpReq);
void mupnp_http_request_setmethod(mUpnpHttpRequest* httpReq, const char* method);
void mupnp_http_request_seturi(mUpnpHttpRequest* httpReq, const char* uri);
bool mupnp_http_request_setheadervalue(mUpnpHttpRequest* httpReq, const char* name, const char* value);
const char* mupnp_http_request_getheadervalue(mUpnpHttpRequest* httpReq, const char* name);
mUpnpHttpResponse* mupnp_http_request_getresponse(mUpnpHttpRequest* httpReq);

const char* mupnp_http_statuscode2reasonphrase(int code);
}
