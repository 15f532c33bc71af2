#include "sdk_service_peers.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "cos.h"
#include "dns_answers.h"
#include "net_fixture.h"
#include "sdk_core.h"
#include "sdk_socket_app.h"

extern char** environ;

extern "C" bool __real_Trace0(uint16_t nIndex, const char* fmt, ...);
extern "C" bool __wrap_Trace0(uint16_t nIndex, const char* fmt, ...)
{
    char text[2048];
    va_list args;
    va_start(args, fmt);
    (void)std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    service_test::SdkTraces().emplace_back(text);
    return __real_Trace0(nIndex, "%s", text);
}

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
    const std::string cmd = "openssl enc " + args + " -in " + path + " 2>/dev/null";
    std::string out;
    int status = -1;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) { out.append(buf, n); }
        status = pclose(p);
    }
    std::remove(path);
    return status == 0 ? out : "FAILED";
}

}  // namespace

ScriptedHttpServer::ScriptedHttpServer(const std::vector<std::string>& answers)
{
    char dir[] = "/tmp/sdk_http_server_XXXXXX";
    if (mkdtemp(dir) == nullptr) { return; }
    dir_ = dir;
    std::vector<std::string> args = {"/usr/bin/python3", SDK_TEST_DIR "/scripted_http_server.py", dir_ + "/port", dir_};
    for (std::size_t i = 0; i < answers.size(); ++i) {
        if (answers[i] == "silent") {
            args.push_back(dir_ + "/silent");
            continue;
        }
        const std::string path = dir_ + "/answer-" + std::to_string(i);
        std::ofstream(path, std::ios::binary) << answers[i];
        args.push_back(path);
    }
    std::vector<char*> argv;
    for (std::string& a : args) { argv.push_back(a.data()); }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) { return; }
    pid_ = pid;
    for (int i = 0; i < 100 && port_ == 0; ++i) {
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
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    if (!dir_.empty()) { fs::remove_all(dir_, ec); }
}

std::vector<std::string> ScriptedHttpServer::Requests() const
{
    std::vector<std::string> r;
    for (int n = 0; fs::exists(dir_ + "/request-" + std::to_string(n)); ++n) {
        r.push_back(ReadFile(dir_ + "/request-" + std::to_string(n)));
    }
    return r;
}

