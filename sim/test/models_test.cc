// Block-model behaviour that the HAL's own tests do not reach.
#include <gtest/gtest.h>

#include "cs_types.h"
#include "sim/chip.h"
#include "pwm.h"
#include "rtc.h"
#include "sim/models/pwm_model.h"
#include "sim/models/rtc_model.h"
#include "sim/models/serial_models.h"
#include "sim/models/sysctrl_model.h"
#include "sim/models/tcu_model.h"
#include "sys_ctrl.h"
#include "tcu.h"

namespace sim {
namespace {

TEST(SysCtrlModel, IgnoresWritesOutsideTheUnlockBracket)
{
    Board board;
    Chip chip(board);
    hwp_sysCtrl->cfgClkVoc = 5;
    EXPECT_EQ(chip.Model<sim::SysCtrlModel>().LockedWrites(), 1u);
    EXPECT_EQ(static_cast<UINT32>(hwp_sysCtrl->cfgClkVoc), 0u);
    hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
    hwp_sysCtrl->cfgClkVoc = 5;
    hwp_sysCtrl->regLock = SYS_CTRL_LOCK;
    EXPECT_EQ(static_cast<UINT32>(hwp_sysCtrl->cfgClkVoc), 5u);
}

TEST(SysCtrlModel, SoftResetAndPowerOffEndTheRunAndTheCauseReachesTheNextBoot)
{
    Board board;
    {
        Chip chip(board);
        RunResult r = chip.Run([] {
            hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
            hwp_sysCtrl->softReset = SYS_CTRL_SOFT_RESET;
        }, Seconds(1));
        EXPECT_EQ(r.reason, StopReason::Reset);
    }
    Chip next(board);
    EXPECT_EQ(static_cast<UINT32>(hwp_sysCtrl->resetCause) & 0xFFFF, SYS_CTRL_RESET_CAUSE_RESTART);

    board.chargerAttached = true;   // a charger keeps the chip powered
    RunResult held = next.Run([] {
        hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
        hwp_sysCtrl->wakeup = 0;
    }, Seconds(1));
    EXPECT_EQ(held.reason, StopReason::Returned);
    board.chargerAttached = false;
    RunResult off = next.Run([] { hwp_sysCtrl->wakeup = 0; }, Seconds(1));
    EXPECT_EQ(off.reason, StopReason::PowerOff);
}

TEST(TcuModel, LatchesTheProgrammedSlotsAtTheWrapAndFiresThemOnce)
{
    Board board;
    Chip chip(board);
    hwp_tcu->wrap = TCU_GSM_FRAME_WRAP;
    hwp_tcu->ctrl = TCU_START | 0;
    hwp_tcu->event[0] = TcuEventWord(33, 100);
    hwp_tcu->event[1] = TcuEventWord(34, 4999);
    chip.Run([] { for (;;) { (void)static_cast<UINT32>(hwp_tcu->count); } }, QuarterBits(3 * 5000));
    const auto& log = chip.Model<sim::TcuModel>().Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].frame, 1u);                   // not in the frame that programmed them
    EXPECT_EQ(log[0].count, 100u);
    EXPECT_EQ(log[1].frame, 1u);
    EXPECT_EQ(log[1].count, 4999u);                // the last count of the frame is in it
    EXPECT_EQ(static_cast<UINT32>(hwp_tcu->event[0]), TCU_EMPTY_SLOT);   // room for the next frame
    EXPECT_EQ(chip.Model<sim::TcuModel>().Wraps(), 3u);
}

// Loads the calendar through the registers and lets `later` of simulated time pass.
std::uint32_t DateAfter(Chip& chip, std::uint32_t time, std::uint32_t date, Time later)
{
    hwp_rtc->loadTime = time;
    hwp_rtc->loadDate = date;
    hwp_rtc->cmd = RTC_CMD_LOAD_TIME;
    chip.Advance(Milliseconds(1) + later);
    return hwp_rtc->curDate;
}

