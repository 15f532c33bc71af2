// Our volumes checked by dosfstools and read by mtools; volumes made by mkfs.fat and filled by
// mtools mounted, listed and read by us.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "fat_image.h"

namespace {

std::vector<std::uint8_t> HostFile(const std::string& path)
{
    // A file that cannot be opened yields an empty vector, so a failed copy shows up as a mismatch
    // in the comparison.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void PutHostFile(const std::string& path, const std::vector<std::uint8_t>& data)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

// Sector 0: one FAT32-LBA partition (type 0x0C).
void WritePartitionTable(const std::string& img, UINT32 start, UINT32 sectors)
{
    std::uint8_t mbr[512] {};
    // The first partition entry starts at byte 446. Its bytes 8 to 11 hold the start sector and 12
    // to 15 the length, both little-endian: a start of 2048 (0x800) is stored as 00 08 00 00.
    std::uint8_t* p = mbr + 446;
    p[4] = 0x0C;
    for (int i = 0; i < 4; ++i) { p[8 + i] = std::uint8_t(start >> (8 * i)); p[12 + i] = std::uint8_t(sectors >> (8 * i)); }
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    // Opening for both input and output keeps the existing contents; output alone would truncate
    // the image.
    std::fstream f(img, std::ios::binary | std::ios::in | std::ios::out);
    f.write(reinterpret_cast<const char*>(mbr), sizeof mbr);
}

class FatInteropTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip raised in SetUp also keeps the test body from running.
        if (!HaveTools()) { GTEST_SKIP() << "dosfstools and mtools are not installed"; }
    }
    void TearDown() override
    {
        // Runs after failed tests too. Names that were registered but not created are harmless,
        // since the result of remove is ignored.
        for (const std::string& f : files_) { std::remove(f.c_str()); }
    }
    // Returns a copy, because a later push_back may move the strings held in files_.
    std::string Temp(const std::string& name) { files_.push_back(TempImage(name)); return files_.back(); }
    std::vector<std::string> files_;
};

// Too long for an 8.3 entry, so it needs long-name entries; the spaces are why the shell commands
// quote it.
const std::string kLongName = "A long name with spaces, commas and a date 2026-12-12.txt";

// The size in sectors is what should lead the formatter to the expected FAT type; `name` also
// becomes the image name and the test suffix.
struct Geometry { const char* name; UINT32 sectors; UINT32 fatType; };

class OurVolumeTest : public FatInteropTest, public ::testing::WithParamInterface<Geometry> {};

// A volume we format and fill: long names, a nested directory, a multi-cluster file, a file
// rewritten shorter, a removed file. dosfstools finds nothing to mend; mtools reads it all.
TEST_P(OurVolumeTest, PassesFsckAndReadsBackWithMtools)
{
    const Geometry g = GetParam();
    const std::string img = Temp(std::string(g.name) + ".img");
    {
        // The inner scope detaches the device and closes the image before the host tools open it.
        ImageDevice dev(1, img, std::uint64_t(g.sectors) * 512, false);
        ASSERT_EQ(fs_format(1, 1, 0), 0);
        super_block sb;
        ASSERT_EQ(fs_read_super(&sb, 1), 0);
        ASSERT_EQ(sb.u.iFATn, g.fatType);
        ASSERT_EQ(fat_mkdir(&sb, W(U("/docs"))), 0);
        ASSERT_EQ(fat_mkdir(&sb, W(U("/docs/deeper level"))), 0);
        ASSERT_EQ(WriteFile(&sb, U("/docs/deeper level/") + U(kLongName.c_str()), Pattern(20000, 1)), 0);
        ASSERT_EQ(WriteFile(&sb, U("/short.txt"), Pattern(100, 2)), 0);
        ASSERT_EQ(WriteFile(&sb, U("/gone.bin"), Pattern(3000, 3)), 0);
        ASSERT_EQ(fat_unlink(&sb, W(U("/gone.bin"))), 0);
        ASSERT_EQ(WriteFile(&sb, U("/shrunk.bin"), Pattern(9000, 4)), 0);
        FAT_FILE f;
        ASSERT_EQ(fat_open(&sb, W(U("/shrunk.bin")), FAT_O_RDWR, &f), 0);
        // Cutting 9000 bytes to 700 must also release the clusters behind the new end, or fsck.fat
        // would report a chain longer than the file size.
        ASSERT_EQ(fat_file_truncate(&f, 700), 0);
        ASSERT_EQ(fat_close(&f), 0);
        for (int i = 0; i < 20; ++i) {      // enough entries to grow a directory past a cluster
            ASSERT_EQ(WriteFile(&sb, U("/docs/note number ") + U(std::to_string(i).c_str()), Pattern(10, UINT32(i))), 0);
        }
    }
    std::string out;
    // With -n fsck.fat only checks and changes nothing; exit status 0 means it found no errors.
    EXPECT_EQ(Shell("fsck.fat -n '" + img + "'", &out), 0) << out;
    const std::string copy = Temp("copy.bin");
    ASSERT_EQ(Shell("mcopy -n -i '" + img + "' '::/docs/deeper level/" + kLongName + "' '" + copy + "'", &out), 0) << out;
    EXPECT_EQ(HostFile(copy), Pattern(20000, 1));
    // The same host file is reused; -n lets mcopy overwrite it without asking.
    ASSERT_EQ(Shell("mcopy -n -i '" + img + "' ::/shrunk.bin '" + copy + "'", &out), 0) << out;
    const std::vector<std::uint8_t> shrunk = Pattern(9000, 4);
    EXPECT_EQ(HostFile(copy), std::vector<std::uint8_t>(shrunk.begin(), shrunk.begin() + 700));
    ASSERT_EQ(Shell("mdir -i '" + img + "' -b ::/docs", &out), 0) << out;
    EXPECT_NE(out.find("note number 19"), std::string::npos) << out;
    EXPECT_EQ(out.find("gone.bin"), std::string::npos);
}

