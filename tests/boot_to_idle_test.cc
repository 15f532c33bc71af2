// The module from reset: the flash image, the boot ROM, the boot sector, the loader, hal_Open,
// the kernel's main, the start-up and the idle task, seen from the host as a PC tool sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "host_commands.h"
#include "hx41_map.h"
#include "sim/host_link.h"
#include "spal_gdb.h"
#include "spc_sched.h"
#include "sxr_sbx.h"
#include "sxr_tls.h"
#include "sxr_tksd.h"
#include "sxs_io.h"
#include "sxs_task_cfg.h"
#include "system_boot.h"
#include "trace_view.h"

namespace {

constexpr std::uint32_t kLoaderOpensHal = 0x57;   // event word of the boot loader

bool Has(const std::vector<std::uint32_t>& events, std::uint32_t word)
{
    return std::find(events.begin(), events.end(), word) != events.end();
}

// A PC tool in another process, as on `--host-link tcp:PORT`: the UART polls it, and it holds its
// later frames back until the module has been running for a while, each batch until its time.
class LateTool : public sim::ByteQueueLink {
public:
    struct Batch {
        sim::Time at;
        trace::Bytes frames;
    };
    explicit LateTool(std::vector<Batch> batches) : batches_(std::move(batches)) {}
    bool NeedsPolling() const override { return true; }
    bool ToTargetPending() const override { return ByteQueueLink::ToTargetPending() || Due(); }
    std::size_t ToTarget(std::span<std::uint8_t> into) override
    {
        while (Due()) {
            Send(batches_[next_].frames);
            ++next_;
        }
        return ByteQueueLink::ToTarget(into);
    }

private:
    bool Due() const { return next_ < batches_.size() && sim::Chip::Current().Now() >= batches_[next_].at; }
    std::vector<Batch> batches_;
    std::size_t next_ = 0;
};

trace::Bytes Joined(std::initializer_list<trace::Bytes> frames)
{
    trace::Bytes joined;
    for (const trace::Bytes& frame : frames) { joined.insert(joined.end(), frame.begin(), frame.end()); }
    return joined;
}

std::uint32_t g_toolWord;   // a firmware word the tool writes and reads back

// Runs the module for `duration` with a tool that turns transmission on and sends `frames` once
// the module has run until `at`; what the tool received is fed to `view`.
sim::runner::Report RunWithLateTool(std::vector<LateTool::Batch> batches, sim::Time duration, trace::TraceView& view)
{
    LateTool tool(std::move(batches));
    tool.Send(trace::SetTransmission(true));
    sim::Board board;
    board.hostLink = &tool;
    const sim::runner::Report report = sim::runner::RunModule(board, duration);
    view.Feed(tool.Received());
    return report;
}

sim::runner::Report RunWithLateTool(sim::Time at, std::initializer_list<trace::Bytes> frames, sim::Time duration,
                                    trace::TraceView& view)
{
    return RunWithLateTool({{at, Joined(frames)}}, duration, view);
}

std::vector<trace::Dump> Dumps(const trace::TraceView& view)
{
    std::vector<trace::Dump> dumps;
    for (const trace::Line& l : view.Lines()) {
        if (const auto* d = std::get_if<trace::Dump>(&l.record)) { dumps.push_back(*d); }
    }
    return dumps;
}

std::uint32_t WordAt(const std::vector<std::uint8_t>& bytes, std::size_t offset)
{
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < 4 && offset + i < bytes.size(); ++i) { w |= std::uint32_t{bytes[offset + i]} << (8 * i); }
    return w;
}

}  // namespace

