// Mounting: the card's partition table, the boot sector read into a super block, and the
// query whether a device holds a volume.
#include "fat_internal.h"

namespace fat {
namespace {

constexpr UINT32 kSuperMagic = 0xA1B2C3D4;

// The device's size in sectors; a device that cannot tell is taken as the largest a sector
// number reaches, and its own refusals bound it.
UINT64 deviceBlocks(UINT32 dev)
{
    const Device* d = device(dev);
    UINT32 blocks = 0, blockSize = 0;
    if (d == nullptr || d->ops->get_dev_info(d->handle, &blocks, &blockSize) != 0 || blockSize != FAT_SECTOR_SIZE) {
        return 0x100000000ull;
    }
    return blocks;
}

bool isFatPartitionType(UINT8 t) { return t == 0x01 || t == 0x06 || t == 0x0B || t == 0x0C || t == 0x0E || t == 0x0F; }

// Reads the FSInfo sector of a FAT32 volume and takes its count when it is ours and plausible.
INT32 readFsInfo(FAT_SB_INFO* sbi)
{
    if (sbi->iFSIStartSec == 0 || sbi->iFSIStartSec >= sbi->iRsvdSecCnt) { return 0; }
    UINT8 b[FAT_SECTOR_SIZE];
    if (readSector(sbi->uDevNo, sbi->iHiddSec + sbi->iFSIStartSec, b) != 0) { return ERR_FAT_READ_SEC_FAILED; }
    sbi->iFsiValid = 1;
    if (le32(b) == 0x41615252 && le32(b + 484) == 0x61417272 && b[4] == 1 && b[510] == 0x55 &&
        b[511] == 0xAA && le32(b + 488) <= sbi->iClusCnt) {
        sbi->iFreeCluCnt = le32(b + 488);
        sbi->iNexFreeClus = le32(b + 492);
        sbi->iFreeCnterInitFlag = 1;
    }
    return 0;
}

}  // namespace
}  // namespace fat

using namespace fat;

extern "C" INT32 fs_read_mbr(UINT32 dev, UINT32* pOffset, UINT32* pSize)
{
    UINT8 b[FAT_SECTOR_SIZE];
    if (readSector(dev, 0, b) != 0) { return ERR_FAT_READ_SEC_FAILED; }
    if (b[510] != 0x55 || b[511] != 0xAA) { return ERR_FAT_NOT_FAT; }
    const UINT64 blocks = deviceBlocks(dev);
    for (int i = 0; i < 4; ++i) {
        const UINT8* p = b + 446 + 16 * i;
        if (p[0] != 0x00 && p[0] != 0x80) { continue; }
        INT32 result;
        if (isFatPartitionType(p[4])) { result = 0; }
        else if (p[4] == 0x07) { result = ERR_FAT_NOT_FAT; }
        else { continue; }
        const UINT32 start = le32(p + 8), size = le32(p + 12);
        if (start == 0) { continue; }
        // An entry that starts or ends past the card's end describes no partition of this card.
        if (UINT64(start) + size > blocks) { continue; }
        *pOffset = start;
        *pSize = size;
        if (size != 0) { return result; }
    }
    return ERR_FAT_NOT_FAT;
}

// Parses and checks the boot sector at sector secNo, of a volume that may use `room` sectors
// from there (what its partition and the device hold).
static INT32 fat_read_sb_info(UINT32 dev, UINT32 secNo, UINT64 room, FAT_SB_INFO* sbi)
{
    UINT8 b[FAT_SECTOR_SIZE];
    if (readSector(dev, secNo, b) != 0) { return ERR_FAT_READ_SEC_FAILED; }
    const UINT32 bytesPerSec = le16(b + 11), secPerClus = b[13], rsvd = le16(b + 14), nFats = b[16];
    const UINT32 rootEnt = le16(b + 17), fatSz16 = le16(b + 22), media = b[21];
    const UINT32 total = le16(b + 19) != 0 ? le16(b + 19) : le32(b + 32);
    const UINT32 fatSize = fatSz16 != 0 ? fatSz16 : le32(b + 36);
    if (bytesPerSec != FAT_SECTOR_SIZE || total == 0 || rsvd == 0 || fatSize == 0 || secPerClus == 0 ||
        (secPerClus & (secPerClus - 1)) != 0 || nFats == 0 || media == 0 || b[510] != 0x55 || b[511] != 0xAA) {
        return ERR_FAT_NOT_FAT;
    }
    const bool fat32 = fatSz16 == 0;
    if (fat32 ? rootEnt != 0 : rootEnt < 16) { return ERR_FAT_NOT_FAT; }
    *sbi = FAT_SB_INFO{};
    sbi->uDevNo = dev;
    // Sectors are addressed from where the boot sector was found, whatever its hidden-sector
    // field says (a partition copied elsewhere keeps the old value).
    sbi->iHiddSec = secNo;
    sbi->iRsvdSecCnt = UINT16(rsvd);
    sbi->iSecPerClus = UINT8(secPerClus);
    sbi->iNumFATs = nFats;
    sbi->iFATSize = fatSize;
    sbi->iFATStartSec = sbi->iHiddSec + rsvd;
    sbi->iFAT2StartSec = nFats > 1 ? sbi->iFATStartSec + fatSize : 0;
    sbi->iRootEntCnt = UINT16(rootEnt);
    sbi->iRootDirSecCnt = (rootEnt * 32 + 511) / 512;
    const UINT64 dataStart = UINT64(sbi->iHiddSec) + rsvd + UINT64(nFats) * fatSize + sbi->iRootDirSecCnt;
    if (dataStart >= UINT64(total) + sbi->iHiddSec) { return ERR_FAT_NOT_FAT; }
    sbi->iDataStartSec = UINT32(dataStart);
    sbi->iRootDirStartSec = sbi->iFATStartSec + nFats * fatSize;
    sbi->iDataSec = UINT32(total + sbi->iHiddSec - dataStart);
    sbi->iClusCnt = sbi->iDataSec / secPerClus;
    sbi->iFATn = fat32 ? 32 : sbi->iClusCnt < 4085 ? 12 : sbi->iClusCnt < 65525 ? 16 : 32;
    if (sbi->iFATn == 32 && !fat32) { return ERR_FAT_NOT_SUPPORT; }
    // The table must hold an entry for every cluster; clusters it cannot describe are not used.
    const UINT64 entries = sbi->iFATn == 12 ? UINT64(fatSize) * 512 * 2 / 3 : UINT64(fatSize) * 512 * 8 / sbi->iFATn;
    if (entries < 3) { return ERR_FAT_NOT_FAT; }
    if (sbi->iClusCnt + 2 > entries) { sbi->iClusCnt = UINT32(entries - 2); }
    // A boot sector that claims more than its partition or the card holds (a partition shrunk
    // without its file system, a damaged sector) would have clusters written into the next
    // partition or past the card's end: such a volume is refused, and nothing is written to it.
    // Sectors past the last whole cluster are never used, so only the clusters must fit.
    const UINT64 used = dataStart - sbi->iHiddSec + UINT64(sbi->iClusCnt) * secPerClus;
    if (used > room) { return ERR_FAT_ERROR_CLUSTER; }
    if (fat32) {
        sbi->iFat32RootClus = le32(b + 44);
        sbi->iFSIStartSec = le16(b + 48);
        if (!validCluster(sbi, sbi->iFat32RootClus)) { return ERR_FAT_NOT_FAT; }
        sbi->iRootDirStartSec = clusterSector(sbi, sbi->iFat32RootClus);
    }
    return 0;
}

