// The stack task loop: messages to the layer's message parser, bit-30 events to its timer
// parser, deferred calls run in the layer's own task, words that are no code refused, and the
// fatal event 0.
#include <cstdio>

#include "sap_test.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxs_io.h"
#include "sxs_task_cfg.h"

extern "C" const char etext[];   // the linker's end of the program's text, code or constants before it

namespace {

using sap_sim::Note;

std::string Hex(u32 v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

constexpr u8 kMmMbx = 5;
void MmMsg(void* msg)
{
    Note("message " + Hex(*static_cast<u32*>(msg)));
    _sxr_HFree(&msg);
}
void MmTimer(u32* evt) { Note("timer " + Hex(evt[0])); }
constexpr sxs_TaskParse_t kMmParse{nullptr, MmMsg, MmTimer, kMmMbx};
constexpr sxs_TaskCfg_t kMmOnlyStack[] = {sxs_StackTask(SXS_TASK_MM, kMmParse)};

void Post(u32 w0, u32 w1 = 0, u32 w2 = 0, u32 w3 = 0)
{
    u32 evt[4] = {w0, w1, w2, w3};
    sxr_Send(evt, kMmMbx, SXR_SEND_EVT);
}

// Run as a deferred call: says in which task it runs and with what argument.
void Deferred(void* arg)
{
    Note(std::string("call in ") + sxr_GetTaskName() + " with " + std::to_string(reinterpret_cast<uintptr_t>(arg)));
}

u32 Word(void (*f)(void*)) { return static_cast<u32>(reinterpret_cast<uintptr_t>(f)); }

void PostEveryKind()
{
    auto* msg = static_cast<u32*>(_sxr_HMalloc(8, SXR_POOL_IDX));
    msg[0] = 0x00050001;
    msg[1] = 0;
    sxr_Send(msg, kMmMbx, 0);
    Post(0x40050001, 0xFFFFFFFF, 0, 0xFFFFFFFF);
    Post(0xC0050001);   // bit 31: the timer of SIM 2; the layer masks it
    Post(Word(Deferred), 7);
}
constexpr sxs_UsrInitTaskCfg_t kPoster[] = {sxs_UsrInitTaskRow(SXS_USR_INIT_BAL, PostEveryKind)};

using StackTaskTest = FirmwareTest;

TEST_F(StackTaskTest, EachItemGoesWhereItsKindSays)
{
    const sim::RunResult r = sap_sim::BootFirmware(chip, {.Stack = kMmOnlyStack, .UsrInit = kPoster});
    EXPECT_EQ(r.reason, sim::StopReason::Deadlock) << r.message;
    EXPECT_EQ(sap_sim::Log(), (std::vector<std::string>{"message 0x00050001", "timer 0x40050001", "timer 0xc0050001",
                                                        "call in MM with 7"}));
}

TEST_F(StackTaskTest, AnEventWithoutAFunctionOrTimerStopsTheSystem)
{
    // An event whose first word is 0, and a NULL message, which carries no words at all.
    static constexpr sxs_UsrInitTaskCfg_t kBadPosters[][1] = {
        {sxs_UsrInitTaskRow(SXS_USR_INIT_BAL, [] { Post(0, 1, 2, 3); })},
        {sxs_UsrInitTaskRow(SXS_USR_INIT_BAL, [] { sxr_Send(nullptr, kMmMbx, 0); })},
    };
    for (const auto& poster : kBadPosters) {
        const sim::RunResult r = sap_sim::BootFirmware(chip, {.Stack = kMmOnlyStack, .UsrInit = poster});
        EXPECT_EQ(r.reason, sim::StopReason::Breakpoint);
        // Tasks 0 and 1 are the idle task and MM; the start-up task that sent it is 2.
        EXPECT_EQ(r.message.rfind("Invalid event received at sxs_Task. Sender task=2, addr=0x", 0), 0u) << r.message;
        EXPECT_EQ(r.message.find("addr=0x00000000"), std::string::npos) << r.message;
    }
}

// Words a deferred call may not run: the firmware's data and constants, and the linker's end of
// its text. Each is posted as a deferred call, then a valid one that notes the raise it left.
void* g_block;
u32 g_blocksWithTheBlock;
const char kConstant[] = "read-only data";
u32 Address(const void* p) { return static_cast<u32>(reinterpret_cast<uintptr_t>(p)); }

void NoteLastRaise(void*) { Note(sxs_GetLastRaise()); }

void PostDataAsCalls()
{
    g_block = _sxr_HMalloc(32, SXR_POOL_IDX);
    g_blocksWithTheBlock = sap_sim::BlocksInUse();
    for (u32 word : {Address(g_block), Address(&g_blocksWithTheBlock), Address(kConstant), Address(etext)}) {
        Post(word, 1);
        Post(Word(NoteLastRaise));
    }
    Post(Word(Deferred), 7);
}

TEST_F(StackTaskTest, ADeferredCallOfAnythingButCodeIsRefusedAndTheTaskServesOn)
{
    static constexpr sxs_UsrInitTaskCfg_t kDataPoster[] = {sxs_UsrInitTaskRow(SXS_USR_INIT_BAL, PostDataAsCalls)};
    const sim::RunResult r = sap_sim::BootFirmware(chip, {.Stack = kMmOnlyStack, .UsrInit = kDataPoster});
    EXPECT_EQ(r.reason, sim::StopReason::Deadlock) << r.message;
    const u32 refused[] = {Address(g_block), Address(&g_blocksWithTheBlock), Address(kConstant), Address(etext)};
    const std::vector<std::string>& log = sap_sim::Log();
    ASSERT_EQ(log.size(), std::size(refused) + 1);
    for (size_t i = 0; i < std::size(refused); ++i) {
        // Tasks 0 and 1 are the idle task and MM; the start-up task that sent it is 2.
        const std::string refusal = "Deferred call of " + Hex(refused[i]) + " refused in MM, mailbox 5: no code. Sender task=2,";
        EXPECT_EQ(log[i].rfind(refusal, 0), 0u) << log[i];
    }
    EXPECT_EQ(log.back(), "call in MM with 7");
    EXPECT_EQ(sap_sim::BlocksInUse(), g_blocksWithTheBlock) << "a word the firmware posted is not the task's to free";
}

}  // namespace