TEST(WholeSystem, BootsFromResetToTheIdleTaskWhichSleepsAndTheReaderSeesTheStart)
{
    ASSERT_TRUE(system_test::FreshFlash());
    sim::Board board;
    // The user holds the power key until the module has taken it in, however long its start takes
    // to get there: the run lasts past the power-on check of a slow first boot.
    const system_test::ReaderRun run = system_test::BootWithReader(board, sim::Seconds(3));
    const sim::runner::Report& report = run.report;
    EXPECT_GT(report.powerKeyHeld, 0u);
    EXPECT_LT(report.powerKeyHeld, sim::Seconds(5)) << "let go once the module had the key, not at the bound";
    EXPECT_FALSE(run.Has("powered up without key")) << run.Text();
    EXPECT_FALSE(run.Has("not in this build")) << run.Text();

    // The idle task halts the processor between timers; the time service's 50 s alarm round
    // keeps one armed, so the run lasts its whole time.
    EXPECT_EQ(report.last.reason, sim::StopReason::TimeLimit) << report.last.message;
    EXPECT_EQ(report.restarts, 0u);
    EXPECT_TRUE(Has(report.events, kLoaderOpensHal));

    EXPECT_EQ(run.lostRecords, 0u);
    const auto idle = std::find_if(run.lines.begin(), run.lines.end(),
                                   [](const std::string& l) { return l.find("Task Idle") != std::string::npos; });
    ASSERT_NE(idle, run.lines.end()) << "the kernel's task check never reached the host";
    EXPECT_NE(idle->find("priority 255"), std::string::npos) << *idle;
}

TEST(WholeSystem, TheHostLinkIsServedAfterTheModuleHasSleptTenSeconds)
{
    ASSERT_TRUE(system_test::FreshFlash());
    constexpr std::uint8_t kQuietMailbox = 39;      // opened at start, read by no task
    constexpr std::uint8_t kModule = 7;
    constexpr std::uint16_t kLevels = 0x0013;
    const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&g_toolWord));
    const std::uint8_t word[] = {0x0D, 0xF0, 0xAD, 0xBA};
    g_toolWord = 0;
    sxs_IoCtx.TraceBitMap[kModule] = 0;
    const sim::Time kIdle = sim::Seconds(10);
    trace::TraceView view;
    const sim::runner::Report report =
        RunWithLateTool(kIdle, {trace::WriteMemory(address, 4, word), trace::ReadMemory(address, 4, 4, 'w'),
                                trace::PostValue(kQuietMailbox, 0x600D), trace::SetTraceLevel(kModule, kLevels)},
                        kIdle + sim::Milliseconds(100), view);

    EXPECT_EQ(report.last.reason, sim::StopReason::TimeLimit) << report.last.message;
    EXPECT_EQ(g_toolWord, 0xBAADF00Du) << "write";
    EXPECT_TRUE(sxr_SbxHot(kQuietMailbox)) << "post";
    EXPECT_EQ(sxs_IoCtx.TraceBitMap[kModule], kLevels) << "trace level";
    std::vector<trace::Line> dumps;
    for (const trace::Line& l : view.Lines()) {
        if (std::holds_alternative<trace::Dump>(l.record)) { dumps.push_back(l); }
    }
    ASSERT_EQ(dumps.size(), 1u) << "read";
    EXPECT_EQ(std::get<trace::Dump>(dumps[0].record).data, (std::vector<std::uint8_t>{0x0D, 0xF0, 0xAD, 0xBA}));
    EXPECT_GE(dumps[0].tick, 10u * 16384) << "answered after the sleep";
}

