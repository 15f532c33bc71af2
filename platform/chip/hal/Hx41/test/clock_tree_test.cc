/*
 * Drives the clock tree against a simulated system controller and checks both what the software
 * reports and what reaches the registers. The tests follow one path: a voter's wish is rounded to
 * a divider rate, the highest vote sets the system clock, and clocks derived from it are divided
 * anew. Votes and enable counts are state that each test builds up step by step, so the order of
 * calls within a test matters. The later tests look at this from outside, through the SD/MMC
 * host's sleep and wake and through the text of the dump.
 */
#include "hal_clk.h"
#include "hal_clk_tree.h"
#include "hal_sdmmc.h"
#include "sdmmc.h"
#include "hal_os_port_double.h"
#include "hal_sys.h"
#include "sim/models/sysctrl_model.h"
#include "start_fixture.h"
#include "sys_ctrl.h"

namespace {

constexpr UINT32 MHz(UINT32 n) { return n * 1000000u; }
// Reads the index straight from the simulated register, so a rate recorded in software but never
// written to the controller would be noticed.
UINT32 SysIndex(sim::Chip& chip) { return chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, cfgClkSys)); }

struct RoundCase { const char* what; UINT32 rate; UINT32 vote; };
// A vote goes up to the next rate on the list, within 26 to 312 MHz. The fractional case is 624
// MHz / 7 = 89142857.14 Hz: 89142858 lies just above it, so the answer is the next step, 624 / 6 =
// 104 MHz.
const RoundCase kRounding[] = {
    {"below the list: 26 MHz",         0,          MHz(26)},
    {"26 MHz itself",                  MHz(26),    MHz(26)},
    {"40 MHz rounds up to 52 MHz",     MHz(40),    MHz(52)},
    {"one hertz over a rate rounds up", MHz(52) + 1, MHz(78)},
    {"104 MHz exactly",                MHz(104),   MHz(104)},
    {"just over a fractional rate",    89142858,   MHz(104)},
    {"312 MHz itself",                 MHz(312),   MHz(312)},
    {"400 MHz is capped at 312 MHz",   MHz(400),   MHz(312)},
};

class ClockTreeTest : public StartTest {
protected:
    ClockTreeTest() { hal_ClkInit(); }
    // The array reference accepts exactly four characters and the terminator, so a shorter name
    // has to be padded, as in "PWM ", or it does not compile.
    clk* Clock(const char (&name)[5]) { return hal_ClkGet(HAL_FourCC(name)); }
};

TEST_F(ClockTreeTest, VotesRoundUpToTheDividerRates)
{
    for (const RoundCase& c : kRounding) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(hal_SwRoundRate(c.rate), c.vote);
    }
}

TEST_F(ClockTreeTest, SystemClockFollowsTheHighestVoteAndFallsBackToTheCrystal)
{
    clk* syst = Clock("SYST");
    ASSERT_NE(syst, nullptr);
    EXPECT_EQ(hal_ClkGetRate(syst), MHz(52));

    EXPECT_TRUE(hal_SwRequestClk(HAL_FourCC("USR1"), MHz(104)));
    EXPECT_TRUE(hal_SwRequestClk(HAL_FourCC("USR2"), MHz(200)));     // rounds to 208 MHz
    EXPECT_EQ(hal_ClkGetRate(syst), MHz(208));
    EXPECT_EQ(SysIndex(chip), 11u);
    EXPECT_EQ(g_halSysSystemFreq, MHz(208));
    EXPECT_EQ(syst->parent, Clock("APLL"));                           // above 52 MHz: the PLL

    EXPECT_TRUE(hal_SwReleaseClk(HAL_FourCC("USR2")));
    EXPECT_EQ(hal_ClkGetRate(syst), MHz(104));
    EXPECT_EQ(SysIndex(chip), 5u);

    EXPECT_TRUE(hal_SwReleaseClk(HAL_FourCC("USR1")));                // the last vote
    // SOFT stands in the tree for all votes together, so it goes off only with the last one. SYST
    // then rests at 52 MHz, not at the 26 MHz a vote may round to.
    EXPECT_FALSE(hal_ClkIsEnabled(Clock("SOFT")));
    EXPECT_EQ(hal_ClkGetRate(syst), MHz(52));
    EXPECT_EQ(SysIndex(chip), 2u);
    EXPECT_EQ(syst->parent, Clock("XTAL"));
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().LockedWrites(), 0u);                     // every write unlocked
}

TEST_F(ClockTreeTest, AVoterChangesItsVoteWithoutTakingASecondSlot)
{
    EXPECT_TRUE(hal_SwRequestClk(HAL_FourCC("USR1"), MHz(312)));
    // The lower vote must replace the first: were 312 MHz still held in another slot, it would win
    // as the highest and SYST would not fall to 78 MHz.
    EXPECT_TRUE(hal_SwRequestClk(HAL_FourCC("USR1"), MHz(78)));
    EXPECT_EQ(hal_ClkGetRate(Clock("SYST")), MHz(78));
    EXPECT_TRUE(hal_SwUserIsActive(HAL_FourCC("USR1")));
    EXPECT_FALSE(hal_SwReleaseClk(HAL_FourCC("NONE")));               // no such vote
    EXPECT_TRUE(hal_SwReleaseClk(HAL_FourCC("USR1")));
    EXPECT_FALSE(hal_SwUserIsActive(HAL_FourCC("USR1")));
}

