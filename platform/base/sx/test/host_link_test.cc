// Traces, dumps and fatal errors as a host on the link sees them: what the level maps let through,
// in order and with the up-time of their stamps; a fatal error's text and back trace (with the
// pending tasks' when a job fails); a raise during another; and what a fatal error could not
// send, reported by the next boot.
#include <algorithm>
#include <cstdio>
#include <map>

#include "hal_assert.h"
#include "hal_tcu.h"
#include "hal_timers.h"
#include "host_link_fixture.h"
#include "sxr_jbsd.h"
#include "sxs_boot.h"
#include "sxs_io.h"
#include "sim/models/intc_model.h"
#include "sys_irq.h"

namespace {

constexpr u32 kSettle = 64;   // ticks for the host's first commands to be served

std::vector<u32> g_ticks;     // up-time at each group of traces

u32 Id(u32 module, u32 level) { return SXS_TRC_MODULE(module) | SXS_TRC_LEVEL(level); }

TEST_F(HostLinkTest, TheHostSeesExactlyTheTracesItsLevelMapsLetThroughInOrderWithTheirTicks)
{
    g_ticks.clear();
    host.Send(trace::SetTraceLevel(3, 1u << 2));
    host.Send(trace::SetTraceLevel(4, (1u << 0) | (1u << 1)));
    Boot([] {
        sx_sim::StartTask("Tracer", 20, [](void*) {
            sxr_Sleep(kSettle);
            g_ticks.push_back(hal_TimGetUpTime());
            sxs_fprintf(Id(3, 2), "m3 l2 %d", 1);
            sxs_fprintf(Id(3, 1), "m3 l1 %d", 2);                        // level 1 not in module 3's map
            sxs_fprintf(Id(4, 0), "m4 l0 %s and %u", "text", 3u);
            sxr_Sleep(10);
            g_ticks.push_back(hal_TimGetUpTime());
            sxs_fprintf(Id(4, 2), "m4 l2");                              // not in module 4's map
            sxs_fprintf(Id(5, 0) | SXS_TRC_FORCE, "forced %u", 7u);      // module 5 has no levels at all
            sxs_fprintf(Id(4, 1) | SXS_TRC_STRID | SXS_TRC_NB_ARGS(2), reinterpret_cast<const ascii*>(0x08600010u), 5, 6);
            sxr_Sleep(10);
            g_ticks.push_back(hal_TimGetUpTime());
            const u8 bytes[] = {0xDE, 0xAD, 0xBE, 0xEF};
            sxs_Dump(Id(3, 2), "%2x", bytes, sizeof bytes);
            sxs_Dump(Id(3, 3), "%2x", bytes, sizeof bytes);               // filtered like a trace
        });
    });
    const std::vector<std::string> texts = TraceTexts();
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.end() - 1), (std::vector<std::string>{
        "M03 L2 m3 l2 1",
        "M04 L0 m4 l0 text and 3",
        "M05 L0 forced 7",
        "M04 L1 [string 0x08600010] 0x00000005 0x00000006",
    }));
    const std::vector<trace::Dump> dumps = Records<trace::Dump>();
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(dumps[0].id, Id(3, 2));
    EXPECT_EQ(dumps[0].data, (std::vector<u8>{0xDE, 0xAD, 0xBE, 0xEF}));
    ASSERT_EQ(g_ticks.size(), 3u);
    std::vector<u32> ticks;
    for (const trace::Line& line : Lines()) {
        if (std::holds_alternative<trace::Trace>(line.record) || std::holds_alternative<trace::Dump>(line.record)) {
            ticks.push_back(line.tick);
        }
    }
    const std::vector<u32> groups = {g_ticks[0], g_ticks[0], g_ticks[1], g_ticks[1], g_ticks[2]};
    ASSERT_EQ(ticks.size(), groups.size());
    for (size_t i = 0; i < ticks.size(); ++i) { EXPECT_NEAR(ticks[i], groups[i], 1) << "trace " << i; }
}

TEST_F(HostLinkTest, AFatalErrorSendsItsTextAndABackTraceThenStops)
{
    const sim::RunResult r = Boot([] {
        sx_sim::StartTask("Crasher", 20, [](void*) {
            sxr_Sleep(kSettle);
            sxs_Raise(SXS_TRC_SX | SXS_TRC_FATAL, "Boom %d", 7);
        });
    });
    EXPECT_EQ(r.reason, sim::StopReason::Breakpoint);
    EXPECT_EQ(r.message, "Boom 7");
    const std::vector<std::string> texts = TraceTexts();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[0], "M00 L0 FATAL Boom 7");
    EXPECT_EQ(texts[1].rfind("M00 L0 Back trace from 0x", 0), 0u) << texts[1];
    EXPECT_NE(texts[2].find("Crasher"), std::string::npos) << "the task that owns the stack: " << texts[2];
    const auto addresses = std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.find("  #") != std::string::npos; });
    EXPECT_GE(addresses, 1);
    EXPECT_LE(addresses, 20);
    EXPECT_EQ(sxs_Boot->ExceptionCount, 1);
    EXPECT_EQ(sxs_Boot->RmtBufferSaved, SXS_RMT_BUFFER_SAVED);
    EXPECT_EQ(sxs_KeptTrace->Size, 0u) << "everything reached the host before the stop";
}

