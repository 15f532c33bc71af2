// The host link to a peer in another process. The simulator is single-threaded: the UART model
// polls the input without blocking; output blocks until the peer (or the pipe) takes it.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "sim/host_link.h"

namespace sim {
namespace {

// Serves one connection: it blocks the caller until a peer connects, then closes the listening
// socket, so a second peer cannot join. The result is the connected descriptor, or -1 with `error`
// set.
int ListenOnce(int port, std::string& error, const std::string& who)
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    if (server < 0) { error = "socket failed"; return -1; }
    const int on = 1;
    ::setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);   // loopback only: the link is a debugger's
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 1) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(port);
        ::close(server);
        return -1;
    }
    std::fprintf(stderr, "hx41-sim: waiting for %s on 127.0.0.1:%d\n", who.c_str(), port);
    const int peer = ::accept(server, nullptr, nullptr);
    ::close(server);
    if (peer < 0) { error = "accept failed"; }
    return peer;
}

// The whole text must be a decimal number from 1 to 65535. "4000" passes; "4000x" stops the
// conversion at the x and is refused, as is "70000". `port` is written only on success.
bool ParsePort(const std::string& text, int& port)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > 65535) { return false; }
    port = static_cast<int>(value);
    return true;
}

// A new pseudo-terminal in raw mode (no echo, no line editing, bytes as they are): its
// controlling side, and the path of its terminal side. -1 with a message on failure.
int OpenRawPty(std::string& path, std::string& error)
{
    // O_NOCTTY keeps the new terminal from becoming the simulator's own controlling terminal.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname(master) == nullptr) {
        if (master >= 0) { ::close(master); }
        error = "cannot open a pseudo-terminal";
        return -1;
    }
    path = ::ptsname(master);
    // The terminal side is opened just to set raw mode. The settings belong to the pseudo-terminal
    // and not to this descriptor, so they outlast its closing.
    const int terminal = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    termios raw {};
    if (terminal < 0 || ::tcgetattr(terminal, &raw) != 0) {
        if (terminal >= 0) { ::close(terminal); }
        ::close(master);
        error = "cannot set up " + path;
        return -1;
    }
    ::cfmakeraw(&raw);
    ::tcsetattr(terminal, TCSANOW, &raw);
    ::close(terminal);
    return master;
}

}  // namespace

std::unique_ptr<FdLink> FdLink::OpenPty(std::string& path, std::string& error)
{
    std::signal(SIGPIPE, SIG_IGN);
    const int master = OpenRawPty(path, error);
    if (master < 0) { return nullptr; }
    // Output and input get a descriptor each, so that FdLink can close one direction and keep
    // using the other.
    return std::make_unique<FdLink>(master, ::dup(master));
}

// Chooses the kind of link from the prefix of `where`. Every failure returns null with a message
// in `error`; the tcp form does not return until a peer has connected.
std::unique_ptr<FdLink> FdLink::Open(const std::string& where, std::string& error, const std::string& peer)
{
    std::signal(SIGPIPE, SIG_IGN);   // a reader that goes away must not end the simulator
    if (where == "pty") {
        std::string path;
        auto link = OpenPty(path, error);
        if (link == nullptr) { return nullptr; }
        // With a terminal side held open here, the controlling side sees no hang-up while no peer
        // is attached, or when one detaches and another follows.
        link->keptTerminal_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
        std::fprintf(stderr, "hx41-sim: %s attaches to %s\n", peer.c_str(), path.c_str());
        return link;
    }
    if (where.rfind("tcp:", 0) == 0) {
        int port = 0;
        if (!ParsePort(where.substr(4), port)) { error = "bad port in " + where; return nullptr; }
        const int fd = ListenOnce(port, error, peer);
        if (fd < 0) { return nullptr; }
        return std::make_unique<FdLink>(fd, ::dup(fd));
    }
    if (where.rfind("pipe:", 0) == 0) {
        // "a,b" writes to a and reads from b. Without a comma, find gives npos, substr then takes
        // the whole text as the output path, and `in` stays -1: a link that only sends.
        const std::string paths = where.substr(5);
        const std::size_t comma = paths.find(',');
        const std::string outPath = paths.substr(0, comma);
        // If the path is a named pipe, this open waits until a reader has opened it.
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) { error = "cannot open " + outPath; return nullptr; }
        int in = -1;
        if (comma != std::string::npos) {
            // O_NONBLOCK lets a named pipe open for reading before it has a writer, where a plain
            // open would wait.
            const std::string inPath = paths.substr(comma + 1);
            in = ::open(inPath.c_str(), O_RDONLY | O_NONBLOCK);
            if (in < 0) { ::close(out); error = "cannot open " + inPath; return nullptr; }
        }
        return std::make_unique<FdLink>(out, in);
    }
    error = "a far end is pty, tcp:PORT or pipe:OUT[,IN], not " + where;
    return nullptr;
}

