// Idle camping with frame skipping: between its paging blocks layer 1 hands the frames to the
// low-power synchroniser and wakes in time for the next block, with its frame counters as if it
// had counted every frame.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "hal_lps.h"
#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "l1_idle.h"
#include "scripted_ccch.h"
#include "sim/models/tcu_model.h"

namespace {

using namespace l1_air;
using sim::test::PageMode;
using sim::test::PagingRequest1;

constexpr u32 kSkipSim = 0;
constexpr u16 kSkipArfcn = 40;
constexpr const char* kSkipImsi = "262420000000123";
constexpr u32 kSkipHyperframe = 2715648;

sim::test::CellConfig SkippingCell(u32 fnAtEpoch)
{
    sim::test::CellConfig c;
    c.arfcn = kSkipArfcn;
    c.bsic = 0x1D;
    c.levelDbm = -70;
    c.link.epoch = sim::QuarterBits(1234);
    c.link.fnAtEpoch = fnAtEpoch;
    return c;
}

// Paging parameters of a camping request on a non-combined CCCH.
struct PagingOf {
    u8 agBlkRes;
    u8 paMfrms;
    u8 group;
    // The group's block (TS 45.002 6.5.2): multiframe index modulo BS_PA_MFRMS and first frame.
    bool Owns(u32 fn) const
    {
        const u32 n = 9u - agBlkRes;
        return (fn / 51) % paMfrms == group / n && fn % 51 == sim::test::kCcchBlockStart[agBlkRes + group % n];
    }
};

void CampOnGroup(const PagingOf& p)
{
    task_bench::Post(L1_MBX, L1_CCH_REQ, kSkipSim,
                     {static_cast<u8>(kSkipArfcn), static_cast<u8>(kSkipArfcn >> 8), 0, p.agBlkRes, p.paMfrms, p.group, 0, 0, 0, 0});
}

// The cell pages the IMSI in every CCCH block: a page reaches RR for each block layer 1 reads.
const sim::test::ScriptedCell& PageInEveryBlock(AirBench& bench, u32 fnAtEpoch = 5000)
{
    auto script = [](std::uint32_t) -> std::optional<sim::test::L2Block> { return PagingRequest1(PageMode::Normal, kSkipImsi); };
    sim::test::ScriptedCell& cell = bench.AddCell(SkippingCell(fnAtEpoch));
    cell.SetCcch(script);
    bench.Bursts().SetBlockScript(script);
    return cell;
}

// Synchronised on the cell and camped, with the synchroniser calibrated (two measurements of
// about 2 s) so that the frames between paging blocks are skipped.
void CampAndCalibrate(const PagingOf& p)
{
    InitReq(kSkipSim);
    task_bench::Sleep(20);
    SynchReq(kSkipSim, kSkipArfcn, 80);
    ASSERT_TRUE(WaitRr(L1_SYNCH_FOUND, kSkipSim, 4000).has_value());
    CampOnGroup(p);
    ASSERT_TRUE(task_bench::WaitUntil([] { return g_halLpsCtx.lpsState == HAL_LPS_CALIBRATED; }, 10000, 100));
}

void StopCamping()
{
    task_bench::Post(L1_MBX, L1_STOP_CH_REQ, kSkipSim, {L1_STOP_CCCH | L1_STOP_BCCH});
    task_bench::Sleep(50);
    task_bench::Post(L1_MBX, L1_INIT_REQ, kSkipSim, {L1_BAND_PGSM900, 3});
    task_bench::Sleep(100);
    task_bench::Received().clear();
}

// The cell's frame number now, from the simulator's truth.
u32 CellFnNow(const sim::test::ScriptedCell& cell) { return sim::FrameNumberAt(cell.Config().link, sim::Chip::Current().Now()); }

// The first frame of each paging block that reached RR, taken out of what was received.
std::set<u32> PagedBlocks()
{
    std::set<u32> fns;
    for (const task_bench::Got& g : task_bench::Take(task_bench::Message(L1_DATA_IND, kSkipSim))) {
        if (g.At(2) == L1_PCH_ID) { fns.insert(g.At(8) | g.At(9) << 8 | g.At(10) << 16 | static_cast<u32>(g.At(11)) << 24); }
    }
    return fns;
}

// The group's blocks that start in [from, to), frames past the hyperframe's wrap counted on.
std::set<u32> OwnBlocks(const PagingOf& p, u32 from, u32 to)
{
    std::set<u32> fns;
    for (u32 fn = from; fn < to; ++fn) {
        if (p.Owns(fn % kSkipHyperframe)) { fns.insert(fn); }
    }
    return fns;
}

TEST(L1IdleSleep, EveryPagingBlockIsReadAcrossSkipsForEachGroupPositionAndBsPaMfrms)
{
    AirBench bench;
    bench.SkipFrames();
    const sim::test::ScriptedCell& cell = PageInEveryBlock(bench);
    bench.Run([&] {
        CampAndCalibrate({0, 2, 0});
        for (u8 paMfrms = 2; paMfrms <= 9; ++paMfrms) {
            // Nine groups that put the block on each of the nine CCCH positions and in each
            // multiframe of the paging period.
            for (u32 k = 0; k < 9; ++k) {
                const PagingOf p{0, paMfrms, static_cast<u8>((k % paMfrms) * 9 + k)};
                SCOPED_TRACE(testing::Message() << "BS_PA_MFRMS " << int{paMfrms} << ", group " << int{p.group});
                CampOnGroup(p);
                task_bench::Sleep(100);   // the camping request re-plans the paging reception
                (void)PagedBlocks();
                const std::size_t skipsBefore = bench.SkipEnds().size();
                const u32 from = CellFnNow(cell) + 10;
                task_bench::Sleep(static_cast<u32>(2 * paMfrms * 51 * 4.615 + 50));
                const u32 to = CellFnNow(cell) - 6;   // blocks whose page had time to arrive
                const std::set<u32> own = OwnBlocks(p, from, to);
                ASSERT_FALSE(own.empty());
                std::set<u32> paged = PagedBlocks();
                std::erase_if(paged, [&](u32 fn) { return fn < from || fn >= to; });
                EXPECT_EQ(paged, own) << "each own block read, and no other";
                EXPECT_GE(bench.SkipEnds().size() - skipsBefore, own.size()) << "the frames between blocks skipped";
            }
        }
        StopCamping();
    }, sim::Seconds(600));
}

// The network pages by the frame number itself: where BS_PA_MFRMS does not divide the
// hyperframe's 53248 multiframes its paging period is cut short at the wrap, and the mobile must
// listen there, and go on in step after it, for every BS_PA_MFRMS.
TEST(L1IdleSleep, PagingBlocksAcrossTheHyperframeWrapForEveryBsPaMfrms)
{
    for (u8 paMfrms = 2; paMfrms <= 9; ++paMfrms) {
        // A group in the period's last multiframe and one in its first.
        for (const u8 mf : {static_cast<u8>(paMfrms - 1), u8{0}}) {
            const PagingOf p{0, paMfrms, static_cast<u8>(mf * 9 + 4)};
            SCOPED_TRACE(testing::Message() << "BS_PA_MFRMS " << int{paMfrms} << ", group " << int{p.group});
            AirBench bench;
            bench.SkipFrames();
            const sim::test::ScriptedCell& cell = PageInEveryBlock(bench, kSkipHyperframe - 1500);
            bench.Run([&] {
                CampAndCalibrate(p);
                task_bench::Sleep(200);
                (void)PagedBlocks();
                const u32 from = CellFnNow(cell) + 10;
                auto onFromFrom = [from](u32 fn) { return fn < from ? fn + kSkipHyperframe : fn; };
                ASSERT_GT(from + 600, kSkipHyperframe) << "the wrap comes within the look, from frame " << from;
                task_bench::Sleep(static_cast<u32>((kSkipHyperframe - from + 4 * paMfrms * 51) * 4.615));
                const u32 to = onFromFrom(CellFnNow(cell)) - 6;
                ASSERT_GT(to, kSkipHyperframe + 2 * paMfrms * 51) << "the look ends past the wrap";
                std::set<u32> paged;
                for (u32 fn : PagedBlocks()) {
                    if (onFromFrom(fn) < to) { paged.insert(onFromFrom(fn)); }
                }
                EXPECT_EQ(paged, OwnBlocks(p, from, to)) << "each own block read, and no other";
                StopCamping();
            }, sim::Seconds(600));
        }
    }
}

// What a frame interrupt after a skip finds: the counters advanced in one step.
void ExpectCountersOfOneFrameNumber()
{
    const u32 fn = l1_Ctx.Fn;
    EXPECT_EQ(l1_Ctx.RFn, fn % 42432);
    EXPECT_EQ(l1_Ctx.T1R, (fn / 1326) % 64);
    EXPECT_EQ(l1_Ctx.T2, fn % 26);
    EXPECT_EQ(l1_Ctx.T3, fn % 51);
    EXPECT_EQ(l1_Ctx.C52, fn % 52);
    EXPECT_EQ(l1_Ctx.C102, fn % 102);
    EXPECT_EQ(l1_Ctx.C104, fn % 104);
}

TEST(L1IdleSleep, AfterEachSkipTheCountersAreTheCellsFrameAndThePagingBlockFollowsAtOnce)
{
    AirBench bench;
    bench.SkipFrames();
    // The frame number wraps at the hyperframe's end while the loop below looks; BS_PA_MFRMS 4
    // divides the hyperframe's multiframes, so the paging periods run on across the wrap.
    const sim::test::ScriptedCell& cell = PageInEveryBlock(bench, kSkipHyperframe - 2400);
    const PagingOf p{2, 4, 17};
    bench.Run([&] {
        CampAndCalibrate(p);
        task_bench::Sleep(500);
        (void)PagedBlocks();
        const std::size_t skipsBefore = bench.SkipEnds().size();
        const u32 from = CellFnNow(cell) + 10;
        auto onFromFrom = [from](u32 fn) { return fn < from ? fn + kSkipHyperframe : fn; };
        // Looked at twice a frame, whenever the frame clock runs; the first frame after each
        // skip among them.
        const auto& tcu = bench.Chip().Model<sim::TcuModel>();
        unsigned firstFrames = 0;
        sim::Time lastLooked = 0;
        for (int i = 0; i < 6000; ++i) {
            task_bench::Sleep(2);
            if (l1_Ctx.Sleep != 0 || tcu.LpsSkipping() || bench.Chip().IrqPending()) { continue; }
            const l1_Cell_t* serving = CellOn(kSkipSim, kSkipArfcn);
            ASSERT_NE(serving, nullptr);
            ASSERT_LT(std::abs(TimingErrorQb(*serving, cell)), 8.0) << "frame " << l1_Ctx.Fn;
            ExpectCountersOfOneFrameNumber();
            const sim::Time now = bench.Chip().Now();
            if (!bench.SkipEnds().empty() && bench.SkipEnds().back() > lastLooked && now - bench.SkipEnds().back() < sim::kFrame) {
                ++firstFrames;
            }
            lastLooked = now;
        }
        ASSERT_LT(l1_Ctx.Fn, from) << "the frame number wrapped";
        const std::size_t skips = bench.SkipEnds().size() - skipsBefore;
        EXPECT_GE(skips, 10u);   // about 12 paging periods
        EXPECT_GE(firstFrames + 2, skips) << "the first frame after nearly every skip looked at";

        // Each own block reached RR, read in the frames right after a skip: in good quality the
        // reception starts up to two bursts into the block.
        const u32 to = onFromFrom(CellFnNow(cell)) - 6;
        std::set<u32> paged;
        for (u32 fn : PagedBlocks()) {
            if (onFromFrom(fn) < to) { paged.insert(onFromFrom(fn)); }
        }
        EXPECT_EQ(paged, OwnBlocks(p, from, to));
        std::set<u32> skipEndFns;
        for (sim::Time t : bench.SkipEnds()) {
            skipEndFns.insert(onFromFrom(sim::FrameNumberAt(cell.Config().link, t + sim::QuarterBits(2500))));
        }
        for (u32 block : paged) {
            const auto woken = skipEndFns.lower_bound(block - 3);
            EXPECT_TRUE(woken != skipEndFns.end() && *woken <= block + 2) << "block " << block << " not right after a skip";
        }
        StopCamping();
    }, sim::Seconds(600));
}

// Empty paging ends each block after the BCPU's verdict, and the frames up to the next block
// are skipped: the transceiver commands of the block's unused bursts must not pile up in the RF
// serial interface's buffer across the skips.
TEST(L1IdleSleep, EmptyPagingBlocksEndEarlyAndTheSkipsBetweenThemGoOn)
{
    AirBench bench;
    bench.SkipFrames();
    auto empty = [](std::uint32_t) -> std::optional<sim::test::L2Block> { return sim::test::kDummyPaging; };
    sim::test::ScriptedCell& cell = bench.AddCell(SkippingCell(5000));
    cell.SetCcch(empty);
    bench.Bursts().SetBlockScript(empty);
    const PagingOf p{1, 2, 9};
    bench.Run([&] {
        CampAndCalibrate(p);
        task_bench::Sleep(500);
        const std::size_t skipsBefore = bench.SkipEnds().size();
        const u32 from = CellFnNow(cell) + 10;
        task_bench::Sleep(30000);
        const u32 to = CellFnNow(cell) - 6;
        // Bursts answered per block; the stand-in may name a block's first burst after a skip by
        // the frame before it.
        std::map<u32, unsigned> read;
        for (const auto& [fn, bursts] : bench.Bursts().BlockBursts()) {
            if (fn < from || fn >= to) { continue; }
            const u32 block = p.Owns(fn + 1) ? fn + 1 : fn;
            EXPECT_TRUE(p.Owns(block)) << "frame " << fn << " outside the group's blocks";
            read[block] += bursts;
        }
        std::set<u32> blocks;
        for (const auto& [block, bursts] : read) {
            blocks.insert(block);
            EXPECT_LT(bursts, 4u) << "block " << block << " read to its end";
        }
        EXPECT_EQ(blocks, OwnBlocks(p, from, to));
        EXPECT_GE(bench.SkipEnds().size() - skipsBefore, read.size());
        StopCamping();
    }, sim::Seconds(600));
}

}  // namespace
