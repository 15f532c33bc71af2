// The layer-1 stand-in's packet data channels on its scripted back end, driven by a test task in
// RR's place: a TBF configuration posted directly, blocks put in the "Pacch" and "Pdch" queues
// as RR's MAC puts them, the network's PDCH blocks queued on the scripted cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "il_window.h"
#include "itf_l1.h"
#include "l1_packet.h"
#include "l1_standin.h"
#include "scripted_network.h"
#include "standin_rr.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using namespace l1_standin;
using namespace l1_standin::rr;

constexpr u8 kRrMbx = 3;
constexpr u8 kRluMbx = 12;
constexpr u16 kArfcn = 871;
constexpr u32 kFirstFn = 2715648 - 2000;   // the hyperframe wraps during the test
constexpr u8 kTs6 = 0x02, kTs7 = 0x01;     // timeslot bitmaps, timeslot 0 in bit 7
constexpr u8 kUsf7 = 5;

ScriptedNetwork* g_net;

TEST(L1StandInPdchFrames, RadioBlocksOfTheMultiframe)
{
    // Twelve blocks of four frames; 12 and 38 the PTCCH's, 25 and 51 idle.
    const std::vector<u32> endings = {3, 7, 11, 16, 20, 24, 29, 33, 37, 42, 46, 50};
    for (u32 f = 0; f < 52; ++f) {
        const bool ends = std::find(endings.begin(), endings.end(), f) != endings.end();
        const auto slot = PdchBlockEnding(5, 52 * 7 + f);
        ASSERT_EQ(slot.has_value(), ends) << "frame " << f;
        if (slot) { EXPECT_EQ(slot->fn, 52 * 7 + f - 3); }
    }
    struct Case { u32 end, next; };
    for (const Case c : {Case{3, 4}, Case{11, 13}, Case{24, 26}, Case{37, 39}, Case{50, 52}, Case{2715647, 0}}) {
        EXPECT_EQ(PdchBlockAfter(c.end), c.next) << c.end;
    }
}

Block Filled(std::initializer_list<u8> head)
{
    Block b;
    b.fill(0x2B);
    std::copy(head.begin(), head.end(), b.begin());
    return b;
}
// A PACKET DOWNLINK DUMMY CONTROL BLOCK with the USF given, with a poll or without.
Block Dummy(u8 usf, bool poll = false) { return Filled({static_cast<u8>(0x40 | (poll ? 0x08 : 0) | usf), 0x94}); }

// A block as RR's MAC queues it for layer 1.
void Queue(u8 queue, const Block& block, u8 cs, u8 txInd = 0)
{
    void* msg = task_bench::NewMessage(L1_PDATA_BLOCK_ID, 0, {}, offsetof(IlBody_t, Data) + block.size());
    *il_Hdr<l1_DataReq_t>(msg) = l1_DataReq_t{.Id = 0x77, .Mbx = kRrMbx, .TxIndReq = txInd, .Cs = cs, .Pad = 0};
    il_Body(msg)->DataLen = static_cast<u16>(block.size());
    std::memcpy(il_Body(msg)->Data, block.data(), block.size());
    ASSERT_TRUE(_sxr_QueueLast(msg, queue, FALSE));
}

void TbfConfig(u8 directions, u8 ulTs, u8 dlTs, u8 granularity, u16 st = 0xFFFF, bool confirm = true, u8 ta = 3)
{
    l1_TBFCfgReq_t req{};
    req.TBFBitmap = directions;
    req.CmnAssgt.MacMode = 2;   // dynamic
    req.CmnAssgt.TSC = 5;
    req.CmnAssgt.TFI[0] = 9;
    req.CmnAssgt.TsAlloc[0] = ulTs;
    req.CmnAssgt.TsAlloc[1] = dlTs;
    req.CmnAssgt.ST = st;
    req.CmnAssgt.ParamBitmap = 0x0004;   // with a timing advance
    req.CmnAssgt.GPTimAdv.TAValue = ta;
    req.MacDyn.USFGranularity = granularity;
    req.MacDyn.USF[6] = 1;
    req.MacDyn.USF[7] = kUsf7;
    task_bench::Post(L1_MBX, L1_TBF_CFG_REQ, 0, BytesOf(req));
    if (!confirm) { return; }
    const auto cnf = task_bench::WaitFor(task_bench::Message(L1_TBF_CFG_CNF), 2000, 5);
    ASSERT_TRUE(cnf.has_value());
    EXPECT_EQ(BodyOf<l1_TBFCfgCnf_t>(*cnf).TBFBitmap, directions);
}

