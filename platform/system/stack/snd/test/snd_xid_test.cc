// SNDCP's answer to the network's XID negotiation, as it leaves in LLC's XID response: the
// version alone, or on a test SIM the test network's block with its compression entities.
#include <gtest/gtest.h>

#include "llc_net_frames.h"
#include "mm_test_sim_double.h"
#include "snd.h"

namespace {

using namespace llc_test;

// The value of the layer-3 parameters (type 11) of an XID frame's information field.
Octets Layer3Of(const Octets& frame)
{
    for (size_t at = 2; at + 3 < frame.size();) {
        const u8 o = frame[at];
        const bool xl = o & 0x80;
        const u8 type = (o >> 2) & 0x1F;
        const size_t len = xl ? ((o & 3) << 6 | frame[at + 1] >> 2) : (o & 3);
        const size_t start = at + (xl ? 2 : 1);
        if (type == 11) return Octets(frame.begin() + start, frame.begin() + start + len);
        at = start + len;
    }
    return {};
}

TEST(SndXid, TestSimAnswersWithTheTestNetworkBlock)
{
    const Octets versionOnly = {0x00, 0x01, 0x00};
    const Octets testNetwork = {0x00, 0x01, 0x00, 0x01, 0x04, 0x01, 0x02, 0x00, 0x00, 0x02, 0x04, 0x01, 0x02, 0x00, 0x00};
    for (const bool testSim : {false, true}) {
        SCOPED_TRACE(testSim ? "test SIM" : "ordinary SIM");
        static bool s_testSim;
        s_testSim = testSim;
        const std::vector<UlFrame> sent = RunScenario(
            [] {
                mm_double::g_testSim[0] = s_testSim;
                Start();
                // The network's XID command on SAPI 3 with SNDCP's version parameter.
                Downlink(UFrame(0x43, 11, true, {0x2F, 0x00, 0x01, 0x00}));
                Sleep(500);
            },
            &snd_TaskParse);
        std::vector<Octets> answers;
        for (const UlFrame& f : sent) {
            if (Parse(f.octets).kind == 'U' && Parse(f.octets).code == 11) answers.push_back(Layer3Of(f.octets));
        }
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], testSim ? testNetwork : versionOnly);
    }
}

}  // namespace
