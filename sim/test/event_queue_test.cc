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

}  // namespace sim
