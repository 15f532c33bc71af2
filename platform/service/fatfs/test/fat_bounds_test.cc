// Damaged and unusual cards on a RAM card behind the block-device interface, mounted at "/t":
// volumes larger than their partition or their card, a partition entry past the card's end, and
// directories and files whose cluster chains loop on volumes the mount's disk check mends and on
// volumes too large for it.
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "card_fixture.h"
#include "cos.h"
#include "fat_image.h"
#include "fatfs_vfs.h"
#include "fs_api.h"
#include "vfs.h"

namespace {

// Builds FAT images with mkfs.fat and mtools, alters them, and serves them from memory to
// fatfs_vfs_mount, so the host needs those tools and fsck.fat. The first test runs a table of card
// layouts and checks with RamCard's counters and a byte comparison that nothing outside the volume
// is reached. The second links clusters of a folder and a file back on themselves and checks that
// listing, reading and shortening them come to an end without repeats. The work on the mounted
// volume happens inside Run; the counters and the image are judged after it has returned.
constexpr std::uint64_t kSector = 512;
// Far above the last block of the cards built here, so Write's watch test does not hold on them.
constexpr std::uint32_t kNoWatch = 0xFFFFFFFF;

// A card in RAM: every transfer past its last block is refused and counted, and every write
// that lands in the watched range (another partition) is counted.
struct RamCard {
    block_device_t dev {};
    std::vector<std::uint8_t> bytes;
    std::uint64_t outside = 0;
    std::uint32_t watchFrom = kNoWatch;
    std::uint64_t watchedWrites = 0;

    explicit RamCard(std::vector<std::uint8_t> image) : bytes(std::move(image))
    {
        dev.ops = {Read, Write, nullptr, nullptr};
        dev.block_size = int(kSector);
        dev.block_count = bytes.size() / kSector;
        // The callbacks find the card through this pointer, so a RamCard must stay where it was
        // constructed; a copy's dev would still point at the first object.
        dev.priv = this;
    }
    bool Inside(std::uint64_t block, int count)
    {
        // The end may equal the block count: on a card of 16384 blocks, block 16383 with count 1
        // fits, while count 2 ends at 16385 and is refused. A count of 0 or less is refused and
        // counted too.
        if (count > 0 && block + std::uint64_t(count) <= dev.block_count) { return true; }
        ++outside;
        return false;
    }
    static int Read(block_device_t* d, std::uint64_t block, int count, void* buffer)
    {
        RamCard* c = static_cast<RamCard*>(d->priv);
        if (!c->Inside(block, count)) { return -5; }
        std::memcpy(buffer, c->bytes.data() + block * kSector, std::size_t(count) * kSector);
        return count;
    }
    static int Write(block_device_t* d, std::uint64_t block, int count, const void* data)
    {
        RamCard* c = static_cast<RamCard*>(d->priv);
        if (!c->Inside(block, count)) { return -5; }
        // The end of the write decides, so one that starts below the range and runs into it
        // counts: 8 blocks from 18428 end at 18436, past a range starting at 18432. The write is
        // still carried out, so the later byte comparison can see it as well.
        if (block + std::uint64_t(count) > c->watchFrom) { ++c->watchedWrites; }
        std::memcpy(c->bytes.data() + block * kSector, data, std::size_t(count) * kSector);
        return count;
    }
};

// A volume made by mkfs.fat: `sectors` long, its hidden-sector field `hidden`.
std::vector<std::uint8_t> Mkfs(const std::string& options, std::uint32_t sectors, std::uint32_t hidden = 0)
{
    const std::string path = TempImage("bounds_volume.img");
    std::string out;
    // mkfs.fat takes the size in blocks of 1024 bytes: 32768 sectors are passed as 16384. An odd
    // sector count would lose its last sector. The old file is removed first because -C creates a
    // new one.
    EXPECT_EQ(Shell("rm -f '" + path + "' && mkfs.fat -C " + options + " -h " + std::to_string(hidden) + " '" + path +
                    "' " + std::to_string(sectors / 2), &out), 0) << out;
    std::vector<std::uint8_t> v(std::size_t(sectors) * kSector);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) {
        EXPECT_EQ(std::fread(v.data(), 1, v.size(), f), v.size());
        std::fclose(f);
    }
    std::remove(path.c_str());
    return v;
}

