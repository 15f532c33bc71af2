// Placing a logical block: a free program block gets its record, its data and its marker, each
// read back. A program block that does not take them is abandoned, its erase block retired, and
// the next free block tried. The old copy is deleted only once the new one is complete, so a
// failure before that leaves the old copy as the one the map and creation keep.
#include "fbdev_device.h"

namespace {

// A copy that could not be completed: deleted where its cells still take the marker (otherwise
// one that looks valid would compete with later copies at creation, so its block becomes
// stale), and its erase block retired.
void Abandon(FbdevDevice& d, UINT32 pb, UINT32 lb)
{
    const UINT32 eb = fbdev_EbOf(d, pb);
    if (fbdev_SetPbMarker(d, pb, FBDEV_PB_DELETED)) {
        ++d.ebs[eb].deletedCount;
    } else {
        const FbdevState s = fbdev_RecordState(d, pb);
        if (s == FBDEV_STATE_WRITTEN || s == FBDEV_STATE_VALID) { fbdev_SetStale(d, lb); }
    }
    fbdev_Retire(d, eb);
}

// The new copy is marked 0x1E before the old one is deleted: a cut in between leaves two
// complete copies, of which creation keeps the one still marked 0x1E. A stale block keeps that
// mark for good.
bool TryPlace(FbdevDevice& d, UINT32 lb, UINT32 pb, const UINT8* data)
{
    const UINT32 eb = fbdev_EbOf(d, pb);
    if (d.ebs[eb].state != FBDEV_STATE_VALID && !fbdev_SetEbMarker(d, eb, FBDEV_EB_IN_USE, FBDEV_STATE_VALID)) {
        fbdev_Retire(d, eb);
        return false;
    }
    --d.ebs[eb].freeCount;
    const UINT32 old = d.map[lb];
    const UINT8 mark = old == FBDEV_NO_BLOCK && !fbdev_IsStale(d, lb) ? FBDEV_PB_VALID : FBDEV_PB_WRITTEN;
    if (!fbdev_WriteRecord(d, pb, static_cast<UINT16>(lb)) || !fbdev_ProgramFlash(d, fbdev_PbOffset(d, pb), data, d.pbSize) ||
        !fbdev_SetPbMarker(d, pb, mark)) {
        Abandon(d, pb, lb);
        return false;
    }
    d.map[lb] = static_cast<UINT16>(pb);
    if (old == FBDEV_NO_BLOCK) { return true; }
    (void)fbdev_DeleteCopy(d, old, lb);
    // Left at 0x1E the copy wins at creation all the same.
    if (!fbdev_IsStale(d, lb) && !fbdev_SetPbMarker(d, pb, FBDEV_PB_VALID)) { fbdev_Retire(d, eb); }
    return true;
}

}  // namespace

bool fbdev_IsLive(const FbdevDevice& d, UINT32 pb, const FbdevPbRecord& r)
{
    const FbdevState s = FbdevRecordState(r, d.lbCount);
    return (s == FBDEV_STATE_VALID || s == FBDEV_STATE_WRITTEN) && d.map[fbdev_RecordLb(r)] == pb;
}

UINT32 fbdev_FindFree(const FbdevDevice& d, INT32 exclude)
{
    for (UINT32 eb = 0; eb < d.ebCount; ++eb) {
        const FbdevEb& e = d.ebs[eb];
        if (static_cast<INT32>(eb) == d.spare || static_cast<INT32>(eb) == exclude || e.freeCount == 0 || e.retired) { continue; }
        for (UINT32 pos = 1; pos < d.pbPerEb; ++pos) {
            const UINT32 pb = (eb << d.pbPerEbShift) | pos;
            if (fbdev_RecordState(d, pb) == FBDEV_STATE_FREE) { return pb; }
        }
    }
    return FBDEV_NO_BLOCK;
}

bool fbdev_PlaceBlock(FbdevDevice& d, UINT32 lb, const UINT8* data, INT32 exclude)
{
    // Each failed attempt retires an erase block, so the search ends.
    for (UINT32 pb = fbdev_FindFree(d, exclude); pb != FBDEV_NO_BLOCK; pb = fbdev_FindFree(d, exclude)) {
        if (TryPlace(d, lb, pb, data)) { return true; }
    }
    return false;
}

bool fbdev_DeleteCopy(FbdevDevice& d, UINT32 pb, UINT32 lb)
{
    const UINT32 eb = fbdev_EbOf(d, pb);
    if (!d.ebs[eb].retired && fbdev_SetPbMarker(d, pb, FBDEV_PB_DELETED)) {
        ++d.ebs[eb].deletedCount;
        return true;
    }
    fbdev_Retire(d, eb);
    fbdev_SetStale(d, lb);
    return false;
}

INT32 fbdev_FindCandidate(const FbdevDevice& d)
{
    INT32 best = -1;
    for (UINT32 eb = 0; eb < d.ebCount; ++eb) {
        const FbdevEb& e = d.ebs[eb];
        if (static_cast<INT32>(eb) == d.spare || e.deletedCount == 0 || e.retired) { continue; }
        if (best < 0 || e.eraseCount < d.ebs[best].eraseCount) { best = static_cast<INT32>(eb); }
    }
    return best;
}
