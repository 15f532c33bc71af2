// Our LAPDm (the mobile) against libosmocore's LAPDm in the network's role, frames passing
// through layer 1's queues one block per period in simulated time.
#include <gtest/gtest.h>

#include <functional>
#include <set>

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
    const size_t before = NetOf(RSL_MT_EST_IND).size();
    RrPost(LAP_ESTABLISH_REQ, LAP_SAPI0_IDX, initial, LAP_CHAN_SDCCH);
    ASSERT_TRUE(WaitRr(LAP_ESTABLISH_CNF, RrOf(LAP_ESTABLISH_CNF).size() + 1));
    ASSERT_TRUE(WaitNet(RSL_MT_EST_IND, before + 1));
    EXPECT_EQ(NetOf(RSL_MT_EST_IND).back().l3, initial) << "the network got the initial message once, whole";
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

// The release indication waits for the UA to have left, and a little more: when the network has
// our UA, RR's indication is still on its way, one block in flight, not lost.
TEST_F(LapOsmocomTest, EmptySabmThenTheNetworkReleasesAndRrHearsItAfterTheUa)
{
    RunScenario({}, [] {
        const u32 before = BlocksInUse();
        Establish({});
        NetRelease(0, false);
        ASSERT_TRUE(WaitNet(RSL_MT_REL_CONF)) << "the network got our UA";
        EXPECT_TRUE(RrOf(LAP_RELEASE_IND).empty());
        EXPECT_EQ(BlocksInUse(), before + 1) << "the indication held";
        ASSERT_TRUE(WaitRr(LAP_RELEASE_IND));
        EXPECT_EQ(RrOf(LAP_RELEASE_IND)[0].body, (std::vector<u8>{LAP_SAPI0_IDX, LAP_REL_CAUSE_DISC}));
        Sleep(10);
        EXPECT_EQ(BlocksInUse(), before) << "nothing left once RR has it";
        Done();
    });
}

struct LossCase {
    const char* what;
    std::function<bool(u32)> dropUplink, dropDownlink;
};

TEST_F(LapOsmocomTest, SingleLostFramesAreRecoveredAndEveryMessageArrivesOnceInOrder)
{
    const auto at = [](u32 index) { return [index](u32 i) { return i == index; }; };
    const auto never = [](u32) { return false; };
    const LossCase cases[] = {
        {"the SABM", at(0), never},
        {"the UA", never, at(0)},
        {"an early uplink frame", at(2), never},
        {"a late uplink frame", at(17), never},
        {"an early downlink frame", never, at(2)},
        {"a late downlink frame", never, at(15)},
        {"one frame each way", at(9), at(9)},
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.what);
        Config config;
        config.dropUplink = c.dropUplink;
        config.dropDownlink = c.dropDownlink;
        RunScenario(config, [] {
            Establish(kInitial);
            TransferBothWays();
            ReleaseNormally();
            Done();
        });
        bool lost = false;
        for (const AirFrame& f : Air()) { lost = lost || f.dropped; }
        EXPECT_TRUE(lost) << "the case lost a frame";
    }
}

TEST_F(LapOsmocomTest, SuspensionAcrossAHandoverKeepsTheUnacknowledgedMessage)
{
    RunScenario({}, [] {
        Establish(kInitial);
        const std::vector<u8> beforeHandover = Message(0x40, 12);
        const std::vector<u8> duringHandover = Message(0x50, 30);
        const std::vector<u8> handoverComplete = {0x06, 0x2C, 0x00};   // HANDOVER COMPLETE, TS 44.018 9.1.16
        HoldUplink(true);   // the old channel stops before the I frame leaves
        RrPost(LAP_DATA_REQ, LAP_SAPI0_IDX, beforeHandover);
        Sleep(500);
        RrPost(LAP_SUSPEND_REQ, LAP_SAPI0_IDX);
        RrPost(LAP_DATA_REQ, LAP_SAPI0_IDX, duringHandover);
        Sleep(100);
        NewNetworkChannel();
        Sleep(500);
        HoldUplink(false);
        RrPost(LAP_RESUME_REQ, LAP_SAPI0_IDX, handoverComplete, LAP_CHAN_FACCH_FR);
        ASSERT_TRUE(WaitRr(LAP_RESUME_CNF));
        ASSERT_TRUE(WaitNet(RSL_MT_DATA_IND, 3, 60000));
        Sleep(2000);
        const auto received = NetOf(RSL_MT_DATA_IND);
        ASSERT_EQ(received.size(), 3u);
        EXPECT_EQ(received[0].l3, handoverComplete) << "the resumption's message goes first";
        EXPECT_EQ(received[1].l3, beforeHandover) << "with its own length";
        EXPECT_EQ(received[2].l3, duringHandover);
        const auto established = NetOf(RSL_MT_EST_IND);
        ASSERT_EQ(established.size(), 2u);
        EXPECT_TRUE(established[1].l3.empty()) << "a resumption's SABM carries no message";
        NetSend(0, Message(0x60, 25));
        ASSERT_TRUE(WaitRr(LAP_DATA_IND));
        EXPECT_EQ(RrOf(LAP_DATA_IND)[0].payload, Message(0x60, 25));
        ReleaseNormally();
        Done();
    });
}

