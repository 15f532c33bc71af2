/*
 * Finds free loopback ports, starts programs on them and judges from /proc whether they are ready.
 * SpawnOnFreePorts() ties the rest together: it collects distinct ports from FreeLoopbackPort(),
 * calls the caller's spawn function, then polls HoldsPort() until the process has its sockets,
 * exits or runs out of time. HoldsPort() joins two views by socket inode: the kernel's table for
 * the address and port, and the process's own open files.
 */
#include "host_processes.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace bearer {
namespace {

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

std::uint16_t PortOf(int fd)
{
    sockaddr_in a{};
    socklen_t n = sizeof a;
    (void)getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

}  // namespace

std::uint16_t FreeLoopbackPort()
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int udp = socket(AF_INET, SOCK_DGRAM, 0);
        const int tcp = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = Loopback(0);
        std::uint16_t port = 0;
        // The kernel picks a UDP port free; a TCP socket then takes the same number, or it is
        // in use on TCP and another is tried.
        if (udp >= 0 && tcp >= 0 && bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            a = Loopback(PortOf(udp));
            if (bind(tcp, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) { port = PortOf(tcp); }
        }
        // Both sockets are closed before the return so that the program can bind the port itself;
        // from here on nothing reserves it.
        for (int fd : {udp, tcp}) {
            if (fd >= 0) { (void)close(fd); }
        }
        if (port != 0) { return port; }
    }
    return 0;
}

// The returned descriptor tells success, not port: port becomes 0 when socket() fails but keeps
// its old value when bind or listen does.
int ListenOnLoopback(std::uint16_t& port, int backlog)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = Loopback(0);
    if (fd >= 0 && (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0)) {
        (void)close(fd);
        return -1;
    }
    port = fd >= 0 ? PortOf(fd) : 0;
    return fd;
}

namespace {

// The inodes of the sockets in a kernel table (/proc/<pid>/net/tcp or udp) on address:port; only
// those listening when `listening`.
std::vector<std::string> SocketsOn(const std::string& table, const std::string& local, bool listening)
{
    std::vector<std::string> inodes;
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);   // the heading
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // The fields are split at blanks, the inode being the tenth; state 0A is TCP's LISTEN. A
        // table that cannot be opened gives an empty list.
        fields >> slot >> address >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (address == local && (!listening || state == "0A") && !inode.empty()) { inodes.push_back(inode); }
    }
    return inodes;
}

bool HasOpenSocket(int pid, const std::vector<std::string>& inodes)
{
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) { return false; }
    bool found = false;
    while (const dirent* e = readdir(d)) {
        char target[64];
        // readlink adds no terminating zero, so the length n bounds the text. Entries that are not
        // links, such as . and .., fail here and are skipped.
        const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) { continue; }
        const std::string link(target, static_cast<std::size_t>(n));
        for (const std::string& inode : inodes) { found = found || link == "socket:[" + inode + "]"; }
    }
    closedir(d);
    return found;
}

}  // namespace

bool HoldsPort(int pid, unsigned uses, std::uint16_t port, const std::string& address)
{
    in_addr a{};
    if (pid <= 0 || inet_pton(AF_INET, address.c_str(), &a) != 1) { return false; }
    char local[32];
    std::snprintf(local, sizeof local, "%08X:%04X", a.s_addr, port);
    const std::string net = "/proc/" + std::to_string(pid) + "/net/";
    const bool udp = (uses & kHoldsUdp) == 0 || HasOpenSocket(pid, SocketsOn(net + "udp", local, false));
    const bool tcp = (uses & kHoldsTcp) == 0 || HasOpenSocket(pid, SocketsOn(net + "tcp", local, true));
    return udp && tcp;
}

int SpawnOnFreePorts(std::size_t count, unsigned uses, const std::function<int(const std::vector<std::uint16_t>&)>& spawn,
                     std::vector<std::uint16_t>& ports)
{
    constexpr int kStarts = 5;
    constexpr int kReadyWithinMs = 5000;
    constexpr int kPollMs = 10;
    for (int start = 0; start < kStarts; ++start) {
        ports.clear();
        while (ports.size() < count) {
            const std::uint16_t port = FreeLoopbackPort();
            if (port == 0) { return 0; }
            // A probed port is free again at once, so the next probe may return the same number;
            // duplicates are skipped.
            if (std::find(ports.begin(), ports.end(), port) == ports.end()) { ports.push_back(port); }
        }
        const int pid = spawn(ports);
        if (pid <= 0) { return 0; }
        bool ended = false;
        // Up to 500 polls 10 ms apart, so five starts can sleep about 25 seconds in all.
        for (int waited = 0; waited < kReadyWithinMs && !ended; waited += kPollMs) {
            if (std::all_of(ports.begin(), ports.end(), [&](std::uint16_t port) { return HoldsPort(pid, uses, port); })) {
                return pid;
            }
            ended = waitpid(pid, nullptr, WNOHANG) == pid;   // it could not bind: start anew
            if (!ended) { usleep(kPollMs * 1000); }
        }
        // A process that ended was already reaped by waitpid, and its id may belong to another by
        // now, so only one still running is ended.
        if (!ended) { EndProcess(pid); }
    }
    ports.clear();
    return 0;
}

void EndProcess(int pid, int graceMs)
{
    // kill would take 0 as the caller's process group and -1 as every process it may signal.
    if (pid <= 0) { return; }
    (void)kill(pid, SIGTERM);
    // waitpid notices the exit, so pid must be a child of this process. With graceMs 0, SIGKILL
    // follows SIGTERM at once.
    for (int waited = 0; waited < graceMs; waited += 10) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) { return; }
        usleep(10000);
    }
    (void)kill(pid, SIGKILL);
    (void)waitpid(pid, nullptr, 0);
}

}  // namespace bearer
