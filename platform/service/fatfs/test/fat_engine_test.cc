// The engine's own rules: format parameters, the table's edge entries, allocation, truncation,
// directories and names, and what it does with device errors.
#include <gtest/gtest.h>

#include <memory>

#include "fat_image.h"

namespace {

class FatVolumeTest : public ::testing::Test {
protected:
    // A freshly formatted flash volume of `sectors` sectors, mounted.
    void Make(UINT32 sectors)
    {
        dev_ = std::make_unique<ImageDevice>(1, img_, std::uint64_t(sectors) * 512, false);
        ASSERT_EQ(fs_format(1, 1, 0), 0);
        ASSERT_EQ(fs_read_super(&sb_, 1), 0);
    }
    void TearDown() override { dev_.reset(); std::remove(img_.c_str()); }
    UINT32 FreeClusters()
    {
        UINT32 n = 0;
        EXPECT_EQ(fat_stat_free_cluster(&sb_.u, &n), 0);
        return n;
    }
    UINT32 ClusterBytes() const { return sb_.u.iSecPerClus * 512u; }
    std::string Fsck()
    {
        std::string out;
        return HaveTools() && Shell("fsck.fat -n '" + img_ + "'", &out) != 0 ? out : "";
    }

    std::string img_ = TempImage("volume.img");
    std::unique_ptr<ImageDevice> dev_;
    super_block sb_ {};
};

struct FormatCase { UINT32 sectors; INT32 result; UINT32 fatType, secPerClus; };

TEST(FatFormatInfoTest, TypeClusterSizeAndATableThatCoversEveryCluster)
{
    const FormatCase cases[] = {
        {8, ERR_FAT_NOT_SUPPORT, 0, 0}, {9, 0, 12, 1}, {8399, 0, 12, 4}, {8400, ERR_FAT_NOT_SUPPORT, 0, 0},
        {8401, 0, 16, 2}, {0xFFFFF, 0, 16, 16}, {0x100000, 0, 32, 8}, {0x800000, 0, 32, 8}, {0x4000000, 0, 32, 32},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.sectors);
        FAT_FORMAT_INFO fi;
        ASSERT_EQ(fat_GetFormatInfo(c.sectors, &fi), c.result);
        if (c.result != 0) { continue; }
        EXPECT_EQ(fi.fatType, c.fatType);
        EXPECT_EQ(fi.secPerClus, c.secPerClus);
        // Each FAT holds an entry for every cluster; FAT16 and FAT32 ones are not twice the
        // size they need (the FAT12 formula is generous).
        const UINT64 entries = UINT64(fi.fatSize) * 512 * 2 / (fi.fatType == 12 ? 3 : fi.fatType / 4);
        EXPECT_GE(entries, fi.clusters + 2);
        if (fi.fatType != 12) { EXPECT_LT(entries, 2 * (fi.clusters + 2)); }
        // The count the type is told by on mount agrees with the type formatted.
        EXPECT_EQ(fi.clusters < 4085 ? 12u : fi.clusters < 65525 ? 16u : 32u, fi.fatType);
    }
}

// A card of more than 4 GB: a partition table entry of type 0x0C at sector 8192, FAT32 with 8
// sectors per cluster, 38 reserved sectors, the root in cluster 2, and sizes past 32 bits.
TEST_F(FatVolumeTest, LargeCardGetsAPartitionTableAndReportsItsSizeIn64Bits)
{
    const UINT32 sectors = 0x900000;
    dev_ = std::make_unique<ImageDevice>(1, img_, std::uint64_t(sectors) * 512, true);
    ASSERT_EQ(fs_format(1, 1, 0), 0);
    const auto mbr = dev_->sector(0);
    EXPECT_EQ(mbr[446 + 4], 0x0C);
    EXPECT_EQ(mbr[446 + 8] | mbr[446 + 9] << 8 | mbr[446 + 10] << 16, 8192);
    ASSERT_EQ(fs_read_super(&sb_, 1), 0);
    EXPECT_EQ(sb_.u.iHiddSec, 8192u);
    EXPECT_EQ(sb_.u.iFATn, 32u);
    EXPECT_EQ(sb_.u.iSecPerClus, 8);
    EXPECT_EQ(sb_.u.iRsvdSecCnt, 38);
    EXPECT_EQ(sb_.u.iFat32RootClus, 2u);
    const auto boot = dev_->sector(8192);
    EXPECT_EQ(boot[67] | boot[68] << 8 | boot[69] << 16 | boot[70] << 24, 730823);   // volume serial
    UINT64 total = 0, freeBytes = 0;
    ASSERT_EQ(fat_get_volume_size(&sb_, &total, &freeBytes), 0);
    EXPECT_GT(total, 0xFFFFFFFFull);
    EXPECT_EQ(freeBytes, total - ClusterBytes());       // all but the root's cluster
    std::string out;
    if (HaveTools()) {
        EXPECT_EQ(Shell("mdir -i '" + img_ + "@@" + std::to_string(8192 * 512) + "' ::", &out), 0) << out;
    }
}

