// Making and mounting: an empty file system, roots that do not match, and what a mount keeps.
#include <gtest/gtest.h>

#include <cstring>

#include "sffs_fixture.h"

namespace {

TEST_F(SffsTest, AFreshFileSystemHasAnEmptyRootAndEveryOtherBlockFree)
{
    WithFs([](SFFS_T* fs) {
        EXPECT_EQ(FreeBlocks(fs), 748u);
        EXPECT_TRUE(Tree(fs).empty());
        struct statvfs st {};
        ASSERT_EQ(sffsStatVfs(fs, &st), 0);
        EXPECT_EQ(st.f_bsize, 512u);
        EXPECT_EQ(st.f_blocks, 749u);
        EXPECT_EQ(st.f_namemax, 63u);
    });
}

TEST_F(SffsTest, RefusesRootsOfAnotherKindAndSmallCaches)
{
    sim::RunResult r = RunOpened([] {
        block_device_t* dev = BringUpDevice();
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(sffsMount(dev, 4, false), nullptr);              // the device reads erased
        EXPECT_TRUE(os_doubles::Traced("SFFS mount wrong root tag"));
        ASSERT_EQ(sffsMakeFs(dev), 0);
        EXPECT_EQ(sffsMount(dev, 3, false), nullptr);
        EXPECT_EQ(sffsMount(nullptr, 4, false), nullptr);
        std::vector<std::uint8_t> root(512);
        ASSERT_EQ(bdev_read(dev, 0, 1, root.data()), 1);
        root[12] = 0x10;                                            // block count 0x2ED → 0x210
        ASSERT_EQ(bdev_write(dev, 0, 1, root.data()), 1);
        EXPECT_EQ(sffsMount(dev, 4, false), nullptr);
        EXPECT_TRUE(os_doubles::Traced("SFFS mount wrong root block, revision/0x10001 block_size/512 block_count/528"));
        EXPECT_EQ(os_doubles::g.cosBlocks, 1);                     // only the device record is left
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

// 254 data blocks fill table block 0 exactly; after a remount the file grows past its last
// entry, into table block 1, and is mounted again.
TEST_F(SffsTest, AFileKeepsEveryDataBlockAcrossRemountsAsItGrowsPastItsFirstTableBlock)
{
    std::vector<std::uint8_t> data = Pattern(254 * 512, 7);
    const std::vector<std::uint8_t> more = Pattern(600, 9);      // blocks 254 and 255
    const auto remount = [] {
        block_device_t* dev = BringUpDevice();     // a restart: the same flash, new RAM state
        SFFS_T* again = sffsMount(dev, 4, false);
        EXPECT_NE(again, nullptr);
        return again;
    };
    WithFs([&](SFFS_T* fs) {
        ASSERT_TRUE(WriteFile(fs, "big", data));
        ASSERT_EQ(sffsMkDir(fs, "d"), 0);
        ASSERT_TRUE(WriteFile(fs, "d/small", Pattern(600, 8)));
        const std::uint32_t free = FreeBlocks(fs);
        EXPECT_EQ(free, 748u - 1 - 255 - 1 - 1 - 2);
        SFFS_T* again = remount();
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(FreeBlocks(again), free);
        EXPECT_EQ(ReadFile(again, "big"), data);
        const int fd = sffsOpen(again, "big", VFS_O_RDWR | VFS_O_APPEND);
        ASSERT_EQ(sffsWrite(again, fd, more.data(), more.size()), 600);
        ASSERT_EQ(sffsClose(again, fd), 0);
        data.insert(data.end(), more.begin(), more.end());
        EXPECT_EQ(FreeBlocks(again), free - 3) << "two data blocks and table block 1";
        SFFS_T* third = remount();
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(FreeBlocks(third), free - 3);
        EXPECT_EQ(ReadFile(third, "big"), data);
        EXPECT_EQ(ReadFile(third, "d/small"), Pattern(600, 8));
        ExpectFreeCountMatchesTree(third);
    });
}

TEST_F(SffsTest, BlocksNothingRefersToAreDiscardedByTheMount)
{
    WithFs([](SFFS_T* fs) {
        // A new file's node that reached the device while its directory's table did not.
        std::vector<std::uint8_t> node(512, 0xFF);
        std::memcpy(node.data(), "FILElost", 8);
        block_device_t* dev = BringUpDevice();
        ASSERT_EQ(bdev_write(dev, 5, 1, node.data()), 1);
        SFFS_T* again = sffsMount(dev, 4, false);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(FreeBlocks(again), 748u);
        EXPECT_TRUE(Tree(again).empty());
        std::vector<std::uint8_t> block(512);
        ASSERT_EQ(bdev_read(dev, 5, 1, block.data()), 1);
        EXPECT_EQ(block, std::vector<std::uint8_t>(512, 0xFF));
        (void)fs;
    });
}

}  // namespace
