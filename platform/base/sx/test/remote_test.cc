// The host's remote control acting on the running firmware: memory reads and writes, events and
// messages for a task's mailbox, trace levels, function calls, and what the link does with frames
// and commands that are wrong.
#include <dlfcn.h>

#include <cstring>

#include "hal_host_trace.h"
#include "host_link_fixture.h"
#include "hx41_map.h"
#include "sxr_jbsd.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxs_io.h"

namespace {

constexpr UINT32 kPsramVariable = 0x82380000u;   // a word the host and a task share
constexpr sim::Time kCommandGap = sim::Milliseconds(5);
constexpr u8 kMbx = 0;                            // the first mailbox of a fresh kernel

u8 g_mbx;
u32 g_firmwareVariable;                           // the firmware's own data (a host static here)
std::vector<std::string> g_seen;

void Receiver(void*)
{
    for (;;) {
        u32 evt[4] = {};
        void* msg = sxr_Wait(evt, g_mbx);
        if (msg != nullptr) {
            g_seen.push_back("message " + std::string(static_cast<const char*>(msg), sxr_GetMemSize(msg)));
            _sxr_HFree(&msg);
        } else if (evt[0] >= HX_PSRAM_BASE && evt[0] < HX_PSRAM_BASE + HX_PSRAM_SIZE) {
            void* copy = reinterpret_cast<void*>(static_cast<uintptr_t>(evt[0]));
            g_seen.push_back("data " + std::string(static_cast<const char*>(copy), sxr_GetMemSize(copy)));
            _sxr_HFree(&copy);
        } else {
            g_seen.push_back("value " + std::to_string(evt[0]));
        }
    }
}

class RemoteTest : public HostLinkTest {
protected:
    // Boots with a receiver task on a fresh mailbox, then runs `alsoAtStart`; the host's frames
    // go out kCommandGap apart.
    void Serve(const std::vector<trace::Bytes>& frames, void (*alsoAtStart)() = nullptr)
    {
        g_seen.clear();
        sim::Time at = kCommandGap;
        for (const trace::Bytes& f : frames) {
            HostSendsAt(at, f);
            at += kCommandGap;
        }
        Boot([alsoAtStart] {
            g_mbx = sxr_NewMailBox();
            EXPECT_EQ(g_mbx, kMbx);
            sx_sim::StartTask("Receiver", 20, Receiver);
            if (alsoAtStart != nullptr) { alsoAtStart(); }
        }, at + kCommandGap);
    }
};

u32 Add(u32 a, u32* b) { return a + *b; }
const char kAnswer[] = "forty-two";
const char* Answer() { return kAnswer; }
UINT32 Address(const void* p) { return static_cast<UINT32>(reinterpret_cast<uintptr_t>(p)); }

TEST_F(RemoteTest, TheHostReadsAndWritesTheFirmwaresMemory)
{
    HX_FIXED_WORD(kPsramVariable) = 0;
    const u8 word[] = {0x78, 0x56, 0x34, 0x12};
    const u8 value[] = {0xEF, 0xBE, 0xAD, 0xDE};
    Serve({trace::WriteMemory(kPsramVariable, 4, word), trace::ReadMemory(kPsramVariable, 4, 4, 'a'),
           trace::ReadMemory(kPsramVariable, 2, 3, 'b'),     // access 3 reads bytes
           trace::WriteMemory(Address(&g_firmwareVariable), 4, value)});
    EXPECT_EQ(HX_FIXED_WORD(kPsramVariable), 0x12345678u);
    EXPECT_EQ(g_firmwareVariable, 0xDEADBEEFu);
    const std::vector<trace::Dump> dumps = Records<trace::Dump>();
    ASSERT_EQ(dumps.size(), 2u);
    EXPECT_EQ(dumps[0].format, " 8a");
    EXPECT_EQ(dumps[0].address, kPsramVariable);
    EXPECT_EQ(dumps[0].data, (std::vector<u8>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(dumps[1].format, " 2b");
    EXPECT_EQ(dumps[1].data, (std::vector<u8>{0x78, 0x56}));
}

TEST_F(RemoteTest, EventsAndMessagesFromTheHostReachTheTasksMailbox)
{
    const u8 data[] = {'a', 'b', 'c'};
    const u8 message[] = {'h', 'i'};
    Serve({trace::PostValue(kMbx, 1234), trace::PostData(kMbx, data), trace::SendMessage(kMbx, 0, message, false)});
    EXPECT_EQ(g_seen, (std::vector<std::string>{"value 1234", "data abc", "message hi"}));
    EXPECT_EQ(sxr_Cluster[0].NbAllocation, 0) << "the receiver freed the copies";
}

std::vector<u8> Le(u32 v) { return {static_cast<u8>(v), static_cast<u8>(v >> 8), static_cast<u8>(v >> 16), static_cast<u8>(v >> 24)}; }

TEST_F(RemoteTest, CallsPassParametersByValueOrAddressAndAnswerTheResultOrItsBytes)
{
    // Len {0, 1, 255, x}: the first by value, the second by address, and nothing after the 255.
    const std::pair<bool, u32> addParams[] = {{false, 40}, {true, 2}};
    const u32 resultValue = SXS_RMT_RESULT_VALUE | 0x11;
    const u32 nineBytes = (9u << 8) | 0x22;
    Serve({trace::Call(Address(reinterpret_cast<void*>(&Add)), resultValue, addParams),
           trace::Call(Address(reinterpret_cast<void*>(&Answer)), nineBytes, {}),
           trace::Call(Address(reinterpret_cast<void*>(&Add)), 0, addParams)});   // no answer asked
    const std::vector<trace::RpcAnswer> answers = Records<trace::RpcAnswer>();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].id, resultValue);
    EXPECT_EQ(answers[0].bytes, Le(42));
    EXPECT_EQ(answers[1].id, nineBytes);
    EXPECT_EQ(answers[1].bytes, std::vector<u8>(kAnswer, kAnswer + 9));
}

// The application is a shared object loaded beside the firmware: code of such an object may be
// called, its data may not. The C library stands in for it here.
TEST_F(RemoteTest, CallsReachTheCodeOfAnObjectLoadedBesideTheProgramButNotItsData)
{
    void* const function = dlsym(RTLD_DEFAULT, "labs");
    void* const data = dlsym(RTLD_DEFAULT, "__environ");
    ASSERT_NE(function, nullptr);
    ASSERT_NE(data, nullptr);
    const std::pair<bool, u32> minusFive[] = {{false, static_cast<u32>(-5)}};
    const u32 resultValue = SXS_RMT_RESULT_VALUE | 0x44;
    const u32 refused = sxs_GetRmtRefused();
    Serve({trace::Call(Address(function), resultValue, minusFive), trace::Call(Address(data), resultValue, minusFive)});
    const std::vector<trace::RpcAnswer> answers = Records<trace::RpcAnswer>();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].bytes, Le(5));
    EXPECT_EQ(sxs_GetRmtRefused() - refused, 1u) << "the call of data";
}

