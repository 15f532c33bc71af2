/*
 * Tests the real-time clock calls of the HAL against the RTC model: setting and reading the time,
 * refusing bad values, pending and stuck commands, and the alarm as an interrupt and as a power-on
 * cause. The calls run inside Run on the simulated processor, while stuck bits and board state are
 * mostly arranged from outside. The clock's state belongs to the board, not the chip, which lets
 * the last test switch one chip off and carry on with another. Up time is counted in ticks of
 * 1/16384 s.
 */
#include <memory>

#include "hal_fixture.h"
#include "hal_timers.h"
#include "hal_rtc.h"
#include "rtc.h"
#include "sim/models/rtc_model.h"
#include "sim/models/sysctrl_model.h"
#include "sim/models/timer_model.h"
#include "sys_ctrl.h"

namespace {

constexpr unsigned kRtcLine = 11;
// Thursday 29 February 2024, 23:59:58 (week days counted from Sunday 0).
constexpr HAL_TIM_RTC_TIME_T kLeapEve {58, 59, 23, 29, 2, 24, 4};

bool Same(const HAL_TIM_RTC_TIME_T& a, const HAL_TIM_RTC_TIME_T& b)
{
    return a.sec == b.sec && a.min == b.min && a.hour == b.hour && a.day == b.day && a.month == b.month &&
           a.year == b.year && a.wDay == b.wDay;
}

// The alarm handler takes no argument, so it reports through globals. They outlive a test, and the
// fixture's constructor therefore resets the count.
int g_alarms = 0;
UINT32 g_alarmAt = 0;
void OnAlarm() { ++g_alarms; g_alarmAt = hal_TimGetUpTime(); }

class RtcTest : public HalTest {
protected:
    RtcTest() { g_alarms = 0; hal_TimRtcAlarmIrqSetHandler(OnAlarm); }
    HAL_TIM_RTC_TIME_T Now()
    {
        HAL_TIM_RTC_TIME_T t {};
        // EXPECT is needed here because a failing ASSERT returns without a value, which a function
        // returning the time cannot do. After a failure the caller gets whatever t holds, zeros
        // unless the call wrote to it.
        EXPECT_EQ(hal_TimRtcGetTime(&t), HAL_ERR_NO);
        return t;
    }
};

// First of the file: the first read since the program started waits for the clock's tick.
TEST_F(RtcTest, TheFirstReadAfterAStartWaitsAtMostUntil1point2SecondsOfUpTime)
{
    board.rtc.programmed = true;                 // set by an earlier run
    // 19000 / 16384 is 1.16 s, just short of the 1.2 s limit, which is 1.2 * 16384 = 19660 ticks.
    // The upper bound below allows 327 ticks more, about 20 ms.
    chip.Model<sim::TimerModel>().SetUpTime(19000);               // the module has been up for 1.16 s
    Run([] {
        HAL_TIM_RTC_TIME_T t;
        ASSERT_EQ(hal_TimRtcGetTime(&t), HAL_ERR_NO);
        EXPECT_LE(hal_TimGetUpTime(), 19660u + 327u);
        EXPECT_GE(hal_TimGetUpTime(), 19660u);   // the clock's next second was further away
    });
}

TEST_F(RtcTest, TheClockRunsTheTimeItWasSetThroughTheLeapDay)
{
    Run([this] {
        HAL_TIM_RTC_TIME_T t;
        EXPECT_TRUE(hal_TimRtcNotProgrammed());
        EXPECT_EQ(hal_TimRtcGetTime(&t), HAL_ERR_TIM_RTC_NOT_VALID);
        ASSERT_EQ(hal_TimRtcSetTime(&kLeapEve), HAL_ERR_NO);
        EXPECT_TRUE(Same(Now(), kLeapEve)) << "read at once after the set";
        EXPECT_FALSE(hal_TimRtcNotProgrammed());
        // Two seconds after 23:59:58 is midnight, so this one step carries through seconds,
        // minutes, hours, day and month, and the week day goes from 4 to 5.
        hal_TimDelay(2 * HAL_TICK1S);
        EXPECT_TRUE(Same(Now(), HAL_TIM_RTC_TIME_T{0, 0, 0, 1, 3, 24, 5}));    // Friday 1 March
    });
}

struct BadTimeCase { const char* what; HAL_TIM_RTC_TIME_T time; };
// Fields run from seconds up to year and week day, with years counted from 2000. Each row has one
// value out of range. 2100 divides by 100 but not by 400, so it is no leap year and has no 29
// February.
const BadTimeCase kBadTimes[] = {
    {"second 60",               {60, 0, 0, 1, 1, 24, 1}},
    {"minute 60",               {0, 60, 0, 1, 1, 24, 1}},
    {"hour 24",                 {0, 0, 24, 1, 1, 24, 1}},
    {"day 0",                   {0, 0, 0, 0, 1, 24, 1}},
    {"30 February 2024",        {0, 0, 0, 30, 2, 24, 1}},
    {"29 February 2100",        {0, 0, 0, 29, 2, 100, 1}},
    {"31 April",                {0, 0, 0, 31, 4, 24, 1}},
    {"month 0",                 {0, 0, 0, 1, 0, 24, 1}},
    {"month 13",                {0, 0, 0, 1, 13, 24, 1}},
    {"year 2128",               {0, 0, 0, 1, 1, 128, 1}},
    {"week day 8",              {0, 0, 0, 1, 1, 24, 8}},
};

TEST_F(RtcTest, TimesOutOfRangeAreRefusedAndChangeNothing)
{
    Run([] {
        for (const BadTimeCase& c : kBadTimes) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(hal_TimRtcSetTime(&c.time), HAL_ERR_BAD_PARAMETER);
            EXPECT_EQ(hal_TimRtcSetAlarm(&c.time), HAL_ERR_BAD_PARAMETER);
        }
        EXPECT_EQ(hal_TimRtcSetTime(nullptr), HAL_ERR_BAD_PARAMETER);
        EXPECT_EQ(hal_TimRtcGetTime(nullptr), HAL_ERR_BAD_PARAMETER);
        EXPECT_TRUE(hal_TimRtcNotProgrammed());
        // No load command was given, so the refusal came before the clock was touched.
        EXPECT_EQ(static_cast<UINT32>(hwp_rtc->cmd), 0u);
    });
    EXPECT_EQ(board.rtc.alarm, -1);
}

