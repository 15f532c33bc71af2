// Creation: the scan of every header, the repair of one foreign header, the classification of
// every program block (which rebuilds the map and settles cut writes), and a spare.
#include <cstring>

#include "fbdev_device.h"

namespace {

bool IsPowerOfTwo(UINT32 v) { return v != 0 && (v & (v - 1)) == 0; }
UINT8 Log2(UINT32 v) { return static_cast<UINT8>(__builtin_ctz(v)); }

bool AllZero(const FbdevEbHeader& h)
{
    const UINT8* p = reinterpret_cast<const UINT8*>(&h);
    for (UINT32 i = 0; i < sizeof h; ++i) {
        if (p[i] != 0) { return false; }
    }
    return true;
}

bool MatchesGeometry(const FbdevDevice& d, const FbdevEbHeader& h)
{
    return h.regionOffset == d.offset && h.regionSize == d.size && h.ebSize == d.ebSize && h.pbSize == d.pbSize &&
           h.version == FBDEV_VERSION;
}

// The state of a header of this geometry (or an all-zero one), 0 when its first word is bad.
FbdevEb DecodeHeader(const FbdevEbHeader& h)
{
    const bool padded = h.pad1[0] == 0xFF && h.pad1[1] == 0xFF && h.pad1[2] == 0xFF;
    const FbdevState s = FbdevMarkerState(h.marker, true);
    if (!padded || h.eraseCount > FBDEV_MAX_ERASE_COUNT || s == FBDEV_STATE_INVALID) {
        return {.state = FBDEV_STATE_INVALID, .freeCount = 0, .deletedCount = 0, .retired = 0, .eraseCount = 0};
    }
    return {.state = s, .freeCount = 0, .deletedCount = 0, .retired = 0, .eraseCount = h.eraseCount};
}

// Records of an erase block in use or filled by a move: map the blocks they hold, and delete
// half-written records and the losing copy of a block held twice. A copy wins when it is marked
// 0x1E (its write or move had finished) or lies in a complete move target. A losing copy whose
// cells no longer take the marker makes its block stale, as it did in the run that wrote it.
void ClassifyRecords(FbdevDevice& d, UINT32 eb)
{
    FbdevEb& e = d.ebs[eb];
    for (UINT32 pos = 1; pos < d.pbPerEb; ++pos) {
        const UINT32 pb = (eb << d.pbPerEbShift) | pos;
        const FbdevPbRecord r = fbdev_ReadRecord(d, pb);
        const FbdevState s = FbdevRecordState(r, d.lbCount);
        if (s == FBDEV_STATE_FREE) { ++e.freeCount; continue; }
        if (s == FBDEV_STATE_DELETED) { ++e.deletedCount; continue; }
        const UINT32 lb = fbdev_RecordLb(r);
        if (s != FBDEV_STATE_WRITTEN && s != FBDEV_STATE_VALID) {      // half written: never a copy
            if (!fbdev_SetPbMarker(d, pb, FBDEV_PB_DELETED)) { fbdev_Retire(d, eb); }
            ++e.deletedCount;
            continue;
        }
        const UINT32 held = d.map[lb];
        if (held == FBDEV_NO_BLOCK) {
            d.map[lb] = static_cast<UINT16>(pb);
            continue;
        }
        UINT32 loser = pb;
        if (e.state == FBDEV_STATE_WRITTEN || s == FBDEV_STATE_WRITTEN) {
            d.map[lb] = static_cast<UINT16>(pb);
            loser = held;
        }
        if (!fbdev_DeleteCopy(d, loser, lb)) { ++d.ebs[fbdev_EbOf(d, loser)].deletedCount; }
    }
}

}  // namespace

bool fbdev_SetGeometry(FbdevDevice& d, UINT32 offset, UINT32 size, UINT32 ebSize, UINT32 pbSize)
{
    if (!IsPowerOfTwo(ebSize) || !IsPowerOfTwo(pbSize) || offset % ebSize != 0 || size % ebSize != 0) { return false; }
    const UINT32 ebCount = size / ebSize;
    const UINT32 pbPerEb = ebSize / pbSize;
    // Counts per erase block are 8-bit and block numbers 16-bit, with 0xFFFF meaning none.
    if (ebCount < 2 || pbPerEb < 2 || pbPerEb > 256 || size / pbSize >= FBDEV_NO_BLOCK) { return false; }
    if (pbSize < 4 * pbPerEb || pbSize < 3 * pbPerEb + FBDEV_RECORD_OFFSET) { return false; }
    d.offset = offset;
    d.size = size;
    d.ebSize = ebSize;
    d.ebCount = ebCount;
    d.pbPerEb = pbPerEb;
    d.pbSize = pbSize;
    d.pbTotal = size / pbSize;
    d.lbCount = (pbPerEb - 1) * (ebCount - 1) - 1;
    d.ebShift = Log2(ebSize);
    d.pbShift = Log2(pbSize);
    d.pbPerEbShift = Log2(pbPerEb);
    return true;
}

