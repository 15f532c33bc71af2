// Synchronisation to scripted cells through the BCPU program on the simulated chip: L1_SYNCH_REQ
// from a test task at RR's mailbox, the FCCH search with the oscillator set up, the SCH for the
// BSIC and the frame number, then the camping candidate's BCCH blocks; the cell's timing and the
// residual frequency error checked against the simulator's truth.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "l1_near.h"

namespace {

using namespace l1_air;

constexpr u32 kSim = 0;
constexpr u16 kArfcn = 40;
constexpr double kDownlinkHz = 935e6 + 0.2e6 * kArfcn;

sim::test::CellConfig Cell(u8 bsic, double dBm, std::uint64_t phaseQb, std::uint32_t fnAtEpoch, double offsetHz = 0)
{
    sim::test::CellConfig c;
    c.arfcn = kArfcn;
    c.bsic = bsic;
    c.levelDbm = dBm;
    c.link.epoch = sim::QuarterBits(phaseQb);
    c.link.fnAtEpoch = fnAtEpoch;
    c.link.frequencyOffsetHz = offsetHz;
    return c;
}

// The serving candidate found, and RR asked to stop before the scenario ends so that nothing is
// in flight when the blocks are counted.
void SynchroniseThenStop(u8 rla, const std::function<void()>& whileFound)
{
    InitReq(kSim);
    task_bench::Sleep(20);
    SynchReq(kSim, kArfcn, rla);
    const auto found = WaitRr(L1_SYNCH_FOUND, kSim, 4000);
    ASSERT_TRUE(found.has_value()) << "no SYNCH_FOUND";
    whileFound();
    StopSynchReq(kSim, kArfcn);
    task_bench::Sleep(30);
}

struct SynchCase {
    const char* what;
    double dBm;
    u8 rla;                    // RR's level, the search's gain: the level the cell arrives at
    std::uint64_t phaseQb;     // where the cell's frames start against the module's
    std::uint32_t fnAtEpoch;
    double crystalPpm;         // the module's reference error
    double cellOffsetHz;
};
const SynchCase kSynchCases[] = {
    {"on time, on frequency", -70, 70, 1234, 1000, 0, 0},
    {"another phase, weaker", -85, 85, 4321, 51 * 26 * 7 + 17, 0, 0},
    {"strong cell", -55, 55, 2500, 999, 0, 0},
    {"epoch just before the hyperframe wraps", -70, 70, 10, 2715648 - 40, 0, 0},
    {"reference 2 ppm fast", -70, 70, 777, 4242, 2.0, 0},
    {"reference 3 ppm slow, cell 300 Hz high", -70, 70, 3333, 123456, -3.0, 300},
};

class L1Synch : public testing::TestWithParam<SynchCase> {};

TEST_P(L1Synch, FindsTheBsicWithTheCellsTimingAndLocksTheOscillator)
{
    {
        const SynchCase& c = GetParam();
        SCOPED_TRACE(c.what);
        AirBench bench;
        bench.FrontEnd().Settings().crystalPpm = c.crystalPpm;
        const auto& cell = bench.AddCell(Cell(0x1D, c.dBm, c.phaseQb, c.fnAtEpoch, c.cellOffsetHz));
        bench.Run([&] {
            SynchroniseThenStop(c.rla, [&] {
                const l1_Cell_t* found = CellOn(kSim, kArfcn);
                ASSERT_NE(found, nullptr);
                EXPECT_EQ(found->Bsic, 0x1D);
                EXPECT_NEAR(TimingErrorQb(*found, cell), 0, 8);
                EXPECT_EQ(l1_Ctx.AfcLocked[kSim], 1);
                // The camping candidate's bursts keep the oscillator on the cell: within 0.1 ppm.
                ASSERT_TRUE(task_bench::WaitUntil([&] { return bench.Bursts().Bursts() >= 8; }, 2000));
                EXPECT_LT(std::abs(bench.Bursts().LastFofHz()), 0.1e-6 * kDownlinkHz);
            });
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, L1Synch, testing::ValuesIn(kSynchCases));

TEST(L1SynchStop, AStopDuringTheSearchEndsItQuietlyAndTheNextRequestIsServed)
{
    AirBench bench;
    bench.AddCell(Cell(0x1D, -70, 1234, 1000));
    bench.Run([&] {
        InitReq(kSim);
        task_bench::Sleep(20);
        SynchReq(kSim, kArfcn + 30, 80);   // nothing on the air there
        task_bench::Sleep(100);            // the FCCH search is under way
        StopSynchReq(kSim, kArfcn + 30);
        task_bench::Sleep(300);
        EXPECT_TRUE(task_bench::Of(task_bench::Message(L1_SYNCH_NOT_FOUND)).empty());
        EXPECT_EQ(CellOn(kSim, kArfcn + 30), nullptr) << "a stopped cell without BSIC is freed";
        SynchroniseThenStop(80, [] {});
        task_bench::Take(task_bench::Message(L1_DATA_IND));
    });
}

// Three BCCH blocks the cell sends in turn, one per 51-multiframe; arbitrary octets, so that a
// block can only match its own.
std::vector<sim::test::L2Block> Blocks()
{
    std::vector<sim::test::L2Block> blocks(3);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        for (std::size_t i = 0; i < 23; ++i) { blocks[b][i] = static_cast<u8>(0x10 * (b + 1) + i); }
    }
    return blocks;
}

TEST(L1SearchBcch, TheCandidatesBcchBlocksReachRrWithTheOctetsTheCellSent)
{
    AirBench bench;
    const auto blocks = Blocks();
    bench.AddCell(Cell(0x2A, -70, 2222, 51 * 100 + 7), blocks);
    bench.Run([&] {
        SynchroniseThenStop(80, [&] {
            for (int n = 0; n < 3; ++n) {
                const auto ind = WaitRr(L1_DATA_IND, kSim, 1000);
                ASSERT_TRUE(ind.has_value());
                // l1_DataInd_t, then the payload window of the block (itf_il.h).
                const u32 timestamp = ind->At(8) | ind->At(9) << 8 | ind->At(10) << 16 | u32{ind->At(11)} << 24;
                EXPECT_EQ(ind->At(0) | ind->At(1) << 8, kArfcn);
                EXPECT_EQ(ind->At(2), L1_BCCH_ID);
                EXPECT_EQ(timestamp % 51, 2u) << "the block's first burst is frame 2 of the multiframe";
                EXPECT_EQ(ind->At(16), 23);   // DataLen: the end of the payload
                EXPECT_EQ(ind->At(18), 0);    // DataOffset
                const auto& sent = blocks[(timestamp / 51) % blocks.size()];
                EXPECT_EQ(std::vector<u8>(ind->body.begin() + 20, ind->body.begin() + 43),
                          std::vector<u8>(sent.begin(), sent.end()));
            }
        });
        task_bench::Take(task_bench::Message(L1_DATA_IND));
    });
}

TEST(L1SearchBcch, ACellWhoseTimingDriftsIsFollowedByTimeTuning)
{
    AirBench bench;
    bench.AddCell(Cell(0x2A, -70, 1500, 4000));
    bench.Run([&] {
        SynchroniseThenStop(80, [&] {
            // The cell drifts 48 quarter bits later over two seconds, 2 at a time.
            sim::AirLink link = bench.Air().Link(0);
            for (int step = 0; step < 24; ++step) {
                link.propagationDelay += sim::QuarterBits(2);
                bench.Air().SetLink(0, link);
                task_bench::Sleep(80);
            }
            task_bench::Sleep(300);
            const l1_Cell_t* cell = CellOn(kSim, kArfcn);
            ASSERT_NE(cell, nullptr);
            EXPECT_NEAR(TimingErrorQb(*cell, bench.Air().Link(0)), 0, 8);
            EXPECT_LE(std::abs(bench.Bursts().LastTofQb()), 4);
        });
        task_bench::Take(task_bench::Message(L1_DATA_IND));
    });
}

}  // namespace
