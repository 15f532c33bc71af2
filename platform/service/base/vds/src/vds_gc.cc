// The collector: the emptiest full sector's live blocks are copied, one version higher, into
// the spare sector, which takes its place; the collected sector is erased and becomes the spare.
// A collection is a sequence of steps: the start-up and writes before the write cache runs take
// them all at once, the flush task one call at a time with the erase left to the flash driver.
#include "hal_timers.h"
#include "memd_m.h"
#include "vds_store.h"

namespace vds {
namespace {

constexpr UINT32 kCopyBatch = 8;
// A suspended erase is resumed only after the interrupts it made way for had this long.
constexpr UINT32 kResumeAfterTicks = 130;

// A committed block of the collected sector that no newer copy elsewhere replaces. (The map
// knows nothing of a sector found collecting at start-up: all its blocks are wanted then.)
bool wanted(UINT32 p, UINT32 sn, UINT32 i, const Pbd& d)
{
    const Partition& part = g.part[p];
    if (!live(d.status) || d.vbn >= part.vbCount) { return false; }
    const UINT16 mapSn = part.mapSn[d.vbn], mapPbn = part.mapPbn[d.vbn];
    if (mapSn == kNone || (mapSn == sn && mapPbn == i)) { return true; }
    Pbd other;
    return readPbd(mapSn, mapPbn, &other) != 0 || other.version < d.version;
}

INT32 validCount(UINT32 sn)
{
    INT32 n = 0;
    for (UINT32 i = 0; i < g.n; ++i) {
        Pbd d;
        if (readPbd(sn, i, &d) != 0) { return -1; }
        if (d.status == kPbFree) { break; }
        if (live(d.status)) { ++n; }
    }
    return n;
}

// Blocks of sector sn still wanted.
INT32 wantedCount(UINT32 p, UINT32 sn)
{
    INT32 n = 0;
    for (UINT32 i = 0; i < g.n; ++i) {
        Pbd d;
        if (readPbd(sn, i, &d) != 0) { return -1; }
        if (d.status == kPbFree) { break; }
        n += wanted(p, sn, i, d) ? 1 : 0;
    }
    return n;
}

UINT32 findRole(UINT32 p, Role role)
{
    for (UINT32 s = 0; s < g.nSectors; ++s) {
        if (g.sect[s].part == p && g.sect[s].role == role) { return s; }
    }
    return kNone;
}

INT32 chooseSector(UINT32 p, UINT32* out)
{
    if (UINT32 s = findRole(p, Role::Collecting); s != kNone) { *out = s; return 0; }
    INT32 best = INT32(g.n);
    UINT32 chosen = kNone;
    for (UINT32 s = 0; s < g.nSectors; ++s) {
        if (g.sect[s].part != p || g.sect[s].role != Role::Dirty) { continue; }
        const INT32 v = validCount(s);
        if (v >= 0 && v < best) { best = v; chosen = s; }
    }
    if (chosen == kNone) { return ERR_VDS_NOTHING_TO_COLLECT; }
    if (setSectStatus(chosen, VDS_SECT_GCING) != 0) { return ERR_VDS_STATUS; }
    g.sect[chosen].role = Role::Collecting;
    *out = chosen;
    return 0;
}

// The spare sector, or the target of a collection that failed before it was used, made the
// partition's temp sector with no block written.
INT32 takeTarget(UINT32 p, UINT32* out)
{
    UINT32 to = g.remain;
    if (to == kNone) {
        to = findRole(p, Role::Temp);
        if (to == kNone) { return ERR_VDS_NO_REMAIN; }
        if (eraseSec(to) != 0) { return ERR_VDS_FORMAT; }
    }
    if (formatSec(to, p, VDS_SECT_TEMP) != 0) { return ERR_VDS_FORMAT; }
    if (g.remain == to) { g.remain = kNone; }
    g.sect[to] = Sector{Role::Temp, UINT8(p), kNone};
    *out = to;
    return 0;
}

INT32 stepInit(GcScene& s)
{
    s.suspends = 0;
    s.index = 0;
    s.copied = 0;
    if (INT32 r = chooseSector(s.part, &s.gcSect); r != 0) { return r; }
    const INT32 left = wantedCount(s.part, s.gcSect);
    if (left < 0) { return ERR_DRV_FLASH_READ; }
    // A collection whose copy was taken over already (it failed later): only the erase is left.
    if (left == 0) {
        s.remSect = kNone;
        s.status = VDS_GC_ERASE_BEGIN;
        return VDS_GC_RESULT_INIT;
    }
    if (INT32 r = takeTarget(s.part, &s.remSect); r != 0) { return r; }
    s.status = VDS_GC_COPY;
    return VDS_GC_RESULT_INIT;
}

// Up to one batch of the collected sector's descriptors: each wanted block is copied with its
// version raised. The block counts once its descriptor is written, after its
// data, and its status is set first, so that a cut copy is never taken for a free position.
INT32 stepCopy(GcScene& s)
{
    UINT8 data[VDS_BLOCK_SIZE];
    UINT32 examined = 0;
    bool end = false;
    for (; examined < kCopyBatch && s.index < g.n; ++examined, ++s.index) {
        Pbd d;
        if (readPbd(s.gcSect, s.index, &d) != 0) { return ERR_DRV_FLASH_READ; }
        if (d.status == kPbFree) { end = true; break; }
        if (!wanted(s.part, s.gcSect, s.index, d)) { continue; }
        if (readBlock(s.gcSect, s.index, data) != 0) { return ERR_DRV_FLASH_READ; }
        if (vds_CRC32(data, VDS_BLOCK_SIZE) != d.pbCrc) { continue; }      // stays a bad block
        if (s.copied >= g.n) { return ERR_VDS_TARGET_POS; }
        const Pbd copy {kPbValid, d.vbn, d.version + 1, 0, d.pbCrc};
        if (setPbStatus(s.remSect, s.copied, kPbValid) != 0 || writeBlock(s.remSect, s.copied, data) != 0 ||
            writePbd(s.remSect, s.copied, copy) != 0) {
            return ERR_DRV_FLASH_WRITE;
        }
        ++s.copied;
    }
    if (examined == kCopyBatch && !end && s.index < g.n) { return VDS_GC_RESULT_COPYING; }
    s.status = VDS_GC_SETMT;
    return VDS_GC_RESULT_COPIED;
}

// The copy takes the collected sector's place: the partition's current sector unless it has one.
INT32 stepSetMt(GcScene& s)
{
    if (s.copied >= g.n) { return ERR_VDS_TARGET_POS; }
    const bool hasCurrent = findRole(s.part, Role::Current) != kNone;
    if (setSectStatus(s.remSect, hasCurrent ? VDS_SECT_DIRTY : VDS_SECT_CURRENT) != 0) { return ERR_VDS_STATUS; }
    g.sect[s.remSect].role = hasCurrent ? Role::Dirty : Role::Current;
    g.sect[s.remSect].pos = s.copied == 0 ? kNone : UINT16(s.copied - 1);
    if (scanSector(s.part, s.remSect) != INT32(s.copied)) { return ERR_VDS_SCAN_MISMATCH; }
    s.status = VDS_GC_ERASE_BEGIN;
    return VDS_GC_RESULT_MAPPED;
}

// The collected sector is marked as being erased (the mark only clears bits of its header, and
// keeps its erase count), then its erase begins.
INT32 stepEraseBegin(GcScene& s, bool suspendAllowed)
{
    UINT8 h[kHeaderSize] {};
    if (readAt(s.gcSect, 8, h + 8, 4) != 0) { return ERR_VDS_HEADER_READ; }
    s.eraseCounter = le32(h + 8);
    put32(h, VDS_MAGIC_ERASING);
    if (writeAt(s.gcSect, 0, h, kHeaderSize) != 0) { return ERR_VDS_HEADER_WRITE; }
    const UINT32 at = g.base + s.gcSect * g.S;
    const INT32 r = suspendAllowed ? DRV_EraseFlashSectorFirst(at, memd_FlashErase2SuspendTime()) : DRV_EraseFlashSector(at);
    switch (r) {
    case 0: s.status = VDS_GC_ERASE_FINISH; return VDS_GC_RESULT_ERASED;
    case DRV_ERASE_SUSPENDED:
        s.status = VDS_GC_ERASE_SUSPEND;
        s.suspendTime = hal_TimGetUpTime();
        ++s.suspends;
        return VDS_GC_RESULT_SUSPENDED;
    case DRV_ERASE_BUSY:
        s.status = VDS_GC_ERASE_BUSY;
        ++s.suspends;
        return VDS_GC_RESULT_BUSY;
    default: return ERR_VDS_FORMAT;
    }
}

INT32 stepEraseSuspended(GcScene& s)
{
    if (hal_TimGetUpTime() - s.suspendTime <= kResumeAfterTicks) {
        ++s.suspends;
        return VDS_GC_RESULT_SUSPENDED;
    }
    if (DRV_EraseFlashSectorResume(g.base + s.gcSect * g.S, memd_FlashErase2SuspendTime()) != 0) { return ERR_VDS_FORMAT; }
    s.status = VDS_GC_ERASE_FINISH;
    return VDS_GC_RESULT_ERASED;
}

// The erased sector gets its raised erase count and becomes the spare; when the partition kept
// its spare (nothing was copied), the sector is the partition's again, free.
INT32 stepEraseFinish(GcScene& s)
{
    g.erased += g.S;
    UINT8 count[4];
    put32(count, s.eraseCounter + 1 == 0xFFFFFFFF ? 0 : s.eraseCounter + 1);
    g.sect[s.gcSect] = Sector{};
    if (writeAt(s.gcSect, 8, count, 4) != 0) { return ERR_VDS_HEADER_WRITE; }
    if (g.remain != kNone) {
        if (formatSec(s.gcSect, s.part, VDS_SECT_FREE) != 0) { return ERR_VDS_HEADER_WRITE; }
        g.sect[s.gcSect] = Sector{Role::Free, UINT8(s.part), kNone};
    } else {
        if (setSectStatus(s.gcSect, VDS_SECT_REMAIN) != 0) { return ERR_VDS_HEADER_WRITE; }
        g.sect[s.gcSect].role = Role::Remain;
        g.remain = s.gcSect;
    }
    s.status = VDS_GC_FINISH;
    return VDS_GC_RESULT_FINISHED;
}

}  // namespace

void gcStep(GcScene& s, bool suspendAllowed)
{
    INT32 r = 0;
    switch (s.status) {
    case VDS_GC_INIT: r = stepInit(s); break;
    case VDS_GC_COPY: r = stepCopy(s); break;
    case VDS_GC_SETMT: r = stepSetMt(s); break;
    case VDS_GC_ERASE_BEGIN:
    case VDS_GC_ERASE_BUSY: r = stepEraseBegin(s, suspendAllowed); break;
    case VDS_GC_ERASE_SUSPEND: r = stepEraseSuspended(s); break;
    case VDS_GC_ERASE_FINISH: r = stepEraseFinish(s); break;
    default: s.status = VDS_GC_FINISH; return;
    }
    if (r >= VDS_GC_RESULT_BUSY && r <= VDS_GC_RESULT_INIT) {
        s.result = r;
        return;
    }
    // A failed step ends the collection; what it leaves is taken up by the next one.
    s.cause = r;
    s.result = ERR_VDS_GC_FAILED;
    s.status = VDS_GC_FINISH;
}

}  // namespace vds

using namespace vds;

extern "C" INT32 vds_Gc(UINT32 p)
{
    if (p >= g.nParts) { return ERR_VDS_PARAM; }
    if (!g.part[p].init) { return ERR_VDS_NOT_INIT; }
    GcScene s;
    s.active = true;
    s.part = p;
    s.status = VDS_GC_INIT;
    while (s.status != VDS_GC_FINISH) { gcStep(s, false); }
    return s.result == VDS_GC_RESULT_FINISHED ? 0 : s.cause;
}