std::vector<PdchUplink> SentOn(u8 tn)
{
    std::vector<PdchUplink> out;
    for (const auto& u : g_net->PdchSent()) {
        if (u.slot.tn == tn) { out.push_back(u); }
    }
    return out;
}

void UplinkAndDownlink()
{
    ScriptedNetwork& net = *g_net;
    TbfConfig(0x03, kTs7, kTs6, 0);
    // Data blocks as the MAC queues them, their TFI left to layer 1 (TLLI indicator set).
    const Block control = Filled({0x40, 0x20, 0x11}), data1 = Filled({0x00, 0x01, 0x01}), data2 = Filled({0x00, 0x01, 0x03});
    Queue(l1_PDataQueue, data1, L1_CS1, 1);
    Queue(l1_PDataQueue, Filled({0x00, 0x02, 0x05}), L1_CS2);   // not coded here: dropped
    Queue(l1_PDataQueue, data2, L1_CS1);
    Queue(l1_PCtrlQueue, control, L1_CS1);
    // Timeslot 7 (uplink only): another mobile's USF, then ours five times. Timeslot 6
    // (downlink): a data block, a plain dummy, a dummy with a poll.
    for (u8 usf : {u8{4}, kUsf7, kUsf7, kUsf7, kUsf7}) { net.QueuePdch(7, Dummy(usf)); }
    const Block dlData = Filled({0x00, 0x0A, 0x00, 0x01});
    for (const Block& b : {dlData, Dummy(kUsf7), Dummy(0, true)}) { net.QueuePdch(6, b); }
    task_bench::Sleep(300);

    // Each USF granted the next radio block: the control block first, the CS-1 data blocks in
    // order, then the uplink dummy control block. Timeslot 6's USF 5 is not ours there.
    const auto up = SentOn(7);
    ASSERT_EQ(up.size(), 4u);
    const Block expected[] = {control, Filled({0x00, 0x13, 0x01}), Filled({0x00, 0x13, 0x03}),
                              Filled({0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF})};
    for (size_t i = 0; i < up.size(); ++i) {
        EXPECT_EQ(up[i].block, expected[i]) << i;
        EXPECT_EQ(up[i].slot.channel, Channel::Pdch);
        if (i > 0) { EXPECT_EQ(up[i].slot.fn, PdchBlockAfter(up[i - 1].slot.fn + 3)) << "consecutive blocks"; }
    }
    EXPECT_TRUE(SentOn(6).empty());
    EXPECT_EQ(UncodedBlocks(), 1u);
    // RR hears of each block period whose USF named the TBF (it starts contention resolution at
    // the first and counts N3104 with the others).
    const auto usfInd = task_bench::Take(task_bench::Message(L1_USF_IND));
    EXPECT_EQ(usfInd.size(), 4u);
    for (const auto& u : usfInd) { EXPECT_EQ(u.mbx, kRrMbx); }
    const auto txInd = task_bench::Take(task_bench::Message(L1_TX_IND));
    ASSERT_EQ(txInd.size(), 1u) << "the block that asked for it";
    EXPECT_EQ(BodyOf<l1_TxInd_t>(txInd[0]).Timestamp, up[1].slot.fn % 42432);

    // Downlink: the data block and the polled dummy reach RR on the PDCH; timeslot 7's plain
    // dummies and timeslot 6's do not.
    auto ind = task_bench::Take(task_bench::Message(L1_DATA_IND));
    ASSERT_EQ(ind.size(), 2u);
    EXPECT_EQ(PayloadOf(ind[0]), Bytes(dlData.begin(), dlData.end()));
    EXPECT_EQ(PayloadOf(ind[1])[0], 0x48);
    for (const auto& i : ind) {
        const auto hdr = BodyOf<l1_DataInd_t>(i);
        EXPECT_EQ(hdr.ChnId, L1_PDCH_ID);
        EXPECT_EQ(hdr.TN, 6);
        EXPECT_EQ(i.mbx, kRrMbx);
    }
    const u32 dataFn = BodyOf<l1_DataInd_t>(ind[0]).Timestamp;
    EXPECT_TRUE(PdchBlockEnding(6, dataFn + 3).has_value()) << "stamped with the block's first frame";

    // The polled answer goes in its frame on its timeslot, even where a USF granted the block.
    const u16 st = static_cast<u16>((dataFn + 2 * 52) % 42432);
    l1_PSDataReq_t poll{.ST = st, .TN = 7, .CS = L1_CS1, .Flags = 0, .Format = 1, .Index = 9, .Fn = 0};
    const Block ack = Filled({0x40, 0x04, 0x12, 0x34});
    task_bench::Post(L1_MBX, L1_PS_DATA_REQ, 0, il_BodyBytes(BytesOf(poll), Bytes(ack.begin(), ack.end()), 0));
    task_bench::Sleep(20);
    for (int i = 0; i < 30; ++i) { net.QueuePdch(7, Dummy(kUsf7)); }
    const auto psInd = task_bench::WaitFor(task_bench::Message(L1_PS_DATA_IND), 2000, 5);
    ASSERT_TRUE(psInd.has_value());
    EXPECT_EQ(BodyOf<l1_PSDataInd_t>(*psInd).Index, 9);
    task_bench::Sleep(800);
    const auto at = std::count_if(g_net->PdchSent().begin(), g_net->PdchSent().end(),
                                  [&](const PdchUplink& u) { return u.slot.fn % 42432 == st; });
    EXPECT_EQ(at, 1) << "one block in the polled frame";
    const auto polled = std::find_if(g_net->PdchSent().begin(), g_net->PdchSent().end(),
                                     [&](const PdchUplink& u) { return u.slot.fn % 42432 == st; });
    ASSERT_NE(polled, g_net->PdchSent().end());
    EXPECT_EQ(polled->block, ack);
    EXPECT_EQ(polled->slot.tn, 7);

    // USF granularity 1: one USF grants four blocks. After the uplink TBF's release USFs grant
    // nothing, and the released timeslot's blocks no longer reach RR.
    task_bench::Post(L1_MBX, L1_TBF_REL_REQ, 0, {0x01});
    TbfConfig(0x01, kTs7, 0, 1);
    task_bench::Take(task_bench::Message(L1_USF_IND));
    size_t before = SentOn(7).size();
    net.QueuePdch(7, Dummy(kUsf7));
    for (int i = 0; i < 6; ++i) { net.QueuePdch(7, Dummy(0)); }
    task_bench::Sleep(300);
    EXPECT_EQ(SentOn(7).size() - before, 4u);
    EXPECT_EQ(task_bench::Take(task_bench::Message(L1_USF_IND)).size(), 1u) << "the USF, not the blocks it grants";
    task_bench::Post(L1_MBX, L1_TBF_REL_REQ, 0, {0x03});
    task_bench::Sleep(20);
    before = SentOn(7).size();
    task_bench::Take(task_bench::Message(L1_DATA_IND));
    for (const Block& b : {Dummy(kUsf7), Dummy(kUsf7, true)}) { net.QueuePdch(7, b); }
    task_bench::Sleep(300);
    EXPECT_EQ(SentOn(7).size(), before);
    EXPECT_TRUE(task_bench::Take(task_bench::Message(L1_DATA_IND)).empty());
    EXPECT_TRUE(task_bench::Take(task_bench::Message(L1_USF_IND)).empty());
    Stop();
}

