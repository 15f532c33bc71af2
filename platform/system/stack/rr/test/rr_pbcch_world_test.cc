// The "RR" task camped in the booted firmware on a cell of the layer-1 stand-in's world that
// broadcasts a PBCCH: once GPRS is wanted it starts reading PSI1 there, switches to the PBCCH on
// the first PSI1 and reads the cell's PSI set (PSI2 in the high-rate cycle, PSI3 and PSI3bis in
// the low-rate one) from the stand-in's block source, each block at its place in the
// 52-multiframes; the records and the requests to layer 1 follow what PSI1 announced.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "itf_l1.h"
#include "l1_standin.h"
#include "rr_cell.h"
#include "rr_ctx.h"
#include "rr_evt.h"
#include "rr_mm_sim.h"
#include "rr_pbcch.h"
#include "rr_psi_encode.h"
#include "rr_si.h"
#include "rr_standin_stack.h"
#include "rr_task.h"
#include "rr_world_cells.h"
#include "scripted_network.h"
#include "task_bench.h"

namespace {

using l1_standin::Block;
using l1_standin::Channel;
using l1_standin::PbcchCell;
using l1_standin::ScriptedNetwork;

constexpr u16 kCell = 20;
constexpr u8 kPbcchTn = 1;
constexpr u8 kRepeatPeriod = 4;   // multiframes a PSI1 period
constexpr u32 kPeriodFrames = 52u * kRepeatPeriod;
constexpr u32 kPsiSet = RR_PSI1 | RR_PSI2 | RR_PSI3 | RR_PSI3BIS;

Block BlockOfPsi(const std::vector<u8>& octets)
{
    Block b;
    std::copy_n(octets.begin(), b.size(), b.begin());
    return b;
}

// PSI1 announcing `blocks` PBCCH blocks (two by default), a PSI1 period of four multiframes, one
// more high-rate message and two low-rate ones.
PbcchCell PbcchOfCell(u8 blocks = 2)
{
    rr_test::Psi1 psi1{};
    psi1.mark = 0;
    psi1.repeat = kRepeatPeriod - 1;
    psi1.cntHr = 0;
    psi1.cntLr = 2;
    psi1.pbcchBlks = blocks - 1;
    return PbcchCell{.tn = kPbcchTn,
                     .blocks = blocks,
                     .repeatPeriod = kRepeatPeriod,
                     .psi1 = BlockOfPsi(rr_test::Encode(psi1)),
                     .highRate = {BlockOfPsi(rr_test::EncodePsi2(0, 0, 0, {}, {}, false))},
                     .lowRate = {BlockOfPsi(rr_test::EncodePsi3(0, 30, 5, {})),
                                 BlockOfPsi(rr_test::EncodePsi3Bis(0, 0, 0, false, {}))}};
}

std::vector<l1_PBcchReq_t> PbcchRequests()
{
    std::vector<l1_PBcchReq_t> out;
    for (const auto& r : l1_standin::Requests()) {
        if (r.id != L1_PBCCH_REQ) { continue; }
        l1_PBcchReq_t req{};
        std::memcpy(&req, r.body.data(), std::min(sizeof req, r.body.size()));
        out.push_back(req);
    }
    return out;
}

// The PSI message types delivered at each place of the PSI1 period (frame modulo the period).
std::vector<std::pair<u32, u8>> PbcchDelivered()
{
    std::vector<std::pair<u32, u8>> out;
    for (const auto& d : l1_standin::Downlink()) {
        if (d.slot.channel == Channel::Pbcch) { out.emplace_back(d.slot.fn % kPeriodFrames, static_cast<u8>(d.block[1] >> 2)); }
    }
    return out;
}

void StartStack()
{
    task_bench::Sleep(1);
    rr_test::ResetMmSims();
    rr_Data_t& ctx = rr_Data[0];
    ctx.SimPresent = TRUE;
    ctx.GprsWanted = FALSE;
    const u8 plmn[3] = {0x62, 0xF2, 0x24};
    std::memcpy(ctx.Rri.HPlmn, plmn, 3);
    std::memset(ctx.Rri.LRPlmn, 0xFF, 3);
    task_bench::Post(RR_TASK_MBX, STK_START_REQ, 0, {0x4C, 0xFF, 0xFF, 0xFF, 0});
}

// Camped on the cell without GPRS, then GPRS wanted: the cell's PSI set read from its PBCCH.
rr_Cell_t* CampThenWantGprs()
{
    StartStack();
    if (!task_bench::WaitFor(task_bench::Message(RR_CELL_IND), 60000).has_value()) { return nullptr; }
    rr_Cell_t* cell = rr_Data[0].MainCell;
    if (cell == nullptr || cell->Arfcn != kCell) { return nullptr; }

    // The cell's GPRS with a PBCCH on timeslot 1, as SI13's PBCCH branch would announce it (RR
    // does not read that branch); then GPRS is wanted.
    rr_ReselPar_t& r = *cell->ReselP;
    r.GprsStatus |= 0x01;
    r.PcchStatus = RR_PCCH_PRESENT;
    r.PbcchStatus |= 0x01;
    r.PbcchTn = kPbcchTn;
    r.Psi1RepPeriod = kRepeatPeriod;
    task_bench::Post(RR_TASK_MBX, RR_GPRS_REQ, 0, {1});
    const bool read = task_bench::WaitUntil([cell] { return (cell->RcvPsi & kPsiSet) == kPsiSet; }, 30000, 50);
    EXPECT_TRUE(read) << "PSI read: 0x" << std::hex << cell->RcvPsi;
    return read ? cell : nullptr;
}

void Scenario()
{
    rr_Cell_t* cell = CampThenWantGprs();
    ASSERT_NE(cell, nullptr);
    rr_ReselPar_t& r = *cell->ReselP;
    EXPECT_NE(cell->RecInfo & RR_REC_NCELL, 0u) << "PSI3 and PSI3bis give the neighbour list";
    EXPECT_EQ(r.PbcchBlks, 2);
    EXPECT_EQ(r.PsiCntHr, 3) << "PSI2 and PSI1's two blocks";
    EXPECT_EQ(r.PsiCntLr, 2);
    EXPECT_EQ(r.Psi1RepPeriod, kRepeatPeriod);
    EXPECT_EQ(cell->CellId[0], 0xBE) << "PSI2's cell identity";
    EXPECT_EQ(cell->CellId[1], 0xEF);

    // PSI1 alone on the PBCCH first; on it the switch to the rest of the set as PSI1 counts the
    // cycles (the high-rate cycle but its first block, both low-rate messages).
    const auto reqs = PbcchRequests();
    ASSERT_GE(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].Arfcn, kCell);
    EXPECT_EQ(reqs[0].Tn, kPbcchTn);
    EXPECT_EQ(reqs[0].Tsc, 0x15 & 7) << "the BCCH's colour code";
    EXPECT_EQ(reqs[0].PsiHrBitMap, 1u);
    EXPECT_EQ(reqs[0].PS1RepeatPeriod, kRepeatPeriod);
    EXPECT_EQ(reqs[1].PsiHrBitMap, 0x6u);
    EXPECT_EQ(reqs[1].PsiHrNb, 3);
    EXPECT_EQ(reqs[1].PsiLrBitMap[0], 0x3u);
    EXPECT_EQ(reqs[1].PsiLrNb, 2);
    EXPECT_EQ(reqs[1].PBcchBlks, 2);

