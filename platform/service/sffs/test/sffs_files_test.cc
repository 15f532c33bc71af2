// Files: growth through the three layouts, truncation, seeking, and the errors of open, read
// and write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sffs_fixture.h"

namespace {

// With 512-byte blocks a node has room for 512 − 96 = 416 bytes of contents, or for 416 / 2 = 208
// block numbers, so the direct layout ends at 208 × 512 = 106496 bytes. The steps stop on each
// limit and one byte past it, where the layout must change with contents already in place.
TEST_F(SffsTest, FilesGrowFromInlineToDirectToIndirect)
{
    WithFs([](SFFS_T* fs) {
        const std::vector<std::uint8_t> data = Pattern(209 * 512, 3);
        const int fd = sffsOpen(fs, "grow", VFS_O_RDWR | VFS_O_CREAT);
        ASSERT_GE(fd, 0);
        struct Step { std::size_t upTo; std::uint32_t blocks; };
        // The counts leave out the node itself. The last step adds 511 bytes that fit in the 209th
        // block, so it takes no new block.
        const Step kSteps[] = {
            {416, 0},            // inline: the node alone
            {417, 1},            // one byte more: direct, one data block
            {106496, 208},       // still direct
            {106497, 209 + 1},   // the 209th block: indirect, table block 0 lists 209 blocks
            {209 * 512, 210},
        };
        std::size_t written = 0;
        for (const Step& s : kSteps) {
            SCOPED_TRACE(s.upTo);
            ASSERT_EQ(sffsWrite(fs, fd, data.data() + written, s.upTo - written), static_cast<ssize_t>(s.upTo - written));
            written = s.upTo;
            // Read before the close, so blocks must be taken as the write runs: 417 bytes leave
            // 748 − 1 − 1 = 746 free, the 1 being the node.
            EXPECT_EQ(FreeBlocks(fs), 748u - 1 - s.blocks);
        }
        ASSERT_EQ(sffsClose(fs, fd), 0);
        EXPECT_EQ(ReadFile(fs, "grow"), data);
        ExpectFreeCountMatchesTree(fs);
    });
}

TEST_F(SffsTest, TruncationFreesEveryDroppedBlockAndKeepsTheRest)
{
    // Each file is cut down step by step: the length it goes to and the layout it reaches.
    struct Step { const char* what; std::uint32_t to; };
    struct Case { std::uint32_t size; std::vector<Step> steps; };
    // 220 × 512 = 112640 bytes is past the direct limit, so those files start with 220 data blocks
    // and a table block. Cut to 215 × 512 + 7 they keep 216 and the table; at 50 × 512 + 3 they
    // keep 51 and the table must go too.
    const Case kCases[] = {
        {10 * 512, {{"direct, 10 blocks to 2", 600}, {"direct back inline", 100}, {"inline shorter", 10}, {"to nothing", 0}}},
        {220 * 512, {{"indirect, inside table 0", 215 * 512 + 7}, {"indirect into the direct range", 50 * 512 + 3},
                     {"direct back inline", 416}}},
        {220 * 512, {{"indirect straight back inline", 1}}},
    };
    WithFs([&](SFFS_T* fs) {
        for (const Case& c : kCases) {
            const std::vector<std::uint8_t> data = Pattern(c.size, c.size);
            ASSERT_TRUE(WriteFile(fs, "t", data));
            for (const Step& s : c.steps) {
                SCOPED_TRACE(s.what);
                const int fd = sffsOpen(fs, "t", VFS_O_RDWR);
                ASSERT_EQ(sffsFtruncate(fs, fd, s.to), 0);
                ASSERT_EQ(sffsClose(fs, fd), 0);
                EXPECT_EQ(ReadFile(fs, "t"), std::vector<std::uint8_t>(data.begin(), data.begin() + s.to));
                // The count is absolute, not relative to the previous step, so a block leaked by
                // an earlier step or case still shows. The node stays even at length 0, which
                // leaves 747 free.
                EXPECT_EQ(FreeBlocks(fs), 748u - 1 - FileBlocks(s.to));
            }
        }
    });
}

TEST_F(SffsTest, ExtendingTruncationWritesZerosAndKeepsThePosition)
{
    WithFs([](SFFS_T* fs) {
        const int fd = sffsOpen(fs, "z", VFS_O_RDWR | VFS_O_CREAT);
        ASSERT_EQ(sffsWrite(fs, fd, "abc", 3), 3);
        // 1500 bytes exceed the inline limit, so the three bytes already written have to move from
        // the node into a data block as the file grows.
        ASSERT_EQ(sffsFtruncate(fs, fd, 1500), 0);
        ASSERT_EQ(sffsWrite(fs, fd, "d", 1), 1);       // at position 3
        ASSERT_EQ(sffsClose(fs, fd), 0);
        std::vector<std::uint8_t> expected(1500, 0);
        std::memcpy(expected.data(), "abcd", 4);
        EXPECT_EQ(ReadFile(fs, "z"), expected);
    });
}

TEST_F(SffsTest, SeekingPastEitherEndLandsAtTheEndAndAWriteThereAppends)
{
    WithFs([](SFFS_T* fs) {
        ASSERT_TRUE(WriteFile(fs, "s", Pattern(700, 1)));
        const int fd = sffsOpen(fs, "s", VFS_O_RDWR);
        EXPECT_EQ(sffsSeek(fs, fd, 5000, 0), 700);
        // The position is 700, so the sum is −100; as an unsigned position that is far past the
        // end and is cut to 700.
        EXPECT_EQ(sffsSeek(fs, fd, -800, 1), 700);      // wraps around: the end
        EXPECT_EQ(sffsSeek(fs, fd, -100, 2), 600);
        EXPECT_EQ(sffsSeek(fs, fd, 0, 3), -22);
        // Brings the position back from 600 to the end; without it the write would overwrite old
        // bytes instead of appending.
        EXPECT_EQ(sffsSeek(fs, fd, 1, 2), 700);
        ASSERT_EQ(sffsWrite(fs, fd, "xy", 2), 2);
        ASSERT_EQ(sffsClose(fs, fd), 0);
        std::vector<std::uint8_t> expected = Pattern(700, 1);
        expected.push_back('x');
        expected.push_back('y');
        EXPECT_EQ(ReadFile(fs, "s"), expected);
    });
}

TEST_F(SffsTest, OpenReportsEachFaultWithItsNumber)
{
    WithFs([](SFFS_T* fs) {
        ASSERT_TRUE(WriteFile(fs, "f", {1}));
        ASSERT_EQ(sffsMkDir(fs, "d"), 0);
        const std::string name63(63, 'n');
        const std::string name64(64, 'n');
        struct Case { const char* what; std::string path; int flags; int error; };
        const Case kCases[] = {
            {"exclusive create of an existing file", "f", VFS_O_CREAT | VFS_O_EXCL, -17},
            {"a directory", "d", VFS_O_RDONLY, -21},
            {"missing without create", "g", VFS_O_RDONLY, -2},
            {"parent missing", "x/g", VFS_O_CREAT, -20},
            {"parent is a file", "f/g", VFS_O_CREAT, -20},
            {"name of 64 characters", name64, VFS_O_CREAT, -91},
        };
        // Several cases ask for creation, so an unchanged count shows that a refused open leaves
        // no node block allocated.
        const std::uint32_t free = FreeBlocks(fs);
        for (const Case& c : kCases) { EXPECT_EQ(sffsOpen(fs, c.path.c_str(), c.flags), c.error) << c.what; }
        EXPECT_EQ(FreeBlocks(fs), free);
        // 63 characters is the longest name accepted. This open comes after the count is compared
        // because it does take a block.
        const int fd = sffsOpen(fs, name63.c_str(), VFS_O_CREAT);
        EXPECT_GE(fd, 3);
        EXPECT_EQ(sffsClose(fs, fd), 0);
    });
}

// The handle must be obtained before the tree is touched: otherwise the failing open would already
// have emptied "old" or listed "new".
TEST_F(SffsTest, AFailedHandleAllocationChangesNothing)
{
    WithFs([](SFFS_T* fs) {
        ASSERT_TRUE(WriteFile(fs, "old", Pattern(100, 1)));
        const std::uint32_t free = FreeBlocks(fs);
        os_doubles::g.cosMallocsLeft = 0;
        EXPECT_EQ(sffsOpen(fs, "old", VFS_O_RDWR | VFS_O_TRUNC), -12);
        EXPECT_EQ(sffsOpen(fs, "new", VFS_O_RDWR | VFS_O_CREAT), -12);
        // The limit is lifted before the checks, since reading the file back needs a handle again.
        os_doubles::g.cosMallocsLeft = -1;
        EXPECT_EQ(FreeBlocks(fs), free);
        EXPECT_EQ(ReadFile(fs, "old"), Pattern(100, 1));
        EXPECT_EQ(Tree(fs).count("new"), 0u);
    });
}

TEST_F(SffsTest, DescriptorsRunFrom3To1023)
{
    WithFs([](SFFS_T* fs) {
        ASSERT_TRUE(WriteFile(fs, "f", {1}));
        int last = 0;
        // 1021 descriptors are open on one file at once, and none is closed until the range is
        // used up.
        for (int i = 3; i <= 1023; ++i) { last = sffsOpen(fs, "f", VFS_O_RDONLY); }
        EXPECT_EQ(last, 1023);
        EXPECT_EQ(sffsOpen(fs, "f", VFS_O_RDONLY), -24);   // a larger one would not fit a VFS descriptor
        EXPECT_EQ(sffsClose(fs, 500), 0);
        // 500 is the only free number, so a closed descriptor has to be found again below the
        // highest one in use.
        EXPECT_EQ(sffsOpen(fs, "f", VFS_O_RDONLY), 500);
    });
}

TEST_F(SffsTest, ReadAndWriteCheckTheirArguments)
{
    WithFs([](SFFS_T* fs) {
        // Creating needs no write bit, which gives an empty file whose descriptor can only read.
        const int fd = sffsOpen(fs, "f", VFS_O_RDONLY | VFS_O_CREAT);
        char byte = 0;
        EXPECT_EQ(sffsRead(fs, fd, nullptr, 1), -22);
        EXPECT_EQ(sffsRead(fs, fd, &byte, 0), 0);
        EXPECT_EQ(sffsRead(fs, 99, &byte, 1), -9);
        EXPECT_EQ(sffsWrite(fs, fd, "x", 1), -13);          // opened without a write bit
        EXPECT_EQ(sffsWrite(fs, 99, "x", 1), -9);
        EXPECT_EQ(sffsFtruncate(fs, fd, 10), -13);
        EXPECT_EQ(sffsClose(fs, 99), -9);
        EXPECT_EQ(sffsRead(fs, fd, &byte, 1), 0);           // at the end
    });
}

}  // namespace