// An engineer's session with the BCPU's debug stub through the host link: a break planted at the
// BCPU's interrupt handler stops it at the next frame interrupt it takes (the idle module may skip
// up to 512 frames asleep: the reads wait longer than that), its registers are read from the
// record the stub saved them into, and it goes on when told, the break cleared.
TEST(WholeSystem, TheHostStopsTheBcpuAtABreakReadsItsRegistersAndLetsItGoOn)
{
    ASSERT_TRUE(system_test::FreshFlash());
    const auto handler = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&patch_spc_IrqHandler));
    const sim::Time kBooted = sim::Seconds(2);
    const sim::Time kLongestSleep = sim::Seconds(3);   // 512 frames are 2.4 s
    trace::TraceView view;
    const sim::runner::Report report = RunWithLateTool(
        {{kBooted, trace::PlantBcpuBreak(handler)},
         {kBooted + kLongestSleep,
          Joined({trace::ReadMemory(HX_BCPU_SP_CONTEXT_ADDR, 4, 4, 'p'), trace::ReadBcpuContext(), trace::PlantBcpuBreak(0),
                  trace::BcpuCommand(SPAL_GDB_CMD_CONTINUE)})},
         {kBooted + kLongestSleep + sim::Milliseconds(100),
          Joined({trace::ReadMemory(HX_BCPU_SP_CONTEXT_ADDR, 4, 4, 'q'), trace::ReadBcpuContext()})}},
        kBooted + kLongestSleep + sim::Milliseconds(200), view);

    EXPECT_EQ(report.last.reason, sim::StopReason::TimeLimit) << report.last.message;
    EXPECT_TRUE(Has(report.events, SPAL_GDB_EVENT));
    const std::vector<trace::Dump> dumps = Dumps(view);
    ASSERT_EQ(dumps.size(), 4u);
    EXPECT_EQ(WordAt(dumps[0].data, 0), HX_BCPU_GDB_CONTEXT_ADDR) << "stopped: the saved context's address";
    const std::vector<std::uint8_t>& saved = dumps[1].data;
    ASSERT_EQ(saved.size(), trace::kBcpuContextBytes);
    EXPECT_EQ(WordAt(saved, offsetof(SPAL_GDB_CONTEXT_T, pc)), handler);
    EXPECT_EQ(WordAt(saved, offsetof(SPAL_GDB_CONTEXT_T, cause)), SPAL_GDB_CAUSE_BP);
    EXPECT_NE(WordAt(saved, offsetof(SPAL_GDB_CONTEXT_T, regs) + 4 * 29), 0u) << "its stack pointer";
    EXPECT_EQ(WordAt(dumps[2].data, 0), 0u) << "running again";
    // What the reader prints of the two reads of the registers.
    std::vector<std::string> shown;
    for (const trace::Line& l : view.Lines()) {
        if (l.text.rfind("BCPU ", 0) == 0) { shown.push_back(l.text); }
    }
    ASSERT_EQ(shown.size(), 2u);
    char pc[32];
    std::snprintf(pc, sizeof pc, "pc 0x%08x", handler);
    EXPECT_EQ(shown[0].rfind("BCPU stopped, signal 5, cause 36: ", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find(pc), std::string::npos) << shown[0];
    EXPECT_EQ(shown[1], "BCPU running");
}

// Posts of bytes to a stack task's mailbox, which the task takes for deferred calls: the copy's
// address, and 0 for a post without bytes, are no functions. Each is refused with a trace, and
// the link goes on answering.
TEST(WholeSystem, AHostPostOfBytesToAStackTaskIsRefusedAndTheLinkServesOn)
{
    ASSERT_TRUE(system_test::FreshFlash());
    constexpr std::uint8_t kRrMailbox = 3;
    // A PC tool's frame sent at random: 33 bytes for mailbox 3, word 0x70D00F03 (no job, no value).
    const trace::Bytes kRandomPost = {0xAD, 0x00, 0x26, 0x82, 0x03, 0x0F, 0xD0, 0x70, 0xC0, 0x02, 0x25, 0xCE, 0xB7, 0xC2,
                                      0x3D, 0xC9, 0xB1, 0x19, 0x39, 0x45, 0x5D, 0x39, 0xD8, 0x90, 0x2F, 0xF6, 0x71, 0x5B,
                                      0x5E, 0xD5, 0xB2, 0x09, 0xB3, 0xAB, 0x2E, 0x63, 0x88, 0x5A, 0x58, 0xA9, 0xD0, 0x1B};
    const auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&g_toolWord));
    g_toolWord = 0x600DF00D;
    const sim::Time kBooted = sim::Seconds(2);
    trace::TraceView view;
    // The answers come after the traces of a fresh flash's first start, which the link still sends.
    const sim::runner::Report report =
        RunWithLateTool(kBooted, {kRandomPost, trace::PostData(kRrMailbox, {}), trace::ReadMemory(address, 4, 4, 'w')},
                        kBooted + sim::Milliseconds(1500), view);

    EXPECT_EQ(report.last.reason, sim::StopReason::TimeLimit) << report.last.message;
    const std::vector<trace::Dump> dumps = Dumps(view);
    std::vector<std::string> refusals;
    for (const trace::Line& l : view.Lines()) {
        if (l.text.find("refused in RR, mailbox 3") != std::string::npos) { refusals.push_back(l.text); }
    }
    ASSERT_EQ(dumps.size(), 1u) << "read";
    EXPECT_EQ(dumps[0].data, (std::vector<std::uint8_t>{0x0D, 0xF0, 0x0D, 0x60}));
    ASSERT_EQ(refusals.size(), 2u);
    EXPECT_NE(refusals[0].find("Deferred call of 0x8"), std::string::npos) << refusals[0] << ": the copy, in PSRAM";
    EXPECT_NE(refusals[1].find("Deferred call of 0x00000000"), std::string::npos) << refusals[1];
}

