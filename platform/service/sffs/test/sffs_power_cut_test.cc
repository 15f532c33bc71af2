// Power cuts at every program and erase of file-system operations: a safe-file write, a rename
// over an existing file, an unlink, and writes whose blocks the cache writes back out of the
// order they were changed in. After each cut the system restarts with fresh RAM through the
// real creation and mount path and the tree, the files and the free count are checked.
#include <gtest/gtest.h>

#include <algorithm>

#include "sffs_fixture.h"

namespace {

using TreeMap = std::map<std::string, std::int64_t>;

class SffsPowerCutTest : public SffsTest {
protected:
    // Runs `workload` on the file system mounted at "/" with every possible cut, and `check`
    // after the restart that follows.
    void Campaign(const std::function<void()>& workload, const std::function<void()>& check)
    {
        CutAtEveryOperation(kFsOffset, kFsSize, StartUpRoot, workload, [&] {
            StartUpRoot();
            if (!::testing::Test::HasFatalFailure()) { check(); }
        });
    }
};

TEST_F(SffsPowerCutTest, ASafeFileReadsItsOldOrItsNewContentsWhole)
{
    const std::vector<std::uint8_t> before = Pattern(2460, 1);
    const std::vector<std::uint8_t> after = Pattern(2460, 2);
    Prepare([&](SFFS_T* fs) {
        ASSERT_EQ(sffsMkDir(fs, "d"), 0);
        ASSERT_TRUE(WriteFile(fs, "d/keep", Pattern(700, 3)));
        ASSERT_TRUE(WriteFile(fs, "cfw_nv.bin", before));
    });
    Campaign([&] { ASSERT_EQ(vfs_sfile_write("cfw_nv.bin", after.data(), after.size()), 2460); }, [&] {
        ASSERT_EQ(vfs_sfile_init("cfw_nv.bin"), 0);
        std::vector<std::uint8_t> read(2461);
        ASSERT_EQ(vfs_sfile_read("cfw_nv.bin", read.data(), read.size()), 2460);
        read.resize(2460);
        EXPECT_TRUE(read == before || read == after);
        EXPECT_EQ(Tree(Root()), (TreeMap {{"d/", -1}, {"d/keep", 700}, {"cfw_nv.bin", 2460}}));
        EXPECT_EQ(ReadFile(Root(), "d/keep"), Pattern(700, 3));
        ExpectFreeCountMatchesTree(Root());
    });
}

TEST_F(SffsPowerCutTest, ARenameOverAFileIsWholeOrNotDone)
{
    Prepare(PrepareRenameOverAFile);
    Campaign([] { ASSERT_EQ(RenameOverAFile(), 0); }, [] { ExpectRenameWholeOrNotDone(Tree(Root()).count("d/new") == 0); });
}

TEST_F(SffsPowerCutTest, AnUnlinkedFileIsGoneWithItsBlocksOrStillWhole)
{
    Prepare([](SFFS_T* fs) {
        ASSERT_TRUE(WriteFile(fs, "gone", Pattern(1800, 6)));
        ASSERT_TRUE(WriteFile(fs, "stays", Pattern(100, 7)));
    });
    Campaign([] { ASSERT_EQ(vfs_unlink("/gone"), 0); }, [] {
        const TreeMap tree = Tree(Root());
        const bool done = tree == TreeMap {{"stays", 100}};
        EXPECT_TRUE(done || tree == (TreeMap {{"gone", 1800}, {"stays", 100}}));
        if (!done) { EXPECT_EQ(ReadFile(Root(), "gone"), Pattern(1800, 6)); }
        ExpectFreeCountMatchesTree(Root());
    });
}

// A block rewritten after its node was changed must still reach the device before the node:
// here the first data block of "a" is changed again by a second write, then the next open
// writes the cache back. A cut anywhere leaves "a" holding a prefix of what was written to it.
TEST_F(SffsPowerCutTest, WritesReachTheDeviceBeforeTheNodesThatListThem)
{
    const std::vector<std::uint8_t> first = Pattern(600, 8);
    std::vector<std::uint8_t> second = first;
    std::fill(second.begin(), second.begin() + 10, 0x5A);
    Prepare([](SFFS_T* fs) { ASSERT_TRUE(WriteFile(fs, "a", {})); });
    Campaign([&] {
        SFFS_T* fs = Root();
        const int a = sffsOpen(fs, "a", VFS_O_RDWR);
        ASSERT_EQ(sffsWrite(fs, a, first.data(), first.size()), 600);
        ASSERT_EQ(sffsSeek(fs, a, 0, 0), 0);
        ASSERT_EQ(sffsWrite(fs, a, second.data(), 10), 10);
        const int b = sffsOpen(fs, "b", VFS_O_RDWR | VFS_O_CREAT);
        ASSERT_GE(b, 0);
        ASSERT_EQ(sffsClose(fs, b), 0);
        ASSERT_EQ(sffsClose(fs, a), 0);
    }, [&] {
        const std::vector<std::uint8_t> a = ReadFile(Root(), "a");
        const auto prefixOf = [&](const std::vector<std::uint8_t>& whole) { return std::equal(a.begin(), a.end(), whole.begin()); };
        EXPECT_TRUE(a.size() <= 600 && (prefixOf(first) || prefixOf(second))) << "a holds bytes never written to it";
        ExpectFreeCountMatchesTree(Root());
    });
}

}  // namespace
