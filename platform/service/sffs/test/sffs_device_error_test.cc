// Device errors under the file system: a block the device does not take, or cannot read. The
// error is the result of the call that wrote the block back (and of the close of a file whose
// writes it dropped); what that call changed is whole on the device or not there at all, and the
// mount shows what the device holds, as a restart would. The errors come from a block device in
// front of the flash block device: the flash block device absorbs single faults of the flash
// (its own tests show it) and reports errors only once it runs out of good blocks.
#include <gtest/gtest.h>

#include <cerrno>

#include "sffs_fixture.h"

namespace {

using TreeMap = std::map<std::string, std::int64_t>;

struct FaultyDevice {
    block_device_t dev;              // first: the device pointer is the record
    block_device_t* inner;
    int failWrite = 0;               // the n-th write from now fails (0: none)
    bool forGood = false;            // and so does every later one
    std::uint64_t failRead = ~0ull;  // reads of this block fail
    int writes = 0;

    explicit FaultyDevice(block_device_t* below)
        : dev {{Read, Write, Erase, nullptr}, below->block_size, below->block_count, this}, inner(below) {}

    static FaultyDevice& Of(block_device_t* d) { return *static_cast<FaultyDevice*>(d->priv); }
    static int Read(block_device_t* d, uint64_t block, int count, void* buffer)
    {
        return block == Of(d).failRead ? -5 : bdev_read(Of(d).inner, block, count, buffer);
    }
    static int Write(block_device_t* d, uint64_t block, int count, const void* data)
    {
        FaultyDevice& f = Of(d);
        ++f.writes;
        if (f.failWrite != 0 && (f.writes == f.failWrite || (f.forGood && f.writes > f.failWrite))) { return -5; }
        return bdev_write(f.inner, block, count, data);
    }
    static int Erase(block_device_t* d, uint64_t block, int count) { return bdev_erase(Of(d).inner, block, count); }
};

class SffsDeviceErrorTest : public SffsTest {
protected:
    // The flash block device of a start, and the file system on `dev` mounted at "/".
    static block_device_t* Device()
    {
        block_device_t* dev = flashBlockDeviceCreate(kFsOffset, kFsSize, 8192, 512, false);
        EXPECT_NE(dev, nullptr);
        return dev;
    }
    static void MountRoot(block_device_t* dev)
    {
        ResetVfs();
        ASSERT_EQ(sffsVfsMount("/", dev, 4, false), 0);
    }

    // Runs `workload` once for each device write it makes, that write failing; `check` sees its
    // result and errno on the same mount, then after a restart on a sound device.
    void FailEachWrite(const std::function<int()>& workload, const std::function<void(int result, int error)>& check)
    {
        const std::vector<std::uint8_t> image = Snapshot(kFsOffset, kFsSize);
        int writes = 0;
        sim::RunResult r = RunAfterPowerCycle([&] {
            FaultyDevice faulty(Device());
            MountRoot(&faulty.dev);
            ASSERT_GE(workload(), 0);
            writes = faulty.writes;
        });
        ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        ASSERT_GT(writes, 0);
        for (int k = 1; k <= writes; ++k) {
            SCOPED_TRACE(::testing::Message() << "write " << k << " of " << writes << " fails");
            Restore(kFsOffset, image);
            int result = 0;
            int error = 0;
            r = RunAfterPowerCycle([&] {
                FaultyDevice faulty(Device());
                MountRoot(&faulty.dev);
                faulty.failWrite = k;
                errno = 0;
                result = workload();
                error = errno;
                check(result, error);
            });
            ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
            r = RunAfterPowerCycle([&] {
                MountRoot(Device());
                check(result, error);
            });
            ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
            if (HasFailure()) { return; }
        }
    }

    // The tree without the backup a failed safe-file write may leave (the next init removes it).
    static TreeMap TreeWithoutBackups()
    {
        TreeMap tree = Tree(Root());
        std::erase_if(tree, [](const auto& e) { return e.first.back() == '@'; });
        return tree;
    }
};

TEST_F(SffsDeviceErrorTest, ASafeFileWriteThatMeetsAnErrorKeepsTheOldContents)
{
    const std::vector<std::uint8_t> before = Pattern(700, 1);
    const std::vector<std::uint8_t> after = Pattern(900, 2);
    Prepare([&](SFFS_T* fs) {
        ASSERT_EQ(sffsMkDir(fs, "d"), 0);
        ASSERT_TRUE(WriteFile(fs, "d/keep", Pattern(600, 3)));
        ASSERT_TRUE(WriteFile(fs, "cfw_nv.bin", before));
    });
    FailEachWrite([&] { return static_cast<int>(vfs_sfile_write("cfw_nv.bin", after.data(), after.size())); },
                  [&](int result, int error) {
        const bool written = result == 900;
        if (!written) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(error, VFS_EIO);
        }
        EXPECT_EQ(ReadFile(Root(), "cfw_nv.bin"), written ? after : before);
        EXPECT_EQ(TreeWithoutBackups(), (TreeMap {{"d/", -1}, {"d/keep", 600}, {"cfw_nv.bin", written ? 900 : 700}}));
        EXPECT_EQ(ReadFile(Root(), "d/keep"), Pattern(600, 3));
        ExpectFreeCountMatchesTree(Root());
    });
}

