// Layer-1 jobs on the simulated chip: events raised from the boot context, from tasks and from
// the frame interrupt of the TCU, which runs the job scheduler every 5000 quarter bits as
// layer 1 will.
#include <string>

#include "hal_tcu.h"
#include "host_link_fixture.h"
#include "kernel_test.h"
#include "sxr_jbsd.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxr_tksd.h"
#include "sys_irq.h"
#include "tcu.h"

namespace {

using JobTest = KernelTest;
using sx_sim::StartTask;

constexpr u32 kFintLine = 2;
constexpr sim::Time Frames(u64 n) { return sim::QuarterBits(u64{TCU_GSM_FRAME_WRAP + 1} * n); }

u32 g_frame;   // frame interrupts so far
u32 g_token[4] = {0xC0FFEE, 0, 0, 0};

void* Word(u32 v) { return reinterpret_cast<void*>(uintptr_t{v}); }
u8 Number(void* data) { return static_cast<u8>(reinterpret_cast<uintptr_t>(data)); }
void NoteFrame(const char* what) { Note(std::string(what) + " " + std::to_string(g_frame)); }

// What layer 1's frame interrupt does with the kernel, once per frame.
void FrameInterrupt()
{
    ++g_frame;
    sxr_InitJobEventStatus();
    sxr_FrameJobScheduling(1);
    (void)sxr_FrameBoundary();
}

void StartFrames()
{
    g_frame = 0;
    hal_FintIrqSetHandler(FrameInterrupt);
    hwp_sysIrq->maskSet = 1u << kFintLine;
    hal_FintIrqSetMask(TRUE);
    hal_TcuSetWrap(TCU_GSM_FRAME_WRAP);
    hal_TcuStart(0);
}

constexpr sxr_JbDesc_t Job(const char* name, void (*body)(void*), u8 priority = 10, u16 id = 1)
{
    return sxr_JbDesc_t{.JbBody = body, .JbExit = nullptr, .Name = name, .Id = id, .StackSize = 64, .Priority = priority};
}

u8 StartJob(const sxr_JbDesc_t& desc, void* data = nullptr)
{
    const u8 job = sxr_NewJob(&desc);
    sxr_StartJob(job, data);
    return job;
}

// Notes what each raise of event 3 brings, forever.
void EventLogger(void*)
{
    for (;;) {
        void* data = sxr_WaitJEvent(3, SXR_THIS_FRAME);
        Note(data == g_token ? "job got the token" : "job got something else");
    }
}
constexpr sxr_JbDesc_t kEventLogger = Job("EventLogger", EventLogger);

TEST_F(JobTest, AJobWaitingForAnEventRunsInsideTheRaise)
{
    sx_sim::RunBoot(chip, [] {
        const u8 job = StartJob(kEventLogger);
        EXPECT_EQ(sxr_GetJobState(job), SXR_WAIT_EVT_JOB | 3);
        EXPECT_EQ(sxr_IsJobInitializing(), 0);
        Note("raise");
        sxr_RaiseJEvent(3, g_token);
        Note("raised");
        EXPECT_EQ(sxr_GetActiveJob(), SXR_NO_JOB);
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{"raise", "job got the token", "raised"}));
}

// Waits once for the event given as its data and notes that it got it.
void WaitOnce(void* evt)
{
    (void)sxr_WaitJEvent(Number(evt), SXR_THIS_FRAME);
    Note("got");
    (void)sxr_WaitJEvent(Number(evt), SXR_THIS_FRAME);
}
constexpr sxr_JbDesc_t kWaitOnce = Job("WaitOnce", WaitOnce);

struct RaisedCase {
    const char* what;
    void (*raise)(u8, void*);
    bool frameEnds;     // a frame boundary passes between the raise and the wait
    bool cleared;
    bool consumedAtOnce;
};
const RaisedCase kRaisedCases[] = {
    {"long-lived, waited for a frame later",  sxr_RaiseLongLivedJEvent, true,  false, true},
    {"long-lived, cleared before the wait",   sxr_RaiseLongLivedJEvent, true,  true,  false},
    {"frame event, waited in the same frame", sxr_RaiseFrameJEvent,     false, false, true},
    {"frame event, waited a frame later",     sxr_RaiseFrameJEvent,     true,  false, false},
    {"plain raise without a waiter",          sxr_RaiseJEvent,          false, false, false},
};

TEST_F(JobTest, ARaisedEventIsKeptForItsFrameOrUntilConsumed)
{
    for (const RaisedCase& c : kRaisedCases) {
        SCOPED_TRACE(c.what);
        Log().clear();
        sx_sim::RunBoot(chip, [&c] {
            c.raise(5, g_token);
            if (c.frameEnds) { sxr_InitJobEventStatus(); }
            if (c.cleared) { sxr_ClearJEvent(5); }
            const u8 job = StartJob(kWaitOnce, Word(5));
            EXPECT_EQ(Log().size(), c.consumedAtOnce ? 1u : 0u);
            // Consumed once, the event no longer counts as raised: the job waits now.
            EXPECT_EQ(sxr_GetJobState(job), SXR_WAIT_EVT_JOB | 5);
        });
    }
}

// Waits one frame at a time and notes each frame it runs in.
void EveryFrame(void* name)
{
    for (;;) {
        sxr_WaitJDuration(1);
        NoteFrame(static_cast<const char*>(name));
    }
}
constexpr sxr_JbDesc_t kUrgentEveryFrame = Job("Urgent", EveryFrame, 5);
constexpr sxr_JbDesc_t kLateEveryFrame = Job("Late", EveryFrame, 20);

// Waits for the start of every frame.
void FrameStart(void*)
{
    for (;;) {
        (void)sxr_WaitJEvent(SXR_FRAME_START_EVT, SXR_NEXT_FRAME);
        NoteFrame("start");
    }
}
constexpr sxr_JbDesc_t kFrameStart = Job("FrameStart", FrameStart, 30);

TEST_F(JobTest, ReadyJobsRunByPriorityAfterTheFrameStartWaiter)
{
    for (bool urgentFirst : {true, false}) {
        SCOPED_TRACE(urgentFirst ? "urgent job's timer set first" : "late job's timer set first");
        Log().clear();
        const sim::RunResult r = sx_sim::RunKernel(chip, [urgentFirst] {
            StartFrames();
            StartJob(urgentFirst ? kUrgentEveryFrame : kLateEveryFrame, const_cast<char*>(urgentFirst ? "urgent" : "late"));
            StartJob(urgentFirst ? kLateEveryFrame : kUrgentEveryFrame, const_cast<char*>(urgentFirst ? "late" : "urgent"));
            StartJob(kFrameStart);
        }, Frames(2) + sim::QuarterBits(100));
        EXPECT_EQ(r.reason, sim::StopReason::TimeLimit) << r.message;
        EXPECT_EQ(Log(), (std::vector<std::string>{"start 1", "urgent 1", "late 1", "start 2", "urgent 2", "late 2"}));
    }
}

// Waits five frames, twice, noting when it runs.
void FiveFrames(void*)
{
    for (int i = 0; i < 2; ++i) {
        sxr_WaitJDuration(5);
        NoteFrame("woke");
    }
    sxr_AutoStop();
}
constexpr sxr_JbDesc_t kFiveFrames = Job("FiveFrames", FiveFrames, 10, 0x0420);

TEST_F(JobTest, AFrameWaitEndsExactlyAfterItsFrames)
{
    const sim::RunResult r = sx_sim::RunKernel(chip, [] {
        StartFrames();
        const u8 job = StartJob(kFiveFrames);
        EXPECT_EQ(sxr_GetJobWaitingPeriod(job, TRUE), 5u);
        EXPECT_EQ(sxr_GetJobWaitingPeriod(0x0420, FALSE), 5u);
        EXPECT_EQ(sxr_GetJobWaitingPeriod(0x0421, FALSE), 0xFFFFFFFFu);
    }, Frames(12));
    EXPECT_EQ(r.reason, sim::StopReason::TimeLimit) << r.message;
    EXPECT_EQ(Log(), (std::vector<std::string>{"woke 5", "woke 10"}));
    EXPECT_EQ(sxr_GetJobState(0), SXR_STOPPED_JOB);
}

// The scenario's mailboxes: the task that raises, and a more urgent task the job wakes.
u8 g_raiserMbx, g_urgentMbx;

// Sends the token to both tasks each time event 2 comes.
void Sender(void*)
{
    for (;;) {
        (void)sxr_WaitJEvent(2, SXR_THIS_FRAME);
        Note("job sends");
        sxr_Send(g_token, g_urgentMbx, SXR_SEND_EVT);
        sxr_Send(g_token, g_raiserMbx, SXR_SEND_EVT);
        Note("job waits");
    }
}
constexpr sxr_JbDesc_t kSender = Job("Sender", Sender);

TEST_F(JobTest, ATaskRaisingAnEventGetsTheJobsMessageMarkedAsTheJobs)
{
    static u8 job;
    RunTasks([] {
        g_raiserMbx = sxr_NewMailBox();
        g_urgentMbx = sxr_NewMailBox();
        job = StartJob(kSender);
        StartTask("Urgent", 10, [](void*) {
            u32 evt[4];
            (void)sxr_Wait(evt, g_urgentMbx);
            Note("urgent task runs");
        });
        StartTask("Raiser", 20, [](void*) {
            sxr_RaiseJEvent(2, nullptr);
            Note("raiser goes on");
            u32 evt[4];
            u8 sender = 0;
            u32 address = 0;
            (void)sxr_WaitEx(evt, g_raiserMbx, &sender, &address);
            EXPECT_EQ(sender, SXR_JOB_SENDER(job));
        });
    });
    // The urgent task the job woke runs as soon as the job waits, before the raiser goes on.
    EXPECT_EQ(Log(), (std::vector<std::string>{"job sends", "job waits", "urgent task runs", "raiser goes on"}));
}

u8 g_exitMode;
u8 g_exitJob;
void NoteExit(void*, u8 job, u8 mode)
{
    g_exitJob = job;
    g_exitMode = mode;
}
constexpr sxr_JbDesc_t kStoppable{.JbBody = WaitOnce, .JbExit = NoteExit, .Name = "Stoppable", .Id = 7,
                                  .StackSize = 64, .Priority = 10};

TEST_F(JobTest, AStoppedJobLeavesItsEventAndItsExitSaysHowItWasStopped)
{
    sx_sim::RunBoot(chip, [] {
        const u8 job = StartJob(kStoppable, Word(6));
        sxr_StopJob(job, 0, 0, FALSE);
        EXPECT_EQ(g_exitJob, job);
        EXPECT_EQ(g_exitMode, SXR_JOB_STOP);
        EXPECT_EQ(sxr_GetJobState(job), SXR_STOPPED_JOB);
        sxr_RaiseJEvent(6, nullptr);
        EXPECT_TRUE(Log().empty()) << "the stopped job ran";

        // Another job may wait for the event now; restarted, the job starts over.
        const u8 other = StartJob(kWaitOnce, Word(6));
        sxr_StopJob(other, 0, 0, TRUE);
        EXPECT_EQ(sxr_GetJobState(other), SXR_FREE_JOB);
        sxr_StartJob(job, Word(6));
        sxr_RaiseJEvent(6, nullptr);
        EXPECT_EQ(Log(), std::vector<std::string>{"got"});

        // Stopped by its group: a deletion while waiting gives mode 2, of a stopped job mode 3.
        sxr_StopJob(0, 7, 0xFFFF, TRUE);
        EXPECT_EQ(g_exitMode, SXR_JOB_DELETE);
        EXPECT_EQ(sxr_GetJobState(job), SXR_FREE_JOB);
        const u8 again = sxr_NewJob(&kStoppable);
        sxr_StopJob(again, 0, 0, TRUE);
        EXPECT_EQ(g_exitMode, SXR_JOB_DELETE_IDLE);
        EXPECT_EQ(sxr_Job.Load, 0);
    });
}

// Waits for the event given as data in this frame, then for the end of the frame.
void FrameWorker(void* evt)
{
    (void)sxr_WaitJEvent(Number(evt), SXR_THIS_FRAME);
    Note("work done");
    for (;;) {
        (void)sxr_WaitJEvent(SXR_FRAME_END_EVT, SXR_THIS_FRAME);
        Note("frame end");
    }
}
constexpr sxr_JbDesc_t kFrameWorker = Job("FrameWorker", FrameWorker);

TEST_F(JobTest, TheFrameStaysOpenWhileAJobAwaitsItsWork)
{
    sx_sim::RunBoot(chip, [] {
        StartJob(kFrameWorker, Word(2));
        EXPECT_FALSE(sxr_NextFrameClear());
        EXPECT_FALSE(sxr_FrameBoundary());
        sxr_RaiseJEvent(2, nullptr);
        EXPECT_TRUE(sxr_NextFrameClear());
        EXPECT_TRUE(sxr_FrameBoundary());
        sxr_SkipFrameEndEvt();
        EXPECT_TRUE(sxr_FrameBoundary());
        EXPECT_TRUE(sxr_FrameBoundary());
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{"work done", "frame end", "frame end"}));
}

// Waits for the end of the next frame, once.
void NextFrameEnd(void*)
{
    (void)sxr_WaitJEvent(SXR_FRAME_END_EVT, SXR_NEXT_FRAME);
    Note("end of the next frame");
    (void)sxr_WaitJEvent(2, SXR_NEXT_FRAME);
}
constexpr sxr_JbDesc_t kNextFrameEnd = Job("NextFrameEnd", NextFrameEnd);

TEST_F(JobTest, AWaitForTheNextFramesEndOutlastsThisFramesBoundary)
{
    sx_sim::RunBoot(chip, [] {
        StartJob(kNextFrameEnd);
        EXPECT_TRUE(sxr_FrameBoundary());
        EXPECT_TRUE(Log().empty());
        sxr_InitJobEventStatus();
        EXPECT_TRUE(sxr_FrameBoundary());
    });
    EXPECT_EQ(Log(), std::vector<std::string>{"end of the next frame"});
}

// Waits for the frame's done event, frame after frame, noting the first twelve frames.
void DoneWaiter(void*)
{
    for (;;) {
        (void)sxr_WaitJEvent(SXR_FRAME_DONE_EVT, SXR_THIS_FRAME);
        if (g_frame <= 12) { NoteFrame("done"); }
    }
}
constexpr sxr_JbDesc_t kDoneWaiter = Job("DoneWaiter", DoneWaiter, 20);

// Three times: woken by the frame scheduling, asks for the next frame's end; then rests.
void NextFrameAsker(void*)
{
    for (int i = 0; i < 3; ++i) {
        sxr_WaitJDuration(1);
        (void)sxr_WaitJEvent(SXR_FRAME_END_EVT, SXR_NEXT_FRAME);
    }
    sxr_WaitJDuration(10000);
}
constexpr sxr_JbDesc_t kNextFrameAsker = Job("NextFrameAsker", NextFrameAsker, 10, 2);

using JobTraceTest = HostLinkTest;

// The done event is held back in a frame in which a job asked for the next one: its waiter goes
// on waiting, which is no fault to report, and gets the next frame's.
TEST_F(JobTraceTest, AWaitForTheFramesDoneEventOutlastsAFrameThatHoldsItBack)
{
    KernelTest::Log().clear();
    Boot([] {
        StartJob(kDoneWaiter);
        StartJob(kNextFrameAsker);
        StartFrames();
    }, Frames(14));
    for (const std::string& text : TraceTexts()) { EXPECT_EQ(text.find("ERROR"), std::string::npos) << text; }
    EXPECT_EQ(KernelTest::Log(), (std::vector<std::string>{"done 2", "done 4", "done 6", "done 7", "done 8", "done 9", "done 10",
                                               "done 11", "done 12"}));
}

struct MisuseCase {
    const char* what;
    void (*body)(void*);
    const char* text;
};
const MisuseCase kMisuse[] = {
    {"frame start awaited in this frame",
     [](void*) { (void)sxr_WaitJEvent(SXR_FRAME_START_EVT, SXR_THIS_FRAME); }, "Frame start awaited in its own frame"},
    {"a second waiter for one event",
     [](void*) { (void)sxr_WaitJEvent(3, SXR_THIS_FRAME); }, "waits for event 3, which job 0 waits for"},
    {"a raise for a wait of the next frame",
     [](void*) { (void)sxr_WaitJEvent(4, SXR_NEXT_FRAME); }, "waits for it in the next frame"},
    {"a task's wait in a job", [](void*) { sxr_Sleep(16); }, "sxr_Sleep called from a job"},
    {"a job stopping itself with sxr_StopJob",
     [](void*) { sxr_StopJob(sxr_GetActiveJob(), 0, 0, FALSE); }, "Stop of job 1 in state 0x0080"},
};

TEST_F(JobTest, MisuseStopsTheSystemWithItsMessage)
{
    static sxr_JbDesc_t desc;
    for (const MisuseCase& c : kMisuse) {
        SCOPED_TRACE(c.what);
        desc = Job(c.what, c.body);
        ExpectFatal([] {
            StartJob(kEventLogger);   // job 0 waits for event 3
            StartJob(desc);
            sxr_RaiseJEvent(4, nullptr);
        }, c.text);
    }
    ExpectFatal([] { StartJob(kWaitOnce, Word(3)); sxr_StartJob(0, nullptr); }, "Start of job 0 in state 0x0403");
    static constexpr sxr_JbDesc_t kNoStack{.JbBody = WaitOnce, .JbExit = nullptr, .Name = "NoStack", .Id = 1,
                                           .StackSize = 0, .Priority = 1};
    ExpectFatal([] { (void)sxr_NewJob(&kNoStack); }, "Job NoStack without a stack");
}

}  // namespace
