// A powered simulated chip with the HAL's dispatcher as the interrupt entry and fresh doubles.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "hal_cpu.h"
#include "hal_irq.h"
#include "hal_sys.h"
#include "neighbour_doubles.h"
#include "sim/chip.h"
#include "sys_irq.h"

class HalTest : public ::testing::Test {
protected:
    HalTest() : chip(board)
    {
        doubles::Reset();
        g_halSysBootFromShutdown = FALSE;   // a power-up's cleared RAM: an earlier test's shutdown is no longer seen
        hal_CpuSetIrqEntry(&hal_IrqDispatch);
    }

    sim::RunResult Run(std::function<void()> body, sim::Time limit = sim::Seconds(10))
    {
        return chip.Run(std::move(body), limit);
    }

    // Halts until an interrupt has been served.
    static void WaitForInterrupt() { hwp_sysIrq->cpuSleep = 1; }

    sim::Board board;
    sim::Chip chip;
};

// The run ended in the fatal assertion whose text contains `text`.
#define EXPECT_ASSERTED(result, text)                                         \
    do {                                                                      \
        const sim::RunResult& r_ = (result);                                  \
        EXPECT_EQ(r_.reason, sim::StopReason::Breakpoint);                    \
        EXPECT_NE(r_.message.find(text), std::string::npos) << r_.message;    \
    } while (0)