TEST_F(SffsDeviceErrorTest, ARenameThatMeetsAnErrorIsWholeOrNotDone)
{
    Prepare(PrepareRenameOverAFile);
    FailEachWrite(RenameOverAFile, [](int result, int error) {
        if (result != 0) {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(error, VFS_EIO);
        }
        ExpectRenameWholeOrNotDone(result == 0);
    });
}

// A device that stops taking writes for good while a file is written: the write that meets it
// fails, so does the close of every file whose writes were dropped, and the file keeps what the
// device holds.
TEST_F(SffsDeviceErrorTest, WritesDroppedByAnErrorAreReportedAtTheClose)
{
    Prepare([](SFFS_T* fs) { ASSERT_TRUE(WriteFile(fs, "log", Pattern(100, 6))); });
    sim::RunResult r = RunAfterPowerCycle([] {
        FaultyDevice faulty(Device());
        SFFS_T* fs = sffsMount(&faulty.dev, 4, false);
        ASSERT_NE(fs, nullptr);
        const int log = sffsOpen(fs, "log", VFS_O_RDWR | VFS_O_APPEND);
        const int other = sffsOpen(fs, "log", VFS_O_RDONLY);
        ASSERT_EQ(sffsWrite(fs, log, Pattern(300, 7).data(), 300), 300);   // in the cache only
        faulty.failWrite = 1;
        faulty.forGood = true;
        EXPECT_EQ(sffsMkDir(fs, "d"), -5);
        EXPECT_EQ(ReadFile(fs, "log"), Pattern(100, 6)) << "what the device holds";
        EXPECT_EQ(sffsClose(fs, other), 0) << "nothing written through it";
        EXPECT_EQ(sffsClose(fs, log), -5);
        EXPECT_EQ(Tree(fs), (TreeMap {{"log", 100}}));
        ExpectFreeCountMatchesTree(fs);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

// A tree that cannot be read whole is not acted on: the mount fails instead of discarding the
// blocks of what it could not read, and a call that cannot read fails without a change.
TEST_F(SffsDeviceErrorTest, ABlockThatCannotBeReadIsNeverTakenForAnErasedOne)
{
    const char* const kOthers[] = {"e0", "e1", "e2", "e3"};
    std::uint64_t dirBlock = 0;
    Prepare([&](SFFS_T* fs) {
        ASSERT_EQ(sffsMkDir(fs, "d"), 0);
        ASSERT_TRUE(WriteFile(fs, "d/f", Pattern(2000, 8)));
        for (const char* name : kOthers) { ASSERT_TRUE(WriteFile(fs, name, {1, 2})); }
        DIR* d = sffsOpenDir(fs, "");
        dirBlock = sffsReadDir(fs, d)->d_ino;
        ASSERT_EQ(sffsCloseDir(fs, d), 0);
    });
    sim::RunResult r = RunAfterPowerCycle([&] {
        FaultyDevice faulty(Device());
        faulty.failRead = dirBlock;
        EXPECT_EQ(sffsMount(&faulty.dev, 4, false), nullptr);
        faulty.failRead = ~0ull;
        SFFS_T* fs = sffsMount(&faulty.dev, 4, false);
        ASSERT_NE(fs, nullptr);
        for (const char* name : kOthers) { ASSERT_EQ(ReadFile(fs, name).size(), 2u); }   // "d" leaves the cache
        faulty.failRead = dirBlock;
        EXPECT_EQ(sffsOpen(fs, "d/f", VFS_O_RDONLY), -5);
        EXPECT_EQ(sffsUnlink(fs, "d/f"), -5);
        faulty.failRead = ~0ull;
        EXPECT_EQ(ReadFile(fs, "d/f"), Pattern(2000, 8));
        ExpectFreeCountMatchesTree(fs);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

}  // namespace