// The volume of device `dev`: ERR_FAT_NOT_FAT when no file system is recognisable on it.
static INT32 readSuper(super_block* sb, UINT32 dev)
{
    if (sb == nullptr) { return ERR_FAT_PARAM_ERROR; }
    const Device* d = device(dev);
    if (d == nullptr) { return ERR_FAT_PARAM_ERROR; }
    *sb = super_block{};
    const UINT64 blocks = deviceBlocks(dev);
    UINT32 bootSec = 0;
    UINT64 room = blocks;
    if (d->isCard) {
        UINT32 offset = 0, size = 0;
        const INT32 r = fs_read_mbr(dev, &offset, &size);
        if (r == ERR_FAT_READ_SEC_FAILED) { return r; }
        if (r == 0) { bootSec = offset; room = size; }
    }
    INT32 r = fat_read_sb_info(dev, bootSec, room, &sb->u);
    if (r == ERR_FAT_NOT_FAT && d->isCard) {
        // A card without a usable FAT partition may hold its volume from sector 0; a boot
        // sector that could not be read or a volume that was refused says nothing about that.
        if (bootSec != 0) { r = fat_read_sb_info(dev, 0, blocks, &sb->u); }
    }
    if (r == 0 && sb->u.iFATn == 32) { r = readFsInfo(&sb->u); }
    if (r != 0) { *sb = super_block{}; return r; }
    sb->s_dev = dev;
    sb->s_magic = kSuperMagic;
    sb->s_fstype = 1;
    fat_drop_fat_cache(dev);
    return 0;
}

extern "C" INT32 fs_read_super(super_block* sb, UINT32 dev)
{
    const INT32 r = readSuper(sb, dev);
    // A card with no volume the mount could use is reported as its callers know it.
    const Device* d = device(dev);
    return r == ERR_FAT_NOT_FAT && d != nullptr && d->isCard ? ERR_FAT_PARAM_ERROR : r;
}

extern "C" INT32 fat_is_formated(super_block* sb)
{
    if (sb == nullptr || sb->s_magic != kSuperMagic) { return ERR_FAT_PARAM_ERROR; }
    UINT8 b[FAT_SECTOR_SIZE];
    if (readSector(sb->s_dev, sb->u.iFATStartSec, b) != 0) { return ERR_FAT_READ_SEC_FAILED; }
    if (sb->u.iFATn == 16 || sb->u.iFATn == 32) { return ERR_FAT_HAS_FORMATED; }
    if (sb->u.iFATn != 12) { return ERR_FAT_NOT_SUPPORT; }
    return (b[0] != 0 || b[1] != 0) ? ERR_FAT_HAS_FORMATED : ERR_FAT_NOT_FORMATED;
}

extern "C" INT32 fs_has_formated(UINT32 dev)
{
    super_block sb;
    // Only a device without a recognisable volume is not formatted: one that could not be
    // read, or whose volume is refused, reports why, so that nobody formats over its data.
    const INT32 r = readSuper(&sb, dev);
    if (r == ERR_FAT_NOT_FAT) { return ERR_FAT_NOT_FORMATED; }
    if (r != 0) { return r; }
    return fat_is_formated(&sb);
}

extern "C" INT32 fat_get_volume_size(super_block* sb, UINT64* pTotal, UINT64* pFree)
{
    if (sb == nullptr || pTotal == nullptr || pFree == nullptr) { return ERR_FAT_PARAM_ERROR; }
    UINT32 freeClus = 0;
    if (INT32 r = fat_stat_free_cluster(&sb->u, &freeClus); r != 0) { return r; }
    const UINT64 clusterBytes = UINT64(sb->u.iSecPerClus) * FAT_SECTOR_SIZE;
    *pTotal = UINT64(sb->u.iClusCnt) * clusterBytes;
    *pFree = UINT64(freeClus) * clusterBytes;
    return 0;
}