// Every stack task of the plan runs in the image, in its order and with its mailbox, and no
// message waits in a static mailbox that no task reads: such a message would stay there for ever.
TEST(WholeSystem, EveryStackTaskStartsWithItsMailboxAndNoMessageIsPostedWhereNoTaskReads)
{
    ASSERT_TRUE(system_test::FreshFlash());
    sim::Board board;
    const system_test::ReaderRun run = system_test::BootWithReader(board, sim::Seconds(3));
    ASSERT_EQ(run.report.last.reason, sim::StopReason::TimeLimit) << run.report.last.message;

    // The kernel's task check at the start lists them after the idle task, in creation order.
    for (u8 i = 0; i < SXS_NB_STACK_TASK; ++i) {
        const sxs_TaskPlan_t& plan = sxs_StackTaskPlan[i];
        SCOPED_TRACE(plan.Name);
        const std::string line = "Task " + std::to_string(i + 1) + " " + plan.Name + ": priority " +
                                 std::to_string(plan.Priority) + ",";
        EXPECT_TRUE(run.Has(line)) << line;
        const u8 task = sxs_CmnTaskId[plan.MailBox];
        ASSERT_NE(task, SXS_NO_TASK_ID) << "mailbox " << unsigned{plan.MailBox};
        EXPECT_STREQ(sxr_Task.Ctx[task].Desc->Name, plan.Name);
    }
    for (u8 mbx = 0; mbx < SXS_NB_STATIC_MBX; ++mbx) {
        if (mbx == SXS_HOST_MBX || sxs_CmnTaskId[mbx] != SXS_NO_TASK_ID) { continue; }
        EXPECT_FALSE(sxr_SbxHot(mbx)) << "a message waits in mailbox " << unsigned{mbx} << ", which no task reads";
    }
}

// The platform's start creates the media tasks: "MMC Task" waiting on its own mailbox for the
// players' events and "ASYNFS Task" for their file reads, each at its priority, and says
// nothing of a media step skipped.
TEST(WholeSystem, TheMediaTasksRunInTheBootedImage)
{
    ASSERT_TRUE(system_test::FreshFlash());
    sim::Board board;
    const system_test::ReaderRun run = system_test::BootWithReader(board, sim::Seconds(3));
    ASSERT_EQ(run.report.last.reason, sim::StopReason::TimeLimit) << run.report.last.message;
    std::map<std::string, unsigned> priorities;
    for (const sxr_TaskCtx_t& t : sxr_Task.Ctx) {
        if (t.Id != 255 && t.Desc != nullptr) { priorities[t.Desc->Name] = t.Desc->Priority; }
    }
    ASSERT_EQ(priorities.count("MMC Task"), 1u);
    ASSERT_EQ(priorities.count("ASYNFS Task"), 1u);
    EXPECT_EQ(priorities["MMC Task"], 180u);
    EXPECT_EQ(priorities["ASYNFS Task"], 183u);
    EXPECT_FALSE(run.Has("MCI_TaskInit skipped")) << run.Text();
}

