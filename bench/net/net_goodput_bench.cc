// TCP goodput of the core through the bearer double, as a fraction of the link's configured
// rate: the module sends to a sink on the host's loopback over links of a few GPRS slot
// configurations with a 600 ms round trip. Figures are in simulated time, so they depend on the
// core's and the double's behaviour only, not on the machine. A benchmark to run by hand, not a
// test: `net_goodput_bench [--gtest_filter=...]`.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "bearer/gprs_bearer.h"
#include "bearer/transfers.h"
#include "cfw_fixture.h"
#include "cfw_tcpip.h"
#include "net_fixture.h"

namespace {

struct Link {
    const char* name;
    std::uint32_t bitsPerSecond;
};

// The rates of four downlink/uplink slots with each coding scheme's data rate.
constexpr Link kLinks[] = {{"4 x CS-1", 4 * 9050}, {"4 x CS-2", 4 * 13400}, {"4 x CS-4", 4 * 21400}};
constexpr std::uint32_t kBytes = 256 * 1024;
constexpr sim::Time kOneWay = sim::Milliseconds(300);

class NetGoodput : public cfw_test::CfwTest, public ::testing::WithParamInterface<Link> {
protected:
    // The bearer's task runs until the simulation ends: the bearer outlives the test's body.
    std::unique_ptr<bearer::GprsBearer> bearer;
};

TEST_P(NetGoodput, UplinkToASink)
{
    bearer::EchoServer sink(false, true);
    ASSERT_NE(sink.Port(), 0);
    Run([&] {
        cfw_test::PowerOn();
        bearer::RouterConfig config;
        config.uplink.bitsPerSecond = config.downlink.bitsPerSecond = GetParam().bitsPerSecond;
        config.uplink.delay = config.downlink.delay = kOneWay;
        bearer = std::make_unique<bearer::GprsBearer>(config);
        bearer::GprsBearer& b = *bearer;
        b.Start();
        b.Attach();
        b.Activate();
        const int s = bearer::ConnectToHost(sink.Port());
        ASSERT_GE(s, 1);
        const sim::Time took = bearer::SendToSink(s, kBytes, sink);
        ASSERT_NE(took, sim::kNever);
        const double seconds = static_cast<double>(took) / sim::kUnitsPerSecond;
        const double goodput = kBytes * 8.0 / seconds;
        std::printf("%-9s rate %6u bit/s, RTT 600 ms: %u bytes in %.2f s, goodput %.0f bit/s = %.1f %% of the rate"
                    " (%u releases of stored packets)\n",
                    GetParam().name, GetParam().bitsPerSecond, kBytes, seconds, goodput,
                    100.0 * goodput / GetParam().bitsPerSecond, b.releases);
        (void)lwip_close(s);
        net_test::SleepMs(2000);
        b.Deactivate();
        b.Stop();
    });
}

INSTANTIATE_TEST_SUITE_P(Links, NetGoodput, ::testing::ValuesIn(kLinks), [](const auto& info) {
    std::string n = info.param.name;
    for (char& c : n) { c = (c == ' ' || c == '-') ? '_' : c; }
    return n;
});

}  // namespace
