#include "sim/event_queue.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace sim
