/*
 * Joins the module's raw IP packets to libslirp's user-mode network, which speaks Ethernet. Uplink
 * packets enter through FromModule, wait on the uplink, and are framed and fed to slirp by Step;
 * slirp's output comes back through the send callback to FromSlirp and waits on the downlink until
 * a Step returns it. Step also fires slirp's timers and serves its host sockets, with now_ as the
 * one clock slirp sees. A table of TCP flows records which host peers owe an answer, so that Step
 * can block in real time while simulated time stands still.
 */
#include "slirp_router.h"

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include <libslirp.h>

namespace bearer {
namespace {

constexpr std::array<std::uint8_t, 6> kModuleMac = {0x52, 0x54, 0x00, 0x12, 0x34, 0x56};
// slirp builds its own MAC from 52:55 and the virtual host's address, here 10.0.2.2.
constexpr std::array<std::uint8_t, 6> kSlirpMac = {0x52, 0x55, 0x0A, 0x00, 0x02, 0x02};
constexpr std::size_t kEthHeader = 14;
constexpr std::uint16_t kEthIp = 0x0800;
constexpr std::uint16_t kEthArp = 0x0806;
constexpr std::uint8_t kTcp = 6;
constexpr std::uint8_t kUdp = 17;
constexpr std::uint16_t kDnsPort = 53;
constexpr std::uint16_t kEchoPort = 7;
constexpr std::uint32_t kSlirpIdleTimeoutMs = 1000;   // slirp's wake-up with no TCP timer work
constexpr std::uint8_t kTcpFin = 0x01;
constexpr std::uint8_t kTcpSyn = 0x02;
constexpr std::uint8_t kTcpRst = 0x04;
constexpr std::uint8_t kTcpAck = 0x10;

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
void Put16(std::uint8_t* p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
std::uint32_t Get32(const std::uint8_t* p) { return std::uint32_t{Get16(p)} << 16 | Get16(p + 2); }
void Put32(std::uint8_t* p, std::uint32_t v)
{
    Put16(p, static_cast<std::uint16_t>(v >> 16));
    Put16(p + 2, static_cast<std::uint16_t>(v));
}

// Adds big-endian 16-bit words to `sum`, so that calls can be chained; only the last piece may
// have an odd length, as its final byte counts as the high half of a word. Even 65535 bytes of
// 0xFF stay below 2^32.
std::uint32_t SumWords(const std::uint8_t* p, std::size_t n, std::uint32_t sum)
{
    for (std::size_t i = 0; i + 1 < n; i += 2) { sum += Get16(p + i); }
    if ((n & 1) != 0) { sum += static_cast<std::uint32_t>(p[n - 1] << 8); }
    return sum;
}

std::uint16_t Fold(std::uint32_t sum)
{
    // One round can carry again: 0x1FFFF becomes 0x10000, then 1, and the result is 0xFFFE.
    while ((sum >> 16) != 0) { sum = (sum & 0xFFFF) + (sum >> 16); }
    return static_cast<std::uint16_t>(~sum);
}

// The checksum of a UDP datagram or TCP segment (`protocol`) at `segment` of `length` bytes
// inside an IPv4 packet.
std::uint16_t TransportChecksum(const std::uint8_t* ip, const std::uint8_t* segment, std::uint16_t length,
                                std::uint8_t protocol)
{
    // The pseudo header: eight bytes of source and destination address at offset 12, with protocol
    // and length as the starting sum. The segment's checksum field must be zero before the call.
    std::uint32_t sum = SumWords(ip + 12, 8, protocol + std::uint32_t{length});
    sum = SumWords(segment, length, sum);
    const std::uint16_t c = Fold(sum);
    // In UDP over IPv4 a zero field means that no checksum was made, so a computed zero is sent as
    // its equivalent 0xFFFF.
    return c == 0 && protocol == kUdp ? 0xFFFF : c;
}

std::vector<std::uint8_t> EthFrame(std::uint16_t type, const std::array<std::uint8_t, 6>& to,
                                   const std::uint8_t* payload, std::size_t length)
{
    std::vector<std::uint8_t> f(kEthHeader + length);
    std::memcpy(f.data(), to.data(), 6);
    std::memcpy(f.data() + 6, kModuleMac.data(), 6);
    Put16(f.data() + 12, type);
    std::memcpy(f.data() + kEthHeader, payload, length);
    // Zero padding up to the smallest Ethernet frame, counted without its check sequence.
    if (f.size() < 60) { f.resize(60); }
    return f;
}

// An ARP reply from the module to `toIp` (network order bytes) at `toMac`.
std::vector<std::uint8_t> ArpReply(const std::uint8_t* toMac, const std::uint8_t* toIp)
{
    // Ethernet and IPv4, address lengths 6 and 4, operation 2 for a reply.
    std::uint8_t arp[28] = {0, 1, 8, 0, 6, 4, 0, 2};
    std::memcpy(arp + 8, kModuleMac.data(), 6);
    Put32(arp + 14, kModuleAddress);
    std::memcpy(arp + 18, toMac, 6);
    std::memcpy(arp + 24, toIp, 4);
    std::array<std::uint8_t, 6> mac{};
    std::memcpy(mac.data(), toMac, 6);
    return EthFrame(kEthArp, mac, arp, sizeof arp);
}

// What the answer bookkeeping reads of a TCP segment in an IPv4 packet; ok false for anything
// else.
struct TcpView {
    bool ok = false;
    std::uint32_t source = 0;
    std::uint32_t destination = 0;
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    std::uint32_t seq = 0;
    std::uint32_t ack = 0;
    std::uint8_t flags = 0;
    std::uint32_t payload = 0;
};

// Lengths are taken from the IP header's total, not from the vector, so trailing bytes do not
// count as payload: a total of 60 with two 20-byte headers gives 20. Each header length is checked
// before anything behind it is read.
TcpView ReadTcp(const Packet& p)
{
    if (p.size() < 40 || (p[0] >> 4) != 4 || p[9] != kTcp) { return {}; }
    const std::size_t ihl = (p[0] & 0x0Fu) * 4u;
    const std::size_t total = Get16(p.data() + 2);
    if (ihl < 20 || total > p.size() || total < ihl + 20) { return {}; }
    const std::uint8_t* tcp = p.data() + ihl;
    const std::size_t offset = (tcp[12] >> 4) * 4u;
    if (offset < 20 || ihl + offset > total) { return {}; }
    return {true, Get32(p.data() + 12), Get32(p.data() + 16), Get16(tcp), Get16(tcp + 2), Get32(tcp + 4), Get32(tcp + 8), tcp[13],
            static_cast<std::uint32_t>(total - ihl - offset)};
}

}  // namespace

struct SlirpCallbacks {
    static SlirpRouter& R(void* opaque) { return *static_cast<SlirpRouter*>(opaque); }
    static ssize_t SendPacket(const void* buf, size_t len, void* opaque)
    {
        R(opaque).FromSlirp(static_cast<const std::uint8_t*>(buf), len);
        return static_cast<ssize_t>(len);
    }
    static void GuestError(const char* msg, void*) { std::fprintf(stderr, "bearer: slirp: %s\n", msg); }
    // slirp's clock is the simulated time of the current Step, so the expiry times it sets can be
    // compared with Step's own milliseconds.
    static int64_t ClockNs(void* opaque) { return static_cast<int64_t>(sim::Nanoseconds(R(opaque).now_)); }
    static void* TimerNew(SlirpTimerId id, void* cbOpaque, void* opaque)
    {
        // An expiry of -1 marks a timer that is not armed. The router owns the timer until
        // TimerFree or its own destructor deletes it.
        auto* t = new SlirpRouter::Timer{static_cast<int>(id), cbOpaque, -1};
        R(opaque).timers_.push_back(t);
        return t;
    }
    static void TimerFree(void* timer, void* opaque)
    {
        auto& timers = R(opaque).timers_;
        timers.erase(std::remove(timers.begin(), timers.end(), timer), timers.end());
        delete static_cast<SlirpRouter::Timer*>(timer);
    }
    static void TimerMod(void* timer, int64_t expireMs, void*) { static_cast<SlirpRouter::Timer*>(timer)->expireMs = expireMs; }
    // Nothing needs registering, as PollHost collects the descriptors afresh on each call.
    static void PollFd(int, void*) {}
    static void Notify(void*) {}
    static int AddPoll(int fd, int events, void* opaque)
    {
        short e = 0;
        if ((events & SLIRP_POLL_IN) != 0) { e |= POLLIN; }
        if ((events & SLIRP_POLL_OUT) != 0) { e |= POLLOUT; }
        if ((events & SLIRP_POLL_PRI) != 0) { e |= POLLPRI; }
        // pollFds_ is set only while PollHost runs, so this and GetRevents must not be called
        // outside it. The index returned here is the one slirp later gives to GetRevents.
        auto& fds = *R(opaque).pollFds_;
        fds.push_back(pollfd{fd, e, 0});
        return static_cast<int>(fds.size() - 1);
    }
    static int GetRevents(int idx, void* opaque)
    {
        const auto& fds = *R(opaque).pollFds_;
        if (idx < 0 || static_cast<std::size_t>(idx) >= fds.size()) { return 0; }
        const short r = fds[static_cast<std::size_t>(idx)].revents;
        int out = 0;
        if ((r & POLLIN) != 0) { out |= SLIRP_POLL_IN; }
        if ((r & POLLOUT) != 0) { out |= SLIRP_POLL_OUT; }
        if ((r & POLLPRI) != 0) { out |= SLIRP_POLL_PRI; }
        if ((r & POLLERR) != 0) { out |= SLIRP_POLL_ERR; }
        if ((r & POLLHUP) != 0) { out |= SLIRP_POLL_HUP; }
        return out;
    }
};

namespace {

// The timer callback that takes an identifier is used in place of timer_new; Step hands that
// identifier back to slirp_handle_timer.
const SlirpCb kCallbacks = {
    .send_packet = SlirpCallbacks::SendPacket,
    .guest_error = SlirpCallbacks::GuestError,
    .clock_get_ns = SlirpCallbacks::ClockNs,
    .timer_new = nullptr,
    .timer_free = SlirpCallbacks::TimerFree,
    .timer_mod = SlirpCallbacks::TimerMod,
    .register_poll_fd = SlirpCallbacks::PollFd,
    .unregister_poll_fd = SlirpCallbacks::PollFd,
    .notify = SlirpCallbacks::Notify,
    .init_completed = nullptr,
    .timer_new_opaque = SlirpCallbacks::TimerNew,
};

in_addr V4(std::uint32_t hostOrder) { return in_addr{htonl(hostOrder)}; }

}  // namespace

SlirpRouter::SlirpRouter(const RouterConfig& config)
    : config_(config), uplink_(config.uplink), downlink_(config.downlink)
{
    SlirpConfig c{};
    // timer_new_opaque is honoured from this configuration version on.
    c.version = 4;
    c.in_enabled = true;
    c.vnetwork = V4(0x0A000200);
    c.vnetmask = V4(0xFFFFFF00);
    c.vhost = V4(kHostAddress);
    c.vdhcp_start = V4(kModuleAddress);
    c.vnameserver = V4(0x0A000203);
    c.if_mtu = 1500;
    c.if_mru = 1500;
    c.disable_dns = true;
    c.disable_dhcp = true;
    slirp_ = slirp_new(&c, &kCallbacks, this);
    // A capture that cannot be opened does not stop the router: Write does nothing on a closed
    // file.
    if (!config.pcapPath.empty()) { (void)pcap_.Open(config.pcapPath); }
    if (slirp_ != nullptr) {
        // The module announces itself, so slirp never holds a packet back to ask for its address.
        const std::uint8_t host[4] = {10, 0, 2, 2};
        // The reply is 14 + 28 bytes, padded to 60 by EthFrame.
        slirp_input(slirp_, ArpReply(kSlirpMac.data(), host).data(), 60);
    }
}

SlirpRouter::~SlirpRouter()
{
    // slirp goes first, since its cleanup may call TimerFree, which still needs timers_; the loop
    // then deletes what is left.
    if (slirp_ != nullptr) { slirp_cleanup(slirp_); }
    for (Timer* t : timers_) { delete t; }
}

void SlirpRouter::FromModule(Packet packet, sim::Time now)
{
    // Captured before the redirection, while Step captures downlink packets after theirs is
    // undone, so both directions show the addresses and ports the module uses.
    pcap_.Write(packet, now);
    RedirectToHostPorts(packet, true);
    uplink_.Offer(std::move(packet), now);
}

void SlirpRouter::FromSlirp(const std::uint8_t* frame, std::size_t length)
{
    if (length < kEthHeader) { return; }
    const std::uint16_t type = Get16(frame + 12);
    // Operation 1 is a request; the sender's MAC and IP address, 8 and 14 bytes into the ARP body,
    // become the target of the reply.
    if (type == kEthArp && length >= kEthHeader + 28 && Get16(frame + kEthHeader + 6) == 1) {
        arpReplies_.push_back(ArpReply(frame + kEthHeader + 8, frame + kEthHeader + 14));
        return;
    }
    if (type != kEthIp) { return; }
    Packet packet(frame + kEthHeader, frame + length);
    // Must come before the ports are mapped back, because the flows are kept under the host's real
    // ports.
    NoteFromHost(packet);
    RedirectToHostPorts(packet, false);
    downlink_.Offer(std::move(packet), now_);
}

void SlirpRouter::RedirectToHostPorts(Packet& packet, bool uplink) const
{
    RedirectDns(packet, uplink);
    RedirectPort(packet, uplink, kTcp, kEchoPort, config_.echoPort);
    for (const RouterConfig::TcpPort& map : config_.hostTcpPorts) { RedirectPort(packet, uplink, kTcp, map.module, map.host); }
}

// DNS to port 53 goes to the test's server, or to its second one where the module asked the
// second server's address; their answers come back from port 53 and that address.
void SlirpRouter::RedirectDns(Packet& packet, bool uplink) const
{
    // 28 bytes are the shortest IPv4 and UDP headers together. A dnsPort of 0 turns off the
    // redirection to both servers.
    if (config_.dnsPort == 0 || packet.size() < 28 || (packet[0] >> 4) != 4 || packet[9] != kUdp) { return; }
    const std::size_t ihl = (packet[0] & 0x0Fu) * 4u;
    if (ihl < 20 || packet.size() < ihl + 8) { return; }
    std::uint8_t* udp = packet.data() + ihl;
    const std::uint16_t length = Get16(udp + 4);
    if (length < 8 || ihl + length > packet.size()) { return; }
    // The second server stands at its own address for the module and at the host's for slirp.
    const auto setAddress = [&](std::size_t at, std::uint32_t address) {
        Put32(packet.data() + at, address);
        // The header checksum is computed with its own field at zero, so it is cleared first.
        Put16(packet.data() + 10, 0);
        Put16(packet.data() + 10, Fold(SumWords(packet.data(), ihl, 0)));
    };
    const auto addressAt = [&](std::size_t at) {
        return static_cast<std::uint32_t>(Get16(packet.data() + at) << 16 | Get16(packet.data() + at + 2));
    };
    const bool second = config_.contextDnsPort != 0;
    if (uplink) {
        if (Get16(udp + 2) != 53) { return; }
        if (second && addressAt(16) == kContextDnsAddress) {
            setAddress(16, kHostAddress);
            Put16(udp + 2, config_.contextDnsPort);
        } else {
            Put16(udp + 2, config_.dnsPort);
        }
    } else {
        // Only datagrams from the host's address are mapped back; another peer that happens to use
        // the same port number is left alone.
        if (addressAt(12) != kHostAddress) { return; }
        if (Get16(udp) == config_.dnsPort) {
            Put16(udp, 53);
        } else if (second && Get16(udp) == config_.contextDnsPort) {
            setAddress(12, kContextDnsAddress);
            Put16(udp, 53);
        } else {
            return;
        }
    }
    // A datagram sent without a checksum stays without one. Otherwise it is recomputed after the
    // address and port are final, since both enter the sum.
    if (Get16(udp + 6) == 0) { return; }
    Put16(udp + 6, 0);
    Put16(udp + 6, TransportChecksum(packet.data(), udp, length, kUdp));
}

// The module's packets to the well-known `port` go to `hostPort`, and the host's answers from
// there come back from `port`, their checksums made again.
void SlirpRouter::RedirectPort(Packet& packet, bool uplink, std::uint8_t protocol, std::uint16_t port,
                               std::uint16_t hostPort) const
{
    // A hostPort of 0 means that this mapping is not in use.
    if (hostPort == 0 || packet.size() < 28 || (packet[0] >> 4) != 4 || packet[9] != protocol) { return; }
    const std::size_t ihl = (packet[0] & 0x0Fu) * 4u;
    const std::size_t total = Get16(packet.data() + 2);
    const std::size_t header = protocol == kTcp ? 20 : 8;
    if (ihl < 20 || total > packet.size() || total < ihl + header) { return; }
    std::uint8_t* segment = packet.data() + ihl;
    // TCP has no length field, so its length follows from the IP total; UDP carries its own, which
    // is then checked against that total.
    const auto length = static_cast<std::uint16_t>(protocol == kTcp ? total - ihl : Get16(segment + 4));
    if (length < header || ihl + length > total) { return; }
    std::uint8_t* field = nullptr;
    // With a hostPort of 40007 for port 7, an uplink segment to 7 leaves for 40007, and an answer
    // from 40007 at the host's address reaches the module as coming from 7.
    if (uplink && Get16(segment + 2) == port) {
        field = segment + 2;
        Put16(field, hostPort);
    } else if (!uplink && Get16(segment) == hostPort && Get32(packet.data() + 12) == kHostAddress) {
        field = segment;
        Put16(field, port);
    }
    const std::size_t checksum = protocol == kTcp ? 16 : 6;
    if (field == nullptr || (protocol == kUdp && Get16(segment + checksum) == 0)) { return; }
    Put16(segment + checksum, 0);
    Put16(segment + checksum, TransportChecksum(packet.data(), segment, length, protocol));
}

// Advances the router to `now` and returns the packets that have reached the module. Uplink input
// and timers come before the sockets, and the downlink is read last, so that whatever slirp
// produced on the way is already queued there.
std::vector<Packet> SlirpRouter::Step(sim::Time now)
{
    // Set before any call into slirp, whose callbacks read it for the clock and for stamping
    // downlink packets.
    now_ = now;
    if (slirp_ == nullptr) { return {}; }
    for (Packet& p : uplink_.TakeArrived(now)) {
        // Noted on arrival rather than in FromModule, so that no answer is awaited for a packet
        // still on the link. The ports are already the redirected ones.
        NoteToHost(p);
        std::vector<std::uint8_t> frame = EthFrame(kEthIp, kSlirpMac, p.data(), p.size());
        slirp_input(slirp_, frame.data(), static_cast<int>(kEthHeader + p.size()));
        expectHost_ = true;
    }
    const std::int64_t nowMs = static_cast<std::int64_t>(now / sim::kMillisecond);
    // Walked by index because a handler may create or free timers through the callbacks and so
    // change the vector.
    for (std::size_t i = 0; i < timers_.size(); ++i) {
        Timer* t = timers_[i];
        if (t->expireMs >= 0 && t->expireMs <= nowMs) {
            // Disarmed before the handler runs, so that a new expiry set by the handler survives.
            t->expireMs = -1;
            slirp_handle_timer(slirp_, static_cast<SlirpTimerId>(t->id), t->cbOpaque);
        }
    }
    // With packets still in flight it must not block: simulated time has to go on for them to
    // arrive.
    PollHost(uplink_.Empty() && downlink_.Empty());
    std::vector<Packet> arrived = downlink_.TakeArrived(now);
    for (const Packet& p : arrived) { pcap_.Write(p, now); }
    return arrived;
}

// Serves slirp's host sockets. With nothing in flight on the link (`quiet`), waits for the host:
// while a host peer owes an answer, until something comes or the answer's bound passes (then the
// peer is taken for dead); otherwise, once a packet went to the host, for hostWaitMs at most.
void SlirpRouter::PollHost(bool quiet)
{
    std::vector<pollfd> fds;
    // Points at a local vector and is cleared again below, once slirp has read the results.
    pollFds_ = &fds;
    // Starts without a bound; slirp lowers it to the delay its own TCP timers need, which NextWake
    // uses afterwards.
    std::uint32_t timeout = UINT32_MAX;
    slirp_pollfds_fill(slirp_, &timeout, SlirpCallbacks::AddPoll, this);
    const bool awaitAnswer = quiet && AwaitsAnswer();
    int waitMs = 0;
    if (awaitAnswer) {
        waitMs = static_cast<int>(config_.answerWaitMs);
    } else if (quiet && expectHost_) {
        waitMs = static_cast<int>(config_.hostWaitMs);
    }
    const int rc = fds.empty() ? 0 : poll(fds.data(), fds.size(), waitMs);
    if (waitMs > 0 && rc == 0) {
        // Cleared only by a wait that brought nothing. After an answer it stays set, so the next
        // quiet Step waits for more.
        expectHost_ = false;
        if (awaitAnswer) {
            for (Flow& f : flows_) {
                if (Awaited(f)) {
                    std::fprintf(stderr, "bearer: no answer from host port %u within %u ms\n", f.hostPort,
                                 config_.answerWaitMs);
                    // The peer is not waited for again until the module sends it something new.
                    f.owed = false;
                }
            }
        }
    }
    // A failed poll is reported as an error, so that slirp does not act on the descriptors'
    // results.
    slirp_pollfds_poll(slirp_, rc < 0 ? 1 : 0, SlirpCallbacks::GetRevents, this);
    pollFds_ = nullptr;
    slirpTimeoutMs_ = timeout;
    // ARP answers go in only now: slirp is not re-entered from its own output.
    std::vector<std::vector<std::uint8_t>> replies;
    // Swapped out first, so that a request slirp makes during this loop lands in the emptied
    // member and not in the list being walked.
    replies.swap(arpReplies_);
    for (auto& f : replies) { slirp_input(slirp_, f.data(), static_cast<int>(f.size())); }
}

// The host owes an answer the module no longer holds back: a connection request, or data slirp
// has acknowledged in full (until then the module may keep back the rest of what the host waits
// for, and slirp's own timers come first).
bool SlirpRouter::Awaited(const Flow& f)
{
    // The signed difference survives sequence wrap: sent up to 0x10 and acknowledged up to
    // 0xFFFFFFF0 gives 32, so data is still unacknowledged.
    return f.owed && (f.requested || static_cast<std::int32_t>(f.sentUpTo - f.ackedUpTo) <= 0);
}

bool SlirpRouter::AwaitsAnswer() const
{
    return std::any_of(flows_.begin(), flows_.end(), Awaited);
}

SlirpRouter::Flow* SlirpRouter::FindFlow(std::uint16_t modulePort, std::uint32_t hostAddress, std::uint16_t hostPort)
{
    for (Flow& f : flows_) {
        if (f.modulePort == modulePort && f.hostAddress == hostAddress && f.hostPort == hostPort) { return &f; }
    }
    return nullptr;
}

// A segment the module sends to a host peer: a connection request, or data beyond what it sent
// before, is owed an answer by a peer that is neither silent nor gone. A reset ends the
// connection.
void SlirpRouter::NoteToHost(const Packet& packet)
{
    // Without a bound no flow is ever recorded, so NoteFromHost finds none and AwaitsAnswer stays
    // false.
    if (config_.answerWaitMs == 0) { return; }
    const TcpView t = ReadTcp(packet);
    if (!t.ok || t.source != kModuleAddress) { return; }
    Flow* flow = FindFlow(t.sourcePort, t.destination, t.destinationPort);
    // A reset ends the flow at once, a FIN only when the host has ended its side already.
    if (flow != nullptr && ((t.flags & kTcpRst) != 0 || ((t.flags & kTcpFin) != 0 && flow->hostEnded))) {
        Forget(flow);
        return;
    }
    // SYN without ACK. The module's SYN with ACK, its acceptance of a forwarded connection, asks
    // nothing of the host.
    const bool request = (t.flags & (kTcpSyn | kTcpAck)) == kTcpSyn;
    if ((t.flags & kTcpRst) != 0 || (!request && t.payload == 0 && (t.flags & kTcpFin) == 0)) { return; }
    if (flow == nullptr) {
        // Both sequence marks start at this segment's own number, so its data counts as new and
        // not yet acknowledged.
        flows_.push_back(Flow{t.sourcePort, t.destination, t.destinationPort, t.seq, t.seq, false, false, false, false});
        flow = &flows_.back();
    }
    flow->moduleEnded = flow->moduleEnded || (t.flags & kTcpFin) != 0;
    // A SYN takes one sequence number: a request at 1000 ends at 1001, and 100 bytes sent from
    // there end at 1101.
    const std::uint32_t end = t.seq + t.payload + (request ? 1u : 0u);
    if (t.payload == 0 && !request) { return; }
    // A retransmission brings nothing beyond sentUpTo, so it does not renew the debt of a peer
    // already given up.
    if (static_cast<std::int32_t>(end - flow->sentUpTo) <= 0) { return; }
    flow->sentUpTo = end;
    const bool silent = std::find(silentPorts_.begin(), silentPorts_.end(), t.destinationPort) != silentPorts_.end();
    flow->owed = !silent && !flow->hostEnded;
    flow->requested = request && flow->owed;
}

// A segment slirp sends the module for a host peer: data, the connection's acceptance, its end or
// its reset is the peer's answer (slirp's own acknowledgements are not).
void SlirpRouter::NoteFromHost(const Packet& packet)
{
    const TcpView t = ReadTcp(packet);
    if (!t.ok || t.destination != kModuleAddress) { return; }
    Flow* flow = FindFlow(t.destinationPort, t.source, t.sourcePort);
    if (flow == nullptr) { return; }
    // Taken from bare acknowledgements too, before they are dismissed as no answer, because
    // Awaited needs to know when the data is through. The mark only moves forward.
    if ((t.flags & kTcpAck) != 0 && static_cast<std::int32_t>(t.ack - flow->ackedUpTo) > 0) { flow->ackedUpTo = t.ack; }
    if (t.payload == 0 && (t.flags & (kTcpSyn | kTcpFin | kTcpRst)) == 0) { return; }
    flow->owed = false;
    flow->requested = false;
    flow->hostEnded = flow->hostEnded || (t.flags & kTcpFin) != 0;
    // The flow is dropped on a reset or once both sides have ended.
    if ((t.flags & kTcpRst) != 0 || (flow->hostEnded && flow->moduleEnded)) { Forget(flow); }
}

// The earliest moment at which Step has work: a packet's arrival, an armed timer, slirp's TCP
// timeout, or the next look at the host.
sim::Time SlirpRouter::NextWake(sim::Time now) const
{
    sim::Time next = std::min(uplink_.NextArrival(), downlink_.NextArrival());
    for (const Timer* t : timers_) {
        if (t->expireMs >= 0) { next = std::min(next, static_cast<sim::Time>(t->expireMs) * sim::kMillisecond); }
    }
    if (slirpTimeoutMs_ < kSlirpIdleTimeoutMs) { next = std::min(next, now + slirpTimeoutMs_ * sim::kMillisecond); }
    // While the host is expected to send, Step is due again after 1 ms of simulated time, however
    // far off the other events are.
    if (expectHost_ || AwaitsAnswer()) { next = std::min(next, now + sim::kMillisecond); }
    // An overdue timer must not give a time in the past: one due at 3 ms, asked about at 5 ms,
    // yields 5 ms.
    return std::max(next, now);
}

bool SlirpRouter::ForwardTcp(std::uint16_t hostPort, std::uint16_t modulePort)
{
    return slirp_ != nullptr &&
           slirp_add_hostfwd(slirp_, 0, V4(0x7F000001), hostPort, V4(kModuleAddress), modulePort) == 0;
}

// Changes the two links only; slirp keeps the 1500 bytes given to it in the constructor.
void SlirpRouter::SetMtu(std::uint16_t mtu)
{
    uplink_.SetMtu(mtu);
    downlink_.SetMtu(mtu);
}

}  // namespace bearer
