// Cell-broadcast pages made by libosmocore's gsm0341_build_msg, cut into CBCH blocks, given to
// the "CB" task and to tshark's CBCH and CBS readers: the identifiers and the text CB delivers
// are the ones tshark reads. Schedule messages built for the cases are read by tshark too.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

extern "C" {
#include <osmocom/core/talloc.h>
#include <osmocom/gsm/gsm0341.h>
#include <osmocom/gsm/gsm_utils.h>
}

#include "cb_bench.h"
#include "cb_task.h"
#include "itf_l1.h"
#include "l1_standin.h"
#include "scripted_network.h"
#include "sxs_task_cfg.h"
#include "tshark_peer.h"

namespace {

using namespace cb_test;

// One page of text padded with carriage returns (TS 23.041 9.4.1.2.3), as libosmocore builds it.
Bytes BuildPage(u16 mid, u8 gs, u8 code, u8 update, u8 total, u8 current, const std::string& text)
{
    std::string padded = text;
    padded.resize(GSM341_MAX_CHARS, GSM341_7BIT_PADDING);
    uint8_t packed[GSM341_MAX_PAYLOAD + 1] = {};
    int octets = 0;
    gsm_7bit_encode_n(packed, sizeof packed, padded.c_str(), &octets);
    gsm341_ms_message* msg = gsm0341_build_msg(nullptr, gs, code, update, mid, 0x0F, total, current, packed,
                                               static_cast<uint8_t>(GSM341_MAX_PAYLOAD));
    const auto* raw = reinterpret_cast<const u8*>(msg);
    Bytes page(raw, raw + sizeof(gsm341_ms_message) + GSM341_MAX_PAYLOAD);
    talloc_free(msg);
    return page;
}

std::vector<TsharkPacket> BlocksForTshark(const std::vector<Bytes>& pages)
{
    std::vector<TsharkPacket> packets;
    for (const Bytes& page : pages) {
        for (const Block& b : Blocks(page)) { packets.push_back({Gsmtap::Cbch, Bytes(b.begin(), b.end())}); }
    }
    return packets;
}

// The blocks of pages as a cell sends them on its CBCH, one page per message slot.
void QueueOnCbch(l1_standin::WorldCell& cell, const std::vector<Bytes>& pages)
{
    for (const Bytes& page : pages) {
        for (const Block& b : Blocks(page)) {
            l1_standin::Block air;
            std::copy(b.begin(), b.end(), air.begin());
            cell.cbch.push_back(air);
        }
    }
}

// The characters CB delivers, as text: the GSM default alphabet agrees with ASCII on these.
std::string AsText(const Bytes& septets) { return std::string(septets.begin(), septets.end()); }

// A schedule for slots 3 to 10 whose New Message Bitmap marks slot 5 (identifier 0x03E8).
Bytes ScheduleOfSlot5()
{
    Bytes sched(88, 0);
    sched[0] = 3;
    sched[1] = 10;
    sched[2] = 0x08;
    sched[8] = 0x80 | 0x03;
    sched[9] = 0xE8;
    return sched;
}

// CB between the stand-in on `network`'s cell 20 and recorders of RR and the stack interface.
void RunOnStandIn(l1_standin::ScriptedNetwork& network, const std::function<void()>& scenario)
{
    l1_standin::Install(network, {.arfcn = 20});
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, l1_standin::kTaskParse),
        sxs_StackTask(SXS_TASK_RR, task_bench::kRecorder<kRr>),
        sxs_StackTask(SXS_TASK_CB, cb_TaskParse),
        sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<kApi>),
    };
    task_bench::RunOnNewChip({.stack = kStack, .scenario = scenario, .limit = sim::Seconds(600)});
}

