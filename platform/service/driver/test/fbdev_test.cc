// The flash block device: creation over formatted, erased and foreign regions, rewrites with
// wear levelling and collection, read-only use, and the argument checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fbdev_fixture.h"

namespace {

class FbdevTest : public FlashTest {
protected:
    // The small region starts at the same offset and lies inside the system region, so this one
    // erase prepares both.
    FbdevTest() { EraseOnHost(kSystemRegion.offset, kSystemRegion.size); }

    // Runs body with a device created over a formatted region.
    void WithFormatted(const FbdevGeometry& g, const std::function<void(block_device_t*)>& body)
    {
        sim::RunResult r = RunOpened([&] {
            // Formatting comes first even if the flash already holds a device, so body starts with
            // every block unwritten.
            ASSERT_EQ(flashBlockDeviceFormat(g.offset, g.size, g.ebSize, g.pbSize), 1);
            block_device_t* dev = Create(g);
            ASSERT_NE(dev, nullptr);
            body(dev);
        });
        ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        // Each lock taken during the run must have been released, also on the paths that return an
        // error.
        EXPECT_EQ(os_doubles::g.mutexDepth, 0);
    }
};

TEST_F(FbdevTest, FormattedRegionComesUpEmptyWithOneSpare)
{
    WithFormatted(kSystemRegion, [](block_device_t* dev) {
        EXPECT_EQ(dev->block_size, 512);
        // The count fits 15 data blocks of 512 bytes in each 8 KB erase block, with one erase
        // block and one more block held back: 50 * 15 - 1 = 749. The small region gives 3 * 15 - 1
        // = 44 in the same way.
        EXPECT_EQ(dev->block_count, 749u);
        EXPECT_EQ(ReadBlock(dev, 0), Filled(0xFF));
        EXPECT_EQ(ReadBlock(dev, 748), Filled(0xFF));
        // The markers before and after the first write show their meaning: 0x7E is the spare, 0x00
        // an obsolete erase block and 0x0E one in use. Going from 0x7E to 0x0E only clears bits,
        // which flash can do without an erase.
        EXPECT_EQ(EbMarker(kSystemRegion, 0), 0x7E);
        EXPECT_EQ(EbMarker(kSystemRegion, 1), 0x00);
        EXPECT_EQ(EbMarker(kSystemRegion, 50), 0x00);
        // The first write makes the next obsolete erase block the spare and uses the former one.
        EXPECT_EQ(WriteBlock(dev, 5, 1), 1);
        EXPECT_EQ(EbMarker(kSystemRegion, 0), 0x0E);
        EXPECT_EQ(EbMarker(kSystemRegion, 1), 0x7E);
        EXPECT_EQ(ReadBlock(dev, 5), BlockContent(5, 1));
    });
}

TEST_F(FbdevTest, RefusesBadGeometries)
{
    struct Case { const char* what; FbdevGeometry g; };
    // Each row breaks the rule it names and keeps the simpler ones. In the first, 0x390000 and
    // 0x6000 are both multiples of 0x3000, so only the erase block size itself is wrong. In the
    // third, 0x391000 leaves a remainder of 0x1000 when divided by 8192.
    const Case kCases[] = {
        {"erase block not a power of two", {0x390000, 0x6000, 0x3000, 512}},
        {"program block of zero", {0x390000, 0x8000, 8192, 0}},
        {"offset off the erase blocks", {0x391000, 0x8000, 8192, 512}},
        {"one erase block", {0x390000, 0x2000, 8192, 512}},
        {"program blocks too small for their records", {0x390000, 0x8000, 8192, 64}},
        {"header does not fit", {0x390000, 0x8000, 1024, 32}},
    };
    sim::RunResult r = RunOpened([&] {
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(Create(c.g), nullptr);
            EXPECT_EQ(flashBlockDeviceFormat(c.g.offset, c.g.size, c.g.ebSize, c.g.pbSize), 0);
        }
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

TEST_F(FbdevTest, ErasedRegionNeedsAFormatFirst)
{
    // Both pointers start with the opposite of what is expected, so a run that never assigned them
    // could not pass.
    block_device_t* first = reinterpret_cast<block_device_t*>(1);
    block_device_t* second = nullptr;
    sim::RunResult r = RunOpened([&] {
        first = Create(kSystemRegion);
        second = CreateOrFormat(kSystemRegion);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(first, nullptr);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(os_doubles::g.cosBlocks, 1);     // the failed creation freed its record
}

TEST_F(FbdevTest, RepairsOneForeignHeaderButNotTwo)
{
    WithFormatted(kSmallRegion, [](block_device_t* dev) {
        EXPECT_EQ(WriteBlock(dev, 3, 1), 1);
        dev->ops.destroy(dev);
    });
    // Byte 12 of the header is the lowest byte of the region offset, so the field now reads
    // 0x390040 instead of 0x390000. After a single write erase block 2 is still obsolete and holds
    // no data, so repairing it loses nothing.
    Flash()[kSmallRegion.offset + 2 * 8192 + 12] ^= 0x40;    // region offset field of erase block 2
    sim::RunResult r = RunAfterPowerCycle([] {
        block_device_t* dev = Create(kSmallRegion);
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(ReadBlock(dev, 3), BlockContent(3, 1));
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(EbMarker(kSmallRegion, 2), 0x00);
    EXPECT_TRUE(os_doubles::Traced("mismatch_count/1 mismatch/2"));

    // Two of the four headers are now wiped, and creation must give up and return null instead of
    // repairing them.
    EraseOnHost(kSmallRegion.offset + 1 * 8192, 32);
    EraseOnHost(kSmallRegion.offset + 3 * 8192, 32);
    r = RunAfterPowerCycle([] { EXPECT_EQ(Create(kSmallRegion), nullptr); });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

TEST_F(FbdevTest, AnEraseCountAboveTheLimitMakesTheEraseBlockObsolete)
{
    WithFormatted(kSmallRegion, [](block_device_t* dev) {
        EXPECT_EQ(WriteBlock(dev, 0, 1), 1);
        dev->ops.destroy(dev);
    });
    const std::uint32_t tooMany = 0xF00001;
    // The erase count is at byte 4 of the header, where EbEraseCount also reads it. Block 0 was
    // the only write and went into this erase block, so it is lost with it and reads erased below.
    std::memcpy(Flash() + kSmallRegion.offset + 4, &tooMany, 4);   // erase block 0 holds block 0
    sim::RunResult r = RunAfterPowerCycle([] {
        block_device_t* dev = Create(kSmallRegion);
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(ReadBlock(dev, 0), Filled(0xFF));
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(EbMarker(kSmallRegion, 0), 0x00);
}

TEST_F(FbdevTest, RewritingOneBlockSpreadsTheErasesEvenly)
{
    WithFormatted(kSmallRegion, [](block_device_t* dev) {
        // At 15 data blocks to an erase block, 120 writes fill 8 erase blocks, two rounds of the
        // four; hence the floor of 2 erases below. Versions stay under 256, so no two of them
        // share the same contents.
        for (std::uint32_t v = 0; v < 120; ++v) { ASSERT_EQ(WriteBlock(dev, 7, v), 1); }
        EXPECT_EQ(ReadBlock(dev, 7), BlockContent(7, 119));
    });
    std::uint32_t lo = ~0u, hi = 0;
    for (std::uint32_t eb = 0; eb < 4; ++eb) {
        lo = std::min(lo, EbEraseCount(kSmallRegion, eb));
        hi = std::max(hi, EbEraseCount(kSmallRegion, eb));
    }
    EXPECT_GE(lo, 2u);
    EXPECT_LE(hi - lo, 1u);
}

TEST_F(FbdevTest, KeepsWritingWhenFullByMovingTheLeastErasedBlocks)
{
    std::size_t erasesWhileFull = 0;
    WithFormatted(kSmallRegion, [&](block_device_t* dev) {
        ASSERT_EQ(dev->block_count, 44u);
        for (std::uint32_t lb = 0; lb < 44; ++lb) { ASSERT_EQ(WriteBlock(dev, lb, 0), 1); }
        const std::size_t before = ProgramsAndErases().size();
        // Outside the spare there are 3 * 15 = 45 data blocks and 44 are taken. The first rewrite
        // uses the last free one, so the rewrites after it need a collection. Blocks 0, 11, 22 and
        // 33 are rewritten, which the check below recognises by lb % 11 == 0.
        for (std::uint32_t lb = 0; lb < 44; lb += 11) { ASSERT_EQ(WriteBlock(dev, lb, 1), 1) << lb; }
        const auto ops = ProgramsAndErases();
        // Counting starts at `before`, so erases made while the device was being filled do not
        // count.
        for (std::size_t i = before; i < ops.size(); ++i) { erasesWhileFull += ops[i].kind == sim::SpiFlashModel::OpKind::Erase; }
        for (std::uint32_t lb = 0; lb < 44; ++lb) { ASSERT_EQ(ReadBlock(dev, lb), BlockContent(lb, lb % 11 == 0 ? 1 : 0)) << lb; }
    });
    EXPECT_GT(erasesWhileFull, 0u);
}

// A rewrite cut after the old copy was deleted leaves the new copy marked 0x1E; collections move
// only committed blocks, so creation must commit it or a later move of its erase block loses it.
TEST_F(FbdevTest, ABlockKeptUncommittedAtCreationSurvivesALaterMove)
{
    WithFormatted(kSmallRegion, [](block_device_t* dev) {
        EXPECT_EQ(WriteBlock(dev, 0, 1), 1);
        EXPECT_EQ(WriteBlock(dev, 1, 1), 1);
    });
    // Record, two data pages, 0x1E on the new copy, 0x00 on the old: cut there.
    sim::RunResult r = RunAfterPowerCycle([] {
        block_device_t* dev = Create(kSmallRegion);
        ASSERT_NE(dev, nullptr);
        // The cut must be set after Create and right before the write, so that the five operations
        // counted are the write's own and not those of creation.
        sim::Chip::Current().Model<sim::SpiFlashModel>().CutPowerAt({.afterOps = 5, .torn = false, .seed = 1});
        (void)WriteBlock(dev, 0, 2);
    });
    // A run that returned would mean the write finished before the cut, and the rest of the test
    // would prove nothing.
    ASSERT_EQ(r.reason, sim::StopReason::PowerOff);
    r = RunAfterPowerCycle([] {
        block_device_t* dev = Create(kSmallRegion);
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(ReadBlock(dev, 0), BlockContent(0, 2));
        // These 42 writes, the two copies of block 0 and the one of block 1 take all 45 data
        // blocks outside the spare. The next write therefore finds no free block and has to move
        // an erase block.
        for (std::uint32_t lb = 2; lb < 44; ++lb) { ASSERT_EQ(WriteBlock(dev, lb, 1), 1); }
        ASSERT_EQ(WriteBlock(dev, 1, 2), 1);     // full: this one moves the first erase block
        EXPECT_EQ(ReadBlock(dev, 0), BlockContent(0, 2));
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

TEST_F(FbdevTest, DiscardedBlocksReadErased)
{
    WithFormatted(kSmallRegion, [](block_device_t* dev) {
        EXPECT_EQ(WriteBlock(dev, 1, 1), 1);
        EXPECT_EQ(WriteBlock(dev, 2, 1), 1);
        // The result is the number of blocks discarded, here blocks 1 and 2.
        EXPECT_EQ(bdev_erase(dev, 1, 2), 2);
        EXPECT_EQ(ReadBlock(dev, 1), Filled(0xFF));
        EXPECT_EQ(ReadBlock(dev, 2), Filled(0xFF));
    });
}

TEST_F(FbdevTest, ReadOnlyDeviceWritesNothing)
{
    WithFormatted(kSmallRegion, [](block_device_t* dev) {
        EXPECT_EQ(WriteBlock(dev, 3, 1), 1);
        dev->ops.destroy(dev);
    });
    // This is byte 2 of the second 3-byte record, after the 32-byte header of erase block 1, which
    // is the spare after one write. It gives creation something unfinished to find, and a
    // read-only device must not tidy it up.
    Flash()[kSmallRegion.offset + 8192 + 32 + 3 * 1 + 2] = 0x3E;   // a half-written record, left alone
    const std::vector<std::uint8_t> before = Snapshot(kSmallRegion.offset, kSmallRegion.size);
    std::size_t programs = 0;
    sim::RunResult r = RunAfterPowerCycle([&] {
        block_device_t* dev = Create(kSmallRegion, true);
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(ReadBlock(dev, 3), BlockContent(3, 1));
        EXPECT_EQ(WriteBlock(dev, 3, 2), -5);
        EXPECT_EQ(bdev_erase(dev, 3, 1), -5);
        programs = ProgramsAndErasesOf(sim::Chip::Current().Model<sim::SpiFlashModel>()).size();
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(Snapshot(kSmallRegion.offset, kSmallRegion.size), before);
    // The snapshot shows that no byte changed; the count also catches a program or erase that left
    // the bytes as they were.
    EXPECT_EQ(programs, 0u);
}

TEST_F(FbdevTest, RefusesBlocksBeyondTheDeviceAndNullBuffers)
{
    WithFormatted(kSmallRegion, [](block_device_t* dev) {
        std::vector<std::uint8_t> two(1024, 0x11);
        // The blocks are handled one at a time, so the call returns the error even though block 43
        // has been written; a caller cannot take a negative result to mean that nothing changed.
        EXPECT_EQ(bdev_write(dev, 43, 2, two.data()), -22);        // block 44 does not exist
        EXPECT_EQ(ReadBlock(dev, 43), Filled(0x11));   // the first one is done
        EXPECT_EQ(bdev_read(dev, 44, 1, two.data()), -22);
        EXPECT_EQ(bdev_read(dev, 0, 1, nullptr), -22);
        EXPECT_EQ(bdev_write(dev, 0, 1, nullptr), -22);
        EXPECT_EQ(bdev_erase(dev, 44, 1), -22);
    });
}

TEST(BlockDevice, AnEmptySlotAnswersNotSupported)
{
    // Block 0 is within the one block declared and the buffer has the full 512 bytes, so the empty
    // slots are the only reason to refuse.
    block_device_t dev {{nullptr, nullptr, nullptr, nullptr}, 512, 1, nullptr};
    std::uint8_t buffer[512];
    EXPECT_EQ(bdev_read(&dev, 0, 1, buffer), -88);
    EXPECT_EQ(bdev_write(&dev, 0, 1, buffer), -88);
    EXPECT_EQ(bdev_erase(&dev, 0, 1), -88);
}

}  // namespace
