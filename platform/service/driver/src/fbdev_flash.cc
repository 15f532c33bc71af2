// Flash access of the block device, its headers and records. Every program and erase is read
// back: a worn cell that a program or an erase left wrong usually takes a second pass, and an
// erase block still wrong after it is retired for the rest of the run.
#include <cstring>

#include "fbdev_device.h"
#include "hal_spi_flash.h"

namespace {

constexpr UINT32 kPasses = 2;

bool InRegion(const FbdevDevice& d, UINT32 offset, UINT32 size, const char* fmt)
{
    if (offset <= d.size && size <= d.size - offset) { return true; }
    COS_Trace(FBDEV_TRACE_ERROR, 2, fmt, d.offset + offset, size);
    return false;
}

const UINT8* Mapped(const FbdevDevice& d, UINT32 offset)
{
    return static_cast<const UINT8*>(hal_SpiFlashMapUncacheAddress(d.offset + offset));
}

bool AllErased(const UINT8* p, UINT32 size)
{
    for (UINT32 i = 0; i < size; ++i) {
        if (p[i] != 0xFF) { return false; }
    }
    return true;
}

UINT32 RecordAddress(const FbdevDevice& d, UINT32 pb)
{
    return (fbdev_EbOf(d, pb) << d.ebShift) + FbdevRecordOffset(pb & (d.pbPerEb - 1));
}

}  // namespace

bool fbdev_ReadFlash(const FbdevDevice& d, UINT32 offset, void* buffer, UINT32 size)
{
    if (!InRegion(d, offset, size, "FBDEV: invalid read/0x%x size/0x%x")) { return false; }
    std::memcpy(buffer, Mapped(d, offset), size);
    return true;
}

// A pass counts when the part reports success and every byte reads back as programmed (the
// bytes programmed only clear bits of what was there, which the format always asks for).
bool fbdev_ProgramFlash(const FbdevDevice& d, UINT32 offset, const void* data, UINT32 size)
{
    if (d.readOnly) { return true; }
    if (!InRegion(d, offset, size, "FBDEV: invalid write/0x%x size/0x%x")) { return false; }
    for (UINT32 pass = 0; pass < kPasses; ++pass) {
        if (hal_SpiFlashWrite(d.offset + offset, data, size) && std::memcmp(Mapped(d, offset), data, size) == 0) {
            return true;
        }
    }
    return false;
}

bool fbdev_EraseEb(const FbdevDevice& d, UINT32 eb)
{
    const UINT32 offset = eb << d.ebShift;
    if (d.readOnly) { return true; }
    if (!InRegion(d, offset, d.ebSize, "FBDEV: invalid erase/0x%x size/0x%x")) { return false; }
    for (UINT32 pass = 0; pass < kPasses; ++pass) {
        if (hal_SpiFlashErase(d.offset + offset, d.ebSize) && AllErased(Mapped(d, offset), d.ebSize)) { return true; }
    }
    return false;
}

void fbdev_Retire(FbdevDevice& d, UINT32 eb)
{
    if (d.ebs[eb].retired) { return; }
    d.ebs[eb].retired = 1;
    if (d.spare == static_cast<INT32>(eb)) { d.spare = -1; }
    COS_Trace(FBDEV_TRACE_ERROR, 1, "FBDEV: erase block %d retired", eb);
}

FbdevPbRecord fbdev_ReadRecord(const FbdevDevice& d, UINT32 pb)
{
    FbdevPbRecord r {0, 0, 0};
    if (!fbdev_ReadFlash(d, RecordAddress(d, pb), &r, sizeof r)) { r = {0, 0, FBDEV_PB_DELETED}; }
    return r;
}

FbdevState fbdev_RecordState(const FbdevDevice& d, UINT32 pb)
{
    return FbdevRecordState(fbdev_ReadRecord(d, pb), d.lbCount);
}

bool fbdev_WriteRecord(const FbdevDevice& d, UINT32 pb, UINT16 lb)
{
    const FbdevPbRecord r {static_cast<UINT8>(lb), static_cast<UINT8>(lb >> 8), FBDEV_PB_WRITING};
    return fbdev_ProgramFlash(d, RecordAddress(d, pb), &r, sizeof r);
}

bool fbdev_SetPbMarker(const FbdevDevice& d, UINT32 pb, UINT8 marker)
{
    return fbdev_ProgramFlash(d, RecordAddress(d, pb) + offsetof(FbdevPbRecord, marker), &marker, 1);
}

bool fbdev_SetEbMarker(FbdevDevice& d, UINT32 eb, UINT8 marker, FbdevState state)
{
    if (!fbdev_ProgramFlash(d, eb << d.ebShift, &marker, 1)) { return false; }
    d.ebs[eb].state = state;
    return true;
}

// Erased, then the header below the marker, then the marker: a cut before the marker leaves an
// erase block that creation finds invalid, never one that looks clean with a wrong header. An
// erase block that fails on the way is retired, and given an all-zero header where its cells
// still take one: creation reads that as obsolete, where a torn header would count against the
// one foreign header it repairs.
bool fbdev_MakeClean(FbdevDevice& d, UINT32 eb)
{
    FbdevEb& e = d.ebs[eb];
    ++e.eraseCount;
    FbdevEbHeader h;
    std::memset(&h, 0xFF, sizeof h);
    h.eraseCount = e.eraseCount;
    h.version = FBDEV_VERSION;
    h.regionOffset = d.offset;
    h.regionSize = d.size;
    h.ebSize = d.ebSize;
    h.pbSize = static_cast<UINT16>(d.pbSize);
    const UINT32 at = eb << d.ebShift;
    if (!fbdev_EraseEb(d, eb) || !fbdev_ProgramFlash(d, at + 4, reinterpret_cast<const UINT8*>(&h) + 4, sizeof h - 4) ||
        !fbdev_SetEbMarker(d, eb, FBDEV_EB_CLEAN, FBDEV_STATE_FREE)) {
        static const UINT8 kZeros[sizeof(FbdevEbHeader)] = {};
        (void)fbdev_ProgramFlash(d, at, kZeros, sizeof kZeros);   // best effort: the block is retired anyway
        fbdev_Retire(d, eb);
        e.state = FBDEV_STATE_DELETED;
        e.freeCount = 0;
        return false;
    }
    e.freeCount = static_cast<UINT8>(d.pbPerEb - 1);
    e.deletedCount = 0;
    return true;
}
