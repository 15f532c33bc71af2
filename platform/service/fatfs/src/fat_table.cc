// The allocation table through a one-sector cache per device (two sectors for FAT12, whose
// entries may cross a sector end). Every change reaches each copy of the table.
#include <array>

#include "fat_internal.h"

namespace fat {
namespace {

// A write-back window onto one device's table. load sets iSecNum and fills szSecBuf; code that
// then alters the buffer must set iDirty, or the change is lost when the window moves to another
// sector.
struct FatCache {
    UINT32 iSecNum;            // FAT sector held, relative to the first FAT; kNone: none
    UINT32 iDirty;
    // FAT12 cluster 341 starts at byte 341 + 170 = 511, so its second byte lies in the next
    // sector.
    UINT8 szSecBuf[2 * FAT_SECTOR_SIZE];
};
constexpr UINT32 kNone = 0xFFFFFFFF;
// Indexed by device number, so element 0 goes unused. Sector 0 is a real sector, hence the slots
// start at kNone: a zeroed one would pass for holding it.
std::array<FatCache, FAT_MAX_DEVICES + 1> g_FatCache = [] {
    std::array<FatCache, FAT_MAX_DEVICES + 1> a {};
    for (FatCache& c : a) { c.iSecNum = kNone; }
    return a;
}();

// The device's FAT cache, nullptr for a number no device has.
FatCache* fat_get_fat_cache(UINT32 iDevNo)
{
    return (iDevNo == 0 || iDevNo > FAT_MAX_DEVICES) ? nullptr : &g_FatCache[iDevNo];
}

UINT32 sectorsHeld(const FAT_SB_INFO* sbi, UINT32 rel)
{
    // The last sector is held alone, as what follows it is not part of this copy. With iFATSize 9,
    // rel 7 gives 2 and rel 8 gives 1.
    return (sbi->iFATn == 12 && rel + 1 < sbi->iFATSize) ? 2 : 1;
}

// Writes the window to the same place in each copy: with the table at sector 1 and 9 sectors long,
// a one-sector window 2 goes to sectors 3 and 12.
INT32 writeBack(FAT_SB_INFO* sbi, FatCache* c)
{
    if (c->iDirty == 0 || c->iSecNum == kNone) { return 0; }
    const UINT32 n = sectorsHeld(sbi, c->iSecNum);
    for (UINT32 copy = 0; copy < sbi->iNumFATs; ++copy) {
        for (UINT32 i = 0; i < n; ++i) {
            const UINT32 sec = sbi->iFATStartSec + copy * sbi->iFATSize + c->iSecNum + i;
            if (writeSector(sbi->uDevNo, sec, c->szSecBuf + i * FAT_SECTOR_SIZE) != 0) {
                return ERR_FAT_WRITE_SEC_FAILED;
            }
        }
    }
    // Cleared only once every copy is written, so after a failure the window stays dirty and the
    // next call writes all the copies again.
    c->iDirty = 0;
    return 0;
}

// Keeps the FSInfo sector in step with the count and hint we hold.
INT32 updateFsInfo(FAT_SB_INFO* sbi)
{
    if (sbi->iFATn != 32 || sbi->iFsiValid == 0) { return 0; }
    // A count we do not hold is written as unknown rather than left stale.
    const bool known = sbi->iFreeCnterInitFlag != 0;
    const UINT32 freeCount = known ? sbi->iFreeCluCnt : 0xFFFFFFFF;
    const UINT32 hint = known ? sbi->iNexFreeClus : 0xFFFFFFFF;
    UINT8 b[FAT_SECTOR_SIZE];
    const UINT32 sec = sbi->iHiddSec + sbi->iFSIStartSec;
    if (readSector(sbi->uDevNo, sec, b) != 0) { return ERR_FAT_READ_SEC_FAILED; }
    if (le32(b + 488) == freeCount && le32(b + 492) == hint && b[4] == 1) { return 0; }
    put32(b, 0x41615252);
    b[4] = 1;
    put32(b + 484, 0x61417272);
    put32(b + 488, freeCount);
    put32(b + 492, hint);
    b[510] = 0x55; b[511] = 0xAA;
    return writeSector(sbi->uDevNo, sec, b);
}

// Loads the FAT sector that holds byte `offset` of the table.
INT32 load(FAT_SB_INFO* sbi, UINT32 offset, FatCache** out)
{
    FatCache* c = fat_get_fat_cache(sbi->uDevNo);
    if (c == nullptr || device(sbi->uDevNo) == nullptr) { return ERR_FAT_CACHE_IS_NULL; }
    const UINT32 rel = offset / FAT_SECTOR_SIZE;
    if (c->iSecNum != rel) {
        if (writeBack(sbi, c) != 0) { return ERR_FAT_READ_SEC_FAILED; }
        // Set before the buffer is touched, so a read that fails halfway leaves an empty window
        // and not a half-filled one under the old number.
        c->iSecNum = kNone;
        const UINT32 n = sectorsHeld(sbi, rel);
        std::memset(c->szSecBuf, 0, sizeof c->szSecBuf);
        for (UINT32 i = 0; i < n; ++i) {
            if (readSector(sbi->uDevNo, sbi->iFATStartSec + rel + i, c->szSecBuf + i * FAT_SECTOR_SIZE) != 0) {
                return ERR_FAT_READ_SEC_FAILED;
            }
        }
        c->iSecNum = rel;
        c->iDirty = 0;
    }
    *out = c;
    return 0;
}

UINT32 entryOffset(const FAT_SB_INFO* sbi, UINT32 clu)
{
    return sbi->iFATn == 12 ? clu + clu / 2 : clu * (sbi->iFATn / 8);
}

// The entry's raw value (FAT32: all 32 bits).
INT32 readRaw(FAT_SB_INFO* sbi, UINT32 clu, UINT32* value)
{
    FatCache* c;
    const UINT32 off = entryOffset(sbi, clu);
    if (INT32 r = load(sbi, off, &c); r != 0) { return r; }
    const UINT8* p = c->szSecBuf + off % FAT_SECTOR_SIZE;
    // Two FAT12 entries share three bytes. With BC 3A 12 at byte 3, cluster 2 reads 0x3ABC and
    // keeps 0xABC; cluster 3 reads 0x123A from byte 4 and shifts it to 0x123.
    if (sbi->iFATn == 12) { *value = (clu & 1) ? le16(p) >> 4 : le16(p) & 0xFFF; }
    else if (sbi->iFATn == 16) { *value = le16(p); }
    else { *value = le32(p); }
    return 0;
}

}  // namespace
}  // namespace fat

