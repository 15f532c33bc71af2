// The flash file system mounted at "/" through its operation table: errno for every failure,
// the empty slots, and the safe files the NV record and the other whole-file users rely on.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "sffs_fixture.h"

namespace {

class SffsVfsTest : public SffsTest {
protected:
    // The constructor erased the region, so the first bring-up formats the device and makes the
    // file system. The body is skipped after a fatal failure because Root() needs the mount.
    void WithRoot(const std::function<void()>& body)
    {
        sim::RunResult r = RunOpened([&] {
            block_device_t* dev = BringUpDevice();
            ASSERT_NE(dev, nullptr);
            BringUpVfsRoot(dev);
            if (!HasFatalFailure()) { body(); }
        });
        ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    }
};

TEST_F(SffsVfsTest, ASafeFileWriteLeavesOneFileWithTheWholeContents)
{
    WithRoot([] {
        const std::vector<std::uint8_t> first = Pattern(2460, 1);
        const std::vector<std::uint8_t> second = Pattern(2460, 2);
        EXPECT_EQ(vfs_sfile_write("cfw_nv.bin", first.data(), first.size()), 2460);
        EXPECT_EQ(vfs_sfile_write("cfw_nv.bin", second.data(), second.size()), 2460);
        // The single entry shows that the second write replaced the first and left no backup file
        // beside it.
        EXPECT_EQ(Tree(Root()), (std::map<std::string, std::int64_t> {{"cfw_nv.bin", 2460}}));
        std::vector<std::uint8_t> read(2460);
        // Written by a relative name and read by an absolute one: both reach the same file because
        // ResetVfs sets the current directory to "/".
        EXPECT_EQ(vfs_sfile_read("/cfw_nv.bin", read.data(), read.size()), 2460);
        EXPECT_EQ(read, second);
        ExpectFreeCountMatchesTree(Root());
    });
}

TEST_F(SffsVfsTest, InitDeletesTheBackupACutWriteLeftAndNeedsTheFile)
{
    WithRoot([] {
        ASSERT_TRUE(WriteFile(Root(), "sms_dm_nv.bin", Pattern(100, 1)));
        // The backup carries the file's own name plus "@", and init must remove it while the
        // 100-byte original stays.
        ASSERT_TRUE(WriteFile(Root(), "sms_dm_nv.bin@", Pattern(50, 2)));    // a write cut before its rename
        EXPECT_EQ(vfs_sfile_init("sms_dm_nv.bin"), 0);
        EXPECT_EQ(Tree(Root()), (std::map<std::string, std::int64_t> {{"sms_dm_nv.bin", 100}}));
        errno = 0;
        EXPECT_EQ(vfs_sfile_init("missing.bin"), -1);
        EXPECT_EQ(errno, VFS_ENOENT);
    });
}

TEST_F(SffsVfsTest, FailuresComeBackAsMinusOneWithErrno)
{
    WithRoot([] {
        ASSERT_EQ(vfs_mkdir("/d", 0), 0);
        const int fd = vfs_open("/f", VFS_O_RDWR | VFS_O_CREAT);
        // The 1024 equals the 1 << 10 that the directory stream shows as fs_index further down, so
        // descriptors of this mount start no lower than 1027.
        ASSERT_GE(fd, 1024 + 3);
        // The leading slash is not part of the name; 64 characters are one more than the limit of
        // 63 that statvfs reports as f_namemax.
        const std::string longName = "/" + std::string(64, 'n');
        struct Case { const char* what; std::function<int()> call; int error; };
        // The cases rely on "/f" staying open: the unlink is refused for that reason, and the
        // calls without a slot need a valid descriptor to get as far as the operation table.
        const Case kCases[] = {
            {"open of a directory", [] { return vfs_open("/d", 0); }, VFS_EISDIR},
            {"exclusive create", [] { return vfs_open("/f", VFS_O_CREAT | VFS_O_EXCL); }, VFS_EEXIST},
            {"unlink of an open file", [] { return vfs_unlink("/f"); }, VFS_EBUSY},
            {"feof: no slot", [&] { return vfs_feof(fd); }, VFS_ENOSYS},
            {"fname: no slot", [&] { return vfs_fname(fd, 16, nullptr); }, VFS_ENOSYS},
            {"mkdir under a file", [] { return vfs_mkdir("/f/g", 0); }, VFS_ENOTDIR},
            {"a name of 64 characters", [&] { return vfs_creat(longName.c_str(), 0); }, VFS_ENAMETOOLONG},
            {"rmdir of the root", [] { return vfs_rmdir("/"); }, VFS_EACCES},
        };
        for (const Case& c : kCases) {
            SCOPED_TRACE(c.what);
            // Cleared for each case, so an errno left by the previous one cannot satisfy the
            // check.
            errno = 0;
            EXPECT_EQ(c.call(), -1);
            EXPECT_EQ(errno, c.error);
        }
        EXPECT_EQ(vfs_write(fd, "abc", 3), 3);
        EXPECT_EQ(vfs_lseek(fd, 1, 0), 1);
        EXPECT_EQ(vfs_fsync(fd), 0);
        struct stat st {};
        EXPECT_EQ(vfs_fstat(fd, &st), 0);
        // The seek back to 1 moves the position but must not change the size.
        EXPECT_EQ(st.st_size, 3);
        // 0x8000 marks a regular file and 0x1FF is octal 0777, all permission bits.
        EXPECT_EQ(st.st_mode, 0x81FFu);
        EXPECT_EQ(vfs_close(fd), 0);
        struct statvfs sv {};
        // The path need not exist, since it serves to pick the mount.
        EXPECT_EQ(vfs_statvfs("/anything", &sv), 0);
        // Two blocks are gone for the nodes of "/d" and "/f"; the 3 bytes written fit in the node.
        EXPECT_EQ(sv.f_bfree, 748u - 2);
        DIR* d = vfs_opendir("/");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->fs_index, 1 << 10);
        int entries = 0;
        while (vfs_readdir(d) != nullptr) { ++entries; }
        // Just "d" and "f": the refused creates left no entry, and the stream lists no "." or
        // "..".
        EXPECT_EQ(entries, 2);
        EXPECT_EQ(vfs_closedir(d), 0);
    });
}