// A back trace the system ran on after (a watchdog recovery's) leaves the next one whole: it still
// names the stack's owner.
TEST_F(HostLinkTest, ABackTraceAfterAnEarlierOneStillNamesTheStacksOwner)
{
    const sim::RunResult r = Boot([] {
        sx_sim::StartTask("Crasher", 20, [](void*) {
            sxr_Sleep(kSettle);
            sxs_BackTrace(0, static_cast<u32*>(__builtin_frame_address(0)));
            sxs_Raise(SXS_TRC_SX | SXS_TRC_FATAL, "Boom %d", 8);
        });
    });
    EXPECT_EQ(r.reason, sim::StopReason::Breakpoint);
    const std::vector<std::string> texts = TraceTexts();
    const auto fatal = std::find(texts.begin(), texts.end(), "M00 L0 FATAL Boom 8");
    ASSERT_GE(texts.end() - fatal, 3);
    EXPECT_NE(fatal[2].find("Crasher"), std::string::npos) << "the task that owns the stack: " << fatal[2];
}

// A job's fatal error also shows the tasks it interrupted or kept waiting, each with where it
// resumes and the code addresses on its own stack.
u32 g_starterReturn;   // where the starter's body resumes once the job it runs is done
u8 g_starter;

void CrashingJob(void*) { sxs_Raise(SXS_TRC_SX | SXS_TRC_FATAL, "Job down"); }
constexpr sxr_JbDesc_t kCrashingJob {.JbBody = CrashingJob, .JbExit = nullptr, .Name = "CrashingJob",
                                     .Id = 1, .StackSize = 64, .Priority = 10};

