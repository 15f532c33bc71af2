// The memory card at "/t": images made by mkfs.fat read and written through the virtual file
// system on the card model, then checked by fsck.fat and read back by mtools; a card pulled in
// the middle of a write; transfers that fail and the card opened again; cards past 4 GB.
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "cos.h"
#include "drv_tflash.h"
#include "fat_image.h"
#include "fatfs_vfs.h"
#include "fs_api.h"
#include "fs_internal.h"
#include "mcd_m.h"
#include "os_doubles.h"
#include "tflash_device.h"
#include "vfs.h"

namespace {

constexpr std::uint64_t kMiB = 1024 * 1024;

class CardFsTest : public CardTest {
protected:
    ~CardFsTest() override { Unmount(); }

    // The module's start: the card's device, FAT at "/t".
    block_device_t* Mount()
    {
        block_device_t* dev = device_ = tflash_device_create(nullptr);
        EXPECT_NE(dev, nullptr);
        if (dev != nullptr) { EXPECT_EQ(fatfs_vfs_mount("/t", dev), 0) << errno; }
        return dev;
    }
    // What a restart does to the mount tables (the boot clears them), after the volume went: the
    // virtual file system's and the FS_ API's, whose volumes and devices the next test would find.
    void Unmount()
    {
        (void)Run([this] {
            for (vfs_entry_t*& e : g_vfs) {
                if (e == nullptr) { continue; }
                if (std::strcmp(e->prefix, "/t") == 0) { (void)e->ops.umount(e->fs); }
                COS_Free(e);   // the entry is the OS heap's, which the restart makes afresh
                e = nullptr;
            }
            tflash_destroy(device_);
            device_ = nullptr;
        });
        fs::g_volumes = {};
        fs::g_handles = {};
        for (UINT32 devNo = 1; devNo <= FAT_MAX_DEVICES; ++devNo) { fat_dev_detach(devNo); }
    }
    block_device_t* device_ = nullptr;
    static std::string Pattern(std::size_t n)
    {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i) { s[i] = char('a' + (i * 7 + i / 512) % 26); }
        return s;
    }
    std::string Mtools(const std::string& command)
    {
        std::string out;
        EXPECT_EQ(Tool("MTOOLS_SKIP_CHECK=1 " + command, &out), 0) << out;
        return out;
    }
};

