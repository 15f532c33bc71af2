// What the tests of the SDK's application services (cell location, the IoT cloud client) share:
// scripted servers on the host, a DNS server that sends every name to the host, a pacer that keeps
// the bearer serving the host while the application's call blocks, and the SDK's trace texts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bearer/gprs_bearer.h"
#include "bearer/host_peers.h"

namespace service_test {

using Bytes = std::vector<std::uint8_t>;

// scripted_http_server.py on a free port of 127.0.0.1: connection n gets answers[n] (the last
// one for later connections; "silent" sends nothing). Stopped by its process id when it goes.
class ScriptedHttpServer {
public:
    explicit ScriptedHttpServer(const std::vector<std::string>& answers);
    ~ScriptedHttpServer();
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;
    std::uint16_t Port() const { return port_; }
    // The requests that came in so far, in order.
    std::vector<std::string> Requests() const;

private:
    std::string dir_;
    int pid_ = 0;
    std::uint16_t port_ = 0;
};

// mosquitto 2.0 on a free port of 127.0.0.1 that admits one user by password; Stop and Start
// again keep the port. Stopped by its process id when it goes.
class Mosquitto {
public:
    Mosquitto(const std::string& user, const std::string& password);
    ~Mosquitto();
    Mosquitto(const Mosquitto&) = delete;
    Mosquitto& operator=(const Mosquitto&) = delete;
    bool Start();
    void Stop();
    std::uint16_t Port() const { return port_; }
    // mosquitto_pub of `payload` on `topic` as the user.
    bool Publish(const std::string& topic, const Bytes& payload);
    // mosquitto_sub of one message on `topic` as the user, started now (it gives up after 10 s);
    // Received() tells without waiting whether it has ended, then Message() gives the bytes.
    void Subscribe(const std::string& topic);
    bool Received();
    Bytes Message();

private:
    std::string dir_, user_, password_;
    int pid_ = 0;
    std::uint16_t port_ = 0;
    int subPid_ = 0;
    bool subDone_ = false;
};

// A DNS server on the host that answers every A query with the host's address (10.0.2.2).
bearer::Answer AnyNameToTheHost();

// The body of an HTTP request or answer (after its blank line).
std::string BodyOf(const std::string& message);
// `cipher` decrypted by `openssl enc -d -aes-128-ecb` under the 16 key bytes; "FAILED" when
// openssl refused it.
std::string OpensslDecrypt(const Bytes& cipher, const Bytes& key);
Bytes OpensslEncrypt(const std::string& text, const Bytes& key);
std::string Hex(const Bytes& b);
Bytes FromHex(const std::string& hex);

// The bearer double brought up for an application, with a task that keeps it serving the host
// in short steps while a call of the application blocks its task.
class ServiceBearer {
public:
    explicit ServiceBearer(bearer::RouterConfig config);
    void Up();     // from the test's task
    void Down();
    bearer::GprsBearer& Bearer() { return *bearer_; }

private:
    static void Pace(void* self);
    bearer::RouterConfig config_;
    std::unique_ptr<bearer::GprsBearer> bearer_;
    bool stopped_ = false;
};

// The SDK's trace texts since the last Clear (the program wraps Trace0).
std::vector<std::string>& SdkTraces();
bool Traced(const std::string& text);

}  // namespace service_test
