// Header lists, the request and the response records, and the reason phrases of HTTP/1.1.
#include <cerrno>
#include <cstdlib>
#include <initializer_list>

#include "cos.h"
#include "mupnp_http.h"
#include "mupnp_socket.h"

namespace {

// Keeps the data of one HTTP exchange in heap records that own their parts. A request owns its
// header list, strings, response and any socket or postURL attached to it, so deleting it releases
// them all. Headers are list nodes whose link is the first member, which lets list and header
// pointers be cast into each other. The constructors clean up after a failed allocation and return
// NULL, so a caller gets either a complete record or none. Values handed out by the getters point
// into the records and must not be freed.
mUpnpHttpHeader* NewHeader()
{
    auto* h = static_cast<mUpnpHttpHeader*>(COS_Malloc(sizeof(mUpnpHttpHeader), 0));
    if (h == nullptr) { return nullptr; }
    mupnp_list_node_init(&h->list);
    h->name = mupnp_string_new();
    h->value = mupnp_string_new();
    if (h->name == nullptr || h->value == nullptr) {
        mupnp_string_delete(h->name);
        mupnp_string_delete(h->value);
        (void)COS_Free(h);
        return nullptr;
    }
    return h;
}

// Takes void* to fit the list's destructor type. It also frees a header that was never linked, as
// mupnp_http_headerlist_set does when copying fails.
void DeleteHeader(void* node)
{
    auto* h = static_cast<mUpnpHttpHeader*>(node);
    mupnp_string_delete(h->name);
    mupnp_string_delete(h->value);
    (void)COS_Free(h);
}

// One status code and its fixed English phrase.
struct Phrase {
    int code;
    const char* text;
};
// Searched from front to back, so the order carries no meaning, but a code entered twice would
// only ever give its first phrase.
constexpr Phrase kPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Large"},
    {415, "Unsupported Media Type"},
    {416, "Requested range not satisfiable"},
    {417, "Expectation Failed"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
    {505, "HTTP Version not supported"},
};

}  // namespace

