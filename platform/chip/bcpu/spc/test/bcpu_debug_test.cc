// The BCPU's debug services on the simulated BCPU: the stub's stops and the host's commands in
// its record, the profiling ring, event words to the debug host, the caches.
#include <cstdlib>
#include <vector>

#include "bcpu_ctrl.h"
#include "bcpu_debug.h"
#include "bcpu_fixture.h"
#include "sim/models/misc_models.h"
#include "spal_debug.h"
#include "spal_gdb.h"
#include "spal_irq.h"
#include "spc_sched.h"
#include "timer.h"

namespace {

SPAL_GDB_CONTEXT_T& Record() { return *reinterpret_cast<SPAL_GDB_CONTEXT_T*>(std::uintptr_t{HX_BCPU_GDB_CONTEXT_ADDR}); }
UINT32 Address(const void* p) { return static_cast<UINT32>(reinterpret_cast<std::uintptr_t>(p)); }

class BcpuDebugTest : public BcpuProgramTest {
protected:
    std::vector<std::uint32_t> HostEvents()
    {
        std::vector<std::uint32_t> words;
        for (const auto& e : chip.Model<sim::DebugHostModel>().Events()) { words.push_back(e.word); }
        return words;
    }
    // The host's time goes by; a stopped BCPU looks at its command word meanwhile.
    void Wait(UINT32 ticks)
    {
        Run([ticks] {
            const UINT32 start = hwp_timer->upTime;
            while (hwp_timer->upTime - start < ticks) {}
        });
    }
    // What the host writes into the record through the main processor's memory access.
    void HostCommands(UINT32 command, UINT32 argument = 0)
    {
        Record().argument = argument;
        Record().command = command;
        Wait(40);
    }
    static bool Stopped()
    {
        return HX_FIXED_WORD(HX_BCPU_SP_CONTEXT_ADDR) == HX_BCPU_GDB_CONTEXT_ADDR && Record().stopState == SPAL_GDB_STOPPED;
    }
};

TEST_F(BcpuDebugTest, TheMainProcessorsTriggerStopsTheBcpuUntilTheHostLetsItGoOn)
{
    Start();
    EXPECT_EQ(HX_FIXED_WORD(HX_BCPU_SP_CONTEXT_ADDR), 0u);
    hwp_bcpuDebug->debugIrq = BCPU_DEBUG_IRQ_TRIGGER;
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(Record().signal, SPAL_GDB_SIGINT);
    EXPECT_EQ(Record().cause, SPAL_GDB_CAUSE_INT);
    EXPECT_NE(Record().regs[29], 0u);   // its stack pointer
    EXPECT_EQ(HostEvents(), std::vector<std::uint32_t>{SPAL_GDB_EVENT});
    EXPECT_EQ(Bcpu().FaultSignals(), 0u);

    // Stopped, it serves no interrupt however long the host takes.
    const std::uint64_t wakeups = Bcpu().Wakeups();
    Bcpu().Pulse(BCPU_IRQ_FRAME);
    Wait(100);
    EXPECT_TRUE(Stopped());
    EXPECT_EQ(Bcpu().Wakeups(), wakeups);

    HostCommands(SPAL_GDB_CMD_CONTINUE);
    EXPECT_FALSE(Bcpu().Polling());
    EXPECT_EQ(HX_FIXED_WORD(HX_BCPU_SP_CONTEXT_ADDR), 0u);
    EXPECT_EQ(Record().stopState, 0u);
    EXPECT_EQ(Record().command, 0u);
    // The frame that came while it was stopped is served once it goes on.
    EXPECT_EQ(Bcpu().Cause(), 0u);
    EXPECT_TRUE(Bcpu().Asleep());
    EXPECT_TRUE(chip.Faults().empty());
}

TEST_F(BcpuDebugTest, APlantedBreakStopsTheProgramThereAndAStepStopsAtTheNextBreakPoint)
{
    Start();
    const UINT32 handler = Address(reinterpret_cast<const void*>(&patch_spc_IrqHandler));
    HostCommands(SPAL_GDB_CMD_NONE);
    Record().breaks[1] = handler;   // planted by the host while the program runs
    Bcpu().Pulse(BCPU_IRQ_FRAME);
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(Record().signal, SPAL_GDB_SIGTRAP);
    EXPECT_EQ(Record().cause, SPAL_GDB_CAUSE_BP);
    EXPECT_EQ(Record().pc, handler);   // the planted address itself runs when it goes on
    EXPECT_EQ(HX_FIXED_WORD(HX_BCPU_ERROR_CODE_ADDR), SPAL_GDB_CAUSE_BP);

    // Breaks planted and cleared by command, the BCPU staying stopped.
    HostCommands(SPAL_GDB_CMD_SET_BREAK, 0x81E00010u);
    HostCommands(SPAL_GDB_CMD_CLEAR_BREAK, handler);
    EXPECT_TRUE(Stopped());
    EXPECT_EQ(Record().breaks[0], 0x81E00010u);
    EXPECT_EQ(Record().breaks[1], 0u);

    // A step runs to the next break point: the handler of the next interrupt.
    HostCommands(SPAL_GDB_CMD_STEP);
    EXPECT_FALSE(Stopped());
    // The break word of the stopped code's kind (bit 0 of an address marks compact code).
    EXPECT_EQ(Record().stepBreak, (handler & 1u) ? SPAL_GDB_BREAK16 : SPAL_GDB_BREAK32);
    Bcpu().Pulse(BCPU_IRQ_FRAME);
    ASSERT_TRUE(Stopped());
    EXPECT_EQ(Record().stepBreak, 0u);   // the step's break is gone
    EXPECT_EQ(Record().pc, handler);

    HostCommands(SPAL_GDB_CMD_CONTINUE);
    Bcpu().Pulse(BCPU_IRQ_FRAME);
    EXPECT_FALSE(Stopped());
    EXPECT_EQ(Bcpu().Cause(), 0u);
    EXPECT_TRUE(chip.Faults().empty());
}

// What the program runs on the BCPU at its next interrupt.
void (*g_onBcpu)() = nullptr;
void RunOnBcpu(UINT32) { g_onBcpu(); }

struct StopCase {
    const char* what;
    UINT32 cause, pc, code;
    UINT32 signal, pcAfter;
    std::vector<std::uint32_t> events;
    unsigned faults;
};
const StopCase* g_stopCase = nullptr;

TEST_F(BcpuDebugTest, EachStopReportsItsSignalAndEventsAndPassesOverTheBreaksOfTheProgram)
{
    const StopCase cases[] = {
        {"division by zero", SPAL_GDB_CAUSE_BP, 0x81E01000u, SPAL_GDB_CODE_DIV0, SPAL_GDB_SIGFPE, 0x81E01004u,
         {SPAL_GDB_EVENT_DIV0, SPAL_GDB_EVENT}, 0},
        {"soft break, compact code", SPAL_GDB_CAUSE_BP, 0x81E01001u, SPAL_GDB_CODE_SOFT, SPAL_GDB_SIGTRAP, 0x81E01003u,
         {SPAL_GDB_EVENT}, 0},
        {"raise", SPAL_GDB_CAUSE_BP, 0x81E01000u, SPAL_GDB_CODE_RAISE, SPAL_GDB_SIGTRAP, 0x81E01004u, {SPAL_GDB_EVENT}, 0},
        {"planted", SPAL_GDB_CAUSE_BP, 0x81E01000u, SPAL_GDB_CODE_PLANTED, SPAL_GDB_SIGTRAP, 0x81E01000u, {SPAL_GDB_EVENT}, 0},
        {"trap", SPAL_GDB_CAUSE_TR, 0x81E01000u, 0, SPAL_GDB_SIGTRAP, 0x81E01000u, {SPAL_GDB_EVENT}, 0},
        {"bus error", SPAL_GDB_CAUSE_DBE, 0x81E01000u, 0, 10, 0x81E01000u, {SPAL_GDB_EVENT}, 1},
        {"reserved instruction", SPAL_GDB_CAUSE_RI, 0x81E01000u, 0, 4, 0x81E01000u, {SPAL_GDB_EVENT}, 1},
        {"address error", 16, 0x81E01000u, 0, SPAL_GDB_SIGSEGV, 0x81E01000u, {SPAL_GDB_EVENT}, 1},
    };
    Start();
    g_onBcpu = [] { spal_GdbException(g_stopCase->cause, g_stopCase->pc, g_stopCase->code); };
    g_spalIrqRegistry = &RunOnBcpu;
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t eventsBefore = HostEvents().size();
        const unsigned faultsBefore = Bcpu().FaultSignals();
        g_stopCase = &c;
        Record().command = SPAL_GDB_CMD_CONTINUE;   // the host's answer already there
        Bcpu().Pulse(BCPU_IRQ_TCU0);
        EXPECT_FALSE(Stopped());
        EXPECT_EQ(Record().signal, c.signal);
        EXPECT_EQ(Record().pc, c.pcAfter);
        EXPECT_EQ(HX_FIXED_WORD(HX_BCPU_ERROR_CODE_ADDR), c.cause);
        EXPECT_EQ(HX_FIXED_WORD(HX_BCPU_ERROR_STATUS_ADDR), (c.code << 16) | c.signal);
        const std::vector<std::uint32_t> events = HostEvents();
        EXPECT_EQ(std::vector<std::uint32_t>(events.begin() + static_cast<long>(eventsBefore), events.end()), c.events);
        EXPECT_EQ(Bcpu().FaultSignals() - faultsBefore, c.faults);
    }

