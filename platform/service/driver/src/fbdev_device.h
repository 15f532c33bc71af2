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
    FbdevEb* ebs;
    UINT8* buffer;            // one program block
    COS_MUTEX mutex;
};

// Flash access, checked against the region (an access beyond it is traced, not performed);
// offsets are from the region start. A read-only device never writes or erases.
void fbdev_ReadFlash(const FbdevDevice& d, UINT32 offset, void* buffer, UINT32 size);
void fbdev_ProgramFlash(const FbdevDevice& d, UINT32 offset, const void* data, UINT32 size);
void fbdev_EraseEb(const FbdevDevice& d, UINT32 eb);

// Headers and records.
FbdevPbRecord fbdev_ReadRecord(const FbdevDevice& d, UINT32 pb);
FbdevState fbdev_RecordState(const FbdevDevice& d, UINT32 pb);
void fbdev_WriteRecord(const FbdevDevice& d, UINT32 pb, UINT16 lb);         // number and 0x3E
void fbdev_SetPbMarker(const FbdevDevice& d, UINT32 pb, UINT8 marker);
void fbdev_SetEbMarker(FbdevDevice& d, UINT32 eb, UINT8 marker, FbdevState state);
void fbdev_MakeClean(FbdevDevice& d, UINT32 eb);

// Program blocks.
inline UINT32 fbdev_EbOf(const FbdevDevice& d, UINT32 pb) { return pb >> d.pbPerEbShift; }
inline UINT32 fbdev_PbOffset(const FbdevDevice& d, UINT32 pb) { return pb << d.pbShift; }
// The first free program block outside the spare and `exclude` (-1: none), or FBDEV_NO_BLOCK.
UINT32 fbdev_FindFree(const FbdevDevice& d, INT32 exclude);
// Writes lb into the free program block pb, with the data in d.buffer or `data`.
void fbdev_PlaceBlock(FbdevDevice& d, UINT32 lb, UINT32 pb, const UINT8* data);
// The erase block, other than the spare, with a deleted program block and the lowest erase count.
INT32 fbdev_FindCandidate(const FbdevDevice& d);

// Collections.
void fbdev_CollectAtCreation(FbdevDevice& d);
[[nodiscard]] int fbdev_CollectForWrite(FbdevDevice& d);

// Creation.
[[nodiscard]] bool fbdev_SetGeometry(FbdevDevice& d, UINT32 offset, UINT32 size, UINT32 ebSize, UINT32 pbSize);
[[nodiscard]] bool fbdev_Scan(FbdevDevice& d);
void fbdev_Classify(FbdevDevice& d);
void fbdev_Settle(FbdevDevice& d);
