// Events and callbacks between OS-layer tasks.
#include <string>

#include "cos_support.h"
#include "sxr_tksd.h"

namespace {

using cos_test::CosTest;
using cos_test::Note;
using cos_test::StartOsTask;

using CosEventTest = CosTest;

HANDLE g_receiver;

// Receives events until one returns FALSE, noting each.
void Receiver(void*)
{
    COS_EVENT ev{};
    while (COS_WaitEvent(g_receiver, &ev, COS_WAIT_FOREVER)) { Note("event " + std::to_string(ev.nEventId)); }
    Note("wait gave FALSE");
}

void SendId(UINT32 id, UINT16 option = 0)
{
    COS_EVENT ev{.nEventId = id, .nParam1 = 1, .nParam2 = 2, .nParam3 = 3};
    EXPECT_TRUE(COS_SendEvent(g_receiver, &ev, COS_WAIT_FOREVER, option));
}

TEST_F(CosEventTest, EventsArriveInOrderUrgentOnesFirstAndEventZeroEndsTheWait)
{
    RunQuiet([] {
        g_receiver = StartOsTask("Receiver", 50, Receiver);
        EXPECT_GE(cos_test::MailboxOf(g_receiver), 40) << "OS-layer mailboxes follow the static ones";
        StartOsTask("Sender", 40, [](void*) {
            COS_EVENT ev{.nEventId = 7, .nParam1 = 0, .nParam2 = 0, .nParam3 = 0};
            EXPECT_FALSE(COS_SendEvent(g_receiver, &ev, 0, 0)) << "no timeout but forever";
            EXPECT_FALSE(COS_SendEvent(0, &ev, COS_WAIT_FOREVER, 0));
            EXPECT_FALSE(COS_SendEvent(g_receiver, nullptr, COS_WAIT_FOREVER, 0));
            SendId(100);
            SendId(101);
            SendId(102, COS_EVENT_PRI_URGENT);
            EXPECT_EQ(COS_TaskEventCount(g_receiver), 3u);
            SendId(0);
        });
    });
    EXPECT_EQ(cos_test::Log(), (std::vector<std::string>{"event 102", "event 100", "event 101", "wait gave FALSE"}));
}

void NoteTask(void* what) { Note(std::string(static_cast<const char*>(what)) + " in " + sxr_GetTaskName()); }
char kFirst[] = "first";
char kSecond[] = "second";

TEST_F(CosEventTest, CallbacksRunInTheReceivingTaskAndPendingDuplicatesAreNotPosted)
{
    RunQuiet([] {
        g_receiver = StartOsTask("Receiver", 50, Receiver);
        StartOsTask("Poster", 40, [](void*) {
            EXPECT_FALSE(COS_TaskCallback(g_receiver, nullptr, kFirst));
            EXPECT_TRUE(COS_TaskCallback(g_receiver, NoteTask, kFirst));
            EXPECT_TRUE(COS_TaskCallbackNotif(g_receiver, NoteTask, kSecond));
            EXPECT_TRUE(COS_TaskCallbackNotif(g_receiver, NoteTask, kSecond));   // still pending: coalesced
            EXPECT_EQ(COS_TaskEventCount(g_receiver), 2u);
            // Returns only once the receiver has run everything posted before.
            EXPECT_TRUE(COS_TaskWaitEventHandled(g_receiver));
            Note("all handled");
            EXPECT_TRUE(COS_TaskCallbackNotif(g_receiver, NoteTask, kSecond));
        });
    });
    EXPECT_EQ(cos_test::Log(), (std::vector<std::string>{"first in Receiver", "second in Receiver", "all handled",
                                                         "second in Receiver"}));
}

TEST_F(CosEventTest, ASynchronousCallbackToTheCallingTaskRunsAtOnce)
{
    RunQuiet([] {
        g_receiver = StartOsTask("Receiver", 50, [](void*) {
            EXPECT_TRUE(COS_TaskCallbackSync(g_receiver, NoteTask, kFirst));
            Note("after");
            EXPECT_EQ(COS_TaskEventCount(g_receiver), 0u);
        });
    });
    EXPECT_EQ(cos_test::Log(), (std::vector<std::string>{"first in Receiver", "after"}));
}

TEST_F(CosEventTest, SystemEventsGoToTheSystemTask)
{
    RunQuiet([] {
        g_receiver = StartOsTask("BAL_SysTask", 211, Receiver);
        COS_EVENT ev{.nEventId = 56, .nParam1 = 0, .nParam2 = 0, .nParam3 = 0};
        EXPECT_FALSE(COS_SendSysEvent(&ev, 0));      // before bring-up hands the task over
        COS_SetSysTask(g_receiver);
        EXPECT_TRUE(COS_SendSysEvent(&ev, 0));
    });
    EXPECT_EQ(cos_test::Log(), std::vector<std::string>{"event 56"});
}

}  // namespace
