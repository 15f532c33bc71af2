// Reading an answer: status line, header lines, and the body in any of its three framings. A
// body is taken only when it is complete: an answer cut short, a chunk framing that breaks off or
// does not parse, and a length that cannot be held all fail it.
#include <cstdint>
#include <cstdio>

#include "cos.h"
#include "http_trace.h"
#include "mupnp_http_read.h"

namespace {

constexpr std::size_t kLineSize = 512;
constexpr int kHeaderLinesMax = 256;
constexpr int kEmptyReadsMax = 5;
constexpr int kChunkReadsMax = 50;
constexpr std::size_t kPieceSize = 1024;

void Fail(const char* what)
{
    sxs_fprintf(http::kErrorTrace, "http: %s, answer refused", what);
}

bool ReadStatusLine(mUpnpHttpResponse* res, mUpnpSocket* sock)
{
    char line[kLineSize];
    if (mupnp_socket_readline(sock, line, sizeof line) <= 0) {
        Fail("no status line");
        return false;
    }
    mUpnpStringTokenizer* t = mupnp_string_tokenizer_new(line, "\r\n ");
    if (t == nullptr) { return false; }
    const char* version = mupnp_string_tokenizer_nexttoken(t);
    const char* code = mupnp_string_tokenizer_nexttoken(t);
    char* reason = mupnp_string_tokenizer_nextalltoken(t);
    int status = 0;
    for (const char* p = code; p != nullptr && *p >= '0' && *p <= '9' && status < 1000; ++p) {
        status = status * 10 + (*p - '0');
    }
    mupnp_string_setvalue(res->version, version != nullptr ? version : "");
    mupnp_http_response_setstatuscode(res, status);
    if (reason != nullptr) { mupnp_strrtrim(reason, "\r\n ", mupnp_strlen(reason)); }
    mupnp_string_setvalue(res->reasonPhrase, reason != nullptr ? reason : "");
    mupnp_string_tokenizer_delete(t);
    return true;
}

bool ReadHeaders(mUpnpHttpResponse* res, mUpnpSocket* sock)
{
    char line[kLineSize];
    for (int lines = 0; lines < kHeaderLinesMax; ++lines) {
        const ssize_t n = mupnp_socket_readline(sock, line, sizeof line);
        if (n < 0) {
            Fail("the head ended early");
            return false;
        }
        if (n <= 2) { return true; }
        mUpnpStringTokenizer* t = mupnp_string_tokenizer_new(line, "\r\n :");
        if (t == nullptr) { return false; }
        const char* name = mupnp_string_tokenizer_nexttoken(t);
        char* value = mupnp_string_tokenizer_nextalltoken(t);
        if (value != nullptr) { mupnp_strrtrim(value, "\r\n :", mupnp_strlen(value)); }
        const bool ok = name == nullptr || mupnp_http_headerlist_set(res->headerList, name, value != nullptr ? value : "");
        mupnp_string_tokenizer_delete(t);
        if (!ok) {
            Fail("no memory for a header");
            return false;
        }
    }
    Fail("too many header lines");
    return false;
}

bool StoreLength(mUpnpHttpResponse* res, std::size_t length)
{
    char text[24];
    (void)std::snprintf(text, sizeof text, "%zu", length);
    return mupnp_http_headerlist_set(res->headerList, MUPNP_HTTP_CONTENT_LENGTH, text);
}

bool ReadSized(mUpnpHttpResponse* res, mUpnpSocket* sock, long long length)
{
    // The buffer holds the body and its terminator.
    if (length < 0 || static_cast<unsigned long long>(length) >= UINT32_MAX) {
        Fail("a length that cannot be held");
        return false;
    }
    const auto size = static_cast<std::size_t>(length);
    auto* buffer = static_cast<char*>(COS_Malloc(static_cast<UINT32>(size + 1), 0));
    if (buffer == nullptr) {
        Fail("no memory for the body");
        return false;
    }
    std::size_t got = 0;
    int empty = 0;
    while (got < size && empty < kEmptyReadsMax) {
        const ssize_t n = mupnp_socket_read(sock, buffer + got, size - got);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
            empty = 0;
        } else {
            ++empty;
        }
    }
    if (got < size) {
        (void)COS_Free(buffer);
        sxs_fprintf(http::kErrorTrace, "http: body of %u bytes of %u, answer refused", static_cast<unsigned>(got),
                    static_cast<unsigned>(size));
        return false;
    }
    buffer[size] = '\0';
    mupnp_string_setpointervalue(res->content, buffer, size);
    return true;
}