TEST(CbPeer, PagesOfLibosmocoreReadAsTsharkReadsThem)
{
    if (!TsharkAvailable()) { GTEST_SKIP() << "tshark is not installed"; }
    const std::string first = "Road works on the A7 between exits 12 and 14 from Monday 06:00 until Friday 18:00 this week.";
    const std::string second = "Expect delays of 30 minutes.";
    const std::vector<Bytes> pages = {BuildPage(0x03E8, 1, 0x55, 3, 2, 1, first),
                                      BuildPage(0x03E8, 1, 0x55, 3, 2, 2, second)};
    ASSERT_EQ(pages[0].size(), 88u);

    std::vector<MsgRec> msgs;
    RunCb([&] {
        CellInd({});
        Activate(0);
        SendPage(1, pages[0]);
        SendPage(2, pages[1]);
        msgs = TakeMessages();
    });
    ASSERT_EQ(msgs.size(), 1u);

    const auto readings = TsharkFieldsOfEach(BlocksForTshark(pages),
                                             {"gsm_cbs.message-identifier", "gsm_cbs.geographic_scope", "gsm_cbs.update_number",
                                              "gsm_cbs.total_pages", "gsm_cbs.current_page", "gsm_cbs.message_content"});
    // The reading of the last block of each page carries that page's fields.
    ASSERT_EQ(readings.size(), 8u);
    const TsharkReading& p1 = readings[3];
    const TsharkReading& p2 = readings[7];
    EXPECT_EQ(p1.at("gsm_cbs.message-identifier"), std::to_string(msgs[0].mid));
    EXPECT_EQ(p1.at("gsm_cbs.geographic_scope"), "1");
    EXPECT_EQ(p1.at("gsm_cbs.update_number"), "3");
    EXPECT_EQ(p1.at("gsm_cbs.total_pages"), "2");
    EXPECT_EQ(p2.at("gsm_cbs.current_page"), "2");
    const std::string text = AsText(msgs[0].data);
    ASSERT_EQ(text.size(), 2u * 93);
    EXPECT_EQ(text.substr(0, first.size()), first);
    EXPECT_EQ(text.substr(93, second.size()), second);
    // tshark shows the message's text once both pages are joined.
    std::string tsharkText;
    for (const TsharkReading& r : readings) {
        if (r.count("gsm_cbs.message_content") != 0) { tsharkText += r.at("gsm_cbs.message_content"); }
    }
    EXPECT_NE(tsharkText.find(first), std::string::npos) << tsharkText;
    EXPECT_NE(tsharkText.find(second), std::string::npos) << tsharkText;
    EXPECT_EQ(msgs[0].mid, 0x03E8);
}

// A schedule for slots 3 to 10 whose New Message Bitmap marks slot 5, then the message in it.
TEST(CbPeer, AScheduleAsTsharkReadsItLetsLayerOneSkipToItsNewMessage)
{
    if (!TsharkAvailable()) { GTEST_SKIP() << "tshark is not installed"; }
    const Bytes sched = ScheduleOfSlot5();
    std::vector<TsharkPacket> packets;
    for (const Block& b : Blocks(sched, 4, 8)) { packets.push_back({Gsmtap::Cbch, Bytes(b.begin(), b.end())}); }
    const auto readings = TsharkFieldsOfEach(
        packets, {"gsm_cbch.schedule_begin", "gsm_cbch.sched_end", "gsm_cbch.slot", "gsm_cbch.block_type.seq_num"});
    ASSERT_EQ(readings.size(), 4u);
    EXPECT_EQ(readings[0].at("gsm_cbch.block_type.seq_num"), "8") << "the first block of a schedule";
    EXPECT_EQ(readings[3].at("gsm_cbch.schedule_begin"), "3");
    EXPECT_EQ(readings[3].at("gsm_cbch.sched_end"), "10");
    // The slots with a new message come first in tshark's list.
    EXPECT_EQ(readings[3].at("gsm_cbch.slot").substr(0, 2), "5,");

    RunCb([&] {
        CellInd({});
        Activate(0, {0x03E8});
        SendPage(40, sched, 4, 8);
        EXPECT_EQ(TakeSkips(), std::vector<u8>{2}) << "the slots before slot 5";
        SendPage(43, BuildPage(0x03E8, 3, 0x10, 0, 1, 1, "Scheduled"));
        const auto msgs = TakeMessages();
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(AsText(msgs[0].data).substr(0, 9), "Scheduled");
    });
}

