// Formatting: the layout a volume size gets, and the sectors that make the volume. The boot
// sector is written last, so an interrupted format leaves no volume that could be mounted.
#include "fat_internal.h"

namespace fat {
namespace {

// Chooses FAT12, FAT16 or FAT32 and the sizes of the areas from the sector count, then writes the
// volume. fs_format finds or makes the partition and passes it to fat_format, which takes its
// layout from fat_GetFormatInfo. From there the order is tables, optional scan for bad clusters,
// root directory and, at the end, the boot area. Sizes and offsets count sectors of
// FAT_SECTOR_SIZE bytes, not device blocks.
constexpr UINT32 kVolumeSerial = 730823;
constexpr UINT8 kVolumeLabel[] = "Qoz";
constexpr UINT8 kOemName[] = "QozHx27";

// A row covers totals up to upTo and the first row that fits wins, so rows must rise. A secPerClus
// of 0 marks a size the type does not support: in the FAT12 table 5000 sectors take 4 per cluster,
// while 8 sectors are refused.
struct ClusterSize { UINT32 upTo; UINT32 secPerClus; };
constexpr ClusterSize kFat12Clusters[] = {{8, 0}, {2100, 1}, {4200, 2}, {8399, 4}};
constexpr ClusterSize kFat16Clusters[] = {{8400, 0}, {32680, 2}, {262144, 4}, {524288, 8},
                                          {1048576, 16}, {2097152, 32}, {4194304, 64}, {0xFFFFFFFF, 0}};
constexpr ClusterSize kFat32Clusters[] = {{66600, 0}, {532480, 1}, {16777216, 8}, {33554432, 16},
                                          {67108864, 32}, {0xFFFFFFFF, 64}};

template <size_t N>
UINT32 secPerClusFor(const ClusterSize (&table)[N], UINT32 total)
{
    for (const ClusterSize& row : table) {
        if (total <= row.upTo) { return row.secPerClus; }
    }
    return 0;
}

void putName(UINT8* dst, const UINT8* src, size_t n, UINT8 fill)
{
    size_t i = 0;
    for (; src != nullptr && i < n && src[i] != 0; ++i) { dst[i] = src[i]; }
    for (; i < n; ++i) { dst[i] = fill; }
}

void buildBootSector(const FAT_FORMAT_INFO& fi, UINT32 total, UINT32 offset, const UINT8* vollab,
                     const UINT8* oemname, UINT8* b)
{
    std::memset(b, 0, FAT_SECTOR_SIZE);
    const bool f32 = fi.fatType == 32;
    // The jump leads to the first byte after the fields, where tail + 26 ends: 2 + 0x58 is 90 for
    // FAT32 and 2 + 0x3C is 62 otherwise.
    b[0] = 0xEB; b[1] = f32 ? 0x58 : 0x3C; b[2] = 0x90;
    putName(b + 3, oemname, 8, 0);
    put16(b + 11, FAT_SECTOR_SIZE);
    b[13] = UINT8(fi.secPerClus);
    put16(b + 14, fi.rsvdSecCnt);
    b[16] = 2;
    put16(b + 17, fi.rootEntCnt);
    // A count below 65536 goes in this 16-bit field, a larger one in the 32-bit field at 32, and
    // the unused field stays 0. FAT32 uses the wide one for any count.
    put16(b + 19, (total < 0x10000 && !f32) ? total : 0);
    b[21] = 0xF8;
    put16(b + 22, f32 ? 0 : fi.fatSize);
    put16(b + 24, 63);
    put16(b + 26, 255);
    put32(b + 28, offset);
    put32(b + 32, (f32 || total >= 0x10000) ? total : 0);
    UINT8* tail = b + 36;
    if (f32) {
        put32(b + 36, fi.fatSize);
        put32(b + 44, 2);       // root cluster
        put16(b + 48, 1);       // FSInfo
        put16(b + 50, 6);       // backup boot sector
        tail = b + 64;
    }
    tail[0] = 0;                // drive
    tail[2] = 0x29;
    put32(tail + 3, kVolumeSerial);
    // Ten characters and a fixed blank fill the 11 bytes, so an eleventh character of the label
    // appears only in the root directory's entry.
    putName(tail + 7, vollab, 10, ' ');
    tail[17] = ' ';
    std::memcpy(tail + 18, fi.fatType == 12 ? "FAT12   " : fi.fatType == 16 ? "FAT16   " : "FAT32   ", 8);
    b[510] = 0x55; b[511] = 0xAA;
}

void buildFsInfo(UINT32 freeCount, UINT8* b)
{
    std::memset(b, 0, FAT_SECTOR_SIZE);
    put32(b, 0x41615252);
    b[4] = 1;
    put32(b + 484, 0x61417272);
    put32(b + 488, freeCount);
    // All ones means that the place of the next free cluster is not known.
    put32(b + 492, 0xFFFFFFFF);
    b[510] = 0x55; b[511] = 0xAA;
}

// The volume-label entry: the label as its name, dated now.
void buildLabelEntry(const UINT8* vollab, UINT8* raw)
{
    std::memset(raw, 0, 32);
    putName(raw, vollab, 11, ' ');
    raw[DIR_Attr] = FAT_ATTR_VOLUME;
    UINT16 date, time;
    nowFat(&date, &time);
    put16(raw + DIR_WrtTime, time);
    put16(raw + DIR_WrtDate, date);
}

// Writes both FATs: reserved entries first, free entries, 0xFF past the last cluster's entry.
INT32 writeFats(UINT32 dev, UINT32 total, UINT32 offset, const FAT_FORMAT_INFO& fi)
{
    // Entries of every cluster a mount will count are free: the FAT12 count rounded down to
    // even would otherwise leave the volume's last cluster marked used by no file.
    const UINT32 mounted = (total - fi.rsvdSecCnt - fi.rootSecCnt - 2 * fi.fatSize) / fi.secPerClus;
    const UINT32 width2 = fi.fatType == 12 ? 3 : fi.fatType == 16 ? 4 : 8;   // bits/4 per entry
    // Rounds up to whole bytes and counts the two reserved entries: 100 FAT12 clusters give (102 *
    // 3 + 1) / 2 = 153 bytes.
    const UINT32 usedBytes = ((mounted + 2) * width2 + 1) / 2;
    UINT8 sec[FAT_SECTOR_SIZE];
    for (UINT32 copy = 0; copy < 2; ++copy) {
        const UINT32 start = offset + fi.rsvdSecCnt + copy * fi.fatSize;
        for (UINT32 s = 0; s < fi.fatSize; ++s) {
            const UINT32 secStart = s * FAT_SECTOR_SIZE;
            for (UINT32 i = 0; i < FAT_SECTOR_SIZE; ++i) { sec[i] = secStart + i < usedBytes ? 0 : 0xFF; }
            if (s == 0) {
                // The first two entries belong to no cluster; the first carries the media byte
                // 0xF8 that the boot sector holds at 21.
                if (fi.fatType == 12) { sec[0] = 0xF8; sec[1] = 0xFF; sec[2] = 0xFF; }
                else if (fi.fatType == 16) { put32(sec, 0xFFFFFFF8); }
                else { put32(sec, 0x0FFFFFF8); put32(sec + 4, 0x0FFFFFFF); }
            }
            if (INT32 r = writeSector(dev, start + s, sec); r != 0) { return r; }
        }
    }
    return 0;
}

}  // namespace
}  // namespace fat