__attribute__((noinline)) void RunCrashingJob()
{
    g_starterReturn = static_cast<u32>(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
    sxr_StartJob(sxr_NewJob(&kCrashingJob), nullptr);
}

TEST_F(HostLinkTest, AFatalErrorInAJobTracesThePendingTasksWithTheirBackTraces)
{
    const sim::RunResult r = Boot([] {
        g_starter = sx_sim::StartTask("Starter", 20, [](void*) {
            sxr_Sleep(kSettle);
            // Ready but less urgent than the starter: it has not run when the job fails.
            sx_sim::StartTask("Patient", 30, [](void*) { for (;;) { sxr_Sleep(kSettle); } });
            RunCrashingJob();
        });
    });
    EXPECT_EQ(r.reason, sim::StopReason::Breakpoint);
    const std::vector<std::string> texts = TraceTexts();
    // Each pending task's line, then where it resumes, then its addresses up to the next task.
    std::map<std::string, std::vector<std::string>> tasks;
    std::vector<std::string>* current = nullptr;
    for (const std::string& t : texts) {
        if (const size_t task = t.find(" Task "); task != std::string::npos) {
            const size_t name = t.find(' ', task + 6) + 1;   // after the task's number
            current = &tasks[t.substr(name, t.find(':', name) - name)];
        } else if (current != nullptr && (t.find("  #") != std::string::npos || t.find("resumes at") != std::string::npos)) {
            current->push_back(t);
        }
    }
    ASSERT_TRUE(tasks.count("Starter")) << "the task the job interrupted";
    const std::vector<std::string>& starter = tasks["Starter"];
    ASSERT_FALSE(starter.empty());
    char ret[16];
    std::snprintf(ret, sizeof ret, "0x%08x", sxr_GetTkPcInStack(sxr_Task.Ctx[g_starter].Sp));
    EXPECT_NE(starter[0].find(std::string("resumes at ") + ret), std::string::npos) << starter[0];
    std::snprintf(ret, sizeof ret, "0x%08x", g_starterReturn);
    EXPECT_TRUE(std::any_of(starter.begin() + 1, starter.end(), [&](const std::string& t) { return t.find(ret) != std::string::npos; }))
        << "the starter's own frame, " << ret << ", is on its back trace";
    ASSERT_TRUE(tasks.count("Patient")) << "a ready task that never ran";
    EXPECT_NE(tasks["Patient"].at(0).find("resumes at 0x"), std::string::npos);
}

// An error raised while another is being handled, here by an interrupt that falls due one
// simulated instant after the outer raise starts: a non-fatal one is dropped, a fatal one stops the
// system. The same interrupt outside a raise is heard.
constexpr unsigned kPulsedFintLine = 2;   // the frame interrupt, a pulse the test latches itself
u32 g_nestedId;

void RaiseFromInterrupt() { sxs_Raise(g_nestedId, "nested"); }

void FrameInterruptSoon()
{
    sim::Chip::Current().Events().After(1, [] { sim::Chip::Current().Model<sim::IntcModel>().Pulse(kPulsedFintLine); });
}

struct NestedCase { const char* what; u32 nestedId; sim::StopReason stop; std::vector<std::string> texts; };

TEST_F(HostLinkTest, ARaiseWhileAnotherIsHandledIsDroppedUnlessFatal)
{
    const NestedCase cases[] = {
        {"non-fatal inside a raise", SXS_TRC_SX, sim::StopReason::TimeLimit,
         {"M00 L0 ERROR outer", "M00 L0 after", "M00 L0 ERROR nested"}},
        {"fatal inside a raise", SXS_TRC_SX | SXS_TRC_FATAL, sim::StopReason::Breakpoint,
         {"M00 L0 FATAL nested"}},   // before the outer error's own record
    };
    for (const NestedCase& c : cases) {
        SCOPED_TRACE(c.what);
        g_nestedId = c.nestedId;
        Reset();
        view = trace::TraceView();
        const sim::RunResult r = Boot([] {
            hal_FintIrqSetHandler(RaiseFromInterrupt);
            hwp_sysIrq->maskSet = 1u << kPulsedFintLine;
            hal_FintIrqSetMask(TRUE);
            sx_sim::StartTask("Raiser", 20, [](void*) {
                sxr_Sleep(kSettle);
                FrameInterruptSoon();
                sxs_Raise(SXS_TRC_SX, "outer");
                sxs_fprintf(SXS_TRC_SX | SXS_TRC_FORCE, "after");
                FrameInterruptSoon();   // heard: no raise is being handled now
                sxr_Sleep(kSettle);
                sxr_StopTask(sxr_GetCurrentTaskId());
            });
        });
        EXPECT_EQ(r.reason, c.stop);
        std::vector<std::string> texts = TraceTexts();
        texts.resize(std::min(texts.size(), c.texts.size()));
        EXPECT_EQ(texts, c.texts);
    }
}

TEST_F(HostLinkTest, WhatAFatalErrorCouldNotSendIsReportedByTheNextBoot)
{
    const sim::RunResult crash = Boot([] {
        sx_sim::StartTask("Crasher", 20, [](void*) {
            sxr_Sleep(kSettle);
            sxs_fprintf(SXS_TRC_SX | SXS_TRC_FORCE, "before the cable came out");
            sxr_Sleep(kSettle);
            static_cast<sim::ByteQueueLink&>(*sim::Chip::Current().GetBoard().hostLink).SetAccepting(false);
            hal_DbgAssert("Bad thing %d", 42);
        });
    }, sim::Seconds(2));   // the fatal path waits a second for a host that does not read
    EXPECT_EQ(crash.reason, sim::StopReason::Breakpoint);
    std::vector<std::string> texts = TraceTexts();
    EXPECT_EQ(texts, (std::vector<std::string>{"M00 L0 before the cable came out"}));
    EXPECT_GT(sxs_KeptTrace->Size, 0u);

    Reset();
    host.SetAccepting(true);
    EXPECT_EQ(Boot([] {}, sim::Milliseconds(50)).reason, sim::StopReason::TimeLimit);
    texts = TraceTexts();
    ASSERT_GE(texts.size(), 4u);
    EXPECT_EQ(texts[1].rfind("M00 L0 Fatal error 1 of the previous run kept ", 0), 0u) << texts[1];
    std::vector<std::string> kept;
    for (const trace::Line& line : Lines()) {
        if (line.kept && std::holds_alternative<trace::Trace>(line.record)) { kept.push_back(line.text); }
    }
    ASSERT_GE(kept.size(), 2u);
    EXPECT_EQ(kept[0], "kept: M01 L0 FATAL \n##############################################\n# FATAL assert \n#    --> Bad thing 42\n"
                       "##############################################");
    EXPECT_EQ(kept[1].rfind("kept: M00 L0 Back trace from 0x", 0), 0u) << kept[1];
    EXPECT_EQ(sxs_Boot->RmtBufferSaved, 0u) << "reported once";
    EXPECT_EQ(sxs_Boot->ExceptionCount, 0);
}

}  // namespace
