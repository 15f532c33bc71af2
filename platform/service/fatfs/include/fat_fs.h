// The module's FAT12/16/32 engine: volumes on numbered block devices of 512-byte sectors,
// their allocation table, directories with long UCS-2 names, and file data.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Results of the FAT layer (0 or a count on success).
enum {
    ERR_FAT_PARAM_ERROR = -1001,        // bad argument, invalid name, truncation to a larger size
    ERR_FAT_WRITE_SEC_FAILED = -1002,
    ERR_FAT_READ_SEC_FAILED = -1003,
    ERR_FAT_MALLOC_FAILED = -1004,      // no free record
    ERR_FAT_DISK_FULL = -1005,
    ERR_FAT_ROOT_FULL = -1006,
    ERR_FAT_READ_EXCEED = -1007,
    ERR_FAT_WRITE_EXCEED = -1008,
    ERR_FAT_NOT_SUPPORT = -1009,        // impossible or unknown FAT type
    ERR_FAT_NOT_FAT = -1010,
    ERR_FAT_DIR_NOT_NULL = -1016,
    ERR_FAT_NO_ALIAS = -1018,
    ERR_FAT_NOT_MATCH_CLUSTER = -1020,  // no entry matches
    ERR_FAT_DIFF_DEV = -1021,
    ERR_FAT_BEYOND_CHAIN = -1022,
    ERR_FAT_HAS_FORMATED = -1023,
    ERR_FAT_NOT_FORMATED = -1024,
    ERR_FAT_ERROR_CLUSTER = -1025,      // cluster number or sector offset out of range
    ERR_FAT_CHAIN_LOOP = -1028,
    ERR_FAT_REVERT_FAILED = -1029,
    ERR_FAT_CACHE_IS_NULL = -1030,
    ERR_FAT_DEEP_TREE = -1040,          // a tree deeper than the walkers' stacks
    ERR_FAT_CLUSTER_ONE = -1032,
    ERR_FAT_EXISTS = -1041,             // the name is taken
    ERR_FAT_NOT_DIR = -1042,
    ERR_FAT_IS_DIR = -1043,
};

enum { FAT_SECTOR_SIZE = 512, FAT_MAX_DEVICES = 4, FAT_NAME_MAX = 255, FAT_DIR_DEPTH = 16 };

// File attributes (the directory entry's attribute byte).
enum : UINT8 {
    FAT_ATTR_READ_ONLY = 0x01, FAT_ATTR_HIDDEN = 0x02, FAT_ATTR_SYSTEM = 0x04,
    FAT_ATTR_VOLUME = 0x08, FAT_ATTR_DIR = 0x10, FAT_ATTR_ARCHIVE = 0x20, FAT_ATTR_LONG_NAME = 0x0F,
};

// A device's block operations, one 512-byte block at a time; 0 or a negative error.
typedef struct {
    INT32 (*bread)(UINT32 handle, UINT32 block, UINT8* buffer);
    INT32 (*bwrite)(UINT32 handle, UINT32 block, UINT8* buffer);
    INT32 (*brevert)(UINT32 handle, UINT32 block);          // NULL where nothing can be dropped
    INT32 (*get_dev_info)(UINT32 handle, UINT32* blocks, UINT32* blockSize);
} FAT_DEV_OPS;

// Gives device uDevNo (1 … FAT_MAX_DEVICES) its operations. A card (bIsCard) carries a PC
// partition table; a flash partition holds its volume from sector 0.
INT32 fat_dev_attach(UINT32 uDevNo, const FAT_DEV_OPS* ops, UINT32 handle, BOOL bIsCard);
void fat_dev_detach(UINT32 uDevNo);

