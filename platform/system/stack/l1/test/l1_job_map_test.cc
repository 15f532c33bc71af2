// The job map's stop and restart of layer 1's jobs: a job is restarted with the data it was
// started with, and one its creator has made but not yet started is left to its creator, which
// starts it with its request (a frame interrupt between the two must not start it without one).
#include <gtest/gtest.h>

#include "l1.h"
#include "l1_ctx.h"
#include "sim_kernel.h"
#include "sxr_jbsd.h"

namespace {

int g_runs;
void* g_data;

void RecordAndWait(void* data)
{
    ++g_runs;
    g_data = data;
    sxr_WaitJDuration(1000);
}

TEST(L1JobMap, ARestartKeepsAJobsDataAndLeavesAJobNotYetStartedToItsCreator)
{
    sim::Board board;
    sim::Chip chip(board);
    static int s_token;
    static int s_runsBeforeStart;
    static int s_runsAfterRestart;
    static void* s_dataAfterRestart;
    sx_sim::RunBoot(chip, [] {
        l1_Ctx = {};
        g_runs = 0;
        g_data = nullptr;
        static sxr_JbDesc_t desc;
        desc = {.JbBody = RecordAndWait, .JbExit = nullptr, .Name = "Job", .Id = 1, .StackSize = 64, .Priority = 10};
        constexpr u32 kRach = L1_JOB_BIT(L1_RACH_JOB);
        l1_Ctx.Job[L1_RACH_JOB] = sxr_NewJob(&desc);
        l1a_JobUpdt(kRach, 0, kRach);   // as a re-base of the frame clock does
        s_runsBeforeStart = g_runs;
        sxr_StartJob(l1_Ctx.Job[L1_RACH_JOB], &s_token);
        l1a_JobUpdt(kRach, 0, kRach);
        s_runsAfterRestart = g_runs;
        s_dataAfterRestart = g_data;
    });
    EXPECT_EQ(s_runsBeforeStart, 0);
    EXPECT_EQ(s_runsAfterRestart, 2);
    EXPECT_EQ(s_dataAfterRestart, &s_token);
}

}  // namespace
