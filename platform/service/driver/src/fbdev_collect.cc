// Garbage collection: the space of deleted program blocks is recovered by erasing their erase
// block once its valid blocks live elsewhere. The erase block chosen is the least erased one
// holding deleted blocks, which spreads the erases over the region.
#include "fbdev_device.h"

namespace {

void TraceError(const char* text) { COS_Trace(FBDEV_TRACE_ERROR, 0, "%s", text); }

// Moves the valid blocks of the candidate, one by one, to free blocks elsewhere, each with the
// write order of an ordinary rewrite. False when no free block is left outside it.
bool MoveOutValidBlocks(FbdevDevice& d, UINT32 candidate)
{
    for (UINT32 pos = 1; pos < d.pbPerEb; ++pos) {
        const UINT32 pb = (candidate << d.pbPerEbShift) | pos;
        const FbdevPbRecord r = fbdev_ReadRecord(d, pb);
        const UINT32 lb = r.lbLow | (r.lbHigh << 8);
        if (FbdevRecordState(r, d.lbCount) != FBDEV_STATE_VALID || d.map[lb] != pb) { continue; }
        const UINT32 target = fbdev_FindFree(d, static_cast<INT32>(candidate));
        if (target == FBDEV_NO_BLOCK) { return false; }
        fbdev_ReadFlash(d, fbdev_PbOffset(d, pb), d.buffer, d.pbSize);
        fbdev_PlaceBlock(d, lb, target, d.buffer);
    }
    return true;
}

// Copies every valid block of the candidate to the same position in the clean spare, which is
// marked complete before the candidate is marked obsolete: until then the candidate holds every
// block, afterwards the target's copies win.
void MoveIntoSpare(FbdevDevice& d, UINT32 candidate)
{
    const UINT32 target = static_cast<UINT32>(d.spare);
    fbdev_SetEbMarker(d, target, FBDEV_EB_MOVE_FILLING, FBDEV_STATE_WRITING);
    for (UINT32 pos = 1; pos < d.pbPerEb; ++pos) {
        const UINT32 from = (candidate << d.pbPerEbShift) | pos;
        const FbdevPbRecord r = fbdev_ReadRecord(d, from);
        if (FbdevRecordState(r, d.lbCount) != FBDEV_STATE_VALID) { continue; }
        const UINT32 lb = r.lbLow | (r.lbHigh << 8);
        if (d.map[lb] != from) {
            TraceError("FBDEV: lb2pb mismatch at eb move");
            continue;
        }
        const UINT32 to = (target << d.pbPerEbShift) | pos;
        fbdev_ReadFlash(d, fbdev_PbOffset(d, from), d.buffer, d.pbSize);
        fbdev_WriteRecord(d, to, static_cast<UINT16>(lb));
        fbdev_ProgramFlash(d, fbdev_PbOffset(d, to), d.buffer, d.pbSize);
        fbdev_SetPbMarker(d, to, FBDEV_PB_WRITTEN);
        --d.ebs[target].freeCount;
        d.map[lb] = static_cast<UINT16>(to);
    }
    fbdev_SetEbMarker(d, target, FBDEV_EB_MOVE_DONE, FBDEV_STATE_WRITTEN);
    fbdev_SetEbMarker(d, candidate, FBDEV_EB_OBSOLETE, FBDEV_STATE_DELETED);
    fbdev_MakeClean(d, candidate);
    d.spare = static_cast<INT32>(candidate);
    for (UINT32 pos = 1; pos < d.pbPerEb; ++pos) {
        const UINT32 pb = (target << d.pbPerEbShift) | pos;
        if (fbdev_RecordState(d, pb) == FBDEV_STATE_WRITTEN) { fbdev_SetPbMarker(d, pb, FBDEV_PB_VALID); }
    }
    fbdev_SetEbMarker(d, target, FBDEV_EB_IN_USE, FBDEV_STATE_VALID);
}

}  // namespace

// Without a spare, creation frees an erase block by moving its valid blocks into free blocks
// elsewhere. An erase block is never compacted in place: its blocks would live in RAM alone
// between its erase and their rewrite. When no room is left, the device runs without a spare.
void fbdev_CollectAtCreation(FbdevDevice& d)
{
    const INT32 candidate = fbdev_FindCandidate(d);
    if (candidate < 0) { return; }
    if (!MoveOutValidBlocks(d, static_cast<UINT32>(candidate))) {
        TraceError("FBDEV: no room to collect at creation");
        return;
    }
    fbdev_MakeClean(d, static_cast<UINT32>(candidate));
    d.spare = candidate;
}

// The clean-block step takes the least erased of the erase blocks holding nothing but deleted
// blocks: taking the first one by index would cycle the same few erase blocks forever while a
// single block is rewritten, and leave the others unworn.
int fbdev_CollectForWrite(FbdevDevice& d)
{
    INT32 empty = -1;
    for (UINT32 eb = 0; eb < d.ebCount; ++eb) {
        if (static_cast<INT32>(eb) == d.spare || d.ebs[eb].deletedCount != d.pbPerEb - 1) { continue; }
        if (empty < 0 || d.ebs[eb].eraseCount < d.ebs[empty].eraseCount) { empty = static_cast<INT32>(eb); }
    }
    if (empty >= 0) {
        fbdev_MakeClean(d, static_cast<UINT32>(empty));   // the old spare becomes an ordinary clean erase block
        d.spare = empty;
        return 0;
    }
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
    MoveIntoSpare(d, static_cast<UINT32>(candidate));
    return 0;
}