    // A text for the host: it stops with the text in the record.
    g_onBcpu = [] { spal_DbgGdbPrintf("rssi %d", -72); };
    Bcpu().Pulse(BCPU_IRQ_TCU0);
    ASSERT_TRUE(Stopped());
    EXPECT_STREQ(Record().print, "rssi -72");
    HostCommands(SPAL_GDB_CMD_CONTINUE);
    EXPECT_FALSE(Stopped());
    EXPECT_TRUE(chip.Faults().empty());
}

TEST_F(BcpuDebugTest, TheProfilingRingRecordsTheLevelsOfItsMaskWithTheirTime)
{
    Start();
    EXPECT_EQ(g_spalProfileControl.mask, SPAL_PROFILE_START_MASK);
    const struct {
        UINT16 level;
        void (*call)(UINT16, UINT16);
        UINT16 id;
        int code;   // -1: not recorded
    } cases[] = {
        {HAL_DBG_PXTS_SPC, spal_DbgPxtsProfileFunctionEnter, 0x4001, 0x0001},
        {HAL_DBG_PXTS_SPC, spal_DbgPxtsProfileFunctionExit, 0x4001, 0x8001},
        {HAL_DBG_PXTS_BB_IRQ, spal_DbgPxtsProfileWindowEnter, 7, 0x0007},
        {11, spal_DbgPxtsProfileWindowExit, 7, 0x8007},
        {10, spal_DbgPxtsProfilePulse, 0x7ABC, 0x3ABC},
        {HAL_DBG_PXTS_SPC, spal_DbgPxtsProfileTask, 5, 0x3F05},
        {HAL_DBG_PXTS_SPC, spal_DbgPxtsProfileTask, 40, 0x3F1F},
        {HAL_DBG_PXTS_SPAL, spal_DbgPxtsProfilePulse, 1, -1},
        {HAL_DBG_PXTS_SPP, spal_DbgPxtsProfilePulse, 1, -1},
        {HAL_DBG_PXTS_MMI, spal_DbgPxtsProfilePulse, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const UINT16 at = g_spalProfileControl.writeIndex;
        Wait(3);
        const UINT16 now = static_cast<UINT16>(hwp_timer->upTime);
        c.call(c.level, c.id);
        if (c.code < 0) {
            EXPECT_EQ(g_spalProfileControl.writeIndex, at);
            continue;
        }
        EXPECT_EQ(g_spalProfileControl.writeIndex, at + 1);
        EXPECT_EQ(g_spalProfileBuffer[2 * at], c.code);
        EXPECT_LE(static_cast<UINT16>(g_spalProfileBuffer[2 * at + 1] - now), 1);
    }
    // The ring of 64 entries wraps onto its first one.
    const UINT16 at = g_spalProfileControl.writeIndex;
    for (UINT32 i = 0; i < SPAL_PROFILE_ENTRIES; ++i) { spal_DbgPxtsProfilePulse(HAL_DBG_PXTS_SPC, static_cast<UINT16>(0x100 + i)); }
    EXPECT_EQ(g_spalProfileControl.writeIndex, at);
    EXPECT_EQ(g_spalProfileBuffer[2 * at], 0x100);
    EXPECT_EQ(g_spalProfileBuffer[2 * ((at + SPAL_PROFILE_ENTRIES - 1) % SPAL_PROFILE_ENTRIES)], 0x100 + SPAL_PROFILE_ENTRIES - 1);
}

TEST_F(BcpuDebugTest, HostEventsGiveUpOnABusyRegisterAndTheCachesAndStackAreReached)
{
    EXPECT_TRUE(spal_DbgHstSendEvent(0x12345678u));
    EXPECT_EQ(HostEvents(), std::vector<std::uint32_t>{0x12345678u});
    chip.Model<sim::DebugHostModel>().SetHostReading(false);
    BOOL sent = TRUE;
    UINT32 ticks = 0;
    Run([&] {
        const UINT32 start = hwp_timer->upTime;
        sent = spal_DbgHstSendEvent(1);
        ticks = hwp_timer->upTime - start;
    });
    EXPECT_FALSE(sent);
    EXPECT_GE(ticks, 2u);
    EXPECT_LE(ticks, 3u);
    EXPECT_FALSE(spal_DbgGdbHstSendEvent(2));   // gives up after its polls
    EXPECT_EQ(HostEvents().size(), 1u);

    spal_InvalidateDcache();
    spal_InvalidateCache();
    EXPECT_EQ(Bcpu().DataCacheInvalidations(), 1u);
    EXPECT_EQ(Bcpu().CacheInvalidations(), 1u);
    int local = 0;
    EXPECT_LT(std::labs(static_cast<long>(spal_BbGetSp()) - static_cast<long>(Address(&local))), 4096);
}

}  // namespace