using namespace fat;

// Forgets the window without writing it: pending changes are discarded. Call fat_synch_fat_cache
// first if they must be kept.
extern "C" void fat_drop_fat_cache(UINT32 dev)
{
    if (dev == 0 || dev > FAT_MAX_DEVICES) { return; }
    g_FatCache[dev].iSecNum = kNone;
    g_FatCache[dev].iDirty = 0;
}

// End marks start at 0xFF8, 0xFFF8 or 0x0FFFFFF8; the bad-cluster mark one below is not an end.
// The top four bits of a FAT32 entry are reserved, so they are masked off.
extern "C" BOOL fat_is_last_cluster(const FAT_SB_INFO* sbi, UINT32 v)
{
    if (sbi->iFATn == 12) { return v > 0xFF7; }
    if (sbi->iFATn == 16) { return v > 0xFFF7; }
    return (v & 0x0FFFFFFF) > 0x0FFFFFF7;
}

extern "C" INT32 fat_get_fat_entry_value(FAT_SB_INFO* sbi, UINT32 clu, UINT32* value)
{
    if (sbi == nullptr || value == nullptr) { return ERR_FAT_PARAM_ERROR; }
    if (!validCluster(sbi, clu)) { return ERR_FAT_ERROR_CLUSTER; }
    if (INT32 r = readRaw(sbi, clu, value); r != 0) { return r; }
    if (sbi->iFATn == 32) { *value &= 0x0FFFFFFF; }
    return 0;
}

// The result can still be 0, a bad-cluster mark or a number out of range, so walkers test it
// before following it. Longer loops go unnoticed here; chainLength finds those.
extern "C" INT32 fat_get_next_cluster(FAT_SB_INFO* sbi, UINT32 clu, UINT32* next)
{
    if (INT32 r = fat_get_fat_entry_value(sbi, clu, next); r != 0) { return r; }
    if (*next == clu) { *next = endOfChain(sbi); }      // a cluster that names itself ends the chain
    return 0;
}

