// Mailboxes: ordering, wait lists, removal, remote mailboxes and the fatal cases.
#include <cstring>
#include <string>
#include <vector>

#include "hal_host_trace.h"
#include "hal_timers.h"
#include "kernel_test.h"
#include "sim/models/debug_uart_model.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxr_tksd.h"
#include "trace_view.h"

namespace {

using SbxTest = KernelTest;
using sx_sim::StartTask;

// The test bodies and task bodies are lambdas without captures, so what they share has to be a
// global or a static; each test that uses this one first stores a newly allocated mailbox in it.
u8 g_mbx;

// Walks the kernel's own free list by index until the SXR_NO_ENV end mark. The tests compare two
// such counts, so they don't depend on how many envelopes are free at the start.
u32 FreeEnvelopes()
{
    u32 count = 0;
    for (u16 i = sxr_Sbx.EnvIdxFree; i != SXR_NO_ENV; i = sxr_Sbx.Env[i].Next) { ++count; }
    return count;
}

void SendEvent(u32 word0, u8 mbx, u8 status = 0)
{
    // The four words are consecutive, so one number identifies the event: SendEvent(20, ...)
    // carries 20, 21, 22, 23.
    u32 evt[4] = {word0, word0 + 1, word0 + 2, word0 + 3};
    sxr_Send(evt, mbx, static_cast<u8>(SXR_SEND_EVT | status));
}

// What a receiver got, as text: "E<word 0>" for an event, "M<first byte>" for a message.
std::string Receive(u8 mbx)
{
    u32 evt[4] = {};
    void* msg = sxr_Wait(evt, mbx);
    // A null return means that the item was an event and its words are now in evt; otherwise the
    // receiver owns the message and has to free it.
    if (msg == nullptr) { return "E" + std::to_string(evt[0]); }
    // The text is built before the free because it reads the message's first byte.
    const std::string text = "M" + std::to_string(*static_cast<u8*>(msg));
    _sxr_HFree(&msg);
    return text;
}

void* Message(u8 tag)
{
    // Only byte 0 is set, the one Receive reads back. The caller owns the block until it is sent.
    auto* m = static_cast<u8*>(_sxr_HMalloc(8, SXR_POOL_IDX));
    m[0] = tag;
    return m;
}

TEST_F(SbxTest, HeadPostedMessagesArriveInReverseOrderAheadOfQueuedEvents)
{
    RunTasks([] {
        g_mbx = sxr_NewMailBox();
        SendEvent(1, g_mbx);
        SendEvent(2, g_mbx);
        sxr_Send(Message(1), g_mbx, SXR_QUEUE_FIRST);
        sxr_Send(Message(2), g_mbx, SXR_QUEUE_FIRST);
        SendEvent(3, g_mbx, SXR_QUEUE_FIRST);
        // Started after all five sends, so the order comes from the queue alone. It grows as E1;
        // E1 E2; M1 E1 E2; M2 M1 E1 E2; E3 M2 M1 E1 E2.
        StartTask("Receiver", 20, [](void*) {
            for (int i = 0; i < 5; ++i) { Note(Receive(g_mbx)); }
        });
    });
    EXPECT_EQ(Log(), (std::vector<std::string>{"E3", "M2", "M1", "E1", "E2"}));
}

TEST_F(SbxTest, EventIsCopiedAndTheSenderIsReported)
{
    static u8 receiver;
    RunTasks([] {
        g_mbx = sxr_NewMailBox();
        receiver = StartTask("Receiver", 20, [](void*) {
            u32 evt[4];
            u8 sender = 0;
            u32 address = 0;
            EXPECT_EQ(sxr_WaitEx(evt, g_mbx, &sender, &address), nullptr);
            EXPECT_EQ(evt[0], 7u);
            EXPECT_EQ(evt[3], 10u);
            // Relies on Sender being created right after Receiver and getting the next task
            // number: if Receiver is 4, Sender must be 5.
            EXPECT_EQ(sender, receiver + 1) << "the sender task";
            EXPECT_NE(address, 0u);
            // A mailbox timer's event comes from the tick interrupt.
            EXPECT_EQ(sxr_WaitEx(evt, g_mbx, &sender, nullptr), nullptr);
            EXPECT_EQ(sender, SXR_IRQ_SENDER);
            Note("done");
        });
        // Less urgent than Receiver (30 against 20), so Receiver is already waiting when the first
        // event is sent.
        StartTask("Sender", 30, [](void*) {
            u32 evt[4] = {7, 8, 9, 10};
            sxr_Send(evt, g_mbx, SXR_SEND_EVT);
            evt[0] = 99;   // the mailbox holds its own copy
            sxr_StartMbxTimer(5, evt, g_mbx, SXR_REGULAR_TIMER);
        });
    });
    EXPECT_EQ(Log(), std::vector<std::string>{"done"});
}

// Low (priority 40) starts waiting before High (priority 20): sxr_Wait serves Low first;
// sxr_TaskWaitToQueue serves High first.
TEST_F(SbxTest, WaitServesFirstComeFirstServedAndTheWaitQueueByPriority)
{
    // Both tasks run the same wait, Waker runs wake twice, and story is the log expected from that
    // pair.
    struct Case { const char* what; void (*wait)(); void (*wake)(); std::vector<std::string> story; };
    static const Case cases[] = {
        {"sxr_Wait", [] { (void)Receive(g_mbx); }, [] { SendEvent(1, g_mbx); },
         {"Low served", "High served"}},
        {"sxr_TaskWaitToQueue", [] { sxr_TaskWaitToQueue(g_mbx); }, [] { sxr_WakeupFirstTaskFromQueue(g_mbx); },
         {"High served", "Low served"}},
    };
    static const Case* current;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log().clear();
        current = &c;
        RunTasks([] {
            g_mbx = sxr_NewMailBox();
            StartTask("High", 20, [](void*) {
                // Without this sleep High, being more urgent, would wait first, and arrival order
                // and priority order would give the same log.
                sxr_Sleep(1);   // lets Low wait first
                current->wait();
                Note("High served");
            });
            StartTask("Low", 40, [](void*) {
                current->wait();
                Note("Low served");
            });
            StartTask("Waker", 100, [](void*) {
                sxr_Sleep(2);   // both wait now; each one woken runs before the next wake
                current->wake();
                current->wake();
            });
        });
        EXPECT_EQ(Log(), c.story);
    }
}