extern "C" {

mUpnpHttpHeaderList* mupnp_http_headerlist_new(void)
{
    auto* list = static_cast<mUpnpHttpHeaderList*>(COS_Malloc(sizeof(mUpnpHttpHeaderList), 0));
    if (list == nullptr) { return nullptr; }
    mupnp_list_header_init(&list->list);
    // The head node is a whole header record without strings. It only anchors the list and must
    // not be given to DeleteHeader or read as a header.
    list->name = list->value = nullptr;
    return list;
}

void mupnp_http_headerlist_delete(mUpnpHttpHeaderList* headerList)
{
    if (headerList == nullptr) { return; }
    mupnp_http_headerlist_clear(headerList);
    (void)COS_Free(headerList);
}

void mupnp_http_headerlist_clear(mUpnpHttpHeaderList* headerList)
{
    if (headerList != nullptr) { mupnp_list_clear(&headerList->list, DeleteHeader); }
}

// Gives the first real header, or NULL for an empty list. The list itself must not be NULL here,
// unlike in mupnp_http_headerlist_get.
mUpnpHttpHeader* mupnp_http_headerlist_gets(mUpnpHttpHeaderList* headerList)
{
    return reinterpret_cast<mUpnpHttpHeader*>(mupnp_list_gets(&headerList->list));
}

mUpnpHttpHeader* mupnp_http_header_next(mUpnpHttpHeader* header)
{
    return reinterpret_cast<mUpnpHttpHeader*>(mupnp_list_next(&header->list));
}

const char* mupnp_http_header_getname(mUpnpHttpHeader* header) { return mupnp_string_getvalue(header->name); }

const char* mupnp_http_header_getvalue(mUpnpHttpHeader* header) { return mupnp_string_getvalue(header->value); }

// A linear search that returns the live node, not a copy; the pointer dies when the list is
// cleared.
mUpnpHttpHeader* mupnp_http_headerlist_get(mUpnpHttpHeaderList* headerList, const char* name)
{
    if (headerList == nullptr || name == nullptr) { return nullptr; }
    for (mUpnpHttpHeader* h = mupnp_http_headerlist_gets(headerList); h != nullptr; h = mupnp_http_header_next(h)) {
        if (mupnp_strcaseeq(mupnp_http_header_getname(h), name)) { return h; }
    }
    return nullptr;
}

// A NULL value is stored as empty text. Setting "Host" to "a" and then "HOST" to "b" leaves one
// header, still spelled "Host", with the value "b".
bool mupnp_http_headerlist_set(mUpnpHttpHeaderList* headerList, const char* name, const char* value)
{
    if (headerList == nullptr || name == nullptr) { return false; }
    mUpnpHttpHeader* h = mupnp_http_headerlist_get(headerList, name);
    // Only the value changes, so the header keeps its place in the sending order.
    if (h != nullptr) { return mupnp_string_setnvalue(h->value, value != nullptr ? value : "", mupnp_strlen(value)); }
    h = NewHeader();
    if (h == nullptr) { return false; }
    if (!mupnp_string_setnvalue(h->name, name, mupnp_strlen(name)) ||
        !mupnp_string_setnvalue(h->value, value != nullptr ? value : "", mupnp_strlen(value))) {
        DeleteHeader(h);
        return false;
    }
    // Linked only once both texts are copied, so running out of memory never leaves a half-filled
    // header in the list.
    mupnp_list_add(&headerList->list, &h->list);
    return true;
}

// NULL when the header is absent. The text belongs to the header, so do not keep it across a later
// set of the same name or a clear.
const char* mupnp_http_headerlist_getvalue(mUpnpHttpHeaderList* headerList, const char* name)
{
    mUpnpHttpHeader* h = mupnp_http_headerlist_get(headerList, name);
    return h != nullptr ? mupnp_http_header_getvalue(h) : nullptr;
}

mUpnpHttpResponse* mupnp_http_response_new(void)
{
    auto* res = static_cast<mUpnpHttpResponse*>(COS_Malloc(sizeof(mUpnpHttpResponse), 0));
    if (res == nullptr) { return nullptr; }
    *res = mUpnpHttpResponse{};
    res->headerList = mupnp_http_headerlist_new();
    res->content = mupnp_string_new();
    res->version = mupnp_string_new();
    res->reasonPhrase = mupnp_string_new();
    if (res->headerList == nullptr || res->content == nullptr || res->version == nullptr ||
        res->reasonPhrase == nullptr) {
        // The record was zeroed first, so the parts that could not be allocated are NULL and the
        // ordinary delete can undo a partial build.
        mupnp_http_response_delete(res);
        return nullptr;
    }
    mupnp_string_setvalue(res->version, MUPNP_HTTP_VERSION);
    // A fresh record has status 0; only mupnp_http_response_clear brings in 500.
    res->statusCode = 0;
    res->timeout = MUPNP_HTTP_TIMEOUT_SECONDS;
    return res;
}

void mupnp_http_response_delete(mUpnpHttpResponse* httpRes)
{
    if (httpRes == nullptr) { return; }
    mupnp_http_headerlist_delete(httpRes->headerList);
    mupnp_string_delete(httpRes->content);
    mupnp_string_delete(httpRes->version);
    mupnp_string_delete(httpRes->reasonPhrase);
    (void)COS_Free(httpRes);
}

// Readies the record for another answer without reallocating it. The version returns to HTTP/1.1,
// while timeout and userData are left alone. httpRes must not be NULL.
void mupnp_http_response_clear(mUpnpHttpResponse* httpRes)
{
    mupnp_http_headerlist_clear(httpRes->headerList);
    mupnp_string_clear(httpRes->content);
    mupnp_string_setvalue(httpRes->version, MUPNP_HTTP_VERSION);
    mupnp_string_clear(httpRes->reasonPhrase);
    // With an error code as the starting value, an exchange that stores no status cannot look
    // successful.
    httpRes->statusCode = 500;
}

void mupnp_http_response_setstatuscode(mUpnpHttpResponse* httpRes, int code) { httpRes->statusCode = code; }

int mupnp_http_response_getstatuscode(mUpnpHttpResponse* httpRes) { return httpRes->statusCode; }

const char* mupnp_http_response_getreasonphrase(mUpnpHttpResponse* httpRes)
{
    return mupnp_string_getvalue(httpRes->reasonPhrase);
}

const char* mupnp_http_response_getversion(mUpnpHttpResponse* httpRes) { return mupnp_string_getvalue(httpRes->version); }

const char* mupnp_http_response_getheadervalue(mUpnpHttpResponse* httpRes, const char* name)
{
    return mupnp_http_headerlist_getvalue(httpRes->headerList, name);
}

// The text is writable but stays the response's own; clearing or deleting the response ends its
// life.
char* mupnp_http_response_getcontent(mUpnpHttpResponse* httpRes) { return mupnp_string_getvalue(httpRes->content); }

// The whole text must be a number: "120" gives 120, while "12a", "-5" and "99999999999999999999"
// give -1. A caller has to test for -1 before using the result as a size.
long long mupnp_http_response_getcontentlength(mUpnpHttpResponse* httpRes)
{
    const char* text = mupnp_http_response_getheadervalue(httpRes, MUPNP_HTTP_CONTENT_LENGTH);
    if (text == nullptr) { return 0; }
    char* end = nullptr;
    // strtoll sets errno on overflow but does not reset it on success, so an old ERANGE would
    // spoil a good length.
    errno = 0;
    const long long n = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || errno == ERANGE || n < 0) { return -1; }
    return n;
}