TEST_F(RtcTest, ALoadStillPendingMakesTheNextOneBusy)
{
    Run([] {
        // Sets both load bits directly, as if earlier loads were still under way, and calls the
        // driver at once, before the clock has had time to take them.
        hwp_rtc->cmd = RTC_CMD_LOAD_TIME | RTC_CMD_LOAD_ALARM;
        EXPECT_EQ(hal_TimRtcSetTime(&kLeapEve), HAL_ERR_RESOURCE_BUSY);
        EXPECT_EQ(hal_TimRtcSetAlarm(&kLeapEve), HAL_ERR_RESOURCE_BUSY);
    });
}

// A clock that never takes a command (a stuck model bit): enabling the alarm, which has no error
// to give, stops the system with the register named within the command bound; setting the time
// is refused with a time-out.
TEST_F(RtcTest, AnAlarmCommandTheClockNeverTakesIsFatalWithTheRegisterNamed)
{
    chip.Model<sim::RtcModel>().StickBits(offsetof(HWP_RTC_T, cmd), RTC_CMD_ALARM_BUSY, RTC_CMD_ALARM_BUSY);
    const auto result = Run([] { hal_TimRtcAlarmEnable(); });
    EXPECT_ASSERTED(result, "RTC command: alarm not busy");
    // The time can be compared without a start value because this is the only run on the test's
    // chip.
    EXPECT_LE(result.at, sim::Ticks(8 + 2));
}

