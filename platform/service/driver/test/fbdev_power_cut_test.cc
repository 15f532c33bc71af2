// Power cuts at every program and erase of block rewrites that collect, both ways: by cleaning
// an erase block whose blocks are all deleted, and by moving the valid blocks of the least
// erased erase block into the spare. After the cut and a restart with fresh RAM every logical
// block reads its last completed value or, for the block being written, the new one.
#include <gtest/gtest.h>

#include <cstring>

#include "fbdev_fixture.h"

namespace {

class FbdevPowerCutTest : public FbdevRewriteTest {
protected:
    void CampaignOver(const std::vector<Rewrite>& stream)
    {
        block_device_t* dev = nullptr;
        std::size_t done = 0;
        const auto setup = [&] {
            dev = Create(kRewriteRegion);
            ASSERT_NE(dev, nullptr);
        };
        const auto workload = [&] {
            done = 0;
            for (const Rewrite& w : stream) {
                ASSERT_EQ(WriteBlock(dev, w.lb, w.version), 1);
                ++done;
            }
        };
        const auto check = [&] {
            block_device_t* again = Create(kRewriteRegion);
            ASSERT_NE(again, nullptr) << "the device must come up without a format";
            std::vector<std::uint32_t> now = versions_;
            for (std::size_t i = 0; i < done; ++i) { now[stream[i].lb] = stream[i].version; }
            if (done < stream.size() && ReadBlock(again, stream[done].lb) == BlockContent(stream[done].lb, stream[done].version)) {
                now[stream[done].lb] = stream[done].version;       // the block cut in its write may be new
            }
            ExpectBlocks(again, now);
            // The recovered device keeps working and keeps what it holds.
            const std::uint32_t lb = stream[std::min(done, stream.size() - 1)].lb;
            ASSERT_EQ(WriteBlock(again, lb, 99), 1);
            now[lb] = 99;
            ExpectBlocks(again, now);
        };
        CutAtEveryOperation(kRewriteRegion.offset, kRewriteRegion.size, setup, workload, check);
    }
};

// Eight blocks written, then six of the first erase block's rewritten: the next rewrite finds
// no free block and cleans the erase block left obsolete by the format.
TEST_F(FbdevPowerCutTest, RewritesThatCleanAnEraseBlock)
{
    Prepare(8, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}});
    CampaignOver({{6, 1}, {7, 1}});
}

// Every block written and one rewritten: no free block and no erase block without valid
// blocks is left, so the next rewrite moves the least erased erase block into the spare.
TEST_F(FbdevPowerCutTest, RewritesThatMoveBlocksIntoTheSpare)
{
    Prepare(kBlocks, {{3, 1}});
    CampaignOver({{9, 1}});
}

// An image where no erase block is clean or holds only deleted blocks (as a foreign writer may
// leave it): creation makes a spare by moving the valid blocks of the erase block with deleted
// ones into free blocks elsewhere, each move a rewrite, so a cut anywhere in it loses nothing.
TEST_F(FbdevPowerCutTest, CreationWithoutASpareMovesBlocksOutInsteadOfCompactingInPlace)
{
    Prepare(6, {{0, 1}});
    // Erase blocks 1 to 3 (the spare and two obsolete ones) become in use with every block free.
    for (std::uint32_t eb = 1; eb < 4; ++eb) {
        std::uint8_t* header = Flash() + kRewriteRegion.offset + eb * kRewriteRegion.ebSize;
        std::memset(header, 0xFF, kRewriteRegion.ebSize);
        const std::uint32_t fields[] = {0, 0x00010001, kRewriteRegion.offset, kRewriteRegion.size, kRewriteRegion.ebSize};
        std::memcpy(header + 4, fields, sizeof fields);
        const std::uint16_t pbSize = 512;
        std::memcpy(header + 24, &pbSize, sizeof pbSize);
        header[0] = 0x0E;
    }
    const std::vector<std::uint32_t> expected {1, 0, 0, 0, 0, 0};
    const auto check = [&] {
        block_device_t* dev = Create(kRewriteRegion);
        ASSERT_NE(dev, nullptr);
        for (std::uint32_t lb = 0; lb < expected.size(); ++lb) { ASSERT_EQ(ReadBlock(dev, lb), BlockContent(lb, expected[lb])) << lb; }
        ASSERT_EQ(WriteBlock(dev, 6, 1), 1);
        ASSERT_EQ(ReadBlock(dev, 6), BlockContent(6, 1));
    };
    CutAtEveryOperation(kRewriteRegion.offset, kRewriteRegion.size, [] {}, [] { ASSERT_NE(Create(kRewriteRegion), nullptr); }, check);
}

}  // namespace
