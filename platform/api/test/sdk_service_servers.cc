/*
 * Runs real host programs as child processes and talks to them through files in a temporary
 * directory that each server object owns. A server's constructor prepares that directory; the HTTP
 * server is also launched there, while the broker waits for Start. A process id or port of 0
 * stands for "not running" or "not set up", and the later calls test for it. For a subscription
 * the order is Subscribe, Received until it returns true, then Messages or Message. The
 * destructors end the children and wait for them before they remove the directory.
 */
#include "sdk_service_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bearer/host_peers.h"

// POSIX names no header that declares this; it hands the children this process's environment.
extern char** environ;

namespace service_test {
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string RunOpenssl(const std::string& args, const std::string& input)
{
    char path[] = "/tmp/sdk_service_openssl_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) { return "FAILED"; }
    if (!input.empty() && write(fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) { return "FAILED"; }
    close(fd);
    // The input comes from a file and the output through the pipe, so neither side can block while
    // the other waits to write.
    const std::string cmd = "openssl enc " + args + " -in " + path + " 2>/dev/null";
    std::string out;
    int status = -1;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) { out.append(buf, n); }
        status = pclose(p);
    }
    std::remove(path);
    // A pipe that did not open leaves status at -1, so it reports "FAILED" like a non-zero exit;
    // output read before a failure is dropped.
    return status == 0 ? out : "FAILED";
}

// The command line's start that runs a program in `place`'s namespace.
std::vector<std::string> In(const Place& place)
{
    // `ip netns exec` replaces itself with the program it runs, so the process id that Spawn
    // returns is the server's own in both cases.
    if (place.netns.empty()) { return {}; }
    return {"/usr/sbin/ip", "netns", "exec", place.netns};
}

