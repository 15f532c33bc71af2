// Garbage collection: the space of deleted program blocks is recovered by erasing their erase
// block once its live blocks live elsewhere. The erase block chosen is the least erased one
// holding deleted blocks, which spreads the erases over the region. Retired erase blocks are
// never collected: their live blocks stay readable where they are.
#include "fbdev_device.h"

namespace {

void TraceError(const char* text) { COS_Trace(FBDEV_TRACE_ERROR, 0, "%s", text); }

// Moves the live blocks of the candidate, one by one, to free blocks elsewhere, each with the
// write order of an ordinary rewrite. False when no free block is left outside it.
bool MoveOutLiveBlocks(FbdevDevice& d, UINT32 candidate)
{
    for (UINT32 pos = 1; pos < d.pbPerEb; ++pos) {
        const UINT32 pb = (candidate << d.pbPerEbShift) | pos;
        const FbdevPbRecord r = fbdev_ReadRecord(d, pb);
        if (!fbdev_IsLive(d, pb, r)) { continue; }
        if (!fbdev_ReadFlash(d, fbdev_PbOffset(d, pb), d.buffer, d.pbSize) ||
            !fbdev_PlaceBlock(d, fbdev_RecordLb(r), d.buffer, static_cast<INT32>(candidate))) {
            return false;
        }
    }
    return true;
}

// Copies the live blocks of the candidate to the same positions in the spare; false, with the
// spare retired and the map unchanged, when the spare does not take them all. Until the spare
// is marked complete the candidate holds every block at creation.
bool CopyIntoSpare(FbdevDevice& d, UINT32 candidate, UINT32 target)
{
    if (!fbdev_SetEbMarker(d, target, FBDEV_EB_MOVE_FILLING, FBDEV_STATE_WRITING)) { return false; }
    for (UINT32 pos = 1; pos < d.pbPerEb; ++pos) {
        const UINT32 from = (candidate << d.pbPerEbShift) | pos;
        const FbdevPbRecord r = fbdev_ReadRecord(d, from);
        if (!fbdev_IsLive(d, from, r)) {
            if (FbdevRecordState(r, d.lbCount) == FBDEV_STATE_VALID) { TraceError("FBDEV: lb2pb mismatch at eb move"); }
            continue;
        }
        const UINT32 to = (target << d.pbPerEbShift) | pos;
        if (!fbdev_ReadFlash(d, fbdev_PbOffset(d, from), d.buffer, d.pbSize) ||
            !fbdev_WriteRecord(d, to, static_cast<UINT16>(fbdev_RecordLb(r))) ||
            !fbdev_ProgramFlash(d, fbdev_PbOffset(d, to), d.buffer, d.pbSize) || !fbdev_SetPbMarker(d, to, FBDEV_PB_WRITTEN)) {
            return false;
        }
    }
    return fbdev_SetEbMarker(d, target, FBDEV_EB_MOVE_DONE, FBDEV_STATE_WRITTEN);
}

// Moves every live block of the candidate into the clean spare; the spare's copies win from the
// moment it is marked complete, and the candidate, marked obsolete, is made the new spare. A
// candidate that does not take its obsolete mark keeps valid copies on the flash: it is retired
// and the moved blocks stay marked 0x1E.
bool MoveIntoSpare(FbdevDevice& d, UINT32 candidate)
{
    const UINT32 target = static_cast<UINT32>(d.spare);
    if (!CopyIntoSpare(d, candidate, target)) {
        fbdev_Retire(d, target);
        return false;
    }
    d.spare = -1;
    for (UINT32 pos = 1; pos < d.pbPerEb; ++pos) {
        const UINT32 from = (candidate << d.pbPerEbShift) | pos;
        if (!fbdev_IsLive(d, from, fbdev_ReadRecord(d, from))) { continue; }
        const UINT32 to = (target << d.pbPerEbShift) | pos;
        d.map[fbdev_RecordLb(fbdev_ReadRecord(d, to))] = static_cast<UINT16>(to);
        --d.ebs[target].freeCount;
    }
    if (!fbdev_SetEbMarker(d, candidate, FBDEV_EB_OBSOLETE, FBDEV_STATE_DELETED)) {
        fbdev_Retire(d, candidate);
        for (UINT32 pos = 1; pos < d.pbPerEb; ++pos) {
            const FbdevPbRecord r = fbdev_ReadRecord(d, (target << d.pbPerEbShift) | pos);
            if (FbdevRecordState(r, d.lbCount) == FBDEV_STATE_WRITTEN) { fbdev_SetStale(d, fbdev_RecordLb(r)); }
        }
    } else if (fbdev_MakeClean(d, candidate)) {
        d.spare = static_cast<INT32>(candidate);
    }
    for (UINT32 pos = 1; pos < d.pbPerEb; ++pos) {
        const UINT32 pb = (target << d.pbPerEbShift) | pos;
        const FbdevPbRecord r = fbdev_ReadRecord(d, pb);
        if (FbdevRecordState(r, d.lbCount) != FBDEV_STATE_WRITTEN || fbdev_IsStale(d, fbdev_RecordLb(r))) { continue; }
        if (!fbdev_SetPbMarker(d, pb, FBDEV_PB_VALID)) { fbdev_Retire(d, target); }   // left at 0x1E it still wins
    }
    if (!fbdev_SetEbMarker(d, target, FBDEV_EB_IN_USE, FBDEV_STATE_VALID)) {
        fbdev_Retire(d, target);
        d.ebs[target].state = FBDEV_STATE_VALID;     // left complete, its copies still win at creation
    }
    return true;
}

// The clean-block step takes the least erased of the erase blocks holding nothing but deleted
// blocks: taking the first one by index would cycle the same few erase blocks forever while a
// single block is rewritten, and leave the others unworn. One that fails to erase is retired
// and the next one tried. The old spare becomes an ordinary clean erase block.
bool CleanAnEmptyEraseBlock(FbdevDevice& d)
{
    for (;;) {
        INT32 empty = -1;
        for (UINT32 eb = 0; eb < d.ebCount; ++eb) {
            const FbdevEb& e = d.ebs[eb];
            if (static_cast<INT32>(eb) == d.spare || e.deletedCount != d.pbPerEb - 1 || e.retired) { continue; }
            if (empty < 0 || e.eraseCount < d.ebs[empty].eraseCount) { empty = static_cast<INT32>(eb); }
        }
        if (empty < 0) { return false; }
        if (fbdev_MakeClean(d, static_cast<UINT32>(empty))) {
            d.spare = empty;
            return true;
        }
    }
}

}  // namespace