// Only a device with no recognisable file system is not formatted: a device nobody registered
// is a wrong parameter, never a blank volume to format.
TEST_F(FatVolumeTest, ADeviceNobodyRegisteredIsAnErrorNotABlankVolume)
{
    dev_ = std::make_unique<ImageDevice>(1, img_, 2000 * 512, false);
    EXPECT_EQ(fs_has_formated(1), ERR_FAT_NOT_FORMATED);
    EXPECT_EQ(fs_has_formated(7), ERR_FAT_PARAM_ERROR);
    ASSERT_EQ(fs_format(1, 1, 0), 0);
    EXPECT_EQ(fs_has_formated(1), ERR_FAT_HAS_FORMATED);
}

// A card whose table's first entry is NTFS does not mount (and is not mounted from sector 0,
// which is no boot sector); formatting it writes a new table.
TEST_F(FatVolumeTest, CardWithAForeignPartitionIsRefusedAndFormattedAfresh)
{
    dev_ = std::make_unique<ImageDevice>(1, img_, 20000 * 512, true);
    std::vector<std::uint8_t> mbr(512);
    mbr[446 + 4] = 0x07;
    mbr[446 + 8] = 64;
    mbr[446 + 12] = 0x10;
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    ASSERT_EQ(ImageDevice::bwrite(1, 0, mbr.data()), 0);
    EXPECT_EQ(fs_read_super(&sb_, 1), ERR_FAT_PARAM_ERROR);
    EXPECT_EQ(fs_has_formated(1), ERR_FAT_NOT_FORMATED);   // no file system it knows
    ASSERT_EQ(fs_format(1, 1, 0), 0);
    EXPECT_EQ(dev_->sector(0)[446 + 4], 0x0C);
    ASSERT_EQ(fs_read_super(&sb_, 1), 0);
    EXPECT_EQ(sb_.u.iHiddSec, 64u);
}

TEST_F(FatVolumeTest, Fat12EntryThatCrossesASectorEnd)
{
    Make(8000);
    ASSERT_EQ(sb_.u.iFATn, 12u);
    ASSERT_EQ(fat_set_fat_entry_value(&sb_.u, 340, 0xABC, FALSE), 0);
    ASSERT_EQ(fat_set_fat_entry_value(&sb_.u, 341, 0x123, FALSE), 0);   // bytes 511 and 512
    ASSERT_EQ(fat_set_fat_entry_value(&sb_.u, 342, 0x456, TRUE), 0);
    fat_drop_fat_cache(1);
    for (auto [clu, value] : {std::pair{340u, 0xABCu}, {341u, 0x123u}, {342u, 0x456u}}) {
        UINT32 v = 0;
        ASSERT_EQ(fat_get_fat_entry_value(&sb_.u, clu, &v), 0);
        EXPECT_EQ(v, value) << clu;
    }
}

