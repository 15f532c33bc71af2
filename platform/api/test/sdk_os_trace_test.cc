// The OS, trace and system families as an application uses them.
#include <string>

#include "sdk_fixture.h"
#include "sxr_tksd.h"

namespace {

using SdkOsTest = SdkTest;

// A task body that never returns and sleeps nearly all the time, so the tasks made with it exist
// without holding up the test.
void Idle(void*)
{
    for (;;) { (void)OS_Sleep(1000); }
}

TEST_F(SdkOsTest, AnApplicationTaskRunsTwentyFivePrioritiesAboveAndItsInfoGivesItsOwnPriorityBack)
{
    InTask([] {
        // The kernel's priority is the application's less 25 in eight bits: 30 gives 5 and 25
        // gives 0, while 10 wraps to 241 and 0 to 231. Reading the info must undo the wrap as
        // well.
        struct { uint8_t app; u8 kernel; } const cases[] = {{30, 5}, {25, 0}, {10, 241}, {0, 231}};
        for (const auto& c : cases) {
            const HANDLE h = OS_CreateTask(Idle, nullptr, nullptr, 256, c.app, OS_CREATE_DEFAULT, 0, "app task");
            ASSERT_NE(h, 0u);
            // The handle is the address of the task's record, whose id finds the descriptor with
            // the kernel's own priority.
            const auto* task = reinterpret_cast<const TASK_HANDLE*>(static_cast<uintptr_t>(h));
            EXPECT_EQ(sxr_Task.Ctx[task->nTaskId].Desc->Priority, c.kernel) << int{c.app};
            OS_Task_Info_t info{};
            ASSERT_TRUE(OS_GetTaskInfo(h, &info));
            EXPECT_EQ(info.priority, c.app);
            EXPECT_STREQ(info.name, "app task");
            EXPECT_EQ(info.stackSize, 256);
            EXPECT_NE(info.stackTop, 0u);
        }
        OS_Task_Info_t info{};
        EXPECT_FALSE(OS_GetTaskInfo(0, &info));
        EXPECT_FALSE(OS_GetTaskInfo(OS_GetUserMainHandle(), nullptr));
    });
}

// Global because the receiver's lambda becomes a plain function pointer and so cannot capture it.
HANDLE g_receiver;

TEST_F(SdkOsTest, AnSdkEventTravelsInsideAnOsEventAndAnyOtherEventLeavesTheCallersPointer)
{
    static std::vector<void*> got;
    got.clear();
    InTask([] {
        g_receiver = OS_CreateTask([](void*) {
            for (;;) {
                // Set again on every turn, so a pointer the call left alone can be told from one
                // it delivered.
                void* event = reinterpret_cast<void*>(0x1234);
                EXPECT_TRUE(OS_WaitEvent(g_receiver, &event, OS_TIME_OUT_WAIT_FOREVER));
                got.push_back(event);
            }
        }, nullptr, nullptr, 256, 20, OS_CREATE_DEFAULT, 0, "receiver");
        static int payload;
        EXPECT_TRUE(OS_SendEvent(g_receiver, &payload, OS_TIME_OUT_WAIT_FOREVER, OS_EVENT_PRI_NORMAL));
        // A plain OS event with an id of its own. The wait still returns true for it, so a caller
        // can tell it only by its unchanged pointer.
        COS_EVENT other{.nEventId = 77, .nParam1 = 5, .nParam2 = 0, .nParam3 = 0};
        EXPECT_TRUE(COS_SendEvent(g_receiver, &other, COS_WAIT_FOREVER, 0));
        EXPECT_TRUE(OS_Sleep(10));
    });
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0], reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(got[1], reinterpret_cast<void*>(0x1234));
}

TEST_F(SdkOsTest, TraceIndexZeroIgnoresTheLevelsIndexNUsesLevelNMinusOneAndSeventeenIsRefused)
{
    // Only bit 2 is set, so level 2 passes: index 3 prints, while index 2 means level 1 and stays
    // out.
    host.Send(trace::SetTraceLevel(15, 1u << 2));
    InTask([] {
        EXPECT_FALSE(Trace(17, "index 17"));
        EXPECT_TRUE(Trace(0, "index 0 at %d%%", 100));
        EXPECT_TRUE(Trace(3, "level %u", 2u));
        EXPECT_TRUE(Trace(2, "level 1: not in the map"));
    });
    EXPECT_EQ(TextsOf(15), (std::vector<std::string>{"M15 L0 index 0 at 100%", "M15 L2 level 2"}));
}

TEST_F(SdkOsTest, AMemoryBlockGoesOutInLinesOfRadixValuesAndABadRadixPrintsNothing)
{
    InTask([] {
        uint8_t bytes[20];
        for (uint8_t i = 0; i < 20; ++i) { bytes[i] = i; }
        // Twenty bytes at 16 to a line make one full line and one of four values.
        MEMBLOCK_Trace(0, bytes, 20, 16);
        MEMBLOCK_Trace(0, bytes, 20, 0);    // no line would ever end
        MEMBLOCK_Trace(0, bytes, 20, 17);   // more values than a line holds
    });
    const std::vector<std::string> lines = TextsOf(15);
    // All five lines belong to the first call, so the two with a bad radix printed not even the
    // opening and closing lines.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "M15 L0 ==================TRACE MEMORY BLOCK=====================>>");
    EXPECT_NE(lines[2].find("| 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f  |"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("| 10 11 12 13  "), std::string::npos) << lines[3];
    EXPECT_EQ(lines[3].back(), ' ') << "a last partial line has no closing bar";
    EXPECT_EQ(lines[4], "M15 L0 ==================TRACE MEMORY BLOCK=====================<<");
}

}  // namespace