namespace {

int Spawn(std::vector<std::string> args, const std::string& out = "")
{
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
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether something listens on 127.0.0.1:port (the kernel's table, state 0A).
bool Listening(std::uint16_t port)
{
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    for (std::string line; std::getline(table, line);) {
        if (line.find(local) != std::string::npos && line.find(" 0A ") != std::string::npos) { return true; }
    }
    return false;
}

}  // namespace

Mosquitto::Mosquitto(const std::string& user, const std::string& password) : user_(user), password_(password)
{
    char dir[] = "/tmp/sdk_mosquitto_XXXXXX";
    if (mkdtemp(dir) == nullptr) { return; }
    dir_ = dir;
    // Run as root, mosquitto drops to its own user: what it reads must be readable by it.
    fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    if (!Wait(Spawn({"/usr/bin/mosquitto_passwd", "-b", "-c", dir_ + "/passwd", user_, password_}))) { return; }
    fs::permissions(dir_ + "/passwd", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::others_read);
    port_ = bearer::ClosedTcpPort();
    std::ofstream(dir_ + "/mosquitto.conf") << "listener " << port_ << " 127.0.0.1\nallow_anonymous false\npassword_file "
                                            << dir_ << "/passwd\npersistence false\n";
    fs::permissions(dir_ + "/mosquitto.conf", fs::perms::owner_read | fs::perms::owner_write |
                                                  fs::perms::group_read | fs::perms::others_read);
}

bool Mosquitto::Start()
{
    if (port_ == 0 || pid_ > 0) { return false; }
    pid_ = Spawn({"/usr/sbin/mosquitto", "-c", dir_ + "/mosquitto.conf"});
    for (int i = 0; i < 100; ++i) {
        if (Listening(port_)) { return true; }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void Mosquitto::Stop()
{
    if (pid_ <= 0) { return; }
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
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

bool Mosquitto::Publish(const std::string& topic, const Bytes& payload)
{
    const std::string file = dir_ + "/publish";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(payload.data()),
                                                 static_cast<std::streamsize>(payload.size()));
    return Wait(Spawn({"/usr/bin/mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(port_), "-u", user_, "-P",
                       password_, "-V", "mqttv31", "-t", topic, "-f", file}));
}

void Mosquitto::Subscribe(const std::string& topic)
{
    subDone_ = false;
    subPid_ = Spawn({"/usr/bin/mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(port_), "-u", user_, "-P",
                     password_, "-t", topic, "-C", "1", "-W", "10", "-F", "%x"},
                    dir_ + "/subscribed");
    // It has subscribed once the broker has it: give it a moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

bool Mosquitto::Received()
{
    if (subPid_ > 0 && waitpid(subPid_, nullptr, WNOHANG) == subPid_) {
        subPid_ = 0;
        subDone_ = true;
    }
    return subDone_;
}

Bytes Mosquitto::Message()
{
    if (!subDone_) { return {}; }
    subDone_ = false;
    std::string hex = ReadFile(dir_ + "/subscribed");
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) { hex.pop_back(); }
    return FromHex(hex);
}

bearer::Answer AnyNameToTheHost()
{
    return [](const Bytes& q) -> Bytes {
        if (q.size() < 17) { return {}; }
        Bytes a = dns_test::Response(q);
        a[6] = a[7] = a[8] = a[9] = a[10] = a[11] = 0;
        if (q[q.size() - 3] == 1) { dns_test::AddRecord(a, 1, 60, {10, 0, 2, 2}); }
        return a;
    };
}

std::string BodyOf(const std::string& message)
{
    const std::size_t at = message.find("\r\n\r\n");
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
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) { b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16))); }
    return b;
}

std::string OpensslDecrypt(const Bytes& cipher, const Bytes& key)
{
    return RunOpenssl("-d -aes-128-ecb -K " + Hex(key), std::string(cipher.begin(), cipher.end()));
}

Bytes OpensslEncrypt(const std::string& text, const Bytes& key)
{
    const std::string out = RunOpenssl("-aes-128-ecb -K " + Hex(key), text);
    return Bytes(out.begin(), out.end());
}

ServiceBearer::ServiceBearer(bearer::RouterConfig config) : config_(std::move(config)) {}

void ServiceBearer::Up()
{
    cfw_test::PowerOn();
    bearer_ = std::make_unique<bearer::GprsBearer>(config_);
    ASSERT_TRUE(bearer_->Router().Ok());
    bearer_->Start();
    bearer_->Attach();
    bearer_->Activate();
    sdk_socket::StartApplication();
    // Just more urgent than the bearer: it runs only when the rest of the system waits.
    ASSERT_NE(COS_CreateTask(Pace, this, nullptr, 1024, 249, 0, 0, "Pacer"), HANDLE{});
}

void ServiceBearer::Down()
{
    stopped_ = true;
    bearer_->Deactivate();
    bearer_->Stop();
}

void ServiceBearer::Pace(void* self)
{
    auto* b = static_cast<ServiceBearer*>(self);
    while (!b->stopped_) {
        b->bearer_->Router().ExpectHost();
        b->bearer_->Wake();
        (void)COS_Sleep(20);
    }
    sys_sem_t never{};
    if (sys_sem_new(&never, 0) != ERR_OK) { return; }
    for (;;) { (void)sys_arch_sem_wait(&never, 0); }
}

std::vector<std::string>& SdkTraces()
{
    static std::vector<std::string> traces;
    return traces;
}

bool Traced(const std::string& text)
{
    for (const std::string& t : SdkTraces()) {
        if (t.find(text) != std::string::npos) { return true; }
    }
    return false;
}

}  // namespace service_test
