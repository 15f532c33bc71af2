// The frames our LAPDm sends in a whole exchange with libosmocore's LAPDm, read by Debian's
// tshark (its lapdm dissector): one GSMTAP pcap per frame, since the dissector keeps
// reassembly state across frames.
#include <gtest/gtest.h>

#include <osmocom/gsm/protocol/gsm_08_58.h>

#include "itf_lap.h"
#include "lap_harness.h"
#include "tshark_peer.h"

namespace {

using namespace lap_test;

const std::vector<std::string> kFields = {"lapdm.sapi", "lapdm.cr", "lapdm.control.n_s", "lapdm.control.n_r",
                                          "lapdm.control.p", "lapdm.control.f", "lapdm.m", "lapdm.length"};

TsharkReading U(const char* cr, const char* p, const char* f = nullptr, const char* length = "0")
{
    TsharkReading out{{"lapdm.sapi", "0"}, {"lapdm.cr", cr}, {"lapdm.m", "0"}, {"lapdm.length", length}};
    if (p != nullptr) out["lapdm.control.p"] = p;
    if (f != nullptr) out["lapdm.control.f"] = f;
    return out;
}
TsharkReading I(const char* ns, const char* nr, const char* m, const char* length)
{
    return {{"lapdm.sapi", "0"}, {"lapdm.cr", "0"}, {"lapdm.control.n_s", ns}, {"lapdm.control.n_r", nr},
            {"lapdm.m", m}, {"lapdm.length", length}};   // tshark shows P and F only when set
}
TsharkReading RrResponse(const char* nr)
{
    return {{"lapdm.sapi", "0"}, {"lapdm.cr", "1"}, {"lapdm.control.n_r", nr}, {"lapdm.m", "0"}, {"lapdm.length", "0"}};
}

TEST(LapTshark, OurFramesReadAsTheyShould)
{
    if (!TsharkAvailable()) { GTEST_SKIP() << "tshark is not installed"; }
    sim::Board board;
    sim::Chip chip{board};
    const sim::RunResult r = lap_test::Run(chip, {}, [] {
        RrPost(LAP_ESTABLISH_REQ, LAP_SAPI0_IDX, {0x05, 0x24, 0x11, 0x03, 0x33, 0x19, 0x81}, LAP_CHAN_SDCCH);
        ASSERT_TRUE(WaitRr(LAP_ESTABLISH_CNF));
        RrPost(LAP_DATA_REQ, LAP_SAPI0_IDX, std::vector<u8>(45, 0x06));
        ASSERT_TRUE(WaitNet(RSL_MT_DATA_IND));
        Sleep(1000);
        NetSend(0, {0x06, 0x35, 0x01});
        ASSERT_TRUE(WaitRr(LAP_DATA_IND));
        Sleep(1000);
        RrPost(LAP_NORMAL_RELEASE_REQ, LAP_SAPI0_IDX);
        ASSERT_TRUE(WaitRr(LAP_NORMAL_RELEASE_CNF));
        Done();
    });
    ASSERT_EQ(r.reason, sim::StopReason::Deadlock) << r.message;
    const std::vector<TsharkReading> expected = {
        U("0", "1", nullptr, "7"),    // SABM with the initial message
        I("0", "0", "1", "20"),       // the 45 octets in three segments
        I("1", "0", "1", "20"),
        I("2", "0", "0", "5"),
        RrResponse("1"),              // acknowledging the network's I frame
        U("0", "1"),                  // DISC
    };
    std::vector<std::vector<u8>> sent;
    for (const AirFrame& f : Air()) {
        if (f.uplink) { sent.push_back(f.octets); }
    }
    ASSERT_EQ(sent.size(), expected.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(Hex(sent[i]));
        EXPECT_EQ(TsharkFields(Gsmtap::SdcchUplink, sent[i], kFields), expected[i]);
    }
}

}  // namespace