// Without a spare, creation frees an erase block by moving its live blocks into free blocks
// elsewhere. An erase block is never compacted in place: its blocks would live in RAM alone
// between its erase and their rewrite. When no room is left, the device runs without a spare.
void fbdev_CollectAtCreation(FbdevDevice& d)
{
    for (;;) {      // each round ends with a spare, or with one more erase block retired
        const INT32 candidate = fbdev_FindCandidate(d);
        if (candidate < 0) { return; }
        if (!MoveOutLiveBlocks(d, static_cast<UINT32>(candidate))) {
            TraceError("FBDEV: no room to collect at creation");
            return;
        }
        if (!d.ebs[candidate].retired && fbdev_MakeClean(d, static_cast<UINT32>(candidate))) {
            d.spare = candidate;
            return;
        }
    }
}

int fbdev_CollectForWrite(FbdevDevice& d)
{
    if (CleanAnEmptyEraseBlock(d)) { return 0; }
    if (d.spare < 0) {
        TraceError("FBDEV: invalid clean_eb at gc");
        return -5;
    }
    const INT32 candidate = fbdev_FindCandidate(d);
    if (candidate < 0) {
        TraceError("FBDEV: can't find gc candidate");
        return -5;
    }
    if (d.ebs[d.spare].state != FBDEV_STATE_FREE) {
        TraceError("FBDEV: clean_eb is not WRITABLE");
        return 0;
    }
    (void)MoveIntoSpare(d, static_cast<UINT32>(candidate));    // a spare that failed is retired; the map is unchanged
    if (d.spare < 0) { (void)CleanAnEmptyEraseBlock(d); }
    return 0;
}
