// Time conversions, sleeping, task handles and errors, traces and the assertion.
#include <cstring>

#include "cos_support.h"
#include "hal_timers.h"
#include "sxr_tksd.h"

namespace {

using cos_test::CosTest;
using cos_test::StartOsTask;

using CosMiscTest = CosTest;

// Both directions round down, so they are not inverses: 5 ms is 81.92 ticks and gives 81, while 1
// ms gives 16 ticks, which convert back to 0 ms. 262144000 ms would be exactly 2^32 ticks, the
// first value that has to be capped.
TEST(CosTimeTest, MillisecondsAndTicksConvertAt16Point384TicksPerMillisecond)
{
    const std::pair<UINT32, UINT32> kMsToTicks[] = {
        {0, 0}, {1, 16}, {5, 81}, {1000, 16384}, {262144, 4294967}, {262143999, 4294967279},
        {262144000, 0xFFFFFFFF}, {0xFFFFFFFF, 0xFFFFFFFF},   // beyond 32 bits of ticks: the most there is
    };
    for (auto [ms, ticks] : kMsToTicks) { EXPECT_EQ(COS_Msec2Tick(ms), ticks) << ms << " ms"; }
    const std::pair<UINT32, UINT32> kTicksToMs[] = {{0, 0}, {16, 0}, {17, 1}, {16384, 1000}, {0xFFFFFFFF, 262143999}};
    for (auto [ticks, ms] : kTicksToMs) { EXPECT_EQ(COS_Tick2Msec(ticks), ms) << ticks << " ticks"; }
}

// Task bodies are plain function pointers and cannot capture, so results leave them through
// globals such as this one.
UINT32 g_slept;

TEST_F(CosMiscTest, ASleepOfMinutesLastsItsMinutes)
{
    RunQuiet([] {
        StartOsTask("Sleeper", 10, [](void*) {
            const UINT32 start = COS_GetTickCount();
            // 300000 * 16384 is 4,915,200,000, past 2^32. Wrapped, the product would give a sleep
            // of about 38 seconds instead of 300.
            EXPECT_TRUE(COS_Sleep(300000));   // beyond a 32-bit product of milliseconds and 16384
            g_slept = COS_GetTickCount() - start;
        });
    });
    EXPECT_GE(g_slept, 300u * HAL_TICK1S);
    EXPECT_LE(g_slept, 300u * HAL_TICK1S + 2);
}

HANDLE g_task;

TEST_F(CosMiscTest, ATasksHandleIsItsDescriptorAndKeepsItsLastError)
{
    // Static so that the lambda can use it without a capture and the kernel can still read it when
    // the task runs after the setup.
    static sxr_TaskDesc_t stackTask{};
    RunQuiet([] {
        // Created suspended, so that g_task is assigned before the body, which compares itself
        // with it, can start.
        g_task = COS_CreateTask([](void*) {
            EXPECT_EQ(COS_GetCurrentTaskHandle(), g_task);
            COS_SetLastError(0x1234);
        }, nullptr, nullptr, 256, 20, COS_CREATE_SUSPENDED, 0, nullptr);
        auto* handle = reinterpret_cast<TASK_HANDLE*>(g_task);
        EXPECT_STREQ(handle->desc.Name, "noname");
        EXPECT_EQ(sxr_GetTaskState(handle->nTaskId), SXR_STOPPED_TSK) << "created suspended";
        EXPECT_FALSE(COS_DeleteTask(0));
        COS_StartTask(handle, nullptr);
        EXPECT_FALSE(COS_DeleteTask(g_task)) << "not stopped";
        // A task that is not the OS layer's keeps no error: its descriptor is followed by
        // whatever its owner put there.
        stackTask = sxr_TaskDesc_t{.TaskBody = [](void*) { COS_SetLastError(0xDEAD); }, .TaskExit = nullptr,
                                   .Name = "Stack", .StackSize = 256, .Priority = 30};
        sxr_StartTask(sxr_NewTask(&stackTask), nullptr);
        // Without an entry function no task is made and the handle is 0.
        EXPECT_EQ(COS_CreateTask(nullptr, nullptr, nullptr, 256, 20, 0, 0, "none"), 0u);
    });
    auto* handle = reinterpret_cast<TASK_HANDLE*>(g_task);
    // The 0xDEAD set by the stack's task must not have landed here.
    EXPECT_EQ(handle->nErrCode, 0x1234u);
    // One block remains, this task's handle: the refused creation left nothing allocated.
    EXPECT_EQ(g_CswMallocNum, 1u);
}

TEST_F(CosMiscTest, AStoppedTaskIsDeletedWithItsMailboxAndHandle)
{
    RunQuiet([] {
        g_task = StartOsTask("Short", 20, [](void*) {});
        // Less urgent than Short, which has therefore ended by the time this body runs.
        StartOsTask("Deleter", 30, [](void*) {
            // Read before the deletion, because the number is stored in the handle that the
            // deletion frees.
            const UINT8 mbx = cos_test::MailboxOf(g_task);
            EXPECT_TRUE(COS_DeleteTask(g_task));
            // Checked before Next is started, which allocates a handle of its own.
            EXPECT_EQ(g_CswMallocNum, 1u) << "only the deleter's handle is left";
            EXPECT_EQ(cos_test::MailboxOf(StartOsTask("Next", 40, [](void*) {})), mbx) << "the mailbox is free again";
        });
    });
}

TEST_F(CosMiscTest, ATextTraceCarriesTagTickTextAndArguments)
{
    RunQuiet([] { COS_Trace(0x25, 2, "%d of %d", 3, 4); });
    ASSERT_EQ(cos_test::g_hostRecords.size(), 1u);
    const cos_test::HostRecord& record = cos_test::g_hostRecords[0];
    EXPECT_EQ(record.type, 151);
    // Tag, tick, the 8 characters and their NUL padded to 12 bytes, two arguments.
    ASSERT_EQ(record.bytes.size(), 8u + 12u + 8u);
    UINT32 words[7];
    std::memcpy(words, record.bytes.data(), sizeof words);
    EXPECT_EQ(words[0], 0x25u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&words[2]), "%d of %d");
    // The lowest byte is the terminator, already covered by the string comparison; the shift
    // leaves the three padding bytes. The trace double fills its buffer with 0xA5, so padding left
    // unwritten would show.
    EXPECT_EQ(words[4] >> 8, 0u) << "padded with NULs";
    EXPECT_EQ(words[5], 3u);
    EXPECT_EQ(words[6], 4u);

