// Packet transfer on the air through layer 1, the physical layer and the BCPU program: the
// scripted cell sends PDTCH blocks coded by libosmocoding on its PDCH and decodes what the module
// sends there. Downlink blocks of every coding scheme reach the MAC's mailbox as the cell coded
// them; uplink blocks go exactly in the block periods the cell granted by USF, control blocks
// before data blocks and the dummy control block when nothing is queued.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "l1_cell_network.h"
#include "l1_packet.h"
#include "l1_pdch_cell.h"
#include "standin_rr.h"
#include "sxr_mem.h"
#include "pal_mailbox.h"
#include "spc_mailbox.h"
#include "sxs_task_cfg.h"
#include "sxr_jbsd.h"
#include "sxr_queu.h"
#include "sxr_tksd.h"

namespace {

using namespace l1_air;
using l1_standin::rr::BytesOf;

constexpr u32 kSim = 0;
constexpr u16 kArfcn = 40;
constexpr u8 kBsic = 0x1D;
constexpr unsigned kPdchTn = 2;
constexpr u8 kTsc = 5;
constexpr u8 kDlTfi = 9;
constexpr u8 kUlTfi = 21;
constexpr u8 kOurUsf = 5;

sim::test::CellConfig PdchTestCell(unsigned tn = kPdchTn, u8 tsc = kTsc)
{
    sim::test::CellConfig c = TestCell(kArfcn, kBsic);
    c.slots[tn] = sim::test::SlotUse::Scripted;
    c.tsc = tsc;
    return c;
}

u8 AirTs(unsigned tn) { return static_cast<u8>(0x80u >> tn); }

// The PDCH of a configuration: its timeslot, training sequence and our USF on it.
struct PdchOf {
    unsigned tn = kPdchTn;
    u8 tsc = kTsc;
    u8 usf = kOurUsf;
};

// A configuration on the cell's carrier for the directions of `bitmap`, in force at once.
void ConfigureTbf(u8 bitmap, const l1_GPTimAdv_t& ta = {0, {0, 0}, {0xFF, 0xFF}, 0}, const PdchOf& pdch = {})
{
    l1_TBFCfgReq_t req {};
    req.TBFBitmap = bitmap;
    l1_CmnAssgt_t& a = req.CmnAssgt;
    a.MacMode = L1_MAC_DYNAMIC;
    a.TSC = pdch.tsc;
    a.TFI[0] = kUlTfi;
    a.TFI[1] = kDlTfi;
    a.ParamBitmap = L1_TBF_PAR_FREQ | L1_TBF_PAR_TA | L1_TBF_PAR_UL_TFI | L1_TBF_PAR_DL_TFI;
    if (bitmap & L1_TBF_UL) { a.TsAlloc[0] = AirTs(pdch.tn); }
    if (bitmap & L1_TBF_DL) { a.TsAlloc[1] = AirTs(pdch.tn); }
    a.ST = L1_ST_NONE;
    a.FreqParam.NbArfcn = 1;
    a.FreqParam.MA[0] = kArfcn;
    a.GPTimAdv = ta;
    req.MacDyn.USF[pdch.tn] = pdch.usf;
    task_bench::Post(L1_MBX, L1_TBF_CFG_REQ, kSim, BytesOf(req));
}

// The payload of an L1_DATA_IND as the recorder kept it.
std::vector<u8> PayloadOf(const task_bench::Got& g)
{
    const u16 end = static_cast<u16>(g.At(16) | g.At(17) << 8);
    const u8 offset = g.At(18);
    return std::vector<u8>(g.body.begin() + 20 + offset, g.body.begin() + 20 + end);
}

// A block for the uplink queue as the GPRS MAC queues it, asking for L1_TX_IND at RR's mailbox.
void QueueUplink(u8 queue, const std::vector<u8>& octets, u32 id, u8 cs = L1_CS1)
{
    void* block = _sxr_HMalloc(IL_MSG_DATA_START + octets.size(), SXR_POOL_IDX);
    std::memset(block, 0, IL_MSG_DATA_START);
    *il_Hdr<l1_DataReq_t>(block) = {.Id = id, .Mbx = 3, .TxIndReq = 1, .Cs = cs, .Pad = 0};
    IlBody_t* body = il_Body(block);
    body->DataOffset = 0;
    body->DataLen = static_cast<u16>(octets.size());
    std::memcpy(body->Data, octets.data(), octets.size());
    (void)_sxr_QueueLast(block, queue, FALSE);
}

std::vector<u8> Tagged(u8 first, u8 tag)
{
    std::vector<u8> b(23);
    for (size_t i = 0; i < b.size(); ++i) { b[i] = static_cast<u8>(tag + 11 * i); }
    b[0] = first;
    return b;
}

TEST(L1Pdch, DownlinkBlocksOfEveryCodingSchemeReachTheMacAsCoded)
{
    AirBench bench(7, false);
    PdchCell pdch(bench, bench.AddCell(PdchTestCell()), {kPdchTn});
    bool active = false;
    pdch.SetBlocks([&](std::uint32_t block, unsigned) -> std::optional<std::vector<std::uint8_t>> {
        if (!active) { return std::nullopt; }
        return PdchCell::DataBlock(block % 4, kDlTfi, block);
    });
    bench.Run([&] {
        CampWithMonitoring(kSim, kArfcn, 2);
        ConfigureTbf(L1_TBF_DL);
        ASSERT_TRUE(WaitRr(L1_TBF_CFG_CNF, kSim, 200).has_value());
        task_bench::Sleep(200);
        ASSERT_EQ(l1_Ctx.State[kSim], L1_STATE_PACKET);
        task_bench::Received().clear();
        active = true;
        task_bench::Sleep(600);
        active = false;
        task_bench::Sleep(100);
        std::vector<std::vector<u8>> delivered;
        for (const auto& g : task_bench::Of(task_bench::Message(L1_DATA_IND, kSim))) {
            if (g.At(2) == L1_PDCH_ID) { delivered.push_back(PayloadOf(g)); }
        }
        std::vector<std::vector<u8>> sent;
        std::set<size_t> sizes;
        for (const auto& b : pdch.Sent()) {
            sent.push_back(b.octets);
            sizes.insert(b.octets.size());
        }
        EXPECT_GE(sent.size(), 20u);
        EXPECT_EQ(sizes.size(), 4u) << "CS-1 to CS-4";
        EXPECT_EQ(delivered, sent);

        task_bench::Post(L1_MBX, L1_TBF_REL_REQ, kSim, {L1_TBF_DL});
        task_bench::Sleep(100);
        EXPECT_EQ(l1_Ctx.State[kSim], L1_STATE_IDLE);
        EXPECT_EQ(l1_Ctx.TBFCtx, nullptr);
        task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
        task_bench::Sleep(200);
        // Camping, a TBF's blocks at every coding scheme and its release, each frame's interrupt
        // taken wherever the task stood: all within the task's stack.
        task_bench::ExpectStackWithinPlan(SXS_TASK_L1);
    });
}

// The first case is a near cell; the second the live Osmocom cell's assignment: the last
// timeslot, whose uplink falls in the next frame of the re-based timing, USF 0, and an advance
// of 27 symbols for a cell that far.
struct UplinkCase {
    const char* name;
    PdchOf pdch;
    u8 ta;
};
constexpr UplinkCase kUplinkCases[] = {
    {"timeslot 2, near", {kPdchTn, kTsc, kOurUsf}, 0},
    {"timeslot 7, USF 0, 27 symbols away", {7, 7, 0}, 27},
};

TEST(L1Pdch, UplinkBlocksGoInTheBlockPeriodsGrantedByUsf)
{
    std::optional<double> nearOffset;
    for (const UplinkCase& c : kUplinkCases) {
        SCOPED_TRACE(c.name);
        AirBench bench(7, false);
        sim::test::CellConfig config = PdchTestCell(c.pdch.tn, c.pdch.tsc);
        config.link.propagationDelay = sim::QuarterBits(2 * c.ta);   // half the round trip
        PdchCell pdch(bench, bench.AddCell(config), {c.pdch.tn});
        bool granting = false;
        std::set<std::uint32_t> granted;   // uplink block periods the cell granted
        const u8 other = static_cast<u8>(c.pdch.usf == 1 ? 2 : 1);
        pdch.SetUsf([&](std::uint32_t block, unsigned) -> std::uint8_t {
            if (!granting || block % 3 != 0) { return other; }
            granted.insert(block + 1);
            return c.pdch.usf;
        });
        std::vector<task_bench::Got> usfInds;
        bench.Run([&] {
            CampWithMonitoring(kSim, kArfcn, 2);
            ConfigureTbf(L1_TBF_UL | L1_TBF_DYN, {c.ta, {0xFF, 0xFF}, {0xFF, 0xFF}, 0}, c.pdch);
            ASSERT_TRUE(WaitRr(L1_TBF_CFG_CNF, kSim, 200).has_value());
            task_bench::Sleep(200);
            QueueUplink(l1_PDataQueue, Tagged(0x00, 0x10), 1);
            QueueUplink(l1_PDataQueue, Tagged(0x00, 0x20), 2);
            QueueUplink(l1_PCtrlQueue, Tagged(0x40, 0x30), 3);
            task_bench::Received().clear();
            granting = true;
            task_bench::Sleep(400);
            granting = false;
            task_bench::Sleep(100);
            usfInds = task_bench::Of(task_bench::Message(L1_USF_IND, kSim));
            EXPECT_EQ(task_bench::Of(task_bench::Message(L1_TX_IND, kSim)).size(), 3u);
            task_bench::Post(L1_MBX, L1_TBF_REL_REQ, kSim, {L1_TBF_UL});
            task_bench::Sleep(100);
            EXPECT_EQ(l1_Ctx.State[kSim], L1_STATE_IDLE);
            const auto purge = task_bench::WaitFor(task_bench::Message(L1_PDATA_PURGE_IND, kSim), 20);
            ASSERT_TRUE(purge.has_value()) << "the uplink's release purges its data queue";
            EXPECT_EQ(purge->At(1), 0) << "nothing was left in it";
            task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
            task_bench::Sleep(200);
        });
        // The advance takes the round trip off: the far cell hears the bursts where the near one does.
        for (const auto& r : pdch.Uplink().Bursts()) {
            if (r.tn != c.pdch.tn || r.burst.access) { continue; }
            if (!nearOffset) { nearOffset = r.offsetSymbols; }
            EXPECT_NEAR(r.offsetSymbols, *nearOffset, 0.5);
        }
        const auto blocks = pdch.DecodeUplink(c.pdch.tn);
        std::set<std::uint32_t> sentIn;
        for (const auto& b : blocks) { sentIn.insert(b.block); }
        EXPECT_EQ(sentIn, granted);
        EXPECT_EQ(usfInds.size(), granted.size()) << "one L1_USF_IND per granted decision";
        ASSERT_GE(blocks.size(), 4u);
        // The control block first, then the data blocks with the uplink TFI, then dummy blocks.
        EXPECT_EQ(blocks[0].octets, Tagged(0x40, 0x30));
        std::vector<u8> data = Tagged(0x00, 0x10);
        data[1] = static_cast<u8>((data[1] & 0xC1) | kUlTfi << 1);
        EXPECT_EQ(blocks[1].octets, data);
        data = Tagged(0x00, 0x20);
        data[1] = static_cast<u8>((data[1] & 0xC1) | kUlTfi << 1);
        EXPECT_EQ(blocks[2].octets, data);
        EXPECT_EQ(blocks[3].octets, std::vector<u8>(l1_PUlDumCtrl, l1_PUlDumCtrl + 23));
    }
}

// RLU builds a block for the coding scheme the network commands (CS-2 on the Osmocom cell):
// each goes on the air in its own scheme and arrives whole, not cut to a CS-1 block.
TEST(L1Pdch, UplinkDataBlocksGoInTheirOwnCodingScheme)
{
    AirBench bench(7, false);
    PdchCell pdch(bench, bench.AddCell(PdchTestCell()), {kPdchTn});
    bool granting = false;
    pdch.SetUsf([&](std::uint32_t, unsigned) -> std::uint8_t { return granting ? kOurUsf : 1; });
    std::vector<std::vector<u8>> queued;
    for (u8 cs = L1_CS1; cs <= L1_CS4; ++cs) {
        queued.push_back(PdchCell::DataBlock(cs, 0, 40u + cs));
        queued.back()[0] = 0x00;   // uplink data block header: payload type 0, CV 0
    }
    bench.Run([&] {
        CampWithMonitoring(kSim, kArfcn, 2);
        ConfigureTbf(L1_TBF_UL | L1_TBF_DYN);
        ASSERT_TRUE(WaitRr(L1_TBF_CFG_CNF, kSim, 200).has_value());
        task_bench::Sleep(200);
        for (u8 cs = L1_CS1; cs <= L1_CS4; ++cs) { QueueUplink(l1_PDataQueue, queued[cs], 1u + cs, cs); }
        granting = true;
        task_bench::Sleep(300);
        granting = false;
        task_bench::Post(L1_MBX, L1_TBF_REL_REQ, kSim, {L1_TBF_UL});
        task_bench::Sleep(100);
        task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
        task_bench::Sleep(200);
    });
    std::vector<std::vector<u8>> data;
    for (const auto& b : pdch.DecodeUplink(kPdchTn)) {
        if (!b.octets.empty() && (b.octets[0] & 0xC0) == 0) { data.push_back(b.octets); }
    }
    ASSERT_EQ(data.size(), queued.size());
    for (size_t cs = 0; cs < queued.size(); ++cs) {
        std::vector<u8> want = queued[cs];
        want[1] = static_cast<u8>((want[1] & 0xC1) | kUlTfi << 1);
        ASSERT_GE(data[cs].size() + 1, want.size()) << "CS-" << cs + 1 << " on the air";
        want.resize(data[cs].size());
        EXPECT_EQ(data[cs], want) << "CS-" << cs + 1;
    }
}

TEST(L1Pdch, TimingAdvanceAccessBurstsGoAtTheirPtcchPositions)
{
    struct Case {
        u8 format;
        bool eleven;
        u16 value;
    };
    for (const Case c : {Case{0, false, 127}, Case{1, true, 2047}}) {
        SCOPED_TRACE(c.format);
        AirBench bench(7, false);
        PdchCell pdch(bench, bench.AddCell(PdchTestCell()), {kPdchTn});
        constexpr u8 kIndex = 1;
        bench.Run([&] {
            CampWithMonitoring(kSim, kArfcn, 2);
            ConfigureTbf(L1_TBF_UL | L1_TBF_DYN, {L1_TA_UNKNOWN, {kIndex, 0}, {kPdchTn, 0xFF}, c.format});
            ASSERT_TRUE(WaitRr(L1_TBF_CFG_CNF, kSim, 200).has_value());
            task_bench::Sleep(2500);   // more than one 416-frame cycle
            task_bench::Post(L1_MBX, L1_TBF_REL_REQ, kSim, {L1_TBF_UL});
            task_bench::Sleep(100);
            task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
            task_bench::Sleep(200);
        });
        unsigned bursts = 0;
        for (const auto& r : pdch.Uplink().Bursts()) {
            if (!r.burst.access) { continue; }
            ++bursts;
            EXPECT_EQ(r.tn, kPdchTn);
            EXPECT_EQ(r.fn % 416, 26u * kIndex + 12) << "the index's PTCCH/U frame";
            const auto d = pdch.Uplink().DecodeAccess(r, c.eleven);
            ASSERT_EQ(d.rc, 0);
            EXPECT_EQ(d.data.at(0) | (d.data.size() > 1 ? d.data[1] << 8 : 0), c.value);
        }
        EXPECT_GE(bursts, 1u);
        EXPECT_TRUE(pdch.DecodeUplink(kPdchTn).empty()) << "no USF and no timing advance: no block went up";
    }
}

// The serving cell's timing advance in the monitoring reports: the TBF's while the PDCH runs,
// unknown (255) from the first report after its release, when no channel holds an advance.
TEST(L1Pdch, ReportsCarryTheTbfsTimingAdvanceOnlyWhileItRuns)
{
    AirBench bench(7, false);
    PdchCell pdch(bench, bench.AddCell(PdchTestCell()), {kPdchTn});
    constexpr u8 kTa = 9;
    const auto reportedTas = [](size_t from) {
        std::vector<u8> tas;
        const auto reports = task_bench::Of(task_bench::Message(L1_MONITOR_IND, kSim));
        for (size_t i = from; i < reports.size(); ++i) { tas.push_back(reports[i].At(offsetof(l1_MonitorInd_t, TA))); }
        return tas;
    };
    bench.Run([&] {
        CampWithMonitoring(kSim, kArfcn, 2);
        ConfigureTbf(L1_TBF_DL, {kTa, {0, 0}, {0xFF, 0xFF}, 0});
        ASSERT_TRUE(WaitRr(L1_TBF_CFG_CNF, kSim, 200).has_value());
        ASSERT_TRUE(task_bench::WaitUntil([] { return l1_Ctx.Job[L1_PDCH_JOB] != L1_NO_JOB; }, 200, 1));
        task_bench::Received().clear();
        // Looked at every millisecond, reports and all: the serving advance is the TBF's.
        std::set<u8> seen;
        for (int i = 0; i < 1500; ++i) {
            task_bench::Sleep(1);
            seen.insert(l1_Ctx.ServMeasCfg[kSim].TA);
        }
        EXPECT_EQ(seen, std::set<u8>{kTa}) << "the serving advance while the PDCH runs";
        const std::vector<u8> during = reportedTas(0);
        ASSERT_FALSE(during.empty());
        for (u8 ta : during) { EXPECT_EQ(ta, kTa) << "the TBF's advance"; }
        task_bench::Post(L1_MBX, L1_TBF_REL_REQ, kSim, {L1_TBF_DL});
        for (int i = 0; i < 200 && l1_Ctx.TBFCtx != nullptr; ++i) { task_bench::Sleep(1); }
        ASSERT_EQ(l1_Ctx.TBFCtx, nullptr);
        const size_t released = task_bench::Of(task_bench::Message(L1_MONITOR_IND, kSim)).size();
        task_bench::Sleep(1500);
        const std::vector<u8> after = reportedTas(released);
        ASSERT_FALSE(after.empty());
        for (u8 ta : after) { EXPECT_EQ(ta, L1_TA_UNKNOWN) << "no channel holds an advance after the release"; }
        task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
        task_bench::Sleep(200);
    });
}

// The PTCCH/D block's bursts come 26 frames apart, between the PDCH's blocks on the same
// timeslot: the block still decodes, and the advance it carries puts the granted bursts on time.
TEST(L1Pdch, TheTimingAdvanceTheCellSendsOnPtcchBringsTheUplinkOnTime)
{
    AirBench bench(7, false);
    sim::test::CellConfig config = PdchTestCell();
    config.link.propagationDelay = sim::QuarterBits(4 * 6);   // 12 bits there and back
    PdchCell pdch(bench, bench.AddCell(config), {kPdchTn});
    pdch.MeasureTimingAdvance();
    pdch.SetUsf([](std::uint32_t, unsigned) -> std::uint8_t { return kOurUsf; });
    constexpr u8 kIndex = 3;
    u8 applied = L1_TA_UNKNOWN;
    bench.Run([&] {
        CampWithMonitoring(kSim, kArfcn, 2);
        ConfigureTbf(L1_TBF_UL | L1_TBF_DYN, {L1_TA_UNKNOWN, {kIndex, 0}, {kPdchTn, 0xFF}, 0});
        ASSERT_TRUE(WaitRr(L1_TBF_CFG_CNF, kSim, 200).has_value());
        task_bench::Sleep(2500);   // the access burst, then the next PTCCH/D block
        ASSERT_NE(l1_Ctx.TBFCtx, nullptr);
        applied = l1_Ctx.TBFCtx->GPTimAdv.TAValue;
        task_bench::Post(L1_MBX, L1_TBF_REL_REQ, kSim, {L1_TBF_UL});
        task_bench::Sleep(100);
        task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
        task_bench::Sleep(200);
    });
    std::vector<double> access, normal;
    for (const auto& r : pdch.Uplink().Bursts()) {
        if (r.tn == kPdchTn) { (r.burst.access ? access : normal).push_back(r.offsetSymbols); }
    }
    ASSERT_FALSE(access.empty());
    EXPECT_GT(access.front(), 12) << "the access burst comes late by the round trip";
    EXPECT_EQ(applied, std::lround(access.front())) << "the advance the cell measured and sent";
    ASSERT_GE(normal.size(), 8u) << "granted blocks go once the advance is known";
    for (double o : normal) { EXPECT_NEAR(o, 0, 0.5) << "the cell's measured ToA settles on time"; }
    const auto blocks = pdch.DecodeUplink(kPdchTn);
    EXPECT_EQ(blocks.size(), normal.size() / 4) << "granted blocks send their four bursts (the release may cut one)";
    for (const auto& b : blocks) { EXPECT_FALSE(b.octets.empty()) << "block " << b.block << " decodes"; }
}

// The first frame of the next radio block at least `ahead` frames after fn.
std::uint32_t BlockStartAfter(std::uint32_t fn, std::uint32_t ahead)
{
    std::uint32_t f = fn + ahead;
    for (;;) {
        const auto pos = sim::test::PdchPosition(f);
        if (pos && pos->burst == 0) { return f; }
        ++f;
    }
}

// The GPRS MAC's order to send `octets` (CS-1) on timeslot tn in the block starting at frame
// fn, as the MAC builds it: the parameters in the header, the block in the data window.
void PostPolledBlock(std::uint32_t fn, unsigned tn, u8 index, const std::vector<u8>& octets)
{
    l1_PSDataReq_t req {.ST = static_cast<u16>(fn % L1_RFN_MAX), .TN = static_cast<u8>(tn), .CS = L1_CS1, .Flags = 0,
                        .Format = 1, .Index = index, .Fn = fn};
    task_bench::Post(L1_MBX, L1_PS_DATA_REQ, kSim, il_BodyBytes(BytesOf(req), octets, 0));
}

// The first case a near cell's single timeslot; the second the live Osmocom cell's downlink TBF:
// timeslots 6 and 7, polled on 6, the cell 27 symbols away.
struct PollCase {
    const char* name;
    std::vector<unsigned> downlink;
    unsigned polledTn;
    u8 ta;
};

TEST(L1Pdch, PolledBlocksGoInTheirBlocksAndCountDownThePendingSends)
{
    const PollCase cases[] = {
        {"timeslot 2, near", {kPdchTn}, kPdchTn, 0},
        {"timeslots 6 and 7, polled on 6, 27 symbols away", {6, 7}, 6, 27},
    };
    for (const PollCase& c : cases) {
        SCOPED_TRACE(c.name);
        AirBench bench(7, false);
        sim::test::CellConfig config = PdchTestCell(c.polledTn);
        u8 slots = 0;
        for (unsigned tn : c.downlink) {
            config.slots[tn] = sim::test::SlotUse::Scripted;
            slots = static_cast<u8>(slots | AirTs(tn));
        }
        config.link.propagationDelay = sim::QuarterBits(2 * c.ta);
        PdchCell pdch(bench, bench.AddCell(config), c.downlink);
        pdch.SetBlocks([&](std::uint32_t block, unsigned) -> std::optional<std::vector<std::uint8_t>> {
            return PdchCell::DataBlock(1, kDlTfi, block);
        });
        std::uint32_t first = 0, second = 0;
        std::vector<u8> pending;
        const std::vector<u8> ack1 = Tagged(0x40, 0x51), ack2 = Tagged(0x40, 0x62);
        bench.Run([&] {
            CampWithMonitoring(kSim, kArfcn, 2);
            l1_TBFCfgReq_t req {};
            req.TBFBitmap = L1_TBF_DL;
            req.CmnAssgt.MacMode = L1_MAC_DYNAMIC;
            req.CmnAssgt.TSC = kTsc;
            req.CmnAssgt.TFI[1] = kDlTfi;
            req.CmnAssgt.ParamBitmap = L1_TBF_PAR_FREQ | L1_TBF_PAR_TA | L1_TBF_PAR_DL_TFI;
            req.CmnAssgt.TsAlloc[1] = slots;
            req.CmnAssgt.ST = L1_ST_NONE;
            req.CmnAssgt.FreqParam.NbArfcn = 1;
            req.CmnAssgt.FreqParam.MA[0] = kArfcn;
            req.CmnAssgt.GPTimAdv = {c.ta, {0xFF, 0xFF}, {0xFF, 0xFF}, 0};
            task_bench::Post(L1_MBX, L1_TBF_CFG_REQ, kSim, BytesOf(req));
            ASSERT_TRUE(WaitRr(L1_TBF_CFG_CNF, kSim, 200).has_value());
            task_bench::Sleep(200);
            first = BlockStartAfter(l1_Ctx.Fn, 30);
            second = BlockStartAfter(first, 1);
            PostPolledBlock(first, c.polledTn, 1, ack1);
            PostPolledBlock(second, c.polledTn, 2, ack2);
            pending.push_back(l1_Ctx.NbPSJob[kSim]);
            (void)task_bench::WaitUntil([&] {
                if (l1_Ctx.NbPSJob[kSim] != pending.back()) { pending.push_back(l1_Ctx.NbPSJob[kSim]); }
                return l1_Ctx.NbPSJob[kSim] == 0;
            }, 500, 5);
            task_bench::Sleep(100);
            const auto inds = task_bench::Of(task_bench::Message(L1_PS_DATA_IND, kSim));
            ASSERT_EQ(inds.size(), 2u);
            EXPECT_EQ(inds[0].At(0), 1);
            EXPECT_EQ(inds[1].At(0), 2);
            task_bench::Post(L1_MBX, L1_TBF_REL_REQ, kSim, {L1_TBF_DL});
            task_bench::Sleep(100);
            task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
            task_bench::Sleep(200);
        });
        EXPECT_EQ(pending, (std::vector<u8>{2, 1, 0}));
        const auto blocks = pdch.DecodeUplink(c.polledTn);
        ASSERT_EQ(blocks.size(), 2u) << "nothing else goes up on a downlink TBF";
        EXPECT_EQ(blocks[0].block, sim::test::PdchPosition(first)->block);
        EXPECT_EQ(blocks[0].octets, ack1);
        EXPECT_EQ(blocks[1].block, sim::test::PdchPosition(second)->block);
        EXPECT_EQ(blocks[1].octets, ack2);
    }
}

// The live cell's assignment: an uplink TBF on timeslot 6, then a downlink TBF on 6 and 7 beside
// it, the cell granting our USF on 6 every other block while it sends on both. A neighbour's
// BCCH read in a free frame sets the first receive buffer up for a control channel, as the near
// job does: the PDCH's next windows still raise their USF interrupt, every frame closes before
// the next one opens, and the uplink and downlink go on.
TEST(L1Pdch, AControlChannelReadBetweenPdchBlocksLeavesTheUsfInterrupt)
{
    constexpr unsigned kUlTn = 6;
    AirBench bench(7, false);
    sim::test::CellConfig config = PdchTestCell(kUlTn);
    config.slots[7] = sim::test::SlotUse::Scripted;
    config.link.propagationDelay = sim::QuarterBits(2 * 27);
    PdchCell pdch(bench, bench.AddCell(config), {kUlTn, 7});
    bool active = false;
    pdch.SetUsf([&](std::uint32_t block, unsigned tn) -> std::uint8_t { return active && tn == kUlTn && block % 2 == 0 ? 0 : 3; });
    pdch.SetBlocks([&](std::uint32_t block, unsigned) -> std::optional<std::vector<std::uint8_t>> {
        if (!active) { return std::nullopt; }
        return PdchCell::DataBlock(1, kDlTfi, block);
    });
    std::uint32_t readAt = 0;
    size_t downlinkAfter = 0;
    bench.Run([&] {
        CampWithMonitoring(kSim, kArfcn, 2);
        ConfigureTbf(L1_TBF_UL | L1_TBF_DYN, {27, {0xFF, 0xFF}, {0xFF, 0xFF}, 0}, {kUlTn, kTsc, 0});
        ASSERT_TRUE(WaitRr(L1_TBF_CFG_CNF, kSim, 200).has_value());
        active = true;
        for (u8 i = 0; i < 40; ++i) { QueueUplink(l1_PDataQueue, Tagged(0x00, i), 1u + i); }
        task_bench::Sleep(300);
        l1_TBFCfgReq_t req {};
        req.TBFBitmap = L1_TBF_DL;
        req.CmnAssgt.MacMode = L1_MAC_DYNAMIC;
        req.CmnAssgt.TSC = kTsc;
        req.CmnAssgt.TFI[1] = kDlTfi;
        req.CmnAssgt.ParamBitmap = L1_TBF_PAR_DL_TFI;
        req.CmnAssgt.TsAlloc[1] = static_cast<u8>(AirTs(kUlTn) | AirTs(7));
        req.CmnAssgt.ST = L1_ST_NONE;
        task_bench::Post(L1_MBX, L1_TBF_CFG_REQ, kSim, BytesOf(req));
        ASSERT_TRUE(WaitRr(L1_TBF_CFG_CNF, kSim, 200).has_value());
        task_bench::Sleep(300);
        task_bench::Received().clear();
        readAt = l1_Ctx.Fn;
        pal_RxBufferCfg_t bcch {.BufferIdx = 0, .ChannelType = PAL_CCH_CHN, .InterruptReq = MBOX_DSP_EQUALIZATION_COMPLETE};
        pal_RxBufferCfg(&bcch);
        task_bench::Sleep(300);
        downlinkAfter = task_bench::Of(task_bench::Message(L1_DATA_IND, kSim)).size();
        active = false;
        EXPECT_EQ(l1_Ctx.State[kSim], L1_STATE_PACKET);
        task_bench::Post(L1_MBX, L1_TBF_REL_REQ, kSim, {L1_TBF_UL | L1_TBF_DL});
        task_bench::Sleep(100);
        task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
        task_bench::Sleep(200);
    });
    EXPECT_GE(downlinkAfter, 20u) << "both timeslots' blocks keep coming";
    unsigned before = 0, after = 0;
    for (const auto& b : pdch.DecodeUplink(kUlTn)) {
        const std::uint32_t fn = b.block / 12 * 52 + b.block % 12 / 3 * 13 + b.block % 3 * 4;   // first frame
        (fn < readAt ? before : after) += b.octets.empty() ? 0 : 1;
    }
    EXPECT_GT(before, 0u);
    EXPECT_GE(after, 5u) << "granted blocks go up after the read";
}

// Camped, then in an uplink transfer on the PDCH with blocks queued for every grant.
void StartUplinkTransfer()
{
    CampWithMonitoring(kSim, kArfcn, 2);
    ConfigureTbf(L1_TBF_UL | L1_TBF_DYN);
    ASSERT_TRUE(WaitRr(L1_TBF_CFG_CNF, kSim, 200).has_value());
    for (u8 i = 0; i < 40; ++i) { QueueUplink(l1_PDataQueue, Tagged(0x00, i), 1u + i); }
    task_bench::Sleep(200);
    ASSERT_EQ(l1_Ctx.State[kSim], L1_STATE_PACKET);
}

// The stack stopping (a switch-off, a new search) while an uplink TBF is still on the air: layer 1
// is initialised again in packet transfer. The near job, which in a transfer waits each frame for
// the PDCH job's word on the coming frame, must not go on waiting once the PDCH job is gone:
// every frame closes, and the module camps again on the same cell afterwards.
TEST(L1Pdch, AnInitialisationDuringATransferLeavesTheFrameCycleRunning)
{
    AirBench bench(7, false);
    PdchCell pdch(bench, bench.AddCell(PdchTestCell()), {kPdchTn});
    pdch.SetUsf([](std::uint32_t, unsigned) -> std::uint8_t { return kOurUsf; });
    bench.Run([&] {
        ASSERT_NO_FATAL_FAILURE(StartUplinkTransfer());
        task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
        const u32 fn = l1_Ctx.Fn;
        task_bench::Sleep(300);
        EXPECT_EQ(l1_Ctx.State[kSim], L1_STATE_NULL);
        EXPECT_EQ(l1_Ctx.TBFCtx, nullptr);
        EXPECT_EQ(l1_Ctx.NearMode, 0);
        EXPECT_GT(l1_Ctx.Fn, fn + 50) << "the frames go on";
        CampWithMonitoring(kSim, kArfcn, 2);
        EXPECT_EQ(l1_Ctx.State[kSim], L1_STATE_IDLE);
        task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
        task_bench::Sleep(200);
    });
}

// The uplink TBF ends while the downlink TBF the network assigned next still waits for its
// starting time, and the release reaches layer 1 in a frame in which the near job already waits
// for the PDCH job's word on the coming frame (the PDCH job itself waits for the block period's
// USF). The release deletes the PDCH job there, and with a configuration still to come no state
// change follows that would free the near job: it must neither hold that frame open nor wait in
// the frames up to the starting time for a word no job will give. Every frame closes, the
// downlink TBF comes into force at its starting time, and after its end layer 1 is idle and
// camps again.
TEST(L1Pdch, AnUplinkReleaseBeforeTheNextTbfsStartingTimeLeavesTheFrameCycleRunning)
{
    AirBench bench(7, false);
    PdchCell pdch(bench, bench.AddCell(PdchTestCell()), {kPdchTn});
    pdch.SetUsf([](std::uint32_t, unsigned) -> std::uint8_t { return kOurUsf; });
    bool sending = false;
    pdch.SetBlocks([&](std::uint32_t block, unsigned) -> std::optional<std::vector<std::uint8_t>> {
        if (!sending) { return std::nullopt; }
        return PdchCell::DataBlock(1, kDlTfi, block);
    });
    const auto nearWaitsForThePdchJob = [] {
        const u8 pdchJob = l1_Ctx.Job[L1_PDCH_JOB];
        return pdchJob != L1_NO_JOB && sxr_GetJobState(pdchJob) == (SXR_WAIT_EVT_JOB | L1_EVT_USF) &&
               sxr_GetJobState(l1_Ctx.Job[L1_NEAR_JOB]) == (SXR_WAIT_EVT_JOB | L1_EVT_NEAR_FREE);
    };
    constexpr u32 kFramesAhead = 300;
    bench.Run([&] {
        ASSERT_NO_FATAL_FAILURE(StartUplinkTransfer());
        // The downlink assignment with its starting time.
        l1_TBFCfgReq_t req {};
        req.TBFBitmap = L1_TBF_DL;
        req.CmnAssgt.MacMode = L1_MAC_DYNAMIC;
        req.CmnAssgt.TSC = kTsc;
        req.CmnAssgt.TFI[1] = kDlTfi;
        req.CmnAssgt.ParamBitmap = L1_TBF_PAR_DL_TFI | L1_TBF_PAR_ST;
        req.CmnAssgt.TsAlloc[1] = AirTs(kPdchTn);
        const u32 start = l1_Ctx.Fn + kFramesAhead;
        req.CmnAssgt.ST = static_cast<u16>(start % L1_RFN_MAX);
        task_bench::Post(L1_MBX, L1_TBF_CFG_REQ, kSim, BytesOf(req));
        // Look tick by tick (a frame is about 76) for a frame held open by both waits.
        bool found = false;
        for (u32 tick = 0; tick < 16384 && !found; ++tick) {
            sxr_Sleep(1);
            found = nearWaitsForThePdchJob();
        }
        ASSERT_TRUE(found) << "no frame in which the near job waits for the PDCH job's word";
        task_bench::Post(L1_MBX, L1_TBF_REL_REQ, kSim, {L1_TBF_UL});
        ASSERT_LT(l1_Ctx.Fn + 100, start) << "the release comes well before the starting time";
        ASSERT_TRUE(task_bench::WaitUntil([&] { return l1_Ctx.Job[L1_PDCH_JOB] == L1_NO_JOB; }, 20, 1));
        task_bench::Received().clear();
        sending = true;
        ASSERT_TRUE(WaitRr(L1_TBF_CFG_CNF, kSim, 3000).has_value()) << "the downlink TBF comes into force";
        EXPECT_GE(l1_Ctx.Fn, start - 3);
        task_bench::Sleep(300);
        EXPECT_EQ(l1_Ctx.State[kSim], L1_STATE_PACKET);
        EXPECT_FALSE(task_bench::Of(task_bench::Message(L1_DATA_IND, kSim)).empty()) << "its blocks arrive";
        sending = false;
        task_bench::Post(L1_MBX, L1_TBF_REL_REQ, kSim, {L1_TBF_UL | L1_TBF_DL});
        const u32 fn = l1_Ctx.Fn;
        task_bench::Sleep(300);
        EXPECT_EQ(l1_Ctx.State[kSim], L1_STATE_IDLE);
        EXPECT_EQ(l1_Ctx.TBFCtx, nullptr);
        EXPECT_GT(l1_Ctx.Fn, fn + 50) << "the frames go on";
        task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
        task_bench::Sleep(200);
        CampWithMonitoring(kSim, kArfcn, 2);
        EXPECT_EQ(l1_Ctx.State[kSim], L1_STATE_IDLE);
        task_bench::Post(L1_MBX, L1_INIT_REQ, kSim, {L1_BAND_PGSM900, 3});
        task_bench::Sleep(200);
    });
}

}  // namespace