// Changes the entry in the window and keeps the free count in step. With bSynchFlag FALSE the
// change waits in memory until the window moves or is synced, so chain operations can make many
// changes and sync once.
extern "C" INT32 fat_set_fat_entry_value(FAT_SB_INFO* sbi, UINT32 clu, UINT32 value, BOOL bSynchFlag)
{
    if (sbi == nullptr) { return ERR_FAT_PARAM_ERROR; }
    if (!validCluster(sbi, clu)) { return ERR_FAT_ERROR_CLUSTER; }
    FatCache* c;
    const UINT32 off = entryOffset(sbi, clu);
    if (INT32 r = load(sbi, off, &c); r != 0) { return r; }
    UINT8* p = c->szSecBuf + off % FAT_SECTOR_SIZE;
    UINT32 old;
    if (sbi->iFATn == 12) {
        const UINT16 w = le16(p);
        value &= 0xFFF;
        old = (clu & 1) ? w >> 4 : w & 0xFFF;
        // The word also holds half a byte of the neighbouring entry, which must survive: for an
        // odd cluster, 0x123A set to 0xFFF becomes 0xFFFA.
        put16(p, (clu & 1) ? (w & 0x000F) | (value << 4) : (w & 0xF000) | value);
    } else if (sbi->iFATn == 16) {
        value &= 0xFFFF;
        old = le16(p);
        put16(p, value);
    } else {
        value &= 0x0FFFFFFF;
        const UINT32 w = le32(p);
        old = w & 0x0FFFFFFF;
        put32(p, (w & 0xF0000000) | value);
    }
    c->iDirty = 1;
    if (sbi->iFreeCnterInitFlag != 0) {
        if (old == 0 && value != 0) {
            // An allocation while the count says none are free proves the count wrong. It is given
            // up, not wrapped below zero, and fat_stat_free_cluster counts afresh. A count above
            // iClusCnt is dropped likewise.
            if (sbi->iFreeCluCnt == 0) { sbi->iFreeCnterInitFlag = 0; }
            else { --sbi->iFreeCluCnt; }
        } else if (old != 0 && value == 0) {
            if (++sbi->iFreeCluCnt > sbi->iClusCnt) { sbi->iFreeCnterInitFlag = 0; }
        }
    }
    return bSynchFlag ? fat_synch_fat_cache(sbi) : 0;
}

extern "C" INT32 fat_synch_fat_cache(FAT_SB_INFO* sbi)
{
    FatCache* c = sbi != nullptr ? fat_get_fat_cache(sbi->uDevNo) : nullptr;
    if (c == nullptr) { return ERR_FAT_CACHE_IS_NULL; }
    // Read before writeBack clears it. FSInfo follows the table, and only when there was something
    // to write, so syncing a clean window costs no disk access.
    const bool wasDirty = c->iDirty != 0;
    if (INT32 r = writeBack(sbi, c); r != 0) { return r; }
    if (wasDirty && updateFsInfo(sbi) != 0) { return ERR_FAT_WRITE_SEC_FAILED; }
    return 0;
}

extern "C" INT32 fat_stat_free_cluster(FAT_SB_INFO* sbi, UINT32* piFreeCluNum)
{
    if (sbi == nullptr || piFreeCluNum == nullptr) { return ERR_FAT_PARAM_ERROR; }
    if (sbi->iFreeCnterInitFlag == 0) {
        UINT32 n = 0;
        for (UINT32 clu = 2; clu <= sbi->iClusCnt + 1; ++clu) {
            UINT32 v;
            if (INT32 r = readRaw(sbi, clu, &v); r != 0) { return r; }
            if (v == 0) { ++n; }
        }
        sbi->iFreeCluCnt = n;
        sbi->iFreeCnterInitFlag = 1;
    }
    *piFreeCluNum = sbi->iFreeCluCnt;
    return 0;
}

// Scans from `start` (wrapping at the last cluster) for a free entry other than `skip`.
static INT32 scanFree(FAT_SB_INFO* sbi, UINT32 start, UINT32 skip, UINT32* found)
{
    // Looks at each cluster once at most: with iClusCnt 100 and start 100 the order is 100, 101, 2
    // and on to 99. start must itself be in range. A skip of 0 excludes nothing, as clusters are
    // numbered from 2.
    UINT32 clu = start;
    for (UINT32 n = 0; n < sbi->iClusCnt; ++n) {
        UINT32 v;
        if (INT32 r = readRaw(sbi, clu, &v); r != 0) { return r; }
        if (v == 0 && clu != skip) { *found = clu; return 0; }
        clu = clu == sbi->iClusCnt + 1 ? 2 : clu + 1;
    }
    return ERR_FAT_DISK_FULL;
}

