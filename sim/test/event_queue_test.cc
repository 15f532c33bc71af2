#include "sim/event_queue.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "sim/chip.h"

namespace sim {

TEST(EventQueue, FiresInTimeOrderAndSameTimeInSchedulingOrder)
{
    EventQueue q;
    std::string order;
    q.At(20, [&] { order += 'c'; });
    q.At(10, [&] { order += 'a'; });
    q.At(10, [&] { order += 'b'; });
    q.AdvanceTo(15);
    EXPECT_EQ(order, "ab");
    EXPECT_EQ(q.Now(), 15u);
    q.AdvanceTo(20);
    EXPECT_EQ(order, "abc");
}

TEST(EventQueue, CancelledEventNeverFiresAndAnEventCanScheduleAnother)
{
    EventQueue q;
    int fired = 0;
    EventQueue::Handle h = q.At(5, [&] { fired += 100; });
    q.At(3, [&] { q.After(1, [&] { fired += 1; }); });
    q.Cancel(h);
    EXPECT_EQ(h, EventQueue::kNone);
    q.AdvanceTo(10);
    EXPECT_EQ(fired, 1);
    EXPECT_TRUE(q.Empty());
    EXPECT_EQ(q.NextTime(), kNever);
}

// Steps are taken only while they end before the earliest event and the limit; the time they add
// is in Now() at once, so what is scheduled after them counts from the exact time.
TEST(EventQueue, StepsEndBeforeWhatIsDueAndCountInTheTimeAtOnce)
{
    EventQueue q;
    q.SetLimit(100 * EventQueue::kStep);
    int fired = 0;
    q.At(3 * EventQueue::kStep, [&] { ++fired; });
    EXPECT_TRUE(q.TakeStep());
    EXPECT_TRUE(q.TakeStep());
    EXPECT_FALSE(q.TakeStep()) << "a third step would end on the event";
    EXPECT_EQ(q.Now(), 2 * EventQueue::kStep);
    q.After(EventQueue::kStep / 2, [&] { fired += 10; });
    EXPECT_FALSE(q.TakeStep()) << "nor may a step pass the event just scheduled";
    q.AdvanceTo(3 * EventQueue::kStep);
    EXPECT_EQ(fired, 11);
    for (int i = 0; i < 96; ++i) { ASSERT_TRUE(q.TakeStep()) << i; }
    EXPECT_FALSE(q.TakeStep()) << "the limit ends the steps as an event does";
    EXPECT_EQ(q.Now(), 99 * EventQueue::kStep);
}

// Records of fired and cancelled events are reused: a handle kept past its event cancels nothing
// that took its place, and many events at few times still fire by time, then scheduling order.
TEST(EventQueue, ReusedRecordsKeepTheOrderAndIgnoreStaleHandles)
{
    EventQueue q;
    std::string order;
    EventQueue::Handle old = q.At(1, [&] { order += '0'; });
    EventQueue::Handle stale = old;
    q.AdvanceTo(1);
    EventQueue::Handle fresh = q.At(2, [&] { order += 'x'; });
    q.Cancel(stale);
    q.AdvanceTo(2);
    EXPECT_EQ(order, "0x") << "the old handle cancelled the event in its record";
    (void)fresh;

    std::string expected;
    std::vector<EventQueue::Handle> handles;
    order.clear();
    for (int i = 0; i < 300; ++i) {
        const Time t = 10 + static_cast<Time>((i * 7) % 5);
        const char c = static_cast<char>('a' + i % 26);
        handles.push_back(q.At(t, [&order, c] { order += c; }));
    }
    for (std::size_t i = 0; i < handles.size(); i += 3) { q.Cancel(handles[i]); }
    for (Time t = 10; t < 15; ++t) {
        for (int i = 0; i < 300; ++i) {
            if (i % 3 != 0 && 10 + static_cast<Time>((i * 7) % 5) == t) { expected += static_cast<char>('a' + i % 26); }
        }
    }
    // A large callable too, kept outside the record.
    std::array<char, 64> big {};
    big.fill('z');
    q.At(14, [&order, big] { order += big.back(); });
    expected += 'z';
    q.AdvanceTo(20);
    EXPECT_EQ(order, expected);
    EXPECT_TRUE(q.Empty());
}

// What models do from inside an event: cancel an event due at the same time and schedule it
// again (it goes behind those already due then), cancel their own handle (ignored: it is
// firing), and schedule themselves again at the current time.
TEST(EventQueue, AnEventReschedulesOthersAndItselfAtItsOwnTimeInSchedulingOrder)
{
    EventQueue q;
    std::string order;
    EventQueue::Handle b = EventQueue::kNone;
    EventQueue::Handle self = EventQueue::kNone;
    int again = 2;
    std::function<void()> periodic = [&] {
        order += 'p';
        EventQueue::Handle firing = self;
        q.Cancel(firing);
        if (--again >= 0) { self = q.At(q.Now(), [&] { periodic(); }); }
    };
    q.At(10, [&] {
        order += 'a';
        q.Cancel(b);
        b = q.At(10, [&] { order += 'B'; });
    });
    b = q.At(10, [&] { order += 'b'; });
    self = q.At(10, [&] { periodic(); });
    q.At(10, [&] { order += 'c'; });
    q.At(11, [&] { order += 'd'; });
    q.AdvanceTo(10);
    EXPECT_EQ(order, "apcBpp");
    EXPECT_EQ(q.NextTime(), 11u);
    q.AdvanceTo(11);
    EXPECT_EQ(order, "apcBppd");
    EXPECT_TRUE(q.Empty());
}

// Every record taken: the event is dropped, At says so with kNone and the owner hears it; the
// events already queued still fire, and their records serve again.
TEST(EventQueue, AFullQueueDropsTheEventAndReportsIt)
{
    EventQueue q(3);
    std::uint32_t reported = 0;
    q.OnFull([](void* seen, std::uint32_t capacity) { *static_cast<std::uint32_t*>(seen) = capacity; }, &reported);
    std::string order;
    for (char c : std::string("xyz")) { EXPECT_NE(q.At(5, [&order, c] { order += c; }), EventQueue::kNone); }
    EXPECT_EQ(q.At(1, [&] { order += '!'; }), EventQueue::kNone);
    EXPECT_EQ(reported, 3u);
    EXPECT_EQ(q.NextTime(), 5u) << "the dropped event left no trace in the queue";
    q.AdvanceTo(5);
    EXPECT_EQ(order, "xyz");
    EXPECT_NE(q.At(6, [&] { order += 'w'; }), EventQueue::kNone);
    q.AdvanceTo(6);
    EXPECT_EQ(order, "xyzw");
}

// In the chip a full queue is a fault of the run, with its reason, not a crash.
TEST(EventQueue, AFullQueueIsAFaultOfTheChipsRun)
{
    Board board;
    Chip chip(board);
    const RunResult r = chip.Run(
        [&] {
            for (std::uint32_t i = 0; i <= EventQueue::kDefaultCapacity; ++i) {
                chip.Events().At(Seconds(1), [] {});
            }
        },
        Seconds(2));
    EXPECT_EQ(r.reason, StopReason::Fault);
    EXPECT_NE(r.message.find("event queue full: 4096 events pending"), std::string::npos) << r.message;
}

}  // namespace sim
