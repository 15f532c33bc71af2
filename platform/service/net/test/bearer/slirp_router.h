// The bearer double's far side: a user-mode router on libslirp that carries the module's IPv4
// packets to real servers on the host without root. The virtual network is 10.0.2.0/24: the
// module is 10.0.2.15, 10.0.2.2 is the host's loopback. Slirp's own DNS and DHCP are off; UDP to
// port 53 goes on to the test DNS server's port on the host (binding 53 needs root), and its
// answers come back from port 53; a second test server may stand at 10.0.2.4:53 (for slirp it is
// on the host as well). What a server's port sends comes from that server's address and port 53,
// whichever query it answers. TCP to the echo port 7 goes to the test's echo server in the same
// way. Slirp's clock is the simulated clock; each direction of the link is shaped and impaired by
// a LinkShaper; what the module sends and receives can be written to a capture file. Host-only
// code: the firmware side is GprsBearer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link_shaper.h"
#include "pcap_file.h"
#include "sim/time.h"

struct Slirp;
struct pollfd;

namespace bearer {

struct RouterConfig {
    LinkConfig uplink;
    LinkConfig downlink;
    std::uint16_t dnsPort = 0;         // the host's test DNS server (0: UDP to 53 goes to 53)
    std::uint16_t contextDnsPort = 0;  // the host's second test DNS server, at kContextDnsAddress
    std::uint16_t echoPort = 0;        // the host's TCP echo server (0: TCP to 7 goes to 7)
    std::string pcapPath;              // empty: no capture
    std::uint32_t hostWaitMs = 100;    // wall-clock bound of one wait for host I/O
    // With a bound, a TCP segment that asks the host for an answer (a SYN, or data) holds
    // simulated time, while nothing else is in flight, until the host's side of that connection
    // answers (data, SYN, FIN or RST) or until this many wall-clock milliseconds pass (a dead
    // peer). 0: no answer is awaited beyond hostWaitMs.
    std::uint32_t answerWaitMs = 0;
    // TCP from the module to the host's port `module` goes to the host's port `host` (a server a
    // test runs on a free port, where the module's peer has a fixed one), and comes back from it;
    // the host's port is then reached only through the module's.
    struct TcpPort {
        std::uint16_t module;
        std::uint16_t host;
    };
    std::vector<TcpPort> hostTcpPorts;
};

constexpr std::uint32_t kModuleAddress = 0x0A00020F;   // 10.0.2.15, host order
constexpr std::uint32_t kHostAddress = 0x0A000202;     // 10.0.2.2
constexpr std::uint32_t kContextDnsAddress = 0x0A000204;   // 10.0.2.4: the second test DNS server

class SlirpRouter {
public:
    explicit SlirpRouter(const RouterConfig& config);
    ~SlirpRouter();
    SlirpRouter(const SlirpRouter&) = delete;
    SlirpRouter& operator=(const SlirpRouter&) = delete;

    bool Ok() const { return slirp_ != nullptr; }

    // A packet the module sent at `now`.
    void FromModule(Packet packet, sim::Time now);
    // Runs the router up to `now`: packets that crossed the uplink go into slirp, slirp's timers
    // and host sockets are served (waiting up to the bound for the host when nothing else is in
    // flight and an answer is expected), and the packets that crossed the downlink are returned.
    std::vector<Packet> Step(sim::Time now);
    // When Step has work next; sim::kNever when only the host can bring any.
    sim::Time NextWake(sim::Time now) const;
    // Whether host I/O is awaited (a packet went to the host since the last quiet wait).
    bool ExpectsHost() const { return expectHost_; }
    void ExpectHost() { expectHost_ = true; }
    // The host's peer at `hostPort` takes data and never answers: nothing is awaited from it.
    void Silent(std::uint16_t hostPort) { silentPorts_.push_back(hostPort); }
    // Whether a host peer owes the module an answer.
    bool AwaitsAnswer() const;

    // A host TCP port on 127.0.0.1 forwarded to the module's port.
    bool ForwardTcp(std::uint16_t hostPort, std::uint16_t modulePort);
    void SetMtu(std::uint16_t mtu);
    std::uint32_t UplinkBacklog(sim::Time now) const { return uplink_.Backlog(now); }
    const LinkShaper& Uplink() const { return uplink_; }
    const LinkShaper& Downlink() const { return downlink_; }

private:
    friend struct SlirpCallbacks;
    struct Timer {
        int id;
        void* cbOpaque;
        std::int64_t expireMs;   // -1: not armed
    };
    // A TCP connection from the module's port to a host peer, as slirp sees it: how far the
    // module's sequence numbers went (a segment sent again asks nothing new) and how far slirp
    // acknowledged them, whether the host's side owes an answer to what it got (to a connection
    // request, or to data), and which sides have ended (a side that ended answers nothing more;
    // once both have, the connection is forgotten).
    struct Flow {
        std::uint16_t modulePort;
        std::uint32_t hostAddress;
        std::uint16_t hostPort;
        std::uint32_t sentUpTo;
        std::uint32_t ackedUpTo;
        bool owed;
        bool requested;
        bool moduleEnded;
        bool hostEnded;
    };
    static bool Awaited(const Flow& f);

    void FromSlirp(const std::uint8_t* frame, std::size_t length);
    void PollHost(bool quiet);
    void NoteToHost(const Packet& packet);
    void NoteFromHost(const Packet& packet);
    Flow* FindFlow(std::uint16_t modulePort, std::uint32_t hostAddress, std::uint16_t hostPort);
    void Forget(const Flow* flow) { flows_.erase(flows_.begin() + (flow - flows_.data())); }
    void RedirectToHostPorts(Packet& packet, bool uplink) const;
    void RedirectDns(Packet& packet, bool uplink) const;
    void RedirectPort(Packet& packet, bool uplink, std::uint8_t protocol, std::uint16_t port,
                      std::uint16_t hostPort) const;

    RouterConfig config_;
    Slirp* slirp_ = nullptr;
    LinkShaper uplink_;
    LinkShaper downlink_;
    PcapFile pcap_;
    std::vector<Timer*> timers_;
    std::vector<std::vector<std::uint8_t>> arpReplies_;   // answered after slirp returns
    std::vector<struct pollfd>* pollFds_ = nullptr;
    sim::Time now_ = 0;
    std::uint32_t slirpTimeoutMs_ = 0;
    bool expectHost_ = false;
    std::vector<Flow> flows_;
    std::vector<std::uint16_t> silentPorts_;
};

}  // namespace bearer