void PutPartition(std::vector<std::uint8_t>& card, int index, std::uint8_t type, std::uint32_t start, std::uint32_t size)
{
    // The partition table of a master boot record starts at byte 446 with 16 bytes an entry, so
    // entry 1 is at 462. Start and size are stored low byte first: 2048 (0x800) becomes 00 08 00
    // 00. `index` runs from 0 to 3.
    std::uint8_t* p = card.data() + 446 + 16 * index;
    p[0] = 0x00;
    p[4] = type;
    for (int i = 0; i < 4; ++i) {
        p[8 + i] = std::uint8_t(start >> (8 * i));
        p[12 + i] = std::uint8_t(size >> (8 * i));
    }
    // The signature that marks the sector as a boot record.
    card[510] = 0x55;
    card[511] = 0xAA;
}

// Copies `volume` into `card` from sector `at`, as far as the card reaches.
void Place(std::vector<std::uint8_t>& card, const std::vector<std::uint8_t>& volume, std::uint32_t at)
{
    const std::size_t from = std::size_t(at) * kSector;
    // A volume of 32768 sectors placed at 0 on a card of 16384 is cut to its first half. `at` must
    // lie within the card, or the subtraction wraps around.
    std::memcpy(card.data() + from, volume.data(), std::min(volume.size(), card.size() - from));
}

class BoundsTest : public CardTest {
protected:
    // What a restart does to the mount table, after the volume went.
    static void Unmount()
    {
        // By reference, so that the slot in g_vfs itself is cleared and "/t" can be mounted again.
        // With nothing mounted there the loop changes nothing, which lets each run begin with it.
        for (vfs_entry_t*& e : g_vfs) {
            if (e != nullptr && std::strcmp(e->prefix, "/t") == 0) {
                (void)e->ops.umount(e->fs);
                COS_Free(e);   // the entry is the OS heap's, which the restart makes afresh
                e = nullptr;
            }
        }
    }
};

// One card layout and what is expected of it. `card` builds the image and reports the first sector
// that must not be written and the most bytes the volume may claim; writeBytes matters only where
// the mount succeeds.
struct BoundsCase {
    const char* what;
    std::vector<std::uint8_t> (*card)(std::uint32_t* watchFrom, std::uint64_t* partitionBytes);
    bool mounts;
    std::size_t writeBytes;
};

// In sectors of 512 bytes: 2048 are 1 MiB, 16384 are 8 MiB.
constexpr std::uint32_t kStart = 2048, kEightMiB = 16384;