TEST_F(RtcTest, ALoadTheClockNeverTakesIsATimeOut)
{
    const auto result = Run([this] {
        // The status goes on saying that the clock is not programmed, so the driver never sees its
        // load take effect. Unlike the alarm enable, this call can return an error, and the run
        // must end normally.
        chip.Model<sim::RtcModel>().StickBits(offsetof(HWP_RTC_T, status), RTC_STATUS_NOT_PROG, RTC_STATUS_NOT_PROG);
        const UINT32 start = hal_TimGetUpTime();
        EXPECT_EQ(hal_TimRtcSetTime(&kLeapEve), HAL_ERR_RESOURCE_TIMEOUT);
        EXPECT_LE(hal_TimGetUpTime() - start, 8u + 1u);
    });
    EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

TEST_F(RtcTest, TheAlarmInterruptComesAtItsSecondAndNotBefore)
{
    Run([this] {
        hwp_sysIrq->maskSet = 1u << kRtcLine;
        ASSERT_EQ(hal_TimRtcSetTime(&kLeapEve), HAL_ERR_NO);
        const UINT32 set = hal_TimGetUpTime();
        const HAL_TIM_RTC_TIME_T alarm {8, 0, 0, 1, 3, 24, 5};          // 10 s later
        ASSERT_EQ(hal_TimRtcSetAlarm(&alarm), HAL_ERR_NO);
        hal_TimRtcAlarmEnable();
        // The alarm is due 10 s after the time set, from 23:59:58 to 00:00:08. Stopping two ticks
        // short shows that it does not come early.
        hal_TimDelay(10 * HAL_TICK1S - 2);
        EXPECT_EQ(g_alarms, 0);
        // Loops because a wake-up need not be the alarm's. If the alarm never came, the run's
        // limit of 20 s would end the wait.
        while (g_alarms == 0) { WaitForInterrupt(); }
        // The up time was read after the set returned, when the clock was already running, so the
        // interval cannot exceed 10 s.
        EXPECT_LE(g_alarmAt - set, 10u * HAL_TICK1S);
        EXPECT_FALSE(static_cast<UINT32>(hwp_rtc->status) & RTC_STATUS_ALARM) << "cause cleared";
    }, sim::Seconds(20));
    EXPECT_EQ(g_alarms, 1);
}

TEST_F(RtcTest, AnAlarmSwitchesTheModuleOnWithTheAlarmCause)
{
    const HAL_TIM_RTC_TIME_T alarm {0, 0, 8, 1, 3, 24, 5};               // 8:00 the next morning
    // The module runs on a chip of its own, which goes when it switches off.
    auto first = std::make_unique<sim::Chip>(board);
    const sim::RunResult off = first->Run([&alarm] {
        ASSERT_EQ(hal_TimRtcSetTime(&kLeapEve), HAL_ERR_NO);
        ASSERT_EQ(hal_TimRtcSetAlarm(&alarm), HAL_ERR_NO);
        hal_TimRtcAlarmEnable();
        // Gives the clock a tick to act on the enable before the power goes.
        hal_TimDelay(1);
        // The unlock has to come before the write to wakeup that switches the module off.
        hwp_sysCtrl->regLock = SYS_CTRL_UNLOCK;
        hwp_sysCtrl->wakeup = 0;                                     // switched off
    }, sim::Seconds(1));
    ASSERT_EQ(off.reason, sim::StopReason::PowerOff);
    // The first chip is destroyed before the second is built on the same board, which still holds
    // the time and the alarm.
    first.reset();

    // Brings the board to the moment of its alarm. It answers false when no alarm lies ahead, as
    // the last check expects.
    ASSERT_TRUE(sim::RtcModel::PowerOnByAlarm(board));
    sim::Chip next(board);
    EXPECT_EQ(next.Model<sim::SysCtrlModel>().Word(offsetof(HWP_SYS_CTRL_T, resetCause)) & SYS_CTRL_RESET_CAUSE_ALARM,
              SYS_CTRL_RESET_CAUSE_ALARM);
    // Interrupts on the new chip must reach the HAL's dispatcher, or the handler registered by the
    // fixture would not be called.
    hal_CpuSetIrqEntry(&hal_IrqDispatch);
    next.Run([] {
        hwp_sysIrq->maskSet = 1u << kRtcLine;      // the alarm's cause waits for its handler
        hal_TimDelay(1);
        HAL_TIM_RTC_TIME_T t;
        ASSERT_EQ(hal_TimRtcGetTime(&t), HAL_ERR_NO);
        // One tick after power-on the clock still shows the alarm's own second.
        EXPECT_TRUE(Same(t, HAL_TIM_RTC_TIME_T{0, 0, 8, 1, 3, 24, 5}));
    }, sim::Seconds(1));
    EXPECT_EQ(g_alarms, 1);
    EXPECT_FALSE(sim::RtcModel::PowerOnByAlarm(board)) << "no alarm left ahead";
}

}  // namespace
