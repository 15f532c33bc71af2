// Virtual blocks: the map, reads, writes and the write position.
#include "vds_store.h"

namespace vds {

// Enters position (sn, pbn) as the copy of vbn. If another usable copy is entered already, the
// versions decide and the loser is marked invalid on the flash: with version 7 entered, a newcomer
// of version 6 is invalidated and the map stays. On equal versions, or when a descriptor cannot be
// read, the newcomer takes the entry.
INT32 setMT(UINT32 p, UINT16 vbn, UINT32 sn, UINT32 pbn)
{
    Partition& part = g.part[p];
    if (vbn >= part.vbCount) { return ERR_VDS_PARAM; }
    const UINT16 oldSn = part.mapSn[vbn], oldPbn = part.mapPbn[vbn];
    // No comparison is needed when the entry is empty, is this same position, or points to a
    // sector that is neither dirty nor current in this partition. The last case lets a
    // collection's copies replace entries of the sector being collected, whose blocks go with its
    // erase.
    const bool take = oldSn == kNone || (oldSn == sn && oldPbn == pbn) || oldSn >= g.nSectors ||
                      g.sect[oldSn].part != p || (g.sect[oldSn].role != Role::Dirty && g.sect[oldSn].role != Role::Current);
    if (!take) {
        Pbd oldD, newD;
        if (readPbd(oldSn, oldPbn, &oldD) == 0 && readPbd(sn, pbn, &newD) == 0 && oldD.version > newD.version) {
            return setPbStatus(sn, pbn, kPbInvalid);          // the entered copy is the older one
        }
        (void)setPbStatus(oldSn, oldPbn, kPbInvalid);
    }
    part.mapSn[vbn] = UINT16(sn);
    part.mapPbn[vbn] = UINT16(pbn);
    return 0;
}

// Enters the sector's sound blocks in the map and returns how many positions are used. Positions
// fill from 0 upwards, so the first free one ends the scan: five written blocks give 5 even if two
// of them are invalid. The collector compares this result with the number of blocks it copied.
INT32 scanSector(UINT32 p, UINT32 sn)
{
    UINT8 data[VDS_BLOCK_SIZE];
    for (UINT32 i = 0; i < g.n; ++i) {
        Pbd d;
        if (readPbd(sn, i, &d) != 0) { return ERR_VDS_SCAN; }
        if (d.status == kPbFree) { return INT32(i); }
        if (!live(d.status)) { continue; }
        // A block whose descriptor or data was cut short never counts: its older copy stays.
        if (d.vbn >= g.part[p].vbCount || readBlock(sn, i, data) != 0 || vds_CRC32(data, VDS_BLOCK_SIZE) != d.pbCrc) {
            (void)setPbStatus(sn, i, kPbInvalid);
            continue;
        }
        if (setMT(p, d.vbn, sn, i) != 0) { return ERR_VDS_SCAN; }
    }
    return INT32(g.n);
}

// Reserves the next position for a write. A sector's pos is the last position handed out, kNone
// while it has none, and it moves before the write, so a failed write uses its position up. With
// g.n at 60 and pos at 59 the sector is retired as dirty, a free one is opened, and the next pass
// returns its position 0. The further pass is for a collection that had to make room first.
INT32 currentPos(UINT32 p, UINT32* sn, UINT32* pbn)
{
    for (int attempt = 0; attempt < 3; ++attempt) {
        UINT32 cur = kNone;
        for (UINT32 s = 0; s < g.nSectors; ++s) {
            if (g.sect[s].part == p && g.sect[s].role == Role::Current) { cur = s; }
        }
        if (cur != kNone && (g.sect[cur].pos == kNone || g.sect[cur].pos + 1u < g.n)) {
            g.sect[cur].pos = UINT16(g.sect[cur].pos == kNone ? 0 : g.sect[cur].pos + 1);
            *sn = cur;
            *pbn = g.sect[cur].pos;
            return 0;
        }
        if (cur != kNone) {
            // The flash is changed before the role in RAM, so a failed status write leaves the
            // role as it was.
            if (setSectStatus(cur, VDS_SECT_DIRTY) != 0) { return ERR_VDS_STATUS; }
            g.sect[cur].role = Role::Dirty;
        }
        UINT32 next = kNone;
        for (UINT32 s = 0; s < g.nSectors && next == kNone; ++s) {
            if (g.sect[s].part == p && g.sect[s].role == Role::Free) { next = s; }
        }
        if (next != kNone) {
            if (setSectStatus(next, VDS_SECT_CURRENT) != 0) { return ERR_VDS_STATUS; }
            g.sect[next].role = Role::Current;
            g.sect[next].pos = kNone;
        } else if (cacheRunning()) {
            // The flush task collects at its next step; this write is tried again after it.
            vds_GcActive(p);
            return ERR_VDS_GC_NO_SPACE;
        } else if (INT32 r = vds_Gc(p); r != 0) {
            return r;
        }
    }
    return ERR_VDS_NO_SPACE;
}

}  // namespace vds

using namespace vds;

// The handle is the partition's index. Names are compared without regard to case over at most 16
// characters, and partitions that are not initialised are passed over.
extern "C" INT32 VDS_Open(const char* name, UINT32* handle)
{
    if (name == nullptr || handle == nullptr) { return ERR_VDS_PARAM; }
    for (UINT32 p = 0; p < g.nParts; ++p) {
        if (g.part[p].init && strncasecmp(g.part[p].name, name, 16) == 0) { *handle = p; return 0; }
    }
    return ERR_VDS_NO_PARTITION;
}

