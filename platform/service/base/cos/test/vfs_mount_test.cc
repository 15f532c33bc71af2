// Mounts, routing by prefix and by descriptor, and the error numbers of the forwarding calls.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "os_doubles.h"
#include "vfs.h"
#include "vfs_support_fake_fs.h"

namespace {

// Sets two file system doubles under the calls being tested: root at "/" and card at "/t".
// Registration order gives root mount 1 and card mount 2, and the tests build their expected
// descriptors from these numbers. The card is made with the whole-path flag, while root receives
// the path without its prefix and leading slash.
class VfsMountTest : public ::testing::Test {
protected:
    VfsMountTest() : card(VFS_FLAG_ABSOLUTE_PATH)
    {
        // The table is emptied before the two registrations, so an earlier test's mounts can
        // neither cause a duplicate nor shift the mount numbers.
        FreshVfs();
        os_doubles::Reset();
        EXPECT_EQ(vfs_register("/", &root.ops, &root), 0);
        EXPECT_EQ(vfs_register("/t", &card.ops, &card), 0);
    }
    FakeFs root;
    FakeFs card;
};

TEST_F(VfsMountTest, RoutesToTheLongestPrefixEndingAtAComponent)
{
    struct Case { const char* path; int mount; const char* received; };   // mount 1 "/", 2 "/t"
    const Case kCases[] = {
        {"/t/a.txt", 2, "open /t/a.txt 0"},   // the card takes whole paths
        {"/tx", 1, "open tx 0"},
        {"/t", 2, "open /t 0"},
        {"/cfw_nv.bin", 1, "open cfw_nv.bin 0"},
        {"/", 1, "open  0"},
    };
    for (const Case& c : kCases) {
        FakeFs& fs = c.mount == 1 ? root : card;
        fs.Forget();
        // A descriptor is the mount number shifted left by 10 plus the file system's own
        // descriptor: 1024 + 5 = 1029 for root, 2048 + 5 = 2053 for the card.
        EXPECT_EQ(vfs_open(c.path, 0), (c.mount << 10) + 5) << c.path;
        ASSERT_EQ(fs.calls.size(), 1u) << c.path;
        EXPECT_EQ(fs.calls.back(), c.received);
    }
}

TEST_F(VfsMountTest, RegistrationRefusesBadPrefixesDuplicatesAndTheThirtySecond)
{
    FakeFs other;
    struct Case { const char* what; const char* base; const vfs_ops_t* ops; int error; };
    const Case kCases[] = {
        {"the same prefix spelled differently", "/t/", &other.ops, VFS_EEXIST},
        {"15 characters", "/abcdefghijklmn", &other.ops, VFS_EINVAL},
        {"not absolute", "t", &other.ops, VFS_EINVAL},
        {"empty", "", &other.ops, VFS_EINVAL},
        {"no table", "/u", nullptr, VFS_EINVAL},
    };
    for (const Case& c : kCases) {
        // A successful call need not reset errno, so it is cleared to keep the previous case's
        // error from passing for this one's.
        errno = 0;
        EXPECT_EQ(vfs_register(c.base, c.ops, &other), -1) << c.what;
        EXPECT_EQ(errno, c.error) << c.what;
    }
    // With no allocation left, a valid prefix and table still fail. The limit is lifted again
    // before the table is filled.
    os_doubles::g.cosMallocsLeft = 0;
    EXPECT_EQ(vfs_register("/u", &other.ops, &other), -1);
    EXPECT_EQ(errno, VFS_ENOMEM);
    os_doubles::g.cosMallocsLeft = -1;
    // The fixture's two mounts and the VFS_MOUNT_MAX - 2 added here fill the table, so the next
    // valid registration finds no room.
    for (int i = 2; i < VFS_MOUNT_MAX; ++i) { ASSERT_EQ(vfs_register(("/m" + std::to_string(i)).c_str(), &other.ops, &other), 0); }
    EXPECT_EQ(vfs_register("/full", &other.ops, &other), -1);
    EXPECT_EQ(errno, VFS_ENOMEM);
    // Had the 15-character prefix been taken, it would win as the longest match. The answer 1029
    // shows that the path fell through to root.
    EXPECT_EQ(vfs_open("/abcdefghijklmn/x", 0), 1024 + 5);   // the refused mount did not happen
}

TEST_F(VfsMountTest, DescriptorsCarryTheirMountAndNothingElseDoes)
{
    const int fd = vfs_open("/t/x", 0);
    ASSERT_EQ(fd, 2048 + 5);
    char buffer[8];
    // The double reads half of what is asked, so 8 gives 4: the file system's count is passed on,
    // not the requested size.
    EXPECT_EQ(vfs_read(fd, buffer, 8), 4);
    EXPECT_EQ(card.calls.back(), "read 5");
    // 5 and 1023 shift down to mount 0, which is no mount; 32773 names mount 32 and 3077 mount 3,
    // neither registered. The small values matter most: a file system's bare descriptor must not
    // work here.
    for (int bad : {-1, 5, 1023, 32 * 1024 + 5, 3 * 1024 + 5}) {
        errno = 0;
        EXPECT_EQ(vfs_read(bad, buffer, 8), -1) << bad;
        EXPECT_EQ(errno, VFS_EBADF) << bad;
    }
    struct stat st {};
    EXPECT_EQ(vfs_fstat(fd, &st), 0);
    EXPECT_EQ(st.st_size, 7);
    EXPECT_EQ(vfs_fname(fd, 16, buffer), 0);               // a positive answer is success
    errno = 0;
    EXPECT_EQ(vfs_feof(fd), -1);                           // the slot is empty
    EXPECT_EQ(errno, VFS_ENOSYS);
    EXPECT_EQ(vfs_close(fd), 0);
}

TEST_F(VfsMountTest, ADescriptorTooLargeForItsBitsIsClosedAndRefused)
{
    // 1024 needs an eleventh bit. Added to the card's 2048 it would give 3072, which reads as
    // descriptor 0 of mount 3. The file is already open by then, so it has to be closed or it
    // would leak.
    card.nextFd = 1024;
    errno = 0;
    EXPECT_EQ(vfs_open("/t/x", 0), -1);
    EXPECT_EQ(errno, VFS_EMFILE);
    EXPECT_EQ(card.calls.back(), "close 1024");
}

TEST_F(VfsMountTest, PathCallsReportMissingMountsAndEmptySlots)
{
    // Drops the fixture's mounts, so "/a" has no "/" to fall back on. The errors expected below
    // differ from one to the next, so a stale errno cannot satisfy the following check.
    FreshVfs();
    errno = 0;
    EXPECT_EQ(vfs_open("/a", 0), -1);
    EXPECT_EQ(errno, VFS_ENOENT);
    ASSERT_EQ(vfs_register("/t", &card.ops, &card), 0);
    EXPECT_EQ(vfs_rmdir("/t/d"), -1);                      // the card double has no rmdir
    EXPECT_EQ(errno, VFS_ENOSYS);
    ASSERT_EQ(vfs_register("/", &root.ops, &root), 0);
    EXPECT_EQ(vfs_rename("/t/a", "/b"), -1);
    EXPECT_EQ(errno, VFS_EXDEV);
    EXPECT_EQ(vfs_rename("/t/a", "/t/b"), 0);
    EXPECT_EQ(card.calls.back(), "rename /t/a /t/b");
    EXPECT_EQ(vfs_mkdir("/t", 0), 0);                       // "/t" itself belongs to the card
    EXPECT_EQ(card.calls.back(), "mkdir /t");
}

TEST_F(VfsMountTest, DirectoryStreamsAreRoutedByTheirIndex)
{
    DIR* d = vfs_opendir("/t/sub");
    ASSERT_NE(d, nullptr);
    // The double's stream starts as {0, 0}, so the 2048 was stamped in by the open. Later calls
    // find the card through it.
    EXPECT_EQ(d->fs_index, 2 << 10);
    EXPECT_EQ(vfs_readdir(d), nullptr);
    vfs_rewinddir(d);
    EXPECT_EQ(card.calls.back(), "seekdir 0");
    errno = 0;
    EXPECT_EQ(vfs_telldir(d), -1);                          // slot empty
    EXPECT_EQ(errno, VFS_ENOSYS);
    EXPECT_EQ(vfs_closedir(d), 0);
    // A null answer is also what the end of a directory gives, so errno has to tell the two apart.
    EXPECT_EQ(vfs_readdir(nullptr), nullptr);
    EXPECT_EQ(errno, VFS_EINVAL);
    DIR stray {static_cast<int16_t>(9 << 10), 0};
    EXPECT_EQ(vfs_closedir(&stray), -1);
    EXPECT_EQ(errno, VFS_EINVAL);
}

TEST_F(VfsMountTest, SafeFilesFallBackToWholeFileCallsWithoutTheirOwnSlots)
{
    char buffer[10];
    EXPECT_EQ(vfs_sfile_read("/t/f", buffer, sizeof buffer), 5);
    EXPECT_EQ(card.calls, (std::vector<std::string> {"open /t/f 0", "read 5", "close 5"}));
    // The whole call list is compared, so it is emptied before the next operation.
    card.Forget();
    EXPECT_EQ(vfs_sfile_write("/t/f", buffer, sizeof buffer), 10);
    EXPECT_EQ(card.calls, (std::vector<std::string> {"open /t/f 1538", "write 5", "close 5"}));
    card.Forget();
    // Without a slot of its own, the init is a probe: it opens, asks for the status and closes,
    // and writes nothing.
    EXPECT_EQ(vfs_sfile_init("/t/f"), 0);
    EXPECT_EQ(card.calls, (std::vector<std::string> {"open /t/f 0", "fstat 5", "close 5"}));
    EXPECT_EQ(vfs_creat("/t/g", 0), 2048 + 5);
    EXPECT_EQ(card.calls.back(), "open /t/g 1537");
}

// The close writes the file back: a whole-file write whose close fails has not reached the file.
TEST_F(VfsMountTest, AWholeFileWriteWhoseCloseFailsFails)
{
    char buffer[10] = {};
    // The write itself still reports all 10 bytes, so the close is the one step that can turn the
    // result into -1.
    card.closeErrno = VFS_EIO;
    errno = 0;
    EXPECT_EQ(vfs_file_write("/t/f", buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, VFS_EIO);
    errno = 0;
    EXPECT_EQ(vfs_sfile_write("/t/f", buffer, sizeof buffer), -1);
    EXPECT_EQ(errno, VFS_EIO);
    // The list is not cleared between the two calls: each makes the same three steps, and a failed
    // close is not tried again.
    EXPECT_EQ(card.calls, (std::vector<std::string> {"open /t/f 1538", "write 5", "close 5", "open /t/f 1538", "write 5", "close 5"}));
}

}  // namespace
