// The disk check run on a volume before it is mounted: every chain reached from the directory
// tree is followed and cut where it loops, crosses another or runs past its file's size;
// entries that name impossible clusters are deleted; clusters no entry reaches are freed.
#include <array>

#include "fat_slots.h"

namespace fat {
namespace {

enum : UINT8 { kUnused = 0, kUsed = 1, kLast = 2 };
// One byte per cluster: the check serves the flash partitions' small volumes.
constexpr UINT32 kMapCapacity = 65536 + 2;
std::array<UINT8, kMapCapacity> g_usage;

struct Pending {               // long-name parts before the entry in hand
    UINT32 n = 0;
    UINT32 sec[20];
    UINT16 off[20];
    UINT8 first = 0;           // the first part's order byte
    UINT8 sum = 0;
    bool ordered = true;       // each part carries the next lower order and the same checksum
    UINT8 lastOrd = 0;

    void add(const UINT8* s, UINT32 at, UINT16 o)
    {
        const UINT8 ord = s[0] & 0x3F;
        if (n == 0) { first = s[0]; sum = s[13]; ordered = (s[0] & kLastLongPart) != 0; }
        else { ordered = ordered && ord + 1 == lastOrd && s[13] == sum; }
        lastOrd = ord;
        sec[n] = at;
        off[n] = o;
        ++n;
    }
    // The parts form the long name of this short entry.
    bool belongsTo(const UINT8* shortEntry) const
    {
        return ordered && lastOrd == 1 && (first & 0x3F) == n && fat_checksum(shortEntry) == sum;
    }
};

// "." and ".." only: other names may begin with a dot too.
bool isDotEntry(const UINT8* s)
{
    return std::memcmp(s, ".          ", 11) == 0 || std::memcmp(s, "..         ", 11) == 0;
}

// Set when a directory lay deeper than the walk goes: its clusters were not reached.
bool g_walkCut = false;

INT32 markFree(UINT32 dev, UINT32 sec, UINT16 off)
{
    UINT8 b[FAT_SECTOR_SIZE];
    if (readSector(dev, sec, b) != 0) { return ERR_FAT_READ_SEC_FAILED; }
    b[off] = kEntryFree;
    return writeSector(dev, sec, b);
}

// Frees long-name parts; those in the walker's sector (where slot s lies, unless s is null)
// are changed there.
INT32 fat_set_dentry(const Pending& parts, UINT8* s, UINT32 sec, UINT16 off, SlotWalker& w)
{
    for (UINT32 i = 0; i < parts.n; ++i) {
        if (s != nullptr && parts.sec[i] == sec) {
            s[INT32(parts.off[i]) - INT32(off)] = kEntryFree;
            w.markDirty();
        } else if (INT32 e = markFree(w.device(), parts.sec[i], parts.off[i]); e != 0) {
            return e;
        }
    }
    return 0;
}

// Follows a chain from clu, marking it; keeps at most `limit` clusters. Returns clusters kept.
INT32 followChain(FAT_SB_INFO* sbi, UINT32 clu, UINT32 limit)
{
    UINT32 count = 1;
    for (;;) {
        g_usage[clu] = kUsed;
        UINT32 next;
        if (INT32 r = fat_get_fat_entry_value(sbi, clu, &next); r != 0) { return r; }
        if (fat_is_last_cluster(sbi, next)) { break; }
        if (count == limit || !validCluster(sbi, next) || g_usage[next] != kUnused || next == clu) {
            if (INT32 r = fat_set_fat_entry_value(sbi, clu, endOfChain(sbi), FALSE); r != 0) { return r; }
            break;
        }
        clu = next;
        ++count;
    }
    g_usage[clu] = kLast;
    return INT32(count);
}

INT32 checkDir(super_block* sb, UINT32 dirClus, UINT32 depth)
{
    FAT_SB_INFO* sbi = &sb->u;
    const UINT32 cb = UINT32(sbi->iSecPerClus) * FAT_SECTOR_SIZE;
    SlotWalker w(sb, dirClus);
    Pending parts;
    UINT8* s;
    UINT32 sec;
    UINT16 off;
    INT32 r;
    while ((r = w.next(&s, &sec, &off)) == 1) {
        const bool isPart = s[0] != kEntryEnd && s[0] != kEntryFree && (s[DIR_Attr] & 0x3F) == FAT_ATTR_LONG_NAME;
        // Parts that no short entry follows (a cut between writing a group's slots) go.
        if (parts.n > 0 && (!isPart || (s[0] & kLastLongPart) != 0 || parts.n == 20)) {
            const bool owned = !isPart && s[0] != kEntryEnd && s[0] != kEntryFree && parts.belongsTo(s);
            if (!owned) {
                if (INT32 e = fat_set_dentry(parts, s, sec, off, w); e != 0) { return e; }
                parts.n = 0;
            }
        }
        if (s[0] == kEntryEnd) { break; }
        if (s[0] == kEntryFree) { continue; }
        if (isPart) { parts.add(s, sec, off); continue; }
        const Pending group = parts;
        parts.n = 0;
        if ((s[DIR_Attr] & FAT_ATTR_VOLUME) != 0 || s[0] == 0x05 || isDotEntry(s)) { continue; }
        const bool isDir = (s[DIR_Attr] & FAT_ATTR_DIR) != 0;
        const UINT32 clu = fat_entry_cluster(s);
        const UINT32 size = fat_entry_size(s);
        if (clu == 0 && !isDir) {                              // an empty file holds no byte
            if (size != 0) {
                put32(s + DIR_FileSize, 0);
                w.markDirty();
            }
            continue;
        }
        if (clu == 0 || !validCluster(sbi, clu) || g_usage[clu] != kUnused || (!isDir && size == 0)) {
            if (!isDir && size == 0 && validCluster(sbi, clu) && g_usage[clu] == kUnused) {
                setEntryCluster(s, 0);                         // clusters no byte of the file uses
            } else {
                s[0] = kEntryFree;
                if (INT32 e = fat_set_dentry(group, s, sec, off, w); e != 0) { return e; }
            }
            w.markDirty();
            continue;
        }
        const UINT32 limit = isDir ? 0xFFFFFFFF : (size + cb - 1) / cb;
        const INT32 kept = followChain(sbi, clu, limit);
        if (kept < 0) { return kept; }
        if (!isDir && UINT64(UINT32(kept)) * cb < size) {
            put32(s + DIR_FileSize, UINT32(kept) * cb);
            w.markDirty();
        }
        if (isDir && depth + 1 >= FAT_DIR_DEPTH) { g_walkCut = true; }
        if (isDir && depth + 1 < FAT_DIR_DEPTH) {
            if (INT32 e = w.flush(); e != 0) { return e; }
            if (INT32 e = checkDir(sb, clu, depth + 1); e != 0) { return e; }
        }
    }
    if (r < 0) { return r; }
    if (INT32 e = w.flush(); e != 0) { return e; }
    // Parts at the end of the storage lost their short entry, to a chain cut above or here.
    return fat_set_dentry(parts, nullptr, 0, 0, w);
}

// A cut between the writes of one FAT sector's copies leaves them different: the first wins.
INT32 mirrorFats(FAT_SB_INFO* sbi)
{
    UINT8 one[FAT_SECTOR_SIZE], other[FAT_SECTOR_SIZE];
    for (UINT32 s = 0; s < sbi->iFATSize; ++s) {
        if (readSector(sbi->uDevNo, sbi->iFATStartSec + s, one) != 0) { return ERR_FAT_READ_SEC_FAILED; }
        for (UINT32 copy = 1; copy < sbi->iNumFATs; ++copy) {
            const UINT32 at = sbi->iFATStartSec + copy * sbi->iFATSize + s;
            if (readSector(sbi->uDevNo, at, other) != 0) { return ERR_FAT_READ_SEC_FAILED; }
            if (std::memcmp(one, other, sizeof one) != 0 && writeSector(sbi->uDevNo, at, one) != 0) {
                return ERR_FAT_WRITE_SEC_FAILED;
            }
        }
    }
    return 0;
}

}  // namespace
}  // namespace fat

