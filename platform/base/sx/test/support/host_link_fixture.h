// The kernel on the simulated chip with its host link open, and a host on the link's far end that
// sends command frames at chosen moments and reads the target's records with the trace reader's
// decoder. On a fresh board: the backup region is clear, so no earlier run's boot record shows.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hal_host_trace.h"
#include "host_commands.h"
#include "sim/chip.h"
#include "sim/host_link.h"
#include "sim/memory.h"
#include "sim_kernel.h"
#include "sxr_tksd.h"
#include "sxs_rmt.h"
#include "trace_view.h"

class HostLinkTest : public ::testing::Test {
protected:
    static constexpr u32 kPollTicks = 16;   // about a millisecond, as a running system's idle passes

    HostLinkTest()
    {
        sim::Memory::Instance().ClearRam();
        board.hostLink = &host;
        chip = std::make_unique<sim::Chip>(board);
    }

    // Opens the link as the HAL's start does and starts the host I/O as start-up does, runs `setup`
    // (which creates the test's tasks) and schedules for `limit`. A task stands in for the idle
    // task's host-link work. The host turns transmission on first, as a trace reader does.
    sim::RunResult Boot(const std::function<void()>& setup, sim::Time limit = sim::Milliseconds(200))
    {
        host.Send(trace::SetTransmission(true));
        static const std::function<void()>* s_setup;
        s_setup = &setup;
        return sx_sim::RunKernel(*chip, [] {
            hal_TraceDualOpen();
            sxs_IoInit();
            sx_sim::StartTask("Host link", 250, [](void*) {
                for (;;) {
                    (void)hal_HstTraceIdleCheck();
                    sxr_Sleep(kPollTicks);
                }
            });
            (*s_setup)();
        }, limit);
    }

    // A new chip on the same board, as after a reset.
    void Reset() { chip.reset(); chip = std::make_unique<sim::Chip>(board); }

    // The host sends `frame` at simulated time `at` of the current chip.
    void HostSendsAt(sim::Time at, trace::Bytes frame)
    {
        chip->Events().At(at, [this, frame] { host.Send(frame); });
    }

    const std::vector<trace::Line>& Lines()
    {
        view.Feed(host.TakeReceived());
        EXPECT_EQ(view.SkippedBytes(), 0u) << "the stream is whole";
        return view.Lines();
    }

    // The lines of one kind of record, in order.
    template <typename T>
    std::vector<T> Records()
    {
        std::vector<T> out;
        for (const trace::Line& line : Lines()) {
            if (const T* r = std::get_if<T>(&line.record); r != nullptr && !line.kept) { out.push_back(*r); }
        }
        return out;
    }

    // The texts of the trace lines (kept ones included), without stamps and link records.
    std::vector<std::string> TraceTexts()
    {
        std::vector<std::string> out;
        for (const trace::Line& line : Lines()) {
            if (std::holds_alternative<trace::Trace>(line.record) || std::holds_alternative<trace::Dump>(line.record)) {
                out.push_back(line.text);
            }
        }
        return out;
    }

    sim::ByteQueueLink host;
    sim::Board board;
    std::unique_ptr<sim::Chip> chip;
    trace::TraceView view;
};
