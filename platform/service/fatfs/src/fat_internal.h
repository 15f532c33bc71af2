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

// Searches a directory from slot index `from` for the first entry named `name`, compared
// exactly (A-Z in either case) or as a wildcard pattern; fills out with the entry and *after
// with the slot index past it. ERR_FAT_NOT_MATCH_CLUSTER when none matches.
INT32 fat_do_find_entry(const FAT_DIR* dir, const UINT16* name, bool pattern, UINT32 from, FAT_ENTRY* out, UINT32* after);

// A new entry's name: blanks and tabs trimmed at both ends and dots at the end, not from "." and
// ".." (a leading dot stays, as in the names PCs give hidden files). Its length; 0 for a name
// too long to be one.
UINT32 fat_Trim(const UINT16* name, UINT16* out);

// A new empty file's entry under `name` with attribute `mode`: no cluster, size 0, dated now.
INT32 fat_create_file(const FAT_DIR* dir, const UINT16* name, UINT8 mode, FAT_ENTRY* out);
// A second entry for the file of `old` under `name` in dir: the same clusters, size and times.
INT32 fat_do_link(const FAT_ENTRY* old, const FAT_DIR* dir, const UINT16* name, FAT_ENTRY* out);
// Removes an entry group from dir. Unless the entry only moves (rename), a directory that still
// holds entries is refused with ERR_FAT_DIR_NOT_NULL and the entry's chain is freed.
INT32 fat_do_unlink(const FAT_DIR* dir, const FAT_ENTRY* e, bool rename);

// The cluster of an open file that holds byte pos (and, for CSO, the sector in that cluster and
// the offset in that sector). ERR_FAT_BEYOND_CHAIN past the chain's end, ERR_FAT_CHAIN_LOOP
// where a damaged chain comes back to a cluster of the file.
INT32 fat_fpos2cluster(FAT_FILE* f, UINT32 pos, UINT32* clu);
INT32 fat_fpos2CSO(FAT_FILE* f, UINT32 pos, UINT32* clu, UINT32* sec, UINT32* off);

// Case-insensitive (A-Z only) comparison of UCS-2 strings.
bool sameName(const UINT16* a, const UINT16* b);

}  // namespace fat