using namespace fat;

// Thresholds and results are in sectors. With 512-byte sectors, cards below 2 GiB start at 32 KiB,
// below 32 GiB at 4 MiB, below 128 GiB at 16 MiB and larger ones at 32 MiB.
extern "C" UINT32 fs_get_partition_offset(UINT32 iTotalSec)
{
    if (iTotalSec < 0x400000) { return 64; }
    if (iTotalSec <= 0x3FFFFFF) { return 8192; }
    if (iTotalSec < 0x10000000) { return 32768; }
    return 65536;
}

extern "C" INT32 fat_GetFormatInfo(UINT32 t, FAT_FORMAT_INFO* fi)
{
    if (fi == nullptr) { return ERR_FAT_PARAM_ERROR; }
    *fi = FAT_FORMAT_INFO{};
    if (t < 8400) {
        *fi = {12, secPerClusFor(kFat12Clusters, t), 0, 2, 1, 32, 0};
    } else if (t <= 0xFFFFF) {
        *fi = {16, secPerClusFor(kFat16Clusters, t), 0, 32, 1, 512, 0};
    } else {
        *fi = {32, secPerClusFor(kFat32Clusters, t), 0, 0, 38, 0, 0};
    }
    // Refusing here also keeps the subtractions below from wrapping: up to 8 sectors have no
    // cluster size, so t is at least 9 and the 3 fixed sectors of FAT12 fit.
    if (fi->secPerClus == 0) { return ERR_FAT_NOT_SUPPORT; }
    const UINT32 rest = t - fi->rsvdSecCnt - fi->rootSecCnt;
    if (fi->fatType == 12) {
        // Counts 1.5 bytes for each sector, as if it were a cluster. 2000 sectors give 1995 * 3 /
        // 1024 + 1 = 6, enough for 2048 entries.
        fi->fatSize = ((t - 3 - fi->rootSecCnt) * 3) / 1024 + 1;
    } else {
        // Two FATs; FAT32 entries are twice as wide, so the divisor is halved (not the result).
        UINT32 d = 256 * fi->secPerClus + 2;
        if (fi->fatType == 32) { d /= 2; }
        // A FAT16 sector holds 256 entries and exists twice, hence the + 2. For 100000 sectors d
        // is 256 * 4 + 2 = 1026, and 99967 / 1026 rounds up to 98.
        fi->fatSize = (rest + d - 1) / d;
    }
    if (rest <= 2 * fi->fatSize) { return ERR_FAT_NOT_SUPPORT; }
    fi->clusters = (rest - 2 * fi->fatSize) / fi->secPerClus;
    if (fi->fatType == 12) { fi->clusters &= ~1u; }
    return fi->clusters == 0 ? ERR_FAT_NOT_SUPPORT : 0;
}

