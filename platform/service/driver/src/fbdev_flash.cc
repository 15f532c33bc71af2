// Flash access of the block device, its headers and records, and placing a block.
#include <cstring>

#include "fbdev_device.h"
#include "hal_spi_flash.h"

namespace {

bool InRegion(const FbdevDevice& d, UINT32 offset, UINT32 size, const char* fmt)
{
    if (offset <= d.size && size <= d.size - offset) { return true; }
    COS_Trace(FBDEV_TRACE_ERROR, 2, fmt, d.offset + offset, size);
    return false;
}

}  // namespace

void fbdev_ReadFlash(const FbdevDevice& d, UINT32 offset, void* buffer, UINT32 size)
{
    if (!InRegion(d, offset, size, "FBDEV: invalid read/0x%x size/0x%x")) { return; }
    std::memcpy(buffer, hal_SpiFlashMapUncacheAddress(d.offset + offset), size);
}

void fbdev_ProgramFlash(const FbdevDevice& d, UINT32 offset, const void* data, UINT32 size)
{
    if (d.readOnly || !InRegion(d, offset, size, "FBDEV: invalid write/0x%x size/0x%x")) { return; }
    (void)hal_SpiFlashWrite(d.offset + offset, data, size);   // refused only outside the flash
}

void fbdev_EraseEb(const FbdevDevice& d, UINT32 eb)
{
    const UINT32 offset = eb << d.ebShift;
    if (d.readOnly || !InRegion(d, offset, d.ebSize, "FBDEV: invalid erase/0x%x size/0x%x")) { return; }
    (void)hal_SpiFlashErase(d.offset + offset, d.ebSize);
}

static UINT32 RecordAddress(const FbdevDevice& d, UINT32 pb)
{
    return (fbdev_EbOf(d, pb) << d.ebShift) + FbdevRecordOffset(pb & (d.pbPerEb - 1));
}

FbdevPbRecord fbdev_ReadRecord(const FbdevDevice& d, UINT32 pb)
{
    FbdevPbRecord r {0, 0, 0};
    fbdev_ReadFlash(d, RecordAddress(d, pb), &r, sizeof r);
    return r;
}

FbdevState fbdev_RecordState(const FbdevDevice& d, UINT32 pb)
{
    return FbdevRecordState(fbdev_ReadRecord(d, pb), d.lbCount);
}

void fbdev_WriteRecord(const FbdevDevice& d, UINT32 pb, UINT16 lb)
{
    const FbdevPbRecord r {static_cast<UINT8>(lb), static_cast<UINT8>(lb >> 8), FBDEV_PB_WRITING};
    fbdev_ProgramFlash(d, RecordAddress(d, pb), &r, sizeof r);
}

void fbdev_SetPbMarker(const FbdevDevice& d, UINT32 pb, UINT8 marker)
{
    fbdev_ProgramFlash(d, RecordAddress(d, pb) + offsetof(FbdevPbRecord, marker), &marker, 1);
}

void fbdev_SetEbMarker(FbdevDevice& d, UINT32 eb, UINT8 marker, FbdevState state)
{
    fbdev_ProgramFlash(d, eb << d.ebShift, &marker, 1);
    d.ebs[eb].state = state;
}

// Erased, then the header below the marker, then the marker: a cut before the marker leaves an
// erase block that creation finds invalid, never one that looks clean with a wrong header.
void fbdev_MakeClean(FbdevDevice& d, UINT32 eb)
{
    FbdevEb& e = d.ebs[eb];
    ++e.eraseCount;
    fbdev_EraseEb(d, eb);
    FbdevEbHeader h;
    std::memset(&h, 0xFF, sizeof h);
    h.eraseCount = e.eraseCount;
    h.version = FBDEV_VERSION;
    h.regionOffset = d.offset;
    h.regionSize = d.size;
    h.ebSize = d.ebSize;
    h.pbSize = static_cast<UINT16>(d.pbSize);
    fbdev_ProgramFlash(d, (eb << d.ebShift) + 4, reinterpret_cast<const UINT8*>(&h) + 4, sizeof h - 4);
    fbdev_SetEbMarker(d, eb, FBDEV_EB_CLEAN, FBDEV_STATE_FREE);
    e.freeCount = static_cast<UINT8>(d.pbPerEb - 1);
    e.deletedCount = 0;
}

UINT32 fbdev_FindFree(const FbdevDevice& d, INT32 exclude)
{
    for (UINT32 eb = 0; eb < d.ebCount; ++eb) {
        if (static_cast<INT32>(eb) == d.spare || static_cast<INT32>(eb) == exclude || d.ebs[eb].freeCount == 0) { continue; }
        for (UINT32 pos = 1; pos < d.pbPerEb; ++pos) {
            const UINT32 pb = (eb << d.pbPerEbShift) | pos;
            if (fbdev_RecordState(d, pb) == FBDEV_STATE_FREE) { return pb; }
        }
    }
    return FBDEV_NO_BLOCK;
}

// The new copy becomes valid before the old one is deleted: a cut in between leaves two
// complete copies, of which creation keeps the one still marked 0x1E.
void fbdev_PlaceBlock(FbdevDevice& d, UINT32 lb, UINT32 pb, const UINT8* data)
{
    const UINT32 eb = fbdev_EbOf(d, pb);
    if (d.ebs[eb].state != FBDEV_STATE_VALID) { fbdev_SetEbMarker(d, eb, FBDEV_EB_IN_USE, FBDEV_STATE_VALID); }
    --d.ebs[eb].freeCount;
    fbdev_WriteRecord(d, pb, static_cast<UINT16>(lb));
    fbdev_ProgramFlash(d, fbdev_PbOffset(d, pb), data, d.pbSize);
    const UINT32 old = d.map[lb];
    if (old == FBDEV_NO_BLOCK) {
        fbdev_SetPbMarker(d, pb, FBDEV_PB_VALID);
    } else {
        fbdev_SetPbMarker(d, pb, FBDEV_PB_WRITTEN);
        fbdev_SetPbMarker(d, old, FBDEV_PB_DELETED);
        fbdev_SetPbMarker(d, pb, FBDEV_PB_VALID);
        ++d.ebs[fbdev_EbOf(d, old)].deletedCount;
    }
    d.map[lb] = static_cast<UINT16>(pb);
}

INT32 fbdev_FindCandidate(const FbdevDevice& d)
{
    INT32 best = -1;
    for (UINT32 eb = 0; eb < d.ebCount; ++eb) {
        if (static_cast<INT32>(eb) == d.spare || d.ebs[eb].deletedCount == 0) { continue; }
        if (best < 0 || d.ebs[eb].eraseCount < d.ebs[best].eraseCount) { best = static_cast<INT32>(eb); }
    }
    return best;
}