// `scenario` with the stand-in on a scripted cell and a test task in RR's place.
void RunOnScriptedCell(void (*scenario)())
{
    ScriptedNetwork network(kFirstFn);
    g_net = &network;
    Install(network, {.arfcn = kArfcn});
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, kTaskParse),
        sxs_StackTask(SXS_TASK_RR, task_bench::kRecorder<kRrMbx>),
        sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<kRluMbx>),
    };
    task_bench::RunOnNewChip({.stack = kStack, .scenario = scenario, .limit = sim::Seconds(60)});
    g_net = nullptr;
}

TEST(L1StandInPdch, UsfGrantsTheUplinkAndDownlinkBlocksReachRr) { RunOnScriptedCell(UplinkAndDownlink); }

// A downlink TBF assigned on the PACCH while the uplink TBF ends: the uplink's release, before the
// downlink's starting time, leaves the downlink configuration to take effect then.
void DownlinkAssignedAsTheUplinkEnds()
{
    ScriptedNetwork& net = *g_net;
    TbfConfig(0x01, kTs7, 0, 0);
    net.QueuePdch(7, Filled({0x40, 0x20, 0x11}));
    const auto pacch = task_bench::WaitFor(task_bench::Message(L1_DATA_IND), 2000, 5);
    ASSERT_TRUE(pacch.has_value());
    const u16 st = static_cast<u16>((BodyOf<l1_DataInd_t>(*pacch).Timestamp + 2 * 52) % 42432);
    TbfConfig(0x02, 0, kTs6, 0, st, false);
    task_bench::Post(L1_MBX, L1_TBF_REL_REQ, 0, {0x01});
    const auto cnf = task_bench::WaitFor(task_bench::Message(L1_TBF_CFG_CNF), 2000, 5);
    ASSERT_TRUE(cnf.has_value()) << "the downlink configuration was dropped with the uplink";
    EXPECT_EQ(BodyOf<l1_TBFCfgCnf_t>(*cnf).TBFBitmap, 0x02);
    const Block dlData = Filled({0x00, 0x0A, 0x00, 0x01});
    net.QueuePdch(6, dlData);
    const auto ind = task_bench::WaitFor(task_bench::Message(L1_DATA_IND), 2000, 5);
    ASSERT_TRUE(ind.has_value());
    EXPECT_EQ(PayloadOf(*ind), Bytes(dlData.begin(), dlData.end()));
    Stop();
}

