// The sample application's name lookup and TCP echo, its shared object loaded and entered with
// the SDK's table as the firmware does, above the "API Main Task" and the framework's TCP/IP
// core, through the bearer double to dnsmasq and a TCP echo server on the host's loopback. The
// context is active before the application hears of it (the bearer stands for the framework's
// packet-data service): the application gets the activation's event and goes on from there.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bearer/gprs_bearer.h"
#include "bearer/host_peers.h"
#include "net_fixture.h"
#include "sdk_core.h"

namespace {

using bearer::GprsBearer;
using bearer::RouterConfig;
using net_test::SleepMs;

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

bool EnterDemo(std::string& error)
{
    void* handle = dlopen(HX41_DEMO_SO, RTLD_NOW | RTLD_LOCAL);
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

class SdkDemoPeerTest : public cfw_test::CfwTest {
protected:
    std::unique_ptr<GprsBearer> bearer;
    bool finished = false;

    void SetUp() override
    {
        CfwTest::SetUp();
        Printed().clear();
        if (::access("/usr/sbin/dnsmasq", X_OK) != 0) {
            finished = true;
            GTEST_SKIP() << "dnsmasq is not installed (scripts/setup.sh installs it)";
        }
    }
    void TearDown() override
    {
        EXPECT_TRUE(finished) << "the test's body did not reach its end";
        CfwTest::TearDown();
    }

    // The framework on, the context active through the bearer, the application entered and told.
    void Begin(const RouterConfig& config)
    {
        cfw_test::PowerOn();
        bearer = std::make_unique<GprsBearer>(config);
        ASSERT_TRUE(bearer->Router().Ok());
        bearer->Start();
        bearer->Attach();
        bearer->Activate();
        ASSERT_TRUE(COS_SuspendTask(g_hCosMmiTask));
        Platform_ApiMainTaskCreate();
        std::string error;
        ASSERT_TRUE(EnterDemo(error)) << HX41_DEMO_SO << ": " << error;
        TellActivated();
    }
    void End()
    {
        bearer->Deactivate();
        bearer->Stop();
        finished = true;
    }
    // Lets simulated time pass until the application has printed a line beginning with `prefix`
    // (the host answers in wall time, so the bearer is told to wait for it).
    bool AwaitPrinted(const std::string& prefix)
    {
        for (int i = 0; i < 200; ++i) {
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
    const std::vector<std::string> lines = DemoLines();
    auto step = lines.begin();
    while (step != lines.end() && step->rfind("demo: IP address", 0) != 0) { ++step; }
    ASSERT_NE(step, lines.end()) << ::testing::PrintToString(lines);
    const std::vector<std::string> expected = {"demo: echo.test is 10.0.2.2", "demo: TCP echo, 12 bytes back"};
    EXPECT_EQ(std::vector<std::string>(step + 1, lines.end()), expected);
    EXPECT_EQ(echo.BytesReceived(), 12u);
}

// A step that fails is printed with what it gave, and the application runs on.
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
