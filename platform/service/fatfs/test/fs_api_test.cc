// The FS_ API over the storage device table: two devices (a flash partition as the root and a
// card mounted on a directory), handles, names and directories, and its codes.
#include <gtest/gtest.h>

#include <memory>

#include "cos.h"
#include "dsm.h"
#include "fat_image.h"
#include "fs_api.h"

// The OS layer's semaphore, doubled: a count that must be back at 1 after every call.
namespace {
// Holds 0 until COS_SemaInit stores the starting count; SetUp asserts that this is 1 once the root
// is mounted.
int g_semCount = 0;
}  // namespace
extern "C" void COS_SemaInit(COS_SEMA*, UINT32 n) { g_semCount = int(n); }
// Does not block: a nested take, which would hang on a real semaphore, is recorded as a failure
// and the test goes on.
extern "C" void COS_SemaTake(COS_SEMA*) { EXPECT_EQ(g_semCount, 1) << "taken twice"; --g_semCount; }
extern "C" void COS_SemaRelease(COS_SEMA*) { ++g_semCount; }

namespace {

// Device operations over the test images: handle = the image's device number.
INT32 OpenByName(const char* name, UINT32* handle)
{
    // The handles must equal the device numbers given to the images in SetUp, because the
    // ImageDevice callbacks use the handle as an index into their table.
    const std::string n(name);
    if (n == "VDS0") { *handle = 3; return 0; }
    if (n == "MMC0") { *handle = 4; return 0; }
    return -1;
}
INT32 FailOpen(const char*, UINT32*) { return -1; }
INT32 Ok(UINT32) { return 0; }
INT32 OkSize(UINT32, UINT32) { return 0; }

// Transfers and size queries go to the images; the stubs in the other filled entries do nothing
// and report success.
const DSM_DEV_OPS kImageOps {OpenByName, Ok, ImageDevice::bread, ImageDevice::bwrite, nullptr, ImageDevice::info,
                             OkSize, Ok, OkSize, Ok, Ok, Ok, Ok};

DSM_CONFIG_T Board()
{
    DSM_CONFIG_T cfg {};
    cfg.dsmPartitionNumber = 2;
    // The only partition marked as file system root, so FS_MountRoot(nullptr) has one candidate,
    // and there is none when this partition does not open.
    cfg.dsmPartitionInfo[0] = {"VDS0", DSM_MEM_DEV_FLASH, DSM_CHECK_LEVEL_1, 3, 1, DSM_MODULE_FS_ROOT};
    cfg.dsmPartitionInfo[1] = {"MMC0", DSM_MEM_DEV_TFLASH, DSM_CHECK_LEVEL_3, 0, 0, DSM_MODULE_FS};
    return cfg;
}

TEST(DsmTest, NumbersNamesAndPartitionsThatDoNotOpen)
{
    const DSM_CONFIG_T cfg = Board();
    // A copy, so that kImageOps keeps its working open for the card and for the other tests.
    DSM_DEV_OPS failing = kImageOps;
    failing.open = FailOpen;
    // The first table serves the flash partition and the second the card. A partition that fails
    // to open is left out, and initialisation still succeeds.
    ASSERT_EQ(DSM_DevInitWith(&cfg, &failing, &kImageOps), 0);
    // Numbers start at 1 and go only to devices that opened, so the card gets 1 although it is
    // second in the configuration. The lookup ignores case, and 0 stands for no such device.
    EXPECT_EQ(DSM_DevName2DevNo("mmc0"), 1u);          // the flash partition got no number
    EXPECT_EQ(DSM_DevName2DevNo("VDS0"), 0u);
    EXPECT_EQ(DSM_DevName2DevNo(nullptr), 0u);
    EXPECT_EQ(DSM_GetDevType(1), DSM_MEM_DEV_TFLASH);
    EXPECT_EQ(DSM_GetDevType(0), ERR_DSM_DEVNO);
    // With one device registered, both 0 and 2 lie outside the valid range.
    EXPECT_EQ(DSM_GetDevType(2), ERR_DSM_DEVNO);
    EXPECT_EQ(DSM_GetFsRootDevName(nullptr), ERR_DSM_NO_ROOT);
    UINT32 count;
    DSM_DEV_INFO* list;
    ASSERT_EQ(DSM_GetDeviceInfo(&count, &list), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(DSM_GetDeviceInfo(nullptr, &list), ERR_DSM_PARAM);
}

std::u16string P(const char* s) { return U(s); }

// Gives each test a freshly formatted flash volume mounted as the root and a blank card that is
// registered but not mounted.
class FsApiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both images must exist before the device table is initialised, since the callbacks
        // answer -5 for a number without an image. Creating them truncates any older file, so both
        // start blank.
        flash_ = std::make_unique<ImageDevice>(3, TempImage("vds0.img"), 8000 * 512, false);
        card_ = std::make_unique<ImageDevice>(4, TempImage("mmc0.img"), 30000 * 512, true);
        const DSM_CONFIG_T cfg = Board();
        ASSERT_EQ(DSM_DevInitWith(&cfg, &kImageOps, &kImageOps), 0);
        ASSERT_EQ(FS_PowerOn(), 0);
        // The order matters: the query must see the blank partition first, then the formatted one,
        // and mounting the root needs the volume that FS_Format made.
        ASSERT_EQ(FS_HasFormatted("VDS0", 1), ERR_FS_NOT_FORMAT);
        ASSERT_EQ(FS_Format("VDS0", 1, 0), 0);
        ASSERT_EQ(FS_HasFormatted("VDS0", 1), ERR_FS_HAS_FORMATED);
        ASSERT_EQ(FS_MountRoot(nullptr), 0);
        ASSERT_EQ(g_semCount, 1);
    }
    void TearDown() override
    {
        EXPECT_EQ(g_semCount, 1) << "a call left the lock taken";
        // The paths are copied because path() returns a reference into an object that the resets
        // destroy.
        const std::string a = flash_->path(), b = card_->path();
        flash_.reset();
        card_.reset();
        std::remove(a.c_str());
        std::remove(b.c_str());
    }
    INT32 Make(const char* path, const std::vector<std::uint8_t>& data)
    {
        const INT32 fd = FS_Create(W(P(path)), 0x20);
        if (fd < 0) { return fd; }
        std::vector<std::uint8_t> copy = data;
        // Empty data skips the write and leaves a file of length zero. The handle is closed even
        // after a failed write, whose error is the one returned.
        const INT32 n = copy.empty() ? 0 : FS_Write(fd, copy.data(), UINT32(copy.size()));
        const INT32 c = FS_Close(fd);
        return n < 0 ? n : c;
    }
    std::unique_ptr<ImageDevice> flash_, card_;
};

