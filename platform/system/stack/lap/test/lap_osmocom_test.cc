// Our LAPDm (the mobile) against libosmocore's LAPDm in the network's role, frames passing
// through layer 1's queues one block per period in simulated time.
#include <gtest/gtest.h>

#include <osmocom/gsm/protocol/gsm_08_58.h>

#include "lap_harness.h"
#include "itf_lap.h"

namespace {

using namespace lap_test;

// A message of `length` octets, told apart by its first octet.
std::vector<u8> Message(u8 tag, size_t length)
{
    std::vector<u8> m(length);
    for (size_t i = 0; i < length; ++i) { m[i] = static_cast<u8>(tag + 7 * i); }
    m[0] = tag;
    return m;
}

// Lengths that cross the segment boundaries: one frame, just one, just two, several, the longest.
constexpr size_t kLengths[] = {3, 20, 21, 40, 45, 251};
// A CM SERVICE REQUEST (TS 24.008 9.2.9), the initial message of the SABM.
const std::vector<u8> kInitial = {0x05, 0x24, 0x11, 0x03, 0x33, 0x19, 0x81};

void Establish(const std::vector<u8>& initial)
{
    RrPost(LAP_ESTABLISH_REQ, LAP_SAPI0_IDX, initial, LAP_CHAN_SDCCH);
    ASSERT_TRUE(WaitRr(LAP_ESTABLISH_CNF));
    ASSERT_TRUE(WaitNet(RSL_MT_EST_IND));
    EXPECT_EQ(NetOf(RSL_MT_EST_IND)[0].l3, initial) << "the network got the initial message once, whole";
}

// Every message of kLengths both ways, all posted at once; each arrives once and in order.
void TransferBothWays()
{
    std::vector<std::vector<u8>> up, down;
    u8 tag = 0x10;
    for (size_t length : kLengths) {
        up.push_back(Message(tag++, length));
        down.push_back(Message(tag++, length));
    }
    for (size_t i = 0; i < up.size(); ++i) {
        RrPost(LAP_DATA_REQ, LAP_SAPI0_IDX, up[i]);
        NetSend(0, down[i]);
    }
    ASSERT_TRUE(WaitNet(RSL_MT_DATA_IND, up.size(), 600000));
    ASSERT_TRUE(WaitRr(LAP_DATA_IND, down.size(), 600000));
    Sleep(3000);
    const auto received = NetOf(RSL_MT_DATA_IND);
    ASSERT_EQ(received.size(), up.size());
    for (size_t i = 0; i < up.size(); ++i) { EXPECT_EQ(Hex(received[i].l3), Hex(up[i])) << "uplink " << i; }
    const auto delivered = RrOf(LAP_DATA_IND);
    ASSERT_EQ(delivered.size(), down.size());
    for (size_t i = 0; i < down.size(); ++i) {
        EXPECT_EQ(Hex(delivered[i].payload), Hex(down[i])) << "downlink " << i;
        EXPECT_EQ(delivered[i].hdr0, LAP_SAPI0_IDX);
    }
}

void ReleaseNormally()
{
    RrPost(LAP_NORMAL_RELEASE_REQ, LAP_SAPI0_IDX);
    ASSERT_TRUE(WaitRr(LAP_NORMAL_RELEASE_CNF));
    EXPECT_TRUE(WaitNet(RSL_MT_REL_IND));
}

class LapOsmocomTest : public ::testing::Test {
protected:
    sim::Board board;
    sim::Chip chip{board};

    void RunScenario(const Config& config, void (*scenario)())
    {
        const sim::RunResult r = lap_test::Run(chip, config, scenario);
        EXPECT_EQ(r.reason, sim::StopReason::Deadlock) << r.message;
    }
};

TEST_F(LapOsmocomTest, ContentionResolutionTransferOfEveryLengthAndNormalRelease)
{
    RunScenario({}, [] {
        Establish(kInitial);
        TransferBothWays();
        ReleaseNormally();
        Done();
    });
}

TEST_F(LapOsmocomTest, EmptySabmThenTheNetworkReleasesAndRrHearsItAfterTheUa)
{
    RunScenario({}, [] {
        Establish({});
        NetRelease(0, false);
        ASSERT_TRUE(WaitRr(LAP_RELEASE_IND));
        EXPECT_EQ(RrOf(LAP_RELEASE_IND)[0].body, (std::vector<u8>{LAP_SAPI0_IDX, LAP_REL_CAUSE_DISC}));
        EXPECT_TRUE(WaitNet(RSL_MT_REL_CONF)) << "the network got our UA";
        Done();
    });
}

}  // namespace
