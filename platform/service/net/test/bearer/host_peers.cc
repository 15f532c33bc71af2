/*
 * Runs real sockets, and a spawned dnsmasq, beside the code under test. Each threaded server binds
 * its sockets and makes a pipe before starting the thread that polls them; its destructor writes
 * to the pipe, joins the thread and then closes the descriptors. The client connects on the
 * caller's thread, moves its data on another and publishes the result through an atomic flag.
 */
#include "host_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace bearer {
namespace {

sockaddr_in At(std::uint32_t address, std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(address);
    return a;
}

sockaddr_in Loopback(std::uint16_t port) { return At(INADDR_LOOPBACK, port); }

// Reads back the port the kernel chose for a socket bound to port 0; the zeroed address makes the
// result 0 if getsockname fails.
std::uint16_t PortOf(int fd)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    (void)getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// send may take fewer bytes than asked, so the rest is offered again: of 10 bytes with 4 taken, p
// moves on by 4 and n becomes 6.
bool SendAll(int fd, const std::uint8_t* p, std::size_t n)
{
    while (n > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // would by default end the whole test process.
        const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r <= 0) { return false; }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

}  // namespace

// setns moves just the calling thread, so the way back is opened through thread-self, before the
// move. If either open fails, setns is not reached.
InNetworkNamespace::InNetworkNamespace(const char* path)
    : own_(open("/proc/thread-self/ns/net", O_RDONLY)), other_(open(path, O_RDONLY))
{
    ok_ = own_ >= 0 && other_ >= 0 && setns(other_, CLONE_NEWNET) == 0;
}

// Must run on the thread that ran the constructor, since it moves whichever thread calls it.
InNetworkNamespace::~InNetworkNamespace()
{
    if (ok_ && setns(own_, CLONE_NEWNET) != 0) { std::perror("setns back to the thread's own namespace"); }
    for (int fd : {own_, other_}) {
        if (fd >= 0) { (void)close(fd); }
    }
}

EchoServer::EchoServer(bool udp, bool sink, Answer answer, std::uint32_t address, std::uint16_t port)
    : sink_(sink), answer_(answer), udp_(udp)
{
    listen_ = socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    const sockaddr_in a = At(address, port);
    // The checks stop at the first failure, and UDP skips listen. On failure port_ stays 0 and no
    // thread starts; the destructor still closes what was opened.
    if (listen_ < 0 || bind(listen_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        (!udp && listen(listen_, 8) != 0) || pipe(stop_) != 0) {
        return;
    }
    port_ = PortOf(listen_);
    thread_ = std::thread([this] { Serve(); });
}

EchoServer::~EchoServer()
{
    // The byte wakes a poll that has no timeout. The join precedes the closes so that the thread
    // is not left using closed descriptors.
    if (thread_.joinable()) {
        (void)write(stop_[1], "x", 1);
        thread_.join();
    }
    for (int fd : {listen_, stop_[0], stop_[1]}) {
        if (fd >= 0) { (void)close(fd); }
    }
}

void EchoServer::Serve()
{
    // Entry 0 is the stop pipe, entry 1 the bound socket, and entries from 2 on are accepted TCP
    // connections.
    std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listen_, POLLIN, 0}};
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        if (poll(fds.data(), fds.size(), -1) < 0) { break; }
        if (fds[0].revents != 0) { break; }
        if (udp_ && (fds[1].revents & POLLIN) != 0) {
            sockaddr_in from{};
            socklen_t n = sizeof from;
            const ssize_t r = recvfrom(listen_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &n);
            if (r >= 0) { received_ += static_cast<std::uint64_t>(r); }
            std::vector<std::uint8_t> reply;
            // The reply stays empty for a sink, and for an echoed datagram of 0 bytes.
            if (r >= 0 && !sink_) {
                reply.assign(buffer.begin(), buffer.begin() + r);
                if (answer_ != nullptr) { reply = answer_(reply); }
            }
            if (!reply.empty()) { (void)sendto(listen_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), n); }
        } else if ((fds[1].revents & POLLIN) != 0) {
            const int c = accept(listen_, nullptr, nullptr);
            // The new entry has revents 0, so the loop below passes over it until the next poll.
            if (c >= 0) { fds.push_back({c, POLLIN, 0}); }
        }
        // The header has no increment because erasing entry i moves the next one into its place.
        for (std::size_t i = 2; i < fds.size();) {
            if (fds[i].revents == 0) {
                ++i;
                continue;
            }
            // Hang-ups and errors come here too: recv then gives 0 or less and the connection is
            // dropped.
            const ssize_t r = recv(fds[i].fd, buffer.data(), buffer.size(), 0);
            if (r > 0) { received_ += static_cast<std::uint64_t>(r); }
            if (r > 0 && (sink_ || SendAll(fds[i].fd, buffer.data(), static_cast<std::size_t>(r)))) {
                ++i;
                continue;
            }
            (void)close(fds[i].fd);
            fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    for (std::size_t i = 2; i < fds.size(); ++i) { (void)close(fds[i].fd); }
}

