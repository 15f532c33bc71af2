/*
 * Starts and stops the host side of the MQTT tests. Spawn launches a program with its output in
 * files, for both Mosquitto and HostProgram, and in both a process id of 0 stands for not running.
 * Mosquitto writes its configuration into a directory of its own before it is spawned and removes
 * the directory at the end. ScriptedBroker starts no process: a thread serves its fixed answer
 * until the destructor stops and joins it.
 */
#include "sdk_mqtt_broker.h"

#include "host_processes.h"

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

#include <cstdlib>
#include <fstream>
#include <utility>
#include <sstream>

extern char** environ;

namespace mqtt_peer {
namespace {

// argv needs writable strings, so the arguments are copied and the pointers lead into that copy,
// which lives until the spawn has returned. Standard error goes to a second file ending in .err; a
// program that cannot be started gives 0.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outputPath)
{
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& arg : copy) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (outputPath + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return r == 0 ? pid : 0;
}

}   // namespace

Mosquitto::Mosquitto(const std::string& extra, const TlsFiles* tls)
{
    char pattern[] = "/tmp/hx-mosquitto-XXXXXX";
    if (mkdtemp(pattern) == nullptr) { return; }
    dir_ = pattern;
    // mkdtemp leaves mode 0700, which would shut out the user that mosquitto drops to.
    chmod(dir_.c_str(), 0755);
    std::vector<std::uint16_t> ports;
    const auto start = [&](const std::vector<std::uint16_t>& on) {
        const std::string conf = dir_ + "/mosquitto.conf";
        {
            // The inner block closes the stream, so the whole configuration is written before the
            // broker is spawned to read it.
            std::ofstream out(conf);
            // With per_listener_settings false, the access lines in extra hold for the TLS
            // listener too.
            out << "per_listener_settings false\npersistence false\nlog_dest stderr\nlog_type all\n"
                << "listener " << on[0] << " 127.0.0.1\n"
                << extra;
            if (tls != nullptr) {
                for (const auto& [name, text] : {std::pair{"ca.pem", &tls->ca}, std::pair{"server.pem", &tls->cert},
                                                 std::pair{"server.key", &tls->key}}) {
                    const std::string path = dir_ + "/" + name;
                    std::ofstream(path) << *text;
                    chmod(path.c_str(), 0644);
                }
                out << "listener " << on[1] << " 127.0.0.1\ncafile " << dir_ << "/ca.pem\ncertfile " << dir_
                    << "/server.pem\nkeyfile " << dir_ << "/server.key\n";
            }
        }
        chmod(conf.c_str(), 0644);
        return static_cast<int>(Spawn({"/usr/sbin/mosquitto", "-c", conf}, dir_ + "/log"));
    };
    pid_ = bearer::SpawnOnFreePorts(tls != nullptr ? 2 : 1, bearer::kHoldsTcp, start, ports);
    port_ = pid_ > 0 ? ports[0] : 0;
    tlsPort_ = pid_ > 0 && tls != nullptr ? ports[1] : 0;
}

void Mosquitto::Stop()
{
    if (pid_ <= 0) { return; }
    bearer::EndProcess(pid_, 3000);
    // From here on Port and TlsPort give 0, and a second Stop does nothing.
    pid_ = 0;
}

Mosquitto::~Mosquitto()
{
    Stop();
    if (!dir_.empty()) { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }
}

ScriptedBroker::ScriptedBroker(std::vector<std::uint8_t> answer) : answer_(std::move(answer))
{
    listener_ = bearer::ListenOnLoopback(port_, 4);
    if (listener_ < 0) { return; }
    thread_ = std::thread([this] { Serve(); });
}

ScriptedBroker::~ScriptedBroker()
{
    // The thread looks at the flag between polls of at most 20 ms; the listener is closed after
    // the join because the thread still polls it until then.
    stop_ = true;
    if (thread_.joinable()) { thread_.join(); }
    if (listener_ >= 0) { close(listener_); }
}

void ScriptedBroker::Serve()
{
    // fds and answered run in parallel. Entry 0 is the listener, whose answered flag is a mere
    // filler.
    std::vector<pollfd> fds{{listener_, POLLIN, 0}};
    std::vector<bool> answered{true};
    while (!stop_) {
        if (poll(fds.data(), fds.size(), 20) <= 0) { continue; }
        // Backwards, so that erasing entry i does not shift entries still to be visited, and a new
        // connection is appended last, when i is 0.
        for (std::size_t i = fds.size(); i-- > 0;) {
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) { continue; }
            if (i == 0) {
                const int c = accept(listener_, nullptr, nullptr);
                if (c >= 0) {
                    fds.push_back({c, POLLIN, 0});
                    answered.push_back(false);
                }
                continue;
            }
            char in[512];
            const ssize_t n = read(fds[i].fd, in, sizeof in);
            if (n <= 0) {
                close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<long>(i));
                answered.erase(answered.begin() + static_cast<long>(i));
            } else if (!answered[i]) {
                answered[i] = true;
                (void)write(fds[i].fd, answer_.data(), answer_.size());
            }
        }
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
        close(fds[i].fd);
    }
}

HostProgram::HostProgram(const std::vector<std::string>& args, const std::string& outputPath)
    : pid_(Spawn(args, outputPath)), output_(outputPath)
{
}

bool HostProgram::Done()
{
    if (pid_ <= 0) { return true; }
    int status = 0;
    // A successful waitpid reaps the child, after which the host may give its number to another
    // process; pid_ is cleared below so that the destructor does not signal it.
    if (waitpid(pid_, &status, WNOHANG) != pid_) { return false; }
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    pid_ = 0;
    return true;
}

std::string HostProgram::Output() const
{
    std::ifstream in(output_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

HostProgram::~HostProgram()
{
    if (pid_ > 0) { bearer::EndProcess(pid_, 500); }
}

std::string RunToEnd(const std::vector<std::string>& args, const std::string& outputPath, int timeoutMs)
{
    HostProgram p(args, outputPath);
    // Looks every 20 ms. At the limit, what has been written so far is returned and p's destructor
    // ends the program.
    for (int waited = 0; waited < timeoutMs && !p.Done(); waited += 20) {
        usleep(20000);
    }
    return p.Output();
}

}   // namespace mqtt_peer
