#include "sim/cpu.h"

#include <gtest/gtest.h>

#include <string>

#include "hal_cpu.h"
#include "sim/chip.h"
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

}  // namespace
}  // namespace sim
