// Block-model behaviour that the HAL's own tests do not reach.
#include <gtest/gtest.h>

#include "cs_types.h"
#include "sim/chip.h"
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
    EXPECT_EQ(chip.SysCtrl().LockedWrites(), 1u);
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

TEST(TcuModel, KeepsSlotEventsFrameAfterFrameUntilCleared)
{
    Board board;
    Chip chip(board);
    hwp_tcu->wrap = TCU_GSM_FRAME_WRAP;
    hwp_tcu->event[0] = TcuEventWord(33, 100);
    hwp_tcu->ctrl = TCU_START | 0;
    chip.Run([] { for (;;) { (void)static_cast<UINT32>(hwp_tcu->count); } }, QuarterBits(3 * 5000));
    ASSERT_EQ(chip.Tcu().Log().size(), 3u);
    for (std::size_t f = 0; f < 3; ++f) {
        EXPECT_EQ(chip.Tcu().Log()[f].frame, f);
        EXPECT_EQ(chip.Tcu().Log()[f].count, 100u);
    }
    EXPECT_EQ(chip.Tcu().Wraps(), 3u);
}

}  // namespace
}  // namespace sim