TEST_F(FsApiTest, OpenRefusalsAndHandleLimit)
{
    ASSERT_EQ(Make("/exists.txt", {1, 2, 3}), 0);
    ASSERT_EQ(FS_MakeDir(W(P("/dir")), 0), 0);
    // A missing last component and a missing parent give different codes: "/missing.txt" is
    // ERR_FS_NO_DIR_ENTRY, "/nodir/x.txt" ERR_FS_PATHNAME_PARSE_FAILED. Truncating needs write
    // access, and a file path may not end in a separator.
    struct { const char* path; UINT32 flags; INT32 result; } cases[] = {
        {"/missing.txt", FS_O_RDONLY, ERR_FS_NO_DIR_ENTRY},
        {"/exists.txt", FS_O_RDWR | FS_O_CREAT | FS_O_EXCL, ERR_FS_FILE_EXIST},
        {"/dir", FS_O_RDONLY, ERR_FS_IS_DIRECTORY},
        {"/exists.txt", FS_O_RDONLY | FS_O_TRUNC, ERR_FS_INVALID_PARAMETER},
        {"/exists.txt", 4, ERR_FS_INVALID_PARAMETER},
        {"/nodir/x.txt", FS_O_RDWR | FS_O_CREAT, ERR_FS_PATHNAME_PARSE_FAILED},
        {"/dir/", FS_O_RDONLY, ERR_FS_INVALID_PARAMETER},
        {"", FS_O_RDONLY, ERR_FS_INVALID_PARAMETER},
    };
    for (const auto& c : cases) { EXPECT_EQ(FS_Open(W(P(c.path)), c.flags, 0), c.result) << c.path << " " << c.flags; }
    std::vector<INT32> fds;
    for (int i = 0; i < FS_NR_OPEN_FILES_MAX; ++i) {
        fds.push_back(FS_Open(W(P("/exists.txt")), FS_O_RDONLY, 0));
        // Handles are given out from 0 upwards. This also proves that none of the refused opens
        // above kept a slot, as the numbering would then start later or run out early.
        ASSERT_EQ(fds.back(), i);
    }
    EXPECT_EQ(FS_Open(W(P("/exists.txt")), FS_O_RDONLY, 0), ERR_FS_FDS_MAX);
    for (INT32 fd : fds) { EXPECT_EQ(FS_Close(fd), 0); }
    // A handle that has been closed is refused just like one that is out of range.
    EXPECT_EQ(FS_Close(fds[0]), ERR_FS_BAD_FD);
    EXPECT_EQ(FS_Close(-1), ERR_FS_BAD_FD);
}