// The port is bound but never listened on, and is released before the return, so it is not
// reserved. 0 means none could be bound.
std::uint16_t ClosedTcpPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = Loopback(0);
    std::uint16_t port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) { port = PortOf(fd); }
    if (fd >= 0) { (void)close(fd); }
    return port;
}

HostClient::HostClient(std::uint16_t port, std::vector<std::uint8_t> data) : data_(std::move(data))
{
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = Loopback(port);
    // connect runs on the caller's thread, so Connected() is settled when the constructor returns.
    // After a failure no thread starts and Done() stays false.
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        (void)close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) { return; }
    thread_ = std::thread([this] {
        // Shutting the sending side alone tells the peer the data has ended while its answer can
        // still be read.
        if (SendAll(fd_, data_.data(), data_.size())) {
            (void)shutdown(fd_, SHUT_WR);
            std::uint8_t b[4096];
            ssize_t r;
            while ((r = recv(fd_, b, sizeof b, 0)) > 0) { received_.insert(received_.end(), b, b + r); }
        }
        // Set after the last write to received_, so a caller that sees it true can read the whole
        // vector without a lock.
        done_ = true;
    });
}

// shutdown wakes the thread from a blocked send or recv. close waits for the join, as the
// descriptor number could otherwise be reused while the thread still uses it.
HostClient::~HostClient()
{
    if (fd_ >= 0) { (void)shutdown(fd_, SHUT_RDWR); }
    if (thread_.joinable()) { thread_.join(); }
    if (fd_ >= 0) { (void)close(fd_); }
}

std::vector<std::uint8_t> HostClient::Received()
{
    if (done_ && thread_.joinable()) { thread_.join(); }
    return done_ ? received_ : std::vector<std::uint8_t>{};
}

