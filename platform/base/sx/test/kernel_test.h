// The fixture of the kernel's tests: a simulated chip, the kernel started on it, and a log that
// tasks write their story into.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hal_host_trace.h"
#include "sim_kernel.h"

class KernelTest : public ::testing::Test {
public:
    // A misuse of the kernel and the text of the fatal error it must end in.
    struct FatalCase {
        const char* what;
        void (*misuse)();
        const char* text;
    };

    static std::vector<std::string>& Log()
    {
        static std::vector<std::string> log;
        return log;
    }

protected:
    sim::Board board;
    sim::Chip chip{board};

    void SetUp() override
    {
        Log().clear();
        // A power-up's cleared RAM: an earlier test's open host link no longer takes the traces.
        g_halTraceDualCtx = HAL_TRACE_DUALRAM_CTX_T{};
    }

    // Boots the kernel, runs `setup` (which creates the tasks), schedules until the system
    // goes quiet, and expects it to go quiet.
    void RunTasks(const std::function<void()>& setup)
    {
        const sim::RunResult r = sx_sim::RunKernel(chip, setup);
        EXPECT_TRUE(sx_sim::WentQuiet(r)) << "stopped with " << static_cast<int>(r.reason) << ": " << r.message;
    }

    // Runs `misuse` (on the boot context, or in tasks it starts) and expects the system to stop
    // with `text` in its fatal message.
    void ExpectFatal(const std::function<void()>& misuse, const std::string& text, bool schedule = false)
    {
        const sim::RunResult r = schedule ? sx_sim::RunKernel(chip, misuse) : sx_sim::RunBoot(chip, misuse);
        EXPECT_EQ(r.reason, sim::StopReason::Breakpoint) << r.message;
        EXPECT_NE(r.message.find(text), std::string::npos) << r.message;
    }

    template <size_t N>
    void ExpectEachFatal(const FatalCase (&cases)[N], bool schedule = false)
    {
        for (const FatalCase& c : cases) {
            SCOPED_TRACE(c.what);
            ExpectFatal(c.misuse, c.text, schedule);
        }
    }
};

inline void Note(const std::string& line) { KernelTest::Log().push_back(line); }
