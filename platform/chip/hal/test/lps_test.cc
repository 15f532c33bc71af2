#include <algorithm>
#include <string>
#include <vector>

#include "hal_fixture.h"
#include "hal_lps.h"
#include "hal_tcu.h"
#include "hal_timers.h"
#include "sim/models/tcu_model.h"
#include "tcu.h"

namespace {
std::vector<std::string> g_steps;     // what the deep sleep asked of the drivers above
std::vector<sim::Time> g_frames;      // frame interrupts

const HAL_LPS_SLEEP_HOOKS_T kHooks{
    .xcvSleep = [](UINT8 mode) { g_steps.push_back("xcv sleep " + std::to_string(mode)); },
    .xcvWakeUp = [] { g_steps.push_back("xcv wake"); },
    .enterDeepSleepStep1 = [] { g_steps.push_back("enter 1"); },
    .enterDeepSleepStep2 = [] { g_steps.push_back("enter 2"); },
    .exitDeepSleepStep1 = [] { g_steps.push_back("exit 1"); },
    .exitDeepSleepStep2 = [] { g_steps.push_back("exit 2"); },
};

// A window of 2 s, whose count is already 16.16; the flows use 31 ms windows.
constexpr UINT8 kExactAccuracy = 16;
constexpr UINT8 kQuickAccuracy = 10;

void OpenLps(UINT8 accuracy = kQuickAccuracy)
{
    const HAL_LPS_CONFIG_T cfg{.puTimings = 0x0302, .puCtrl = 0x3300, .lpsWakeUpFrameNbr = 0, .lpsAccuracy = accuracy};
    hal_LpsOpen(&cfg);
}

void StartFrames()
{
    hwp_sysIrq->maskSet = 1u << 2;
    hal_FintIrqSetMask(TRUE);
    hal_TcuSetWrap(TCU_GSM_FRAME_WRAP);
    hal_TcuStart(0);
}

// Runs calibration steps once per frame until the running one has ended.
void CalibrateOnce()
{
    hal_LpsCalibrate();
    while (g_halLpsCtx.lpsState == HAL_LPS_CALIB_RUNNING) {
        hwp_sysIrq->cpuSleep = 1;
        hal_LpsCalibrate();
    }
}

// The frames running and the LPS calibrated (two measurements that agree), skips allowed.
void StartCalibrated()
{
    OpenLps();
    StartFrames();
    CalibrateOnce();
    CalibrateOnce();
    ASSERT_EQ(g_halLpsCtx.lpsState, UINT32{HAL_LPS_CALIBRATED});
    hal_LpsAllowSkipFrame(TRUE, 0);
}

// Sleeps the processor lightly until the next frame interrupt.
void WaitFrame()
{
    const std::size_t frame = g_frames.size();
    while (g_frames.size() == frame) { hwp_sysIrq->cpuSleep = 1; }
}

class LpsTest : public HalTest {
protected:
    LpsTest()
    {
        g_steps.clear();
        g_frames.clear();
        g_halLpsForceNoSleep = 0;
        g_halLpsSleptBefore = FALSE;
        hal_RegisterLpsSleepHooks(&kHooks);
        hal_FintIrqSetHandler([] { g_frames.push_back(sim::Chip::Current().Now()); });
    }
    ~LpsTest() override { hal_RegisterLpsSleepHooks(nullptr); }
    sim::TcuModel& tcu() { return chip.Model<sim::TcuModel>(); }
};

}  // namespace

TEST_F(LpsTest, SkipRequestsAreBoundedAndNeedTheFramesPermission)
{
    struct Case { const char* what; BOOL allowed; UINT16 asked; BOOL granted; UINT16 recorded; };
    const Case cases[] = {
        {"3 frames are too few to sleep",     TRUE,  3,    FALSE, 0},
        {"4 frames are the fewest granted",    TRUE,  4,    TRUE,  4},
        {"1000 frames are recorded as 512",    TRUE,  1000, TRUE,  512},
        {"a frame that forbids it skips none", FALSE, 100,  FALSE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&] {
            OpenLps();
            hal_LpsAllowSkipFrame(c.allowed, 0);
            EXPECT_EQ(hal_LpsSkipFrame(c.asked), c.granted);
            EXPECT_EQ(g_halLpsCtx.lpsSkipFrameNumber, c.recorded);
            if (c.granted) { EXPECT_EQ(hwp_tcu->lpsSkipCounts & 0x3FFu, c.recorded - 1u); }
            // A recorded skip is read once (the LPS's count, none here: the TCU kept the frames);
            // without one a frame has passed.
            if (c.granted) { EXPECT_EQ(hal_LpsGetElapsedFrames(), 0u); }
            EXPECT_EQ(hal_LpsGetElapsedFrames(), 1u);
        }, sim::Seconds(1));
    }
}