TEST(RtcModel, TheCalendarKnowsWhichCenturyYearsAreLeap)
{
    Board board;
    Chip chip(board);
    // 2099-12-31 23:59:59, a Thursday (4): one second later it is Friday 1 January 2100.
    EXPECT_EQ(DateAfter(chip, RtcTimeWord(23, 59, 59), RtcDateWord(99, 12, 31, 4), Seconds(1)), RtcDateWord(100, 1, 1, 5));
    // 2100 is not a leap year: 28 February is followed by 1 March.
    EXPECT_EQ(DateAfter(chip, RtcTimeWord(23, 59, 59), RtcDateWord(100, 2, 28, 0), Seconds(1)), RtcDateWord(100, 3, 1, 1));
    EXPECT_EQ(DateAfter(chip, RtcTimeWord(23, 59, 59), RtcDateWord(0, 2, 28, 1), Seconds(1)), RtcDateWord(0, 2, 29, 2));
}

TEST(RtcModel, ALoadWrittenAsTheChipGoesOffStillLandsAtItsTime)
{
    Board board;
    {
        Chip chip(board);
        chip.Advance(Seconds(10));
        hwp_rtc->loadTime = RtcTimeWord(12, 0, 0);
        hwp_rtc->loadDate = RtcDateWord(24, 6, 1, 6);
        hwp_rtc->cmd = RTC_CMD_LOAD_TIME;
    }                                           // off before the clock took the load
    board.clock += Seconds(1);                  // a second switched off
    Chip next(board);
    EXPECT_EQ(static_cast<std::uint32_t>(hwp_rtc->curTime), RtcTimeWord(12, 0, 1));
}

TEST(GpadcModel, OnlyOneSelectedChannelOfARunningConverterGivesAResult)
{
    Board board;
    Chip chip(board);
    chip.Model<sim::GpadcModel>().SetReferences(400, 600);
    chip.Model<sim::GpadcModel>().SetChannel(3, 1266);
    struct { std::uint16_t control; std::uint32_t data; } cases[] = {
        {0x1001 | 2u << 3, GPADC_DATA_READY | 500},   // channel 3 selected, converter on
        {0x1000 | 2u << 3, 0},                        // converter off
        {0x1001 | 2u << 3 | 2u << 4, 0},              // two channels: no valid selection
        {0x1001, 0},                                  // none
    };
    for (const auto& c : cases) {
        chip.Model<sim::IspiModel>().SetRegister(0, 59, c.control);
        EXPECT_EQ(static_cast<std::uint32_t>(hwp_pwm->gpadcData), c.data) << std::hex << c.control;
    }
    EXPECT_EQ(chip.Model<sim::GpadcModel>().Convert(0), 0u);        // below the range: clipped
    EXPECT_EQ(chip.Model<sim::GpadcModel>().Convert(5000), 1023u);  // above: clipped to 10 bits
}

// A block spanning two pages leaves the bus with both, its neighbour staying, and can come back.
TEST(Bus, DetachFreesTheBlocksOwnPagesOnly)
{
    struct Block : RegisterBlock {
        using RegisterBlock::RegisterBlock;
        std::uint32_t Read(std::uint32_t) override { return 0; }
        void Write(std::uint32_t, std::uint32_t) override {}
    };
    constexpr std::uint32_t kBase = 0x12FFF000u;   // the first block crosses a 16 MB region
    Block wide("wide", kBase, 0x2000);
    Block next("next", kBase + 0x2000, 0x1000);
    Bus bus;
    bus.Attach(&wide);
    bus.Attach(&next);
    bus.Detach(&wide);
    EXPECT_EQ(bus.Find(kBase), nullptr);
    EXPECT_EQ(bus.Find(kBase + 0x1FFC), nullptr);
    EXPECT_EQ(bus.Find(kBase + 0x2000), &next);
    bus.Attach(&wide);   // its pages free again: no clash
    EXPECT_EQ(bus.Find(kBase + 0x1000), &wide);
    bus.Detach(&next);
    EXPECT_EQ(bus.Find(kBase + 0x2000), nullptr);
    EXPECT_EQ(bus.Find(kBase + 0x1FFC), &wide);
}

}  // namespace
}  // namespace sim
