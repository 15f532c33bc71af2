// Helpers shared by the engine's modules: sector access, little-endian fields, the clock.
#pragma once

#include <algorithm>
#include <cstring>

#include "fat_fs.h"

namespace fat {

struct Device {
    const FAT_DEV_OPS* ops;
    UINT32 handle;
    BOOL isCard;
};

// The device's record, nullptr when it has none.
const Device* device(UINT32 uDevNo);
INT32 readSector(UINT32 uDevNo, UINT32 sec, UINT8* buf);    // 0 or ERR_FAT_READ_SEC_FAILED
INT32 writeSector(UINT32 uDevNo, UINT32 sec, UINT8* buf);   // 0 or ERR_FAT_WRITE_SEC_FAILED
INT32 revertSector(UINT32 uDevNo, UINT32 sec);              // 0, or -1 where it cannot

inline UINT16 le16(const UINT8* p) { return UINT16(p[0] | (p[1] << 8)); }
inline UINT32 le32(const UINT8* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (UINT32(p[3]) << 24); }
inline void put16(UINT8* p, UINT32 v) { p[0] = UINT8(v); p[1] = UINT8(v >> 8); }
inline void put32(UINT8* p, UINT32 v) { put16(p, v); put16(p + 2, v >> 16); }

// Directory entry fields.
enum : UINT32 {
    DIR_Name = 0, DIR_Attr = 11, DIR_NTRes = 12, DIR_CrtTimeTenth = 13, DIR_CrtTime = 14,
    DIR_CrtDate = 16, DIR_LstAccDate = 18, DIR_FstClusHI = 20, DIR_WrtTime = 22, DIR_WrtDate = 24,
    DIR_FstClusLO = 26, DIR_FileSize = 28,
};
enum : UINT8 { kEntryEnd = 0x00, kEntryFree = 0xE5, kLastLongPart = 0x40 };

// Now, as FAT date and time.
void nowFat(UINT16* date, UINT16* time);
// Stamps creation, write and access times of a short entry with now.
void stampEntry(UINT8* raw, bool creation);
void setEntryCluster(UINT8* raw, UINT32 clus);

// First sector of cluster clu.
inline UINT32 clusterSector(const FAT_SB_INFO* sbi, UINT32 clu)
    { return sbi->iDataStartSec + sbi->iSecPerClus * (clu - 2); }
inline bool validCluster(const FAT_SB_INFO* sbi, UINT32 clu)
    { return clu >= 2 && clu <= sbi->iClusCnt + 1; }

// End-of-chain value of the volume's width.
inline UINT32 endOfChain(const FAT_SB_INFO* sbi)
    { return sbi->iFATn == 12 ? 0xFFF : sbi->iFATn == 16 ? 0xFFFF : 0x0FFFFFFF; }

// The clusters of the chain from `first` that come before it ends or comes back to one it has
// passed (a damaged table's loop), counted up to `cap`; *loops tells whether a cluster repeats
// among the first `cap`. The chain ends at an end mark and at a free, reserved or out-of-range
// successor. 0 or the table's read error.
INT32 chainLength(FAT_SB_INFO* sbi, UINT32 first, UINT32 cap, UINT32* length, bool* loops);

// Clears every sector of a cluster.
INT32 zeroCluster(FAT_SB_INFO* sbi, UINT32 clu);

// Case-insensitive (A-Z only) comparison of UCS-2 strings.
bool sameName(const UINT16* a, const UINT16* b);

}  // namespace fat