// A chunk-size line: hexadecimal digits, then optionally extensions after ";" and blanks.
bool ParseChunkSize(const char* line, std::size_t& size)
{
    std::size_t value = 0;
    const char* p = line;
    for (; *p != '\0'; ++p) {
        int digit = -1;
        if (*p >= '0' && *p <= '9') {
            digit = *p - '0';
        } else if (*p >= 'a' && *p <= 'f') {
            digit = *p - 'a' + 10;
        } else if (*p >= 'A' && *p <= 'F') {
            digit = *p - 'A' + 10;
        } else {
            break;
        }
        if (value > (SIZE_MAX >> 4)) { return false; }
        value = value << 4 | static_cast<std::size_t>(digit);
    }
    if (p == line) { return false; }
    while (*p == ' ' || *p == '\t') { ++p; }
    if (*p != ';' && *p != '\r' && *p != '\n' && *p != '\0') { return false; }
    size = value;
    return true;
}

bool ReadChunked(mUpnpHttpResponse* res, mUpnpSocket* sock)
{
    char line[kLineSize];
    char piece[kPieceSize];
    std::size_t total = 0;
    for (;;) {
        std::size_t size = 0;
        if (mupnp_socket_readline(sock, line, sizeof line) <= 0) {
            Fail("the chunked body ended early");
            return false;
        }
        if (!ParseChunkSize(line, size)) {
            Fail("a malformed chunk size");
            return false;
        }
        if (size == 0) { break; }
        if (size >= UINT32_MAX - 1 - total) {
            Fail("chunks longer than can be held");
            return false;
        }
        std::size_t left = size;
        for (int reads = 0; left > 0 && reads < kChunkReadsMax; ++reads) {
            const ssize_t n = mupnp_socket_read(sock, piece, left < sizeof piece ? left : sizeof piece);
            if (n <= 0) { continue; }
            if (mupnp_string_naddvalue(res->content, piece, static_cast<std::size_t>(n)) == nullptr) {
                Fail("no memory for the body");
                return false;
            }
            left -= static_cast<std::size_t>(n);
        }
        if (left > 0) {
            Fail("a chunk cut short");
            return false;
        }
        total += size;
        // The line ending after the chunk's data.
        const ssize_t n = mupnp_socket_readline(sock, line, sizeof line);
        if (n <= 0 || (line[0] != '\r' && line[0] != '\n')) {
            Fail("a chunk without its line ending");
            return false;
        }
    }
    return StoreLength(res, total);
}

bool ReadToEnd(mUpnpHttpResponse* res, mUpnpSocket* sock)
{
    char piece[kPieceSize];
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = mupnp_socket_read(sock, piece, sizeof piece);
        if (n == 0) { break; }   // the server closed: that is the end of the body
        if (n < 0) {
            Fail("the body without length broke off before the server closed");
            return false;
        }
        if (mupnp_string_naddvalue(res->content, piece, static_cast<std::size_t>(n)) == nullptr) {
            Fail("no memory for the body");
            return false;
        }
        total += static_cast<std::size_t>(n);
    }
    return StoreLength(res, total);
}

}  // namespace

extern "C" bool mupnp_http_response_read(mUpnpHttpResponse* httpRes, mUpnpSocket* sock, bool onlyHeader)
{
    if (!ReadStatusLine(httpRes, sock) || !ReadHeaders(httpRes, sock)) { return false; }
    if (onlyHeader) { return true; }
    const char* lengthText = mupnp_http_response_getheadervalue(httpRes, MUPNP_HTTP_CONTENT_LENGTH);
    if (lengthText != nullptr) {
        const long long length = mupnp_http_response_getcontentlength(httpRes);
        if (length < 0) {
            Fail("a length that is not a number");
            return false;
        }
        return length == 0 || ReadSized(httpRes, sock, length);
    }
    if (mupnp_strcaseeq(mupnp_http_response_getheadervalue(httpRes, MUPNP_HTTP_TRANSFER_ENCODING), MUPNP_HTTP_CHUNKED)) {
        return ReadChunked(httpRes, sock);
    }
    return ReadToEnd(httpRes, sock);
}
