#include "tls_s_server.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tls_test_pki.h"

extern char** environ;

namespace tls_test {

SServer::SServer(const std::string& cert, std::vector<std::string> extra, const std::string& dir)
{
    const Pki& pki = Pki::Get();
    // A log of this server's own, made before it starts: a record at the address of an earlier
    // case's read that case's log, and the port of a server already gone, until s_server's shell
    // truncated it.
    static unsigned servers = 0;
    log_ = pki.Path("") + "s_server_" + std::to_string(::getpid()) + "_" + std::to_string(++servers) + ".log";
    std::ofstream(log_, std::ios::trunc).close();
    // Lines come back reversed unless the arguments make it a web server (-rev would win).
    bool web = false;
    for (const std::string& a : extra) { web = web || a == "-www" || a == "-WWW" || a == "-HTTP"; }
    std::string command = (dir.empty() ? "" : "cd '" + dir + "' && ") + "exec timeout -s KILL 300 /usr/bin/openssl s_server -accept 127.0.0.1:0" +
                          std::string(web ? "" : " -rev") + " -cert " + pki.Path(cert.c_str()) + " -key " +
                          pki.Path("server.key");
    for (const std::string& a : extra) { command += " '" + a + "'"; }
    command += " < /dev/null > " + log_ + " 2>&1";
    // The shell becomes the time limit over s_server (exec), alone in a process group the
    // record ends: a test program that stops early leaves a server for 300 s at most.
    std::vector<std::string> args = {"/bin/sh", "-c", command};
    std::vector<char*> argv;
    for (std::string& a : args) { argv.push_back(a.data()); }
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const bool spawned = posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ) == 0;
    posix_spawnattr_destroy(&attributes);
    if (!spawned) { return; }
    pid_ = pid;
    const std::regex accept("ACCEPT 127\\.0\\.0\\.1:([0-9]+)");
    // A loaded host may take long to start it: 30 s, which only a server that cannot start reaches.
    for (int i = 0; i < 1200 && port_.empty(); ++i) {
        std::smatch m;
        const std::string text = Log();
        if (std::regex_search(text, m, accept)) { port_ = std::to_string(std::stoi(m[1].str())); }
        if (port_.empty()) { std::this_thread::sleep_for(std::chrono::milliseconds(25)); }
    }
}

std::string SServer::Log() const
{
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void SServer::Stop(int signal)
{
    if (pid_ <= 0) { return; }
    kill(-pid_, signal);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = 0;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
}

}  // namespace tls_test