// Only clusters 2 … clusters + 1 exist; an entry that names itself ends its chain.
TEST_F(FatVolumeTest, ClusterNumbersOutsideTheVolumeAreRefused)
{
    Make(8000);
    const UINT32 last = sb_.u.iClusCnt + 1;
    UINT32 v;
    for (UINT32 clu : {0u, 1u, last + 1}) {
        EXPECT_EQ(fat_get_fat_entry_value(&sb_.u, clu, &v), ERR_FAT_ERROR_CLUSTER) << clu;
        EXPECT_EQ(fat_set_fat_entry_value(&sb_.u, clu, 0, TRUE), ERR_FAT_ERROR_CLUSTER) << clu;
        EXPECT_EQ(fat_delete_fatentries(&sb_.u, clu), ERR_FAT_ERROR_CLUSTER) << clu;
    }
    ASSERT_EQ(fat_set_fat_entry_value(&sb_.u, last, last, TRUE), 0);
    ASSERT_EQ(fat_get_next_cluster(&sb_.u, last, &v), 0);
    EXPECT_TRUE(fat_is_last_cluster(&sb_.u, v));
}

// A chain read into memory: clusters that follow one another share a run, a jump starts the
// next; a chain that comes back to one of its clusters is refused.
TEST_F(FatVolumeTest, ChainReadsAsRunsOfConsecutiveClusters)
{
    Make(8000);
    for (auto [clu, next] : {std::pair{10u, 11u}, {11u, 12u}, {12u, 40u}, {40u, 41u}, {41u, 0xFFFu}}) {
        ASSERT_EQ(fat_set_fat_entry_value(&sb_.u, clu, next, FALSE), 0);
    }
    CLUSTER_CHAIN chain {};
    ASSERT_EQ(fat_read_fatentries(&sb_.u, 10, &chain), 0);
    ASSERT_EQ(chain.iFragNum, 2u);
    EXPECT_EQ(chain.pFragChain->iBegClus, 10u);
    EXPECT_EQ(chain.pFragChain->iNum, 3u);
    ASSERT_EQ(chain.pFragChain->next, chain.pLastFrag);
    EXPECT_EQ(chain.pLastFrag->iBegClus, 40u);
    EXPECT_EQ(chain.pLastFrag->iNum, 2u);
    fat_free_fatentries(&chain);
    EXPECT_EQ(chain.pFragChain, nullptr);

    ASSERT_EQ(fat_set_fat_entry_value(&sb_.u, 41, 11, FALSE), 0);
    EXPECT_EQ(fat_read_fatentries(&sb_.u, 10, &chain), ERR_FAT_CHAIN_LOOP);
    fat_free_fatentries(&chain);
    EXPECT_EQ(fat_read_fatentries(&sb_.u, 1, &chain), ERR_FAT_ERROR_CLUSTER);
}

// Cutting a chain of runs {10-12, 40-41, 60} after 11 frees 12, 40, 41 and 60 on the volume and
// leaves one run in memory; a cluster outside the chain is refused and changes nothing.
TEST_F(FatVolumeTest, ChainCutAfterAClusterFreesEverythingBehindIt)
{
    Make(8000);
    for (auto [clu, next] : {std::pair{10u, 11u}, {11u, 12u}, {12u, 40u}, {40u, 41u}, {41u, 60u}, {60u, 0xFFFu}}) {
        ASSERT_EQ(fat_set_fat_entry_value(&sb_.u, clu, next, FALSE), 0);
    }
    CLUSTER_CHAIN chain {};
    ASSERT_EQ(fat_read_fatentries(&sb_.u, 10, &chain), 0);
    ASSERT_EQ(chain.iFragNum, 3u);
    EXPECT_EQ(fat_trunc_fragentries(&sb_.u, &chain, 50), ERR_FAT_ERROR_CLUSTER);
    ASSERT_EQ(fat_trunc_fragentries(&sb_.u, &chain, 11), 0);
    EXPECT_EQ(chain.iFragNum, 1u);
    EXPECT_EQ(chain.pFragChain, chain.pLastFrag);
    EXPECT_EQ(chain.pLastFrag->iNum, 2u);
    EXPECT_EQ(chain.pLastFrag->next, nullptr);
    fat_free_fatentries(&chain);
    fat_drop_fat_cache(sb_.u.uDevNo);   // what the volume holds, not the cache
    for (auto [clu, value] : {std::pair{10u, 11u}, {11u, 0xFFFu}, {12u, 0u}, {40u, 0u}, {41u, 0u}, {60u, 0u}}) {
        UINT32 v = 0;
        ASSERT_EQ(fat_get_fat_entry_value(&sb_.u, clu, &v), 0);
        EXPECT_EQ(v, value) << clu;
    }
}

