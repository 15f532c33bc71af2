// The link's UDP sockets on loopback, and the wall clock it keeps pace with.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <thread>

#include "sim/trx_link.h"

namespace sim {
namespace {

constexpr std::uint16_t kPeerOffset = 100;   // the BTS's ports lie 100 above the transceiver's

// Three datagram sockets, indexed by the numeric value of TrxChannel, on consecutive local ports.
// Each has a fixed peer on the same address, so Send needs no earlier datagram to learn where to
// answer.
class UdpTrxSockets final : public TrxSockets {
public:
    ~UdpTrxSockets() override
    {
        // Descriptors start at -1, so an object whose Open stopped halfway closes just the sockets
        // it got.
        for (int fd : fds_) {
            if (fd >= 0) { ::close(fd); }
        }
    }

    // Stops at the first port that fails and leaves the sockets opened so far to the destructor.
    bool Open(in_addr address, std::uint16_t base, std::string& error)
    {
        for (unsigned i = 0; i < 3; ++i) {
            // Non-blocking, so that Receive returns at once when nothing is waiting.
            fds_[i] = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr = address;
            local.sin_port = htons(static_cast<std::uint16_t>(base + i));
            if (fds_[i] < 0 || ::bind(fds_[i], reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
                error = "trx: cannot bind UDP port " + std::to_string(base + i) + ": " + std::strerror(errno);
                return false;
            }
            // With base 5700 the local ports are 5700 to 5702 and the peers 5800 to 5802.
            peers_[i] = local;
            peers_[i].sin_port = htons(static_cast<std::uint16_t>(base + kPeerOffset + i));
        }
        return true;
    }

    bool Receive(TrxChannel channel, std::span<std::uint8_t> buffer, std::size_t& length) override
    {
        // MSG_TRUNC makes recv return the datagram's full length even when the buffer is shorter,
        // hence the clamp below. An empty datagram gives 0 and counts as received; a negative
        // result covers both an empty queue and an error.
        const ssize_t n = ::recv(fds_[static_cast<unsigned>(channel)], buffer.data(), buffer.size(), MSG_TRUNC);
        if (n < 0) { return false; }
        length = std::min(static_cast<std::size_t>(n), buffer.size());
        return true;
    }

    void Send(TrxChannel channel, std::span<const std::uint8_t> datagram) override
    {
        const unsigned i = static_cast<unsigned>(channel);
        // A BTS not (yet) there is no error: the transceiver talks on regardless.
        (void)::sendto(fds_[i], datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&peers_[i]), sizeof peers_[i]);
    }

private:
    int fds_[3] = {-1, -1, -1};
    sockaddr_in peers_[3]{};
};

class SteadyWallClock final : public WallClock {
public:
    std::int64_t NowNs() override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    // Takes a time on the same steady clock as NowNs, so a deadline is a NowNs value plus an
    // interval. A time already past returns without sleeping.
    void SleepUntilNs(std::int64_t ns) override
    {
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
    }
    // The counts are running totals of the calling thread, so two readings can be subtracted only
    // if the same thread took both. If the call fails, the counters come back value-initialised.
    HostCounters Counters() override
    {
        rusage usage{};
        if (::getrusage(RUSAGE_THREAD, &usage) != 0) { return {}; }
        auto us = [](const timeval& t) { return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000 + static_cast<std::uint64_t>(t.tv_usec); };
        // Filled by position: page faults (minor plus major), involuntary context switches, then
        // user plus system time in microseconds.
        return {static_cast<std::uint64_t>(usage.ru_minflt) + static_cast<std::uint64_t>(usage.ru_majflt),
                static_cast<std::uint64_t>(usage.ru_nivcsw), us(usage.ru_utime) + us(usage.ru_stime)};
    }
};

}  // namespace

std::unique_ptr<TrxSockets> OpenUdpTrxSockets(const std::string& where, std::string& error)
{
    const std::size_t colon = where.rfind(':');
    in_addr address{};
    unsigned base = 0;
    const char* portText = colon == std::string::npos ? nullptr : where.c_str() + colon + 1;
    // Without a colon there is nothing to parse, so a ready-made failure takes the result's place.
    const auto parsed = portText == nullptr ? std::from_chars_result{nullptr, std::errc::invalid_argument}
                                            : std::from_chars(portText, where.c_str() + where.size(), base);
    // inet_pton takes dotted numbers, not host names. The end-pointer check refuses trailing
    // characters, as in 5700x. The highest port used is base + 102: 65433 reaches 65535 and
    // passes, 65434 does not.
    if (colon == std::string::npos || ::inet_pton(AF_INET, where.substr(0, colon).c_str(), &address) != 1 ||
        parsed.ec != std::errc{} || parsed.ptr != where.c_str() + where.size() || base == 0 || base + kPeerOffset + 2 > 65535) {
        error = "trx: bad address " + where + " (ADDRESS:PORT, the port of the clock channel, below 65434)";
        return nullptr;
    }
    if ((ntohl(address.s_addr) >> 24) != 127) {
        error = "trx: " + where + " is not a loopback address (127.0.0.0/8): the link is never reachable from outside";
        return nullptr;
    }
    auto sockets = std::make_unique<UdpTrxSockets>();
    if (!sockets->Open(address, static_cast<std::uint16_t>(base), error)) { return nullptr; }
    return sockets;
}

// One clock for the whole process, built on first use; callers borrow the reference and do not own
// it.
WallClock& SystemWallClock()
{
    static SteadyWallClock clock;
    return clock;
}

}  // namespace sim