// 0x110000 sectors are 544 MiB, but the image is extended with ftruncate64, so it is sparse where
// the host file system supports that.
INSTANTIATE_TEST_SUITE_P(Types, OurVolumeTest,
                         ::testing::Values(Geometry{"fat12", 4000, 12}, Geometry{"fat16", 40000, 16},
                                           Geometry{"fat32", 0x110000, 32}),
                         [](const auto& info) { return std::string(info.param.name); });

// `kilobytes` is the size of the whole image, including the space before the partition; a
// partitionSector of 0 means no partition table.
struct MkfsCase { const char* name; const char* options; UINT32 kilobytes; UINT32 fatType; UINT32 partitionSector; };

class MkfsVolumeTest : public FatInteropTest, public ::testing::WithParamInterface<MkfsCase> {};

// mkfs.fat makes the volume and mcopy fills it (long names, a subdirectory); we mount it from
// the partition table where there is one, list it and read the files, then add one that mtools
// reads back.
TEST_P(MkfsVolumeTest, MountsListsAndReads)
{
    const MkfsCase c = GetParam();
    const std::string img = Temp(std::string(c.name) + ".img");
    // mtools takes the offset in bytes, so sector 2048 becomes "@@1048576", while the --offset
    // option of mkfs.fat below counts sectors.
    const std::string at = c.partitionSector != 0 ? "@@" + std::to_string(c.partitionSector * 512) : "";
    std::string out;
    ASSERT_EQ(Shell("truncate -s " + std::to_string(c.kilobytes) + "K '" + img + "'"), 0);
    if (c.partitionSector != 0) {
        // Two sectors per kilobyte, less those before the partition: 20480 * 2 - 2048 = 38912.
        WritePartitionTable(img, c.partitionSector, c.kilobytes * 2 - c.partitionSector);
    }
    ASSERT_EQ(Shell("mkfs.fat " + std::string(c.options) + " --offset " + std::to_string(c.partitionSector) + " '" + img + "'", &out), 0) << out;
    const std::string src = Temp("src.bin");
    // 70000 bytes take 137 clusters in the cases with one sector per cluster, so reading has to
    // follow a long chain.
    PutHostFile(src, Pattern(70000, 7));
    ASSERT_EQ(Shell("mmd -i '" + img + at + "' '::/Sub Dir' && mcopy -i '" + img + at + "' '" + src + "' '::/Sub Dir/" + kLongName + "'" +
                  " && mcopy -i '" + img + at + "' '" + src + "' ::/SHORT.DAT", &out), 0) << out;

    // Attached only after the host tools have filled the image. With create false the contents are
    // kept and the size comes from the file, hence the 0.
    ImageDevice dev(2, img, 0, c.partitionSector != 0, false);
    super_block sb;
    ASSERT_EQ(fs_read_super(&sb, 2), 0);
    EXPECT_EQ(sb.u.iFATn, c.fatType);
    EXPECT_EQ(sb.u.iHiddSec, c.partitionSector);

    FAT_DIR root = fat_root_dir(&sb);
    FAT_FIND find;
    FAT_ENTRY e;
    std::vector<std::string> names;
    for (INT32 r = fat_find_first(&root, W(U("*")), &find, &e); r == 0; r = fat_find_next(&find, &e)) {
        names.push_back(Ascii(e.name));
    }
    // The comparison is exact, so it also fixes the order (as created) and rules out extra
    // entries.
    EXPECT_EQ(names, (std::vector<std::string>{"Sub Dir", "SHORT.DAT"}));
    // The two paths differ from the stored names in case, and the second uses a backslash, so
    // lookup must accept both.
    EXPECT_EQ(ReadFile(&sb, U("/sub dir/") + U(kLongName.c_str())), Pattern(70000, 7));
    EXPECT_EQ(ReadFile(&sb, U("\\short.dat")), Pattern(70000, 7));

    ASSERT_EQ(WriteFile(&sb, U("/Sub Dir/ours with a long name.bin"), Pattern(5000, 8)), 0);
    // The device is still attached here, so the data and directory entry must have reached the
    // image by the time WriteFile returned.
    ASSERT_EQ(Shell("mcopy -n -i '" + img + at + "' '::/Sub Dir/ours with a long name.bin' '" + src + "'", &out), 0) << out;
    EXPECT_EQ(HostFile(src), Pattern(5000, 8));
    // fsck.fat is given the whole image without an offset, so it can check only volumes that start
    // at sector 0.
    if (c.partitionSector == 0) {
        EXPECT_EQ(Shell("fsck.fat -n '" + img + "'", &out), 0) << out;
    }
}

// FAT32 needs at least 65525 clusters; one sector per cluster gives the 40960K images roughly
// 80000.
INSTANTIATE_TEST_SUITE_P(Types, MkfsVolumeTest,
                         ::testing::Values(MkfsCase{"fat12", "-F 12", 2048, 12, 0},
                                           MkfsCase{"fat16", "-F 16", 20480, 16, 0},
                                           MkfsCase{"fat32", "-F 32 -s 1", 40960, 32, 0},
                                           MkfsCase{"fat16_partitioned", "-F 16", 20480, 16, 2048},
                                           MkfsCase{"fat32_partitioned", "-F 32 -s 1", 40960, 32, 2048}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