TEST(L1StandInPdch, UplinkReleaseKeepsAPendingDownlinkConfiguration) { RunOnScriptedCell(DownlinkAssignedAsTheUplinkEnds); }

// Regression: a configuration whose timing advance is unknown (255, as RR passes a downlink
// assignment without one) opened the packet channels at the largest advance, 63, and the
// network decoded no uplink block after it. The advance in use stays.
void DownlinkWithoutTimingAdvance()
{
    TbfConfig(0x01, kTs7, 0, 0, 0xFFFF, true, 9);
    EXPECT_EQ(g_net->PdchTimingAdvance(), 9);
    TbfConfig(0x02, 0, kTs7, 0, 0xFFFF, true, 0xFF);
    EXPECT_EQ(g_net->PdchTimingAdvance(), 9);
    TbfConfig(0x02, 0, kTs7, 0, 0xFFFF, true, 12);
    EXPECT_EQ(g_net->PdchTimingAdvance(), 12);
    Stop();
}

TEST(L1StandInPdch, UnknownTimingAdvanceKeepsTheOneInUse) { RunOnScriptedCell(DownlinkWithoutTimingAdvance); }

// Regression: RLU's blocks still queued when its uplink TBF ended stayed in the data queue and
// went out in the next uplink TBF under its TFI, so the network took the old frame again for the
// new one. They go with the TBF, listed to RLU, and the next TBF's USF finds the dummy block.
void UplinkReleasePurgesItsBlocks()
{
    ScriptedNetwork& net = *g_net;
    TbfConfig(0x01, kTs7, 0, 0);
    Queue(l1_PDataQueue, Filled({0x00, 0x00, 0x02}), 0);
    Queue(l1_PDataQueue, Filled({0x00, 0x00, 0x04}), 0);
    task_bench::Post(L1_MBX, L1_TBF_REL_REQ, 0, {0x01});
    const auto purged = task_bench::WaitFor(task_bench::Message(L1_PDATA_PURGE_IND), 2000, 5);
    ASSERT_TRUE(purged.has_value());
    EXPECT_EQ(purged->mbx, kRluMbx);
    EXPECT_EQ(BodyOf<l1_PDataPurgeInd_t>(*purged).NbId, 2);
    EXPECT_EQ(sxr_QueueGetLoad(l1_PDataQueue), 0);
    TbfConfig(0x01, kTs7, 0, 0);
    net.QueuePdch(7, Dummy(kUsf7));
    ASSERT_TRUE(task_bench::WaitUntil([] { return !SentOn(7).empty(); }, 2000, 5));
    EXPECT_EQ(SentOn(7)[0].block[1] & 0xFC, 0x0C) << "the uplink dummy control block, not an old data block";
    Stop();
}

