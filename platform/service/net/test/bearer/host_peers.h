// Real servers and clients on the host's loopback for the tests through the bearer double, each
// on a thread of its own: they answer whatever the simulated module does, in wall time.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_processes.h"

namespace bearer {

// Echoes what each TCP connection or UDP datagram brings, on an ephemeral port of 127.0.0.1 (or
// on `address` and `port`, host order, when given); a sink only counts it. A UDP server may
// answer each datagram with what `answer` makes of it instead (a DNS server for the tests); an
// empty answer sends nothing. The socket belongs to the network namespace of the thread that
// makes the server.
using Answer = std::vector<std::uint8_t> (*)(const std::vector<std::uint8_t>& request);

class EchoServer {
public:
    explicit EchoServer(bool udp, bool sink = false, Answer answer = nullptr, std::uint32_t address = 0x7F000001u,
                        std::uint16_t port = 0);
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;
    std::uint16_t Port() const { return port_; }
    std::uint64_t BytesReceived() const { return received_; }

private:
    void Serve();
    std::atomic<std::uint64_t> received_{0};
    bool sink_;
    Answer answer_;
    int listen_ = -1;
    int stop_[2] = {-1, -1};
    std::uint16_t port_ = 0;
    bool udp_;
    std::thread thread_;
};

// While one lives, the sockets the calling thread opens are those of the network namespace at
// `path` (/var/run/netns/NAME); Ok() false when it could not be entered (nothing changed).
class InNetworkNamespace {
public:
    explicit InNetworkNamespace(const char* path);
    ~InNetworkNamespace();
    InNetworkNamespace(const InNetworkNamespace&) = delete;
    InNetworkNamespace& operator=(const InNetworkNamespace&) = delete;
    bool Ok() const { return ok_; }

private:
    int own_ = -1;
    int other_ = -1;
    bool ok_ = false;
};

// dnsmasq on a free UDP port of 127.0.0.1, answering for the domain "test" from `hostsFile`
// only, with the aliases given as "alias,target"; stopped (by its own process id) when the
// record goes. Port() 0 when it did not start.
class Dnsmasq {
public:
    explicit Dnsmasq(const std::string& hostsFile, const std::vector<std::string>& aliases = {});
    ~Dnsmasq();
    Dnsmasq(const Dnsmasq&) = delete;
    Dnsmasq& operator=(const Dnsmasq&) = delete;
    std::uint16_t Port() const { return pid_ > 0 ? port_ : 0; }

private:
    int pid_ = 0;
    std::uint16_t port_ = 0;
};

// DNS servers run by a test's script on free UDP ports of 127.0.0.1: socket 0 the global server,
// 1 the context's, 2 a stray one on a port of its own. Each query that reaches 0 or 1 is kept
// and the script, given every query so far (the newest last), says what goes back: which bytes,
// through which socket and to the sender of which query. It runs on the servers' thread.
struct DnsQuery {
    int server;
    std::vector<std::uint8_t> bytes;
    std::uint32_t fromAddress;   // the sender on the host, host order
    std::uint16_t fromPort;
    std::string name;     // the question's, dotted
    std::uint16_t type;   // the question's
};
struct DnsReply {
    std::vector<std::uint8_t> bytes;
    int via = -1;   // the socket; -1: the one asked
    int to = -1;    // the query whose sender gets it; -1: the newest
};
using DnsScript = std::function<std::vector<DnsReply>(const std::vector<DnsQuery>& queries)>;

class ScriptedDns {
public:
    explicit ScriptedDns(DnsScript script);
    ~ScriptedDns();
    ScriptedDns(const ScriptedDns&) = delete;
    ScriptedDns& operator=(const ScriptedDns&) = delete;
    // 0 when the sockets could not be had.
    std::uint16_t Port(int server) const { return ok_ ? ports_[server] : 0; }
    // A new script, and the queries so far forgotten.
    void Play(DnsScript script);
    std::vector<DnsQuery> Queries() const;

private:
    void Serve();
    mutable std::mutex lock_;
    DnsScript script_;
    std::vector<DnsQuery> queries_;
    int fds_[3] = {-1, -1, -1};
    std::uint16_t ports_[3] = {};
    int stop_[2] = {-1, -1};
    bool ok_ = false;
    std::thread thread_;
};

// A free TCP port of 127.0.0.1 with nothing listening on it.
std::uint16_t ClosedTcpPort();

// A host client: connects to 127.0.0.1:port (returning once connected), sends `data`, then
// reads until the peer closes. Done() tells, without waiting, whether the peer has closed; the
// simulation must run until then (the thread waits on the module).
class HostClient {
public:
    HostClient(std::uint16_t port, std::vector<std::uint8_t> data);
    ~HostClient();
    bool Connected() const { return fd_ >= 0; }
    bool Done() const { return done_; }
    std::vector<std::uint8_t> Received();   // once Done()

private:
    int fd_ = -1;
    std::vector<std::uint8_t> data_;
    std::vector<std::uint8_t> received_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace bearer
