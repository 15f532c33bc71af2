// Directories and names: mkdir, rmdir, unlink, rename and directory streams.
#include <gtest/gtest.h>

#include "sffs_fixture.h"

namespace {

using TreeMap = std::map<std::string, std::int64_t>;

TEST_F(SffsTest, RemovalsRefuseWhatIsOpenNotEmptyOrOfTheWrongKind)
{
    WithFs([](SFFS_T* fs) {
        ASSERT_EQ(sffsMkDir(fs, "d"), 0);
        ASSERT_TRUE(WriteFile(fs, "d/f", {1, 2}));
        EXPECT_EQ(sffsMkDir(fs, "d"), -17);
        EXPECT_EQ(sffsMkDir(fs, ""), -17);                 // the root exists
        // A missing parent gives -20, whereas a missing last component gives -2, as in the second
        // unlink below.
        EXPECT_EQ(sffsMkDir(fs, "x/y"), -20);
        EXPECT_EQ(sffsRmDir(fs, "d"), -90);
        EXPECT_EQ(sffsRmDir(fs, ""), -13);
        // The wrong kind of entry is reported like a missing name, here and for the unlink of a
        // directory.
        EXPECT_EQ(sffsRmDir(fs, "d/f"), -2);
        EXPECT_EQ(sffsUnlink(fs, "d"), -2);
        const int fd = sffsOpen(fs, "d/f", VFS_O_RDONLY);
        EXPECT_EQ(sffsUnlink(fs, "d/f"), -16);
        EXPECT_EQ(sffsClose(fs, fd), 0);
        EXPECT_EQ(sffsUnlink(fs, "d/f"), 0);
        EXPECT_EQ(sffsUnlink(fs, "d/f"), -2);
        DIR* stream = sffsOpenDir(fs, "d");
        // The directory is empty by now, so the refusal comes from the open stream alone; closing
        // it lets the same call succeed.
        EXPECT_EQ(sffsRmDir(fs, "d"), -16);
        EXPECT_EQ(sffsCloseDir(fs, stream), 0);
        EXPECT_EQ(sffsRmDir(fs, "d"), 0);
        // Everything but the root is free again, so neither removal leaked a node block.
        EXPECT_EQ(FreeBlocks(fs), 748u);
    });
}

TEST_F(SffsTest, RenameOverAFileKeepsOneNodeWithTheSourceContents)
{
    WithFs([](SFFS_T* fs) {
        ASSERT_EQ(sffsMkDir(fs, "a"), 0);
        ASSERT_TRUE(WriteFile(fs, "a/src", Pattern(3000, 1)));
        ASSERT_TRUE(WriteFile(fs, "dst", Pattern(9000, 2)));
        ASSERT_EQ(sffsRename(fs, "a/src", "dst"), 0);
        EXPECT_EQ(Tree(fs), (TreeMap {{"a/", -1}, {"dst", 3000}}));
        EXPECT_EQ(ReadFile(fs, "dst"), Pattern(3000, 1));
        // The 3000 bytes take 6 blocks, so root, "a", the node and its data use 9 and leave 740
        // free. Had the old target kept its node and 18 data blocks, the count would be 721.
        ExpectFreeCountMatchesTree(fs);
        // Renaming a file onto itself must succeed without dropping it as the replaced target; the
        // tree below still lists its 3000 bytes.
        ASSERT_EQ(sffsRename(fs, "dst", "dst"), 0);
        ASSERT_EQ(sffsRename(fs, "a", "b"), 0);
        EXPECT_EQ(Tree(fs), (TreeMap {{"b/", -1}, {"dst", 3000}}));
    });
}

TEST_F(SffsTest, RenameRefusesWhatWouldBreakTheTree)
{
    WithFs([](SFFS_T* fs) {
        ASSERT_EQ(sffsMkDir(fs, "a"), 0);
        ASSERT_EQ(sffsMkDir(fs, "a/b"), 0);
        ASSERT_EQ(sffsMkDir(fs, "e"), 0);
        ASSERT_TRUE(WriteFile(fs, "e/x", {1}));
        ASSERT_TRUE(WriteFile(fs, "f", {2}));
        // Held open until the table is done, so that the rename over "f" meets an open target.
        const int fd = sffsOpen(fs, "f", VFS_O_RDONLY);
        struct Case { const char* what; const char* from; const char* to; int error; };
        // The cases share one tree, and later ones need what earlier ones left alone: "e" counts
        // as non-empty because "e/x" was not moved by the refused renames before it.
        const Case kCases[] = {
            {"a directory into its own subtree", "a", "a/b/a", -22},
            {"a directory into itself", "a", "a/a", -22},
            {"over an open file", "e/x", "f", -16},
            {"a file over a directory", "e/x", "a", -21},
            {"a directory over a non-empty one", "a/b", "e", -90},
            {"a missing source", "nothing", "g", -2},
            {"the root", "", "g", -2},
            {"over the root", "f", "", -22},
            {"into a missing directory", "f", "m/f", -20},
        };
        const TreeMap before = Tree(fs);
        for (const Case& c : kCases) { EXPECT_EQ(sffsRename(fs, c.from, c.to), c.error) << c.what; }
        // An error code alone would not show a half-done rename, so the whole tree is compared as
        // well.
        EXPECT_EQ(Tree(fs), before);
        EXPECT_EQ(sffsClose(fs, fd), 0);
    });
}

TEST_F(SffsTest, DirectoryStreamsListFilesAndDirectoriesInTableOrder)
{
    WithFs([](SFFS_T* fs) {
        ASSERT_TRUE(WriteFile(fs, "one", {1}));
        ASSERT_TRUE(WriteFile(fs, "two", {2}));
        ASSERT_EQ(sffsMkDir(fs, "sub"), 0);
        ASSERT_TRUE(WriteFile(fs, "three", {3}));
        ASSERT_EQ(sffsUnlink(fs, "two"), 0);
        ASSERT_TRUE(WriteFile(fs, "four", {4}));       // takes the slot "two" left
        DIR* d = sffsOpenDir(fs, "");
        ASSERT_NE(d, nullptr);
        std::vector<std::pair<std::string, int>> seen;
        for (struct dirent* e = sffsReadDir(fs, d); e != nullptr; e = sffsReadDir(fs, d)) { seen.emplace_back(e->d_name, e->d_type); }
        // The slots are "one" 0, "two" 1, "sub" 2 and "three" 3. With "four" in slot 1 the listing
        // follows slots, not the order of creation.
        EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>> {{"one", 8}, {"four", 8}, {"sub", 4}, {"three", 8}}));
        EXPECT_EQ(sffsTellDir(fs, d), 240);                // past the last slot
        EXPECT_EQ(sffsSeekDir(fs, d, 240), -22);          // the root has slots 0 to 239
        EXPECT_EQ(sffsSeekDir(fs, d, 239), 239);
        // Slot 239 is a valid position but holds no entry, so the read runs straight to the end.
        EXPECT_EQ(sffsReadDir(fs, d), nullptr);
        EXPECT_EQ(sffsSeekDir(fs, d, 1), 1);
        EXPECT_STREQ(sffsReadDir(fs, d)->d_name, "four");
        EXPECT_EQ(sffsCloseDir(fs, d), 0);
        // The stream is no longer open after the first close, so a second one is refused with an
        // error.
        EXPECT_EQ(sffsCloseDir(fs, d), -9);
        EXPECT_EQ(sffsOpenDir(fs, "one"), nullptr);
        DIR* sub = sffsOpenDir(fs, "sub");
        EXPECT_EQ(sffsSeekDir(fs, sub, 208), -22);        // other directories have 208
        EXPECT_EQ(sffsCloseDir(fs, sub), 0);
    });
}

}  // namespace