TEST_F(FsApiTest, ReadSeekAppendAndSizeChanges)
{
    std::vector<std::uint8_t> data = Pattern(95, 1);
    ASSERT_EQ(Make("/f.bin", data), 0);
    const INT32 fd = FS_Open(W(P("/f.bin")), FS_O_RDWR, 0);
    ASSERT_GE(fd, 0);
    UINT8 buf[100];
    EXPECT_EQ(FS_Seek(fd, 90, FS_SEEK_SET), 90);
    // Only 95 - 90 = 5 bytes remain, so the read is short; the next one, at the end of the file,
    // returns 0 and not an error.
    EXPECT_EQ(FS_Read(fd, buf, 100), 5);
    EXPECT_EQ(FS_IsEndOfFile(fd), 1);
    EXPECT_EQ(FS_Read(fd, buf, 100), 0);
    // Seeks are clamped to the file: 1000 becomes 95, and 2 - 5 = -3 becomes 0.
    EXPECT_EQ(FS_Seek(fd, 1000, FS_SEEK_SET), 95);
    EXPECT_EQ(FS_Seek(fd, 2, FS_SEEK_SET), 2);
    EXPECT_EQ(FS_Seek(fd, -5, FS_SEEK_CUR), 0);
    EXPECT_EQ(FS_Seek(fd, 0, 3), ERR_FS_INVALID_PARAMETER);
    // Shrinking and then growing must not bring old data back: the checks below expect the first
    // 10 bytes unchanged and a zero at offset 4999.
    EXPECT_EQ(FS_ChangeSize(fd, 10), 0);
    EXPECT_EQ(FS_GetFileSize(fd), 10);
    EXPECT_EQ(FS_ChangeSize(fd, 5000), 0);
    EXPECT_EQ(FS_GetFileSize(fd), 5000);
    ASSERT_EQ(FS_Close(fd), 0);

    const INT32 app = FS_Open(W(P("/f.bin")), FS_O_RDWR | FS_O_APPEND, 0);
    UINT8 more[3] = {7, 8, 9};
    // No seek comes first, so the append flag alone must place the data at 5000, which leaves the
    // position at 5003.
    EXPECT_EQ(FS_Write(app, more, 3), 3);
    EXPECT_EQ(FS_Seek(app, 0, FS_SEEK_CUR), 5003);
    EXPECT_EQ(FS_Read(app, buf, 1), 0);
    ASSERT_EQ(FS_Close(app), 0);
    const INT32 ro = FS_Open(W(P("/f.bin")), FS_O_RDONLY, 0);
    EXPECT_EQ(FS_Write(ro, more, 3), ERR_FS_OPERATION_NOT_GRANTED);
    EXPECT_EQ(FS_Read(ro, nullptr, 3), ERR_FS_INVALID_PARAMETER);
    std::vector<std::uint8_t> all(5003);
    EXPECT_EQ(FS_Read(ro, all.data(), 5003), 5003);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 10, all.begin()));
    EXPECT_EQ(all[4999], 0);
    EXPECT_EQ(all[5002], 9);
    UINT16 name[16];
    // The size is given in bytes and includes the terminator: "f.bin" needs 5 * 2 + 2 = 12, so 11
    // is refused.
    EXPECT_EQ(FS_GetFileName(ro, 2 * 5 + 1, name), ERR_FS_BUFFER_TOO_SMALL);
    EXPECT_EQ(FS_GetFileName(ro, 2 * 5 + 2, name), 0);
    EXPECT_EQ(Ascii(name), "f.bin");
    EXPECT_EQ(FS_Close(ro), 0);
}