// A short message goes on SAPI 3 in segments while SAPI 0 carries messages both ways, the network
// sends on SAPI 3 too and a second message waits behind the first; one frame each way is lost
// at a time, so T200 runs out between segments. The network reassembles every message octet for
// octet, once, in order.
TEST_F(LapOsmocomTest, Sapi3SegmentsSurviveLossesBesideSapi0TrafficOctetForOctet)
{
    std::set<u8> lostSegments;   // length octets of the SAPI 3 I frames lost
    for (u32 lost = 0; lost < 24; ++lost) {
        SCOPED_TRACE(lost);
        Config config;
        config.dropUplink = [lost](u32 i) { return i == lost; };
        config.dropDownlink = [lost](u32 i) { return lost % 3 == 0 && i == lost / 2 + 4; };
        RunScenario(config, [] {
            Establish(kInitial);
            RrPost(LAP_ESTABLISH_REQ, LAP_SAPI3_IDX, {}, LAP_CHAN_SDCCH);
            ASSERT_TRUE(WaitRr(LAP_ESTABLISH_CNF, 2));
            const std::vector<u8> cpData = Message(0x09, 41), second = Message(0x19, 23);
            RrPost(LAP_DATA_REQ, LAP_SAPI3_IDX, cpData);
            RrPost(LAP_DATA_REQ, LAP_SAPI0_IDX, Message(0x05, 30));
            NetSend(3, Message(0x29, 25));
            NetSend(0, Message(0x06, 22));
            RrPost(LAP_DATA_REQ, LAP_SAPI3_IDX, second);
            RrPost(LAP_DATA_REQ, LAP_SAPI0_IDX, Message(0x15, 4));
            ASSERT_TRUE(WaitNet(RSL_MT_DATA_IND, 4, 600000));
            Sleep(3000);
            std::vector<std::string> sapi3;
            for (const NetEvent& e : NetOf(RSL_MT_DATA_IND)) {
                if (e.sapi == 3) { sapi3.push_back(Hex(e.l3)); }
            }
            EXPECT_EQ(sapi3, (std::vector<std::string>{Hex(cpData), Hex(second)}));
            EXPECT_EQ(RrOf(LAP_DATA_IND).size(), 2u);
            Done();
        });
        for (const AirFrame& f : Air()) {
            const bool sapi3IFrame = f.uplink && (f.octets[0] >> 2) == 3 && (f.octets[1] & 1) == 0;
            if (f.dropped && sapi3IFrame) { lostSegments.insert(f.octets[2]); }
        }
    }
    // The losses hit the first segments (M set) and the last one (M clear) of the long message.
    EXPECT_TRUE(lostSegments.contains((20 << 2) | 0x03)) << "a first or middle segment lost";
    EXPECT_TRUE(lostSegments.contains((1 << 2) | 0x01)) << "the last segment lost";
}

TEST_F(LapOsmocomTest, LocalReleaseAnswersNothingAndLeavesNothingBehind)
{
    RunScenario({}, [] {
        const u32 before = BlocksInUse();
        Establish({});
        HoldUplink(true);
        RrPost(LAP_DATA_REQ, LAP_SAPI0_IDX, Message(0x70, 60));
        RrPost(LAP_DATA_REQ, LAP_SAPI0_IDX, Message(0x71, 5));
        Sleep(300);
        RrPost(LAP_LOCAL_RELEASE_REQ, LAP_SAPI0_IDX);
        Sleep(3000);
        EXPECT_EQ(Rr().size(), 1u) << "only the establishment's confirmation";
        EXPECT_TRUE(NetOf(RSL_MT_DATA_IND).empty());
        EXPECT_EQ(BlocksInUse(), before) << "queued frames and requests are freed";
        HoldUplink(false);
        Establish({});
        ReleaseNormally();
        Done();
    });
}

}  // namespace