// Finds a cluster but does not claim it: the entry stays 0 until the caller sets it, which must
// happen before the next request.
extern "C" INT32 fat_get_free_cluster(FAT_SB_INFO* sbi, UINT32 iPreClu, UINT32* pFreeClu)
{
    if (sbi == nullptr || pFreeClu == nullptr) { return ERR_FAT_PARAM_ERROR; }
    if (sbi->iFreeCnterInitFlag != 0 && sbi->iFreeCluCnt == 0) { return ERR_FAT_DISK_FULL; }
    UINT32 start = validCluster(sbi, iPreClu) ? iPreClu : 2;
    if (sbi->iFATn == 32 && sbi->iFreeCnterInitFlag != 0 && validCluster(sbi, sbi->iNexFreeClus)) {
        start = sbi->iNexFreeClus;
    }
    if (INT32 r = scanFree(sbi, start, 0, pFreeClu); r != 0) { return r; }
    if (sbi->iFATn == 32 && sbi->iFreeCnterInitFlag != 0) {
        UINT32 next = 0xFFFFFFFF;
        // Looks ahead for the next hint, passing over the cluster just found, whose entry still
        // reads 0. With a count of 1 that cluster is the last free one, and the hint becomes
        // unknown.
        if (sbi->iFreeCluCnt > 1 && scanFree(sbi, *pFreeClu == sbi->iClusCnt + 1 ? 2 : *pFreeClu + 1, *pFreeClu, &next) != 0) {
            next = 0xFFFFFFFF;
        }
        sbi->iNexFreeClus = next;
    }
    return 0;
}

extern "C" INT32 fat_delete_fatentries(FAT_SB_INFO* sbi, UINT32 clu)
{
    if (sbi == nullptr) { return ERR_FAT_PARAM_ERROR; }
    if (!validCluster(sbi, clu)) { return ERR_FAT_ERROR_CLUSTER; }
    const Device* d = device(sbi->uDevNo);
    // The step limit bounds the walk on a damaged chain. A loop ends sooner: in 5, 6, 5 the second
    // visit to 5 reads 0 and stops.
    for (UINT32 steps = 0; steps <= sbi->iClusCnt && validCluster(sbi, clu); ++steps) {
        UINT32 next;
        if (INT32 r = fat_get_fat_entry_value(sbi, clu, &next); r != 0) { return r; }
        if (next == 0) { break; }                       // already free: a chain cut short
        if (INT32 r = fat_set_fat_entry_value(sbi, clu, 0, FALSE); r != 0) { return r; }
        if (d != nullptr && !d->isCard && d->ops->brevert != nullptr) {
            // The result is ignored: the entry is already cleared, whether or not the blocks could
            // be dropped.
            for (UINT32 s = 0; s < sbi->iSecPerClus; ++s) { (void)fat_revert_cluster(sbi, clu, s); }
        }
        if (fat_is_last_cluster(sbi, next) || next == clu) { break; }
        clu = next;
    }
    return fat_synch_fat_cache(sbi);
}

extern "C" INT32 fat_trunc_chain(FAT_SB_INFO* sbi, UINT32 first, UINT32 keep)
{
    if (keep == 0) { return fat_delete_fatentries(sbi, first); }
    UINT32 clu = first;
    // keep counts clusters, so keep - 1 links are followed. For 10, 11, 12, 13 with keep 3, clu
    // stops at 12, which gets the end mark, and 13 is freed.
    for (UINT32 i = 1; i < keep; ++i) {
        UINT32 next;
        if (INT32 r = fat_get_next_cluster(sbi, clu, &next); r != 0) { return r; }
        if (fat_is_last_cluster(sbi, next) || !validCluster(sbi, next)) { return 0; }   // already short enough
        clu = next;
    }
    UINT32 rest;
    if (INT32 r = fat_get_next_cluster(sbi, clu, &rest); r != 0) { return r; }
    // The kept part is closed before the rest is freed, so it does not lead into free clusters
    // even if freeing fails. rest was read first because this overwrites the link.
    if (INT32 r = fat_set_fat_entry_value(sbi, clu, endOfChain(sbi), FALSE); r != 0) { return r; }
    if (validCluster(sbi, rest) && rest != clu) { return fat_delete_fatentries(sbi, rest); }
    return fat_synch_fat_cache(sbi);
}

extern "C" INT32 fat_read_cluster(FAT_SB_INFO* sbi, UINT32 clu, UINT32 offset, UINT8* secbuf)
{
    if (sbi == nullptr || secbuf == nullptr) { return ERR_FAT_PARAM_ERROR; }
    if (!validCluster(sbi, clu) || offset >= sbi->iSecPerClus) { return ERR_FAT_ERROR_CLUSTER; }
    return readSector(sbi->uDevNo, clusterSector(sbi, clu) + offset, secbuf);
}

