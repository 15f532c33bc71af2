#include "sdk_mqtt_broker.h"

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

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

std::uint16_t FreeTcpPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) { return 0; }
    sockaddr_in a = Loopback(0);
    socklen_t length = sizeof a;
    std::uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0) {
        port = ntohs(a.sin_port);
    }
    close(fd);
    return port;
}

bool Listening(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) { return false; }
    sockaddr_in a = Loopback(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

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

// Ends a process: SIGTERM, then SIGKILL after `graceMs`.
void End(pid_t pid, int graceMs)
{
    kill(pid, SIGTERM);
    for (int waited = 0; waited < graceMs; waited += 20) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) { return; }
        usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}   // namespace

Mosquitto::Mosquitto(const std::string& extra, const TlsFiles* tls)
{
    char pattern[] = "/tmp/hx-mosquitto-XXXXXX";
    if (mkdtemp(pattern) == nullptr) { return; }
    dir_ = pattern;
    chmod(dir_.c_str(), 0755);
    port_ = FreeTcpPort();
    if (port_ == 0) { return; }
    const std::string conf = dir_ + "/mosquitto.conf";
    {
        std::ofstream out(conf);
        out << "per_listener_settings false\npersistence false\nlog_dest stderr\nlog_type all\n"
            << "listener " << port_ << " 127.0.0.1\n"
            << extra;
        if (tls != nullptr) {
            do {
                tlsPort_ = FreeTcpPort();
            } while (tlsPort_ == port_);
            for (const auto& [name, text] : {std::pair{"ca.pem", &tls->ca}, std::pair{"server.pem", &tls->cert},
                                             std::pair{"server.key", &tls->key}}) {
                const std::string path = dir_ + "/" + name;
                std::ofstream(path) << *text;
                chmod(path.c_str(), 0644);
            }
            out << "listener " << tlsPort_ << " 127.0.0.1\ncafile " << dir_ << "/ca.pem\ncertfile " << dir_
                << "/server.pem\nkeyfile " << dir_ << "/server.key\n";
        }
    }
    chmod(conf.c_str(), 0644);
    pid_ = Spawn({"/usr/sbin/mosquitto", "-c", conf}, dir_ + "/log");
    for (int waited = 0; pid_ > 0 && waited < 5000; waited += 50) {
        if (Listening(port_) && (tls == nullptr || Listening(tlsPort_))) { return; }
        usleep(50000);
    }
    Stop();
}

void Mosquitto::Stop()
{
    if (pid_ <= 0) { return; }
    End(pid_, 3000);
    pid_ = 0;
}

Mosquitto::~Mosquitto()
{
    Stop();
    if (!dir_.empty()) { (void)std::system(("rm -rf '" + dir_ + "'").c_str()); }
}

ScriptedBroker::ScriptedBroker(std::vector<std::uint8_t> answer) : answer_(std::move(answer))
{
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    if (listener_ < 0) { return; }
    sockaddr_in a = Loopback(0);
    socklen_t length = sizeof a;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        return;
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

ScriptedBroker::~ScriptedBroker()
{
    stop_ = true;
    if (thread_.joinable()) { thread_.join(); }
    if (listener_ >= 0) { close(listener_); }
}

void ScriptedBroker::Serve()
{
    std::vector<pollfd> fds{{listener_, POLLIN, 0}};
    std::vector<bool> answered{true};
    while (!stop_) {
        if (poll(fds.data(), fds.size(), 20) <= 0) { continue; }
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
    if (pid_ > 0) { End(pid_, 500); }
}

std::string RunToEnd(const std::vector<std::string>& args, const std::string& outputPath, int timeoutMs)
{
    HostProgram p(args, outputPath);
    for (int waited = 0; waited < timeoutMs && !p.Done(); waited += 20) {
        usleep(20000);
    }
    return p.Output();
}

}   // namespace mqtt_peer
