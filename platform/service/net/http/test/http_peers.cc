#include "http_peers.h"

#include "host_processes.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace http_test {

namespace {

// Starts `args` in `dir` with its standard output and errors going to the file `out`: the
// process id, 0 when it could not start. A shell sets the directory and the output up and then
// becomes the program (the test programs' own file calls must not run in the child).
int Spawn(const std::vector<std::string>& args, const std::string& dir, const std::string& out)
{
    std::string command;
    if (!dir.empty()) { command += "cd '" + dir + "' && "; }
    command += "exec";
    for (const std::string& a : args) { command += " '" + a + "'"; }
    if (!out.empty()) { command += " > '" + out + "' 2>&1"; }
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    int pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) { pid = 0; }
    return pid;
}

// The first line of the file that begins with `prefix`, waited for up to 5 s ("" when none).
std::string WaitForLine(const std::string& path, const std::string& prefix)
{
    for (int i = 0; i < 500; ++i) {
        std::ifstream f(path);
        std::string line;
        while (std::getline(f, line)) {
            if (line.rfind(prefix, 0) == 0) { return line; }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "";
}

}  // namespace

void StopProcess(int pid) { bearer::EndProcess(pid, 1000); }

std::string MakeTempDir()
{
    char name[] = "/tmp/http_test.XXXXXX";
    return mkdtemp(name) != nullptr ? name : "";
}

void RemoveTree(const std::string& dir)
{
    if (dir.rfind("/tmp/http_test.", 0) != 0) { return; }
    const int pid = Spawn({"/bin/rm", "-rf", dir}, "", "");
    if (pid > 0) { (void)waitpid(pid, nullptr, 0); }
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream f(path, std::ios::binary);
    f << content;
}

PeerProcess::PeerProcess() : dir_(MakeTempDir()) {}

PeerProcess::~PeerProcess()
{
    StopProcess(pid_);
    RemoveTree(dir_);
}

ScriptedPeer::ScriptedPeer(const std::string& answer, bool silent)
{
    WriteFile(dir_ + "/answer", answer);
    Start({"answer", dir_ + "/answer", silent ? "silent" : "close", dir_ + "/log"});
}

ScriptedPeer::ScriptedPeer(unsigned seed)
{
    Start({"fuzz", std::to_string(seed), dir_ + "/log"});
}

void ScriptedPeer::Start(const std::vector<std::string>& args)
{
    std::vector<std::string> all{"/usr/bin/python3", HTTP_PEER_SCRIPT};
    all.insert(all.end(), args.begin(), args.end());
    pid_ = Spawn(all, "", dir_ + "/out");
    if (pid_ > 0) { port_ = static_cast<std::uint16_t>(std::atoi(WaitForLine(dir_ + "/out", "").c_str())); }
}


std::string ScriptedPeer::Requests() const
{
    std::ifstream f(dir_ + "/log", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

Lighttpd::Lighttpd(const std::map<std::string, std::string>& files)
{
    (void)mkdir((dir_ + "/www").c_str(), 0755);
    for (const auto& [name, content] : files) { WriteFile(dir_ + "/www/" + name, content); }
    // The port is probed free and handed over: lighttpd cannot report one it picked itself.
    std::vector<std::uint16_t> ports;
    pid_ = bearer::SpawnOnFreePorts(1, bearer::kHoldsTcp, [&](const std::vector<std::uint16_t>& on) {
        WriteFile(dir_ + "/lighttpd.conf", "server.document-root = \"" + dir_ + "/www\"\n" +
                                               "server.bind = \"127.0.0.1\"\nserver.port = " + std::to_string(on[0]) +
                                               "\nserver.errorlog = \"" + dir_ + "/error.log\"\n");
        return Spawn({"/usr/sbin/lighttpd", "-D", "-f", dir_ + "/lighttpd.conf"}, "", dir_ + "/out");
    }, ports);
    port_ = pid_ > 0 ? ports[0] : 0;
}


TlsServer::TlsServer(const std::string& cert, const std::map<std::string, std::string>& files)
{
    for (const auto& [name, content] : files) { WriteFile(dir_ + "/" + name, content); }
    server_.emplace(cert, std::vector<std::string>{"-WWW"}, dir_);
    if (server_->Ok()) { port_ = static_cast<std::uint16_t>(std::atoi(server_->Port())); }
}


}  // namespace http_test
