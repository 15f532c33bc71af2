// The disk check, and power cuts at every sector write of a run of file operations: after the
// restart through mount and check, the volume is clean and every acknowledged change is there.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "fat_image.h"

namespace {

class FatCheckTest : public ::testing::Test {
protected:
    void Make(UINT32 sectors)
    {
        dev_ = std::make_unique<ImageDevice>(1, img_, std::uint64_t(sectors) * 512, false);
        ASSERT_EQ(fs_format(1, 1, 0), 0);
        ASSERT_EQ(fs_read_super(&sb_, 1), 0);
    }
    void Remount()
    {
        fat_drop_fat_cache(1);
        ASSERT_EQ(fs_read_super(&sb_, 1), 0);
    }
    std::string Fsck()
    {
        std::string out;
        return HaveTools() && Shell("fsck.fat -n '" + img_ + "'", &out) != 0 ? out : "";
    }
    UINT32 Entry(UINT32 clu)
    {
        UINT32 v = 0;
        EXPECT_EQ(fat_get_fat_entry_value(&sb_.u, clu, &v), 0);
        return v;
    }
    void TearDown() override { dev_.reset(); std::remove(img_.c_str()); }

    std::string img_ = TempImage("check.img");
    std::unique_ptr<ImageDevice> dev_;
    super_block sb_ {};
};

TEST_F(FatCheckTest, FreesLostClustersDeletesCrossLinksKeepsEmptyFiles)
{
    Make(8000);
    ASSERT_EQ(WriteFile(&sb_, U("/first.bin"), Pattern(5000, 1)), 0);
    ASSERT_EQ(WriteFile(&sb_, U("/empty.txt"), {}), 0);
    ASSERT_EQ(WriteFile(&sb_, U("/second.bin"), Pattern(100, 2)), 0);
    FAT_ENTRY first, second;
    ASSERT_EQ(fat_stat(&sb_, W(U("/first.bin")), &first), 0);
    ASSERT_EQ(fat_stat(&sb_, W(U("/second.bin")), &second), 0);
    // second.bin now starts at first.bin's cluster; its own cluster is reached by nothing, and
    // so is a cluster marked used out of the blue.
    const UINT32 own = fat_entry_cluster(second.raw);
    const UINT32 stray = sb_.u.iClusCnt;
    std::memcpy(second.raw + 20, first.raw + 20, 2);
    std::memcpy(second.raw + 26, first.raw + 26, 2);
    ASSERT_EQ(fat_rewrite_entry(&sb_, &second), 0);
    ASSERT_EQ(fat_set_fat_entry_value(&sb_.u, stray, 0xFFF, TRUE), 0);

    ASSERT_EQ(fat_scan_disk(&sb_), 0);
    Remount();
    EXPECT_EQ(Entry(own), 0u);
    EXPECT_EQ(Entry(stray), 0u);
    EXPECT_EQ(fat_stat(&sb_, W(U("/second.bin")), &second), ERR_FAT_NOT_MATCH_CLUSTER);
    EXPECT_EQ(ReadFile(&sb_, U("/first.bin")), Pattern(5000, 1));
    EXPECT_EQ(ReadFile(&sb_, U("/empty.txt")), std::vector<std::uint8_t>{});
    EXPECT_EQ(Fsck(), "");
}

// A tree deeper than the check walks: it stops descending and frees nothing it did not reach.
TEST_F(FatCheckTest, DeepTreeKeepsWhatTheWalkDidNotReach)
{
    Make(8000);
    // Paths stop at 16 separators: a tree of 15 levels, and a two-level one moved under it.
    std::u16string path;
    for (int level = 0; level < FAT_DIR_DEPTH - 1; ++level) {
        path += U("/d");
        ASSERT_EQ(fat_mkdir(&sb_, W(path)), 0) << level;
    }
    ASSERT_EQ(fat_mkdir(&sb_, W(U("/e"))), 0);
    ASSERT_EQ(fat_mkdir(&sb_, W(U("/e/f"))), 0);
    ASSERT_EQ(WriteFile(&sb_, U("/e/f/deep.bin"), Pattern(3000, 3)), 0);
    ASSERT_EQ(fat_rename(&sb_, W(U("/e")), W(path + U("/e"))), 0);
    ASSERT_EQ(fat_scan_disk(&sb_), 0);
    Remount();
    FAT_DIR dir = fat_root_dir(&sb_);
    for (const char* name : {"d", "d", "d", "d", "d", "d", "d", "d", "d", "d", "d", "d", "d", "d", "d", "e", "f"}) {
        FAT_ENTRY e;
        ASSERT_EQ(fat_lookup_entry(&dir, W(U(name)), &e), 0);
        dir = FAT_DIR{&sb_, fat_entry_cluster(e.raw)};
    }
    FAT_ENTRY deep;
    ASSERT_EQ(fat_lookup_entry(&dir, W(U("deep.bin")), &deep), 0);
    FAT_FILE f {};
    f.sb = &sb_;
    f.entry = deep;
    f.firstClus = fat_entry_cluster(deep.raw);
    f.size = fat_entry_size(deep.raw);
    f.curIdx = 0xFFFFFFFF;
    std::vector<std::uint8_t> got(f.size);
    ASSERT_EQ(fat_file_read(&f, got.data(), f.size), 3000);
    EXPECT_EQ(got, Pattern(3000, 3));
    EXPECT_EQ(Fsck(), "");
}

// Cuts power at each sector write of: an append to a closed file, a new multi-cluster file
// flushed halfway, a removal and a new directory. Each step acknowledged before the cut
// survives; the volume is clean.
TEST_F(FatCheckTest, PowerCutAtEveryWriteOfFileOperations)
{
    const std::vector<std::uint8_t> base = Pattern(3000, 4), more = Pattern(1500, 5), big = Pattern(9000, 6);
    for (std::int64_t cut = 0;; ++cut) {
        SCOPED_TRACE(cut);
        Make(8000);
        ASSERT_EQ(WriteFile(&sb_, U("/keep.bin"), base), 0);
        ASSERT_EQ(WriteFile(&sb_, U("/old.bin"), Pattern(2000, 7)), 0);
        dev_->writesLeft = cut;
        bool appended = false, halfFlushed = false, bigDone = false, removed = false, made = false;
        FAT_FILE f;
        if (fat_open(&sb_, W(U("/keep.bin")), FAT_O_RDWR | FAT_O_APPEND, &f) == 0) {
            appended = fat_file_write(&f, more.data(), UINT32(more.size())) == INT32(more.size()) && fat_close(&f) == 0;
        }
        if (fat_open(&sb_, W(U("/big.bin")), FAT_O_RDWR | FAT_O_CREAT, &f) == 0) {
            halfFlushed = fat_file_write(&f, big.data(), 4500) == 4500 && fat_file_flush(&f) == 0;
            bigDone = halfFlushed && fat_file_write(&f, big.data() + 4500, 4500) == 4500 && fat_close(&f) == 0;
        }
        removed = fat_unlink(&sb_, W(U("/old.bin"))) == 0;
        made = fat_mkdir(&sb_, W(U("/made"))) == 0;
        const bool finished = dev_->writesLeft != 0;
        dev_->writesLeft = -1;

        Remount();
        ASSERT_EQ(fat_scan_disk(&sb_), 0);
        EXPECT_EQ(Fsck(), "");
        std::vector<std::uint8_t> keep = ReadFile(&sb_, U("/keep.bin"));
        std::vector<std::uint8_t> withMore = base;
        withMore.insert(withMore.end(), more.begin(), more.end());
        if (appended) { EXPECT_EQ(keep, withMore); }
        else { EXPECT_EQ(std::vector<std::uint8_t>(keep.begin(), keep.begin() + std::min(keep.size(), base.size())), base); }
        INT32 r = 0;
        const std::vector<std::uint8_t> got = ReadFile(&sb_, U("/big.bin"), &r);
        if (bigDone) { EXPECT_EQ(got, big); }
        else if (halfFlushed) { EXPECT_EQ(std::vector<std::uint8_t>(got.begin(), got.begin() + std::min<size_t>(got.size(), 4500)),
                                          std::vector<std::uint8_t>(big.begin(), big.begin() + 4500)); EXPECT_GE(got.size(), 4500u); }
        FAT_ENTRY e;
        if (removed) { EXPECT_EQ(fat_stat(&sb_, W(U("/old.bin")), &e), ERR_FAT_NOT_MATCH_CLUSTER); }
        if (made) { EXPECT_EQ(fat_stat(&sb_, W(U("/made")), &e), 0); }
        dev_.reset();
        if (finished || HasFailure()) { break; }
    }
}

// Volumes made by mkfs.fat and mtools with a folder "Many" of 12 files with long names (four
// slots each, so a name's parts straddle every cluster boundary of the folder), each damaged
// as a card pulled at the wrong time or a faulty writer leaves it; after the check at mount
// dosfstools finds nothing to mend.
TEST_F(FatCheckTest, MendsWhatDosfstoolsWouldOnVolumesItMade)
{
    struct Case {
        const char* what;
        void (*damage)(super_block* sb);
        void (*expect)(super_block* sb);
    };
    const Case cases[] = {
        {"an empty file whose size says 1 byte",
         [](super_block* sb) {
             ASSERT_EQ(WriteFile(sb, U("/empty.txt"), {}), 0);
             FAT_ENTRY e;
             ASSERT_EQ(fat_stat(sb, W(U("/empty.txt")), &e), 0);
             e.raw[28] = 1;
             ASSERT_EQ(fat_rewrite_entry(sb, &e), 0);
         },
         [](super_block* sb) {
             FAT_ENTRY e;
             ASSERT_EQ(fat_stat(sb, W(U("/empty.txt")), &e), 0);
             EXPECT_EQ(fat_entry_size(e.raw), 0u);
         }},
        {"a folder whose second cluster links back to its first",
         [](super_block* sb) {
             FAT_ENTRY e;
             ASSERT_EQ(fat_stat(sb, W(U("/Many")), &e), 0);
             const UINT32 first = fat_entry_cluster(e.raw);
             UINT32 second = 0;
             ASSERT_EQ(fat_get_next_cluster(&sb->u, first, &second), 0);
             ASSERT_EQ(fat_set_fat_entry_value(&sb->u, second, first, TRUE), 0);
         },
         [](super_block* sb) {
             // Slots 2 to 29 hold the first seven names; the eighth lost its short entry.
             for (int i = 0; i < 12; ++i) {
                 FAT_ENTRY e;
                 const std::string name = "/Many/Photo taken on a summer day " + std::to_string(100 + i) + ".jpg";
                 EXPECT_EQ(fat_stat(sb, W(U(name.c_str())), &e) == 0, i < 7) << name;
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dev_.reset();
        const std::string files = TempImage("check_files");
        std::string script = "rm -rf '" + img_ + "' '" + files + "' && mkdir '" + files + "' && cd '" + files +
                             "' && mkfs.fat -C -F 16 -s 1 '" + img_ + "' 4000 >/dev/null";
        std::string names;
        for (int i = 0; i < 12; ++i) {
            const std::string name = "Photo taken on a summer day " + std::to_string(100 + i) + ".jpg";
            script += " && echo " + std::to_string(i) + " > '" + name + "'";
            names += " '" + name + "'";
        }
        script += " && MTOOLS_SKIP_CHECK=1 mmd -i '" + img_ + "' ::/Many && MTOOLS_SKIP_CHECK=1 mcopy -i '" + img_ +
                  "'" + names + " ::/Many/ && rm -rf '" + files + "'";
        std::string log;
        ASSERT_EQ(Shell(script, &log), 0) << log;
        dev_ = std::make_unique<ImageDevice>(1, img_, 0, false, false);
        Remount();
        c.damage(&sb_);
        ASSERT_EQ(fat_synch_fat_cache(&sb_.u), 0);
        ASSERT_EQ(fat_scan_disk(&sb_), 0);
        Remount();
        c.expect(&sb_);
        EXPECT_EQ(Fsck(), "");
    }
}

}  // namespace
