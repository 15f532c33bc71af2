// The HTTP servers the client's tests fetch from, on free ports of the host's loopback (reached
// from the module as 10.0.2.2 through the bearer double), each a process of its own that is
// stopped, by its process id, when its record goes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace http_test {

// Debian's python3 running http_peer.py: every connection gets `answer` and is then closed, or
// held open silently; or, with a seed, a mutation of a well-formed answer.
class ScriptedPeer {
public:
    ScriptedPeer(const std::string& answer, bool silent = false);
    explicit ScriptedPeer(unsigned seed);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;
    std::uint16_t Port() const { return port_; }
    // The request heads received so far, one after the other.
    std::string Requests() const;

private:
    void Start(const std::vector<std::string>& args);
    std::string dir_;
    int pid_ = 0;
    std::uint16_t port_ = 0;
};

// lighttpd serving `files` (name → content) from a directory of its own.
class Lighttpd {
public:
    explicit Lighttpd(const std::map<std::string, std::string>& files);
    ~Lighttpd();
    Lighttpd(const Lighttpd&) = delete;
    Lighttpd& operator=(const Lighttpd&) = delete;
    std::uint16_t Port() const { return port_; }

private:
    std::string dir_;
    int pid_ = 0;
    std::uint16_t port_ = 0;
};

// openssl s_server -WWW with the certificate and key given, serving `files` from its directory.
class TlsServer {
public:
    TlsServer(const std::string& cert, const std::string& key, const std::map<std::string, std::string>& files);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;
    std::uint16_t Port() const { return port_; }

private:
    std::string dir_;
    int pid_ = 0;
    std::uint16_t port_ = 0;
};

// Stops a peer process: SIGTERM, then SIGKILL when it has not ended within a second.
void StopProcess(int pid);
// A directory of its own under /tmp, and its removal.
std::string MakeTempDir();
void RemoveTree(const std::string& dir);
void WriteFile(const std::string& path, const std::string& content);

}  // namespace http_test
