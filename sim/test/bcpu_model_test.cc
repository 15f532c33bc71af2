// The simulated BCPU: its start, its sleep and wake-ups inside the events that wake it, its side
// of the communication registers and the RF-input DMA, driven by a small program of the test's.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "bcpu_ctrl.h"
#include "comregs.h"
#include "sim/chip.h"
#include "sim/models/bcpu_model.h"
#include "sim/models/bcpu_side_models.h"
#include "sim/models/rfin_dma_model.h"
#include "sim/models/tcu_model.h"
#include "sys_ctrl.h"
#include "tcu.h"

namespace sim {
namespace {

struct Program {
    std::uint32_t dmaCtrl = 0;          // 0: no transfer armed at the start
    std::uint32_t parts = 1;
    std::uint32_t size = 8;
    std::vector<std::uint32_t> dmaStatus;   // each completion seen
    std::vector<std::uint32_t> snapshots;   // at each frame start
    std::vector<Time> wakeTimes;
};
Program g_program;
std::array<std::uint32_t, 64> g_samples;

// Sleeps with interrupts off and serves each cause when woken: the DMA's completions, and at a
// frame start the snapshot, echoed to the main processor as cause bit 0 of slot 1.
void TestProgram()
{
    hwp_bcpuIrq->maskSet = BCPU_IRQ_RFIN_DMA | BCPU_IRQ_FRAME;
    if (g_program.dmaCtrl != 0) {
        hwp_bbRfinDma->addr = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(g_samples.data()));
        hwp_bbRfinDma->size = g_program.size;
        hwp_bbRfinDma->parts = g_program.parts;
        hwp_bbRfinDma->ctrl = g_program.dmaCtrl;
    }
    const std::uint32_t wasEnabled = hwp_bcpuIrq->sc;   // interrupts off for good
    (void)wasEnabled;
    for (;;) {
        hwp_bcpuIrq->sleep = 1;
        g_program.wakeTimes.push_back(Chip::Current().Now());
        const std::uint32_t cause = hwp_bcpuIrq->cause;
        if (cause & BCPU_IRQ_RFIN_DMA) {
            const std::uint32_t status = hwp_bbRfinDma->status;
            g_program.dmaStatus.push_back(status);
            hwp_bbRfinDma->status = status;
        }
        if (cause & BCPU_IRQ_FRAME) {
            hwp_bcpuIrq->pulseClear = BCPU_IRQ_FRAME;
            g_program.snapshots.push_back(hwp_bcpuComregs->snapshot);
            hwp_bcpuComregs->causeSet = 1u << 8;
        }
    }
}

void Release()
{
    HX_FIXED_WORD(HX_BCPU_ENTRY_WORD_ADDR) = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&TestProgram));
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->resetClr = SYS_CTRL_BCPU_RUN;
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
}

void StartTcu()
{
    hwp_tcu->wrap = TCU_GSM_FRAME_WRAP;
    hwp_tcu->ctrl = TCU_START;
}

class BcpuModelTest : public ::testing::Test {
protected:
    BcpuModelTest() : chip(board)
    {
        g_program = Program{};
        g_samples.fill(0xA5A5A5A5u);   // poison: a sample the DMA forgot shows up
    }
    Board board;
    Chip chip;
};

TEST_F(BcpuModelTest, RunsToItsSleepInTheReleaseAndItsAccessesTakeNoTime)
{
    const Time before = chip.Now();
    Release();
    EXPECT_TRUE(chip.Model<BcpuModel>().Started());
    EXPECT_TRUE(chip.Model<BcpuModel>().Asleep());
    EXPECT_EQ(chip.Model<BcpuModel>().Accesses(), 2u);   // the mask, the critical section (the sleep's
                                                         // access ends when it wakes)
    // Only the main processor's own three accesses of system control took time.
    EXPECT_EQ(chip.Now() - before, 3 * Cpu::kAccessCost);
    EXPECT_TRUE(chip.Faults().empty());
}

TEST_F(BcpuModelTest, TheSnapshotAdvancesAtEveryWrapModuloThreeInTrioModeAndCausesReachTheMainProcessor)
{
    hwp_comregs->snapshotCfg = 1;
    Release();
    StartTcu();
    hwp_comregs->maskSet = 1u << COMREGS_SLOT1_SHIFT;
    chip.Events().AdvanceTo(chip.Now() + QuarterBits(5000 * 5 + 10));
    EXPECT_EQ(g_program.snapshots, (std::vector<std::uint32_t>{1, 2, 0, 1, 2}));
    // Woken at each wrap itself: its work took no time.
    for (std::size_t i = 0; i < g_program.wakeTimes.size(); ++i) {
        EXPECT_EQ((g_program.wakeTimes[i] - g_program.wakeTimes[0]) % QuarterBits(5000), 0u);
    }
    EXPECT_EQ(hwp_comregs->cause, 1u << COMREGS_SLOT1_SHIFT);
}

TEST_F(BcpuModelTest, TheRfInputDmaRecordsWhileTheTcuHoldsTheInputOpen)
{
    struct Case {
        const char* what;
        std::uint32_t ctrl;
        std::uint32_t parts;
        std::uint32_t stopAt;                       // count of STOP_RFIN_RECORD
        std::vector<std::uint32_t> completions;     // status of each, in order
    } cases[] = {
        {"one buffer", BB_RFIN_ENABLE, 1, 1000, {BB_RFIN_STATUS_DONE}},
        {"two halves", BB_RFIN_ENABLE, 2, 1000, {BB_RFIN_STATUS_HALF, BB_RFIN_STATUS_DONE}},
        // 8 samples take 32 quarter bits: five completions before the stop at 100 + 170.
        {"circular until stopped", BB_RFIN_ENABLE | BB_RFIN_CIRCULAR, 2, 270,
         {BB_RFIN_STATUS_HALF, BB_RFIN_STATUS_DONE, BB_RFIN_STATUS_HALF, BB_RFIN_STATUS_DONE, BB_RFIN_STATUS_HALF}},
        {"stopped before the buffer filled", BB_RFIN_ENABLE, 1, 120, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board caseBoard;
        Chip caseChip(caseBoard);
        g_program = Program{};
        g_program.dmaCtrl = c.ctrl;
        g_program.parts = c.parts;
        g_samples.fill(0xA5A5A5A5u);
        Release();
        hwp_tcu->event[0] = TcuEventWord(21, 100);
        hwp_tcu->event[1] = TcuEventWord(20, c.stopAt);
        hwp_tcu->ctrl = TCU_START | TCU_GSM_FRAME_WRAP;     // latch the events at once
        caseChip.Events().AdvanceTo(caseChip.Now() + QuarterBits(5000 + 2000));
        std::vector<std::uint32_t> seen;
        for (std::uint32_t s : g_program.dmaStatus) { seen.push_back(s & (BB_RFIN_STATUS_DONE | BB_RFIN_STATUS_HALF)); }
        EXPECT_EQ(seen, c.completions);
        const auto& parts = caseChip.Model<BcpuModel>().RfinDma().Parts();
        ASSERT_EQ(parts.size(), c.completions.size());
        for (std::size_t i = 0; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i].firstSymbol, 8 * i);
            EXPECT_EQ(parts[i].done, parts[i].recordingStart + QuarterBits(32 * (i + 1)));
        }
        // With no sample source the samples are zero.
        if (!parts.empty()) { EXPECT_EQ(g_samples[0], 0u); }
        EXPECT_TRUE(caseChip.Faults().empty());
    }
}

}  // namespace
}  // namespace sim