const BoundsCase kBoundsCases[] = {
    {"a FAT16 volume of 16 MB in a partition entry of 8 MB, a second partition after it",
     [](std::uint32_t* watch, std::uint64_t* part) {
         std::vector<std::uint8_t> card(std::size_t(kStart + 2 * kEightMiB) * kSector);
         Place(card, Mkfs("-F 16", 2 * kEightMiB, kStart), kStart);
         // Overwrites the half of the volume that lies beyond its partition entry, from sector
         // 18432 on, with a fixed byte, so that a stray write shows up in the comparison.
         std::memset(card.data() + std::size_t(kStart + kEightMiB) * kSector, 0x5A, std::size_t(kEightMiB) * kSector);
         PutPartition(card, 0, 0x06, kStart, kEightMiB);
         PutPartition(card, 1, 0x83, kStart + kEightMiB, kEightMiB);
         *watch = kStart + kEightMiB;
         *part = kEightMiB * kSector;
         return card;
     },
     false, 12 << 20},
    {"a volume of 16 MB on a card of 8 MB without a partition table",
     [](std::uint32_t* watch, std::uint64_t* part) {
         std::vector<std::uint8_t> card(std::size_t(kEightMiB) * kSector);
         // Sector 0 is the volume's own boot sector here, and it promises 32768 sectors where the
         // card has 16384.
         Place(card, Mkfs("-F 16", 2 * kEightMiB), 0);
         *watch = kNoWatch;
         *part = kEightMiB * kSector;
         return card;
     },
     false, 12 << 20},
    {"a partition entry starting past the card's end before one that fits",
     [](std::uint32_t* watch, std::uint64_t* part) {
         std::vector<std::uint8_t> card(std::size_t(kStart + kEightMiB) * kSector);
         Place(card, Mkfs("-F 16 -s 2", kEightMiB, kStart), kStart);
         // This start is far past the card's 18432 sectors; the mount has to pass over the entry
         // and take the next one.
         PutPartition(card, 0, 0x06, 0x7FFFFFFF, kEightMiB);
         PutPartition(card, 1, 0x06, kStart, kEightMiB);
         *watch = kNoWatch;
         *part = kEightMiB * kSector;
         return card;
     },
     true, 1 << 20},
    {"a volume exactly the size of its partition, a second partition after it",
     [](std::uint32_t* watch, std::uint64_t* part) {
         std::vector<std::uint8_t> card(std::size_t(kStart + kEightMiB + 8192) * kSector);
         Place(card, Mkfs("-F 16 -s 2", kEightMiB, kStart), kStart);
         std::memset(card.data() + std::size_t(kStart + kEightMiB) * kSector, 0x5A, 8192 * kSector);
         PutPartition(card, 0, 0x06, kStart, kEightMiB);
         PutPartition(card, 1, 0x83, kStart + kEightMiB, 8192);
         *watch = kStart + kEightMiB;
         *part = kEightMiB * kSector;
         return card;
     },
     true, 4 << 20},
    {"a volume of 6 MB in a partition of 8 MB, a second partition after it",
     [](std::uint32_t* watch, std::uint64_t* part) {
         std::vector<std::uint8_t> card(std::size_t(kStart + kEightMiB + 8192) * kSector);
         // 12288 sectors with one sector a cluster leave well over the 4,085 clusters FAT16 needs.
         // The reported bound is the volume's 6 MB, not the partition's 8 MB, so a size taken from
         // the partition entry would fail.
         Place(card, Mkfs("-F 16 -s 1", 12288, kStart), kStart);
         std::memset(card.data() + std::size_t(kStart + kEightMiB) * kSector, 0x5A, 8192 * kSector);
         PutPartition(card, 0, 0x06, kStart, kEightMiB);
         PutPartition(card, 1, 0x83, kStart + kEightMiB, 8192);
         *watch = kStart + kEightMiB;
         *part = 12288 * kSector;
         return card;
     },
     true, 1 << 20},
};