// The host reads a block from where a global starts, as a debugger shows memory: the block runs
// past the global's end into its neighbours (in the sanitized build, into redzones the chip's
// memory does not have). Each read and a call's answer of that size come back whole.
TEST_F(RemoteTest, ReadsAcrossTheEndsOfGlobalsComeBackWhole)
{
    constexpr u16 kBlock = 64;
    g_firmwareVariable = 0x01020304;
    const std::pair<const char*, const void*> globals[] = {
        {"a word", &g_firmwareVariable},
        {"a byte", &g_mbx},
        {"a constant string", kAnswer},
        {"the link's receive counters", &g_halTraceRxCtx},
        {"the trace levels", &sxs_IoCtx},
    };
    std::vector<trace::Bytes> frames;
    for (const auto& g : globals) { frames.push_back(trace::ReadMemory(Address(g.second), kBlock, 1, 'g')); }
    frames.push_back(trace::Call(Address(reinterpret_cast<void*>(&Answer)), (u32{kBlock} << 8) | 0x33, {}));
    Serve(frames);
    const std::vector<trace::Dump> dumps = Records<trace::Dump>();
    ASSERT_EQ(dumps.size(), std::size(globals));
    for (size_t i = 0; i < dumps.size(); ++i) {
        SCOPED_TRACE(globals[i].first);
        EXPECT_EQ(dumps[i].address, Address(globals[i].second));
        ASSERT_EQ(dumps[i].data.size(), kBlock);
    }
    EXPECT_EQ(std::vector<u8>(dumps[0].data.begin(), dumps[0].data.begin() + 4), Le(0x01020304));
    EXPECT_EQ(std::string(dumps[2].data.begin(), dumps[2].data.begin() + sizeof kAnswer), std::string(kAnswer, sizeof kAnswer));
    const std::vector<trace::RpcAnswer> answers = Records<trace::RpcAnswer>();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_EQ(answers[0].bytes.size(), kBlock);
    EXPECT_EQ(std::string(answers[0].bytes.begin(), answers[0].bytes.begin() + sizeof kAnswer), std::string(kAnswer, sizeof kAnswer));
}