extern "C" INT32 VDS_Close(UINT32) { return 0; }
extern "C" INT32 VDS_Active(void) { return 0; }
extern "C" void VDS_Deactive(void) {}
// Does not touch the write cache; VDS_CacheFlushAll is what empties that.
extern "C" INT32 VDS_Flush(void) { return 0; }
extern "C" UINT32 VDS_GetRCacheSize(void) { return 0; }
extern "C" UINT32 VDS_GetWCacheSize(void) { return 0; }
extern "C" void VDS_SetRCacheSize(UINT32) {}
extern "C" void VDS_SetWCacheSize(UINT32) {}
extern "C" void VDS_ModuleSemInit(void) {}
extern "C" void VDS_WaitForSemaphore(void) {}
extern "C" void VDS_ReleaseSemaphore(void) {}

// Counts initialised partitions, which is not a limit for handles: if the middle one of three is
// not initialised the answer is 2, yet handle 2 is valid.
extern "C" UINT32 VDS_GetPartitionCount(void)
{
    UINT32 n = 0;
    for (UINT32 p = 0; p < g.nParts; ++p) { n += g.part[p].init ? 1 : 0; }
    return n;
}

extern "C" INT32 VDS_GetPartitionInfo(UINT32 index, UINT32* blocks, UINT32* blockSize)
{
    if (index >= g.nParts || blocks == nullptr || blockSize == nullptr) { return -101; }
    if (!g.part[index].init) { return ERR_VDS_NOT_INIT; }
    *blocks = g.part[index].vbCount;
    *blockSize = VDS_BLOCK_SIZE;
    return 0;
}

// A block that cannot be read, is not committed or fails its check is an error for that
// block: the caller (a file system) reports it; the system goes on.
extern "C" INT32 VDS_ReadBlock(UINT32 p, UINT32 vbn, UINT8* buf)
{
    if (p >= g.nParts || buf == nullptr) { return ERR_VDS_PARAM; }
    const Partition& part = g.part[p];
    if (!part.init) { return ERR_VDS_NOT_INIT; }
    if (vbn >= part.vbCount) { return ERR_VDS_PARAM; }
    // A block never written reads as zeros, so the cache's read-compare also drops a first write
    // of zeros.
    if (part.mapSn[vbn] == kNone) { std::memset(buf, 0, VDS_BLOCK_SIZE); return 0; }
    Pbd d;
    if (readPbd(part.mapSn[vbn], part.mapPbn[vbn], &d) != 0) { return ERR_VDS_READ_PBD; }
    if (d.status != kPbValid || d.vbn != vbn) { return ERR_VDS_BAD_BLOCK; }
    if (readBlock(part.mapSn[vbn], part.mapPbn[vbn], buf) != 0) { return ERR_VDS_READ_PBD; }
    // On this error the buffer already holds the data that failed the check.
    if (vds_CRC32(buf, VDS_BLOCK_SIZE) != d.pbCrc) { return ERR_VDS_BAD_BLOCK; }
    return 0;
}

// Writes to a new position and leaves the old copy valid until the new one is complete. A power
// cut between the two leaves two valid copies, which setMT sorts out by version at the next scan.
extern "C" INT32 VDS_WriteBlock(UINT32 p, UINT32 vbn, const UINT8* data)
{
    if (p >= g.nParts) { return ERR_VDS_PARAM; }
    Partition& part = g.part[p];
    if (!part.init) { return ERR_VDS_NOT_INIT; }
    if (vbn >= part.vbCount || data == nullptr) { return ERR_VDS_PARAM; }
    UINT32 sn, pbn;
    // A collection that currentPos has only requested shows up here as ERR_VDS_NO_SPACE; the cache
    // keeps the block at its head for a later step.
    if (INT32 r = currentPos(p, &sn, &pbn); r != 0) { return r == -101 ? ERR_VDS_WRITE : ERR_VDS_NO_SPACE; }
    UINT32 version = 0;
    const UINT16 oldSn = part.mapSn[vbn], oldPbn = part.mapPbn[vbn];
    if (oldSn != kNone) {
        Pbd old;
        if (readPbd(oldSn, oldPbn, &old) != 0) { return ERR_VDS_READ_PBD; }
        version = old.version + 1;
    }
    // The block counts once its descriptor is written, after its data.
    const Pbd d {kPbValid, UINT16(vbn), version, 0, vds_CRC32(data, VDS_BLOCK_SIZE)};
    // The status goes first so that a scan never takes a half-written position for a free one and
    // stops there.
    if (setPbStatus(sn, pbn, kPbValid) != 0 || writeBlock(sn, pbn, data) != 0 || writePbd(sn, pbn, d) != 0) {
        (void)setPbStatus(sn, pbn, kPbInvalid);
        return ERR_VDS_WRITE;
    }
    part.mapSn[vbn] = UINT16(sn);
    part.mapPbn[vbn] = UINT16(pbn);
    // The new copy is already in the map here, so after this error a retry from the cache finds
    // equal data and drops the block.
    if (oldSn != kNone && setPbStatus(oldSn, oldPbn, kPbInvalid) != 0) { return ERR_VDS_WRITE; }
    return 0;
}