using namespace fat;

extern "C" INT32 fat_scan_disk(super_block* sb)
{
    if (sb == nullptr || sb->s_fstype != 1) { return ERR_FAT_PARAM_ERROR; }
    FAT_SB_INFO* sbi = &sb->u;
    if (sbi->iClusCnt + 2 > kMapCapacity) { return ERR_FAT_PARAM_ERROR; }
    std::fill(g_usage.begin(), g_usage.begin() + sbi->iClusCnt + 2, kUnused);
    g_walkCut = false;
    if (sbi->iFATn == 32 && followChain(sbi, sbi->iFat32RootClus, 0xFFFFFFFF) < 0) { return ERR_FAT_READ_SEC_FAILED; }
    if (INT32 r = checkDir(sb, fat_root_dir(sb).clus, 0); r != 0) { return r; }
    if (INT32 r = fat_set_fat_entry_all(sbi, g_usage.data(), sbi->iClusCnt); r != 0) { return r; }
    if (INT32 r = fat_synch_fat_cache(sbi); r != 0) { return r; }
    return mirrorFats(sbi);
}

extern "C" INT32 fat_set_fat_entry_all(FAT_SB_INFO* sbi, UINT8* pFat, UINT32 iClusCount)
{
    if (sbi == nullptr || pFat == nullptr) { return ERR_FAT_PARAM_ERROR; }
    const UINT32 bad = 0x0FFFFFF7 & endOfChain(sbi);
    for (UINT32 clu = 2; clu <= iClusCount + 1 && validCluster(sbi, clu); ++clu) {
        UINT32 v;
        if (INT32 r = fat_get_fat_entry_value(sbi, clu, &v); r != 0) { return r; }
        // Clusters unreached because the tree went deeper than the walk are not lost: kept.
        if (pFat[clu] == kUnused && v != 0 && v != bad && !g_walkCut) {
            if (INT32 r = fat_set_fat_entry_value(sbi, clu, 0, FALSE); r != 0) { return r; }
        } else if (pFat[clu] == kLast && !fat_is_last_cluster(sbi, v)) {
            if (INT32 r = fat_set_fat_entry_value(sbi, clu, endOfChain(sbi), FALSE); r != 0) { return r; }
        }
    }
    return 0;
}
