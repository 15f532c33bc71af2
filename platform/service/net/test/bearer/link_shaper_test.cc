// The bearer double's link: rate, delay and MTU, and seeded impairments that one seed repeats.
#include "link_shaper.h"

#include <gtest/gtest.h>

namespace {

using bearer::LinkConfig;
using bearer::LinkShaper;
using bearer::Packet;

// At 1000 bytes a second the first packet leaves at 500 ms and arrives at 800; the second waits
// for it, leaves at 750 and arrives at 1050. The packet above the MTU takes no link time.
TEST(LinkShaperTest, PacketsLeaveAtTheRateAndArriveAfterTheDelay)
{
    LinkConfig c;
    c.bitsPerSecond = 8000;   // 1000 bytes a second
    c.delay = sim::Milliseconds(300);
    c.mtu = 600;
    LinkShaper link(c);
    link.Offer(Packet(500), 0);
    link.Offer(Packet(601), 0);   // above the MTU: dropped
    link.Offer(Packet(250), 0);
    EXPECT_EQ(link.Backlog(0), 750u);
    EXPECT_EQ(link.NextArrival(), sim::Milliseconds(800));
    EXPECT_TRUE(link.TakeArrived(sim::Milliseconds(799)).empty());
    EXPECT_EQ(link.TakeArrived(sim::Milliseconds(800)).size(), 1u);
    EXPECT_EQ(link.NextArrival(), sim::Milliseconds(1050));
    link.Offer(Packet(100), sim::Milliseconds(2000));   // an idle link sends at once
    // The 100 bytes offered at 2000 take 100 ms plus the 300 ms delay, so they arrive at exactly
    // 2400, together with the 250-byte packet still queued.
    EXPECT_EQ(link.TakeArrived(sim::Milliseconds(2400)).size(), 2u);
    EXPECT_EQ(link.Counts().oversize, 1u);
    EXPECT_TRUE(link.Empty());
}

// The other chances stay 0 and draw no random numbers, so each run exercises one impairment.
bearer::Impairments Only(double bearer::Impairments::*which, std::uint32_t seed = 1)
{
    bearer::Impairments im;
    im.*which = 0.05;
    im.seed = seed;
    return im;
}

// What each impairment does to 1000 packets of 100 bytes numbered in their first two bytes.
TEST(LinkShaperTest, SeededImpairmentsHappenAtTheirRateAndRepeatWithTheSeed)
{
    const auto run = [](const bearer::Impairments& im) {
        // With no rate limit and no delay, everything arrives at time 0 in the order it was
        // scheduled.
        LinkConfig c;
        c.impair = im;
        LinkShaper link(c);
        for (int i = 0; i < 1000; ++i) {
            Packet p(100, 0);
            p[0] = static_cast<std::uint8_t>(i >> 8);
            p[1] = static_cast<std::uint8_t>(i);
            link.Offer(p, 0);
        }
        return link.TakeArrived(0);
    };
    const auto dropped = run(Only(&bearer::Impairments::drop));
    EXPECT_NEAR(static_cast<double>(dropped.size()), 950.0, 25.0);
    const auto twice = run(Only(&bearer::Impairments::duplicate));
    EXPECT_NEAR(static_cast<double>(twice.size()), 1050.0, 25.0);
    const auto reordered = run(Only(&bearer::Impairments::reorder));
    // A packet still held after the last offer would be missing here.
    ASSERT_EQ(reordered.size(), 1000u);
    int outOfOrder = 0;
    for (std::size_t i = 1; i < reordered.size(); ++i) {
        // Each hold makes one step down: 4, 6, 5, 7 falls only from 6 to 5.
        outOfOrder += (reordered[i][0] << 8 | reordered[i][1]) < (reordered[i - 1][0] << 8 | reordered[i - 1][1]) ? 1 : 0;
    }
    EXPECT_NEAR(outOfOrder, 50, 25);
    const auto cut = run(Only(&bearer::Impairments::truncate));
    int shorter = 0;
    for (const Packet& p : cut) { shorter += p.size() < 100 && !p.empty() ? 1 : 0; }
    EXPECT_NEAR(shorter, 50, 25);
    const auto flipped = run(Only(&bearer::Impairments::corrupt));
    int changed = 0;
    // Corruption neither loses nor reorders packets, so index i is also the packet's number and
    // the original can be rebuilt from it.
    for (std::size_t i = 0; i < flipped.size(); ++i) {
        Packet p(100, 0);
        p[0] = static_cast<std::uint8_t>(i >> 8);
        p[1] = static_cast<std::uint8_t>(i);
        changed += flipped[i] != p ? 1 : 0;
    }
    EXPECT_NEAR(changed, 50, 25);
    EXPECT_EQ(run(Only(&bearer::Impairments::drop, 7)), run(Only(&bearer::Impairments::drop, 7)));
    EXPECT_NE(run(Only(&bearer::Impairments::drop, 7)), run(Only(&bearer::Impairments::drop, 8)));
}

}  // namespace