// The clock that dates entries and makes short aliases.
typedef struct { UINT16 year; UINT8 month, day, hour, minute, second; } FAT_CLOCK_TIME;
void fat_SetClock(void (*now)(FAT_CLOCK_TIME* t));
// Now as the FAT packs a time stamp: (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 |
// minute << 5 | second / 2. get_fattime is the engine's call, fat_disk_gettime the clock's.
UINT32 fat_disk_gettime(void);
UINT32 get_fattime(void);

// Volume geometry (absolute sector numbers on the device).
typedef struct {
    UINT32 iHiddSec;
    UINT32 iFATStartSec;
    UINT32 iFAT2StartSec;
    UINT32 iFATSize;
    UINT32 iFATn;              // 12, 16 or 32
    UINT32 iNumFATs;
    UINT32 iRootDirStartSec;
    UINT32 iRootDirSecCnt;
    UINT32 iDataStartSec;
    UINT32 iDataSec;
    UINT32 iClusCnt;           // clusters are numbered 2 … iClusCnt + 1
    UINT32 iFat32RootClus;
    UINT32 iFreeCluCnt;
    UINT32 iNexFreeClus;
    UINT32 iFreeCnterInitFlag;
    UINT16 iRsvdSecCnt;
    UINT16 iRootEntCnt;
    UINT16 iFSIStartSec;       // relative to iHiddSec; 0: none
    UINT8 iSecPerClus;
    UINT8 iFsiValid;           // the FSInfo sector was read at mount
    UINT32 uDevNo;
} FAT_SB_INFO;

typedef struct {
    UINT32 s_dev;              // 0: free
    UINT32 s_magic;            // 0xA1B2C3D4 once filled
    UINT8 s_fstype;            // 1 = FAT
    FAT_SB_INFO u;
} super_block;

// Formatting. fat_format writes a volume of iDiskTotSec sectors from iPartitionOffset; opt 0
// quick, 1 full. fs_format formats a whole device (a card gets or keeps a partition table).
INT32 fat_format(UINT32 uDevNo, UINT32 iDiskTotSec, UINT32 iPartitionOffset, const UINT8* vollab,
                 const UINT8* oemname, UINT8 opt);
INT32 fs_format(UINT32 uDevNo, UINT8 iFsType, UINT8 iFlag);

// What a format of T sectors would make: type, sectors per cluster, FAT size, data clusters.
typedef struct {
    UINT32 fatType, secPerClus, fatSize, rootSecCnt, rsvdSecCnt, rootEntCnt, clusters;
} FAT_FORMAT_INFO;
INT32 fat_GetFormatInfo(UINT32 iDiskTotSec, FAT_FORMAT_INFO* info);
UINT32 fs_get_partition_offset(UINT32 iTotalSec);

// Mounting: fills sb from the device's volume; 0 or an error. fs_release_super drops it.
INT32 fs_read_super(super_block* sb, UINT32 uDevNo);
INT32 fs_read_mbr(UINT32 uDevNo, UINT32* pOffset, UINT32* pSize);
INT32 fat_is_formated(super_block* sb);
INT32 fs_has_formated(UINT32 uDevNo);

// The volume's sizes in bytes (volumes of 4 GB and more need all 64 bits).
INT32 fat_get_volume_size(super_block* sb, UINT64* pTotal, UINT64* pFree);

// The allocation table.
INT32 fat_get_fat_entry_value(FAT_SB_INFO* sbi, UINT32 clu, UINT32* value);
INT32 fat_get_next_cluster(FAT_SB_INFO* sbi, UINT32 clu, UINT32* next);
INT32 fat_set_fat_entry_value(FAT_SB_INFO* sbi, UINT32 clu, UINT32 value, BOOL bSynchFlag);
BOOL fat_is_last_cluster(const FAT_SB_INFO* sbi, UINT32 value);
INT32 fat_get_free_cluster(FAT_SB_INFO* sbi, UINT32 iPreClu, UINT32* pFreeClu);
INT32 fat_stat_free_cluster(FAT_SB_INFO* sbi, UINT32* piFreeCluNum);
INT32 fat_synch_fat_cache(FAT_SB_INFO* sbi);
INT32 fat_delete_fatentries(FAT_SB_INFO* sbi, UINT32 iFstClu);
INT32 fat_trunc_chain(FAT_SB_INFO* sbi, UINT32 iFstClu, UINT32 iKeepClus);
void fat_drop_fat_cache(UINT32 uDevNo);