TEST_F(LpsTest, CalibratesOnlyWhenTwoMeasurementsInARowAgree)
{
    struct Case { const char* what; std::int32_t secondOffset; UINT32 state; };
    const Case cases[] = {
        {"5 apart: measure again", 5, HAL_LPS_IDLE},
        {"4 apart: calibrated",    4, HAL_LPS_CALIBRATED},
        {"4 below: calibrated",   -4, HAL_LPS_CALIBRATED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tcu().SetCalibrationOffset(0);
        Run([&] {
            OpenLps(kExactAccuracy);
            StartFrames();
            CalibrateOnce();                       // the first has nothing to agree with
            EXPECT_EQ(g_halLpsCtx.lpsState, UINT32{HAL_LPS_IDLE});
            EXPECT_EQ(g_halLpsCtx.lpsRateLast, 52'000'000u);   // 26 MHz / 32768 Hz in 16.16
            tcu().SetCalibrationOffset(c.secondOffset);
            CalibrateOnce();
            EXPECT_EQ(g_halLpsCtx.lpsState, c.state);
            EXPECT_EQ(g_halLpsCtx.lpsRate, c.state == HAL_LPS_CALIBRATED ? 52'000'000u + c.secondOffset : 0u);
            EXPECT_EQ(hwp_tcu->lpsCtrl & 0x31u, 0u);  // the calibration bits are down again
        }, sim::Seconds(10));
    }
}

TEST_F(LpsTest, SleepIsDeepOnlyWithTheMemoryClockLowAndNoHostWord)
{
    struct Case { const char* what; BOOL memHigh; UINT32 noSleep; bool deep; bool halted; };
    const Case cases[] = {
        {"memory clock high: a halt only", TRUE,  0, false, true},
        {"memory clock low: deep sleep",   FALSE, 0, true,  true},
        {"the host's no-sleep word",       FALSE, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_steps.clear();
        g_halLpsSleptBefore = FALSE;
        g_halLpsForceNoSleep = c.noSleep;
        const BOOL savedMem = g_halSysCondition.ddrIsHighFreq;
        g_halSysCondition.ddrIsHighFreq = c.memHigh;
        sim::Time before = 0;
        sim::Time after = 0;
        Run([&] {
            OpenLps();                             // the TCU stopped: the LPS keeps no frame
            EXPECT_EQ(hal_LpsReady(), c.memHigh ? FALSE : TRUE);
            hal_TimTickOpen();
            hal_TimSetExpirationTime(16);          // the wake-up: one OS timer interrupt
            before = sim::Chip::Current().Now();
            hal_LpsSleep();
            after = sim::Chip::Current().Now();
        }, sim::Seconds(1));
        g_halSysCondition.ddrIsHighFreq = savedMem;
        g_halLpsForceNoSleep = 0;
        EXPECT_TRUE(g_halLpsSleptBefore);
        EXPECT_EQ(!g_steps.empty(), c.deep);
        EXPECT_EQ(after - before >= sim::Ticks(16) / 2, c.halted);
        if (c.deep) {
            EXPECT_EQ(g_steps, (std::vector<std::string>{"xcv sleep 2", "enter 1", "enter 2", "exit 1", "exit 2", "xcv wake"}));
        }
    }
}

// A calibrated skip of 40 frames: the LPS takes the frame over, the processor sleeps deeply across
// the frames with one simulated event, and the frame interrupt comes back 40 frames after the last.
TEST_F(LpsTest, ACalibratedSkipSleepsDeeplyAcrossTheFramesAndCountsThem)
{
    g_halSysCondition.ddrIsHighFreq = FALSE;
    UINT32 elapsed = 0;
    std::uint64_t wrapsBefore = 0;
    Run([&] {
        StartCalibrated();
        WaitFrame();   // just after a frame start
        wrapsBefore = tcu().Wraps();
        ASSERT_TRUE(hal_LpsSkipFrame(40));
        EXPECT_TRUE(hal_LpsFrameSkipping());
        const std::size_t last = g_frames.size();
        while (g_frames.size() == last) { hal_LpsSleep(); }   // the idle task's loop
        elapsed = hal_LpsGetElapsedFrames();
        WaitFrame();
    }, sim::Seconds(10));
    g_halSysCondition.ddrIsHighFreq = TRUE;
    EXPECT_EQ(elapsed, 40u);
    EXPECT_EQ(tcu().SkipsDone(), 1u);
    EXPECT_EQ(tcu().Wraps() - wrapsBefore, 41u);   // the 40 frames and the one after
    EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "enter 1"), 1);
    ASSERT_GE(g_frames.size(), 3u);
    const std::size_t n = g_frames.size();
    // The LPS kept the frames' phase across the cut: the interrupt back comes 40 whole frames
    // after the last one (served once the power-up is done, a few hundred quarter bits later).
    EXPECT_GE(g_frames[n - 2] - g_frames[n - 3], sim::QuarterBits(40 * 5000));
    EXPECT_LT(g_frames[n - 2] - g_frames[n - 3], sim::QuarterBits(40 * 5000 + 1000));
    EXPECT_EQ(hwp_tcu->wrap, TCU_GSM_FRAME_WRAP);
    EXPECT_EQ(g_halLpsCtx.lpsSkipFrameNumber, 0u);
}