TEST_F(FsApiTest, NamesDirectoriesAndTheCurrentDirectory)
{
    ASSERT_EQ(FS_MakeDir(W(P("/a")), 0), 0);
    // A directory path may end in a separator here, and the result is the same entry: making
    // "/a/b" afterwards reports that it exists.
    ASSERT_EQ(FS_MakeDir(W(P("/a/b/")), 0), 0);
    EXPECT_EQ(FS_MakeDir(W(P("/a/b")), 0), ERR_FS_FILE_EXIST);
    ASSERT_EQ(FS_MakeDir(W(P("/a/x")), 0), 0);
    ASSERT_EQ(FS_MakeDir(W(P("/a/x/z")), 0), 0);
    ASSERT_EQ(Make("/a/b/in use.txt", {1}), 0);

    const INT32 fd = FS_Open(W(P("/a/b/in use.txt")), FS_O_RDONLY, 0);
    // An open handle, even a read-only one, blocks both deleting and renaming the file.
    EXPECT_EQ(FS_Delete(W(P("/a/b/in use.txt"))), ERR_FS_OPERATION_NOT_GRANTED);
    EXPECT_EQ(FS_Rename(W(P("/a/b/in use.txt")), W(P("/a/b/other.txt"))), ERR_FS_OPERATION_NOT_GRANTED);
    EXPECT_EQ(FS_Close(fd), 0);
    EXPECT_EQ(FS_RemoveDir(W(P("/a/b"))), ERR_FS_DIR_NOT_EMPTY);
    EXPECT_EQ(FS_Delete(W(P("/a/b"))), ERR_FS_IS_DIRECTORY);
    EXPECT_EQ(FS_RemoveDir(W(P("/a/b/in use.txt"))), ERR_FS_NOT_DIRECTORY);
    // Rename works only within one parent directory, so moving b from /a to /a/x is refused while
    // b to c inside /a succeeds.
    EXPECT_EQ(FS_Rename(W(P("/a/b")), W(P("/a/x/b"))), ERR_FS_RENAME_DIFF_PATH);
    EXPECT_EQ(FS_Rename(W(P("/a/b")), W(P("/a/c"))), 0);
    // The parents differ here too, yet the code is ERR_FS_FILE_EXIST: an existing target is
    // reported ahead of a differing parent.
    EXPECT_EQ(FS_Rename(W(P("/a/c/in use.txt")), W(P("/a/x"))), ERR_FS_FILE_EXIST);
    EXPECT_EQ(FS_Delete(W(P("/a/c/in use.txt"))), 0);
    EXPECT_EQ(FS_Delete(W(P("/a/c/in use.txt"))), ERR_FS_NO_DIR_ENTRY);
    EXPECT_EQ(FS_RemoveDir(W(P("/a/c"))), 0);

    UINT16 cwd[64];
    ASSERT_EQ(FS_ChangeDir(W(P("a"))), 0);
    ASSERT_EQ(FS_MakeDir(W(P("x/y")), 0), 0);                             // relative to /a
    // A failed change must leave the current directory at /a, because the next relative path is
    // resolved from there.
    EXPECT_EQ(FS_ChangeDir(W(P("x/missing"))), ERR_FS_NO_DIR_ENTRY);
    // Goes into y and back out before entering z, so the stored path must come out as /a/x/z with
    // the dots resolved.
    ASSERT_EQ(FS_ChangeDir(W(P("x/./y/../z"))), 0);
    ASSERT_EQ(FS_GetCurDir(sizeof cwd, cwd), 0);
    EXPECT_EQ(Ascii(cwd), "/a/x/z");
    ASSERT_EQ(FS_ChangeDir(W(P(".."))), 0);
    ASSERT_EQ(FS_ChangeDir(W(P(".."))), 0);
    ASSERT_EQ(FS_GetCurDir(sizeof cwd, cwd), 0);
    EXPECT_EQ(Ascii(cwd), "/a");
    // "/a" takes 2 * 2 bytes plus 2 for the terminator, so 5 is too small and 6 is just enough.
    EXPECT_EQ(FS_GetCurDir(2 * 2 + 1, cwd), ERR_FS_BUFFER_TOO_SMALL);
    EXPECT_EQ(FS_GetCurDir(2 * 2 + 2, cwd), 0);
    ASSERT_EQ(FS_ChangeDir(W(P("/"))), 0);
    // The parent of the root is the root itself, so this succeeds and changes nothing.
    ASSERT_EQ(FS_ChangeDir(W(P(".."))), 0);
    ASSERT_EQ(FS_GetCurDir(sizeof cwd, cwd), 0);
    EXPECT_EQ(Ascii(cwd), "/");
}

