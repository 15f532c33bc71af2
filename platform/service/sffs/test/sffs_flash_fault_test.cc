// Faults of a wearing flash during a safe-file write and a rename, through the flash block
// device: a program or erase that reports failure, one that leaves a bit wrong, a sector that
// goes bad, at each program and erase in turn. The call either succeeds with the new contents or
// fails and leaves the old ones, in the run and after a restart with the bad sectors still bad.
#include <gtest/gtest.h>

#include <cerrno>

#include "sffs_fixture.h"

namespace {

using TreeMap = std::map<std::string, std::int64_t>;

class SffsFlashFaultTest : public SffsTest {
protected:
    // `workload` returns its result, which `check` gets in the run and after the restart.
    void Campaign(const std::function<int()>& workload, const std::function<void(int result)>& check)
    {
        int result = 0;
        FailAtEveryOperation(kFsOffset, kFsSize, StartUpRoot, [&] { result = workload(); }, [&](bool restarted) {
            if (restarted) { StartUpRoot(); }
            if (!::testing::Test::HasFatalFailure()) { check(result); }
        });
    }
};

TEST_F(SffsFlashFaultTest, ASafeFileWriteEndsWithItsOldOrItsNewContents)
{
    const std::vector<std::uint8_t> before = Pattern(450, 1);     // one data block each
    const std::vector<std::uint8_t> after = Pattern(500, 2);
    Prepare([&](SFFS_T* fs) {
        ASSERT_EQ(sffsMkDir(fs, "d"), 0);
        ASSERT_TRUE(WriteFile(fs, "d/keep", Pattern(600, 3)));
        ASSERT_TRUE(WriteFile(fs, "cfw_nv.bin", before));
    });
    Campaign([&] { return static_cast<int>(vfs_sfile_write("cfw_nv.bin", after.data(), after.size())); }, [&](int result) {
        ASSERT_TRUE(result == 500 || result == -1) << result;
        ASSERT_EQ(vfs_sfile_init("cfw_nv.bin"), 0);
        EXPECT_EQ(ReadFile(Root(), "cfw_nv.bin"), result == 500 ? after : before);
        EXPECT_EQ(Tree(Root()), (TreeMap {{"d/", -1}, {"d/keep", 600}, {"cfw_nv.bin", result == 500 ? 500 : 450}}));
        EXPECT_EQ(ReadFile(Root(), "d/keep"), Pattern(600, 3));
        ExpectFreeCountMatchesTree(Root());
    });
}

TEST_F(SffsFlashFaultTest, ARenameOverAFileIsWholeOrNotDone)
{
    Prepare(PrepareRenameOverAFile);
    Campaign(RenameOverAFile, [](int result) {
        ASSERT_TRUE(result == 0 || result == -1);
        ExpectRenameWholeOrNotDone(result == 0);
    });
}

}  // namespace
