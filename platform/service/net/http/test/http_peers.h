// The HTTP servers the client's tests fetch from, on free ports of the host's loopback (reached
// from the module as 10.0.2.2 through the bearer double), each a process of its own that is
// stopped, by its process id, when its record goes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tls_s_server.h"

namespace http_test {

// A server process and its directory: stopped and removed when the record goes.
class PeerProcess {
public:
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    std::uint16_t Port() const { return port_; }

protected:
    PeerProcess();
    ~PeerProcess();
    std::string dir_;
    int pid_ = 0;
    std::uint16_t port_ = 0;
};

// Debian's python3 running http_peer.py: every connection gets `answer` and is then closed, or
// held open silently; or, with a seed, a mutation of a well-formed answer.
class ScriptedPeer : public PeerProcess {
public:
    ScriptedPeer(const std::string& answer, bool silent = false);
    explicit ScriptedPeer(unsigned seed);
    // The request heads received so far, one after the other.
    std::string Requests() const;

private:
    void Start(const std::vector<std::string>& args);
};

// lighttpd serving `files` (name → content) from a directory of its own.
class Lighttpd : public PeerProcess {
public:
    explicit Lighttpd(const std::map<std::string, std::string>& files);
};

// openssl s_server -WWW with the certificate `cert` of the tests' folder (tls_test_pki.h) and its
// server key, serving `files` from its directory.
class TlsServer : public PeerProcess {
public:
    TlsServer(const std::string& cert, const std::map<std::string, std::string>& files);

private:
    std::optional<tls_test::SServer> server_;
};

// Stops a peer process: SIGTERM, then SIGKILL when it has not ended within a second.
void StopProcess(int pid);
// A directory of its own under /tmp, and its removal.
std::string MakeTempDir();
void RemoveTree(const std::string& dir);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace http_test
