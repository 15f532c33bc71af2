// The store's RAM state and its flash accesses, shared by the start-up scan, block reads and
// writes, and the collector.
#pragma once

#include <array>
#include <cstring>

#include "drv_flash.h"
#include "vds.h"

namespace vds {

constexpr UINT32 kHeaderSize = 68;
constexpr UINT32 kPbdSize = 16;
constexpr UINT16 kNone = 0xFFFF;
constexpr UINT16 kPbFree = 0xFFFF, kPbValid = 0xFF00, kPbInvalid = 0x0000;

enum class Role : UINT8 { Unassigned, Free, Current, Dirty, Collecting, Remain, Temp };

struct Sector {
    Role role = Role::Unassigned;
    UINT8 part = 0;
    UINT16 pos = kNone;        // last block written (current and temp sectors)
};

struct Partition {
    char name[16] {};
    UINT32 secCount = 0, rsv = 0, vbCount = 0, checkLevel = 0;
    UINT32 count = 0;          // sectors found for it
    bool init = false;
    std::array<UINT16, VDS_MAX_BLOCKS> mapSn {}, mapPbn {};
};

struct Pbd { UINT16 status, vbn; UINT32 version, pbdCrc, pbCrc; };

struct Store {
    UINT32 base = 0, S = 0, nSectors = 0, n = 0, dataOff = 0;
    std::array<Sector, VDS_MAX_SECTORS> sect {};
    std::array<Partition, VDS_MAX_PARTITIONS> part {};
    UINT32 nParts = 0;
    UINT32 remain = kNone;
    UINT64 erased = 0;
};
extern Store g;

inline UINT32 le32(const UINT8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (UINT32(p[3]) << 24); }
inline void put32(UINT8* p, UINT32 v) { for (int i = 0; i < 4; ++i) { p[i] = UINT8(v >> (8 * i)); } }

INT32 readAt(UINT32 sn, UINT32 off, void* buf, UINT32 size);
INT32 writeAt(UINT32 sn, UINT32 off, const void* data, UINT32 size);
INT32 readPbd(UINT32 sn, UINT32 i, Pbd* d);
INT32 writePbd(UINT32 sn, UINT32 i, const Pbd& d);
INT32 setPbStatus(UINT32 sn, UINT32 i, UINT16 status);
INT32 readBlock(UINT32 sn, UINT32 i, UINT8* buf);
INT32 writeBlock(UINT32 sn, UINT32 i, const UINT8* data);
INT32 setSectStatus(UINT32 sn, UINT32 status);
INT32 eraseSec(UINT32 sn);
// The header of a sector of partition p with this status.
INT32 formatSec(UINT32 sn, UINT32 p, UINT32 status);
// A committed block: status neither free nor invalid.
inline bool live(UINT16 status) { return status != kPbFree && status != kPbInvalid; }

// Enters block (sn, pbn) into the map; the older of two copies is invalidated.
INT32 setMT(UINT32 p, UINT16 vbn, UINT32 sn, UINT32 pbn);
// Enters a sector's committed blocks; the positions before its first free descriptor.
INT32 scanSector(UINT32 p, UINT32 sn);
// The write position for partition p (collects when no sector is left).
INT32 currentPos(UINT32 p, UINT32* sn, UINT32* pbn);

// A collection in steps: the sector collected, its target, how far the copy went.
struct GcScene {
    bool active = false;
    VDS_GC_STATUS status = VDS_GC_IDLE;
    UINT32 gcSect = kNone, remSect = kNone, part = 0;
    UINT32 eraseCounter = 0;
    UINT32 index = 0;           // next descriptor of the collected sector to examine
    UINT32 copied = 0;          // blocks written to the target
    UINT32 suspendTime = 0;     // up-time when the erase was last suspended
    UINT32 suspends = 0;
    INT32 result = 0;           // the last step's
    INT32 cause = 0;            // what made a failed step fail
};
// Runs the scene's current step and moves it on.
void gcStep(GcScene& s, bool suspendAllowed);
// The flush task's collection is forgotten (a power-up).
void gcForget();
// True once the write cache runs: a write without space then only starts a collection.
bool cacheRunning();

// The store starts afresh (a power-up): a write cache from before is gone with the RAM.
void cacheForget();

}  // namespace vds
