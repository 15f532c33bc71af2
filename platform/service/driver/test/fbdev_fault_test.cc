// Faults of a wearing flash under the block device: a program or erase that reports failure, one
// that reports success with a bit left wrong, a sector that goes bad. A write either succeeds
// with the new contents or fails with an error and keeps the old ones, in the run and after a
// restart; an erase block that failed is not written or erased again.
#include <gtest/gtest.h>

#include "fbdev_fixture.h"

namespace {

using Fault = sim::SpiFlashModel::Fault;

class FbdevFaultTest : public FbdevRewriteTest {
protected:
    // A fault at each program and erase of `stream`, the kinds taking turns.
    void CampaignOver(const std::vector<Rewrite>& stream)
    {
        block_device_t* dev = nullptr;
        std::vector<std::uint32_t> now;      // what each block must hold
        const auto setup = [&] {
            dev = Create(kRewriteRegion);
            ASSERT_NE(dev, nullptr);
        };
        const auto workload = [&] {
            now = versions_;
            for (const Rewrite& w : stream) {
                const int r = WriteBlock(dev, w.lb, w.version);
                if (r == 1) { now[w.lb] = w.version; }
                else { ASSERT_LT(r, 0); }
            }
        };
        // The device keeps working after the fault: one more rewrite each time.
        const auto check = [&](bool restarted) {
            if (restarted) {
                dev = Create(kRewriteRegion);
                ASSERT_NE(dev, nullptr) << "the device must come up without a format";
            }
            ExpectBlocks(dev, now);
            const std::uint32_t lb = stream.back().lb;
            const std::uint32_t version = 99 + restarted;
            const int r = WriteBlock(dev, lb, version);
            if (r == 1) { now[lb] = version; }
            else { ASSERT_LT(r, 0); }
            ExpectBlocks(dev, now);
        };
        FailAtEveryOperation(kRewriteRegion.offset, kRewriteRegion.size, setup, workload, check);
    }
};

TEST_F(FbdevFaultTest, RewritesThatCleanAnEraseBlock)
{
    Prepare(8, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}});
    CampaignOver({{6, 1}, {7, 1}});
}

TEST_F(FbdevFaultTest, RewritesThatMoveBlocksIntoTheSpare)
{
    Prepare(kBlocks, {{3, 1}});
    CampaignOver({{9, 1}});
}

class FbdevBadSectorTest : public FlashTest {
protected:
    FbdevBadSectorTest() { EraseOnHost(kSmallRegion.offset, kSmallRegion.size); }

    // Programs and erases since `from` that touch the 4 KB sector at `sector`.
    static std::size_t OperationsOn(std::uint32_t sector, std::size_t from)
    {
        const auto ops = ProgramsAndErasesOf(sim::Chip::Current().Model<sim::SpiFlashModel>());
        std::size_t n = 0;
        for (std::size_t i = from; i < ops.size(); ++i) {
            n += ops[i].address < sector + 0x1000 && sector < ops[i].address + std::max<std::uint32_t>(ops[i].size, 1);
        }
        return n;
    }
};

// The sector the next write lands in goes bad: that write and every later one succeed elsewhere,
// and after the few passes that found it bad nothing touches the sector again, in this run and
// after a restart with the sector still bad. (A device as good as full could not give up an
// erase block: its writes would fail instead, as the next test shows.)
TEST_F(FbdevBadSectorTest, IsRetiredAndNotUsedAgain)
{
    constexpr std::uint32_t kUsed = 20;
    std::vector<std::uint32_t> versions(kUsed, 0);
    std::uint32_t bad = 0;
    const auto rewrite = [&](block_device_t* dev, std::uint32_t count, std::uint32_t seed) {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t lb = (i * 7 + seed) % kUsed;
            ASSERT_EQ(WriteBlock(dev, lb, versions[lb] + 1), 1) << "rewrite " << i;
            ++versions[lb];
        }
    };
    sim::RunResult r = RunOpened([&] {
        block_device_t* dev = CreateOrFormat(kSmallRegion);
        ASSERT_NE(dev, nullptr);
        for (std::uint32_t lb = 0; lb < kUsed; ++lb) { ASSERT_EQ(WriteBlock(dev, lb, 0), 1); }
        sim::SpiFlashModel& model = sim::Chip::Current().Model<sim::SpiFlashModel>();
        const std::size_t before = ProgramsAndErasesOf(model).size();
        model.InjectFault({.afterOps = 1, .fault = Fault::BadBlock, .seed = 1});
        rewrite(dev, 1, 0);
        ASSERT_EQ(model.BadSectors().size(), 1u);
        bad = model.BadSectors()[0];
        EXPECT_LE(OperationsOn(bad, before), 4u) << "the failed pass, one more, and a delete mark tried twice";
        const std::size_t found = ProgramsAndErasesOf(model).size();
        rewrite(dev, 40, 1);
        EXPECT_EQ(OperationsOn(bad, found), 0u);
        EXPECT_TRUE(os_doubles::Traced("retired"));
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    r = RunAfterPowerCycle([&] {
        block_device_t* dev = Create(kSmallRegion);
        ASSERT_NE(dev, nullptr);
        for (std::uint32_t lb = 0; lb < kUsed; ++lb) { ASSERT_EQ(ReadBlock(dev, lb), BlockContent(lb, versions[lb])) << lb; }
        const std::size_t created = ProgramsAndErasesOf(sim::Chip::Current().Model<sim::SpiFlashModel>()).size();
        rewrite(dev, 40, 2);
        EXPECT_LE(OperationsOn(bad, created), 4u) << "found bad again, then left alone";
        for (std::uint32_t lb = 0; lb < kUsed; ++lb) { ASSERT_EQ(ReadBlock(dev, lb), BlockContent(lb, versions[lb])) << lb; }
    }, [&](sim::SpiFlashModel& model) { model.MarkBadSector(bad); });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

// When every sector has gone bad nothing can be written: the write and the discard say so, and
// the blocks keep what they held, also after a restart.
TEST_F(FbdevBadSectorTest, AWriteWithNoGoodBlockLeftFailsAndKeepsTheOldContents)
{
    int write = 1;
    int discard = 1;
    sim::RunResult r = RunOpened([&] {
        block_device_t* dev = CreateOrFormat(kSmallRegion);
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(WriteBlock(dev, 0, 0), 1);
        ASSERT_EQ(WriteBlock(dev, 1, 0), 1);
        for (std::uint32_t at = 0; at < kSmallRegion.size; at += 0x1000) {
            sim::Chip::Current().Model<sim::SpiFlashModel>().MarkBadSector(kSmallRegion.offset + at);
        }
        write = WriteBlock(dev, 0, 1);
        discard = bdev_erase(dev, 1, 1);
        EXPECT_EQ(ReadBlock(dev, 0), BlockContent(0, 0));
        EXPECT_EQ(ReadBlock(dev, 1), Filled(0xFF));    // discarded in this run
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_LT(write, 0);
    EXPECT_EQ(discard, -5);
    r = RunAfterPowerCycle([] {
        block_device_t* dev = Create(kSmallRegion);
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(ReadBlock(dev, 0), BlockContent(0, 0));
        EXPECT_EQ(ReadBlock(dev, 1), BlockContent(1, 0));       // the discard did not reach the flash
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

}  // namespace