TEST_F(FsApiTest, SearchesAndDirectorySizes)
{
    ASSERT_EQ(FS_MakeDir(W(P("/d")), 0), 0);
    ASSERT_EQ(FS_MakeDir(W(P("/d/.hidden")), 0), 0);
    ASSERT_EQ(FS_MakeDir(W(P("/d/sub")), 0), 0);
    ASSERT_EQ(Make("/d/one.txt", Pattern(100, 1)), 0);
    ASSERT_EQ(Make("/d/.dotfile", Pattern(7, 2)), 0);
    ASSERT_EQ(Make("/d/.hidden/skipped.bin", Pattern(1000, 3)), 0);
    ASSERT_EQ(Make("/d/sub/two.bin", Pattern(3000, 4)), 0);
    // Starts at a non-zero value so that a call which leaves it untouched cannot pass for a
    // result.
    UINT64 size = 1;
    ASSERT_EQ(FS_GetDirSize(W(P("/d/sub")), &size), 0);
    EXPECT_EQ(size, 3000u);
    ASSERT_EQ(FS_GetDirSize(W(P("/d")), &size), 0);
    // 100 + 7 + 3000: the dot file counts, but the 1000 bytes below the directory .hidden do not.
    EXPECT_EQ(size, 3107u);
    ASSERT_EQ(FS_MakeDir(W(P("/empty")), 0), 0);
    ASSERT_EQ(FS_GetDirSize(W(P("/empty")), &size), 0);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(FS_GetDirSize(W(P("/d/one.txt")), &size), ERR_FS_NOT_DIRECTORY);
    EXPECT_EQ(FS_GetDirSize(W(P("/none")), &size), ERR_FS_NO_DIR_ENTRY);

    FS_FIND_DATA fd;
    const INT32 h = FS_FindFirstFile(W(P("/d/*.txt")), &fd);
    ASSERT_GE(h, 0);
    EXPECT_EQ(Ascii(reinterpret_cast<UINT16*>(fd.st_name)), "one.txt");
    EXPECT_EQ(fd.st_size, 100u);
    // The end of a search is stable: asking again gives the same code, and the handle stays valid
    // until FS_FindClose.
    EXPECT_EQ(FS_FindNextFile(h, &fd), ERR_FS_NO_MORE_FILES);
    EXPECT_EQ(FS_FindNextFile(h, &fd), ERR_FS_NO_MORE_FILES);
    // A search handle must be released with FS_FindClose; FS_Close refuses it and leaves it open,
    // as the successful close after it shows.
    EXPECT_EQ(FS_Close(h), ERR_FS_OPERATION_NOT_GRANTED);
    EXPECT_EQ(FS_FindClose(h), 0);
    EXPECT_EQ(FS_FindNextFile(h, &fd), ERR_FS_BAD_FD);
    // A search without a match returns the code in place of a handle, so there is nothing to
    // close.
    EXPECT_EQ(FS_FindFirstFile(W(P("/d/*.doc")), &fd), ERR_FS_NO_MORE_FILES);
}

