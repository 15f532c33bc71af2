// Kernel timers on the OS timer's tick base (and the frame base driven by hand), in simulated
// time: due order, exact expiry, stopping before and after expiry, restart and the SIM bits.
#include <string>
#include <vector>

#include "hal_timers.h"
#include "kernel_test.h"
#include "sim/models/timer_model.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxr_tksd.h"
#include "sxs_io.h"

namespace {

using TimerTest = KernelTest;
using sx_sim::StartTask;

constexpr u32 kLayerTimer = 0x40058001;   // a stack timer: bit 30, mailbox 5, timer 1
u8 g_timerMbx;
u32 g_start;

u32 Since() { return hal_TimGetUpTime() - g_start; }

// Receives timer events and notes "<word 0 in hex>@<ticks since g_start>".
void Collect(void*)
{
    for (;;) {
        u32 evt[4];
        (void)sxr_Wait(evt, g_timerMbx);
        char line[32];
        std::snprintf(line, sizeof line, "%x@%u", evt[0], Since());
        Note(line);
    }
}

void StartCollector()
{
    g_timerMbx = sxr_NewMailBox();
    StartTask("Collector", 20, Collect);
}

// Runs `body` as a task of lower priority than the collector, from g_start.
void Scenario(void (*body)(void*))
{
    StartCollector();
    StartTask("Layer", 50, body);
}

// Waits for the next tick and starts the scenario's clock there, so that timers started next
// are armed in the same tick.
void StartClock()
{
    sxr_Sleep(1);
    g_start = hal_TimGetUpTime();
}

void StartStackTimer(u32 period, u32 id, u32 data = 0) { sxs_StartTimer(period, id, reinterpret_cast<void*>(data), FALSE, g_timerMbx); }

TEST_F(TimerTest, TimersAreDeliveredInDueOrderAndNeverEarly)
{
    RunTasks([] {
        Scenario([](void*) {
            StartClock();
            StartStackTimer(100, 1);
            StartStackTimer(50, 2);
            StartStackTimer(100, 3);
        });
    });
    // Of two timers due together, the one started later comes first.
    EXPECT_EQ(Log(), (std::vector<std::string>{"2@50", "3@100", "1@100"}));
}

TEST_F(TimerTest, TimerArmedNearTheUpTimeWrapExpiresOnTime)
{
    chip.Model<sim::TimerModel>().SetUpTime(0xFFFFFFF0u);
    RunTasks([] {
        Scenario([](void*) {
            StartClock();
            StartStackTimer(100, 1);
            StartStackTimer(16, 2);
        });
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{"2@16", "1@100"}));
}

// The OS timer counts 24 bits (about 1024 s): a longer timer is re-armed for the rest.
TEST_F(TimerTest, TimerLongerThanTheOsTimerCountIsDeliveredOnTime)
{
    const sim::RunResult r = sx_sim::RunKernel(chip, [] {
        Scenario([](void*) {
            StartClock();
            StartStackTimer(0x1000000 + 100, 1);
            StartStackTimer(7, 2);
        });
    }, sim::Seconds(2000));
    EXPECT_TRUE(sx_sim::WentQuiet(r));
    EXPECT_EQ(Log(), (std::vector<std::string>{"2@7", "1@16777316"}));
}

// Layer (priority 50) busy-waits while the tick interrupt posts the collector's event: the
// collector (priority 20) runs when the interrupt ends, in the middle of the busy wait.
TEST_F(TimerTest, TaskMadeReadyByTheTickRunsWhenTheInterruptEnds)
{
    RunTasks([] {
        Scenario([](void*) {
            StartClock();
            StartStackTimer(50, 1);
            hal_TimDelay(100);
            Note("busy wait over");
        });
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{"1@50", "busy wait over"}));
}

TEST_F(TimerTest, StoppingAnExpiredTimerRemovesItsEventFromTheMailbox)
{
    RunTasks([] {
        g_timerMbx = sxr_NewMailBox();
        StartTask("Layer", 50, [](void*) {
            g_start = hal_TimGetUpTime();
            sxs_StartTimer(10, kLayerTimer, reinterpret_cast<void*>(7), FALSE, g_timerMbx);
            hal_TimDelay(20);   // the event waits in the layer's own mailbox now
            EXPECT_TRUE(sxr_SbxHot(g_timerMbx));
            EXPECT_EQ(sxs_ExistTimer(kLayerTimer), 0xFFFFFFFFu);
            EXPECT_TRUE(sxs_StopTimer(kLayerTimer, reinterpret_cast<void*>(7), g_timerMbx));
            EXPECT_FALSE(sxr_SbxHot(g_timerMbx));
            EXPECT_FALSE(sxs_StopTimer(kLayerTimer, reinterpret_cast<void*>(7), g_timerMbx));
            sxs_StartTimer(5, kLayerTimer + 1, nullptr, FALSE, g_timerMbx);
            Collect(nullptr);
        });
    });
    EXPECT_EQ(Log(), std::vector<std::string>{"40058002@25"});
}

TEST_F(TimerTest, StoppingAMailboxTimerAfterItExpiredRemovesItsEvent)
{
    sx_sim::RunBoot(chip, [] {
        g_timerMbx = sxr_NewMailBox();
        u32 evt[3] = {0x40050001, 2, 3};
        sxr_StartMbxTimer(10, evt, g_timerMbx, SXR_REGULAR_TIMER);
        EXPECT_TRUE(sxr_StopMbxTimer(evt, g_timerMbx, SXR_REGULAR_TIMER)) << "stopped while pending";
        sxr_StartMbxTimer(10, evt, g_timerMbx, SXR_REGULAR_TIMER);
        hal_TimDelay(20);
        EXPECT_TRUE(sxr_SbxHot(g_timerMbx));
        EXPECT_TRUE(sxr_StopMbxTimer(evt, g_timerMbx, SXR_REGULAR_TIMER)) << "its event removed";
        EXPECT_FALSE(sxr_SbxHot(g_timerMbx));
        EXPECT_FALSE(sxr_StopMbxTimer(evt, g_timerMbx, SXR_REGULAR_TIMER));
    });
}

void SecondDue(void*) { Note("second delivered"); }

// Both function timers expire in the same tick; the first delivered stops the second, which is
// then skipped, and a stack timer of the same tick likewise never posts its event.
TEST_F(TimerTest, TimerStoppedByAnotherDeliveryOfTheSameTickIsNotDelivered)
{
    RunTasks([] {
        Scenario([](void*) {
            StartClock();
            StartStackTimer(10, kLayerTimer);
            _sxr_StartFunctionTimer(10, SecondDue, nullptr, 0, SXR_REGULAR_TIMER);
            _sxr_StartFunctionTimer(10, [](void*) {
                Note("first delivered");
                EXPECT_EQ(_sxr_StopFunctionTimer(SecondDue, SXR_REGULAR_TIMER), 1u);
                EXPECT_TRUE(sxs_StopTimer(kLayerTimer, nullptr, g_timerMbx));
            }, nullptr, 0, SXR_REGULAR_TIMER);
        });
    });
    EXPECT_EQ(Log(), std::vector<std::string>{"first delivered"});
}

TEST_F(TimerTest, RestartLeavesOneTimerDueAfterTheNewPeriod)
{
    RunTasks([] {
        Scenario([](void*) {
            StartClock();
            StartStackTimer(100, kLayerTimer);
            sxr_Sleep(30);
            sxs_StartTimer(100, kLayerTimer, nullptr, TRUE, g_timerMbx);
            EXPECT_EQ(sxr_CheckTimer(), 1);
            EXPECT_EQ(sxs_ExistTimer(kLayerTimer), 100u);
        });
    });
    EXPECT_EQ(Log(), std::vector<std::string>{"40058001@130"});
}

// Regression: the time left was counted from the moment the OS timer was last armed.
TEST_F(TimerTest, ExistTimerCountsTheTicksLeftFromNow)
{
    RunTasks([] {
        Scenario([](void*) {
            sxr_Sleep(1);
            StartStackTimer(100, kLayerTimer);
            StartStackTimer(300, kLayerTimer + 1);
            EXPECT_EQ(sxs_ExistTimer(kLayerTimer), 100u);
            sxr_Sleep(60);
            EXPECT_EQ(sxs_ExistTimer(kLayerTimer), 40u);
            EXPECT_EQ(sxs_ExistTimer(kLayerTimer + 1), 240u);
            EXPECT_EQ(sxr_NextTimerQuery(0xFFFF, SXR_REGULAR_TIMER), 40u);
            EXPECT_EQ(sxs_ExistTimer(kLayerTimer + 2), 0xFFFFFFFFu);
            sxs_StopAllTimer(kLayerTimer, nullptr, g_timerMbx);
            sxs_StopAllTimer(kLayerTimer + 1, nullptr, g_timerMbx);
        });
    });
    EXPECT_TRUE(Log().empty());
}

// Regression: stop and restart matched the identifier alone, so stopping one call's timer
// stopped whichever call's timer of that identifier came first.
TEST_F(TimerTest, TimersOfOneIdentifierAreStoppedAndRestartedByTheirData)
{
    RunTasks([] {
        Scenario([](void*) {
            StartClock();
            StartStackTimer(10, kLayerTimer, 1);
            StartStackTimer(20, kLayerTimer, 2);
            StartStackTimer(30, kLayerTimer, 3);
            StartStackTimer(40, kLayerTimer, 4);
            StartStackTimer(50, kLayerTimer, 4);
            EXPECT_TRUE(sxs_StopTimer(kLayerTimer, reinterpret_cast<void*>(2), g_timerMbx));
            EXPECT_FALSE(sxs_StopTimer(kLayerTimer, reinterpret_cast<void*>(9), g_timerMbx));
            sxs_StartTimer(60, kLayerTimer, reinterpret_cast<void*>(3), TRUE, g_timerMbx);
            EXPECT_TRUE(sxs_StopAllTimer(kLayerTimer, reinterpret_cast<void*>(4), g_timerMbx));
        });
    });
    // Timer 1 runs out untouched, timer 3 once after its new period; 2 and both 4s are gone.
    EXPECT_EQ(Log(), (std::vector<std::string>{"40058001@10", "40058001@60"}));
}

TEST_F(TimerTest, SameTimerOfTwoSimsDiffersInBit29AndStopsIndependently)
{
    RunTasks([] {
        Scenario([](void*) {
            StartClock();
            StartStackTimer(10, sxs_TimerIdForSim(kLayerTimer, 0));
            StartStackTimer(20, sxs_TimerIdForSim(kLayerTimer, 1));
            EXPECT_TRUE(sxs_StopTimer(sxs_TimerIdForSim(kLayerTimer, 0), nullptr, g_timerMbx));
        });
    });
    EXPECT_EQ(Log(), std::vector<std::string>{"60058001@20"});
    EXPECT_EQ(0x60058001u & SXS_TIMER_ID_MASK, kLayerTimer);
}

TEST_F(TimerTest, PlainTimerOnTheTickBaseIsReportedAndDropped)
{
    sx_sim::RunBoot(chip, [] {
        u32 ctx[3] = {0x1234, 0, 0};
        sxr_SetTimer(3, ctx, 0, SXR_REGULAR_TIMER);
        hal_TimDelay(5);
        EXPECT_STREQ(sxs_GetLastRaise(), "Timer not handled 1234");
        EXPECT_EQ(sxr_CheckTimer(), 0);
    });
}

// The frame base, advanced by hand as the frame job scheduler would.
std::vector<u32> g_frameDeliveries;
void FrameDelivery(u32* ctx) { g_frameDeliveries.push_back(ctx[0]); }
std::vector<u16> g_freed;
void RecordFree(u16 id, u32*, u8, u16) { g_freed.push_back(id); }

TEST_F(TimerTest, FrameBaseDeliversByFramesAndDeletesByKey)
{
    g_frameDeliveries.clear();
    g_freed.clear();
    sx_sim::RunBoot(chip, [] {
        sxr_InitTimer(FrameDelivery, nullptr, nullptr, SXR_FRAMED_TIMER);
        for (u32 word : {3u, 1u, 2u, 4u}) {
            u32 ctx[3] = {word, 0xAB, 0};
            sxr_SetTimer(word, ctx, static_cast<u16>(0x100 + word), SXR_FRAMED_TIMER);
        }
        const sxr_Timer_t byIdBits = {.Ctx = 0, .Msk = 0x0F00, .Id = 0x100, .Idx = 0};
        EXPECT_EQ(sxr_TimerQuery(&byIdBits, SXR_FRAMED_TIMER), 1u);
        const sxr_Timer_t byWord0 = {.Ctx = 4, .Msk = 0xFFFFFFFF, .Id = 0, .Idx = 0};
        EXPECT_TRUE(sxr_IsTimerSet(&byWord0, SXR_FRAMED_TIMER));
        u32 ctx[3] = {};
        EXPECT_EQ(sxr_DeleteComplexTimer(&byWord0, ctx, FALSE, RecordFree, SXR_FRAMED_TIMER), 1u);
        EXPECT_EQ(ctx[1], 0xABu);
        EXPECT_EQ(g_freed, std::vector<u16>{0x104});

        sxr_Tampax(1, SXR_FRAMED_TIMER);
        EXPECT_EQ(g_frameDeliveries, std::vector<u32>{1});
        const sxr_TimerEx_t word0Is2 = {.Id = 0, .IdMsk = 0, .Ctx = {2, 0, 0}, .Msk = {0xFFFFFFFF, 0, 0}};
        EXPECT_EQ(sxr_TimerExQuery(&word0Is2, SXR_FRAMED_TIMER), 1u);
        sxr_Tampax(2, SXR_FRAMED_TIMER);   // frame 3: timer 2 is a frame late
        EXPECT_EQ(g_frameDeliveries, (std::vector<u32>{1, 2, 3}));
        EXPECT_NE(std::string(sxs_GetLastRaise()).find("1 frames late"), std::string::npos);
        EXPECT_EQ(sxr_TCtx[SXR_FRAMED_TIMER].NbTimer, 0);
    });
}

const KernelTest::FatalCase kTimerMisuses[] = {
    {"period 0", [] { sxs_StartTimer(0, kLayerTimer, nullptr, FALSE, sxr_NewMailBox()); }, "with a period of 0"},
    {"201st timer",
     [] {
         g_timerMbx = sxr_NewMailBox();
         for (int i = 0; i <= SXR_NB_MAX_TIMER_ENVELOPPE; ++i) { StartStackTimer(1000, kLayerTimer); }
     },
     "No timer left"},
    {"function timer with the mailbox bit", [] { _sxr_StartFunctionTimer(5, SecondDue, nullptr, 0x8001, 0); },
     "mailbox bit"},
    {"time base 2", [] { sxr_Tampax(1, 2); }, "Bad time base 2"},
    {"base without a delivery function", [] { sxr_InitTimer(nullptr, nullptr, nullptr, 1); }, "without a delivery"},
};

TEST_F(TimerTest, MisuseStopsTheSystemWithItsMessage)
{
    ExpectEachFatal(kTimerMisuses);
}

}  // namespace
