// Events and callbacks between OS-layer tasks.
#include <cstdio>
#include <string>

#include "cos_support.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"
#include "sxs_io.h"

namespace {

using cos_test::CosTest;
using cos_test::Note;
using cos_test::StartOsTask;

using CosEventTest = CosTest;

// Runs small OS-layer tasks that post events and callbacks to one receiving task, then compares
// the notes they left with the expected order. The handle is shared through this variable, so it
// must be set before a poster or the receiver's loop uses it. Posters have priority 40 and the
// receiver 50; the lower number runs first, so posts pile up in the mailbox until the poster waits
// or ends.
HANDLE g_receiver;

// Receives events until one returns FALSE, noting each.
void Receiver(void*)
{
    COS_EVENT ev{};
    // Callbacks run inside the wait and do not end it, so they leave no "event" note; only event 0
    // makes the wait return FALSE and ends the loop.
    while (COS_WaitEvent(g_receiver, &ev, COS_WAIT_FOREVER)) { Note("event " + std::to_string(ev.nEventId)); }
    Note("wait gave FALSE");
}

void SendId(UINT32 id, UINT16 option = 0)
{
    COS_EVENT ev{.nEventId = id, .nParam1 = 1, .nParam2 = 2, .nParam3 = 3};
    EXPECT_TRUE(COS_SendEvent(g_receiver, &ev, COS_WAIT_FOREVER, option));
}

// The receiver should see 102 before 100 and 101, although it was sent last, because only the
// urgent option lets an event overtake those already waiting.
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
            // The three refused sends above must have left nothing behind, and the receiver has
            // not run yet, so exactly the three good events are pending.
            EXPECT_EQ(COS_TaskEventCount(g_receiver), 3u);
            SendId(0);
        });
    });
    EXPECT_EQ(cos_test::Log(), (std::vector<std::string>{"event 102", "event 100", "event 101", "wait gave FALSE"}));
}

// Adds the name of the running task, which proves where the callback was executed and not just
// that it was.
void NoteTask(void* what) { Note(std::string(static_cast<const char*>(what)) + " in " + sxr_GetTaskName()); }
// Writable arrays, since the callback parameter is a void pointer and a string literal would not
// convert to it.
char kFirst[] = "first";
char kSecond[] = "second";

// Three callbacks are posted but only two stay pending, because the second notification has the
// same function and parameter as one still waiting.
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
            // The earlier notification has been served by now, so the same one is accepted again
            // and gives the last line of the log.
            EXPECT_TRUE(COS_TaskCallbackNotif(g_receiver, NoteTask, kSecond));
        });
    });
    EXPECT_EQ(cos_test::Log(), (std::vector<std::string>{"first in Receiver", "second in Receiver", "all handled",
                                                         "second in Receiver"}));
}

// The note from the callback must come before "after", and the event count must be 0: the function
// is called directly instead of being posted to a mailbox that its own task would have to empty.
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

// Callback events whose function word is data, as a host tool may post them or a caller may pass
// by mistake: each is refused with a raise, which the valid callback after it notes.
void* g_block;
// The second kind of address that is not code, beside the heap block: constant data.
const char kConstant[] = "read-only data";
// An event carries addresses as 32-bit words, so the expected text is built from the same narrowed
// value.
UINT32 Address(const void* p) { return static_cast<UINT32>(reinterpret_cast<uintptr_t>(p)); }
std::string Hex(UINT32 v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}
// Only the start of the message, as the mailbox number that follows is not fixed by the test.
std::string Refusal(UINT32 word) { return "Callback " + Hex(word) + " refused in Receiver, mailbox "; }
void NoteLastRaise(void*) { Note(sxs_GetLastRaise()); }

TEST_F(CosEventTest, ACallbackOfAnythingButCodeIsRefusedAndTheTaskServesOn)
{
    RunQuiet([] {
        g_receiver = StartOsTask("Receiver", 50, Receiver);
        StartOsTask("Poster", 40, [](void*) {
            g_block = COS_Malloc(32, 0);
            for (UINT32 id : {COS_EV_CALLBACK, COS_EV_TIMER_CALLBACK}) {
                UINT32 evt[4] = {id, Address(g_block), 0, 0};
                // Sent straight to the mailbox through the kernel, so that the bad word reaches
                // the receiver without passing through COS_TaskCallback.
                sxr_Send(evt, cos_test::MailboxOf(g_receiver), SXR_SEND_EVT);
                // Queued directly behind each bad event, so it notes that refusal before the next
                // one replaces the last raise.
                EXPECT_TRUE(COS_TaskCallback(g_receiver, NoteLastRaise, nullptr));
            }
            // The caller of a synchronous one still gets its answer.
            const auto notCode = reinterpret_cast<COS_CALLBACK_FUNC_T>(reinterpret_cast<uintptr_t>(kConstant));
            // This waits for the receiver, which first works through the four events posted above;
            // their two notes therefore come before the one made on the next line.
            EXPECT_TRUE(COS_TaskCallbackSync(g_receiver, notCode, nullptr));
            Note(sxs_GetLastRaise());
            EXPECT_TRUE(COS_TaskCallback(g_receiver, NoteTask, kFirst));
            // The synchronous call has returned, so both events that name the block have already
            // been served.
            EXPECT_TRUE(COS_Free(g_block));
        });
    });
    const std::vector<std::string>& log = cos_test::Log();
    // Stops the test here on a wrong count, since the lines below index the log directly.
    ASSERT_EQ(log.size(), 4u);
    for (size_t i = 0; i < 3; ++i) {
        // Entries 0 and 1 are the heap block under the two event identifiers, entry 2 the constant
        // from the synchronous call.
        const std::string refusal = Refusal(i < 2 ? Address(g_block) : Address(kConstant));
        // Searching backwards from position 0 can match only there, so this tests that the entry
        // begins with the refusal.
        EXPECT_EQ(log[i].rfind(refusal, 0), 0u) << log[i];
        EXPECT_NE(log[i].find(": no code. Sender task="), std::string::npos) << log[i];
    }
    EXPECT_EQ(log[3], "first in Receiver");
}

TEST_F(CosEventTest, SystemEventsGoToTheSystemTask)
{
    RunQuiet([] {
        g_receiver = StartOsTask("BAL_SysTask", 211, Receiver);
        COS_EVENT ev{.nEventId = 56, .nParam1 = 0, .nParam2 = 0, .nParam3 = 0};
        // The stored handle is still 0 here, which COS_SendEvent refuses, so the event is not kept
        // for later: the log holds only the one sent after the handover.
        EXPECT_FALSE(COS_SendSysEvent(&ev, 0));      // before bring-up hands the task over
        COS_SetSysTask(g_receiver);
        EXPECT_TRUE(COS_SendSysEvent(&ev, 0));
    });
    EXPECT_EQ(cos_test::Log(), std::vector<std::string>{"event 56"});
}

}  // namespace
