#include "sim/cpu.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

#include "hal_cpu.h"
#include "sim/chip.h"
#include "sim/host_heap.h"
#include "sim/models/intc_model.h"
#include "sys_irq.h"

namespace sim {
namespace {

struct CpuTest : ::testing::Test {
    Board board;
    Chip chip {board};
};

std::string g_trace;
void Ping(void* arg)
{
    auto* back = static_cast<HAL_CPU_CONTEXT_T*>(arg);
    for (;;) {
        g_trace += 'p';
        hal_CpuContextSwitch(back);
    }
}

TEST_F(CpuTest, ContextsTakeTurnsAndARunEndsWhenItsEntryReturns)
{
    g_trace.clear();
    RunResult r = chip.Run([] {
        HAL_CPU_CONTEXT_T* self = hal_CpuContextCurrent();
        HAL_CPU_CONTEXT_T* other = hal_CpuContextCreate(&Ping, self, 1024);
        for (int i = 0; i < 3; ++i) {
            g_trace += 'm';
            hal_CpuContextSwitch(other);
        }
        hal_CpuContextDelete(other);
    }, kNever);
    EXPECT_EQ(r.reason, StopReason::Returned);
    EXPECT_EQ(g_trace, "mpmpmp");
}

int g_irqs;
void CountIrq()
{
    ++g_irqs;
    hwp_sysIrq->maskClr = SYS_IRQ_ALL_LINES;   // served: stop asking
}

TEST_F(CpuTest, AnInterruptIsTakenAtTheNextRegisterAccessOnlyWhileEnabled)
{
    g_irqs = 0;
    hal_CpuSetIrqEntry(&CountIrq);
    RunResult r = chip.Run([this] {
        const UINT32 saved = hwp_sysIrq->sc;          // enter a critical section
        chip.Model<sim::IntcModel>().SetLevel(7, true);
        hwp_sysIrq->maskSet = 1u << 7;
        EXPECT_EQ(g_irqs, 0);                          // masked by the critical section
        const UINT32 nested = hwp_sysIrq->sc;          // nested section: state stays off
        hwp_sysIrq->sc = nested;
        EXPECT_EQ(g_irqs, 0);
        hwp_sysIrq->sc = saved;                        // leaving the outer one takes it
        EXPECT_EQ(g_irqs, 1);
        EXPECT_EQ(nested, 0u);
        EXPECT_EQ(saved, SYS_IRQ_SC_ENABLED);
    }, Seconds(1));
    EXPECT_EQ(r.reason, StopReason::Returned);
}

void TraceIrq()
{
    g_trace += 'i';
    hwp_sysIrq->maskClr = SYS_IRQ_ALL_LINES;
}

// A watcher that rests while the processor is halted must hear of the halt's end before any
// firmware runs, whether an interrupt ends it or the run stops in it.
TEST_F(CpuTest, TheEndOfAHaltIsToldBeforeAnyFirmwareRuns)
{
    g_trace.clear();
    hal_CpuSetIrqEntry(&TraceIrq);
    auto wake = [](void* context) {
        auto& test = *static_cast<CpuTest*>(context);
        g_trace += test.chip.GetCpu().Halted() ? 'H' : 'w';
    };
    chip.GetCpu().AddWakeListener(wake, this);
    bool haltedInEvent = false;
    chip.Events().At(Milliseconds(1), [this, &haltedInEvent] {
        haltedInEvent = chip.GetCpu().Halted();
        chip.Model<sim::IntcModel>().SetLevel(7, true);
    });
    RunResult woken = chip.Run([] {
        hwp_sysIrq->maskSet = 1u << 7;
        hwp_sysIrq->cpuSleep = 1;
        g_trace += 'f';
    }, Seconds(1));
    EXPECT_EQ(woken.reason, StopReason::Returned);
    EXPECT_TRUE(haltedInEvent);
    EXPECT_FALSE(chip.GetCpu().Halted());
    EXPECT_EQ(g_trace, "wif");

    g_trace.clear();
    chip.Model<sim::IntcModel>().SetLevel(7, false);
    RunResult stopped = chip.Run([] { hwp_sysIrq->cpuSleep = 1; }, Seconds(1));
    EXPECT_EQ(stopped.reason, StopReason::Deadlock);
    EXPECT_FALSE(chip.GetCpu().Halted());
    EXPECT_EQ(g_trace, "w");
    chip.GetCpu().RemoveWakeListener(wake, this);
}

TEST_F(CpuTest, TimeLimitDeadlockAndUnmodelledAccessEndTheRun)
{
    RunResult limit = chip.Run([] { for (;;) { (void)static_cast<UINT32>(hwp_sysIrq->cause); } }, Milliseconds(1));
    EXPECT_EQ(limit.reason, StopReason::TimeLimit);
    EXPECT_EQ(limit.at, Milliseconds(1));

    RunResult deadlock = chip.Run([] { hwp_sysIrq->cpuSleep = 1; }, Seconds(1));
    EXPECT_EQ(deadlock.reason, StopReason::Deadlock);

    RunResult fault = chip.Run([] { hwp_sysIrq->reserved10 = 1; }, Seconds(1));
    EXPECT_EQ(fault.reason, StopReason::Fault);
    EXPECT_NE(fault.message.find("interrupt controller +0x010"), std::string::npos) << fault.message;
}

// A stop leaves the stopped context's stack without unwinding it: whatever the simulator had put
// there on the way (the stop's message, the event being fired) must not own host memory. Each
// case powers a chip twice, the first to let the simulator make what it keeps for the process,
// the second to show that nothing more stays behind once its chip is gone.
TEST_F(CpuTest, AStoppedRunLeavesNoHostMemoryOnTheStackItAbandons)
{
    if (!kHostHeapCounted) { GTEST_SKIP() << kHostHeapNotCounted; }
    struct Case {
        const char* name;
        std::function<void()> entry;
        StopReason reason;
    };
    const Case cases[] = {
        {"deadlock", [] { hwp_sysIrq->cpuSleep = 1; }, StopReason::Deadlock},
        {"breakpoint", [] { hal_CpuBreakpoint("a fatal error whose banner is longer than a short string"); },
         StopReason::Breakpoint},
        {"unmodelled register", [] { hwp_sysIrq->reserved10 = 1; }, StopReason::Fault},
        {"reset from an event",
         [] {
             // A capture too large for the function's own buffer lives on the heap.
             std::array<std::uint32_t, 16> words {};
             Chip::Current().Events().After(Milliseconds(1), [words] { Chip::Current().Reset(words[0]); });
             hwp_sysIrq->cpuSleep = 1;
         },
         StopReason::Reset},
        {"time limit", [] { for (;;) { (void)static_cast<UINT32>(hwp_sysIrq->cause); } }, StopReason::TimeLimit},
    };
    for (const Case& c : cases) {
        const auto powerOnce = [&c] {
            Board board;
            Chip chip {board};
            EXPECT_EQ(chip.Run(c.entry, Seconds(1)).reason, c.reason) << c.name;
        };
        powerOnce();
        const std::size_t before = HostHeapInUse();
        powerOnce();
        EXPECT_EQ(HostHeapInUse(), before) << c.name;
    }
}

}  // namespace
}  // namespace sim
