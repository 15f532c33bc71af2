/*
 * Brings the flash block device and the file system on it to a known state for a test body, and
 * checks afterwards that the tree and the block accounting agree. Control goes from the device to
 * a mount, either directly as an SFFS_T handle or through the mount table, from which Root() takes
 * the handle. The tolerant bring-up formats or makes what is missing, while StartUpRoot accepts no
 * repair, so damage left by an interrupted run shows as a failure.
 */
#include "sffs_fixture.h"

#include <cstring>
#include <functional>

block_device_t* BringUpDevice()
{
    block_device_t* dev = flashBlockDeviceCreate(kFsOffset, kFsSize, 8192, 512, false);
    if (dev != nullptr) { return dev; }
    // Here 0 means the format failed, the reverse of sffsMakeFs, where 0 is success.
    if (flashBlockDeviceFormat(kFsOffset, kFsSize, 8192, 512) == 0) { return nullptr; }
    return flashBlockDeviceCreate(kFsOffset, kFsSize, 8192, 512, false);
}

SFFS_T* BringUpFs(block_device_t* dev)
{
    SFFS_T* fs = sffsMount(dev, 4, false);
    if (fs != nullptr) { return fs; }
    if (sffsMakeFs(dev) != 0) { return nullptr; }
    return sffsMount(dev, 4, false);
}

void ResetVfs()
{
    std::fill(std::begin(g_vfs), std::end(g_vfs), nullptr);
    std::strcpy(g_vfs_curr_dir, "/");
}

void StartUpRoot()
{
    block_device_t* dev = flashBlockDeviceCreate(kFsOffset, kFsSize, 8192, 512, false);
    ASSERT_NE(dev, nullptr) << "the block device must come up without a format";
    ResetVfs();
    ASSERT_EQ(sffsVfsMount("/", dev, 4, false), 0) << "the file system must mount without a mkfs";
}

// Slot 0 is null after ResetVfs, so a mount must have succeeded before this call.
SFFS_T* Root() { return static_cast<SFFS_T*>(g_vfs[0]->fs); }

// A failed ASSERT returns from this function alone, so callers test HasFatalFailure() before they
// go on to use Root().
void BringUpVfsRoot(block_device_t* dev)
{
    ResetVfs();
    if (sffsVfsMount("/", dev, 4, false) != 0) {
        ASSERT_EQ(sffsVfsMkfs(dev), 0);
        ASSERT_EQ(sffsVfsMount("/", dev, 4, false), 0);
    }
}