int Spawn(std::vector<std::string> args, const std::string& out = "")
{
    // The pointers borrow the strings of args, which is taken by value and so outlives the spawn.
    // posix_spawn does not search PATH, so the first argument has to be a full path.
    std::vector<char*> argv;
    for (std::string& a : args) { argv.push_back(a.data()); }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Made here: the open flags of this program are the module's, not the host's (only
    // O_WRONLY is the same in both).
    if (!out.empty()) {
        std::ofstream(out, std::ios::trunc).flush();
        posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int r = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    return r == 0 ? pid : 0;
}

bool Wait(int pid)
{
    int status = 0;
    // The test for pid > 0 comes first because waitpid(0) would wait for some other child of this
    // process group. A child ended by a signal counts as a failure.
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

ScriptedHttpServer::ScriptedHttpServer(const std::vector<std::string>& answers, const Place& place)
{
    char dir[] = "/tmp/sdk_http_server_XXXXXX";
    if (mkdtemp(dir) == nullptr) { return; }
    dir_ = dir;
    std::vector<std::string> args = In(place);
    for (const char* a : {"/usr/bin/python3", SDK_TEST_DIR "/scripted_http_server.py", "--listen"}) { args.emplace_back(a); }
    args.insert(args.end(), {place.address + ":" + std::to_string(place.port), dir_ + "/port", dir_});
    for (std::size_t i = 0; i < answers.size(); ++i) {
        // A silent connection is named by a path to which no file is written here; the other
        // answers get a file each, numbered by their place in the list.
        if (answers[i] == "silent") {
            args.push_back(dir_ + "/silent");
            continue;
        }
        const std::string path = dir_ + "/answer-" + std::to_string(i);
        std::ofstream(path, std::ios::binary) << answers[i];
        args.push_back(path);
    }
    pid_ = Spawn(args);
    // Polls for the port file up to 100 times, 50 ms apart, so about five seconds. If the file
    // does not appear, port_ stays 0.
    for (int i = 0; i < 100 && pid_ > 0 && port_ == 0; ++i) {
        if (fs::exists(dir_ + "/port")) {
            port_ = static_cast<std::uint16_t>(std::stoi(ReadFile(dir_ + "/port")));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Reaps the child, which also makes sure it no longer writes into the directory removed
        // next.
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (!dir_.empty()) { fs::remove_all(dir_, ec); }
}

std::vector<std::string> ScriptedHttpServer::Requests() const
{
    std::vector<std::string> r;
    // Stops at the first missing number: with request-0 and request-2 present, one request is
    // returned.
    for (int n = 0; fs::exists(dir_ + "/request-" + std::to_string(n)); ++n) {
        r.push_back(ReadFile(dir_ + "/request-" + std::to_string(n)));
    }
    return r;
}

// Writes the password file and the configuration but starts nothing. If the directory or the
// password file cannot be made, port_ stays 0 and Start refuses.
Mosquitto::Mosquitto(const std::string& user, const std::string& password, const Place& place, bool persistent)
    : place_(place), user_(user), password_(password)
{
    char dir[] = "/tmp/sdk_mosquitto_XXXXXX";
    if (mkdtemp(dir) == nullptr) { return; }
    dir_ = dir;
    // Run as root, mosquitto drops to its own user: what it reads must be readable by it, and
    // where it keeps its sessions writable.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec |
                              (persistent ? fs::perms::group_write | fs::perms::others_write : fs::perms::none));
    if (!Wait(Spawn({"/usr/bin/mosquitto_passwd", "-b", "-c", dir_ + "/passwd", user_, password_}))) { return; }
    fs::permissions(dir_ + "/passwd", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::others_read);
    port_ = place.port != 0 ? place.port : bearer::FreeLoopbackPort();
    std::ofstream conf(dir_ + "/mosquitto.conf");
    conf << "listener " << port_ << " " << place.address << "\nallow_anonymous false\npassword_file " << dir_
         << "/passwd\n";
    if (persistent) {
        conf << "persistence true\npersistence_location " << dir_ << "/\n";
    } else {
        conf << "persistence false\n";
    }
    // Closed here so that the whole configuration is on disk before Start hands its path to the
    // broker.
    conf.close();
    fs::permissions(dir_ + "/mosquitto.conf", fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
}

bool Mosquitto::Start()
{
    if (port_ == 0 || pid_ > 0) { return false; }
    std::vector<std::string> args = In(place_);
    args.insert(args.end(), {"/usr/sbin/mosquitto", "-c", dir_ + "/mosquitto.conf"});
    pid_ = Spawn(args);
    // Until it holds the port itself, or has ended (it could not bind it).
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
        // Asks whether this very process holds the port, so another program listening there is not
        // taken for the broker.
        if (bearer::HoldsPort(pid_, bearer::kHoldsTcp, port_, place_.address)) { return true; }
        // Reaps a broker that ended early and clears pid_, which ends the loop. If the 500 rounds
        // of 10 ms run out instead, pid_ is kept, so Stop can still end the process.
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) { pid_ = 0; }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// SIGTERM: mosquitto closes its clients' connections and, when persistent, saves its sessions.
void Mosquitto::Stop()
{
    if (pid_ <= 0) { return; }
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    // Lets Start run again; it refuses while pid_ is set.
    pid_ = 0;
}

Mosquitto::~Mosquitto()
{
    Stop();
    if (subPid_ > 0) {
        kill(subPid_, SIGTERM);
        waitpid(subPid_, nullptr, 0);
    }
    std::error_code ec;
    if (!dir_.empty()) { fs::remove_all(dir_, ec); }
}

std::vector<std::string> Mosquitto::Client(const char* program) const
{
    std::vector<std::string> args = In(place_);
    args.insert(args.end(), {program, "-h", place_.address, "-p", std::to_string(port_), "-u", user_, "-P", password_});
    return args;
}

bool Mosquitto::Publish(const std::string& topic, const Bytes& payload, int qos)
{
    // The payload goes through a file, so zero octets and line breaks reach the broker unchanged.
    const std::string file = dir_ + "/publish";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(payload.data()),
                                                 static_cast<std::streamsize>(payload.size()));
    std::vector<std::string> args = Client("/usr/bin/mosquitto_pub");
    args.insert(args.end(), {"-V", "mqttv31", "-q", std::to_string(qos), "-t", topic, "-f", file});
    return Wait(Spawn(args));
}

void Mosquitto::Subscribe(const std::string& topic, int count, int seconds, int qos)
{
    // Forgets the previous result. One subscription is tracked at a time: its process id and its
    // output file are both replaced here.
    subDone_ = false;
    std::vector<std::string> args = Client("/usr/bin/mosquitto_sub");
    // "%x" prints each payload as hexadecimal on a line of its own, so a payload holding line
    // breaks still reads back as one message.
    args.insert(args.end(), {"-q", std::to_string(qos), "-t", topic, "-C", std::to_string(count), "-W",
                             std::to_string(seconds), "-F", "%x"});
    subPid_ = Spawn(args, dir_ + "/subscribed");
    // It has subscribed once the broker has it: give it a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

bool Mosquitto::Received()
{
    // WNOHANG returns at once while the client runs. Once it has been reaped the answer is kept in
    // subDone_, as a second waitpid would not find it. True also follows a timeout, and then
    // Messages may be empty.
    if (subPid_ > 0 && waitpid(subPid_, nullptr, WNOHANG) == subPid_) {
        subPid_ = 0;
        subDone_ = true;
    }
    return subDone_;
}

std::vector<Bytes> Mosquitto::Messages()
{
    std::vector<Bytes> messages;
    // Until Received has seen the client end, the file may be half written, so nothing is
    // returned.
    if (!subDone_) { return messages; }
    std::istringstream lines(ReadFile(dir_ + "/subscribed"));
    for (std::string hex; std::getline(lines, hex);) {
        if (!hex.empty() && hex.back() == '\r') { hex.pop_back(); }
        messages.push_back(FromHex(hex));
    }
    return messages;
}

Bytes Mosquitto::Message()
{
    const std::vector<Bytes> messages = Messages();
    // Uses the result up: after this, Messages returns nothing until another subscription has
    // ended. A caller that wants both calls Messages first.
    subDone_ = false;
    return messages.empty() ? Bytes() : messages.front();
}

std::string BodyOf(const std::string& message)
{
    const std::size_t at = message.find("\r\n\r\n");
    // "A: b\r\n\r\nxyz" gives "xyz"; a message without a blank line gives an empty body.
    return at == std::string::npos ? std::string() : message.substr(at + 4);
}

std::string Hex(const Bytes& b)
{
    std::string s;
    char two[3];
    for (std::uint8_t v : b) {
        std::snprintf(two, sizeof two, "%02x", v);
        s += two;
    }
    return s;
}

Bytes FromHex(const std::string& hex)
{
    Bytes b;
    // Takes whole pairs, so "0aff" gives 0x0A, 0xFF and the last digit of an odd-length text is
    // dropped. A pair that starts with no hexadecimal digit makes std::stoi throw.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) { b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16))); }
    return b;
}

std::string OpensslDecrypt(const Bytes& cipher, const Bytes& key)
{
    return RunOpenssl("-d -aes-128-ecb -K " + Hex(key), std::string(cipher.begin(), cipher.end()));
}

Bytes OpensslEncrypt(const std::string& text, const Bytes& key)
{
    // openssl pads by default, so 5 octets of text become 16 and 16 become 32. A failure comes
    // back as the six octets of "FAILED", which no whole number of 16-octet blocks can equal.
    const std::string out = RunOpenssl("-aes-128-ecb -K " + Hex(key), text);
    return Bytes(out.begin(), out.end());
}

}  // namespace service_test
