// Reading an answer: status line, header lines, and the body in any of its three framings. A
// body is taken only when it is complete: an answer cut short, a chunk framing that breaks off or
// does not parse, and a length that cannot be held all fail it, as do a status line that is not
// one, a line longer than the line buffer and two different lengths.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// One line of the head or of the chunk framing: its length; 0, traced with `what`, when none
// came, and when it is longer than the line buffer.
std::size_t ReadLine(mUpnpSocket* sock, char (&line)[kLineSize], const char* what)
{
    const ssize_t n = mupnp_socket_readline(sock, line, sizeof line);
    if (n == MUPNP_SOCKET_LINE_TOO_LONG) {
        Fail("a line longer than the line buffer");
        return 0;
    }
    if (n <= 0) {
        Fail(what);
        return 0;
    }
    return static_cast<std::size_t>(n);
}

// "HTTP/" and a version, then a status code of three digits.
bool IsStatusLine(const char* version, const char* code)
{
    if (version == nullptr || std::strncmp(version, "HTTP/", 5) != 0 || code == nullptr) { return false; }
    for (int i = 0; i < 3; ++i) {
        if (code[i] < '0' || code[i] > '9') { return false; }
    }
    return code[3] == '\0' && code[0] != '0';
}

bool ReadStatusLine(mUpnpHttpResponse* res, mUpnpSocket* sock)
{
    char line[kLineSize];
    if (ReadLine(sock, line, "no status line") == 0) { return false; }
    mUpnpStringTokenizer* t = mupnp_string_tokenizer_new(line, "\r\n ");
    if (t == nullptr) { return false; }
    const char* version = mupnp_string_tokenizer_nexttoken(t);
    const char* code = mupnp_string_tokenizer_nexttoken(t);
    char* reason = mupnp_string_tokenizer_nextalltoken(t);
    const bool ok = IsStatusLine(version, code);
    if (ok) {
        mupnp_string_setvalue(res->version, version);
        mupnp_http_response_setstatuscode(res, std::atoi(code));
        if (reason != nullptr) { mupnp_strrtrim(reason, "\r\n ", mupnp_strlen(reason)); }
        mupnp_string_setvalue(res->reasonPhrase, reason != nullptr ? reason : "");
    }
    mupnp_string_tokenizer_delete(t);
    if (!ok) { Fail("a malformed status line"); }
    return ok;
}

bool ReadHeaders(mUpnpHttpResponse* res, mUpnpSocket* sock)
{
    char line[kLineSize];
    for (int lines = 0; lines < kHeaderLinesMax; ++lines) {
        const std::size_t n = ReadLine(sock, line, "the head ended early");
        if (n == 0) { return false; }
        if (n <= 2) { return true; }
        mUpnpStringTokenizer* t = mupnp_string_tokenizer_new(line, "\r\n :");
        if (t == nullptr) { return false; }
        const char* name = mupnp_string_tokenizer_nexttoken(t);
        char* value = mupnp_string_tokenizer_nextalltoken(t);
        if (value != nullptr) { mupnp_strrtrim(value, "\r\n :", mupnp_strlen(value)); }
        const char* text = value != nullptr ? value : "";
        // Two lengths that differ leave the body's end to whichever one a reader takes.
        const char* length = mupnp_strcaseeq(name, MUPNP_HTTP_CONTENT_LENGTH)
                                 ? mupnp_http_response_getheadervalue(res, MUPNP_HTTP_CONTENT_LENGTH)
                                 : nullptr;
        const bool conflicting = length != nullptr && std::strcmp(length, text) != 0;
        const bool ok = conflicting || name == nullptr || mupnp_http_headerlist_set(res->headerList, name, text);
        mupnp_string_tokenizer_delete(t);
        if (conflicting) {
            Fail("two different lengths");
            return false;
        }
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
        if (ReadLine(sock, line, "the chunked body ended early") == 0) { return false; }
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
        if (ReadLine(sock, line, "a chunk without its line ending") == 0) { return false; }
        if (line[0] != '\r' && line[0] != '\n') {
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
    // The chunk framing ends the body whatever length is given beside it.
    if (mupnp_strcaseeq(mupnp_http_response_getheadervalue(httpRes, MUPNP_HTTP_TRANSFER_ENCODING), MUPNP_HTTP_CHUNKED)) {
        return ReadChunked(httpRes, sock);
    }
    if (mupnp_http_response_getheadervalue(httpRes, MUPNP_HTTP_CONTENT_LENGTH) != nullptr) {
        const long long length = mupnp_http_response_getcontentlength(httpRes);
        if (length < 0) {
            Fail("a length that is not a number");
            return false;
        }
        return length == 0 || ReadSized(httpRes, sock, length);
    }
    return ReadToEnd(httpRes, sock);
}