// Each card is mounted, written in 4 KB pieces past its bound, mounted again and read back.
TEST_F(BoundsTest, AVolumeStaysInsideItsPartitionAndItsCard)
{
    for (const BoundsCase& c : kBoundsCases) {
        SCOPED_TRACE(c.what);
        std::uint32_t watchFrom = kNoWatch;
        std::uint64_t partitionBytes = 0;
        RamCard card(c.card(&watchFrom, &partitionBytes));
        card.watchFrom = watchFrom;
        // Kept for comparing the bytes that must not have changed.
        const std::vector<std::uint8_t> before = card.bytes;
        const std::vector<std::uint8_t> data = Pattern(c.writeBytes, 7);
        std::size_t written = 0;
        // A failed ASSERT inside the lambda leaves the lambda only; the checks after Run still
        // take place.
        const auto r = Run([&] {
            Unmount();                      // what an earlier case's failure left
            const int mounted = fatfs_vfs_mount("/t", &card.dev);
            ASSERT_EQ(mounted == 0, c.mounts) << errno;
            // A refused card has no volume to write to; its checks follow after the run.
            if (mounted != 0) { return; }
            struct statvfs room {};
            ASSERT_EQ(vfs_statvfs("/t", &room), 0);
            // Free and total space must both fit the bound, or the volume would hand out clusters
            // that lie beyond it.
            EXPECT_LE(std::uint64_t(room.f_bfree) * room.f_bsize, partitionBytes);
            EXPECT_LE(std::uint64_t(room.f_blocks) * room.f_bsize, partitionBytes);
            int fd = vfs_open("/t/big.bin", VFS_O_WRONLY | VFS_O_CREAT | VFS_O_TRUNC);
            ASSERT_GE(fd, 0);
            // `written` grows by what vfs_write accepted, so the read-back below compares exactly
            // that much even if the volume fills up early.
            for (ssize_t n = 0; written < data.size() && n >= 0; written += std::size_t(std::max<ssize_t>(n, 0))) {
                n = vfs_write(fd, data.data() + written, std::min<std::size_t>(4096, data.size() - written));
                if (n < 0) { break; }
            }
            EXPECT_EQ(vfs_close(fd), 0);
            // A fresh mount makes the data come from the card and not from what the first mount
            // still held.
            Unmount();
            ASSERT_EQ(fatfs_vfs_mount("/t", &card.dev), 0) << errno;
            // One byte longer than the data: a file that reads back too long gives got > written
            // and fails.
            std::vector<std::uint8_t> back(written + 1);
            fd = vfs_open("/t/big.bin", VFS_O_RDONLY);
            ASSERT_GE(fd, 0);
            std::size_t got = 0;
            for (ssize_t n = 1; n > 0 && got < back.size(); got += std::size_t(std::max<ssize_t>(n, 0))) {
                n = vfs_read(fd, back.data() + got, back.size() - got);
            }
            EXPECT_EQ(vfs_close(fd), 0);
            ASSERT_EQ(got, written);
            EXPECT_TRUE(std::equal(data.begin(), data.begin() + std::ptrdiff_t(written), back.begin()));
            Unmount();
        });
        ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        EXPECT_EQ(card.outside, 0u) << "transfers past the card's last block";
        EXPECT_EQ(card.watchedWrites, 0u) << "writes into the next partition";
        // Compares the neighbouring partition byte for byte, from its first sector to the end of
        // the card.
        if (watchFrom != kNoWatch) {
            EXPECT_TRUE(std::equal(before.begin() + std::ptrdiff_t(watchFrom * kSector), before.end(),
                                   card.bytes.begin() + std::ptrdiff_t(watchFrom * kSector)));
        }
        // Covers the whole card: deciding to refuse it must not write even a single block.
        if (!c.mounts) { EXPECT_EQ(card.bytes, before) << "a refused card is not touched"; }
        if (c.mounts) {
            EXPECT_EQ(written, data.size());
            // The volume (from sector kStart in every card that mounts) as dosfstools sees it.
            const std::string path = TempImage("bounds_check.img");
            FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            // Copies exactly partitionBytes, which in the 6 MB case is the volume without the
            // unused rest of its partition.
            EXPECT_EQ(std::fwrite(card.bytes.data() + kStart * kSector, 1, partitionBytes, f), partitionBytes);
            std::fclose(f);
            std::string out;
            // With -n fsck.fat changes nothing, and it exits with 0 when it finds no error.
            EXPECT_EQ(Shell("fsck.fat -n '" + path + "'", &out), 0) << out;
            std::remove(path.c_str());
        }
    }
}

// An image file made by mkfs.fat and mtools: a folder "Many" of 40 files with long names and a
// file "loop.bin" of 40 clusters; the folder's next-to-last cluster (full of entries) is linked
// back to the folder's first cluster, the file's 20th cluster back to its 6th.
struct LoopedImage {
    std::vector<std::uint8_t> bytes;
    // The contents of loop.bin before its chain was bent, the reference for whatever is read back.
    std::vector<std::uint8_t> file;
};