// Posts of 48 bytes to a frame job's event, some to a job that waits for them and some to an
// event nobody waits for: the job gets each post's bytes, and no post leaves a block behind.
u32 g_blocksInUse;
std::vector<std::string> g_jobSeen;
constexpr u8 kAwaitedEvent = 5;
constexpr u8 kIdleEvent = 6;
constexpr size_t kPostBytes = 48;

u32 BlocksInUse()
{
    u32 n = 0;
    for (const sxr_ClusterCtx_t& c : sxr_Cluster) { n += c.NbAllocation; }
    return n;
}

void HostEventReader(void*)
{
    for (;;) {
        const auto* data = static_cast<const char*>(sxr_WaitJEvent(kAwaitedEvent, SXR_THIS_FRAME));
        g_jobSeen.push_back(data == nullptr ? "null" : std::string(data, kPostBytes));
    }
}
constexpr sxr_JbDesc_t kHostEventReader {.JbBody = HostEventReader, .JbExit = nullptr, .Name = "HostEventReader",
                                         .Id = 1, .StackSize = 64, .Priority = 10};

trace::Bytes PostJobData(u8 event, const std::string& bytes)
{
    trace::Bytes d = Le(event | SXS_RMT_POST_JOB);
    d.insert(d.end(), bytes.begin(), bytes.end());
    return trace::CommandFrame(SXS_RMT_POST, d);
}

TEST_F(RemoteTest, PostsToAJobEventLeaveNoBlockBehindWhetherConsumedOrNot)
{
    constexpr int kPosts = 30;
    std::vector<std::string> sent;
    std::vector<trace::Bytes> frames;
    for (int i = 0; i < kPosts; ++i) {
        const std::string bytes(kPostBytes, static_cast<char>('A' + i % 26));
        if (i % 2 == 0) { sent.push_back(bytes); }
        frames.push_back(PostJobData(i % 2 == 0 ? kAwaitedEvent : kIdleEvent, bytes));
    }
    g_jobSeen.clear();
    Serve(frames, [] {
        g_blocksInUse = BlocksInUse();
        sxr_StartJob(sxr_NewJob(&kHostEventReader), nullptr);
    });
    EXPECT_EQ(g_jobSeen, sent);
    EXPECT_EQ(BlocksInUse(), g_blocksInUse) << "the pools are back where they were";
}

// A task that drops events unread, as one drops a word it cannot run: it frees the copy of a
// post's bytes, which it owns, and nothing else, whatever block word 0 names. The firmware's own
// event and the host's items tell their sender apart.
constexpr u8 kDropMbx = 1;   // the next mailbox after the receiver's
u8 g_dropMbx;
void* g_heldBlock;
void Dropper(void*)
{
    for (;;) {
        u32 evt[4] = {};
        u8 sender = 0;
        u32 address = 0;
        if (void* msg = sxr_WaitEx(evt, g_dropMbx, &sender, &address); msg != nullptr) { _sxr_HFree(&msg); }
        g_seen.push_back(sxs_IsFromHost(address) ? "host" : "firmware");
        sxs_FreeHostCopy(evt[0], address);
    }
}

