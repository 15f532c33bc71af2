// Host peers of the MQTT family's tests: mosquitto on a free TCP port of 127.0.0.1 with a
// configuration of the test's own, and the host's MQTT clients run in the background. As root,
// mosquitto drops to the user "mosquitto": what it reads lies in a directory every user may read.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace mqtt_peer {

// A TLS listener's CA, certificate and key (PEM texts).
struct TlsFiles {
    std::string ca, cert, key;
};

class Mosquitto {
public:
    // `extra`: configuration lines after the listener's (allow_anonymous true unless it says
    // otherwise); with `tls`, a second listener takes TLS with those files.
    explicit Mosquitto(const std::string& extra = "allow_anonymous true\n", const TlsFiles* tls = nullptr);
    ~Mosquitto();
    Mosquitto(const Mosquitto&) = delete;
    Mosquitto& operator=(const Mosquitto&) = delete;
    // 0 when it did not start listening.
    std::uint16_t Port() const { return pid_ > 0 ? port_ : 0; }
    std::uint16_t TlsPort() const { return pid_ > 0 ? tlsPort_ : 0; }
    const std::string& Dir() const { return dir_; }
    // Stops it (SIGTERM, bounded; SIGKILL after): its clients' connections close.
    void Stop();

private:
    std::string dir_;
    pid_t pid_ = 0;
    std::uint16_t port_ = 0;
    std::uint16_t tlsPort_ = 0;
};

// A broker of a test's script on a free TCP port of 127.0.0.1, served by a thread of its own: each
// connection gets `answer` once its first bytes (the CONNECT) have come; whatever comes after is
// read and left unanswered, acknowledged by the host's TCP only. Stopped when the record goes.
class ScriptedBroker {
public:
    explicit ScriptedBroker(std::vector<std::uint8_t> answer);
    ~ScriptedBroker();
    ScriptedBroker(const ScriptedBroker&) = delete;
    ScriptedBroker& operator=(const ScriptedBroker&) = delete;
    // 0 when it could not listen.
    std::uint16_t Port() const { return port_; }

private:
    void Serve();
    std::vector<std::uint8_t> answer_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A host program run in the background, its standard output kept in a file; killed when the
// record goes.
class HostProgram {
public:
    HostProgram(const std::vector<std::string>& args, const std::string& outputPath);
    ~HostProgram();
    HostProgram(const HostProgram&) = delete;
    HostProgram& operator=(const HostProgram&) = delete;
    bool Started() const { return pid_ > 0; }
    // Whether it has ended (without waiting).
    bool Done();
    int ExitStatus() const { return status_; }
    std::string Output() const;

private:
    pid_t pid_ = 0;
    int status_ = -1;
    std::string output_;
};

// Runs a host program to its end, at most `timeoutMs` of wall time; its standard output.
std::string RunToEnd(const std::vector<std::string>& args, const std::string& outputPath, int timeoutMs = 20000);

}   // namespace mqtt_peer