// The response is created along with the request, so later exchanges need no new record. Socket
// and postURL start out NULL.
mUpnpHttpRequest* mupnp_http_request_new(void)
{
    auto* req = static_cast<mUpnpHttpRequest*>(COS_Malloc(sizeof(mUpnpHttpRequest), 0));
    if (req == nullptr) { return nullptr; }
    *req = mUpnpHttpRequest{};
    req->headerList = mupnp_http_headerlist_new();
    req->content = mupnp_string_new();
    req->method = mupnp_string_new();
    req->uri = mupnp_string_new();
    req->version = mupnp_string_new();
    req->userAgent = mupnp_string_new();
    req->serverName = mupnp_string_new();
    req->httpRes = mupnp_http_response_new();
    if (req->headerList == nullptr || req->content == nullptr || req->method == nullptr || req->uri == nullptr ||
        req->version == nullptr || req->userAgent == nullptr || req->serverName == nullptr || req->httpRes == nullptr) {
        mupnp_http_request_delete(req);
        return nullptr;
    }
    mupnp_string_setvalue(req->version, MUPNP_HTTP_VERSION);
    mupnp_string_setvalue(req->userAgent, MUPNP_HTTP_USER_AGENT);
    req->timeout = MUPNP_HTTP_TIMEOUT_SECONDS;
    return req;
}

// Accepts NULL and partly built requests. A response obtained from this request dies with it and
// must not be deleted separately; userData is not released.
void mupnp_http_request_delete(mUpnpHttpRequest* httpReq)
{
    if (httpReq == nullptr) { return; }
    mupnp_http_headerlist_delete(httpReq->headerList);
    for (mUpnpString* s : {httpReq->content, httpReq->method, httpReq->uri, httpReq->version, httpReq->userAgent,
                           httpReq->serverName}) {
        mupnp_string_delete(s);
    }
    mupnp_http_response_delete(httpReq->httpRes);
    mupnp_socket_delete(httpReq->sock);
    mupnp_net_uri_delete(httpReq->postURL);
    (void)COS_Free(httpReq);
}

// Reports no failure. An empty method is caught later, when cg_http_api_response checks it before
// sending.
void mupnp_http_request_setmethod(mUpnpHttpRequest* httpReq, const char* method)
{
    mupnp_string_setvalue(httpReq->method, method);
}

void mupnp_http_request_seturi(mUpnpHttpRequest* httpReq, const char* uri) { mupnp_string_setvalue(httpReq->uri, uri); }

bool mupnp_http_request_setheadervalue(mUpnpHttpRequest* httpReq, const char* name, const char* value)
{
    return mupnp_http_headerlist_set(httpReq->headerList, name, value);
}

const char* mupnp_http_request_getheadervalue(mUpnpHttpRequest* httpReq, const char* name)
{
    return mupnp_http_headerlist_getvalue(httpReq->headerList, name);
}

mUpnpHttpResponse* mupnp_http_request_getresponse(mUpnpHttpRequest* httpReq) { return httpReq->httpRes; }

// Returns constant text that needs no release. 404 gives "Not Found"; a code outside the table,
// such as 299, gives "Unknown" rather than NULL.
const char* mupnp_http_statuscode2reasonphrase(int code)
{
    for (const Phrase& p : kPhrases) {
        if (p.code == code) { return p.text; }
    }
    return "Unknown";
}

}  // extern "C"