// A tree deeper than the size walk's stack is refused, not counted in part.
TEST_F(FsApiTest, DirSizeRefusesTreesDeeperThanItsStack)
{
    // Paths stop at 16 separators: the 17th level is made from inside the 16th.
    std::u16string path;
    // Makes FAT_DIR_DEPTH nested directories by absolute path; the one made after the ChangeDir
    // brings the chain to one more than that.
    for (int level = 0; level < FAT_DIR_DEPTH; ++level) {
        path += P("/d");
        ASSERT_EQ(FS_MakeDir(W(path), 0), 0);
    }
    ASSERT_EQ(FS_ChangeDir(W(path)), 0);
    ASSERT_EQ(FS_MakeDir(W(P("d")), 0), 0);
    ASSERT_EQ(FS_ChangeDir(W(P("/"))), 0);
    UINT64 size = 0;
    // From /d the walk meets the whole chain, one level more than fits. From /d/d it is exactly
    // FAT_DIR_DEPTH levels, which is accepted and adds up to 0 as there are no files.
    EXPECT_EQ(FS_GetDirSize(W(P("/d")), &size), ERR_FS_TREE_TOO_DEEP);
    EXPECT_EQ(FS_GetDirSize(W(P("/d/d")), &size), 0);
}

// Copies a volume made by mkfs.fat (`sectors` long) into the image at sector `at`, and
// describes it as FAT16 partition `size` sectors long when `size` is given.
void PlaceVolume(const std::string& image, std::uint32_t sectors, std::uint32_t at, std::uint32_t size)
{
    const std::string volume = TempImage("placed.img");
    std::string out;
    // The old file is removed first because -C refuses an existing one. mkfs.fat counts 1024-byte
    // blocks, hence sectors / 2, and conv=notrunc keeps the rest of the image around the copied
    // volume.
    ASSERT_EQ(Shell("rm -f '" + volume + "' && mkfs.fat -C -F 16 -s 1 -h " + std::to_string(at) + " '" + volume + "' " +
                    std::to_string(sectors / 2) + " && dd if='" + volume + "' of='" + image + "' bs=512 seek=" +
                    std::to_string(at) + " conv=notrunc status=none", &out), 0) << out;
    std::remove(volume.c_str());
    if (size == 0) { return; }
    std::uint8_t mbr[512] = {};
    std::uint8_t* p = mbr + 446;
    p[4] = 0x06;
    for (int i = 0; i < 4; ++i) {
        // Both values are stored little-endian: a size of 16000 (0x3E80) becomes 80 3E 00 00.
        p[8 + i] = std::uint8_t(at >> (8 * i));
        p[12 + i] = std::uint8_t(size >> (8 * i));
    }
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    // "r+b" changes the first sector in place. The attached ImageDevice has the same file open, so
    // its later reads see the new table.
    FILE* f = std::fopen(image.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(mbr, 1, sizeof mbr, f), sizeof mbr);
    std::fclose(f);
}

