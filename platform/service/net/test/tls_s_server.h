// openssl s_server as the tests' TLS peer: started on a free port of 127.0.0.1 with the tests'
// server key (tls_test_pki.h) and answering each line reversed (-rev; -www, -WWW or -HTTP make
// it a web server instead), under a time limit.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace tls_test {

// A server with the certificate `cert` of the tests' folder and s_server's `extra` arguments,
// run in the folder `dir` (what -WWW serves; the caller's own when empty), stopped (by its own
// process id, bounded in time) when the record goes.
class SServer {
public:
    explicit SServer(const std::string& cert, std::vector<std::string> extra = {}, const std::string& dir = "");
    ~SServer() { Stop(SIGTERM); }
    SServer(const SServer&) = delete;
    SServer& operator=(const SServer&) = delete;

    const char* Port() const { return port_.c_str(); }
    bool Ok() const { return pid_ > 0 && !port_.empty(); }
    // What s_server wrote so far.
    std::string Log() const;
    // Ends the server now with `signal` (its sockets close as the process goes).
    void Stop(int signal);

private:
    pid_t pid_ = 0;
    std::string port_;
    std::string log_;
};

}  // namespace tls_test
