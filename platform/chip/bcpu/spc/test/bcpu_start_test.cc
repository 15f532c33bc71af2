// The BCPU program's start on the simulated BCPU: the handshake answers, what a failed start
// leaves, and the patch units.
#include "bcpu_ctrl.h"
#include "bcpu_fixture.h"
#include "patch.h"
#include "spal_irq.h"
#include "spc_sched.h"

namespace {

TEST_F(BcpuProgramTest, TheStartAnswersTheHandshakeOrStopsTheBcpu)
{
    struct Case {
        const char* what;
        std::uint32_t romVersion;
        std::uint32_t handshake;
        std::uint32_t answer;
        bool schedulerRuns;
    } cases[] = {
        {"started", BCPU_ROM_VERSION, SPC_START_WORD, SPC_STARTED_WORD, true},
        {"another ROM", 0x51608223u, SPC_START_WORD, SPC_BAD_ROM_WORD, false},
        {"no start word", BCPU_ROM_VERSION, 0, SPC_BAD_START_WORD, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::Board caseBoard;
        sim::Chip caseChip(caseBoard);
        std::memset(&g_mailbox, 0, sizeof g_mailbox);
        g_spcCtxStruct.MonWinSize = 0;   // poison: only the scheduler's start values set it
        caseChip.Model<sim::BcpuModel>().SetRomVersion(c.romVersion);
        const sim::Time before = caseChip.Now();
        Start(c.handshake);
        EXPECT_EQ(g_mailbox.spc2pal.debug[0], c.answer);
        // It ran to its sleep inside the release, in no time of the main processor's.
        EXPECT_TRUE(caseChip.Model<sim::BcpuModel>().Asleep());
        EXPECT_GT(caseChip.Model<sim::BcpuModel>().Accesses(), 0u);
        EXPECT_LT(caseChip.Now() - before, sim::kMicrosecond);
        // A stopped BCPU masks everything and never runs its scheduler.
        EXPECT_EQ(caseChip.Model<sim::BcpuModel>().Mask() != 0, c.schedulerRuns);
        EXPECT_EQ(g_spcCtxStruct.MonWinSize == SPC_MON_WIN_SYMBOLS, c.schedulerRuns);
        EXPECT_EQ(g_mailbox.spc2pal.encBuff[0] != nullptr, c.schedulerRuns);
        EXPECT_TRUE(caseChip.Faults().empty());
    }
}

TEST_F(BcpuProgramTest, AStartedProgramHoldsItsStartValuesAndItsInterruptSetUp)
{
    g_mailbox.pal2spc.rf.dcoCalEnable = 2;   // DC estimation asked for
    g_mailbox.pal2spc.rf.digrfEnable = 1;
    g_mailbox.pal2spc.rf.digrfRxSampleWidth = 12;
    Start();
    const SPC_CONTEXT_T& c = g_spcCtxStruct;
    EXPECT_EQ(c.FacchThreshold, -8);
    EXPECT_EQ(c.FsBfiSnrThresh, -12);
    EXPECT_EQ(c.AFS_ber2_threshold[7], 50);
    EXPECT_EQ(c.AHS_ber1_threshold[5], 32);
    EXPECT_EQ(c.FcchWinSize, SPC_FCCH_HALF_SYMBOLS);
    EXPECT_EQ(c.FcchPreOpening, 14);
    EXPECT_EQ(c.ifc2_burst_mode_sbnb, 1);
    EXPECT_EQ(c.IsSaicEnable, 1);
    EXPECT_EQ(c.DummySnrThreshold, 10);
    EXPECT_EQ(c.cs_identifier[3], 255);
    // Bit 1 of the DC word chose DC estimation and was consumed.
    EXPECT_EQ(g_mailbox.pal2spc.rf.dcoCalEnable, 0);
    // Without the calibration bit: 33; 12-bit samples: ((-12) & 7) << 28; DigRF: bit 31.
    EXPECT_EQ(c.RfIfCtrl, 33u | (4u << 28) | (1u << 31));
    EXPECT_EQ(Bcpu().Mask(), BCPU_IRQ_RFIN_DMA | BCPU_IRQ_PULSES);
    EXPECT_EQ(HX_FIXED_WORD(HX_BCPU_ERROR_CODE_ADDR), 0xC0010000u);
    EXPECT_EQ(g_spalIrqRegistry, &patch_spc_IrqHandler);
    for (unsigned i = 0; i < SPC_ENC_BUFF_QTY; ++i) {
        EXPECT_EQ(g_mailbox.spc2pal.encBuff[i], reinterpret_cast<UINT8*>(c.NBlockDataIn[i]));
    }
}

TEST_F(BcpuProgramTest, SixteenPatchUnitsAndTheSeventeenthRequestRefused)
{
    g_patchData = PATCH_DATA_T{};
    const auto rom32 = reinterpret_cast<const void*>(std::uintptr_t{0x81E12344u});
    const auto compact = reinterpret_cast<const void*>(std::uintptr_t{0x81E20011u});
    const auto replacement = reinterpret_cast<const void*>(std::uintptr_t{0x81D01234u});
    for (INT32 n = 0; n < 16; ++n) {
        ASSERT_EQ(patch_ReplaceFunction(n == 1 ? compact : rom32, replacement), n);
    }
    EXPECT_EQ(patch_ReplaceFunction(rom32, replacement), -1);
    UINT32 slot = 0x5A5A5A5Au;
    EXPECT_EQ(patch_GetLocation(&slot), -1);
    EXPECT_EQ(slot, 0x5A5A5A5Au);   // untouched on refusal
    // The units hold the ROM line; unit 0's slot jumps by lui/ori/jr, unit 1's by the compact
    // stub that loads its last word.
    EXPECT_EQ(Bcpu().PatchUnit(0), 0x80012340u);
    EXPECT_EQ(Bcpu().PatchUnit(1), 0x80000010u);
    g_patchData.usedUnits = 0;
    ASSERT_EQ(patch_GetLocation(&slot), 0);
    const UINT32* words = reinterpret_cast<const UINT32*>(static_cast<std::uintptr_t>(slot));
    EXPECT_EQ(words[0], 0x3C0181D0u);
    EXPECT_EQ(words[1], 0x34211234u);
    EXPECT_EQ(words[2], 0x00200008u);
    EXPECT_EQ(words[3], 0u);
    EXPECT_EQ(words[4 + 0], 0x6500B203u);
    EXPECT_EQ(words[4 + 3], 0x81D01234u);
}

}  // namespace
