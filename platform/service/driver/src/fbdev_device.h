// The RAM state of a flash block device and the steps its operations share.
#pragma once

#include "block_device.h"
#include "cos.h"
#include "cs_types.h"
#include "fbdev_format.h"

// Error tags of the traces.
constexpr UINT32 FBDEV_TRACE_ERROR = 0x14081020;
constexpr UINT32 FBDEV_TRACE_INFO = 0x34081020;

struct FbdevEb {
    UINT8 state;              // FbdevState
    UINT8 freeCount;          // program blocks, of K − 1
    UINT8 deletedCount;
    UINT8 retired;            // failed a program or an erase: nothing is placed in it or erased
                              // until the next creation looks at it again
    UINT32 eraseCount;
};

struct FbdevDevice {
    block_device_t dev;       // first: the device pointer is the record
    UINT32 offset;            // O, flash offset of the region
    UINT32 size;              // S
    UINT32 ebSize;            // E
    UINT32 ebCount;           // N
    UINT32 lbCount;           // L
    UINT32 pbTotal;           // S / P
    UINT32 pbPerEb;           // K
    UINT32 pbSize;            // P
    UINT8 ebShift, pbShift, pbPerEbShift;
    bool readOnly;            // no flash write or erase is ever issued
    INT32 spare;              // the erase block kept clean, -1 for none
    UINT16* map;              // logical → physical program block, FBDEV_NO_BLOCK = unmapped
    UINT32* stale;            // bit per logical block: an older copy stays valid on the flash, in
                              // cells that no longer take a marker, so every newer copy keeps its
                              // 0x1E mark (which wins over it at creation) and is never committed
    FbdevEb* ebs;
    UINT8* buffer;            // one program block
    COS_MUTEX mutex;
};

// Flash access, checked against the region (an access beyond it is traced, not performed);
// offsets are from the region start. Programs and erases are read back, and done once more when
// the part reports a failure or a cell reads wrong: false when they are still wrong then. A
// read-only device never writes or erases (and reports success: only its RAM state changes).
[[nodiscard]] bool fbdev_ReadFlash(const FbdevDevice& d, UINT32 offset, void* buffer, UINT32 size);
[[nodiscard]] bool fbdev_ProgramFlash(const FbdevDevice& d, UINT32 offset, const void* data, UINT32 size);
[[nodiscard]] bool fbdev_EraseEb(const FbdevDevice& d, UINT32 eb);
// Takes an erase block that failed out of use for the rest of the run (traced).
void fbdev_Retire(FbdevDevice& d, UINT32 eb);

// Headers and records. A record that cannot be read reads as deleted.
FbdevPbRecord fbdev_ReadRecord(const FbdevDevice& d, UINT32 pb);
FbdevState fbdev_RecordState(const FbdevDevice& d, UINT32 pb);
[[nodiscard]] bool fbdev_WriteRecord(const FbdevDevice& d, UINT32 pb, UINT16 lb);    // number and 0x3E
[[nodiscard]] bool fbdev_SetPbMarker(const FbdevDevice& d, UINT32 pb, UINT8 marker);
// The RAM state follows only when the marker took.
[[nodiscard]] bool fbdev_SetEbMarker(FbdevDevice& d, UINT32 eb, UINT8 marker, FbdevState state);
// Erases, writes the header and marks clean; an erase block that fails is retired (false).
[[nodiscard]] bool fbdev_MakeClean(FbdevDevice& d, UINT32 eb);

// Program blocks.
inline UINT32 fbdev_EbOf(const FbdevDevice& d, UINT32 pb) { return pb >> d.pbPerEbShift; }
inline UINT32 fbdev_PbOffset(const FbdevDevice& d, UINT32 pb) { return pb << d.pbShift; }
inline UINT32 fbdev_RecordLb(const FbdevPbRecord& r) { return r.lbLow | (r.lbHigh << 8); }
inline bool fbdev_IsStale(const FbdevDevice& d, UINT32 lb) { return (d.stale[lb / 32] >> (lb % 32)) & 1u; }
inline void fbdev_SetStale(FbdevDevice& d, UINT32 lb) { d.stale[lb / 32] |= 1u << (lb % 32); }
// Whether the program block pb holds the copy of its logical block that the map names.
bool fbdev_IsLive(const FbdevDevice& d, UINT32 pb, const FbdevPbRecord& r);
// The first free program block outside the spare, retired erase blocks and `exclude` (-1:
// none), or FBDEV_NO_BLOCK.
UINT32 fbdev_FindFree(const FbdevDevice& d, INT32 exclude);
// Writes lb with `data` into a free program block outside `exclude`, trying the next free one
// when a block does not take it; false when no free block is left.
[[nodiscard]] bool fbdev_PlaceBlock(FbdevDevice& d, UINT32 lb, const UINT8* data, INT32 exclude);
// Marks the copy pb of lb deleted. One in a retired erase block, or that does not take the
// marker, stays valid on the flash: its erase block is retired and lb becomes stale (false).
bool fbdev_DeleteCopy(FbdevDevice& d, UINT32 pb, UINT32 lb);
// The erase block, other than the spare and the retired ones, with a deleted program block and
// the lowest erase count.
INT32 fbdev_FindCandidate(const FbdevDevice& d);

// Collections.
void fbdev_CollectAtCreation(FbdevDevice& d);
[[nodiscard]] int fbdev_CollectForWrite(FbdevDevice& d);

// Creation.
[[nodiscard]] bool fbdev_SetGeometry(FbdevDevice& d, UINT32 offset, UINT32 size, UINT32 ebSize, UINT32 pbSize);
[[nodiscard]] bool fbdev_Scan(FbdevDevice& d);
void fbdev_Classify(FbdevDevice& d);
void fbdev_Settle(FbdevDevice& d);
