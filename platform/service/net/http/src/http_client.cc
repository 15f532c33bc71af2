// Http_get: one GET of a URL, its host resolved through the framework's name lookup, the
// request written and the whole answer read.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cfw_tcpip.h"
#include "http_client.h"
#include "http_trace.h"
#include "lwip/ip_addr.h"
#include "mupnp_http_read.h"
#include "mupnp_socket.h"

namespace {

// Turns a URL into one finished GET. Http_get has Http_init split the URL, set the HOST header and
// replace the host name with its address, then hands the result to cg_http_api_response, which
// connects, sends and reads. The name, needed by the TLS check, survives in the request's
// serverName because the address overwrites the caller's host buffer. Http_init must therefore run
// before cg_http_api_response. The response record lives in the request and is reused, so a new
// exchange wipes the previous answer.
constexpr int kLookupAttempts = 20;
constexpr std::size_t kShortestLookedUpHost = 4;

void WriteUart(const char* text) { Http_WriteUart(reinterpret_cast<const uint8_t*>(text), std::strlen(text)); }

// A colon cannot occur in a host name or a dotted IPv4 address, so finding one is enough to tell
// an IPv6 address.
bool IsIpv6Literal(const char* host) { return std::strchr(host, ':') != nullptr; }

// The port is left out when it is 80 or below 1, the latter meaning that the URL gave no usable
// one. Host "example.com" with port 8080 gives "example.com:8080", and "fe80::1" gives
// "[fe80::1]:8080", where the brackets keep the address apart from the port.
bool SetHostHeader(mUpnpHttpRequest* req, const char* host, int port)
{
    // The 16 extra bytes hold two brackets, the colon, five port digits and the terminator.
    char text[HTTP_HOST_MAX + 16];
    const bool six = IsIpv6Literal(host);
    if (port < 1 || port == 80) {
        (void)std::snprintf(text, sizeof text, six ? "[%s]" : "%s", host);
    } else {
        (void)std::snprintf(text, sizeof text, six ? "[%s]:%d" : "%s:%d", host, port);
    }
    return mupnp_http_request_setheadervalue(req, MUPNP_HTTP_HOST, text);
}

// The request line, the headers and the blank line, as one text.
bool WriteHead(mUpnpHttpRequest* req, mUpnpSocket* sock)
{
    mUpnpString* head = mupnp_string_new();
    if (head == nullptr) { return false; }
    bool ok = mupnp_string_addvalue(head, mupnp_string_getvalue(req->method)) != nullptr &&
              mupnp_string_addvalue(head, " ") != nullptr &&
              mupnp_string_addvalue(head, mupnp_string_getvalue(req->uri)) != nullptr &&
              mupnp_string_addvalue(head, " ") != nullptr &&
              mupnp_string_addvalue(head, mupnp_string_getvalue(req->version)) != nullptr &&
              mupnp_string_addvalue(head, "\r\n") != nullptr;
    for (mUpnpHttpHeader* h = mupnp_http_headerlist_gets(req->headerList); ok && h != nullptr;
         h = mupnp_http_header_next(h)) {
        ok = mupnp_string_addvalue(head, mupnp_http_header_getname(h)) != nullptr &&
             mupnp_string_addvalue(head, ": ") != nullptr &&
             mupnp_string_naddvalue(head, mupnp_http_header_getvalue(h), mupnp_strlen(mupnp_http_header_getvalue(h))) !=
                 nullptr &&
             mupnp_string_addvalue(head, "\r\n") != nullptr;
    }
    // The second "\r\n" is the blank line that ends the headers. The socket write gives either the
    // full length or 0, so one comparison detects failure.
    ok = ok && mupnp_string_addvalue(head, "\r\n") != nullptr &&
         mupnp_socket_write(sock, mupnp_string_getvalue(head), mupnp_string_length(head)) == mupnp_string_length(head);
    mupnp_string_delete(head);
    return ok;
}

// The request's content, as far as both its header and the content itself reach.
bool WriteContent(mUpnpHttpRequest* req, mUpnpSocket* sock)
{
    const char* lengthText = mupnp_http_request_getheadervalue(req, MUPNP_HTTP_CONTENT_LENGTH);
    unsigned long length = lengthText != nullptr ? std::strtoul(lengthText, nullptr, 10) : 0;
    const std::size_t have = mupnp_string_length(req->content);
    if (length == 0 || have == 0) { return true; }
    // The header may announce more than is stored; the cap keeps the write inside the content
    // buffer.
    if (length > have) { length = have; }
    return mupnp_socket_write(sock, mupnp_string_getvalue(req->content), length) == length;
}

// A DELETE is waited for only when it carries a non-empty "api-key" header. Without one,
// cg_http_api_response returns the cleared record, status 500, as soon as the request is sent.
bool ReadsAnswer(mUpnpHttpRequest* req)
{
    if (!mupnp_streq(mupnp_string_getvalue(req->method), MUPNP_HTTP_DELETE)) { return true; }
    return mupnp_strlen(mupnp_http_request_getheadervalue(req, "api-key")) > 0;
}

}  // namespace