std::vector<std::uint8_t> Pattern(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> out(size);
    // Unsigned arithmetic wraps, so a seed gives the same bytes on each run, and a shorter pattern
    // is a prefix of a longer one with that seed. Seed 0 starts at x = 1, steps to 1103527590 and
    // yields 0xC6 first.
    std::uint32_t x = seed * 2654435761u + 1;
    for (std::uint8_t& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

bool WriteFile(SFFS_T* fs, const char* path, const std::vector<std::uint8_t>& data)
{
    const int fd = sffsOpen(fs, path, VFS_O_RDWR | VFS_O_CREAT | VFS_O_TRUNC);
    if (fd < 0) { return false; }
    const ssize_t n = data.empty() ? 0 : sffsWrite(fs, fd, data.data(), data.size());
    // The close stands first so that the descriptor is released even after a failed or short
    // write.
    return sffsClose(fs, fd) == 0 && n == static_cast<ssize_t>(data.size());
}

std::vector<std::uint8_t> ReadFile(SFFS_T* fs, const char* path, int* error)
{
    const int fd = sffsOpen(fs, path, VFS_O_RDONLY);
    if (fd < 0) {
        if (error != nullptr) { *error = fd; }
        return {};
    }
    struct stat st {};
    EXPECT_EQ(sffsFstat(fs, fd, &st), 0);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(st.st_size));
    const ssize_t n = out.empty() ? 0 : sffsRead(fs, fd, out.data(), out.size());
    EXPECT_EQ(n, static_cast<ssize_t>(out.size())) << path;
    EXPECT_EQ(sffsClose(fs, fd), 0);
    if (error != nullptr) { *error = n < 0 ? static_cast<int>(n) : 0; }
    return out;
}

namespace {
void Walk(SFFS_T* fs, const std::string& dir, std::map<std::string, std::int64_t>& out)
{
    DIR* d = sffsOpenDir(fs, dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    // Names are copied out and the stream closed before any child is visited, so the recursion
    // holds no stream open while it reads files or subdirectories.
    std::vector<std::pair<std::string, bool>> children;
    for (struct dirent* e = sffsReadDir(fs, d); e != nullptr; e = sffsReadDir(fs, d)) {
        children.emplace_back(e->d_name, e->d_type == VFS_DT_DIR);
    }
    EXPECT_EQ(sffsCloseDir(fs, d), 0);
    for (const auto& [name, isDir] : children) {
        const std::string path = dir.empty() ? name : dir + "/" + name;
        EXPECT_EQ(out.count(path + (isDir ? "/" : "")), 0u) << "listed twice: " << path;
        if (isDir) {
            out[path + "/"] = -1;
            Walk(fs, path, out);
        } else {
            int error = 0;
            out[path] = static_cast<std::int64_t>(ReadFile(fs, path.c_str(), &error).size());
            EXPECT_EQ(error, 0) << path;
        }
    }
}
}  // namespace

std::map<std::string, std::int64_t> Tree(SFFS_T* fs)
{
    std::map<std::string, std::int64_t> out;
    Walk(fs, "", out);
    return out;
}

std::uint32_t FileBlocks(std::uint32_t size)
{
    // Up to 416 bytes need no block besides the node, and up to 208 data blocks need no table
    // block. Beyond that one table block serves 254 data blocks, rounded up: 1200 bytes take 3
    // blocks, 130048 bytes take 254 + 1.
    if (size <= 416) { return 0; }
    const std::uint32_t data = (size + 511) / 512;
    return size <= 512 * 208 ? data : data + (data + 253) / 254;
}

std::uint32_t FreeBlocks(SFFS_T* fs)
{
    struct statvfs st {};
    EXPECT_EQ(sffsStatVfs(fs, &st), 0);
    return static_cast<std::uint32_t>(st.f_bfree);
}

void ExpectFreeCountMatchesTree(SFFS_T* fs)
{
    std::uint32_t used = 1;   // the root
    // Each path costs a node block. After PrepareRenameOverAFile the sum is 1 + 1 + (1 + 3) + (1 +
    // 4) = 11, which leaves 738 free.
    for (const auto& [path, size] : Tree(fs)) { used += 1 + (size < 0 ? 0 : FileBlocks(static_cast<std::uint32_t>(size))); }
    EXPECT_EQ(FreeBlocks(fs), 749 - used);
}

void SffsTest::WithFs(const std::function<void(SFFS_T*)>& body)
{
    sim::RunResult r = RunOpened([&] {
        block_device_t* dev = BringUpDevice();
        ASSERT_NE(dev, nullptr);
        ASSERT_EQ(sffsMakeFs(dev), 0);
        SFFS_T* fs = sffsMount(dev, 4, false);
        ASSERT_NE(fs, nullptr);
        body(fs);
    });
    // A failed ASSERT in the lambda just ends the lambda, so this catches runs that stopped in
    // some other way.
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(os_doubles::g.mutexDepth, 0) << "an operation kept a lock";
}

void SffsTest::Prepare(const std::function<void(SFFS_T*)>& prepare)
{
    sim::RunResult r = RunOpened([&] {
        block_device_t* dev = BringUpDevice();
        ASSERT_NE(dev, nullptr);
        SFFS_T* fs = BringUpFs(dev);
        ASSERT_NE(fs, nullptr);
        prepare(fs);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

void PrepareRenameOverAFile(SFFS_T* fs)
{
    ASSERT_EQ(sffsMkDir(fs, "d"), 0);
    ASSERT_TRUE(WriteFile(fs, "d/new", Pattern(1200, 4)));
    ASSERT_TRUE(WriteFile(fs, "current", Pattern(1600, 5)));
}

int RenameOverAFile() { return vfs_rename("/d/new", "/current"); }

void ExpectRenameWholeOrNotDone(bool done)
{
    using TreeMap = std::map<std::string, std::int64_t>;
    const TreeMap whole {{"d/", -1}, {"current", 1200}};
    const TreeMap old {{"d/", -1}, {"d/new", 1200}, {"current", 1600}};
    EXPECT_EQ(Tree(Root()), done ? whole : old);
    EXPECT_EQ(ReadFile(Root(), "current"), done ? Pattern(1200, 4) : Pattern(1600, 5));
    ExpectFreeCountMatchesTree(Root());
}
