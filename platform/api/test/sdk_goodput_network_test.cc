// Goodput of an application's bulk transfer over the air on the network on loopback, for the
// network benchmark (bench/network/network_bench.sh): the application's socket above the real
// "API Main Task", the framework's TCP/IP core and the GPRS stack (sdk_live_gprs.h), through
// osmo-pcu, osmo-sgsn and osmo-ggsn to a peer on the tun's address 10.45.0.1 in the GGSN's network
// namespace. One transfer a run, named by HX_GOODPUT ("tcp-up", "tcp-down", "udp-up", "udp-down")
// of HX_GOODPUT_OCTETS octets (1 MiB by default), over an air losing HX_AIR_LOSS_PERCENT of the
// packet channels' blocks each way; the goodput is printed in simulated time. Skipped when
// HX_GOODPUT is not set: a benchmark, not a check.
//
// UDP has no flow control of its own: the sender keeps at most kUdpWindow datagrams beyond what
// the receiver has counted. Up, the sink's count is read directly; down, the module answers each
// batch it reads with its count so far (4 octets), and the peer's first datagram is the module's
// "start", which gives the peer the module's address and port.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bearer/host_peers.h"
#include "gprs_air.h"
#include "rr_live_cell.h"
#include "sdk_core.h"
#include "sdk_live_app.h"
#include "sdk_live_gprs.h"
#include "task_bench.h"

namespace {

using sdk_live::kSeconds;

constexpr const char kNamespacePath[] = "/var/run/netns/hx-net-ggsn";
constexpr const char kTun[] = "10.45.0.1";
constexpr std::uint32_t kTunAddress = 0x0A2D0001u;   // host order
constexpr std::uint16_t kFirstPort = 5001;   // and on, one a kind: no run meets the last one's closing
constexpr std::size_t kDatagram = 1400;   // UDP payload, and the size of the application's writes
// Datagrams beyond the receiver's count: about a second of the link on two timeslots, so that
// osmo-pcu's queue (CoDel, the LLC frames' lifetime) drops none.
constexpr std::size_t kUdpWindow = 4;
constexpr u32 kStallMs = 30 * kSeconds;   // no progress this long ends a transfer

enum class Kind : std::uint8_t { TcpUp, TcpDown, UdpUp, UdpDown };

struct Settings {
    Kind kind = Kind::TcpUp;
    std::size_t octets = 0;
    unsigned lossPercent = 0;
};
Settings g_set;

std::uint16_t Port() { return static_cast<std::uint16_t>(kFirstPort + static_cast<unsigned>(g_set.kind)); }

// What a run measured.
struct Result {
    bool activated = false;
    bool connected = false;
    std::size_t moved = 0;   // octets the receiver got
    double seconds = 0;      // simulated, from the first octet written to the last received
};
Result g_result;

unsigned EnvNumber(const char* name, unsigned otherwise)
{
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : otherwise;
}

double Now() { return static_cast<double>(sim::Chip::Current().Now()) / static_cast<double>(sim::kUnitsPerSecond); }

std::vector<std::uint8_t> Pattern(std::size_t n, std::size_t from)
{
    std::vector<std::uint8_t> b(n);
    for (std::size_t i = 0; i < n; ++i) { b[i] = static_cast<std::uint8_t>((from + i) * 7 + ((from + i) >> 9)); }
    return b;
}

// ---- The peers on the tun, each socket made in the GGSN's namespace ----

int SocketAtTheTun(int type)
{
    bearer::InNetworkNamespace ns(kNamespacePath);
    if (!ns.Ok()) { return -1; }
    const int s = socket(AF_INET, type, 0);
    if (s < 0) { return -1; }
    const int one = 1;
    (void)setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(Port());
    a.sin_addr.s_addr = htonl(kTunAddress);
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || (type == SOCK_STREAM && listen(s, 1) != 0)) {
        (void)close(s);
        return -1;
    }
    return s;
}