TEST_F(RemoteTest, ATaskDroppingEventsFreesTheCopiesOfPostedBytesAndNoBlockAValueNames)
{
    const u8 bytes[] = {'a', 'b', 'c'};
    // Between the posts of bytes, a value and an event naming the held block, made once it exists.
    chip->Events().At(kCommandGap + kCommandGap / 2, [this] { host.Send(trace::PostValue(kDropMbx, Address(g_heldBlock))); });
    chip->Events().At(2 * kCommandGap + kCommandGap / 2, [this] {
        std::vector<u8> evt = Le(Address(g_heldBlock));
        evt.resize(16, 0);
        host.Send(trace::SendMessage(kDropMbx, SXR_SEND_EVT, evt, false));
    });
    Serve({trace::PostData(kDropMbx, bytes), trace::PostData(kDropMbx, {}), trace::PostData(kDropMbx, bytes)}, [] {
        g_dropMbx = sxr_NewMailBox();
        EXPECT_EQ(g_dropMbx, kDropMbx);
        sx_sim::StartTask("Dropper", 20, Dropper);
        g_heldBlock = _sxr_HMalloc(8, SXR_POOL_IDX);
        g_blocksInUse = BlocksInUse();
        u32 evt[4] = {Address(g_heldBlock), 0, 0, 0};
        sxr_Send(evt, g_dropMbx, SXR_SEND_EVT);
    });
    EXPECT_EQ(BlocksInUse(), g_blocksInUse) << "the copies freed, the held block kept";
    EXPECT_EQ(g_seen, (std::vector<std::string>{"firmware", "host", "host", "host", "host", "host"}));
}

struct Refusal { const char* what; trace::Bytes frame; const char* error; };

TEST_F(RemoteTest, WrongCommandsAreRefusedWithAnErrorAndTheLinkGoesOn)
{
    const u8 bytes[] = {1, 2, 3, 4};
    const Refusal refusals[] = {
        {"write into a register block", trace::WriteMemory(0xA1A01000u, 4, bytes), "Remote write at 0xa1a01000 out of memory"},
        {"read of unmapped memory", trace::ReadMemory(0x00000010u, 4, 4, 'x'), "Remote read at 0x00000010 out of memory"},
        {"unaligned word read", trace::ReadMemory(kPsramVariable + 2, 4, 4, 'x'), "Remote read at 0x82380002 is not aligned"},
        {"call of data", trace::Call(Address(&g_firmwareVariable), 1, {}), "which is no function"},
        {"post to a mailbox never opened", trace::PostValue(99, 1), "Remote post to mailbox 99, which is not open"},
        {"levels of module 31", trace::SetTraceLevel(31, 0xFFFF), "Trace levels of module 31"},
        {"write shorter than its size", trace::CommandFrame(SXS_RMT_WRITE, std::vector<u8>{4, 0, 4, 0, 0, 0, 0x38, 0x82, 1}),
         "Remote write command of 9 bytes"},
    };
    std::vector<trace::Bytes> frames;
    for (const Refusal& r : refusals) { frames.push_back(r.frame); }
    // Frames the link drops itself: a wrong checksum, and a length of 61.
    trace::Bytes badChecksum = trace::PostValue(kMbx, 1);
    badChecksum.back() ^= 0xFF;
    frames.push_back(badChecksum);
    frames.push_back({0xAD, 0x00, 0x3D, SXS_RMT_POST});
    frames.push_back(trace::PostValue(kMbx, 77));   // and the link goes on working
    const u32 refused = sxs_GetRmtRefused();
    const u32 dropped = g_halTraceRxCtx.dropped;
    Serve(frames);
    EXPECT_EQ(sxs_GetRmtRefused() - refused, std::size(refusals));
    EXPECT_EQ(g_halTraceRxCtx.dropped - dropped, 2u);
    EXPECT_EQ(g_seen, (std::vector<std::string>{"value 77"}));
    const std::vector<std::string> texts = TraceTexts();
    ASSERT_EQ(texts.size(), std::size(refusals));
    for (size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(refusals[i].what);
        EXPECT_EQ(texts[i].rfind("M00 L0 ERROR ", 0), 0u) << texts[i];
        EXPECT_NE(texts[i].find(refusals[i].error), std::string::npos) << texts[i];
    }
}

}  // namespace