// Only a card without a recognisable volume reads as not formatted: a volume the mount refuses
// (larger than its partition) or a boot sector that cannot be read reports its error, so that
// nobody formats what holds data.
TEST_F(FsApiTest, FormatQueryOnCards)
{
    // The bad sector picks the stage that fails: 0 hits the partition table, 2048 the boot sector
    // of the volume behind it.
    struct { const char* what; std::uint32_t volume, at, partition; std::int64_t badRead; INT32 result; } cases[] = {
        {"a blank card", 0, 0, 0, -1, ERR_FS_NOT_FORMAT},
        {"a volume in its partition", 16000, 2048, 16000, -1, ERR_FS_HAS_FORMATED},
        {"a volume without a partition table", 16000, 0, 0, -1, ERR_FS_HAS_FORMATED},
        {"a volume twice the size of its partition", 16000, 2048, 8000, -1, ERR_FS_DEVICE_ERROR},
        {"a partition table that cannot be read", 16000, 2048, 16000, 0, ERR_FS_READ_SECTOR_FAILED},
        {"a boot sector that cannot be read", 16000, 2048, 16000, 2048, ERR_FS_READ_SECTOR_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = card_->path();
        // The old device must go first. Assigning over it would build the new one before
        // destroying the old, whose destructor would then detach device 4 and clear the slot just
        // filled.
        card_.reset();
        card_ = std::make_unique<ImageDevice>(4, path, 30000 * 512, true);
        if (c.volume != 0) { PlaceVolume(path, c.volume, c.at, c.partition); }
        card_->badReadSector = c.badRead;
        // sector() bypasses the injected read fault, so the comparison works for the unreadable
        // boot sector too.
        const std::vector<std::uint8_t> before = card_->sector(c.at);
        EXPECT_EQ(FS_HasFormatted("MMC0", 1), c.result);
        EXPECT_EQ(card_->sector(c.at), before);
        // The query must not write anywhere on the card, not just leave this one sector alone.
        EXPECT_EQ(card_->writes, 0u);
    }
}

// The card as a second volume on /t; sizes of both volumes; a second root mount is refused.
TEST_F(FsApiTest, CardMountedOnADirectory)
{
    // SetUp has already mounted the root.
    EXPECT_EQ(FS_MountRoot(nullptr), ERR_FS_HAS_MOUNTED);
    ASSERT_EQ(FS_MakeDir(W(P("/t")), 0), 0);
    EXPECT_EQ(FS_Mount("MMC0", W(P("/t")), 0, 1), ERR_FS_INVALID_PARAMETER);   // no volume yet
    ASSERT_EQ(FS_Format("MMC0", 1, 0), 0);
    // The mount point must be an existing directory; /t was made above, /nowhere was not.
    EXPECT_EQ(FS_Mount("MMC0", W(P("/nowhere")), 0, 1), ERR_FS_INVALID_DIR_ENTRY);
    ASSERT_EQ(FS_Mount("MMC0", W(P("/t")), 0, 1), 0);
    // A mounted device cannot be formatted.
    EXPECT_EQ(FS_Format("MMC0", 1, 0), ERR_FS_OPERATION_NOT_GRANTED);
    ASSERT_EQ(Make("/t/on the card.txt", Pattern(2000, 5)), 0);
    FS_INFO info;
    ASSERT_EQ(FS_GetFSInfo("MMC0", &info), 0);
    // Used space is counted in whole clusters, so the 2000 bytes of the file come to 2048.
    EXPECT_EQ(info.iUsedSize, 2048u);
    // The card has 30000 * 512 = 15360000 bytes; the lower bound leaves room for the partition
    // table and the volume's own structures.
    EXPECT_GT(info.iTotalSize, 14000000u);
    // The file is on the card's volume (after its partition table), not on the flash.
    ImageDevice* card = card_.get();
    // Reads the volume straight from the card's device, past the mount table, so the path has no
    // /t in front.
    super_block sb;
    ASSERT_EQ(fs_read_super(&sb, card->devNo()), 0);
    FAT_ENTRY e;
    EXPECT_EQ(fat_stat(&sb, W(P("/on the card.txt")), &e), 0);
    // The expected result is handle 0: Make closed its own handle, so the first slot is free
    // again.
    EXPECT_EQ(FS_Open(W(P("/t/on the card.txt")), FS_O_RDONLY, 0), 0);
    EXPECT_EQ(FS_Close(0), 0);
    EXPECT_EQ(FS_GetFSInfo("NONE", &info), ERR_FS_DEVICE_NOT_REGISTER);
}

}  // namespace