TEST_F(CardFsTest, AMkfsImageIsReadAndWrittenThroughTheVirtualFileSystem)
{
    InsertFatCard(sim::SdCardKind::Sdhc, 32 * kMiB, "-F 16 -n CARD");
    ASSERT_EQ(Tool("printf 'from the PC' > IMG.txt && MTOOLS_SKIP_CHECK=1 mcopy -i IMG IMG.txt ::/HELLO.TXT && rm IMG.txt"), 0);
    const std::string big = Pattern(20000);
    const auto r = Run([&] {
        block_device_t* dev = Mount();
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(dev->block_count, 32 * kMiB / 512);
        // The card's drive, found from a path under "/t" (and only there), answers as present.
        const char* path = "/t/HELLO.TXT";
        const INT32 drive = export_get_ldnumber(&path);
        ASSERT_GT(drive, 0);
        EXPECT_STREQ(path, "HELLO.TXT");
        EXPECT_EQ(disk_status(UINT8(drive)), 0);
        EXPECT_EQ(disk_initialize(UINT8(drive)), 0);
        for (const char* other : {"/tmp/a", "/x", ""}) {
            path = other;
            EXPECT_EQ(export_get_ldnumber(&path), -1) << other;
            EXPECT_EQ(path, other);
        }
        for (UINT8 none : {UINT8(0), UINT8(FAT_MAX_DEVICES + 1)}) {
            EXPECT_NE(disk_status(none), 0) << int(none);
            EXPECT_EQ(disk_initialize(none), STA_NODISK) << int(none);
        }
        char buf[64] {};
        int fd = vfs_open("/t/HELLO.TXT", VFS_O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(vfs_read(fd, buf, sizeof buf), 11);
        EXPECT_STREQ(buf, "from the PC");
        // A position before the start is refused and leaves the position alone.
        EXPECT_EQ(vfs_lseek(fd, -20, 1), -1);
        EXPECT_EQ(errno, VFS_EINVAL);
        EXPECT_EQ(vfs_lseek(fd, -20, 2), -1);
        EXPECT_EQ(vfs_lseek(fd, 0, 1), 11);
        EXPECT_EQ(vfs_close(fd), 0);

        ASSERT_EQ(vfs_mkdir("/t/Photos", 0), 0);
        fd = vfs_open("/t/Photos/A long name, written here.txt", VFS_O_WRONLY | VFS_O_CREAT | VFS_O_TRUNC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(vfs_write(fd, big.data(), big.size()), ssize_t(big.size()));
        // More than the volume holds: refused whole before a byte is read.
        struct statvfs room {};
        ASSERT_EQ(vfs_statvfs("/t", &room), 0);
        EXPECT_EQ(vfs_write(fd, big.data(), std::size_t(room.f_bavail) * room.f_bsize + 1), -1);
        EXPECT_EQ(errno, VFS_ENOSPC);
        EXPECT_EQ(vfs_close(fd), 0);
        EXPECT_EQ(vfs_open("/t/HELLO.TXT", VFS_O_WRONLY | VFS_O_CREAT | VFS_O_EXCL), -1);
        EXPECT_EQ(errno, VFS_EEXIST);
        struct stat st {};
        fd = vfs_open("/t/Photos/A long name, written here.txt", VFS_O_RDONLY);
        ASSERT_EQ(vfs_fstat(fd, &st), 0);
        EXPECT_EQ(st.st_size, off_t(big.size()));
        EXPECT_EQ(vfs_close(fd), 0);
        EXPECT_EQ(vfs_rmdir("/t/Photos"), -1);
        EXPECT_EQ(errno, VFS_ENOTEMPTY);

        // Directory positions: telldir's answer brings seekdir back to the same entry.
        for (const char* name : {"/t/b.txt", "/t/c.txt", "/t/d.txt"}) { ASSERT_GE(vfs_file_write(name, "x", 1), 0); }
        DIR* d = vfs_opendir("/t");
        ASSERT_NE(d, nullptr);
        std::vector<std::string> names;
        long second = -1;
        while (struct dirent* e = vfs_readdir(d)) {
            names.emplace_back(e->d_name);
            if (names.size() == 1) { second = vfs_telldir(d); }
        }
        ASSERT_EQ(names.size(), 5u);   // HELLO.TXT, Photos, b, c, d (the volume label is no entry)
        vfs_seekdir(d, second);
        struct dirent* again = vfs_readdir(d);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(names[1], again->d_name);
        EXPECT_EQ(vfs_closedir(d), 0);
        struct statvfs fsInfo {};
        ASSERT_EQ(vfs_statvfs("/t", &fsInfo), 0);
        EXPECT_GT(std::uint64_t(fsInfo.f_blocks) * fsInfo.f_bsize, 30 * kMiB);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    std::string out;
    EXPECT_EQ(Tool("fsck.fat -n IMG", &out), 0) << out;
    EXPECT_EQ(Mtools("mtype -i IMG '::/Photos/A long name, written here.txt'"), big);
    EXPECT_NE(Mtools("mdir -i IMG ::/").find("d.txt"), std::string::npos);
}

// The module's start: the FS_ API mounts the card's device at "/t" on the root volume, and the
// virtual file system's "/t" is that same volume: what one API writes, the other reads.
TEST_F(CardFsTest, OneMountServesTheFsApiAndTheVirtualFileSystem)
{
    InsertFatCard(sim::SdCardKind::SdV2, 16 * kMiB, "-F 16");
    ImageDevice root(1, Image() + ".root", 4000 * 512, false);
    static const DSM_DEV_OPS kRootOps {[](const char*, UINT32* h) { *h = 1; return INT32(0); },
                                       [](UINT32) { return INT32(0); }, ImageDevice::bread, ImageDevice::bwrite, nullptr,
                                       ImageDevice::info, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    DSM_CONFIG_T cfg {};
    cfg.dsmPartitionNumber = 2;
    cfg.dsmPartitionInfo[0] = {"VDS0", DSM_MEM_DEV_FLASH, DSM_CHECK_LEVEL_1, 3, 1, DSM_MODULE_FS_ROOT};
    cfg.dsmPartitionInfo[1] = {"MMC0", DSM_MEM_DEV_TFLASH, DSM_CHECK_LEVEL_3, 0, 0, DSM_MODULE_FS};
    const std::string fromVfs = Pattern(5000), fromFs = "written through FS_";
    const auto r = Run([&] {
        ASSERT_EQ(DSM_DevInitWith(&cfg, &kRootOps, &g_tflashDevOps), 0);
        ASSERT_EQ(FS_PowerOn(), 0);
        ASSERT_EQ(FS_Format("VDS0", 1, 0), 0);
        ASSERT_EQ(FS_MountRoot(nullptr), 0);
        ASSERT_EQ(FS_MakeDir(W(U("/t")), 0), 0);
        ASSERT_EQ(FS_Mount("MMC0", W(U("/t")), 0, 1), 0);
        ASSERT_NE(Mount(), nullptr);
        ASSERT_EQ(vfs_file_write("/t/vfs.bin", fromVfs.data(), fromVfs.size()), ssize_t(fromVfs.size()));
        INT32 fd = FS_Open(W(U("/t/vfs.bin")), FS_O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        std::string back(fromVfs.size(), '\0');
        EXPECT_EQ(FS_Read(fd, reinterpret_cast<UINT8*>(back.data()), UINT32(back.size())), INT32(back.size()));
        EXPECT_EQ(back, fromVfs);
        EXPECT_EQ(FS_Close(fd), 0);
        fd = FS_Open(W(U("/t/fs.txt")), FS_O_WRONLY | FS_O_CREAT, 0);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(FS_Write(fd, reinterpret_cast<UINT8*>(const_cast<char*>(fromFs.data())), UINT32(fromFs.size())),
                  INT32(fromFs.size()));
        EXPECT_EQ(FS_Close(fd), 0);
        char text[32] {};
        const int vfd = vfs_open("/t/fs.txt", VFS_O_RDONLY);
        ASSERT_GE(vfd, 0);
        EXPECT_EQ(vfs_read(vfd, text, sizeof text), ssize_t(fromFs.size()));
        EXPECT_EQ(vfs_close(vfd), 0);
        EXPECT_EQ(fromFs, text);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    std::string out;
    EXPECT_EQ(Tool("fsck.fat -n IMG", &out), 0) << out;
    EXPECT_EQ(Mtools("mtype -i IMG ::/fs.txt"), fromFs);
    EXPECT_EQ(Mtools("mtype -i IMG ::/vfs.bin"), fromVfs);
}

// Every operation on the volume holds its semaphore once and gives it back, on its errors too:
// the semaphore double fails a second take (which would wait forever), so the operations built
// on others (truncate, opendir, seekdir) show they do not take it again, and the take after each
// case shows it was released.
TEST_F(CardFsTest, EachOperationHoldsTheVolumeOnceAndGivesItBack)
{
    InsertFatCard(sim::SdCardKind::Sdhc, 32 * kMiB, "-F 16");
    const auto r = Run([&] {
        ASSERT_NE(Mount(), nullptr);
        const char* local = nullptr;
        const vfs_entry_t* e = vfs_get_fs_by_path("/t", &local);
        ASSERT_NE(e, nullptr);
        const vfs_ops_t& ops = e->ops;
        void* const ctx = e->fs;
        struct stat st {};
        const std::vector<std::pair<const char*, std::function<bool()>>> cases {
            {"write", [] {
                 const int fd = vfs_open("/t/a.txt", VFS_O_RDWR | VFS_O_CREAT);
                 return fd >= 0 && vfs_write(fd, "abcdef", 6) == 6 && vfs_lseek(fd, 2, 0) == 2 && vfs_fsync(fd) == 0 &&
                        vfs_close(fd) == 0;
             }},
            {"truncate longer", [&] { return ops.truncate(ctx, "/t/a.txt", 100) == 0 && ops.stat(ctx, "/t/a.txt", &st) == 0 && st.st_size == 100; }},
            {"truncate shorter", [&] { return ops.truncate(ctx, "/t/a.txt", 3) == 0 && ops.stat(ctx, "/t/a.txt", &st) == 0 && st.st_size == 3; }},
            {"truncate missing", [&] { return ops.truncate(ctx, "/t/none.txt", 3) == -1; }},
            {"directories", [] {
                 return vfs_mkdir("/t/d", 0) == 0 && vfs_rename("/t/a.txt", "/t/d/b.txt") == 0 && vfs_rmdir("/t/d") == -1 &&
                        errno == VFS_ENOTEMPTY;
             }},
            {"streams", [] {
                 DIR* d = vfs_opendir("/t");
                 if (d == nullptr) { return false; }
                 const bool walked = vfs_readdir(d) != nullptr && vfs_telldir(d) >= 1;
                 vfs_seekdir(d, 1);
                 return walked && vfs_closedir(d) == 0 && vfs_opendir("/t/none") == nullptr;
             }},
            {"removal", [] { return vfs_unlink("/t/d/b.txt") == 0 && vfs_rmdir("/t/d") == 0 && vfs_unlink("/t/d") == -1; }},
        };
        for (const auto& [name, op] : cases) {
            const int takes = os_doubles::g.semaTakes;
            EXPECT_TRUE(op()) << name;
            EXPECT_GT(os_doubles::g.semaTakes, takes) << name;
            fat_lock(ctx);
            fat_unlock(ctx);
        }
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

// Where the card goes: after `blocks` more written blocks, while the file's data goes out (the
// write fails) or while closing writes the table and the entry (the close fails, the card is left
// with clusters no entry holds).
struct PullCase {
    unsigned blocks;
    bool writeFails;
};
class CardPulled : public CardFsTest, public ::testing::WithParamInterface<PullCase> {};

TEST_P(CardPulled, TheFailingCallReportsItAndTheNextMountFindsAConsistentVolume)
{
    const PullCase pull = GetParam();
    InsertFatCard(sim::SdCardKind::SdV2, 16 * kMiB, "-F 16");
    const std::string kept = Pattern(3000), lost = Pattern(60000);
    auto r = Run([&] {
        ASSERT_NE(Mount(), nullptr);
        ASSERT_EQ(vfs_file_write("/t/kept.bin", kept.data(), kept.size()), ssize_t(kept.size()));
        const int fd = vfs_open("/t/lost.bin", VFS_O_WRONLY | VFS_O_CREAT);
        ASSERT_GE(fd, 0);
        Card().RemoveAfterWrites(pull.blocks);
        ssize_t written = 0;
        for (std::size_t at = 0; at < lost.size() && written >= 0; at += 4096) {
            written = vfs_write(fd, lost.data() + at, std::min<std::size_t>(4096, lost.size() - at));
        }
        EXPECT_EQ(written == -1, pull.writeFails);
        const int closed = vfs_close(fd);
        if (!pull.writeFails) { EXPECT_EQ(closed, -1); }
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    std::string out;
    if (!pull.writeFails) { EXPECT_NE(Tool("fsck.fat -n IMG", &out), 0) << "the pull left nothing to mend"; }
    Unmount();
    Card().Insert();
    r = Run([&] {
        ASSERT_NE(Mount(), nullptr);
        std::string back(kept.size(), '\0');
        const int fd = vfs_open("/t/kept.bin", VFS_O_RDONLY);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(vfs_read(fd, back.data(), back.size()), ssize_t(kept.size()));
        EXPECT_EQ(back, kept);
        (void)vfs_close(fd);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    EXPECT_EQ(Tool("fsck.fat -n IMG", &out), 0) << out;
    EXPECT_EQ(Mtools("mtype -i IMG ::/kept.bin"), kept);
}

INSTANTIATE_TEST_SUITE_P(Card, CardPulled, ::testing::Values(PullCase{30, true}, PullCase{120, false}));

TEST_F(CardFsTest, AFailedTransferIsTriedAgainOnACardOpenedAfresh)
{
    InsertFatCard(sim::SdCardKind::Sdhc, 16 * kMiB, "-F 16");
    const auto r = Run([&] {
        block_device_t* dev = tflash_device_create(nullptr);
        ASSERT_NE(dev, nullptr);
        alignas(4) static UINT8 sector[2 * 512];
        Card().ClearLog();
        Card().FailCommands(sim::SdFault::Timeout, 2);      // the read and the card's next command
        EXPECT_EQ(tflash_read(dev, 0, 2, sector), 2);
        EXPECT_EQ(sector[510], 0x55);
        EXPECT_EQ(sector[511], 0xAA);
        unsigned identifications = 0;
        for (const auto& c : Card().Log()) { identifications += c.index == 2; }
        EXPECT_EQ(identifications, 1u);                     // opened once more
        Card().ClearLog();
        // Answers with bad CRCs: the read is tried again on a card opened afresh.
        Card().FailCommands(sim::SdFault::Crc, 1);
        EXPECT_EQ(tflash_read(dev, 1, 1, sector), 1);
        // A card that never answers: three tries, then nothing; a later transfer works again.
        Card().Remove();
        EXPECT_EQ(tflash_read(dev, 0, 1, sector), 0);
        Card().Insert();
        EXPECT_EQ(tflash_write(dev, 100, 2, sector), 2);
        // An unaligned buffer goes block by block.
        static UINT8 unaligned[2 * 512 + 1];
        EXPECT_EQ(tflash_read(dev, 0, 2, unaligned + 1), 2);
        EXPECT_EQ(unaligned[1 + 510], 0x55);
        tflash_destroy(dev);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

TEST_F(CardFsTest, ACardPastFourGigabytesReportsItsSize)
{
    const std::uint64_t bytes = 8192 * kMiB;
    InsertFatCard(sim::SdCardKind::Sdhc, bytes, "-F 32 -s 64");
    const auto r = Run([&] {
        block_device_t* dev = Mount();
        ASSERT_NE(dev, nullptr);
        EXPECT_EQ(dev->block_count * 512, bytes);
        struct statvfs st {};
        ASSERT_EQ(vfs_statvfs("/t", &st), 0);
        const std::uint64_t total = std::uint64_t(st.f_blocks) * st.f_bsize, free = std::uint64_t(st.f_bfree) * st.f_bsize;
        EXPECT_GT(total, 8000 * kMiB);
        EXPECT_GT(free, 8000 * kMiB);
        ASSERT_EQ(vfs_file_write("/t/big card.txt", "past 4 GB", 9), 9);
    });
    ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    std::string out;
    EXPECT_EQ(Tool("fsck.fat -n IMG", &out), 0) << out;
    EXPECT_EQ(Mtools("mtype -i IMG '::/big card.txt'"), "past 4 GB");
}

}  // namespace