// Reads every header; false when two or more erase blocks hold another geometry (or none).
bool fbdev_Scan(FbdevDevice& d)
{
    UINT32 minEraseCount = 0xFFFFFFFF;
    UINT32 mismatches = 0;
    INT32 mismatch = -1;
    for (UINT32 eb = 0; eb < d.ebCount; ++eb) {
        FbdevEbHeader h;
        const bool read = fbdev_ReadFlash(d, eb << d.ebShift, &h, sizeof h);
        if (!read || (!AllZero(h) && !MatchesGeometry(d, h))) {
            d.ebs[eb] = {.state = FBDEV_STATE_INVALID, .freeCount = 0, .deletedCount = 0, .retired = 0, .eraseCount = 0};
            ++mismatches;
            mismatch = static_cast<INT32>(eb);
            continue;
        }
        d.ebs[eb] = DecodeHeader(h);
        if (d.ebs[eb].state != FBDEV_STATE_INVALID && d.ebs[eb].eraseCount < minEraseCount) {
            minEraseCount = d.ebs[eb].eraseCount;
        }
    }
    COS_Trace(FBDEV_TRACE_INFO, 3, "FBDEV: scan min_erase_count/%d mismatch_count/%d mismatch/%d", minEraseCount,
              mismatches, mismatch);
    if (mismatches >= 2) { return false; }
    if (minEraseCount == 0xFFFFFFFF) { minEraseCount = 0; }
    for (UINT32 eb = 0; eb < d.ebCount; ++eb) {
        if (d.ebs[eb].eraseCount < minEraseCount) { d.ebs[eb].eraseCount = minEraseCount; }
    }
    if (mismatch >= 0) {      // the one foreign header: most likely a cut between erase and header
        static const UINT8 kZeros[sizeof(FbdevEbHeader)] = {};
        if (!fbdev_ProgramFlash(d, static_cast<UINT32>(mismatch) << d.ebShift, kZeros, sizeof kZeros)) {
            fbdev_Retire(d, static_cast<UINT32>(mismatch));     // found foreign again at the next creation
        }
    }
    return true;
}

void fbdev_Classify(FbdevDevice& d)
{
    const UINT8 all = static_cast<UINT8>(d.pbPerEb - 1);
    for (UINT32 eb = 0; eb < d.ebCount; ++eb) {
        FbdevEb& e = d.ebs[eb];
        e.freeCount = e.deletedCount = 0;
        switch (e.state) {
        case FBDEV_STATE_INVALID:
        case FBDEV_STATE_WRITING:     // a move target never completed: the source still holds all
            if (!fbdev_SetEbMarker(d, eb, FBDEV_EB_OBSOLETE, FBDEV_STATE_DELETED)) { fbdev_Retire(d, eb); }
            e.state = FBDEV_STATE_DELETED;
            e.deletedCount = all;
            break;
        case FBDEV_STATE_FREE: e.freeCount = all; break;
        case FBDEV_STATE_DELETED: e.deletedCount = all; break;
        default: ClassifyRecords(d, eb); break;
        }
    }
}

// Commits what creation kept, then finds or makes the spare. A block kept while still marked
// 0x1E (a write or a move cut after its data) is committed here, unless it is stale: its older
// copy is still valid on the flash, and only the 0x1E mark makes the newer one win.
void fbdev_Settle(FbdevDevice& d)
{
    if (d.readOnly) { return; }
    for (UINT32 eb = 0; eb < d.ebCount; ++eb) {
        if (d.ebs[eb].state != FBDEV_STATE_WRITTEN) { continue; }
        if (!fbdev_SetEbMarker(d, eb, FBDEV_EB_IN_USE, FBDEV_STATE_VALID)) {
            fbdev_Retire(d, eb);
            d.ebs[eb].state = FBDEV_STATE_VALID;      // left complete, its copies still win
        }
    }
    for (UINT32 lb = 0; lb < d.lbCount; ++lb) {
        const UINT32 pb = d.map[lb];
        if (pb == FBDEV_NO_BLOCK || fbdev_IsStale(d, lb) || fbdev_RecordState(d, pb) != FBDEV_STATE_WRITTEN) { continue; }
        if (!fbdev_SetPbMarker(d, pb, FBDEV_PB_VALID)) { fbdev_Retire(d, fbdev_EbOf(d, pb)); }
    }
    for (UINT32 eb = 0; eb < d.ebCount && d.spare < 0; ++eb) {
        if (d.ebs[eb].state == FBDEV_STATE_FREE && !d.ebs[eb].retired) { d.spare = static_cast<INT32>(eb); }
    }
    for (UINT32 eb = 0; eb < d.ebCount && d.spare < 0; ++eb) {
        if (d.ebs[eb].deletedCount == d.pbPerEb - 1 && !d.ebs[eb].retired && fbdev_MakeClean(d, eb)) {
            d.spare = static_cast<INT32>(eb);
        }
    }
    if (d.spare < 0) { fbdev_CollectAtCreation(d); }
}