extern "C" {

char* http_dns_analysis(CgHttpApi* cg_http_api)
{
    // One buffer serves all callers, so the text has to be copied before another lookup; Http_init
    // copies it into host at once.
    static char dotted[IPADDR_STRLEN_MAX];
    if (cg_http_api == nullptr || cg_http_api->host == nullptr || std::strlen(cg_http_api->host) < kShortestLookedUpHost) {
        return nullptr;
    }
    ip_addr_t address{};
    if (CFW_GethostbynameEX(cg_http_api->host, &address, cg_http_api->nCID, cg_http_api->nSIM, nullptr, nullptr) !=
        RESOLV_COMPLETE) {
        return nullptr;
    }
    return ipaddr_ntoa_r(&address, dotted, sizeof dotted);
}

BOOL Http_init(CgHttpApi* cg_http_api, UINT8* url_char)
{
    if (cg_http_api == nullptr || url_char == nullptr || cg_http_api->url == nullptr ||
        cg_http_api->g_httpReq == nullptr || cg_http_api->host == nullptr || cg_http_api->uri_path == nullptr) {
        return FALSE;
    }
    mUpnpNetURI* url = cg_http_api->url;
    // The parsed parts stay in the caller's url record, and the pointers taken from it below hold
    // only until it is parsed again.
    if (!mupnp_net_uri_setvalue(url, reinterpret_cast<const char*>(url_char))) { return FALSE; }
    const char* protocol = mupnp_string_getvalue(url->protocol);
    cg_http_api->is_http = mupnp_streq(protocol, "http") ? TRUE : FALSE;
    cg_http_api->is_https = mupnp_streq(protocol, "https") ? TRUE : FALSE;
    if (!cg_http_api->is_http && !cg_http_api->is_https) {
        sxs_fprintf(http::kErrorTrace, "http: protocol \"%s\" refused", protocol != nullptr ? protocol : "");
        return FALSE;
    }
    const char* host = mupnp_string_getvalue(url->host);
    const std::size_t hostLength = mupnp_strlen(host);
    // 255 characters and the terminator exactly fill the 256-byte host buffer.
    if (hostLength == 0 || hostLength > HTTP_HOST_MAX) { return FALSE; }
    std::memcpy(cg_http_api->host, host, hostLength + 1);
    cg_http_api->port = url->port;
    if (!SetHostHeader(cg_http_api->g_httpReq, host, url->port)) { return FALSE; }
    // The name stays with the request: the address takes its place in host.
    mupnp_string_setvalue(cg_http_api->g_httpReq->serverName, host);
    // Up to 20 lookups run with no pause added between them. If none succeeds, host still holds
    // the name and goes to the connect as it is; a failed lookup alone does not make Http_init
    // fail.
    for (int attempt = 0; attempt < kLookupAttempts; ++attempt) {
        const char* dotted = http_dns_analysis(cg_http_api);
        if (dotted != nullptr) {
            (void)std::snprintf(cg_http_api->host, HTTP_BUFFER_SIZE, "%s", dotted);
            break;
        }
        // A short host is never looked up: the connect resolves it.
        if (hostLength < kShortestLookedUpHost) { break; }
    }
    if (cg_http_api->port < 1) { cg_http_api->port = cg_http_api->is_https ? 443 : 80; }
    const char* path = mupnp_string_getvalue(url->path);
    const std::size_t pathLength = mupnp_strlen(path);
    if (pathLength == 0 || pathLength >= HTTP_BUFFER_SIZE) { return FALSE; }
    std::memcpy(cg_http_api->uri_path, path, pathLength + 1);
    return TRUE;
}

mUpnpHttpResponse* cg_http_api_response(mUpnpHttpRequest* httpReq, char* ipaddr, int port, BOOL isSecure)
{
    if (httpReq == nullptr || httpReq->httpRes == nullptr) { return nullptr; }
    mUpnpHttpResponse* res = httpReq->httpRes;
    mupnp_http_response_clear(res);
    mupnp_string_clear(res->content);
    mUpnpSocket* sock = mupnp_socket_new(isSecure ? MUPNP_NET_SOCKET_STREAM | MUPNP_NET_SOCKET_SSL : MUPNP_NET_SOCKET_STREAM);
    if (sock == nullptr || ipaddr == nullptr) {
        mupnp_socket_delete(sock);
        return nullptr;
    }
    // The socket borrows this text, so serverName must not change until the socket is deleted. It
    // is set before the connect because the TLS handshake happens there.
    sock->serverName = mupnp_string_getvalue(httpReq->serverName);
    if (!mupnp_socket_connect(sock, ipaddr, port)) {
        mupnp_socket_delete(sock);
        WriteUart(isSecure ? "failure, pelase check your network or certificate!\n" : "failure, pelase check your network!\n");
        return nullptr;
    }
    // From here the request refers to the socket. The timeout is set on an already connected
    // socket, so it does not limit the connect.
    httpReq->sock = sock;
    (void)mupnp_socket_settimeout(sock, httpReq->timeout);
    (void)mupnp_http_request_setheadervalue(httpReq, MUPNP_HTTP_USERAGENT, mupnp_string_getvalue(httpReq->userAgent));
    mUpnpHttpResponse* answer = nullptr;
    if (mupnp_string_length(httpReq->method) == 0 || mupnp_string_length(httpReq->uri) == 0 ||
        mupnp_string_length(httpReq->version) == 0) {
        WriteUart("failure, parm error!\n");
    } else if (!WriteHead(httpReq, sock) || !WriteContent(httpReq, sock)) {
        sxs_fprintf(http::kErrorTrace, "http: the request could not be sent");
    } else if (!ReadsAnswer(httpReq) ||
               mupnp_http_response_read(res, sock, mupnp_streq(mupnp_string_getvalue(httpReq->method), MUPNP_HTTP_HEAD))) {
        // The status code is not judged: a complete 404 answer is returned just like a 200.
        answer = res;
    }
    // Detached before the delete, since mupnp_http_request_delete would otherwise release the same
    // socket again.
    httpReq->sock = nullptr;
    mupnp_socket_delete(sock);
    // A failed read may have left some headers or part of a body; clearing keeps them from passing
    // for an answer.
    if (answer == nullptr) { mupnp_http_response_clear(res); }
    return answer;
}

mUpnpHttpResponse* Http_get(Http_info* http_info)
{
    if (http_info == nullptr || http_info->cg_http_api == nullptr || http_info->url == nullptr) { return nullptr; }
    CgHttpApi* api = http_info->cg_http_api;
    if (!Http_init(api, reinterpret_cast<UINT8*>(http_info->url))) {
        sxs_fprintf(http::kErrorTrace, "http: URL \"%.255s\" refused", http_info->url);
        return nullptr;
    }
    mUpnpHttpRequest* req = api->g_httpReq;
    mupnp_http_request_setmethod(req, MUPNP_HTTP_GET);
    mupnp_http_request_seturi(req, api->uri_path);
    // A zero length makes WriteContent send nothing, even if the request still holds content from
    // earlier use.
    if (!mupnp_http_request_setheadervalue(req, MUPNP_HTTP_CONTENT_LENGTH, "0")) { return nullptr; }
    return cg_http_api_response(req, api->host, api->port, api->is_https);
}

}  // extern "C"