// Found from outside: a rename that could not add its entry to a full directory reported
// success and lost the file; one over an entry of a full directory dropped that file too. Both
// cases run on one full directory (filling it takes a while), each checked in the run and after
// a restart.
TEST_F(SffsVfsTest, ARenameIntoAFullDirectoryFailsWithENOSPCAndOneOverAnEntryTakesItsSlot)
{
    constexpr int kSlots = 208;           // the entries of a directory other than the root
    // This run prepares the flash; the runs below restart on what it leaves, so the steps act on
    // one directory that is filled once.
    WithRoot([] {
        ASSERT_EQ(vfs_mkdir("/full", 0), 0);
        for (int i = 0; i < kSlots; ++i) {
            const int fd = vfs_creat(("/full/f" + std::to_string(i)).c_str(), 0);
            ASSERT_GE(fd, 0) << i;
            ASSERT_EQ(vfs_close(fd), 0);
        }
        ASSERT_EQ(vfs_mkdir("/src", 0), 0);
        ASSERT_EQ(vfs_file_write("/src/a", Pattern(700, 1).data(), 700), 700);
        ASSERT_EQ(vfs_file_write("/src/b", Pattern(800, 2).data(), 800), 800);
    });
    const auto whole = [](const char* path) {
        std::vector<std::uint8_t> out(4096);
        const ssize_t n = vfs_sfile_read(path, out.data(), out.size());
        // A failed read gives an empty vector, which then differs from the expected pattern.
        out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return out;
    };
    // Tree keys have no leading slash, unlike the paths given to the vfs calls.
    const auto listed = [](const std::string& path) { return Tree(Root()).count(path) != 0; };
    // "full/", its files, "src/" and what "src" still holds.
    struct Step { const char* what; const char* to; int result; int error; std::size_t entries; std::function<void()> check; };
    // Before any rename the tree has "full/", 208 files, "src/", "a" and "b", 212 paths or kSlots
    // + 4. Replacing "f7" with "b" removes one path, hence kSlots + 3.
    const Step kSteps[] = {
        {"a new entry: refused", "/full/new", -1, VFS_ENOSPC, kSlots + 4u, [&] {
             EXPECT_EQ(whole("/src/a"), Pattern(700, 1));
             EXPECT_FALSE(listed("full/new"));
         }},
        {"over an entry: its slot", "/full/f7", 0, 0, kSlots + 3u, [&] {
             EXPECT_EQ(whole("/full/f7"), Pattern(800, 2));
             EXPECT_FALSE(listed("src/b"));
             EXPECT_EQ(whole("/src/a"), Pattern(700, 1));
         }},
    };
    // Paired with kSteps by index. Each step has its own source, so the second can still confirm
    // that the refused rename left "/src/a" intact.
    const char* const kSources[] = {"/src/a", "/src/b"};
    for (std::size_t i = 0; i < std::size(kSteps); ++i) {
        const Step& step = kSteps[i];
        SCOPED_TRACE(step.what);
        const auto check = [&] {
            step.check();
            // An entry near the end of the full directory that no step touches, to show that its
            // neighbours survive.
            EXPECT_TRUE(listed("full/f206"));
            EXPECT_EQ(Tree(Root()).size(), step.entries);
            ExpectFreeCountMatchesTree(Root());
        };
        // The first pass renames and checks in the same run; the second restarts and checks alone,
        // which proves that the result reached the flash and was not just held in RAM.
        for (bool restarted : {false, true}) {
            sim::RunResult r = RunAfterPowerCycle([&] {
                StartUpRoot();
                if (!restarted) {
                    errno = 0;
                    EXPECT_EQ(vfs_rename(kSources[i], step.to), step.result);
                    // On success the expected value is 0, so the rename must also leave errno
                    // untouched.
                    EXPECT_EQ(errno, step.error);
                }
                check();
            });
            ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        }
    }
}

}  // namespace
