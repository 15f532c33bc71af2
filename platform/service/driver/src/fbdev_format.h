// The on-flash format of the flash block device. Every state word moves only by clearing bits,
// so each step of an update is one program, and a cut between two steps leaves a state that
// creation sorts out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cs_types.h"

// Erase-block state markers, in the order they are reached.
constexpr UINT8 FBDEV_EB_CLEAN = 0x7E;
constexpr UINT8 FBDEV_EB_MOVE_FILLING = 0x3E;   // move target being filled
constexpr UINT8 FBDEV_EB_MOVE_DONE = 0x1E;      // move target complete: its copies win
constexpr UINT8 FBDEV_EB_IN_USE = 0x0E;
constexpr UINT8 FBDEV_EB_OBSOLETE = 0x00;

// Program-block state markers.
constexpr UINT8 FBDEV_PB_FREE = 0xFF;
constexpr UINT8 FBDEV_PB_WRITING = 0x3E;        // number set, data not complete
constexpr UINT8 FBDEV_PB_WRITTEN = 0x1E;        // complete; an older copy may still be valid
constexpr UINT8 FBDEV_PB_VALID = 0x0E;
constexpr UINT8 FBDEV_PB_DELETED = 0x00;

constexpr UINT16 FBDEV_NO_BLOCK = 0xFFFF;
constexpr UINT32 FBDEV_VERSION = 0x00010001;
constexpr UINT32 FBDEV_MAX_ERASE_COUNT = 0xF00000;

// Decoded states, for erase blocks and program blocks alike.
enum FbdevState : UINT8 {
    FBDEV_STATE_INVALID = 0,
    FBDEV_STATE_FREE = 1,         // 0x7E clean / 0xFF free
    FBDEV_STATE_WRITING = 2,      // 0x3E
    FBDEV_STATE_WRITTEN = 3,      // 0x1E
    FBDEV_STATE_VALID = 4,        // 0x0E
    FBDEV_STATE_DELETED = 5,      // 0x00
};

// The first 32 bytes of every erase block, little-endian.
struct FbdevEbHeader {
    UINT8 marker;
    UINT8 pad1[3];          // 0xFF
    UINT32 eraseCount;
    UINT32 version;
    UINT32 regionOffset;
    UINT32 regionSize;
    UINT32 ebSize;
    UINT16 pbSize;
    UINT8 pad2[6];          // 0xFF
};
static_assert(sizeof(FbdevEbHeader) == 32);
static_assert(offsetof(FbdevEbHeader, eraseCount) == 4 && offsetof(FbdevEbHeader, pbSize) == 24);

// The record of the program block at position k, at 32 + 3k of its erase block's header.
struct FbdevPbRecord {
    UINT8 lbLow;
    UINT8 lbHigh;
    UINT8 marker;
};
static_assert(sizeof(FbdevPbRecord) == 3);
constexpr UINT32 FBDEV_RECORD_OFFSET = sizeof(FbdevEbHeader);
constexpr UINT32 FbdevRecordOffset(UINT32 position) { return FBDEV_RECORD_OFFSET + 3 * position; }

constexpr FbdevState FbdevMarkerState(UINT8 marker, bool eraseBlock)
{
    switch (marker) {
    case 0x7E: return eraseBlock ? FBDEV_STATE_FREE : FBDEV_STATE_INVALID;
    case 0xFF: return eraseBlock ? FBDEV_STATE_INVALID : FBDEV_STATE_FREE;
    case 0x3E: return FBDEV_STATE_WRITING;
    case 0x1E: return FBDEV_STATE_WRITTEN;
    case 0x0E: return FBDEV_STATE_VALID;
    case 0x00: return FBDEV_STATE_DELETED;
    default:   return FBDEV_STATE_INVALID;
    }
}

// A record is free only when all of it is erased, and names a block only below lbCount.
constexpr FbdevState FbdevRecordState(const FbdevPbRecord& r, UINT32 lbCount)
{
    const UINT32 lb = r.lbLow | (r.lbHigh << 8);
    const FbdevState s = FbdevMarkerState(r.marker, false);
    if (s == FBDEV_STATE_FREE) { return lb == FBDEV_NO_BLOCK ? FBDEV_STATE_FREE : FBDEV_STATE_INVALID; }
    if (s == FBDEV_STATE_DELETED) { return s; }
    return lb < lbCount ? s : FBDEV_STATE_INVALID;
}
static_assert(FbdevRecordState({0xFF, 0xFF, 0xFF}, 749) == FBDEV_STATE_FREE);
static_assert(FbdevRecordState({0x05, 0xFF, 0xFF}, 749) == FBDEV_STATE_INVALID, "a torn record is no free block");
static_assert(FbdevRecordState({0xED, 0x02, 0x0E}, 749) == FBDEV_STATE_INVALID, "block 749 is beyond the device");
