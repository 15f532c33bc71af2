// The URL parser.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cos.h"
#include "mupnp_net_uri.h"

namespace {

// Splits a URL into strings the URI object owns, plus a port number. An object comes from
// mupnp_net_uri_new and ends in mupnp_net_uri_delete; in between, mupnp_net_uri_setvalue can be
// called repeatedly, because it clears the fields before it parses. The parse runs from left to
// right: scheme, user and password, then SetHostPort, then SetPath for what follows the authority.
// A step that fails ends the parse and leaves the fields filled so far.
bool Set(mUpnpString* str, const char* value, std::size_t len) { return mupnp_string_setnvalue(str, value, len); }

int DefaultPort(const char* protocol)
{
    if (mupnp_strcaseeq(protocol, "http")) { return 80; }
    if (mupnp_strcaseeq(protocol, "ftp")) { return 21; }
    return -1;
}

// A decimal port of 1 to 65535, else 0.
int ParsePort(const char* text, std::size_t len)
{
    // The limit of five digits keeps the sum small: it can reach 99999 at most, which the last
    // line then turns into 0. An empty text, as after the colon in "host:", gives 0 as well.
    if (len == 0 || len > 5) { return 0; }
    int port = 0;
    for (std::size_t i = 0; i < len; ++i) {
        if (text[i] < '0' || text[i] > '9') { return 0; }
        port = port * 10 + (text[i] - '0');
    }
    return port <= 65535 ? port : 0;
}

// Host and port from the authority text [begin, end).
bool SetHostPort(mUpnpNetURI* uri, const char* begin, const char* end)
{
    const char* hostEnd = end;
    const char* lastBracket = nullptr;
    // An IPv6 address has colons of its own, so the search for the port's colon starts at the last
    // bracket. In "[::1]:8080" that skips the colons inside, the port becomes 8080, and trimming
    // the brackets leaves the host "::1".
    for (const char* p = begin; p < end; ++p) {
        if (*p == ']') { lastBracket = p; }
    }
    const char* colon = nullptr;
    for (const char* p = lastBracket != nullptr ? lastBracket : begin; p < end; ++p) {
        if (*p == ':') {
            colon = p;
            break;
        }
    }
    if (colon != nullptr) {
        hostEnd = colon;
        // This overwrites the scheme's default port, even when the text after the colon does not
        // parse and the result is 0.
        uri->port = ParsePort(colon + 1, static_cast<std::size_t>(end - colon - 1));
    }
    const char* hostBegin = begin;
    if (hostBegin < hostEnd && *hostBegin == '[') { ++hostBegin; }
    if (hostEnd > hostBegin && hostEnd[-1] == ']') { --hostEnd; }
    return Set(uri->host, hostBegin, static_cast<std::size_t>(hostEnd - hostBegin));
}

// Path, query and fragment from the text at path (starting with "/").
bool SetPath(mUpnpNetURI* uri, const char* path)
{
    std::size_t len = std::strlen(path);
    // The fragment is cut off first, so a "?" inside it is not taken for the start of a query.
    // "/a?b=1#c" gives fragment "c", request "/a?b=1", query "b=1" and path "/a".
    const char* hash = static_cast<const char*>(std::memchr(path, '#', len));
    if (hash != nullptr) {
        if (!Set(uri->fragment, hash + 1, std::strlen(hash + 1))) { return false; }
        len = static_cast<std::size_t>(hash - path);
    }
    if (!Set(uri->request, path, len)) { return false; }
    const char* question = static_cast<const char*>(std::memchr(path, '?', len));
    if (question != nullptr) {
        if (!Set(uri->query, question + 1, len - static_cast<std::size_t>(question - path) - 1)) { return false; }
        len = static_cast<std::size_t>(question - path);
    }
    return Set(uri->path, path, len);
}

}  // namespace

extern "C" {

mUpnpNetURI* mupnp_net_uri_new(void)
{
    auto* uri = static_cast<mUpnpNetURI*>(COS_Malloc(sizeof(mUpnpNetURI), 0));
    if (uri == nullptr) { return nullptr; }
    *uri = mUpnpNetURI{};
    mUpnpString** fields[] = {&uri->uri,  &uri->protocol, &uri->user,     &uri->password, &uri->host,
                              &uri->path, &uri->query,    &uri->fragment, &uri->request};
    // The fields were zeroed above, so a failure halfway can go through the normal delete: strings
    // not yet made are null, which mupnp_string_delete accepts.
    for (mUpnpString** f : fields) {
        *f = mupnp_string_new();
        if (*f == nullptr) {
            mupnp_net_uri_delete(uri);
            return nullptr;
        }
    }
    mupnp_string_setvalue(uri->path, "/");
    uri->port = -1;
    return uri;
}

void mupnp_net_uri_delete(mUpnpNetURI* uri)
{
    if (uri == nullptr) { return; }
    for (mUpnpString* s : {uri->uri, uri->protocol, uri->user, uri->password, uri->host, uri->path, uri->query,
                           uri->fragment, uri->request}) {
        mupnp_string_delete(s);
    }
    (void)COS_Free(uri);
}

// The caller must pass a URI that is not null. Pointers taken earlier from its strings are no
// longer valid after this.
void mupnp_net_uri_clear(mUpnpNetURI* uri)
{
    for (mUpnpString* s : {uri->uri, uri->protocol, uri->user, uri->password, uri->host, uri->path, uri->query,
                           uri->fragment, uri->request}) {
        mupnp_string_clear(s);
    }
    mupnp_string_setvalue(uri->path, "/");
    uri->port = -1;
}

// The text must not come from one of this URI's own strings, since the clear frees them before the
// text is read.
bool mupnp_net_uri_setvalue(mUpnpNetURI* uri, const char* value)
{
    if (uri == nullptr) { return false; }
    mupnp_net_uri_clear(uri);
    if (value == nullptr) { return true; }
    mupnp_string_setvalue(uri->uri, value);
    const char* rest = value;
    const char* scheme = std::strstr(value, "://");
    if (scheme != nullptr) {
        if (!Set(uri->protocol, value, static_cast<std::size_t>(scheme - value))) { return false; }
        rest = scheme + 3;
        const char* slash = std::strchr(rest, '/');
        const char* authorityEnd = slash != nullptr ? slash : rest + std::strlen(rest);
        const char* at = nullptr;
        for (const char* p = rest; p < authorityEnd; ++p) {
            // The last "@" wins, so one inside a password stays there: "u:p@q@h" gives user "u",
            // password "p@q" and host "h". An "@" after the first slash belongs to the path and is
            // not looked at.
            if (*p == '@') { at = p; }
        }
        if (at != nullptr) {
            const char* colon = static_cast<const char*>(std::memchr(rest, ':', static_cast<std::size_t>(at - rest)));
            const char* userEnd = colon != nullptr ? colon : at;
            if (!Set(uri->user, rest, static_cast<std::size_t>(userEnd - rest))) { return false; }
            if (colon != nullptr && !Set(uri->password, colon + 1, static_cast<std::size_t>(at - colon - 1))) {
                return false;
            }
            rest = at + 1;
        }
        // The default has to be set before SetHostPort, which replaces it only when the authority
        // has a port.
        uri->port = DefaultPort(mupnp_string_getvalue(uri->protocol));
        if (!SetHostPort(uri, rest, authorityEnd)) { return false; }
        rest = authorityEnd;
    }
    // With nothing left, the path keeps the "/" that the clear gave it and the request stays
    // unset. A text without "://" arrives here whole and is parsed as a path.
    return *rest == '\0' || SetPath(uri, rest);
}

}  // extern "C"