// A flash partition drops the blocks of a freed cluster, so its store need not keep them.
extern "C" INT32 fat_revert_cluster(FAT_SB_INFO* sbi, UINT32 clu, UINT32 offset)
{
    if (sbi == nullptr) { return ERR_FAT_PARAM_ERROR; }
    if (!validCluster(sbi, clu) || offset >= sbi->iSecPerClus) { return ERR_FAT_ERROR_CLUSTER; }
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (revertSector(sbi->uDevNo, clusterSector(sbi, clu) + offset) == 0) { return 0; }
    }
    return ERR_FAT_REVERT_FAILED;
}

extern "C" INT32 fat_write_cluster(FAT_SB_INFO* sbi, UINT32 clu, UINT32 offset, UINT8* secbuf)
{
    if (sbi == nullptr || secbuf == nullptr) { return ERR_FAT_PARAM_ERROR; }
    if (!validCluster(sbi, clu) || offset >= sbi->iSecPerClus) { return ERR_FAT_ERROR_CLUSTER; }
    // Up to four tries are made before the error is reported.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (writeSector(sbi->uDevNo, clusterSector(sbi, clu) + offset, secbuf) == 0) { return 0; }
    }
    return ERR_FAT_WRITE_SEC_FAILED;
}

namespace fat {

// The successor of clu; *end when the chain stops at clu.
static INT32 successor(FAT_SB_INFO* sbi, UINT32 clu, UINT32* next, bool* end)
{
    if (INT32 r = fat_get_next_cluster(sbi, clu, next); r != 0) { return r; }
    *end = fat_is_last_cluster(sbi, *next) || !validCluster(sbi, *next);
    return 0;
}

// Brent's cycle search: the hare walks the chain while the tortoise waits at the hare's
// positions 1, 3, 7, ...; no memory per cluster, so it serves volumes of any size. A repeat
// among the first `cap` clusters is met within 3 × cap + 3 steps.
INT32 chainLength(FAT_SB_INFO* sbi, UINT32 first, UINT32 cap, UINT32* length, bool* loops)
{
    *loops = false;
    *length = 0;
    if (cap == 0 || !validCluster(sbi, first)) { return 0; }
    const UINT64 maxWalked = 3 * UINT64(cap) + 3;
    UINT32 tortoise = first, hare = first, next;
    UINT64 walked = 1, power = 1, lambda = 0;
    bool end;
    do {
        if (walked >= maxWalked) { *length = cap; return 0; }
        // In 5, 6, 7, 6 the tortoise moves to 6 on the second pass; two steps later the hare is at
        // 6 again, giving lambda 2.
        if (lambda == power) { tortoise = hare; power *= 2; lambda = 0; }
        if (INT32 r = successor(sbi, hare, &next, &end); r != 0) { return r; }
        if (end) { *length = UINT32(std::min<UINT64>(walked, cap)); return 0; }
        hare = next;
        ++walked;
        ++lambda;
    } while (hare != tortoise);
    // The loop is lambda long; the clusters before it (mu) are found by walking two cursors
    // lambda apart from the start until they meet at the loop's first cluster.
    UINT32 a = first, b = first;
    for (UINT64 i = 0; i < lambda; ++i) {
        if (INT32 r = successor(sbi, b, &b, &end); r != 0) { return r; }
    }
    // In the chain 5, 6, 7, 6, b starts here at 7 and a at 5; one step brings both to 6, so mu is
    // 1. The 3 distinct clusters count as a loop only if cap is at least 3.
    UINT64 mu = 0;
    while (a != b) {
        if (INT32 r = successor(sbi, a, &a, &end); r != 0) { return r; }
        if (INT32 r = successor(sbi, b, &b, &end); r != 0) { return r; }
        ++mu;
    }
    *loops = mu + lambda <= cap;
    *length = UINT32(std::min<UINT64>(mu + lambda, cap));
    return 0;
}

INT32 zeroCluster(FAT_SB_INFO* sbi, UINT32 clu)
{
    UINT8 zero[FAT_SECTOR_SIZE] {};
    // Goes through fat_write_cluster and so gets its retries; a failure stops there and leaves the
    // later sectors as they were.
    for (UINT32 s = 0; s < sbi->iSecPerClus; ++s) {
        if (INT32 r = fat_write_cluster(sbi, clu, s, zero); r != 0) { return r; }
    }
    return 0;
}
}  // namespace fat