TEST_F(FatVolumeTest, FreeClusterSearchWrapsAndEndsWithDiskFull)
{
    Make(8000);
    const UINT32 last = sb_.u.iClusCnt + 1;
    for (UINT32 clu = 3; clu < last; ++clu) { ASSERT_EQ(fat_set_fat_entry_value(&sb_.u, clu, 0xFFF, FALSE), 0); }
    UINT32 found;
    ASSERT_EQ(fat_get_free_cluster(&sb_.u, last, &found), 0);
    EXPECT_EQ(found, last);
    ASSERT_EQ(fat_set_fat_entry_value(&sb_.u, found, 0xFFF, FALSE), 0);
    ASSERT_EQ(fat_get_free_cluster(&sb_.u, last, &found), 0);
    EXPECT_EQ(found, 2u);
    ASSERT_EQ(fat_set_fat_entry_value(&sb_.u, found, 0xFFF, FALSE), 0);
    EXPECT_EQ(fat_get_free_cluster(&sb_.u, last, &found), ERR_FAT_DISK_FULL);
}

// Every copy of the table holds what the first does.
TEST_F(FatVolumeTest, SecondFatMirrorsTheFirst)
{
    Make(20000);
    ASSERT_EQ(WriteFile(&sb_, U("/a.bin"), Pattern(30000, 1)), 0);
    ASSERT_EQ(WriteFile(&sb_, U("/b.bin"), Pattern(5000, 2)), 0);
    ASSERT_EQ(fat_unlink(&sb_, W(U("/a.bin"))), 0);
    for (UINT32 s = 0; s < sb_.u.iFATSize; ++s) {
        ASSERT_EQ(dev_->sector(sb_.u.iFATStartSec + s), dev_->sector(sb_.u.iFAT2StartSec + s)) << s;
    }
    EXPECT_EQ(Fsck(), "");
}

// Truncation keeps exactly the clusters that still hold bytes of the file.
TEST_F(FatVolumeTest, TruncationFreesEveryClusterPastTheNewSize)
{
    Make(20000);
    const UINT32 cb = ClusterBytes();
    const UINT32 before = FreeClusters();
    struct Case { UINT32 size; UINT32 clustersLeft; } cases[] = {{cb, 1}, {1, 1}, {cb + 1, 2}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ASSERT_EQ(WriteFile(&sb_, U("/t.bin"), Pattern(3 * cb, 3)), 0);
        ASSERT_EQ(FreeClusters(), before - 3);
        FAT_FILE f;
        ASSERT_EQ(fat_open(&sb_, W(U("/t.bin")), FAT_O_RDWR, &f), 0);
        ASSERT_EQ(fat_file_truncate(&f, c.size), 0);
        ASSERT_EQ(fat_close(&f), 0);
        EXPECT_EQ(FreeClusters(), before - c.clustersLeft);
        const std::vector<std::uint8_t> whole = Pattern(3 * cb, 3);
        EXPECT_EQ(ReadFile(&sb_, U("/t.bin")), std::vector<std::uint8_t>(whole.begin(), whole.begin() + c.size));
        EXPECT_EQ(Fsck(), "");
    }
    FAT_FILE f;
    ASSERT_EQ(fat_open(&sb_, W(U("/t.bin")), FAT_O_RDWR, &f), 0);
    EXPECT_EQ(fat_file_truncate(&f, 1), ERR_FAT_PARAM_ERROR);   // larger than the file
    fat_close(&f);
}

TEST_F(FatVolumeTest, WritePositionsAndExtension)
{
    Make(8000);
    FAT_FILE f;
    ASSERT_EQ(fat_open(&sb_, W(U("/new.txt")), FAT_O_RDWR | FAT_O_CREAT, &f), 0);
    ASSERT_EQ(fat_file_seek(&f, 10), 0);
    const UINT8 byte = 'x';
    EXPECT_EQ(fat_file_write(&f, &byte, 1), ERR_FAT_WRITE_EXCEED);
    ASSERT_EQ(fat_file_seek(&f, 0), 0);
    const UINT32 before = FreeClusters();
    EXPECT_EQ(fat_file_write(&f, &byte, 1), 1);
    EXPECT_EQ(FreeClusters(), before - 1);
    ASSERT_EQ(fat_file_extend(&f, 3000), 0);
    EXPECT_EQ(f.size, 3001u);
    UINT8 buf[8];
    ASSERT_EQ(fat_file_seek(&f, 3001 + 1), 0);
    EXPECT_EQ(fat_file_read(&f, buf, 8), ERR_FAT_READ_EXCEED);
    ASSERT_EQ(fat_close(&f), 0);
    std::vector<std::uint8_t> expect(3001, 0);
    expect[0] = 'x';
    EXPECT_EQ(ReadFile(&sb_, U("/new.txt")), expect);
    EXPECT_EQ(Fsck(), "");
}