// Sends the octets to the module: over the first TCP connection it accepts (then closed), or as
// UDP datagrams to whoever sent the first one, at most kUdpWindow beyond the count it answers.
class Source {
public:
    Source(bool udp, std::size_t octets) : udp_(udp), octets_(octets), socket_(SocketAtTheTun(udp ? SOCK_DGRAM : SOCK_STREAM))
    {
        if (socket_ >= 0) { thread_ = std::thread([this] { udp_ ? ServeUdp() : ServeTcp(); }); }
    }
    ~Source()
    {
        stop_ = true;
        if (thread_.joinable()) { thread_.join(); }
        if (socket_ >= 0) { (void)close(socket_); }
    }
    bool Ok() const { return socket_ >= 0; }

private:
    bool Readable(int s)
    {
        pollfd p{s, POLLIN, 0};
        return poll(&p, 1, 50) > 0;
    }
    void ServeTcp()
    {
        while (!stop_ && !Readable(socket_)) {}
        if (stop_) { return; }
        const int c = accept(socket_, nullptr, nullptr);
        if (c < 0) { return; }
        for (std::size_t sent = 0; sent < octets_ && !stop_;) {
            const std::vector<std::uint8_t> chunk = Pattern(std::min(kDatagram, octets_ - sent), sent);
            const ssize_t n = send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0) { break; }
            sent += static_cast<std::size_t>(n);
        }
        (void)shutdown(c, SHUT_WR);
        while (!stop_ && !Readable(c)) {}
        (void)close(c);
    }
    void ServeUdp()
    {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        std::uint8_t in[64];
        while (!stop_ && !Readable(socket_)) {}
        if (stop_ || recvfrom(socket_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&peer), &len) < 0) { return; }
        std::size_t sent = 0, counted = 0;
        while (!stop_ && counted < octets_) {
            while (sent < octets_ && sent < counted + kUdpWindow * kDatagram) {
                const std::vector<std::uint8_t> d = Pattern(std::min(kDatagram, octets_ - sent), sent);
                (void)sendto(socket_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&peer), len);
                sent += d.size();
            }
            if (Readable(socket_) && recv(socket_, in, sizeof in, 0) == 4) {
                counted = std::max<std::size_t>(counted, std::size_t{in[0]} << 24 | std::size_t{in[1]} << 16 |
                                                             std::size_t{in[2]} << 8 | in[3]);
            }
        }
    }

    bool udp_;
    std::size_t octets_;
    int socket_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ---- The application's side ----

bool Connected(int socket)
{
    sdk_live::Event e;
    return task_bench::WaitUntil([&] {
        return sdk_live::Await(API_EVENT_ID_SOCKET_CONNECTED, 0, &e) && static_cast<int>(e.param1) == socket;
    }, 30 * kSeconds, 50);
}

// Writes until `octets` went or the receiver stalls; `received` tells what the receiver counted,
// `ahead` how far writes may run beyond it.
void Upload(int s, const std::function<std::size_t()>& received, std::size_t ahead)
{
    const double start = Now();
    std::size_t written = 0, seen = 0;
    double lastProgress = start;
    while (seen < g_set.octets && Now() - lastProgress < kStallMs / 1000.0) {
        while (written < g_set.octets && written < seen + ahead) {
            std::vector<std::uint8_t> chunk = Pattern(std::min(kDatagram, g_set.octets - written), written);
            const int n = Socket_TcpipWrite(s, chunk.data(), static_cast<std::uint16_t>(chunk.size()));
            if (n <= 0) { break; }
            written += static_cast<std::size_t>(n);
        }
        task_bench::Sleep(20);
        const std::size_t now = received();
        if (now != seen) {
            seen = now;
            lastProgress = Now();
            g_result.seconds = lastProgress - start;
        }
    }
    g_result.moved = seen;
}

// Reads what comes until `octets` came or the sender stalls; for UDP, answers each batch with the
// count so far.
void Download(int s, bool udp)
{
    const double start = Now();
    double lastProgress = start;
    std::size_t got = 0;
    bool intact = true;
    while (got < g_set.octets && Now() - lastProgress < kStallMs / 1000.0) {
        sdk_live::Event e;
        if (!sdk_live::Await(API_EVENT_ID_SOCKET_RECEIVED, 20, &e)) { continue; }
        if (static_cast<int>(e.param1) != s) { continue; }
        std::uint8_t buffer[2048];
        const std::size_t before = got;
        for (int n; (n = Socket_TcpipRead(s, buffer, sizeof buffer)) > 0;) {
            if (intact && std::vector<std::uint8_t>(buffer, buffer + n) != Pattern(static_cast<std::size_t>(n), got)) {
                ADD_FAILURE() << "the octets from " << got << " on are not the ones sent";
                intact = false;
            }
            got += static_cast<std::size_t>(n);
        }
        if (got == before) { continue; }
        lastProgress = Now();
        g_result.seconds = lastProgress - start;
        if (udp) {
            std::uint8_t count[4] = {static_cast<std::uint8_t>(got >> 24), static_cast<std::uint8_t>(got >> 16),
                                     static_cast<std::uint8_t>(got >> 8), static_cast<std::uint8_t>(got)};
            (void)Socket_TcpipWrite(s, count, sizeof count);
        }
    }
    g_result.moved = got;
}