    // Four bytes longer than the 128 the copy may fill. Of the 200 characters 127 are kept and a
    // NUL follows, and buf[128] must still hold the fill value.
    UINT8 buf[132];
    std::memset(buf, 0xA5, sizeof buf);
    const std::string text(200, 'x');
    EXPECT_EQ(COS_TraceTextCopy(buf, text.c_str(), 200), 128u);
    EXPECT_EQ(buf[126], 'x');
    EXPECT_EQ(buf[127], 0);
    EXPECT_EQ(buf[128], 0xA5);
}

TEST_F(CosMiscTest, TheAssertionStopsWithItsMessage)
{
    ExpectStop([] {
        // A true condition has to pass silently, otherwise the run would stop with this message
        // instead of the next.
        COS_Assert(TRUE, "not this one");
        COS_Assert(FALSE, "Failed to mount file system %d", 7);
    }, "Failed to mount file system 7");
    // SetUp cleared the MMI task's handle, so asking for it here runs into the assertion.
    ExpectStop([] { (void)COS_GetDefaultMmiTaskHandle(0); }, "MMITask can not be NULL");
    RunQuiet([] {
        g_hCosMmiTask = 0x1234;
        EXPECT_EQ(COS_GetDefaultMmiTaskHandle(0), 0x1234u);
    });
}

}  // namespace
