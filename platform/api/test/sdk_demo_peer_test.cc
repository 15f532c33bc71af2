// The sample application's name lookup and TCP echo, its HTTPS page and its MQTT session over
// TLS, its shared object loaded and entered with the SDK's table as the firmware does, above the
// "API Main Task" and the framework's TCP/IP core, through the bearer double to dnsmasq, a TCP
// echo server, openssl s_server -WWW, mosquitto and lighttpd (the firmware download) on the
// host's loopback. The context is active before the application hears of it (the bearer stands
// for the framework's packet-data service): the application gets the activation's event and goes on from there.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "api_fs.h"
#include "bearer/gprs_bearer.h"
#include "bearer/host_peers.h"
#include "hal_spi_flash.h"
#include "http_peers.h"
#include "net_fixture.h"
#include "sdk_dns_answer.h"
#include "sdk_core.h"
#include "sdk_fota_package.h"
#include "sdk_mqtt_broker.h"
#include "sdk_peer_fixture.h"
#include "sdk_ram_volume.h"
#include "sffs.h"
#include "tls_test_pki.h"

namespace {

int g_restarts = 0;   // the module's restarts the SDK asked for

}  // namespace

extern "C" void __wrap_PM_Restart(void) { ++g_restarts; }

namespace {

using bearer::GprsBearer;
using bearer::RouterConfig;
using mqtt_peer::HostProgram;
using net_test::SleepMs;
using tls_test::Pki;

// What the application printed with Trace, one line each.
std::vector<std::string>& Printed()
{
    static std::vector<std::string> lines;
    return lines;
}

std::vector<std::string> DemoLines()
{
    std::vector<std::string> out;
    for (const std::string& l : Printed()) {
        if (l.rfind("demo: ", 0) == 0) { out.push_back(l); }
    }
    return out;
}

std::string AllPrinted()
{
    std::string all;
    for (const std::string& l : Printed()) { all += l + "\n"; }
    return all;
}

bool HasPrinted(const std::string& prefix)
{
    for (const std::string& l : DemoLines()) {
        if (l.rfind(prefix, 0) == 0) { return true; }
    }
    return false;
}

// The application's shared object, entered with the firmware's table as start-up does: from a
// task more urgent than those the application makes, so that its main task first runs once its
// entry has returned (and stored the task's handle).
constexpr UINT8 kStartUpPriority = 100;

void Enter(void* header)
{
    static_cast<const sdk_app_header_t*>(header)->entry(&sdk_itf);
}

// The application's object, open from its entry to the end of the case: each case loads it
// afresh, so that no case enters a copy whose data hold the case before.
void* g_demo = nullptr;

bool EnterDemo(std::string& error)
{
    void* handle = g_demo = dlopen(HX41_DEMO_SO, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = dlerror();
        return false;
    }
    const auto* header = static_cast<const sdk_app_header_t*>(dlsym(handle, "sdk_app_header"));
    if (header == nullptr || header->magic != SDK_APP_MAGIC) {
        error = "no application header";
        return false;
    }
    if (COS_CreateTask(Enter, const_cast<sdk_app_header_t*>(header), nullptr, 1024, kStartUpPriority, 0, 0,
                       "start-up") == 0) {
        error = "no start-up task";
        return false;
    }
    return true;
}

// The event the network family posts once the context is active.
void TellActivated()
{
    auto* event = static_cast<API_Event_t*>(OS_Malloc(sizeof(API_Event_t)));
    ASSERT_NE(event, nullptr);
    *event = API_Event_t{};
    event->id = API_EVENT_ID_NETWORK_ACTIVATED;
    ASSERT_TRUE(SendEventToAppMain(event));
}

std::string WriteHosts(const std::string& text)
{
    const std::string path = ::testing::TempDir() + "sdk_demo_" + std::to_string(getpid()) + ".hosts";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f != nullptr) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    return path;
}