// The clusters of a file or folder in order, up to the end mark or a failed read. It has no guard
// against loops, so it is called before the links are changed.
std::vector<UINT32> Chain(super_block* sb, const char* path)
{
    FAT_ENTRY e;
    EXPECT_EQ(fat_stat(sb, W(U(path)), &e), 0);
    std::vector<UINT32> chain {fat_entry_cluster(e.raw)};
    UINT32 next = 0;
    while (fat_get_next_cluster(&sb->u, chain.back(), &next) == 0 && !fat_is_last_cluster(&sb->u, next)) {
        chain.push_back(next);
    }
    return chain;
}

LoopedImage MakeLoopedImage(const std::string& options, std::uint64_t bytes)
{
    const std::string path = TempImage("looped.img"), dir = TempImage("looped_files");
    LoopedImage out;
    // 40 sectors are 40 clusters only with one sector a cluster, so the options have to contain
    // "-s 1".
    out.file = Pattern(40 * kSector, 3);
    std::string script = "rm -rf '" + path + "' '" + dir + "' && mkdir '" + dir + "' && cd '" + dir + "' && truncate -s " +
                         std::to_string(bytes) + " '" + path + "' && mkfs.fat " + options + " '" + path + "' >/dev/null";
    std::string files;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "Photo taken on a summer day " + std::to_string(100 + i) + ".jpg";
        script += " && echo " + std::to_string(i) + " > '" + name + "'";
        files += " '" + name + "'";
    }
    // MTOOLS_SKIP_CHECK keeps mtools from refusing the image over its geometry.
    script += " && MTOOLS_SKIP_CHECK=1 mmd -i '" + path + "' ::/Many && MTOOLS_SKIP_CHECK=1 mcopy -i '" + path + "'" +
              files + " ::/Many/";
    std::string log;
    EXPECT_EQ(Shell(script, &log), 0) << log;
    {
        // The device exists only within this block and is gone before the image file is read back
        // below.
        ImageDevice image(1, path, 0, true, false);
        super_block sb;
        EXPECT_EQ(fs_read_super(&sb, 1), 0);
        EXPECT_EQ(WriteFile(&sb, U("/loop.bin"), out.file), 0);
        const std::vector<UINT32> folder = Chain(&sb, "/Many"), file = Chain(&sb, "/loop.bin");
        // Each 35-character name takes three long-name entries and a short one, 128 bytes in all.
        // 40 files and the entries "." and ".." make 5184 bytes, which is 11 clusters of 512.
        EXPECT_EQ(folder.size(), 11u);
        EXPECT_EQ(file.size(), 40u);
        // The indexes below need these exact lengths; with others the links stay untouched and the
        // checks above have already failed.
        if (folder.size() == 11u && file.size() == 40u) {
            // The eleventh cluster can no longer be reached from here on, as the link to it was
            // the only one.
            EXPECT_EQ(fat_set_fat_entry_value(&sb.u, folder[9], folder[0], TRUE), 0);
            EXPECT_EQ(fat_set_fat_entry_value(&sb.u, file[19], file[5], TRUE), 0);
        }
    }
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) {
        out.bytes.resize(bytes);
        EXPECT_EQ(std::fread(out.bytes.data(), 1, bytes, f), bytes);
        std::fclose(f);
    }
    (void)Shell("rm -rf '" + path + "' '" + dir + "'");
    return out;
}

struct LoopCase {
    const char* what;
    const char* options;
    std::uint64_t bytes;
};
// Both use one sector a cluster, as MakeLoopedImage expects. 40 MiB are 81920 sectors, enough for
// the 65,525 clusters at which FAT32 begins.
const LoopCase kLoopCases[] = {
    {"FAT16, mended by the disk check at mount", "-F 16 -s 1", 16 << 20},
    {"FAT32 of 80,628 clusters, more than the disk check covers", "-F 32 -s 1", 40 << 20},
};