TEST(L1StandInPdch, UplinkReleasePurgesItsBlocks) { RunOnScriptedCell(UplinkReleasePurgesItsBlocks); }

// RLU's discard of blocks not yet sent and the MAC's purge of the whole queue: the listed blocks
// (all for the purge) leave the queue and RLU hears which, also when there were none, since it
// holds back its sending until the answer comes.
void DiscardAndPurgeAreAnswered()
{
    for (u32 id : {7u, 8u, 9u}) {
        Queue(l1_PDataQueue, Filled({0x00, 0x00, static_cast<u8>(id << 1)}), L1_CS1);
        void* last = sxr_QueueGetFirst(0, l1_PDataQueue);
        for (u16 i = 1; i < sxr_QueueGetLoad(l1_PDataQueue); ++i) { last = sxr_QueueGetNext(FALSE, 0, l1_PDataQueue); }
        il_Hdr<l1_DataReq_t>(last)->Id = id;
    }
    const auto ids = [](const task_bench::Got& g) {
        std::vector<u32> out;
        const auto head = BodyOf<l1_PDataPurgeInd_t>(g);
        for (u8 i = 0; i < head.NbId; ++i) {
            u32 id;
            std::memcpy(&id, g.body.data() + sizeof head + 4 * i, 4);
            out.push_back(id);
        }
        return out;
    };
    Bytes req(4 + 4 * 65, 0);
    req[0] = l1_PDataQueue;
    req[1] = 2;
    const u32 drop[] = {9, 7};
    std::memcpy(req.data() + 4, drop, sizeof drop);
    task_bench::Post(L1_MBX, L1_TX_DISCARD_REQ, 0, req);
    const auto discarded = task_bench::WaitFor(task_bench::Message(L1_TX_DISCARD_IND), 2000, 5);
    ASSERT_TRUE(discarded.has_value());
    EXPECT_EQ(discarded->mbx, kRluMbx);
    EXPECT_EQ(ids(*discarded), (std::vector<u32>{7, 9}));
    EXPECT_EQ(sxr_QueueGetLoad(l1_PDataQueue), 1);
    for (int round = 0; round < 2; ++round) {
        task_bench::Post(L1_MBX, L1_PDATA_PURGE_REQ, 0, Bytes(4, 0));
        const auto purged = task_bench::WaitFor(task_bench::Message(L1_PDATA_PURGE_IND), 2000, 5);
        ASSERT_TRUE(purged.has_value()) << round;
        EXPECT_EQ(ids(*purged), round == 0 ? std::vector<u32>{8} : std::vector<u32>{}) << round;
    }
    EXPECT_EQ(sxr_QueueGetLoad(l1_PDataQueue), 0);
    Stop();
}

TEST(L1StandInPdch, DiscardAndPurgeAreAnswered) { RunOnScriptedCell(DiscardAndPurgeAreAnswered); }

