// The sleep decision at the frame boundary: frames are skipped only when no job waits on a job
// event (of this frame's work or of the next frame), nothing is due on the frame time base within
// three frames, the task is not handling a message, no neighbour speed-up runs, and adjacent-cell
// reports do not meet RR's cell-list procedure. A job waiting for a frame's end or done event, as
// the near job does all through idle, is no reason to stay awake.
#include <gtest/gtest.h>

#include "l1.h"
#include "l1_ctx.h"
#include "sim_kernel.h"
#include "sxr_jbsd.h"

namespace {

void WaitThisFramesWork(void*) { (void)sxr_WaitJEvent(3, SXR_THIS_FRAME); }
void WaitNextFramesEnd(void*) { (void)sxr_WaitJEvent(SXR_FRAME_END_EVT, SXR_NEXT_FRAME); }
void WaitFrameDone(void*) { (void)sxr_WaitJEvent(SXR_FRAME_DONE_EVT, SXR_THIS_FRAME); }
void WaitThreeFrames(void*) { sxr_WaitJDuration(3); }
void WaitFourFrames(void*) { sxr_WaitJDuration(4); }

void Start(void (*body)(void*))
{
    static sxr_JbDesc_t desc;
    desc = {.JbBody = body, .JbExit = nullptr, .Name = "Job", .Id = 1, .StackSize = 64, .Priority = 10};
    sxr_StartJob(sxr_NewJob(&desc), nullptr);
}

struct SleepCase {
    const char* what;
    void (*setup)();
    u32 frames;   // what the decision answers; kAnyLength: a skip of the synchroniser's longest
};
constexpr u32 kAnyLength = 0xFFFFFFFFu;

const SleepCase kCases[] = {
    {"nothing to do", [] {}, kAnyLength},
    {"a job waits for the frame's done event", [] { Start(WaitFrameDone); }, kAnyLength},
    {"a job waits for a result of this frame", [] { Start(WaitThisFramesWork); }, 0},
    {"a job waits for the next frame's end", [] { Start(WaitNextFramesEnd); }, 0},
    {"a frame wait ends in 3 frames", [] { Start(WaitThreeFrames); }, 0},
    {"a frame wait ends in 4 frames", [] { Start(WaitFourFrames); }, 4},
    {"the task handles a message", [] { l1_Ctx.SleepEnable = 0; }, 0},
    {"the neighbour list is sped up", [] { SpeedupNearList = 1; }, 0},
    {"the near job works in near mode", [] { l1_Ctx.NearMode = 1; }, 0},
    {"adjacent-cell reports during RR's cell-list procedure", [] { ZhiBoXing = true; l1_Ctx.AdjReport[1] = 1; }, 0},
    {"adjacent-cell reports alone", [] { l1_Ctx.AdjReport[0] = 1; }, kAnyLength},
    {"the cell-list procedure alone", [] { ZhiBoXing = true; }, kAnyLength},
};

TEST(L1SleepDecision, SkipsFramesOnlyWhenNoJobNeedsTheComingFrames)
{
    for (const SleepCase& c : kCases) {
        SCOPED_TRACE(c.what);
        sim::Board board;
        sim::Chip chip(board);
        static const SleepCase* s_case;
        static u32 s_frames;
        s_case = &c;
        s_frames = 1234;
        sx_sim::RunBoot(chip, [] {
            l1_Ctx = {};
            l1_Ctx.SleepEnable = 1;
            SpeedupNearList = 0;
            ZhiBoXing = false;
            s_case->setup();
            s_frames = l1s_SleepDecision();
        });
        EXPECT_EQ(s_frames, c.frames);
    }
}

}  // namespace