// With opt 0 only the tables, the root directory and the boot area are written; opt 1 also goes
// through every data cluster and marks those that fail as bad. offset is the volume's first sector
// on the device.
extern "C" INT32 fat_format(UINT32 dev, UINT32 total, UINT32 offset, const UINT8* vollab,
                            const UINT8* oemname, UINT8 opt)
{
    if (total == 0 || opt > 1 || vollab == nullptr || oemname == nullptr) { return ERR_FAT_PARAM_ERROR; }
    const Device* d = device(dev);
    if (d == nullptr) { return ERR_FAT_CACHE_IS_NULL; }
    FAT_FORMAT_INFO fi;
    if (INT32 r = fat_GetFormatInfo(total, &fi); r != 0) { return r; }
    fat_drop_fat_cache(dev);

    // No volume is mounted yet, so this one is filled by hand to give clusterSector and
    // fat_set_fat_entry_value the places they work from.
    FAT_SB_INFO sbi {};
    sbi.uDevNo = dev;
    sbi.iFATn = fi.fatType;
    sbi.iSecPerClus = UINT8(fi.secPerClus);
    sbi.iFATStartSec = offset + fi.rsvdSecCnt;
    sbi.iFATSize = fi.fatSize;
    sbi.iNumFATs = 2;
    sbi.iFAT2StartSec = sbi.iFATStartSec + fi.fatSize;
    sbi.iRootDirStartSec = sbi.iFAT2StartSec + fi.fatSize;
    sbi.iRootDirSecCnt = fi.rootSecCnt;
    sbi.iDataStartSec = sbi.iRootDirStartSec + fi.rootSecCnt;
    sbi.iClusCnt = fi.clusters;

    UINT8 sec[FAT_SECTOR_SIZE];
    // Full format: clear every data sector first and find the bad clusters; the FATs are then
    // written with the bad ones marked, so both copies agree.
    UINT32 rootClus = 2, bad = 0;
    if (INT32 r = writeFats(dev, total, offset, fi); r != 0) { return r; }
    if (opt == 1) {
        std::memset(sec, 0, sizeof sec);
        for (UINT32 c = 2; c < fi.clusters + 2; ++c) {
            for (UINT32 s = 0; s < fi.secPerClus; ++s) {
                const UINT32 n = clusterSector(&sbi, c) + s;
                // Cards get zeros written, other devices are asked to revert the sector; one
                // failure is enough to mark the whole cluster.
                const INT32 r = d->isCard ? writeSector(dev, n, sec) : revertSector(dev, n);
                if (r != 0) {
                    if (fat_set_fat_entry_value(&sbi, c, 0xFFFFFFF7 & endOfChain(&sbi), TRUE) != 0) {
                        return ERR_FAT_WRITE_SEC_FAILED;
                    }
                    ++bad;
                    // Clusters are tried in rising order, so the root moves past each bad one it
                    // meets: with 2 and 3 bad it ends at 4 or beyond.
                    if (fi.fatType == 32 && c == rootClus) { ++rootClus; }
                    break;
                }
            }
        }
        if (rootClus >= fi.clusters + 2) { return ERR_FAT_WRITE_SEC_FAILED; }
    }
    UINT8 label[32];
    buildLabelEntry(vollab, label);
    if (fi.fatType != 32) {
        for (UINT32 s = 0; s < fi.rootSecCnt; ++s) {
            // The zeros are needed: a first byte of 0 ends a directory scan, so entries of an
            // earlier volume do not show.
            std::memset(sec, 0, sizeof sec);
            if (s == 0) { std::memcpy(sec, label, 32); }
            if (INT32 r = writeSector(dev, sbi.iRootDirStartSec + s, sec); r != 0) { return r; }
        }
    } else {
        for (UINT32 s = 0; s < fi.secPerClus; ++s) {
            std::memset(sec, 0, sizeof sec);
            if (s == 0) { std::memcpy(sec, label, 32); }
            if (INT32 r = writeSector(dev, clusterSector(&sbi, rootClus) + s, sec); r != 0) { return r; }
        }
        if (fat_set_fat_entry_value(&sbi, rootClus, endOfChain(&sbi), TRUE) != 0) { return ERR_FAT_WRITE_SEC_FAILED; }
    }
    fat_drop_fat_cache(dev);

    UINT8 boot[FAT_SECTOR_SIZE];
    buildBootSector(fi, total, offset, vollab, oemname, boot);
    if (fi.fatType != 32) { return writeSector(dev, offset, boot); }
    // buildBootSector puts the root at cluster 2, which the scan may have found bad.
    put32(boot + 44, rootClus);
    // Runs downwards so that sector 0 comes last; s is signed because the loop ends at -1. Sectors
    // 6 to 8 repeat 0 to 2 as the backup.
    for (INT32 s = fi.rsvdSecCnt - 1; s >= 0; --s) {
        std::memset(sec, 0, sizeof sec);
        if (s == 0 || s == 6) { std::memcpy(sec, boot, sizeof sec); }
        else if (s == 1 || s == 7) { buildFsInfo(fi.clusters - 1 - bad, sec); }
        else if (s == 2 || s == 8) { sec[510] = 0x55; sec[511] = 0xAA; }
        if (INT32 r = writeSector(dev, offset + UINT32(s), sec); r != 0) { return r; }
    }
    return 0;
}

