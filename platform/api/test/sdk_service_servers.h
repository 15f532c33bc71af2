// The host's servers and tools that the tests of the SDK's application services talk to: the
// scripted HTTP server, mosquitto with a password file and the host's MQTT clients, openssl's
// AES. Each server listens on a free port of 127.0.0.1, or where a live test puts it (an address
// and port of a network namespace, started there with `ip netns exec`). No firmware header here:
// the live tests link it beside the whole stack.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace service_test {

using Bytes = std::vector<std::uint8_t>;

// Where a server listens: `address` (and `port`, 0 for a free one of 127.0.0.1) in the network
// namespace `netns` (empty: the host's own).
struct Place {
    std::string netns;
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;
};

// scripted_http_server.py: connection n gets answers[n] (the last one for later connections;
// "silent" sends nothing). Stopped by its process id when it goes.
class ScriptedHttpServer {
public:
    explicit ScriptedHttpServer(const std::vector<std::string>& answers, const Place& place = {});
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;
    // 0 when it did not start listening.
    std::uint16_t Port() const { return port_; }
    // The requests that came in so far, in order.
    std::vector<std::string> Requests() const;

private:
    std::string dir_;
    int pid_ = 0;
    std::uint16_t port_ = 0;
};

// mosquitto 2.0 that admits one user by password; Stop and Start again keep the port. With
// `persistent` it keeps its sessions and their queued messages across a restart. Stopped by its
// process id when it goes.
class Mosquitto {
public:
    Mosquitto(const std::string& user, const std::string& password, const Place& place = {}, bool persistent = false);
    ~Mosquitto();
    Mosquitto(const Mosquitto&) = delete;
    Mosquitto& operator=(const Mosquitto&) = delete;
    bool Start();
    void Stop();
    std::uint16_t Port() const { return port_; }
    // mosquitto_pub of `payload` on `topic` as the user (MQTT 3.1).
    bool Publish(const std::string& topic, const Bytes& payload, int qos = 0);
    // mosquitto_sub on `topic` as the user, started now: it ends after `count` messages or
    // `seconds` without one. Received() tells without waiting whether it has ended, then
    // Message() gives the first message's bytes and Messages() every one.
    void Subscribe(const std::string& topic, int count = 1, int seconds = 10, int qos = 0);
    bool Received();
    Bytes Message();
    std::vector<Bytes> Messages();

private:
    // The client's command line up to its own options: in the broker's namespace, to its address.
    std::vector<std::string> Client(const char* program) const;
    Place place_;
    std::string dir_, user_, password_;
    int pid_ = 0;
    std::uint16_t port_ = 0;
    int subPid_ = 0;
    bool subDone_ = false;
};

// The body of an HTTP request or answer (after its blank line).
std::string BodyOf(const std::string& message);
// `cipher` decrypted by `openssl enc -d -aes-128-ecb` under the 16 key bytes; "FAILED" when
// openssl refused it.
std::string OpensslDecrypt(const Bytes& cipher, const Bytes& key);
Bytes OpensslEncrypt(const std::string& text, const Bytes& key);
std::string Hex(const Bytes& b);
Bytes FromHex(const std::string& hex);

}  // namespace service_test
