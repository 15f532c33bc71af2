// The client's blocking sockets: a TCP connection to a server by name (a ":port" in the name
// takes the place of the port given), time limits, and whole reads and writes.
#include <cerrno>
#include <cstdlib>

#include "iotcloud.h"
#include "lwip/netdb.h"
#include "lwip/sockets.h"
#include "sdk_core.h"

namespace {

// Set for both directions before the connect; once that has succeeded, the two limits below take
// its place.
constexpr int kConnectLimitS = 5;
constexpr int kSendLimitS = 20;
constexpr int kReceiveLimitS = 2;
constexpr std::size_t kHostText = 128;

// Negative seconds count as 0, which lwIP takes as no limit at all: the call then waits for as
// long as it takes.
bool SetLimit(int fd, int option, int seconds)
{
    timeval t{.tv_sec = seconds < 0 ? 0 : seconds, .tv_usec = 0};
    return lwip_setsockopt(fd, SOL_SOCKET, option, &t, sizeof t) == 0;
}

int Fail(int fd, const char* trace)
{
    log_debug("iotcloud", "%s", trace);
    (void)lwip_close(fd);
    return -1;
}

}  // namespace

// The result is an open socket that the caller must close, or -1 with nothing left open. The port
// argument must be at least 1 even when the name brings its own.
extern "C" int sock_connect_by_domain(char* domain, int port)
{
    if (domain == nullptr || port < 1) { return -1; }
    char host[kHostText];
    // At most 127 characters pass: 128 means no terminator was found. The copy below takes length
    // + 1 bytes to bring the terminator along.
    const std::size_t length = strnlen(domain, sizeof host);
    if (length == sizeof host) {
        log_debug("iotcloud", "domain too long");
        return -1;
    }
    std::memcpy(host, domain, length + 1);
    if (char* colon = std::strchr(host, ':'); colon != nullptr) {
        *colon = '\0';
        char* end = nullptr;
        // "name:1884" gives host "name" and port 1884. "name:" (no digits), "name:80x" (text after
        // them) and numbers outside 1 to 65535 are refused.
        const long p = std::strtol(colon + 1, &end, 10);
        if (end == colon + 1 || *end != '\0' || p < 1 || p > 65535) {
            log_debug("iotcloud", "bad port in %s", domain);
            return -1;
        }
        port = static_cast<int>(p);
    }
    const int fd = lwip_socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (fd < 0) { return -1; }
    const hostent* h = lwip_gethostbyname(host);
    if (h == nullptr || h->h_addr_list == nullptr || h->h_addr_list[0] == nullptr || h->h_length != 4) {
        return Fail(fd, "get hostbyname error");
    }
    sockaddr_in to{};
    to.sin_len = sizeof to;
    to.sin_family = AF_INET;
    to.sin_port = lwip_htons(static_cast<u16_t>(port));
    std::memcpy(&to.sin_addr, h->h_addr_list[0], 4);
    if (!SetLimit(fd, SO_SNDTIMEO, kConnectLimitS)) { return Fail(fd, "setsocketopt error"); }
    if (!SetLimit(fd, SO_RCVTIMEO, kConnectLimitS)) { return Fail(fd, "setsocketopt error1"); }
    if (lwip_connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) { return Fail(fd, "connect error"); }
    if (!SetLimit(fd, SO_SNDTIMEO, kSendLimitS) || !SetLimit(fd, SO_RCVTIMEO, kReceiveLimitS)) {
        return Fail(fd, "setsocketopt  error2");
    }
    return fd;
}

extern "C" int set_sock_time(int fd, int read_sec, int write_sec)
{
    if (fd < 1) { return -1; }
    return SetLimit(fd, SO_SNDTIMEO, write_sec) && SetLimit(fd, SO_RCVTIMEO, read_sec) ? 0 : -1;
}

// Ends early when a receive gives 0 or less (closed, time limit or error), so the caller must
// compare the result with n; 0 means nothing came.
extern "C" int readn(int fd, void* buf, std::size_t n)
{
    auto* p = static_cast<std::uint8_t*>(buf);
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = lwip_recv(fd, p + got, n - got, 0);
        if (r <= 0) { break; }
        got += static_cast<std::size_t>(r);
    }
    return static_cast<int>(got);
}

// Gives n or -1; after -1 a part of the data may already have gone out, so the stream can't simply
// be resumed.
extern "C" int writen(int fd, const void* buf, std::size_t n)
{
    const auto* p = static_cast<const std::uint8_t*>(buf);
    std::size_t sent = 0;
    while (sent < n) {
        const ssize_t r = lwip_send(fd, p + sent, n - sent, 0);
        if (r < 0 && hx_net_errno == EINTR) { continue; }
        if (r <= 0) { return -1; }
        sent += static_cast<std::size_t>(r);
    }
    return static_cast<int>(n);
}