TEST_F(ClockTreeTest, SixteenVotersFitAndTheSeventeenthIsFatal)
{
    const sim::RunResult sixteen = Run([] {
        // Adding to the top byte gives each voter an id of its own; a repeated id would only
        // change its vote and leave the table short of full.
        for (UINT32 i = 0; i < HAL_CLK_SW_USER_QTY; ++i) { (void)hal_SwRequestClk(HAL_FourCC("US00") + (i << 24), MHz(52)); }
    });
    EXPECT_EQ(sixteen.reason, sim::StopReason::Returned);
    // Relies on the votes of the run before still being held.
    const sim::RunResult seventeenth = Run([] { (void)hal_SwRequestClk(HAL_FourCC("LAST"), MHz(52)); });
    EXPECT_STOPPED_AT(seventeenth, "Too many clock users!");
}

TEST_F(ClockTreeTest, FixedClocksIgnoreRateChangesAndGatesFollowTheirUsers)
{
    clk* apll = Clock("APLL");
    // Success is reported even though the fixed rate stays as it was, so a caller has to read the
    // rate back.
    EXPECT_TRUE(hal_ClkSetRate(apll, MHz(100)));
    EXPECT_EQ(hal_ClkGetRate(apll), MHz(624));
    EXPECT_EQ(hal_ClkGet(HAL_FourCC("NONE")), nullptr);
    EXPECT_EQ(hal_ClkGetRate(nullptr), 0u);

    clk* pwm = Clock("PWM ");
    EXPECT_TRUE(hal_ClkEnable(pwm));
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, clkSet)), 1u << 29);
    // 52 MHz / 1.3 MHz - 1 = 39; after the vote for 312 MHz below, the divider must become 239 to
    // keep the output at 1.3 MHz.
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, cfgClkPwm)), MHz(52) / 1300000 - 1);
    EXPECT_TRUE(hal_SwRequestClk(HAL_FourCC("USR1"), MHz(312)));     // the PWM divider follows SYST
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, cfgClkPwm)), MHz(312) / 1300000 - 1);
    EXPECT_EQ(hal_ClkGetRate(pwm), 1300000u);
    hal_ClkDisable(pwm);
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, clkClr)), 1u << 29);
    EXPECT_FALSE(hal_ClkIsEnabled(pwm));
}

// The SD/MMC host's module clock: a user of the tree and a vote for the system clock from the
// controller's open on, let go while it sleeps between a card's operations; the card clock's
// divider follows the system clock the vote brings.
TEST_F(ClockTreeTest, TheSdmmcHostHoldsItsModuleClockOnlyWhileAwake)
{
    EXPECT_NE(Clock("SDM2"), nullptr);
    EXPECT_NE(Clock("SDIO"), nullptr);
    clk* sdmc = Clock("SDMC");
    clk* syst = Clock("SYST");

    hal_SdmmcOpen(1);
    EXPECT_TRUE(hal_ClkIsEnabled(sdmc));
    EXPECT_TRUE(hal_SwUserIsActive(HAL_FourCC("SDMC")));
    EXPECT_EQ(hal_ClkGetRate(syst), MHz(52));

    hal_SdmmcSleep();
    EXPECT_FALSE(hal_ClkIsEnabled(sdmc));
    EXPECT_FALSE(hal_SwUserIsActive(HAL_FourCC("SDMC")));

    hal_SdmmcSetClk(MHz(20));
    hal_SdmmcWakeUp();                                               // a transfer's clock
    EXPECT_TRUE(hal_ClkIsEnabled(sdmc));
    EXPECT_EQ(hal_ClkGetRate(syst), MHz(104));
    // 103999999 / 40000000 gives 2, while the 52 MHz in force before waking would give 1, so this
    // shows that the divider is worked out after the vote has raised the system clock.
    EXPECT_EQ(hwp_sdmmc->clkDivider, (MHz(104) - 1) / (2 * MHz(20)));

    hal_SdmmcSleep();
    hal_SdmmcSleep();                                                // twice lets go once
    EXPECT_FALSE(hal_ClkIsEnabled(sdmc));
    EXPECT_EQ(hal_ClkGetRate(syst), MHz(52));

    hal_SdmmcWakeUp();
    // Closing while awake, with no sleep before it, has to drop both the module clock and the
    // vote.
    hal_SdmmcClose();
    EXPECT_FALSE(hal_ClkIsEnabled(sdmc));
    EXPECT_FALSE(hal_SwUserIsActive(HAL_FourCC("SDMC")));
}

}  // namespace

TEST_F(ClockTreeTest, TheDumpShowsEachClockInUseUnderItsParentAndEachVote)
{
    ASSERT_TRUE(hal_SwRequestClk(HAL_FourCC("USR1"), MHz(104)));
    ASSERT_TRUE(hal_SwRequestClk(HAL_FourCC("USR2"), MHz(78)));
    ASSERT_TRUE(hal_ClkEnable(Clock("PWM ")));
    // The whole list is compared below, so anything traced earlier has to go first.
    os_port_double::g.traces.clear();
    hal_clk_dump();
    // Two votes still make one use of SOFT, which shows the higher of them; SYST counts two users,
    // PWM and SOFT. The number after CLK is the depth in the tree.
    EXPECT_EQ(os_port_double::g.traces, (std::vector<std::string>{
        "------------- CLOCK TREE -------------\n",
        "CLK0: APLL users= 2 624000000 Hz\n",   // each child enabled counts up its ancestors; the crystal has none
        "CLK1: SYST users= 2 104000000 Hz\n",
        "CLK2: PWM  users= 1   1300000 Hz\n",
        "CLK2: SOFT users= 1 104000000 Hz\n",
        "SWCLK: USR1 104000000 Hz\n",
        "SWCLK: USR2  78000000 Hz\n",
    }));
}