// The radio block a multiframe after one a downlink TBF on timeslot 6 received: a starting time
// in the cell's frame numbers.
std::optional<u32> BlockAMultiframeAhead()
{
    TbfConfig(0x02, 0, kTs6, 0);
    g_net->QueuePdch(6, Filled({0x00, 0x0A, 0x00, 0x01}));
    const auto dl = task_bench::WaitFor(task_bench::Message(L1_DATA_IND), 2000, 5);
    if (!dl) { return std::nullopt; }
    return PdchBlockFrom(BodyOf<l1_DataInd_t>(*dl).Timestamp + 52);
}

// A fixed allocation's uplink goes in the block periods its bitmap names, from the one the
// starting time begins, on the timeslots the TBF has and each period's entry lists; no USF is
// needed, and the periods left out carry nothing.
void FixedAllocation()
{
    const auto next = BlockAMultiframeAhead();
    ASSERT_TRUE(next.has_value());
    const u32 st = *next;
    // Periods 0 and 3 on timeslot 7, period 1 on both; timeslot 5 is not the TBF's.
    const Bytes bitmap = {kTs7, static_cast<u8>(kTs6 | kTs7), 0x00, static_cast<u8>(kTs7 | 0x04)};
    l1_TBFCfgReq_t req{};
    req.TBFBitmap = 0x01;
    req.CmnAssgt.MacMode = L1_MAC_FIXED_ALLOC;
    req.CmnAssgt.TSC = 5;
    req.CmnAssgt.TsAlloc[0] = kTs6 | kTs7;
    req.CmnAssgt.ST = static_cast<u16>(st % 42432);
    req.MacFixed.AllocationLen = static_cast<u8>(bitmap.size());
    Bytes body = BytesOf(req);
    const size_t at = body.size();
    body.insert(body.end(), bitmap.begin(), bitmap.end());
    void* msg = task_bench::NewMessage(L1_TBF_CFG_REQ, 0, body);
    u8* inMsg = static_cast<u8*>(msg) + sizeof(MsgHead_t);
    reinterpret_cast<l1_TBFCfgReq_t*>(inMsg)->MacFixed.AllocationBitmap = inMsg + at;
    const Block control = Filled({0x40, 0x20, 0x11}), data = Filled({0x00, 0x01, 0x01});
    Queue(l1_PCtrlQueue, control, L1_CS1);
    Queue(l1_PDataQueue, data, L1_CS1);
    sxr_Send(msg, L1_MBX, 0);
    ASSERT_TRUE(task_bench::WaitFor(task_bench::Message(L1_TBF_CFG_CNF), 2000, 5).has_value());
    task_bench::Sleep(300);

    std::vector<u32> period;
    for (u32 fn = st; period.size() < 5; fn = PdchBlockAfter(fn + 3)) { period.push_back(fn); }
    const auto on7 = SentOn(7), on6 = SentOn(6);
    ASSERT_EQ(on7.size(), 3u);
    EXPECT_EQ(on7[0].slot.fn, period[0]);
    EXPECT_EQ(on7[1].slot.fn, period[1]);
    EXPECT_EQ(on7[2].slot.fn, period[3]);
    ASSERT_EQ(on6.size(), 1u);
    EXPECT_EQ(on6[0].slot.fn, period[1]);
    EXPECT_EQ(on7[0].block, control) << "control blocks first";
    EXPECT_EQ(SentOn(5).size(), 0u);
    EXPECT_TRUE(task_bench::Take(task_bench::Message(L1_USF_IND)).empty());
    Stop();
}

TEST(L1StandInPdch, FixedAllocationSendsInTheBlocksItsBitmapNames) { RunOnScriptedCell(FixedAllocation); }