bearer::EchoServer* g_sink;

void Scenario()
{
    sdk_live::StartAndCamp();
    if (testing::Test::HasFatalFailure()) { return; }
    g_result.activated = sdk_live::AttachAndActivate();
    const bool udp = g_set.kind == Kind::UdpUp || g_set.kind == Kind::UdpDown;
    const bool up = g_set.kind == Kind::TcpUp || g_set.kind == Kind::UdpUp;
    if (g_result.activated) {
        const int s = Socket_TcpipConnect(udp ? UDP : TCP, kTun, Port());
        g_result.connected = s >= 0 && (udp || Connected(s));
        if (g_result.connected && up) {
            // TCP's own window holds the writes back; UDP's are held kUdpWindow beyond the sink.
            Upload(s, [] { return static_cast<std::size_t>(g_sink->BytesReceived()); },
                   udp ? kUdpWindow * kDatagram : g_set.octets);
        } else if (g_result.connected) {
            if (udp) {
                std::uint8_t start[] = {'s', 't', 'a', 'r', 't'};
                (void)Socket_TcpipWrite(s, start, sizeof start);
            }
            Download(s, udp);
        }
        if (s >= 0) { (void)Socket_TcpipClose(s); }
        task_bench::Sleep(2 * kSeconds);
        (void)Network_StartDeactive(1);
        (void)sdk_live::Await(API_EVENT_ID_NETWORK_DEACTIVED, 20 * kSeconds);
    }
    gprs_air::StopStack();
}

const char* Name(Kind k)
{
    switch (k) {
    case Kind::TcpUp: return "TCP up";
    case Kind::TcpDown: return "TCP down";
    case Kind::UdpUp: return "UDP up";
    case Kind::UdpDown: return "UDP down";
    }
    return "?";
}

TEST(SdkGoodputLive, ABulkTransferOfTheAskedKindAndSize)
{
    const char* kind = std::getenv("HX_GOODPUT");
    if (kind == nullptr) { GTEST_SKIP() << "HX_GOODPUT not set"; }
    const std::string k = kind;
    g_set = {.kind = k == "tcp-down" ? Kind::TcpDown : k == "udp-up" ? Kind::UdpUp : k == "udp-down" ? Kind::UdpDown : Kind::TcpUp,
             .octets = EnvNumber("HX_GOODPUT_OCTETS", 1u << 20), .lossPercent = EnvNumber("HX_AIR_LOSS_PERCENT", 0)};
    g_result = {};
    const bool udp = g_set.kind == Kind::UdpUp || g_set.kind == Kind::UdpDown;
    const bool up = g_set.kind == Kind::TcpUp || g_set.kind == Kind::UdpUp;
    std::unique_ptr<bearer::EchoServer> sink;
    std::unique_ptr<Source> source;
    if (up) {
        bearer::InNetworkNamespace ns(kNamespacePath);
        ASSERT_TRUE(ns.Ok()) << "the GGSN's namespace (the network runs?)";
        sink = std::make_unique<bearer::EchoServer>(udp, true, nullptr, kTunAddress, Port());
        ASSERT_EQ(sink->Port(), Port());
        g_sink = sink.get();
    } else {
        source = std::make_unique<Source>(udp, g_set.octets);
        ASSERT_TRUE(source->Ok()) << "the GGSN's namespace (the network runs?)";
    }
    // Long enough for the octets at 4 kbit/s, beside the attach and the context.
    const sim::Time limit = sim::Seconds(240) + sim::Seconds(g_set.octets / 500);
    const sim::RunResult r = sdk_live::RunOnTheCell(Scenario, {.limit = limit, .pdchLossPercent = g_set.lossPercent, .lossSeed = 1});
    g_sink = nullptr;
    EXPECT_EQ(r.reason, sim::StopReason::PowerOff) << r.message;
    ASSERT_TRUE(g_result.activated) << sdk_live::History();
    ASSERT_TRUE(g_result.connected) << sdk_live::History();
    std::printf("goodput: %s, %zu of %zu octets in %.1f s simulated, %.0f bit/s, %u %% of the PDCH's blocks lost on the air\n",
                Name(g_set.kind), g_result.moved, g_set.octets, g_result.seconds,
                g_result.seconds > 0 ? 8.0 * static_cast<double>(g_result.moved) / g_result.seconds : 0.0, g_set.lossPercent);
    EXPECT_EQ(g_result.moved, g_set.octets) << "the transfer did not complete";
}

}  // namespace
