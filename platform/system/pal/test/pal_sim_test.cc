// The SIM electrical settings per slot, through the dual-SIM switch and the SIM interface
// driver, with two cards in the interface model's slots.
#include "hal_fixture.h"
#include "pal_sim.h"
#include "pal_sim_reset.h"
#include "pmd_sim_double.h"
#include "sim/models/sim_if_model.h"
#include "sim_irq_recorder.h"

namespace {

using sim_irq::RxBuffer;
std::vector<UINT32>& g_reports = sim_irq::Reports();

class PalSimTest : public HalTest {
protected:
    PalSimTest()
    {
        g_reports.clear();
        doubles::g_pmdSim = {};
        sim::SimCardDescription card = sim_irq::DefaultCard();
        chip.Model<sim::SimIfModel>().Insert(0, card);
        card.atr = {0x3F, 0x00};     // the second slot's card speaks the inverse convention
        chip.Model<sim::SimIfModel>().Insert(1, card);
    }

    static void Open()
    {
        pal_SimInit();
        sim_irq::ReportAll();
    }

    static bool ResetCard(UINT8 sim) { return pal_test::ResetCard(sim); }
};

TEST_F(PalSimTest, InitialStateIsSuppliesOffAndDirectConvention)
{
    Run([] { Open(); });
    ASSERT_EQ(doubles::g_pmdSim.classes.size(), 1u);
    EXPECT_EQ(doubles::g_pmdSim.classes[0], (std::vector<int>{3, 3, 3, 3}));
    EXPECT_EQ(hal_SimGetDataConvFormat(), 2);
}

TEST_F(PalSimTest, TheInitialCharacterSetsTheConvention)
{
    struct Case {
        bool inverse;       // the interface's format before
        UINT8 ts;
        BOOL again;
        UINT8 format;       // after
    } cases[] = {
        {false, 0x3B, FALSE, 2}, {true, 0x23, TRUE, 2}, {false, 0x03, TRUE, 1}, {true, 0x3F, FALSE, 1}, {false, 0x55, TRUE, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ts);
        BOOL again = FALSE;
        Run([&] {
            Open();
            hal_SimSetDataConvFormat(c.inverse ? 0x3F : 0x3B);
            again = pal_SetTS(c.ts);
        });
        EXPECT_EQ(again, c.again);
        EXPECT_EQ(hal_SimGetDataConvFormat(), c.format);
    }
}

TEST_F(PalSimTest, EachSlotKeepsItsSettingsAcrossSwitches)
{
    bool first = false, second = false, firstAgain = false;
    UINT8 secondTs = 0;
    Run([&] {
        Open();
        first = ResetCard(0);
        pal_SimSetEtuDuration(512, 8);
        // The second card answers in the inverse convention: its TS read directly is 03.
        second = ResetCard(1);
        secondTs = RxBuffer()[0];
        if (pal_SetTS(secondTs)) { second = ResetCard(1) && RxBuffer()[0] == 0x3F; }
        firstAgain = pal_EnableSimCard(0);
    });
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_EQ(secondTs, 0x03);
    EXPECT_TRUE(firstAgain);
    // Back on slot 0: its own rate and convention, the switch on slot 0, both supplies kept.
    EXPECT_EQ(hwp_simIf->clkDiv & 0x1FFu, 63u);
    EXPECT_EQ(hal_SimGetDataConvFormat(), 2);
    EXPECT_EQ(chip.Model<sim::SimIfModel>().SelectedSlots(), 1u);
    EXPECT_EQ(doubles::g_pmdSim.classes.back(), (std::vector<int>{2, 2, 3, 3}));
}

// Switching back is no reset: the first card, left started, answers the next command even
// after the interface's settings for it were written again.
TEST_F(PalSimTest, ASwitchBackFindsTheCardWhereItWasLeft)
{
    UINT8 first = 0;
    std::vector<UINT32> reports;
    Run([&] {
        Open();
        ResetCard(0);
        hal_SimRegReset();
        ResetCard(1);
        hal_SimRegReset();
        pal_EnableSimCard(0);
        pal_SimSetClockStopMode(HAL_SIM_CLOCK_STOP_L);   // the card's own mode, as its first STATUS told
        const std::size_t before = g_reports.size();
        static const UINT8 status[5] = {0xA0, 0xF2, 0x00, 0x00, 0x16};
        hal_SimTxByteRxByte(5, status, 0x16 + 3, RxBuffer(), FALSE);
        while (g_reports.size() == before) { hwp_sysIrq->cpuSleep = 1; }
        first = RxBuffer()[0];
        reports.assign(g_reports.begin() + static_cast<long>(before), g_reports.end());
    });
    EXPECT_EQ(chip.Model<sim::SimIfModel>().Card(0)->Log().size(), 1u);
    EXPECT_EQ(first, 0xF2);   // the procedure byte, not an answer to reset
    EXPECT_EQ(reports, std::vector<UINT32>{1u << 4});   // the bytes came, nothing else
}

TEST_F(PalSimTest, ARefusedSwitchIsReported)
{
    doubles::g_pmdSim.refuseSelect = true;
    BOOL enabled = TRUE;
    Run([&] {
        Open();
        enabled = pal_EnableSimCard(1);
    });
    EXPECT_EQ(enabled, FALSE);
}

}  // namespace