TEST(RunnerOptions, TheDefaultTestCardSitsInSlot0UnlessCardsAreGiven)
{
    sim::runner::Options options;
    std::string error;
    const char* none[] = {"hx41-sim"};
    ASSERT_TRUE(sim::runner::ParseOptions(1, none, options, error)) << error;
    ASSERT_EQ(options.cards.size(), 1u);
    EXPECT_EQ(options.cards[0].first, 0u);
    EXPECT_EQ(options.cards[0].second.atr.at(0), 0x3B);
    for (const char* bad : {"4:card.json", "0card.json", "1:/nonexistent/card.json"}) {
        SCOPED_TRACE(bad);
        sim::runner::Options o;
        const char* argv[] = {"hx41-sim", "--sim", bad};
        EXPECT_FALSE(sim::runner::ParseOptions(3, argv, o, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(RunnerOptions, TheNstTesterTakesAChannelOfItsBandsATrafficTimeslotAndTheErrors)
{
    struct Good {
        const char* value;
        std::uint32_t arfcn, band;
        unsigned tn, errors;
    };
    for (const Good& c : {Good {"20:2:4", 20, 1, 2, 4}, Good {"975:7:260", 975, 1, 7, 260}, Good {"128:1:0", 128, 0, 1, 0},
                          Good {"885:3:13", 885, 2, 3, 13}}) {
        SCOPED_TRACE(c.value);
        sim::runner::Options o;
        std::string error;
        const char* argv[] = {"hx41-sim", "--nst-tester", c.value};
        ASSERT_TRUE(sim::runner::ParseOptions(3, argv, o, error)) << error;
        ASSERT_TRUE(o.nstTester);
        EXPECT_EQ(o.nstTester->arfcn, c.arfcn);
        EXPECT_EQ(o.nstTester->band, c.band);
        EXPECT_EQ(o.nstTester->tn, c.tn);
        EXPECT_EQ(o.nstTester->errors, c.errors);
    }
    // Timeslot 0 carries the BCCH; channels between the bands; malformed numbers.
    for (const char* bad : {"20:0:4", "20:8:4", "20:2:261", "125:2:4", "1024:2:4", "20:2", "20:2:4:5", "-1:2:4",
                            "20::4", "99999999999:2:4"}) {
        SCOPED_TRACE(bad);
        sim::runner::Options o;
        std::string error;
        const char* argv[] = {"hx41-sim", "--nst-tester", bad};
        EXPECT_FALSE(sim::runner::ParseOptions(3, argv, o, error));
        EXPECT_NE(error.find("--nst-tester"), std::string::npos) << error;
    }
    sim::runner::Options o;
    std::string error;
    const char* both[] = {"hx41-sim", "--paced", "--trx", "127.0.0.1:5700", "--nst-tester", "20:2:4"};
    EXPECT_FALSE(sim::runner::ParseOptions(6, both, o, error)) << "one radio world at a time";
}

TEST(RunnerOptions, EachGeneralUartTakesItsFarEndAndWhetherItsPeerHonoursRts)
{
    sim::runner::Options options;
    std::string error;
    const char* argv[] = {"hx41-sim", "--uart1", "pty", "--uart2", "tcp:5792", "--uart2-flow"};
    ASSERT_TRUE(sim::runner::ParseOptions(6, argv, options, error)) << error;
    EXPECT_EQ(options.uarts[0].where, "pty");
    EXPECT_FALSE(options.uarts[0].rtsCts);
    EXPECT_EQ(options.uarts[1].where, "tcp:5792");
    EXPECT_TRUE(options.uarts[1].rtsCts);
    sim::runner::Options o;
    const char* bad[] = {"hx41-sim", "--uart3", "pty"};
    EXPECT_FALSE(sim::runner::ParseOptions(3, bad, o, error));
}

// The random source (the random TLLI, the RACH's draws, T3212's first period) starts anew at
// each start of a module: two restarts on the same board, their flash already formatted, draw
// other values. A fresh module whose flash and clock are the first one's draws as that one did,
// so that what a test sees stays the same from run to run.
TEST(WholeSystem, EachStartOfAModuleDrawsOtherRandomValues)
{
    const auto draws = [](sim::Board& board) {
        (void)system_test::BootWithReader(board, sim::Seconds(3));
        std::vector<u16> d;
        for (int i = 0; i < 4; ++i) { d.push_back(_sxr_Random(0xFFFE, 3)); }
        return d;
    };
    const auto restarted = [&draws](sim::Board& board) {
        EXPECT_TRUE(system_test::FreshFlash());
        (void)draws(board);   // the first start formats the flash
        return draws(board);
    };
    sim::Board board;
    const std::vector<u16> second = restarted(board);
    EXPECT_NE(draws(board), second) << "a restart draws what the start before did";
    sim::Board same;
    EXPECT_EQ(restarted(same), second) << "the same start material draws the same";
}