TEST_F(SbxTest, WaitQueueServesEqualPrioritiesInArrivalOrder)
{
    RunTasks([] {
        g_mbx = sxr_NewMailBox();
        for (const char* name : {"A", "B", "C"}) {
            StartTask(name, 20, [](void*) {
                // Noted before the wait, so the log also records the order of arrival.
                Note(std::string(sxr_GetTaskName()) + " waits");
                sxr_TaskWaitToQueue(g_mbx);
                Note(sxr_GetTaskName());
            });
        }
        StartTask("Waker", 100, [](void*) {
            // At priority 100 this task first runs when all three others wait, so no sleep is
            // needed.
            for (int i = 0; i < 3; ++i) { sxr_WakeupFirstTaskFromQueue(g_mbx); }
        });
    });
    // The tasks arrive as A, C, B, which differs from their creation order A, B, C. The wakes must
    // repeat the arrival order, so the two can't be confused.
    EXPECT_EQ(Log(), (std::vector<std::string>{"A waits", "C waits", "B waits", "A", "C", "B"}));
}

// Three tasks wait on one mailbox; one of them is taken off the wait list, and the items go to
// the two others in their order.
TEST_F(SbxTest, TaskIsRemovedFromAnyPlaceOfTheWaitList)
{
    struct Case { const char* removed; std::vector<std::string> story; };
    static const Case cases[] = {{"A", {"B", "C"}}, {"B", {"A", "C"}}, {"C", {"A", "B"}}};
    static const Case* current;
    static u8 ids[3];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        Log().clear();
        current = &c;
        RunTasks([] {
            g_mbx = sxr_NewMailBox();
            // The more urgent waits first: the wait list is A, B, C.
            const char* names[3] = {"A", "B", "C"};
            for (u8 i = 0; i < 3; ++i) {
                // Priorities 21, 22 and 23 make the tasks run, and so wait, in the order A, B, C.
                ids[i] = StartTask(names[i], static_cast<u8>(21 + i), [](void*) {
                    (void)Receive(g_mbx);
                    Note(sxr_GetTaskName());
                });
            }
            StartTask("Remover", 100, [](void*) {
                // Turns the name into an index: "C" gives 'C' - 'A' = 2, hence ids[2].
                const u8 removed = ids[current->removed[0] - 'A'];
                EXPECT_TRUE(sxr_RmvTaskFromSbx(removed));
                // The first call took the task off the list, so a second one finds nothing to
                // remove and returns false.
                EXPECT_FALSE(sxr_RmvTaskFromSbx(removed));
                SendEvent(1, g_mbx);
                // With B removed, event 1 goes to A and event 2 to C. Both counts below must then
                // be 0: no task left on the list and no event left over.
                SendEvent(2, g_mbx);
                sxr_SbxInfo_t info;
                sxr_GetSbxInfo(g_mbx, &info);
                EXPECT_EQ(info.NbWaitingTask, 0);
                EXPECT_EQ(info.NbAvailMsg, 0);
            });
        });
        EXPECT_EQ(Log(), c.story);
    }
}