TEST_F(FatVolumeTest, DirectoriesPathsAndNames)
{
    Make(8000);
    ASSERT_EQ(fat_mkdir(&sb_, W(U("/a"))), 0);
    EXPECT_EQ(fat_mkdir(&sb_, W(U("/A"))), ERR_FAT_EXISTS);             // names ignore case
    EXPECT_EQ(WriteFile(&sb_, U("/a/b/c.txt"), {1}), ERR_FAT_NOT_MATCH_CLUSTER);
    ASSERT_EQ(fat_mkdir(&sb_, W(U("/a/b"))), 0);
    FAT_DIR dir;
    const UINT16* base;
    const std::u16string dirPath = U("a/b/");
    ASSERT_EQ(dir_namei(&sb_, W(dirPath), &dir, &base), 0);             // names b itself
    EXPECT_EQ(base[0], 0);
    EXPECT_NE(dir.clus, fat_root_dir(&sb_).clus);

    // 255 characters: 20 long-name parts.
    const std::u16string longest(255, u'n');
    ASSERT_EQ(WriteFile(&sb_, u"/a/b/" + longest, Pattern(10, 1)), 0);
    EXPECT_EQ(ReadFile(&sb_, u"/a/b/" + longest), Pattern(10, 1));
    EXPECT_EQ(WriteFile(&sb_, u"/a/b/" + longest + u"n", {1}), ERR_FAT_PARAM_ERROR);
    EXPECT_EQ(WriteFile(&sb_, U("/a/b/q?.txt"), {1}), ERR_FAT_PARAM_ERROR);

    EXPECT_EQ(fat_rmdir(&sb_, W(U("/a"))), ERR_FAT_DIR_NOT_NULL);
    ASSERT_EQ(fat_unlink(&sb_, W(u"/a/b/" + longest)), 0);
    ASSERT_EQ(fat_rmdir(&sb_, W(U("/a/b"))), 0);                        // only a deleted entry left
    ASSERT_EQ(fat_rmdir(&sb_, W(U("/a"))), 0);                          // only "." and ".."

    // Renaming keeps the first cluster and size, and frees nothing.
    ASSERT_EQ(WriteFile(&sb_, U("/report.txt"), Pattern(5000, 2)), 0);
    ASSERT_EQ(fat_mkdir(&sb_, W(U("/archive"))), 0);
    const UINT32 freeBefore = FreeClusters();
    FAT_ENTRY before, after;
    ASSERT_EQ(fat_stat(&sb_, W(U("/report.txt")), &before), 0);
    ASSERT_EQ(fat_rename(&sb_, W(U("/report.txt")), W(U("/archive/old report.txt"))), 0);
    ASSERT_EQ(fat_stat(&sb_, W(U("/archive/old report.txt")), &after), 0);
    EXPECT_EQ(fat_entry_cluster(after.raw), fat_entry_cluster(before.raw));
    EXPECT_EQ(fat_entry_size(after.raw), 5000u);
    EXPECT_EQ(FreeClusters(), freeBefore);
    EXPECT_EQ(fat_stat(&sb_, W(U("/report.txt")), &after), ERR_FAT_NOT_MATCH_CLUSTER);
    EXPECT_EQ(fat_rename(&sb_, W(U("/archive")), W(U("/archive/inside"))), ERR_FAT_PARAM_ERROR);
    EXPECT_EQ(Fsck(), "");
}