// Host time, outside the simulated chip's.
void WallSleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// openssl s_server -WWW on a free port of 127.0.0.1, serving the files of a folder of its own
// with the tests' certificate; stopped when the record goes (at the latest by its time limit).
class WebServer {
public:
    explicit WebServer(const std::string& page)
    {
        dir_ = Pki::Get().Path("") + "www_" + std::to_string(getpid());
        std::error_code ignored;
        std::filesystem::create_directories(dir_, ignored);
        std::ofstream(dir_ + "/index.html") << page;
        const std::string command = "cd " + dir_ + " && exec timeout -s KILL 300 /usr/bin/openssl s_server -WWW" +
                                    " -accept 127.0.0.1:0 -cert " + Pki::Get().Path("server.pem") + " -key " +
                                    Pki::Get().Path("server.key") + " < /dev/null";
        program_ = std::make_unique<HostProgram>(std::vector<std::string>{"/bin/sh", "-c", command}, dir_ + ".log");
        const std::regex accept("ACCEPT 127\\.0\\.0\\.1:([0-9]+)");
        for (int i = 0; i < 200 && port_ == 0 && program_->Started(); ++i) {
            std::smatch m;
            const std::string text = program_->Output();
            if (std::regex_search(text, m, accept)) {
                port_ = static_cast<uint16_t>(std::stoi(m[1].str()));
            } else {
                WallSleepMs(25);
            }
        }
    }
    uint16_t Port() const { return port_; }
    std::string Log() const { return program_->Output(); }

private:
    std::string dir_;
    std::unique_ptr<HostProgram> program_;
    uint16_t port_ = 0;
};

// The flash file system at "/", empty.
void MountVolume()
{
    sdk_test::ResetRamVolume();
    ASSERT_EQ(sffsVfsMkfs(sdk_test::RamVolume()), 0);
    ASSERT_EQ(sffsVfsMount("/", sdk_test::RamVolume(), 4, false), 0);
}

