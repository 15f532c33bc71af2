// Idle mode on a scripted cell through the physical layer and the BCPU program: camped by
// L1_CCH_REQ, layer 1 reads exactly the paging blocks of the IMSI's group as libosmocore computes
// it, delivers a page to RR, ends dummy paging blocks early, reads every CCCH block during
// reorganisation, and reads system information by TC.
#include <gtest/gtest.h>

extern "C" {
#include <osmocom/gsm/gsm0502.h>
#include <osmocom/gsm/protocol/gsm_04_08.h>
}

#include <algorithm>
#include <initializer_list>
#include <set>

#include "hal_lps.h"
#include "hal_tcu.h"
#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "l1_idle.h"
#include "scripted_ccch.h"
#include "sim/models/bcpu_side_models.h"
#include "sim/models/tcu_model.h"
#include "spc_mailbox.h"

namespace {

using namespace l1_air;
using sim::test::PageMode;
using sim::test::PagingRequest1;

constexpr u32 kSim = 0;
constexpr u16 kArfcn = 40;
constexpr u8 kAgBlkRes = 1;
constexpr u8 kPaMfrms = 4;
constexpr const char* kImsi = "262420000000123";

sim::test::CellConfig Cell()
{
    sim::test::CellConfig c;
    c.arfcn = kArfcn;
    c.bsic = 0x1D;
    c.levelDbm = -70;
    c.link.epoch = sim::QuarterBits(1234);
    c.link.fnAtEpoch = 5000;
    return c;
}

// libosmocore's paging group for the IMSI on a non-combined CCCH with these parameters.
u8 GroupOfImsi()
{
    gsm48_control_channel_descr desc {};
    desc.ccch_conf = 0;   // one basic physical channel, not combined
    desc.bs_ag_blks_res = kAgBlkRes;
    desc.bs_pa_mfrms = kPaMfrms - 2;
    return static_cast<u8>(gsm0502_calc_paging_group(&desc, std::stoull(kImsi)));
}

// The own paging block's frame position: 51-multiframe index modulo BS_PA_MFRMS and first frame.
struct Position {
    u32 mf;
    u32 t3;
};
Position PagingPosition(u8 group)
{
    const u32 n = 9 - kAgBlkRes;
    return {group / n, sim::test::kCcchBlockStart[kAgBlkRes + group % n]};
}
bool IsOwn(u32 fn, Position p) { return (fn / 51) % kPaMfrms == p.mf && fn % 51 == p.t3; }

void CampReq(u8 group, u8 mode = 0, u32 sim = kSim)
{
    task_bench::Post(L1_MBX, L1_CCH_REQ, sim,
                     {static_cast<u8>(kArfcn), static_cast<u8>(kArfcn >> 8), 0, kAgBlkRes, kPaMfrms, group, 0, mode, 0, 0});
}

void Synchronise(u32 sim = kSim)
{
    InitReq(sim);
    task_bench::Sleep(20);
    SynchReq(sim, kArfcn, 80);
    ASSERT_TRUE(WaitRr(L1_SYNCH_FOUND, sim, 4000).has_value());
}

void Finish(std::initializer_list<u32> sims = {kSim})
{
    for (u32 sim : sims) { task_bench::Post(L1_MBX, L1_STOP_CH_REQ, sim, {L1_STOP_CCCH | L1_STOP_BCCH}); }
    task_bench::Sleep(50);
    for (u32 sim : sims) { task_bench::Post(L1_MBX, L1_INIT_REQ, sim, {L1_BAND_PGSM900, 3}); }
    task_bench::Sleep(100);
    task_bench::Received().clear();
}

// L1_DATA_INDs at RR with their channel and payload.
std::vector<task_bench::Got> DataInds(u8 chn)
{
    std::vector<task_bench::Got> out;
    for (const task_bench::Got& g : task_bench::Received()) {
        if (g.id == L1_DATA_IND && g.At(2) == chn) { out.push_back(g); }
    }
    return out;
}

TEST(L1Idle, ReadsTheImsisPagingGroupDeliversItsPageAndEndsDummyBlocksEarly)
{
    const u8 group = GroupOfImsi();
    const Position own = PagingPosition(group);
    AirBench bench;
    // One own block in eight pages the IMSI; the rest is empty paging. The cell sends it and
    // the stand-in decodes it alike.
    auto isPage = [own](std::uint32_t fn) { return IsOwn(fn, own) && (fn / 51 / kPaMfrms) % 8 == 5; };
    auto script = [isPage](std::uint32_t fn) -> std::optional<sim::test::L2Block> {
        return isPage(fn) ? PagingRequest1(PageMode::Normal, kImsi) : sim::test::kDummyPaging;
    };
    bench.AddCell(Cell()).SetCcch(script);
    bench.Bursts().SetBlockScript(script);
    bench.Run([&] {
        Synchronise();
        CampReq(group);
        task_bench::Sleep(200);
        ASSERT_EQ(l1_Ctx.State[kSim], L1_STATE_IDLE);
        const auto before = bench.Bursts().BlockBursts();
        task_bench::Sleep(20000);
        std::vector<std::pair<u32, unsigned>> read;
        for (const auto& [fn, bursts] : bench.Bursts().BlockBursts()) {
            if (!before.contains(fn)) { read.emplace_back(fn, bursts); }
        }
        // 20 s hold about 4333 frames: one own block every 4 x 51.
        EXPECT_GE(read.size(), 20u);
        for (const auto& [fn, bursts] : read) {
            SCOPED_TRACE(fn);
            EXPECT_TRUE(IsOwn(fn, own)) << "a block outside the group read";
            // Empty paging stops after the detector's verdict: never all four bursts.
            if (!isPage(fn)) { EXPECT_LT(bursts, 4u); }
        }
        const auto pages = DataInds(L1_PCH_ID);
        const auto pageBlocks = std::ranges::count_if(read, [&](const auto& r) { return isPage(r.first); });
        ASSERT_GE(pageBlocks, 2);
        ASSERT_EQ(static_cast<long>(pages.size()), pageBlocks) << "only the pages with the identity reach RR";
        const sim::test::L2Block sent = PagingRequest1(PageMode::Normal, kImsi);
        for (const auto& page : pages) {
            EXPECT_EQ(page.At(0) | page.At(1) << 8, kArfcn);
            EXPECT_TRUE(std::equal(sent.begin(), sent.end(), page.body.begin() + 20));
            EXPECT_TRUE(isPage(page.At(8) | page.At(9) << 8 | page.At(10) << 16 | page.At(11) << 24));
        }
        // Good quality: the later blocks start one or two bursts late.
        EXPECT_EQ(l1_Ctx.RxQulity[kSim], 0);
        Finish();
    }, sim::Seconds(100));
}

// Two SIMs camped on one cell, the second's paging block right after the first's: in bad quality
// both read all four bursts, so the second block's first window is programmed while the first
// block's last results are still to come. Each SIM's pages reach RR whole and none is lost.
TEST(L1Idle, TwoSimsWhosePagingBlocksFollowOneAnotherEachGetTheirOwnPages)
{
    constexpr const char* kImsis[2] = {kImsi, "262420000000456"};
    // Groups 0 and 1: blocks 12 and 16 of the same multiframe (one block reserved for AGCH).
    const Position own[2] = {PagingPosition(0), PagingPosition(1)};
    ASSERT_EQ(own[0].mf, own[1].mf);
    ASSERT_EQ(own[1].t3, own[0].t3 + 4);
    // In turn by paging period: bad blocks (the quality falls back to bad, where no burst is
    // skipped), pages for both SIMs, empty paging.
    enum class Turn { Bad, Page, Empty };
    auto turn = [](std::uint32_t fn) { return static_cast<Turn>(fn / 51 / kPaMfrms % 3); };
    auto ownSim = [&own](std::uint32_t fn) -> std::optional<u32> {
        for (u32 sim = 0; sim < 2; ++sim) {
            if (IsOwn(fn, own[sim])) { return sim; }
        }
        return std::nullopt;
    };
    auto cellScript = [&](std::uint32_t fn) -> std::optional<sim::test::L2Block> {
        const std::optional<u32> sim = ownSim(fn);
        return sim && turn(fn) == Turn::Page ? PagingRequest1(PageMode::Normal, kImsis[*sim]) : sim::test::kDummyPaging;
    };
    AirBench bench;
    bench.AddCell(Cell()).SetCcch(cellScript);
    bench.Bursts().SetBlockScript([&](std::uint32_t fn) -> std::optional<sim::test::L2Block> {
        if (ownSim(fn) && turn(fn) == Turn::Bad) { return std::nullopt; }
        return cellScript(fn);
    });
    bench.Run([&] {
        for (u32 sim = 0; sim < 2; ++sim) {
            Synchronise(sim);
            CampReq(static_cast<u8>(sim), 0, sim);
        }
        task_bench::Sleep(200);
        ASSERT_EQ(l1_Ctx.State[0], L1_STATE_IDLE);
        ASSERT_EQ(l1_Ctx.State[1], L1_STATE_IDLE);
        task_bench::Received().clear();
        const u32 from = l1_Ctx.Fn;
        task_bench::Sleep(15000);
        const u32 to = l1_Ctx.Fn;
        for (u32 sim = 0; sim < 2; ++sim) {
            SCOPED_TRACE(sim);
            std::set<u32> sent;
            for (u32 fn = from + 51; fn + 51 < to; ++fn) {
                if (IsOwn(fn, own[sim]) && turn(fn) == Turn::Page) { sent.insert(fn); }
            }
            ASSERT_GE(sent.size(), 4u);
            std::set<u32> got;
            const sim::test::L2Block page = PagingRequest1(PageMode::Normal, kImsis[sim]);
            for (const task_bench::Got& g : task_bench::Of(task_bench::Message(L1_DATA_IND, sim))) {
                if (g.At(2) != L1_PCH_ID) { continue; }
                const u32 fn = g.At(8) | g.At(9) << 8 | g.At(10) << 16 | g.At(11) << 24;
                EXPECT_TRUE(std::equal(page.begin(), page.end(), g.body.begin() + 20)) << fn;
                got.insert(fn);
            }
            for (u32 fn : sent) { EXPECT_TRUE(got.contains(fn)) << "the page in block " << fn << " never reached RR"; }
            // At least one pair was read from its first burst on: the second block began in the
            // frame right after the first's last burst.
            EXPECT_TRUE(std::ranges::any_of(sent, [&](u32 fn) {
                const auto& bursts = bench.Bursts().BlockBursts();
                return bursts.contains(fn) && bursts.at(fn) == 4;
            }));
        }
        Finish({0, 1});
    }, sim::Seconds(100));
}

TEST(L1Idle, ReadsEveryCcchBlockDuringReorganisationUntilANormalPageMode)
{
    const u8 group = GroupOfImsi();
    const Position own = PagingPosition(group);
    AirBench bench;
    // Own blocks announce reorganisation in paging periods 3 and 4 of every 8.
    auto period = [](std::uint32_t fn) { return (fn / 51 / kPaMfrms) % 8; };
    auto script = [own, period](std::uint32_t fn) -> std::optional<sim::test::L2Block> {
        if (!IsOwn(fn, own)) { return sim::test::kFillFrame; }
        return PagingRequest1(period(fn) == 3 || period(fn) == 4 ? PageMode::Reorganisation : PageMode::Normal, kImsi);
    };
    bench.AddCell(Cell()).SetCcch(script);
    bench.Bursts().SetBlockScript(script);
    bench.Run([&] {
        Synchronise();
        CampReq(group);
        task_bench::Sleep(200);
        // The next reorganisation announced, and the normal page mode after it.
        const u32 now = l1_Ctx.Fn;   // the frame clock follows the cell: FnOf 0
        u32 reorgFrom = now;
        while (!(IsOwn(reorgFrom, own) && period(reorgFrom) == 3)) { ++reorgFrom; }
        const u32 reorgTo = reorgFrom + 2 * kPaMfrms * 51;
        task_bench::Sleep(static_cast<u32>((reorgTo - now) * 4.615) + 2000);
        std::set<u32> read;
        for (const auto& [fn, bursts] : bench.Bursts().BlockBursts()) { read.insert(fn); }
        // Between the reorganisation and the normal page mode every CCCH block was read...
        for (u32 fn = reorgFrom + 1; fn < reorgTo; ++fn) {
            if (sim::test::CcchBlockAt(fn, false)) { EXPECT_TRUE(read.contains(fn)) << fn; }
        }
        // ... and only the own blocks before and after.
        for (u32 fn : read) {
            if (fn > reorgTo + 5) { EXPECT_TRUE(IsOwn(fn, own)) << fn; }
        }
        EXPECT_EQ(l1_Ctx.CchReq[kSim]->Mode, 0);
        Finish();
    }, sim::Seconds(100));
}

void BcchReq(u8 tcMap, u8 count) { l1_air::BcchReq(kSim, kArfcn, tcMap, count); }

// Camped in group 0, what came so far forgotten.
void CampedAfresh()
{
    Synchronise();
    CampReq(0);
    task_bench::Sleep(200);
    task_bench::Received().clear();
}

TEST(L1Idle, SystemInformationIsReadByTcAndTheSi3ReadAtTc2SparesTc6)
{
    AirBench bench;
    bench.AddCell(Cell());
    bench.Run([&] {
        CampedAfresh();
        const auto before = bench.Bursts().BlockBursts();
        BcchReq((1u << 2) | (1u << 6), 1);
        task_bench::Sleep(5000);   // about 21 multiframes: both TCs come twice
        std::vector<u32> bcch;
        for (const auto& [fn, bursts] : bench.Bursts().BlockBursts()) {
            if (!before.contains(fn) && fn % 51 == 2) { bcch.push_back(fn); }
        }
        ASSERT_EQ(bcch.size(), 1u) << "one read of TC 2 or 6 and no other";
        EXPECT_TRUE(sim::test::TcOf(bcch[0]) == 2 || sim::test::TcOf(bcch[0]) == 6);
        EXPECT_EQ(DataInds(L1_BCCH_ID).size(), 1u);
        EXPECT_EQ(l1_Ctx.Job[L1_BCCH_JOB], L1_NO_JOB);   // nothing left: the job ended

        // A request with every count 0 stops a running BCCH job.
        BcchReq(0xFF, 9);
        task_bench::Sleep(50);
        ASSERT_NE(l1_Ctx.Job[L1_BCCH_JOB], L1_NO_JOB);
        BcchReq(0xFF, 0);
        task_bench::Sleep(50);
        EXPECT_EQ(l1_Ctx.Job[L1_BCCH_JOB], L1_NO_JOB);
        Finish();
    }, sim::Seconds(100));
}

// RR asks for the whole schedule, then stops one TC whose SI have all come (count 0 for that TC
// alone): the other TCs are still read. A stop that ended the whole job left the cell's SI half
// read after a connection, and RR waiting for them.
TEST(L1Idle, StoppingOneTcLeavesTheOthersRead)
{
    AirBench bench;
    bench.AddCell(Cell());
    bench.Run([&] {
        CampedAfresh();
        task_bench::Bytes whole(4 + 2 + 2 + 16, 0);
        whole[0] = static_cast<u8>(kArfcn);
        whole[6] = 0xDF;   // every TC but 5
        for (u32 tc = 0; tc < 8; ++tc) { whole[8 + tc] = tc == 4 ? 4 : 1; }
        task_bench::Post(L1_MBX, L1_BCCH_REQ, kSim, whole);
        for (int i = 0; i < 300 && DataInds(L1_BCCH_ID).empty(); ++i) { task_bench::Sleep(10); }
        ASSERT_EQ(DataInds(L1_BCCH_ID).size(), 1u);
        const u32 stopAt = l1_Ctx.Fn;   // the frame clock follows the cell: FnOf 0
        BcchReq(1u << 4, 0);
        task_bench::Sleep(4000);   // two 8-multiframe cycles
        EXPECT_GE(DataInds(L1_BCCH_ID).size(), 4u) << "TCs 0, 1, 2 or 6 and 3 or 7 read";
        for (const auto& [fn, bursts] : bench.Bursts().BlockBursts()) {
            if (fn > stopAt + 51 && fn % 51 == 2) { EXPECT_NE(sim::test::TcOf(fn), 4u) << fn << ": TC 4 stopped"; }
        }
        EXPECT_EQ(l1_Ctx.Job[L1_BCCH_JOB], L1_NO_JOB);   // everything read: the job ended
        Finish();
    }, sim::Seconds(100));
}

void CbchReq(u8 kinds, u8 tn)
{
    task_bench::Bytes body(4 + 4 + 2 * 64, 0);
    body[0] = kinds;
    body[1] = tn;
    body[2] = Cell().bsic & 7u;
    body[4] = 1;   // one carrier, not hopping
    body[8] = static_cast<u8>(kArfcn);
    task_bench::Post(L1_MBX, L1_CBCH_REQ, kSim, body);
}

// Between paging blocks layer 1 sleeps through the frames; RR's or CB's request cuts the sleep
// short and the task handles it after the frame the clock resumes with has ended. When a wanted
// block starts in the next frame, its first window can no longer reach the BCPU's list for that
// frame: the radio received the burst for nobody, layer 1 waited for its equalisation a frame too
// long, and the module stopped on an assertion. Requests that wake the layer in each frame just
// before the normal BCCH's, the extended BCCH's and the CBCH's first frames must leave every
// receive window in the BCPU's list of its frame; the BCCH's TC is read all the same, its block
// or the next one.
TEST(L1Idle, ARequestThatWakesTheLayerJustBeforeItsBlockLeavesNoWindowOutOfTheBcpusList)
{
    struct Case {
        const char* what;
        u32 firstT3;
    };
    const Case cases[] = {{"BCCH", 2}, {"extended BCCH", 6}, {"CBCH", 8}};
    AirBench bench(7, false);   // the BCPU program equalises the bursts, as in the image
    bench.SkipFrames();
    const sim::test::ScriptedCell& cell = bench.AddCell(Cell());
    auto cellFn = [&] { return sim::FrameNumberAt(cell.Config().link, sim::Chip::Current().Now()); };
    // The cell frames in which a receive window ended that its frame's BCPU list did not hold.
    std::vector<u32> unlisted;
    const sim::ComregsModel& comregs = bench.Chip().Model<sim::ComregsModel>();
    bench.Chip().Model<sim::TcuModel>().AddListener([&](const sim::TcuModel::Fired& f) {
        if (f.id == HAL_TCU_TRIGGER_BCPU_SOFTIRQ1 && g_mailbox.pal2spc.win[comregs.Snapshot() % SPC_FRAME_SLOT_QTY].rx.qty == 0) {
            unlisted.push_back(cellFn());
        }
    });
    bench.Run([&] {
        Synchronise();
        CampReq(0);   // the own block in multiframes 0 mod 4: the layer sleeps through the others
        ASSERT_TRUE(task_bench::WaitUntil([] { return g_halLpsCtx.lpsState == HAL_LPS_CALIBRATED; }, 10000, 100));
        for (const Case& c : cases) {
            // The request arrives during the sleep; the clock resumes a frame or two later.
            for (u32 before = 1; before <= 4; ++before) {
                const u32 at = c.firstT3 + 51 - before;
                SCOPED_TRACE(testing::Message() << c.what << ", request at frame " << at % 51);
                task_bench::Received().clear();
                unlisted.clear();
                ASSERT_TRUE(task_bench::WaitUntil([&] { return (cellFn() + 204 - at) % 204 == 2 * 51; }, 2000, 1));
                ASSERT_EQ(l1_Ctx.Sleep, 1) << "the request comes during a sleep";
                if (c.firstT3 == 8) {
                    CbchReq(L1_CBCH_BASIC | L1_CBCH_EXTENDED, 0);
                    task_bench::Sleep(500);   // the block after the request's and the next multiframe's
                    EXPECT_EQ(unlisted, std::vector<u32>{});
                    task_bench::Post(L1_MBX, L1_STOP_CH_REQ, kSim, {L1_CBCH_BASIC | L1_CBCH_EXTENDED});
                    task_bench::Sleep(50);
                    continue;
                }
                const u32 j = c.firstT3 / 6;
                const u32 tc = ((cellFn() + before) / 51) % 8;
                task_bench::Bytes body(4 + 2 + 2 + 16, 0);
                body[0] = static_cast<u8>(kArfcn);
                body[6 + j] = static_cast<u8>(1u << tc);
                body[8 + 8 * j + tc] = 1;
                task_bench::Post(L1_MBX, L1_BCCH_REQ, kSim, body);
                task_bench::Sleep(2500);   // the TC comes again after 8 multiframes, 1.9 s
                EXPECT_EQ(unlisted, std::vector<u32>{});
                EXPECT_EQ(DataInds(L1_BCCH_ID).size(), 1u);
                EXPECT_EQ(l1_Ctx.Job[L1_BCCH_JOB], L1_NO_JOB);   // read: the job ended
            }
        }
        Finish();
    }, sim::Seconds(100));
}

TEST(L1Idle, CellBroadcastReadsTheBasicBlocksAndSkipsThePeriodsCbAsksFor)
{
    // The CBCH's frames 8-11 of the multiframe, on the timeslot the stand-in dates reliably (it
    // names some bursts of timeslot 1 one frame late).
    constexpr u8 kCbchTn = 0;
    AirBench bench;
    auto script = [](std::uint32_t fn) -> std::optional<sim::test::L2Block> {
        if (fn % 51 != 8) { return sim::test::kDummyPaging; }
        sim::test::L2Block b;
        b.fill(static_cast<u8>(fn / 51));
        b[0] = static_cast<u8>(0x20 | (fn / 51) % 4);   // sequence number: the block of the message
        return b;
    };
    bench.AddCell(Cell()).SetCcch(script);
    bench.Bursts().SetBlockScript(script);
    auto cbchRead = [&](u32 after) {
        std::vector<u32> fns;
        for (const auto& [fn, bursts] : bench.Bursts().BlockBursts()) {
            if (fn % 51 == 8 && fn >= after) { fns.push_back(fn); }
        }
        return fns;
    };
    bench.Run([&] {
        Synchronise();
        CampReq(0);
        task_bench::Sleep(200);
        CbchReq(L1_CBCH_BASIC, kCbchTn);
        task_bench::Sleep(8000);   // four 8-multiframe cycles
        const auto basic = cbchRead(0);
        for (u32 fn : basic) { EXPECT_LT(sim::test::TcOf(fn), 4u) << fn << ": only basic blocks (TB 0-3)"; }
        // Skip this cycle and the next one.
        const u32 skipAt = l1_Ctx.Fn;   // FnOf 0 on the base cell
        task_bench::Post(L1_MBX, L1_CBCH_SKIP_REQ, kSim, {L1_CBCH_BASIC, 1});
        task_bench::Sleep(8000);
        const auto after = cbchRead(skipAt + 51);   // a block under way when CB asked is read
        ASSERT_FALSE(after.empty()) << "reading resumes";
        const u32 nextCycle = (skipAt / 51 / 8 + 1) * 8 * 51;
        EXPECT_GE(after.front(), nextCycle + 8 * 51) << "the rest of the cycle and the next were skipped";

        task_bench::Post(L1_MBX, L1_STOP_CH_REQ, kSim, {L1_CBCH_BASIC});
        task_bench::Sleep(100);
        const size_t stopped = cbchRead(0).size();
        task_bench::Sleep(3000);
        EXPECT_EQ(cbchRead(0).size(), stopped);
        Finish();
    }, sim::Seconds(100));
}

}  // namespace