TEST_F(FatVolumeTest, Fat12RootAreaIsFull)
{
    Make(2000);     // 32 root entries; each file takes a long-name part and its entry
    INT32 r = 0;
    int made = 0;
    while ((r = WriteFile(&sb_, U(("/f" + std::to_string(made)).c_str()), {})) == 0) { ++made; }
    EXPECT_EQ(r, ERR_FAT_ROOT_FULL);
    EXPECT_EQ(made, 15);    // the volume label holds one slot
    EXPECT_EQ(Fsck(), "");
}

// Aliases come from the clock; a second file within the same two seconds gets the next tail.
TEST_F(FatVolumeTest, ShortAliasesFromTheClock)
{
    fat_SetClock([](FAT_CLOCK_TIME* t) { *t = FAT_CLOCK_TIME{2026, 12, 12, 17, 17, 42}; });
    Make(8000);
    ASSERT_EQ(WriteFile(&sb_, U("/report.txt"), {1}), 0);
    ASSERT_EQ(WriteFile(&sb_, U("/report2.txt"), {2}), 0);
    fat_SetClock(nullptr);
    FAT_ENTRY e;
    ASSERT_EQ(fat_stat(&sb_, W(U("/report.txt")), &e), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(e.raw), 11), "8A35~1  A35");
    ASSERT_EQ(fat_stat(&sb_, W(U("/report2.txt")), &e), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(e.raw), 11), "8A35~2  A35");
}

TEST(FatNamesTest, PatternsAndPaths)
{
    struct { const char* name; const char* pattern; INT32 result; } patterns[] = {
        {"report.txt", "*.TXT", 1}, {"report.txt", "r?port.*", 1}, {"report.txt", "*", 1},
        {"report.txt", "*.doc", 2}, {"r?port.txt", "*", 2}, {"abc", "a*b*c", 1}, {"ab", "a?b", 2},
    };
    for (const auto& p : patterns) {
        EXPECT_EQ(pattern_match(W(U(p.name)), W(U(p.pattern))), p.result) << p.name << " " << p.pattern;
    }
    std::string seventeen;
    for (int i = 0; i < 17; ++i) { seventeen += "/d"; }
    struct { std::string path; BOOL ignoreBase; BOOL valid; } paths[] = {
        {"/a//b\\c.txt", FALSE, TRUE}, {seventeen, FALSE, FALSE}, {"/" + std::string(256, 'x'), FALSE, FALSE},
        {"/a*/b.txt", TRUE, FALSE}, {"/a/*.txt", TRUE, TRUE}, {"/a/*.txt", FALSE, FALSE}, {"/a/", FALSE, FALSE},
        {"/a:b", FALSE, FALSE}, {"", TRUE, FALSE},
    };
    for (const auto& p : paths) {
        EXPECT_EQ(is_file_name_valid(W(U(p.path.c_str())), p.ignoreBase), p.valid) << p.path;
    }
    UINT8 fat[11];
    EXPECT_EQ(NameUser2Fat("read.me", fat), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fat), 11), "READ    ME ");
    for (const char* bad : {"toolongname.txt", "a.b.c", "a+b", ".x", " x"}) { EXPECT_EQ(NameUser2Fat(bad, fat), ERR_FAT_PARAM_ERROR) << bad; }
}

// A device that fails: the error is the call's result and nothing is reported as done.
TEST_F(FatVolumeTest, DeviceErrorsReachTheCaller)
{
    Make(8000);
    ASSERT_EQ(WriteFile(&sb_, U("/data.bin"), Pattern(4000, 5)), 0);
    FAT_ENTRY e;
    ASSERT_EQ(fat_stat(&sb_, W(U("/data.bin")), &e), 0);
    dev_->badReadSector = sb_.u.iDataStartSec + (fat_entry_cluster(e.raw) - 2) * sb_.u.iSecPerClus;
    INT32 r = 0;
    ReadFile(&sb_, U("/data.bin"), &r);
    EXPECT_EQ(r, ERR_FAT_READ_SEC_FAILED);
    dev_->badReadSector = -1;
    dev_->writesLeft = 0;
    EXPECT_EQ(WriteFile(&sb_, U("/more.bin"), Pattern(100, 6)), ERR_FAT_WRITE_SEC_FAILED);
    EXPECT_EQ(fat_mkdir(&sb_, W(U("/dir"))), ERR_FAT_WRITE_SEC_FAILED);
}

}  // namespace