extern "C" INT32 fs_format(UINT32 dev, UINT8 iFsType, UINT8 iFlag)
{
    if (iFsType != 1) { return ERR_FAT_NOT_SUPPORT; }
    const Device* d = device(dev);
    if (d == nullptr) { return ERR_FAT_PARAM_ERROR; }
    UINT32 blocks = 0, blockSize = 0;
    if (d->ops->get_dev_info(d->handle, &blocks, &blockSize) != 0 || blockSize < FAT_SECTOR_SIZE) {
        return ERR_FAT_PARAM_ERROR;
    }
    const UINT32 sectors = blocks * (blockSize / FAT_SECTOR_SIZE);
    // These values stand for a device that is not a card: it has no partition table and the volume
    // starts at sector 0.
    UINT32 offset = 0, size = sectors;
    if (d->isCard) {
        UINT32 found = 0;
        // A partition is reused only when it lies within the card; the 64-bit sum keeps large
        // numbers in a damaged table from wrapping.
        if (fs_read_mbr(dev, &offset, &found) == 0 && found != 0 && UINT64(offset) + found <= sectors) {
            size = found;
        } else {
            // A new table: one partition of type 0x0C from the offset to the card's end.
            offset = fs_get_partition_offset(sectors);
            if (offset >= sectors) { return ERR_FAT_PARAM_ERROR; }
            size = sectors - offset;
            UINT8 mbr[FAT_SECTOR_SIZE] {};
            UINT8* p = mbr + 446;
            auto chs = [](UINT8* at, UINT32 lba) {
                // 16065 is 255 heads times 63 sectors. Sector 8192 becomes cylinder 0, head 130,
                // sector 3. Cylinders stop at 1023, and their top two bits share a byte with the
                // sector number.
                UINT32 cyl = lba / 16065;
                if (cyl > 1023) { cyl = 1023; }
                at[0] = UINT8(lba % 16065 / 63);
                at[1] = UINT8((lba % 63 + 1) | ((cyl >> 2) & 0xC0));
                at[2] = UINT8(cyl);
            };
            p[0] = 0;
            chs(p + 1, offset);
            p[4] = 0x0C;
            chs(p + 5, sectors - 1);
            put32(p + 8, offset);
            put32(p + 12, size);
            mbr[510] = 0x55; mbr[511] = 0xAA;
            if (writeSector(dev, 0, mbr) != 0) { return ERR_FAT_WRITE_SEC_FAILED; }
            UINT8 zero[FAT_SECTOR_SIZE] {};
            // Clears the gap between the table and the partition, so nothing of an earlier layout
            // remains there.
            for (UINT32 s = 1; s < offset; ++s) {
                if (writeSector(dev, s, zero) != 0) { return ERR_FAT_WRITE_SEC_FAILED; }
            }
        }
    }
    return fat_format(dev, size, offset, kVolumeLabel, kOemName, iFlag);
}
