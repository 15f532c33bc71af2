// A powered simulated chip with fresh doubles of the boot chain's neighbours.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "sim/chip.h"
#include "start_doubles.h"

class StartTest : public ::testing::Test {
protected:
    StartTest() : chip(board) { start_doubles::Reset(); }

    sim::RunResult Run(std::function<void()> body, sim::Time limit = sim::Seconds(2))
    {
        return chip.Run(std::move(body), limit);
    }

    sim::Board board;
    sim::Chip chip;
};

// The run ended in the breakpoint whose text contains `text`.
#define EXPECT_STOPPED_AT(result, text)                                       \
    do {                                                                      \
        const sim::RunResult& r_ = (result);                                  \
        EXPECT_EQ(r_.reason, sim::StopReason::Breakpoint);                    \
        EXPECT_NE(r_.message.find(text), std::string::npos) << r_.message;    \
    } while (0)