TEST_F(SbxTest, RemovingItemsReturnsTheirEnvelopesWithoutFreeingMessages)
{
    // No task is started here, so nothing takes the items and they stay queued for inspection.
    sx_sim::RunBoot(chip, [] {
        g_mbx = sxr_NewMailBox();
        const u32 free = FreeEnvelopes();
        void* msg = Message(5);
        SendEvent(10, g_mbx);
        sxr_Send(msg, g_mbx, 0);
        SendEvent(20, g_mbx);
        EXPECT_EQ(FreeEnvelopes(), free - 3);

        // These are the first two words of SendEvent(20, ...). The last argument of the check is
        // the number of words compared: once key[1] is 0, two words fail on 21 against 0, while
        // one word still matches.
        u32 key[2] = {20, 21};
        EXPECT_TRUE(sxr_CheckMsgInMbx(key, TRUE, g_mbx, 2));
        key[1] = 0;
        EXPECT_FALSE(sxr_CheckMsgInMbx(key, TRUE, g_mbx, 2)) << "two words must match";
        EXPECT_TRUE(sxr_CheckMsgInMbx(key, TRUE, g_mbx, 1));
        // With FALSE the item is found by the message's pointer, not by its content, and the
        // length is 0.
        EXPECT_TRUE(sxr_RmvMsgFromMbx(msg, FALSE, g_mbx, 0));
        EXPECT_FALSE(sxr_CheckMsgInMbx(msg, FALSE, g_mbx, 0));
        EXPECT_EQ(sxr_GetLink(msg), 1) << "the message is the caller's again";

        sxr_SbxInfo_t info;
        sxr_GetSbxInfo(g_mbx, &info);
        EXPECT_EQ(info.NbAvailMsg, 2);
        // Events 10 and 20 remain in their order, and for an event FirstMsg shows word 0.
        EXPECT_EQ(info.FirstMsg, 10u);

        // Queued again so that the removal of everything meets both kinds of item, two events and
        // a message.
        sxr_Send(msg, g_mbx, 0);
        sxr_RmvAllMsgFromMbx(g_mbx);
        EXPECT_EQ(FreeEnvelopes(), free);
        EXPECT_FALSE(sxr_SbxHot(g_mbx));
        // The removal gave back the envelopes but not the message, so the test still has to free
        // it.
        _sxr_HFree(&msg);

        sxr_FreeMailBox(g_mbx);
        sxr_GetSbxInfo(g_mbx, &info);
        EXPECT_EQ(info.NbAvailMsg, 0);
        EXPECT_EQ(info.FirstMsg, 0u);
        EXPECT_EQ(sxr_NewMailBox(), g_mbx) << "a freed mailbox is the next handed out";
    });
}