// A chain in memory as runs of consecutive clusters, in file order.
typedef struct CLUSTER_FRAG {
    UINT32 iBegClus;
    UINT32 iNum;
    struct CLUSTER_FRAG* next;
} CLUSTER_FRAG;
typedef struct {
    CLUSTER_FRAG* pFragChain;
    CLUSTER_FRAG* pLastFrag;
    UINT32 iFragNum;
} CLUSTER_CHAIN;
// A run of one cluster; NULL when the pool of runs is used up.
CLUSTER_FRAG* fat_new_frag(UINT32 iBegClu);
// Adds a cluster at the end, lengthening the last run when it continues it. ERR_FAT_CHAIN_LOOP
// for a cluster already in the chain, ERR_FAT_MALLOC_FAILED when no run is left.
INT32 fat_append_fatentries_chain(CLUSTER_CHAIN* chain, UINT32 iClu);
// Appends the chain that starts at iStartClu as the table gives it, up to its end mark or a
// successor outside the volume; ERR_FAT_ERROR_CLUSTER for a first cluster outside it.
INT32 fat_read_fatentries(FAT_SB_INFO* sbi, UINT32 iStartClu, CLUSTER_CHAIN* chain);
// Frees the runs and leaves the chain empty.
void fat_free_fatentries(CLUSTER_CHAIN* chain);
// Ends the chain at its cluster iTruncClus: every later cluster is freed on the volume and in
// memory, and iTruncClus's entry becomes the end mark, written at once. ERR_FAT_ERROR_CLUSTER
// when iTruncClus is not in the chain.
INT32 fat_trunc_fragentries(FAT_SB_INFO* sbi, CLUSTER_CHAIN* chain, UINT32 iTruncClus);

// Sectors of clusters.
INT32 fat_read_cluster(FAT_SB_INFO* sbi, UINT32 clu, UINT32 offset, UINT8* secbuf);
INT32 fat_write_cluster(FAT_SB_INFO* sbi, UINT32 clu, UINT32 offset, UINT8* secbuf);
// Tells a flash partition that a sector of a freed cluster holds nothing (its brevert, tried
// twice); ERR_FAT_REVERT_FAILED when it cannot.
INT32 fat_revert_cluster(FAT_SB_INFO* sbi, UINT32 clu, UINT32 offset);

// The disk check: frees lost clusters, cuts loops and cross links, mends sizes.
INT32 fat_scan_disk(super_block* sb);
// The check's last step: from its usage map (one byte per cluster: 0 unreached, 1 used, 2 last
// of a chain), frees clusters no entry reached and ends chains at their last cluster.
INT32 fat_set_fat_entry_all(FAT_SB_INFO* sbi, UINT8* pFat, UINT32 iClusCount);

// Names (UCS-2, NUL-terminated). Names compare with fat_wtoupper, which upper-cases a-z only:
// other letters keep their case, as the names already on volumes were made.
UINT16 fat_wtoupper(UINT16 c);
UINT32 tcslen(const UINT16* s);
BOOL fat_is_long_name_valid(const UINT16* name);
INT32 NameUser2Fat(const char* userName, UINT8* fatName);
void NameFat2User(const UINT8* fatName, char* userName, UINT8 ntRes);
UINT8 fat_checksum(const UINT8* shortName);
INT32 pattern_match(const UINT16* name, const UINT16* pattern);   // 1 match, 2 no match
BOOL is_file_name_valid(const UINT16* path, BOOL bIgnoreBaseName);