// The CA the application checks its TLS servers against, where it reads it.
void WriteCa(const std::string& pem)
{
    const int32_t fd = API_FS_Open("/demo_ca.pem", O_WRONLY | O_CREAT | O_TRUNC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(API_FS_Write(fd, reinterpret_cast<uint8_t*>(const_cast<char*>(pem.data())), pem.size()),
              static_cast<int32_t>(pem.size()));
    ASSERT_EQ(API_FS_Close(fd), 0);
}

// The application's lines after the activation's address line (not read here: the application
// did not start the context itself).
std::vector<std::string> StepsAfterAddress()
{
    const std::vector<std::string> lines = DemoLines();
    auto step = lines.begin();
    while (step != lines.end() && step->rfind("demo: IP address", 0) != 0) { ++step; }
    return step == lines.end() ? std::vector<std::string>{} : std::vector<std::string>(step + 1, lines.end());
}

// The first `n` of them: the firmware download comes later, on a timer, when the test has not
// ended before.
std::vector<std::string> FirstSteps(std::size_t n)
{
    std::vector<std::string> steps = StepsAfterAddress();
    if (steps.size() > n) { steps.resize(n); }
    return steps;
}

class SdkDemoPeerTest : public sdk_test::BearerPeerTest {
protected:
    std::string ca;   // written where the application reads it before it is entered

    void SetUp() override
    {
        BearerPeerTest::SetUp();
        Printed().clear();
        if (::access("/usr/sbin/dnsmasq", X_OK) != 0) {
            finished = true;
            GTEST_SKIP() << "dnsmasq is not installed (scripts/setup.sh installs it)";
        }
    }
    void TearDown() override
    {
        if (g_demo != nullptr) { (void)dlclose(std::exchange(g_demo, nullptr)); }
        BearerPeerTest::TearDown();
    }

    // The framework on, the context active through the bearer, the application entered and told.
    void Begin(const RouterConfig& config)
    {
        cfw_test::PowerOn();
        hal_SpiFlashOpen();   // the flash identified, as the start does: the update's check reads its size
        MountVolume();
        if (!ca.empty()) { WriteCa(ca); }
        ASSERT_NO_FATAL_FAILURE(OpenBearer(config));
        ASSERT_TRUE(COS_SuspendTask(g_hCosMmiTask));
        Platform_ApiMainTaskCreate();
        std::string error;
        ASSERT_TRUE(EnterDemo(error)) << HX41_DEMO_SO << ": " << error;
        TellActivated();
    }
    // The tests' CA, for the application to find in its file.
    void UseTestCa()
    {
        ASSERT_TRUE(Pki::Get().Ok()) << Pki::Get().Log();
        ca = Pki::Get().Text("ca.pem");
    }
    // Lets simulated time pass until the application has printed a line beginning with `prefix`
    // (the host answers in wall time, so the bearer is told to wait for it).
    bool AwaitPrinted(const std::string& prefix, int steps = 200)
    {
        for (int i = 0; i < steps; ++i) {
            if (HasPrinted(prefix)) { return true; }
            bearer->Router().ExpectHost();
            bearer->Wake();
            SleepMs(50);
        }
        return false;
    }
};

TEST_F(SdkDemoPeerTest, TheDemoLooksUpEchoTestAndGetsItsLineBackFromTheEchoServer)
{
    const bearer::Dnsmasq dnsmasq(WriteHosts("10.0.2.2 echo.test\n"));
    ASSERT_NE(dnsmasq.Port(), 0);
    const bearer::EchoServer echo(false);
    ASSERT_NE(echo.Port(), 0);
    Run([&] {
        RouterConfig config;
        config.dnsPort = dnsmasq.Port();
        config.echoPort = echo.Port();
        Begin(config);
        ASSERT_TRUE(AwaitPrinted("demo: TCP echo")) << ::testing::PrintToString(DemoLines());
        SleepMs(200);   // the close goes out
        End();
    });
    // The steps after the activation's address line (not read here: the application did not
    // start the context itself).
    const std::vector<std::string> expected = {"demo: echo.test is 10.0.2.2", "demo: TCP echo, 12 bytes back",
                                               "demo: no CA in /demo_ca.pem, result -1",
                                               "demo: HTTPS not started, no CA", "demo: MQTT not started, no CA"};
    EXPECT_EQ(FirstSteps(expected.size()), expected);
    EXPECT_EQ(echo.BytesReceived(), 12u);
}

// With the CA in its file: the page over HTTPS, then the MQTT session over TLS, whose publish the
// host's mosquitto_sub sees and which prints its own message coming back and one the host's
// mosquitto_pub sends.
TEST_F(SdkDemoPeerTest, TheDemoFetchesThePageOverHttpsAndHoldsAnMqttSessionOverTls)
{
    ASSERT_NO_FATAL_FAILURE(UseTestCa());
    const bearer::Dnsmasq dnsmasq(WriteHosts("10.0.2.2 echo.test\n10.0.2.2 web.test\n10.0.2.2 mqtt.test\n"));
    ASSERT_NE(dnsmasq.Port(), 0);
    const bearer::EchoServer echo(false);
    ASSERT_NE(echo.Port(), 0);
    const std::string page = "<html><body>hello from web.test</body></html>\n";
    const WebServer web(page);
    ASSERT_NE(web.Port(), 0) << web.Log();
    const mqtt_peer::TlsFiles files{ca, Pki::Get().Text("server.pem"), Pki::Get().Text("server.key")};
    mqtt_peer::Mosquitto broker("allow_anonymous true\n", &files);
    ASSERT_NE(broker.TlsPort(), 0);
    const std::string port = std::to_string(broker.Port());
    HostProgram sub({"mosquitto_sub", "-h", "127.0.0.1", "-p", port, "-t", "hx41/demo/out", "-C", "1", "-W", "120"},
                    broker.Dir() + "/sub");
    ASSERT_TRUE(sub.Started());
    WallSleepMs(300);   // subscribed before the application publishes
    Run([&] {
        RouterConfig config;
        config.dnsPort = dnsmasq.Port();
        config.echoPort = echo.Port();
        config.hostTcpPorts = {{443, web.Port()}, {8883, broker.TlsPort()}};
        Begin(config);
        // The page's read ends at the server's close notify, not at its time limit.
        ASSERT_TRUE(AwaitPrinted("demo: MQTT subscribed")) << AllPrinted() << web.Log();
        ASSERT_TRUE(AwaitPrinted("demo: MQTT message on hx41/demo/out")) << ::testing::PrintToString(DemoLines());
        const std::string out =
            mqtt_peer::RunToEnd({"mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-t", "hx41/demo/in", "-q", "1", "-m",
                                 "hello from the host"},
                                broker.Dir() + "/pub");
        ASSERT_TRUE(AwaitPrinted("demo: MQTT message on hx41/demo/in")) << AllPrinted() << out;
        // The session's messages in and its publish acknowledged, the download follows within a
        // second or two rather than after its 20-s wait (update.test is unknown here).
        EXPECT_TRUE(AwaitPrinted("demo: firmware download from", 60)) << AllPrinted();
        EXPECT_FALSE(HasPrinted("demo: MQTT session ended")) << AllPrinted();
        End();
    });
    const std::vector<std::string> steps = StepsAfterAddress();
    const std::vector<std::string> expected = {
        "demo: echo.test is 10.0.2.2",
        "demo: TCP echo, 12 bytes back",
        "demo: web.test is 10.0.2.2",
        "demo: HTTPS HTTP/1.0 200 ok, " + std::to_string(page.size()) + " bytes",
        "demo: MQTT connected to mqtt.test",
        "demo: MQTT subscribed to hx41/demo/#",
    };
    ASSERT_GE(steps.size(), expected.size()) << ::testing::PrintToString(steps);
    EXPECT_EQ(std::vector<std::string>(steps.begin(), steps.begin() + expected.size()), expected);
    // The broker's acknowledgement and the message itself come in either order.
    EXPECT_TRUE(HasPrinted("demo: MQTT published to hx41/demo/out"));
    EXPECT_TRUE(HasPrinted("demo: MQTT message on hx41/demo/out, 21 bytes: hello from the module"));
    EXPECT_TRUE(HasPrinted("demo: MQTT message on hx41/demo/in, 19 bytes: hello from the host"));
    for (int i = 0; i < 100 && !sub.Done(); ++i) { WallSleepMs(50); }
    EXPECT_EQ(sub.Output(), "hello from the module\n");
}

// A step that fails is printed with what it gave, and the application runs on.
TEST_F(SdkDemoPeerTest, AWebServerNotFoundAndABrokerNotThereArePrintedWithTheirResults)
{
    ASSERT_NO_FATAL_FAILURE(UseTestCa());
    const bearer::Dnsmasq dnsmasq(WriteHosts("10.0.2.2 echo.test\n10.0.2.2 mqtt.test\n"));
    ASSERT_NE(dnsmasq.Port(), 0);
    const bearer::EchoServer echo(false);
    ASSERT_NE(echo.Port(), 0);
    Run([&] {
        RouterConfig config;
        config.dnsPort = dnsmasq.Port();
        config.echoPort = echo.Port();
        config.hostTcpPorts = {{8883, bearer::ClosedTcpPort()}};
        Begin(config);
        ASSERT_TRUE(AwaitPrinted("demo: MQTT session ended", 400)) << AllPrinted();
        End();
    });
    const std::vector<std::string> expected = {"demo: echo.test is 10.0.2.2", "demo: TCP echo, 12 bytes back",
                                               "demo: web.test not found, asking again", "demo: web.test not found",
                                               "demo: MQTT session ended, status 256"};
    EXPECT_EQ(FirstSteps(expected.size()), expected);
}

TEST_F(SdkDemoPeerTest, ANameTheServerDoesNotKnowIsPrintedAsNotFound)
{
    const bearer::Dnsmasq dnsmasq(WriteHosts("10.0.2.9 other.test\n"));
    ASSERT_NE(dnsmasq.Port(), 0);
    Run([&] {
        RouterConfig config;
        config.dnsPort = dnsmasq.Port();
        Begin(config);
        ASSERT_TRUE(AwaitPrinted("demo: echo.test not found")) << ::testing::PrintToString(DemoLines());
        End();
    });
}

// The resolver gives up after its fourth try: a lookup whose tries all go unanswered (the first
// packets of a fresh context can wait that long for an uplink) is asked once more, and the step
// goes on with the second answer.
TEST_F(SdkDemoPeerTest, ALookupLeftUnansweredIsAskedOnceMore)
{
    constexpr std::size_t kTries = 8;   // the resolver's: 0, 1, 2 and 4 s to each of the bearer's two servers
    bearer::ScriptedDns dns([](const std::vector<bearer::DnsQuery>& queries) -> std::vector<bearer::DnsReply> {
        if (queries.size() <= kTries) { return {}; }
        return {{sdk_test::DnsAnswer(queries.back().bytes)}};
    });
    ASSERT_NE(dns.Port(0), 0);
    const bearer::EchoServer echo(false);
    ASSERT_NE(echo.Port(), 0);
    Run([&] {
        RouterConfig config;
        config.dnsPort = dns.Port(0);
        config.echoPort = echo.Port();
        Begin(config);
        ASSERT_TRUE(AwaitPrinted("demo: TCP echo", 600)) << ::testing::PrintToString(DemoLines());
        End();
    });
    const std::vector<std::string> expected = {"demo: echo.test not found, asking again", "demo: echo.test is 10.0.2.2",
                                               "demo: TCP echo, 12 bytes back"};
    EXPECT_EQ(FirstSteps(expected.size()), expected);
    EXPECT_EQ(dns.Queries().size(), kTries + 1);
}

TEST_F(SdkDemoPeerTest, AnEchoServerThatIsNotThereIsPrintedWithTheConnectionsError)
{
    const bearer::Dnsmasq dnsmasq(WriteHosts("10.0.2.2 echo.test\n"));
    ASSERT_NE(dnsmasq.Port(), 0);
    Run([&] {
        RouterConfig config;
        config.dnsPort = dnsmasq.Port();
        config.echoPort = bearer::ClosedTcpPort();
        Begin(config);
        ASSERT_TRUE(AwaitPrinted("demo: TCP echo error ")) << ::testing::PrintToString(DemoLines());
        EXPECT_FALSE(HasPrinted("demo: TCP echo, "));
        End();
    });
}

// A package for the flash's boot area as the running flash holds it, its body's CRC right or not.
std::string BootAreaPackage(bool bodyCrcRight)
{
    return sdk_test::FotaPackage(0, 0x10000, std::string(1200, 'b'), bodyCrcRight);
}

// After the MQTT step (not started here: no CA) the application downloads its package from
// "update.test" and hands it to the update; the lines it printed last.
class SdkDemoDownloadTest : public SdkDemoPeerTest {
protected:
    std::string package;

    std::vector<std::string> Download(bool valid)
    {
        g_restarts = 0;
        const bearer::Dnsmasq dnsmasq(WriteHosts("10.0.2.2 update.test\n"));
        EXPECT_NE(dnsmasq.Port(), 0);
        Run([&] {
            package = BootAreaPackage(valid);   // the flash is read by the running module
            const http_test::Lighttpd web({{"hx41_demo.pack", package}});
            ASSERT_NE(web.Port(), 0);
            RouterConfig config;
            config.dnsPort = dnsmasq.Port();
            config.hostTcpPorts = {{80, web.Port()}};
            Begin(config);
            ASSERT_TRUE(AwaitPrinted("demo: MQTT not started")) << AllPrinted();
            SleepMs(19000);   // the download's delay: nothing from the host is awaited
            ASSERT_TRUE(AwaitPrinted("demo: firmware package")) << AllPrinted();
            End();
        });
        const std::vector<std::string> steps = StepsAfterAddress();
        return steps.size() < 3 ? steps : std::vector<std::string>(steps.end() - 3, steps.end());
    }
    std::vector<std::string> Expected(const std::string& verdict) const
    {
        return {"demo: firmware download from http://update.test/hx41_demo.pack",
                "demo: firmware download, " + std::to_string(package.size()) + " bytes", verdict};
    }
};

TEST_F(SdkDemoDownloadTest, ADamagedPackageIsPrintedAsNotValidAndRestartsNothing)
{
    const std::vector<std::string> lines = Download(false);
    EXPECT_EQ(lines, Expected("demo: firmware package not valid, result 0"));
    EXPECT_EQ(g_restarts, 0);
}

TEST_F(SdkDemoDownloadTest, AValidPackageMakesTheSdkAskForTheRestartOnce)
{
    const std::vector<std::string> lines = Download(true);
    EXPECT_EQ(lines, Expected("demo: firmware package valid, restart requested"));
    EXPECT_EQ(g_restarts, 1);
}

}  // namespace

// The application's Trace, through the table as it stands, also kept for the test.
extern "C" bool __real_Trace(uint16_t nIndex, const char* fmt, ...);
extern "C" bool __wrap_Trace(uint16_t nIndex, const char* fmt, ...)
{
    char text[256] = {};
    va_list args;
    va_start(args, fmt);
    (void)std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    Printed().emplace_back(text);
    return __real_Trace(nIndex, "%s", text);
}

// The SDK's own trace lines, also kept (the real trace needs the host link).
extern "C" bool __wrap_Trace0(uint16_t nIndex, const char* fmt, ...)
{
    char text[256] = {};
    va_list args;
    va_start(args, fmt);
    (void)std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    (void)nIndex;
    Printed().emplace_back(text);
    return true;
}