// CB on the layer-1 stand-in's world: the serving cell's CBCH carries a two-page message made by
// libosmocore; RR's part (asking layer 1 for the CBCH) is played by the test.
TEST(CbOnStandIn, ATwoPageMessageFromTheServingCellsCbchReachesTheStackInterface)
{
    const std::string first(93, 'W');
    const std::string second = "Second page";
    l1_standin::ScriptedNetwork network(408 * 10 + 300);
    l1_standin::WorldCell cell{.arfcn = 20, .bsic = 7, .levels = {{0, -65}}};
    QueueOnCbch(cell, {BuildPage(0x0032, 3, 1, 0, 2, 1, first), BuildPage(0x0032, 3, 1, 0, 2, 2, second)});
    network.Cells().Add(cell);
    RunOnStandIn(network, [&] {
        CellInd({});
        Activate(0);
        ASSERT_EQ(TakeCbchReqs(), std::vector<u8>{1});
        task_bench::Post(L1_MBX, L1_CBCH_REQ, 0, Bytes(sizeof(l1_CbchReq_t), 0));
        ASSERT_TRUE(task_bench::WaitUntil([] { return !task_bench::Of(task_bench::Message(0x00110003u)).empty(); }, 20000));
        const auto msgs = TakeMessages();
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(msgs[0].mid, 0x0032);
        EXPECT_EQ(AsText(msgs[0].data).substr(0, 93 + second.size()), first + second);
        size_t skips = 0;
        for (const auto& r : l1_standin::Requests()) { skips += r.id == L1_CBCH_SKIP_REQ; }
        EXPECT_EQ(skips, 2u) << "one after each page, to layer 1";
        Deactivate(0);
        l1_standin::Stop();
    });
}

// The serving cell's CBCH with its messages at their slots: a schedule in slot 2 naming slot 5 as
// new lets layer 1 skip slots 3 and 4, whose messages are never read, and the message of slot 5
// comes (CB once counted the schedule's own slot as slot 3 and missed it).
TEST(CbOnStandIn, AScheduleOnTheCellsCbchSkipsToTheSlotOfItsNewMessage)
{
    constexpr u32 kScheduleSlot = 12;   // slot 2 of the schedule's numbering: it describes 3 to 10
    l1_standin::ScriptedNetwork network(408 * 10 + 300);
    l1_standin::WorldCell cell{.arfcn = 20, .bsic = 7, .levels = {{0, -65}}};
    const auto place = [&cell](u32 slot, const std::vector<Block>& blocks) {
        for (size_t k = 0; k < blocks.size(); ++k) {
            std::copy(blocks[k].begin(), blocks[k].end(), cell.cbchSlots[slot][k].begin());
        }
    };
    place(kScheduleSlot, Blocks(ScheduleOfSlot5(), 4, 8));
    place(kScheduleSlot + 1, Blocks(BuildPage(0x03E8, 3, 1, 0, 1, 1, "Slot three")));
    place(kScheduleSlot + 2, Blocks(BuildPage(0x03E8, 3, 2, 0, 1, 1, "Slot four")));
    place(kScheduleSlot + 3, Blocks(BuildPage(0x03E8, 3, 3, 0, 1, 1, "Scheduled")));
    network.Cells().Add(cell);
    RunOnStandIn(network, [] {
        CellInd({});
        Activate(0, {0x03E8});
        ASSERT_EQ(TakeCbchReqs(), std::vector<u8>{1});
        task_bench::Post(L1_MBX, L1_CBCH_REQ, 0, Bytes(sizeof(l1_CbchReq_t), 0));
        // Until two slots after the scheduled one (a frame is 120/26 ms).
        task_bench::Sleep((kScheduleSlot + 6 - 10) * 408 * 120 / 26);
        const auto msgs = TakeMessages();
        ASSERT_EQ(msgs.size(), 1u);
        EXPECT_EQ(AsText(msgs[0].data).substr(0, 9), "Scheduled");
        std::vector<u8> skips;
        for (const auto& r : l1_standin::Requests()) {
            if (r.id == L1_CBCH_SKIP_REQ && r.body.size() > 1) { skips.push_back(r.body[1]); }
        }
        ASSERT_FALSE(skips.empty());
        EXPECT_EQ(skips.front(), 2) << "slots 3 and 4";
        Deactivate(0);
        l1_standin::Stop();
    });
}

}  // namespace