ScriptedDns::ScriptedDns(DnsScript script) : script_(std::move(script))
{
    ok_ = pipe(stop_) == 0;
    for (int i = 0; i < 3 && ok_; ++i) {
        fds_[i] = socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in a = Loopback(0);
        ok_ = fds_[i] >= 0 && bind(fds_[i], reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
        ports_[i] = ok_ ? PortOf(fds_[i]) : 0;
    }
    if (ok_) { thread_ = std::thread([this] { Serve(); }); }
}

ScriptedDns::~ScriptedDns()
{
    if (thread_.joinable()) {
        (void)write(stop_[1], "x", 1);
        thread_.join();
    }
    for (int fd : {fds_[0], fds_[1], fds_[2], stop_[0], stop_[1]}) {
        if (fd >= 0) { (void)close(fd); }
    }
}

// Serve() holds this lock from recording a query until its replies are sent, so one script handles
// the whole query. Clearing the list restarts the indices used by DnsReply::to at 0.
void ScriptedDns::Play(DnsScript script)
{
    const std::lock_guard<std::mutex> hold(lock_);
    script_ = std::move(script);
    queries_.clear();
}

std::vector<DnsQuery> ScriptedDns::Queries() const
{
    const std::lock_guard<std::mutex> hold(lock_);
    return queries_;
}

void ScriptedDns::Serve()
{
    // Socket 2 is not polled; it serves only as a source for replies with via 2.
    pollfd fds[3] = {{stop_[0], POLLIN, 0}, {fds_[0], POLLIN, 0}, {fds_[1], POLLIN, 0}};
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        if (poll(fds, 3, -1) < 0 || fds[0].revents != 0) { break; }
        for (int server = 0; server < 2; ++server) {
            if ((fds[server + 1].revents & POLLIN) == 0) { continue; }
            DnsQuery q{server, {}, 0, 0, {}, 0};
            sockaddr_in from{};
            socklen_t n = sizeof from;
            const ssize_t r = recvfrom(fds_[server], buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &n);
            if (r < 0) { continue; }
            q.fromAddress = ntohl(from.sin_addr.s_addr);
            q.fromPort = ntohs(from.sin_port);
            q.bytes.assign(buffer.begin(), buffer.begin() + r);
            std::size_t at = 12;
            while (at < q.bytes.size() && q.bytes[at] != 0 && at + 1 + q.bytes[at] <= q.bytes.size()) {
                if (!q.name.empty()) { q.name += '.'; }
                q.name.append(reinterpret_cast<const char*>(&q.bytes[at + 1]), q.bytes[at]);
                at += 1u + q.bytes[at];
            }
            // After a complete name, at is on the closing 0 and the type is in the next two bytes,
            // high byte first.
            if (at + 2 < q.bytes.size()) { q.type = static_cast<std::uint16_t>(q.bytes[at + 1] << 8 | q.bytes[at + 2]); }
            // The script runs under this lock, which is not recursive, so it must not call Play()
            // or Queries() on this object.
            const std::lock_guard<std::mutex> hold(lock_);
            queries_.push_back(q);
            for (const DnsReply& reply : script_(queries_)) {
                const int via = reply.via < 0 ? fds_[server] : fds_[reply.via];
                const DnsQuery& asker = reply.to < 0 ? q : queries_.at(static_cast<std::size_t>(reply.to));
                const sockaddr_in to = At(asker.fromAddress, asker.fromPort);
                (void)sendto(via, reply.bytes.data(), reply.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
        }
    }
}

Dnsmasq::Dnsmasq(const std::string& hostsFile, const std::vector<std::string>& aliases)
{
    std::vector<std::uint16_t> ports;
    // dnsmasq binds its port on UDP and TCP both; it has read its files once it holds them.
    pid_ = SpawnOnFreePorts(1, kHoldsUdp | kHoldsTcp, [&](const std::vector<std::uint16_t>& on) {
        std::vector<std::string> args = {"/usr/sbin/dnsmasq", "--keep-in-foreground", "--port=" + std::to_string(on[0]),
                                         "--listen-address=127.0.0.1", "--bind-interfaces", "--no-resolv", "--no-hosts",
                                         "--local=/test/", "--addn-hosts=" + hostsFile, "--pid-file=", "--user=root",
                                         "--conf-file=/dev/null"};
        for (const std::string& alias : aliases) { args.push_back("--cname=" + alias); }
        std::vector<char*> argv;
        // These pointers lead into the strings of args, so args must be complete by now: growing
        // it could move them.
        for (std::string& arg : args) { argv.push_back(arg.data()); }
        argv.push_back(nullptr);
        pid_t pid = 0;
        return posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? static_cast<int>(pid) : 0;
    }, ports);
    port_ = pid_ > 0 ? ports[0] : 0;
}

Dnsmasq::~Dnsmasq()
{
    if (pid_ <= 0) { return; }
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

}  // namespace bearer