// The single block of a two-phase access goes in the block period its starting time begins, on
// the assigned timeslot, whatever the USFs say; nothing more goes up, and the timeslot is read on
// for the network's answer on the PACCH.
void SingleBlock()
{
    const auto next = BlockAMultiframeAhead();
    ASSERT_TRUE(next.has_value());
    const u32 st = *next;
    task_bench::Post(L1_MBX, L1_TBF_REL_REQ, 0, {0x02});   // only the single block's timeslot remains
    l1_TBFCfgReq_t req{};
    req.TBFBitmap = 0x01;
    req.CmnAssgt.MacMode = L1_MAC_FIXED_BLOCKS;
    req.CmnAssgt.TSC = 5;
    req.CmnAssgt.TsAlloc[0] = kTs7;
    req.CmnAssgt.ST = static_cast<u16>(st % 42432);
    const Block request = Filled({0x40, 0x14, 0x11}), data = Filled({0x00, 0x01, 0x01});
    Queue(l1_PCtrlQueue, request, L1_CS1);
    Queue(l1_PDataQueue, data, L1_CS1);
    for (u8 usf : {kUsf7, kUsf7, kUsf7}) { g_net->QueuePdch(7, Dummy(usf)); }
    const Block answer = Filled({0x40, 0x24, 0x00});
    g_net->QueuePdch(7, answer);
    task_bench::Post(L1_MBX, L1_TBF_CFG_REQ, 0, BytesOf(req));
    ASSERT_TRUE(task_bench::WaitFor(task_bench::Message(L1_TBF_CFG_CNF), 2000, 5).has_value());
    task_bench::Sleep(300);

    const auto on7 = SentOn(7);
    ASSERT_EQ(on7.size(), 1u) << "one block, however many USFs";
    EXPECT_EQ(on7[0].slot.fn, st);
    EXPECT_EQ(on7[0].block, request);
    EXPECT_EQ(sxr_QueueGetLoad(l1_PDataQueue), 1u) << "data waits for a TBF";
    bool answered = false;
    for (const task_bench::Got& got : task_bench::Take(task_bench::Message(L1_DATA_IND))) {
        answered = answered || PayloadOf(got) == Bytes(answer.begin(), answer.end());
    }
    EXPECT_TRUE(answered) << "the PACCH after the single block reaches RR";
    void* left = sxr_QueueRmvFirst(l1_PDataQueue);
    _sxr_HFree(&left);
    Stop();
}

TEST(L1StandInPdch, SingleBlockGoesOnceAtItsStartingTime) { RunOnScriptedCell(SingleBlock); }

// A poll answered in an access-burst format goes as one access burst per frame of the
// polled block, with the 8 or the 11 bits RR wrote, and is reported sent like a normal block.
void AccessBurstPolls()
{
    TbfConfig(0x02, 0, kTs7, 0);
    g_net->QueuePdch(7, Filled({0x00, 0x0A, 0x00, 0x01}));
    const auto dl = task_bench::WaitFor(task_bench::Message(L1_DATA_IND), 2000, 5);
    ASSERT_TRUE(dl.has_value());
    const u32 first = PdchBlockFrom(BodyOf<l1_DataInd_t>(*dl).Timestamp + 52);
    const u32 second = PdchBlockAfter(first + 3);
    struct Case { u32 fn; u8 format; Bytes value; u16 info; };
    const Case cases[] = {{first, 2, {0x7F}, 0x7F}, {second, 3, {0xE7, 0x07}, 0x7E7}};
    for (const Case& c : cases) {
        const l1_PSDataReq_t poll{.ST = static_cast<u16>(c.fn % 42432), .TN = 7, .CS = L1_CS1, .Flags = 0, .Format = c.format,
                                  .Index = c.format, .Fn = 0};
        task_bench::Post(L1_MBX, L1_PS_DATA_REQ, 0, il_BodyBytes(BytesOf(poll), c.value, 0));
    }
    task_bench::Sleep(300);
    const auto& sent = g_net->PdchAccesses();
    ASSERT_EQ(sent.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[i].slot.fn, cases[i].fn);
        EXPECT_EQ(sent[i].slot.tn, 7);
        EXPECT_EQ(sent[i].info, cases[i].info);
        EXPECT_EQ(sent[i].elevenBit, cases[i].format == 3);
    }
    EXPECT_TRUE(SentOn(7).empty()) << "no normal block in their place";
    EXPECT_EQ(task_bench::Take(task_bench::Message(L1_PS_DATA_IND)).size(), 2u);
    Stop();
}

TEST(L1StandInPdch, PollsAnsweredInAccessBurstFormat) { RunOnScriptedCell(AccessBurstPolls); }

}  // namespace