// Layer 1 asks for a skip at the end of a frame and, woken by a request in the same frame, takes
// it back before the LPS took the frame over. Nothing was skipped: the frame goes on to its
// normal end, and the count read at the next frame interrupt is that frame's, not the one left
// by the skip before (which would move layer 1's frame number that far ahead of the cell's).
TEST_F(LpsTest, ASkipTakenBackBeforeTheTakeOverCountsNoFramesOfTheSkipBefore)
{
    g_halSysCondition.ddrIsHighFreq = FALSE;
    UINT32 first = 0;
    UINT32 second = 0;
    std::size_t backAt = 0;
    Run([&] {
        StartCalibrated();
        WaitFrame();
        ASSERT_TRUE(hal_LpsSkipFrame(21));
        const std::size_t frame = g_frames.size();
        while (g_frames.size() == frame) { hal_LpsSleep(); }
        first = hal_LpsGetElapsedFrames();
        WaitFrame();
        ASSERT_TRUE(hal_LpsSkipFrame(5));
        hal_LpsResumeFrame();   // at once: the frame is not handed over yet
        backAt = g_frames.size();
        WaitFrame();
        second = hal_LpsGetElapsedFrames();
        WaitFrame();
    }, sim::Seconds(10));
    g_halSysCondition.ddrIsHighFreq = TRUE;
    EXPECT_EQ(first, 21u);
    EXPECT_LE(second, 1u);   // layer 1 counts a resume within the frame as one frame
    ASSERT_GE(g_frames.size(), backAt + 2);
    // The frames keep their phase and length: the frame taken back ends where a whole one would
    // (each interrupt served a few quarter bits after its boundary).
    for (std::size_t i : {backAt, backAt + 1}) {
        EXPECT_GT(g_frames[i] - g_frames[i - 1], sim::QuarterBits(5000 - 20)) << "frame " << i;
        EXPECT_LT(g_frames[i] - g_frames[i - 1], sim::QuarterBits(5000 + 20)) << "frame " << i;
    }
    EXPECT_EQ(hwp_tcu->wrap, TCU_GSM_FRAME_WRAP);
}

// The kernel's next timer falls due 50 ms into a calibrated skip of 40 frames (185 ms). Aligned,
// the processor sleeps deeply across the skip once and the timer is served at the wake-up, with
// the OS timer's interrupt back for what follows; not aligned, the timer wakes the processor on
// its own and the rest of the skip is slept again.
TEST_F(LpsTest, AKernelTimerDueInASkipIsServedAtTheWakeUpWhenAligned)
{
    static std::vector<sim::Time> ticks;
    constexpr UINT32 kDue = 819;   // 50 ms
    struct Case { const char* what; BOOL align; bool atWakeUp; long deepSleeps; };
    const Case cases[] = {
        {"aligned: served at the wake-up",       TRUE,  true,  1},
        {"not aligned: wakes the processor",     FALSE, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ticks.clear();
        g_steps.clear();
        g_halSysCondition.ddrIsHighFreq = FALSE;
        sim::Time skipStart = 0;
        sim::Time wokenAt = 0;
        std::size_t ticksAtWakeUp = 0;
        Run([&] {
            StartCalibrated();
            hal_LpsForceOsTimAlignEnable(c.align);
            hal_TimTickOpen();
            hal_TimSetOsTickHandler([] { ticks.push_back(sim::Chip::Current().Now()); });
            WaitFrame();
            ASSERT_TRUE(hal_LpsSkipFrame(40));
            skipStart = sim::Chip::Current().Now();
            hal_TimSetExpirationTime(kDue);
            const std::size_t last = g_frames.size();
            while (g_frames.size() == last) { hal_LpsSleep(); }   // the idle task's loop
            wokenAt = g_frames.back();
            (void)hal_LpsGetElapsedFrames();
            ticksAtWakeUp = ticks.size();
            hal_TimSetExpirationTime(16);   // the OS timer's own interrupt serves the next one
            while (ticks.size() == ticksAtWakeUp) { WaitForInterrupt(); }
        }, sim::Seconds(10));
        g_halSysCondition.ddrIsHighFreq = TRUE;
        hal_LpsForceOsTimAlignEnable(FALSE);
        hal_TimSetOsTickHandler(nullptr);
        ASSERT_GE(ticksAtWakeUp, 1u);
        EXPECT_EQ(std::count(g_steps.begin(), g_steps.end(), "enter 1"), c.deepSleeps);
        if (c.atWakeUp) {
            EXPECT_EQ(ticksAtWakeUp, 1u);
            EXPECT_GE(ticks[0] - skipStart, sim::QuarterBits(39 * 5000));
            EXPECT_LT(ticks[0] - wokenAt, sim::Ticks(1));   // with the frames' return
        } else {
            EXPECT_GE(ticks[0] - skipStart, sim::Ticks(kDue));
            EXPECT_LT(ticks[0] - skipStart, sim::Ticks(kDue + 16));
        }
        EXPECT_GT(ticks.size(), ticksAtWakeUp);
    }
}
