// Path resolution and the current directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "os_doubles.h"
#include "vfs.h"
#include "vfs_support_fake_fs.h"

namespace {

// Starts each test with no mounts and "/" as the current directory. Both are globals, so without
// this a directory set by one test would change how the next one resolves relative paths.
class VfsPathTest : public ::testing::Test {
protected:
    VfsPathTest() { FreshVfs(); }
};

TEST_F(VfsPathTest, ResolvesToAbsoluteCanonicalPaths)
{
    struct Case { const char* cwd; const char* path; const char* resolved; };
    // In the first case the empty parts and "." drop out, ".." takes back "b" and the trailing
    // slash goes, leaving "/a/c". A ".." at the root stays at the root.
    const Case kCases[] = {
        {"/", "//a/./b/../c/", "/a/c"},
        {"/", "/..", "/"},
        {"/", "/a/..", "/"},
        {"/", "/a/b/../..", "/"},
        {"/x", "a", "/x/a"},
        {"/x/y", "../z", "/x/z"},
        {"/", "/t/", "/t"},
        {"/", "//t", "/t"},
    };
    for (const Case& c : kCases) {
        // The directory is written straight into the global, which checks resolving apart from
        // vfs_chdir.
        std::strcpy(g_vfs_curr_dir, c.cwd);
        char out[VFS_PATH_MAX];
        ASSERT_NE(vfs_realpath(c.path, out), nullptr) << c.path;
        EXPECT_STREQ(out, c.resolved) << c.path;
    }
}

TEST_F(VfsPathTest, RefusesEmptyNullAndTooLongPaths)
{
    char out[VFS_PATH_MAX];
    errno = 0;
    EXPECT_EQ(vfs_realpath("", out), nullptr);
    EXPECT_EQ(errno, VFS_ENOENT);
    EXPECT_EQ(vfs_realpath(nullptr, out), nullptr);
    EXPECT_EQ(errno, VFS_EINVAL);
    EXPECT_EQ(vfs_realpath("/a", nullptr), nullptr);
    EXPECT_EQ(errno, VFS_EINVAL);
    const std::string fits = "/" + std::string(190, 'a');          // 191 characters
    ASSERT_NE(vfs_realpath(fits.c_str(), out), nullptr);
    EXPECT_EQ(std::strlen(out), 191u);
    // 1 + 95 + 1 + 95 = 192 characters, one more than the longest result accepted above.
    const std::string tooLong = "/" + std::string(95, 'a') + "/" + std::string(95, 'b');   // 192
    EXPECT_EQ(vfs_realpath(tooLong.c_str(), out), nullptr);
    EXPECT_EQ(errno, VFS_ENAMETOOLONG);
}

TEST_F(VfsPathTest, ResolvesRelativeToABaseEvenWhenThePathIsAbsolute)
{
    char out[VFS_PATH_MAX];
    // The leading slash of "/b" does not restart at the root here, unlike in vfs_realpath, which
    // ignores the current directory for an absolute path.
    ASSERT_NE(vfs_resolve_path("/a", "/b", out), nullptr);
    EXPECT_STREQ(out, "/a/b");
    ASSERT_NE(vfs_resolve_path(nullptr, "c", out), nullptr);
    EXPECT_STREQ(out, "/c");
    EXPECT_EQ(vfs_resolve_path("/a", "", out), nullptr);
    EXPECT_EQ(errno, VFS_ENOENT);
}

TEST_F(VfsPathTest, ChangesToAnyDirectoryAndResolvesRelativePathsUnderIt)
{
    FakeFs root;
    ASSERT_EQ(vfs_register("/", &root.ops, &root), 0);
    ASSERT_EQ(vfs_chdir("/nowhere/./deep"), 0);          // no file system is asked
    EXPECT_TRUE(root.calls.empty());
    char cwd[32];
    ASSERT_NE(vfs_getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_STREQ(cwd, "/nowhere/deep");
    EXPECT_EQ(vfs_getcwd(cwd, 13), nullptr);             // 13 characters and the NUL do not fit
    EXPECT_EQ(errno, VFS_ERANGE);
    ASSERT_GE(vfs_open("cfw_nv.bin", 0), 0);
    // The relative name is joined to the current directory first and routed afterwards. Root lacks
    // the whole-path flag, so the leading slash is gone.
    EXPECT_EQ(root.calls.back(), "open nowhere/deep/cfw_nv.bin 0");
}

}  // namespace
