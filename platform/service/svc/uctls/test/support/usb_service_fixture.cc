/*
 * Runs a test's body as a task on the simulated kernel and records the bus traffic for later
 * inspection. The constructor starts a capture file named after the test and resets the services'
 * global state. RunInTask then parks the body in g_body, starts the kernel, and checks afterwards
 * both that the system went quiet and that the body ran to its end.
 */
#include "usb_service_fixture.h"

#include "sim/tshark_fields.h"

#include <cstdio>

#include "sim_kernel.h"

namespace usb_test {
namespace {

// BodyTask empties this as its last step, so a body still held here after the run means that the
// task never finished.
std::function<void()> g_body;

void BodyTask(void*)
{
    g_body();
    g_body = nullptr;
}

}  // namespace

UsbServiceTest::UsbServiceTest() : UsbTaskPort(chip.Model<sim::UsbHostModel>())
{
    capture = ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".pcap";
    EXPECT_TRUE(host.Capture(capture));
    ResetUsbServices();
}

void UsbServiceTest::RunInTask(std::function<void()> body, sim::Time limit)
{
    // The host lets go at the end, so that its polling stops and the system can go quiet.
    g_body = [this, body = std::move(body)] {
        body();
        host.Detach();
    };
    const sim::RunResult r = sx_sim::RunKernel(chip, [] { sx_sim::StartTask("Usb test", 100, BodyTask, nullptr, 2048); }, limit);
    EXPECT_TRUE(sx_sim::WentQuiet(r)) << "stopped with " << static_cast<int>(r.reason) << ": " << r.message;
    EXPECT_FALSE(g_body) << "the test's task did not finish";
}

std::string UsbServiceTest::Tshark(const std::string& fields, const std::string& filter) const
{
    return sim::TsharkFields(capture, fields, filter);
}

int Shell(const std::string& command, std::string* output)
{
    std::FILE* p = popen((command + " 2>&1").c_str(), "r");
    std::string out;
    char buf[512];
    while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) { out += buf; }
    // The value is pclose's wait status, undecoded: 0 for success, -1 when the shell could not be
    // started.
    const int status = p != nullptr ? pclose(p) : -1;
    if (output != nullptr) { *output = out; }
    return status;
}

}  // namespace usb_test