TEST_F(SbxTest, RemoteMailboxSendsItsItemsToTheHostAndFreesMessages)
{
    sx_sim::RunBoot(chip, [] {
        hal_TraceDualOpen();
        g_mbx = sxr_NewMailBox();
        sxr_SetRmtMbx(g_mbx, TRUE);
        const u32 freeEnvelopes = FreeEnvelopes();
        SendEvent(0x11, g_mbx, SXR_QUEUE_FIRST);
        auto* msg = static_cast<u8*>(_sxr_HMalloc(5, SXR_POOL_IDX));
        std::memcpy(msg, "\x01\x02\x03\x04\x05", 5);
        sxr_Send(msg, g_mbx, 0);
        // Nothing is queued locally for a remote mailbox, so both sends leave the envelope count
        // where it was.
        EXPECT_EQ(FreeEnvelopes(), freeEnvelopes);
        EXPECT_FALSE(sxr_SbxHot(g_mbx));
        EXPECT_EQ(sxr_Cluster[0].NbAllocation, 0) << "the message was freed after the copy";
        sxr_SetRmtMbx(g_mbx, FALSE);
        // With the remote flag cleared the event stays in the local queue. It must not reach the
        // host either, which is why only two items are expected there.
        SendEvent(1, g_mbx);
        EXPECT_TRUE(sxr_SbxHot(g_mbx));
        // The trace has to be sent out completely before the bytes received by the UART model are
        // read below.
        EXPECT_TRUE(hal_HstTraceTxFlush(HAL_TICK1S));
    });
    trace::TraceView host;
    host.Feed(chip.Model<sim::DebugUartModel>().OwnQueue().Received());
    std::vector<trace::MailboxItem> items;
    for (const trace::Line& line : host.Lines()) {
        // The host's lines can hold other records too; only the mailbox items are kept.
        if (const auto* item = std::get_if<trace::MailboxItem>(&line.record)) { items.push_back(*item); }
    }
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].mbx, g_mbx);
    EXPECT_EQ(items[0].status, SXR_SEND_EVT | SXR_QUEUE_FIRST);
    // Words 0x11 to 0x14 in little-endian order make 16 bytes, and five zero bytes follow. The
    // message below has its own 5 bytes and then four zeros.
    EXPECT_EQ(items[0].bytes, (std::vector<u8>{0x11, 0, 0, 0, 0x12, 0, 0, 0, 0x13, 0, 0, 0, 0x14, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(items[1].status, 0);
    EXPECT_EQ(items[1].bytes, (std::vector<u8>{1, 2, 3, 4, 5, 0, 0, 0, 0}));
}

// Each entry holds a label, the steps that must end in the fatal stop, and a part of the expected
// text.
const KernelTest::FatalCase kSbxMisuses[] = {
    {"501st envelope",
     [] {
         g_mbx = sxr_NewMailBox();
         // The <= makes one send more than there are envelopes; with no receiver each event keeps
         // its envelope, so the last send finds none.
         for (int i = 0; i <= SXR_NB_MAX_MBX_ENV; ++i) { SendEvent(1, g_mbx); }
     },
     "No envelope left"},
    {"send to a mailbox never allocated", [] { SendEvent(1, 150); }, "Mailbox 150 is not allocated"},
    {"mailbox number 206", [] { SendEvent(1, 206); }, "Bad mailbox number 206"},
    {"207th mailbox",
     [] {
         for (int i = 0; i <= SXR_NB_MAX_MBX; ++i) { (void)sxr_NewMailBox(); }
     },
     "No mailbox left"},
    {"event taken without a buffer",
     [] {
         g_mbx = sxr_NewMailBox();
         SendEvent(1, g_mbx);
         // The event is already queued, so the wait has an item to deliver at once and meets the
         // null buffer.
         StartTask("T", 20, [](void*) { (void)sxr_Wait(nullptr, g_mbx); });
         // This case needs a running task, so it starts the scheduler itself; the other entries
         // fail before any scheduling.
         sxr_StartScheduling();
     },
     "without an event buffer"},
};

TEST_F(SbxTest, MisuseStopsTheSystemWithItsMessage)
{
    ExpectEachFatal(kSbxMisuses);
}

}  // namespace