    // Each PSI came at its place: PSI1 in B0 and B6 of the period's first multiframe, PSI2 in
    // the next B0, PSI3 and PSI3bis in the blocks after.
    const auto delivered = PbcchDelivered();
    ASSERT_FALSE(delivered.empty());
    for (const auto& [at, type] : delivered) {
        switch (type) {
        case RR_MT_PSI1: EXPECT_TRUE(at == 0 || at == 26) << at; break;
        case RR_MT_PSI2: EXPECT_EQ(at, 52u); break;
        case RR_MT_PSI3:
        case RR_MT_PSI3BIS: EXPECT_TRUE(at == 78 || at == 104 || at == 130 || at == 156 || at == 182) << at; break;
        default: ADD_FAILURE() << "type " << int{type} << " at " << at;
        }
    }

    rr_test::StopOnStandin();
}

void RunOnPbcchCell(u8 blocks, void (*scenario)())
{
    ScriptedNetwork network(1000);
    auto cell = rr_test::WorldCellOf(kCell, 0x15, -60, 1);
    cell.pbcch = PbcchOfCell(blocks);
    network.Cells().Add(cell);
    rr_test::RunOnStandin(network, scenario, {.config = {.arfcn = kCell}, .leakCheck = false});
}

TEST(RrPbcchWorld, ReadsPsi1ThenThePsiSetFromTheStandInsPbcch)
{
    RunOnPbcchCell(2, Scenario);
}

// With one PBCCH block PSI1 has no place in the set read after the switch: 30 s on RR asks for
// PSI1 again, and the cell stays fresh on it.
TEST(RrPbcchWorld, Psi1IsReadAgainThirtySecondsAfterTheSwitch)
{
    RunOnPbcchCell(1, [] {
        rr_Cell_t* cell = CampThenWantGprs();
        ASSERT_NE(cell, nullptr);
        const auto psi1s = [] {
            const auto d = PbcchDelivered();
            return std::count_if(d.begin(), d.end(), [](const auto& at) { return at.second == RR_MT_PSI1; });
        };
        const size_t requests = PbcchRequests().size();
        const auto read = psi1s();
        task_bench::Sleep(65000);
        const auto later = PbcchRequests();
        EXPECT_TRUE(std::any_of(later.begin() + static_cast<long>(requests), later.end(),
                                [](const l1_PBcchReq_t& q) { return q.PsiHrBitMap == 1u && q.PsiLrBitMap[0] == 0u; }))
            << "PSI1 asked for alone";
        EXPECT_GT(psi1s(), read) << "PSI1 read again";
        EXPECT_EQ(cell->ServP->MissedPsi1, 0);
        EXPECT_TRUE(cell->ServP->FreshSi);
        EXPECT_EQ(rr_Data[0].MainCell, cell) << "the cell kept";
        rr_test::StopOnStandin();
    });
}

}  // namespace