TEST_F(BoundsTest, ALoopingChainIsReadOnceAndEnds)
{
    for (const LoopCase& c : kLoopCases) {
        SCOPED_TRACE(c.what);
        const LoopedImage image = MakeLoopedImage(c.options, c.bytes);
        RamCard card(image.bytes);
        const auto r = Run([&] {
            Unmount();
            ASSERT_EQ(fatfs_vfs_mount("/t", &card.dev), 0) << errno;
            DIR* d = vfs_opendir("/t/Many");
            ASSERT_NE(d, nullptr);
            // A multiset keeps repeated names, so comparing its size with that of a set reveals an
            // entry listed twice.
            std::multiset<std::string> names;
            // The limit ends the test's own loop if the listing goes round for ever; 200 is far
            // above the 40 names there are.
            for (int i = 0; i < 200; ++i) {
                struct dirent* e = vfs_readdir(d);
                if (e == nullptr) { break; }
                names.insert(e->d_name);
            }
            EXPECT_EQ(vfs_closedir(d), 0);
            EXPECT_LE(names.size(), 40u) << "the listing did not end";
            // Ten clusters hold 160 entries, two of them "." and "..", so 39 whole names lie
            // before the loop closes; the bound leaves some room below that.
            EXPECT_GE(names.size(), 30u);
            EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a name listed twice";

            const int fd = vfs_open("/t/loop.bin", VFS_O_RDONLY);
            ASSERT_GE(fd, 0);
            // One sector longer than the file, so that reading beyond its size can be noticed.
            std::vector<std::uint8_t> back(image.file.size() + kSector);
            std::size_t got = 0;
            // Six reads of 4096 bytes would fill the buffer; the limit of 100 guards against many
            // short ones.
            for (int i = 0; i < 100 && got < back.size(); ++i) {
                const ssize_t n = vfs_read(fd, back.data() + got, std::min<std::size_t>(4096, back.size() - got));
                if (n <= 0) { break; }
                got += std::size_t(n);
            }
            EXPECT_EQ(vfs_close(fd), 0);
            // The read may stop early where the chain closes, so less than the whole file is
            // accepted. What did arrive must match from the start: going round would put the bytes
            // of offset 2560 at offset 10240.
            EXPECT_LE(got, image.file.size());
            EXPECT_TRUE(std::equal(back.begin(), back.begin() + std::ptrdiff_t(got), image.file.begin()))
                << "a cluster was read twice";

            // Cut to 8 clusters: of the looping rest, only the 12 clusters past them may be freed.
            struct statvfs before {}, after {};
            ASSERT_EQ(vfs_statvfs("/t", &before), 0);
            const INT32 h = FS_Open(W(U("/t/loop.bin")), FS_O_RDWR, 0);
            ASSERT_GE(h, 0);
            // The chain reaches 20 different clusters and 8 stay, which leaves 12 to free. The
            // 20th links back to the 6th, one of those kept, so freeing along the links without a
            // stop would take it as well.
            EXPECT_EQ(FS_ChangeSize(h, 8 * kSector), 0);
            EXPECT_EQ(FS_Close(h), 0);
            ASSERT_EQ(vfs_statvfs("/t", &after), 0);
            EXPECT_LE(after.f_bfree - before.f_bfree, 12u) << "clusters the file keeps were freed";
            // Reads back the part that was kept, to show that the cut did not harm its clusters or
            // its size.
            std::vector<std::uint8_t> kept(8 * kSector);
            const int kfd = vfs_open("/t/loop.bin", VFS_O_RDONLY);
            ASSERT_GE(kfd, 0);
            EXPECT_EQ(vfs_read(kfd, kept.data(), kept.size()), ssize_t(kept.size()));
            EXPECT_EQ(vfs_close(kfd), 0);
            EXPECT_TRUE(std::equal(kept.begin(), kept.end(), image.file.begin()));
            Unmount();
        });
        ASSERT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        // Following the bent chains must not have led to a block beyond the card either.
        EXPECT_EQ(card.outside, 0u);
    }
}

}  // namespace
