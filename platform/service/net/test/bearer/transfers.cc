/*
 * Moves test data between the module's lwIP sockets and servers on the host, timed by the
 * simulated clock. ConnectToHost gives the socket that EchoThrough and SendToSink then work on,
 * and Pattern supplies repeatable bytes. Both transfers poll without blocking and sleep briefly
 * when nothing moves, so a silent peer cannot hold them past their bound.
 */
#include "transfers.h"

#include <algorithm>

#include "cfw_tcpip.h"
#include "net_fixture.h"
#include "sim/chip.h"
#include "slirp_router.h"

namespace bearer {
namespace {

sim::Time Now() { return sim::Chip::Current().Now(); }

}  // namespace

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint32_t seed)
{
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = seed;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after short
        // periods.
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return v;
}

int ConnectToHost(std::uint16_t port)
{
    const int s = lwip_socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_len = sizeof to;
    to.sin_family = AF_INET;
    to.sin_port = lwip_htons(port);
    to.sin_addr.s_addr = lwip_htonl(kHostAddress);
    if (s >= 0 && lwip_connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        (void)lwip_close(s);
        return -1;
    }
    return s;
}

// `back` must be empty at the start: its size counts the bytes returned, and more than was sent
// gives false. The contents are left for the caller to compare.
bool EchoThrough(int s, const std::vector<std::uint8_t>& data, std::vector<std::uint8_t>& back, sim::Time bound)
{
    const sim::Time end = Now() + bound;
    std::size_t sent = 0;
    std::vector<std::uint8_t> buffer(8192);
    while (back.size() < data.size() && Now() < end) {
        bool progress = false;
        if (sent < data.size()) {
            const ssize_t r = lwip_send(s, data.data() + sent, std::min<std::size_t>(8192, data.size() - sent), MSG_DONTWAIT);
            if (r > 0) {
                sent += static_cast<std::size_t>(r);
                progress = true;
            }
        }
        const ssize_t r = lwip_recv(s, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (r == 0) { return false; }
        if (r > 0) {
            back.insert(back.end(), buffer.begin(), buffer.begin() + r);
            progress = true;
        }
        if (!progress) { net_test::SleepMs(10); }
    }
    return back.size() == data.size();
}

sim::Time SendToSink(int s, std::uint32_t bytes, const EchoServer& sink, sim::Time bound)
{
    const sim::Time start = Now();
    // The counter may already hold the bytes of earlier transfers, so only its growth from here
    // counts.
    const std::uint64_t before = sink.BytesReceived();
    const std::vector<std::uint8_t> data = Pattern(bytes, bytes);
    std::size_t sent = 0;
    while (Now() - start < bound) {
        if (sent < data.size()) {
            const ssize_t r = lwip_send(s, data.data() + sent, std::min<std::size_t>(8192, data.size() - sent), MSG_DONTWAIT);
            if (r > 0) {
                sent += static_cast<std::size_t>(r);
                continue;
            }
        } else if (sink.BytesReceived() - before >= bytes) {
            return Now() - start;
        }
        net_test::SleepMs(10);
    }
    return sim::kNever;
}

}  // namespace bearer