// An entry as found in a directory.
typedef struct {
    UINT8 raw[32];             // the short entry
    UINT32 sec;                // its sector and byte offset
    UINT16 off;
    UINT16 slots;              // long-name parts + 1
    UINT32 slotSec[21];        // every slot of the group, first to last
    UINT16 slotOff[21];
    UINT16 name[FAT_NAME_MAX + 1];
} FAT_ENTRY;

UINT32 fat_entry_cluster(const UINT8* raw);
UINT32 fat_entry_size(const UINT8* raw);

// A directory: its first cluster, 0 for the FAT12/16 root area.
typedef struct {
    super_block* sb;
    UINT32 clus;
} FAT_DIR;

// Directory searches. A FAT_FIND continues a pattern search across calls.
typedef struct {
    FAT_DIR dir;
    UINT32 nextIndex;          // entry slot index where the next search starts
    UINT16 pattern[FAT_NAME_MAX + 1];
} FAT_FIND;

FAT_DIR fat_root_dir(super_block* sb);
INT32 fat_lookup_entry(const FAT_DIR* dir, const UINT16* name, FAT_ENTRY* out);
INT32 fat_find_first(const FAT_DIR* dir, const UINT16* pattern, FAT_FIND* find, FAT_ENTRY* out);
INT32 fat_find_next(FAT_FIND* find, FAT_ENTRY* out);
INT32 fat_add_entry(const FAT_DIR* dir, const UINT16* name, UINT8 attr, UINT32 firstClus,
                    UINT32 size, FAT_ENTRY* out);
INT32 fat_remove_entry(const FAT_DIR* dir, const FAT_ENTRY* entry);
INT32 fat_rewrite_entry(super_block* sb, const FAT_ENTRY* entry);
INT32 fat_dir_is_empty(const FAT_DIR* dir);   // 1 empty, 0 not, or an error

// Paths: the directory that holds a path's last component, and that component.
INT32 dir_namei(super_block* sb, const UINT16* path, FAT_DIR* dir, const UINT16** base);
INT32 fat_mkdir(super_block* sb, const UINT16* path);
INT32 fat_rmdir(super_block* sb, const UINT16* path);
INT32 fat_unlink(super_block* sb, const UINT16* path);
INT32 fat_rename(super_block* sb, const UINT16* oldPath, const UINT16* newPath);
INT32 fat_stat(super_block* sb, const UINT16* path, FAT_ENTRY* out);

// Open files.
enum { FAT_O_RDONLY = 0, FAT_O_WRONLY = 1, FAT_O_RDWR = 2, FAT_O_ACCMODE = 3,
       FAT_O_CREAT = 0x100, FAT_O_EXCL = 0x200, FAT_O_TRUNC = 0x400, FAT_O_APPEND = 0x800 };
typedef struct {
    super_block* sb;
    FAT_ENTRY entry;
    UINT32 flags;
    UINT32 firstClus;
    UINT32 size;
    UINT32 pos;
    UINT32 curIdx;             // cluster index within the file of curClus (0xFFFFFFFF: none)
    UINT32 curClus;
    UINT32 loopAt;             // cluster index where a damaged chain comes back (0: none)
    BOOL dirty;
} FAT_FILE;

INT32 fat_open(super_block* sb, const UINT16* path, UINT32 flags, FAT_FILE* f);
INT32 fat_file_read(FAT_FILE* f, UINT8* buf, UINT32 len);
INT32 fat_file_write(FAT_FILE* f, const UINT8* buf, UINT32 len);
INT32 fat_file_seek(FAT_FILE* f, UINT32 pos);
INT32 fat_file_truncate(FAT_FILE* f, UINT32 size);
INT32 fat_file_extend(FAT_FILE* f, UINT32 sizeExtend);
INT32 fat_file_flush(FAT_FILE* f);
INT32 fat_close(FAT_FILE* f);

#ifdef __cplusplus
}
#endif
