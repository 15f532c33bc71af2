// Neighbour cells in idle mode through the BCPU program: synchronised and re-confirmed by the
// near job, a BSIC that changes, a cell that goes off the air, and the change of base cell that
// keeps every cell's absolute timing, all against the simulator's truth.
#include <gtest/gtest.h>

#include "hal_critical_section.h"
#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"
#include "l1_near.h"
#include "sxr_queu.h"

namespace {

using namespace l1_air;

constexpr u32 kSim = 0;
constexpr u16 kServing = 40;
constexpr u16 kNeighbour = 60;
constexpr u8 kBsicOnly = 4;   // L1_SYNCH_REQ's BcchRead: only the BSIC is wanted

sim::test::CellConfig Cell(u16 arfcn, u8 bsic, std::uint64_t phaseQb, std::uint32_t fnAtEpoch)
{
    sim::test::CellConfig c;
    c.arfcn = arfcn;
    c.bsic = bsic;
    c.levelDbm = -70;
    c.link.epoch = sim::QuarterBits(phaseQb);
    c.link.fnAtEpoch = fnAtEpoch;
    return c;
}

void Silence(sim::Air& air, std::size_t index, bool silent)
{
    sim::AirLink link = air.Link(index);
    link.profile.taps.front().gainDb = silent ? -300 : 0;
    air.SetLink(index, link);
}

TEST(L1Neighbours, AreSynchronisedReconfirmedAndLostAgainstTheTruth)
{
    AirBench bench;
    bench.AddCell(Cell(kServing, 0x1D, 1234, 5000));
    bench.AddCell(Cell(kNeighbour, 0x22, 3111, 800000));
    bench.AddCell(Cell(kNeighbour, 0x23, 3111, 800000));   // the same cell with another BSIC
    Silence(bench.Air(), 2, true);
    bench.Run([&] {
        InitReq(kSim);
        task_bench::Sleep(20);
        SynchReq(kSim, kServing, 80);
        ASSERT_TRUE(WaitRr(L1_SYNCH_FOUND, kSim, 4000).has_value());
        // RR camps: idle mode on the serving cell.
        l1a_ASynchChangeState(L1_STATE_ARG(L1_STATE_IDLE, 0) | L1_STATE_ARG_SIM(kSim));
        task_bench::Sleep(20);
        ASSERT_EQ(l1_Ctx.State[kSim], L1_STATE_IDLE);

        SynchReq(kSim, kNeighbour, 80, kBsicOnly);
        const auto found = WaitRr(L1_SYNCH_FOUND, kSim, 4000);
        ASSERT_TRUE(found.has_value()) << "neighbour not synchronised";
        EXPECT_EQ(found->At(0) | found->At(1) << 8, kNeighbour);
        EXPECT_EQ(found->At(2), 0x22);
        const l1_Cell_t* serving = CellOn(kSim, kServing);
        const l1_Cell_t* neighbour = CellOn(kSim, kNeighbour);
        ASSERT_NE(serving, nullptr);
        ASSERT_NE(neighbour, nullptr);
        EXPECT_NEAR(TimingErrorQb(*neighbour, bench.Air().Link(1)), 0, 8);

        // The frame clock follows the serving cell from now on; both cells keep their timing.
        {
            CriticalSection cs;   // as the camping job would, inside the frame interrupt's lock
            l1s_SynchroUpdate(const_cast<l1_Cell_t*>(serving), 0, FALSE);
        }
        EXPECT_EQ(serving->QbOf, 0);
        EXPECT_EQ(serving->FnOf, 0);
        task_bench::Sleep(20);   // the frame in progress ends on the new timing
        EXPECT_NEAR(TimingErrorQb(*serving, bench.Air().Link(0)), 0, 8);
        EXPECT_NEAR(TimingErrorQb(*neighbour, bench.Air().Link(1)), 0, 8);
        // Based on a later timeslot of the serving cell, as a dedicated channel's is, then on one
        // whose start lies past the frame in progress (from an SDCCH's timeslot to a traffic
        // channel's), and back: the layer's frame numbers stay the cells'.
        for (const u8 tn : {1, 2, 7, 0}) {
            {
                CriticalSection cs;
                l1s_SynchroUpdate(const_cast<l1_Cell_t*>(serving), tn, FALSE);
            }
            task_bench::Sleep(20);
            EXPECT_NEAR(TimingErrorQb(*serving, bench.Air().Link(0)), 0, 8) << "based on timeslot " << int {tn};
            EXPECT_NEAR(TimingErrorQb(*neighbour, bench.Air().Link(1)), 0, 8) << "based on timeslot " << int {tn};
        }

        // The neighbour moves 24 quarter bits; its next re-confirmation follows it.
        for (std::size_t i : {1u, 2u}) {
            sim::AirLink link = bench.Air().Link(i);
            link.propagationDelay += sim::QuarterBits(24);
            bench.Air().SetLink(i, link);
        }
        ASSERT_TRUE(task_bench::WaitUntil([&] { return std::abs(TimingErrorQb(*neighbour, bench.Air().Link(1))) < 8; },
                                          40000, 500))
            << "error " << TimingErrorQb(*neighbour, bench.Air().Link(1));

        // Another BSIC answers on the neighbour's carrier: a new SYNCH_FOUND.
        Silence(bench.Air(), 1, true);
        Silence(bench.Air(), 2, false);
        const auto changed = WaitRr(L1_SYNCH_FOUND, kSim, 40000);
        ASSERT_TRUE(changed.has_value()) << "BSIC change not reported";
        EXPECT_EQ(changed->At(2), 0x23);

        // The cell goes off the air: its counter runs out.
        Silence(bench.Air(), 2, true);
        const auto lost = WaitRr(L1_SYNCH_NOT_FOUND, kSim, 40000);
        ASSERT_TRUE(lost.has_value()) << "lost cell not reported";
        EXPECT_EQ(lost->At(0) | lost->At(1) << 8, kNeighbour);

        StopSynchReq(kSim, kNeighbour);
        StopSynchReq(kSim, kServing);
        task_bench::Sleep(50);
        task_bench::Received().clear();
    }, sim::Seconds(200));
}

}  // namespace

namespace {

// L1_INIT_REQ empties the SIM's cell lists: the cells go back to the table, none is freed as a
// block (they are not blocks).
TEST(L1Neighbours, AnInitialisationEmptiesTheCellListsWithoutFreeingTheirCells)
{
    AirBench bench;
    bench.AddCell(Cell(kServing, 0x1D, 1234, 5000));
    bench.Run([&] {
        InitReq(kSim);
        task_bench::Sleep(20);
        SynchReq(kSim, kServing, 80);
        ASSERT_TRUE(WaitRr(L1_SYNCH_FOUND, kSim, 4000).has_value());
        SynchReq(kSim, kNeighbour, 80, kBsicOnly);   // nothing on the air there: it stays listed
        task_bench::Sleep(20);
        InitReq(kSim);
        task_bench::Sleep(50);
        EXPECT_EQ(CellOn(kSim, kServing), nullptr);
        EXPECT_EQ(CellOn(kSim, kNeighbour), nullptr);
        EXPECT_EQ(sxr_QueueGetLoad(l1_Ctx.CellList[kSim][L1_NEAR_CELLS]), 0);
        task_bench::Received().clear();
    });
}

}  // namespace