// Each descriptor is tested because either direction may have been closed earlier, and the input
// or the kept terminal may never have been opened.
FdLink::~FdLink()
{
    if (out_ >= 0) { ::close(out_); }
    if (in_ >= 0) { ::close(in_); }
    if (keptTerminal_ >= 0) { ::close(keptTerminal_); }
}

// The -1 stops later polls and reads of a descriptor number the host may have given to something
// else, and keeps the destructor from closing it twice.
void FdLink::InputGone()
{
    ::close(in_);
    in_ = -1;
}

// Sleeps until input is there or has ended. The bytes read stay in peeked_ for ToTarget to hand
// out; false means that the input is gone and nothing is left over.
bool FdLink::WaitForInput()
{
    while (peeked_.empty() && in_ >= 0) {
        pollfd p {in_, POLLIN, 0};
        if (::poll(&p, 1, -1) < 0) {
            if (errno == EINTR) { continue; }
            InputGone();
            break;
        }
        if ((p.revents & POLLIN) == 0) {   // hung up or failed with nothing left to read
            InputGone();
            break;
        }
        std::uint8_t chunk[256];
        // A zero read is the end of the input. An interrupted or momentarily empty read goes round
        // the loop to poll again.
        const ssize_t n = ::read(in_, chunk, sizeof chunk);
        if (n > 0) {
            peeked_.assign(chunk, chunk + n);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            InputGone();
        }
    }
    return !peeked_.empty();
}

// A write may take only part of the bytes: if 100 of 300 go out, the next turn starts at offset
// 100 with 200 left.
void FdLink::FromTarget(std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (out_ >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(out_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) { continue; }
        if (n <= 0) {   // the reader went away: the UART goes on sending into nothing
            ::close(out_);
            out_ = -1;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// Answers without blocking, by a poll with zero timeout. Although const, it moves up to 256 bytes
// from the descriptor into peeked_, and it reads only when peeked_ is empty, so the order of the
// bytes is kept.
bool FdLink::ToTargetPending() const
{
    // Bytes already read are still offered after the input has closed.
    if (!peeked_.empty() || in_ < 0) { return !peeked_.empty(); }
    pollfd p {in_, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLIN) == 0) { return false; }
    std::uint8_t chunk[256];
    const ssize_t n = ::read(in_, chunk, sizeof chunk);
    if (n > 0) { peeked_.assign(chunk, chunk + n); }
    return !peeked_.empty();
}

// Hands out at most what is peeked, even if more waits in the descriptor. With 256 bytes peeked
// and room for 100, 156 remain and the next call is served from them without a read.
std::size_t FdLink::ToTarget(std::span<std::uint8_t> into)
{
    if (!ToTargetPending()) { return 0; }
    const std::size_t n = std::min(into.size(), peeked_.size());
    std::copy_n(peeked_.begin(), n, into.begin());
    peeked_.erase(peeked_.begin(), peeked_.begin() + static_cast<std::ptrdiff_t>(n));
    return n;
}

}  // namespace sim
