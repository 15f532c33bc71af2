// The FAT volumes in the virtual file system: a block device (the memory card) mounted at a base
// path such as "/t". Where the FS_ API already holds a volume at that path, the virtual file
// system serves that same volume: one mount, one allocation table in memory, both APIs.
#pragma once

#include "block_device.h"
#include "cs_types.h"
#include "fat_fs.h"
#include "fs_api.h"

#ifdef __cplusplus
extern "C" {
#endif

// No mount, device or directory stream of this layer: bring-up's start, with the virtual file
// system's (a restart that keeps RAM keeps the previous start's).
void fatfs_vfs_start_afresh(void);
// 0, or -1 with errno: EINVAL (no device or path), EXDEV (no free device or volume), and the
// mount's own errors (a device without a FAT volume: ENODEV).
int fatfs_vfs_mount(const char* base_path, block_device_t* device);
// Unmounts the context a mount registered: the handles open on its volume go, and a device
// mounted by fatfs_vfs_mount is let go. 0.
int fat_vfs_umount(void* ctx);
// Take and release the semaphore of a mount's context: each operation on the volume holds it, so
// the calls of several tasks on one volume take turns. Not recursive.
void fat_lock(void* ctx);
void fat_unlock(void* ctx);

// The FAT device numbers of block devices: set_device attaches a device under a number that
// neither the storage device table nor another mount uses (0 when none is left);
// remove_device lets it go.
UINT32 fat_disk_set_device(block_device_t* device);
void fat_disk_remove_device(UINT32 drive);

// The engine's disk interface on those devices (drive: the FAT device number). Results: RES_OK,
// RES_ERROR for a failed transfer, RES_WRPRT for a drive number beyond the table, RES_NOTRDY for
// a drive without a device, RES_PARERR for an unknown command.
typedef enum { RES_OK = 0, RES_ERROR = 1, RES_WRPRT = 2, RES_NOTRDY = 3, RES_PARERR = 4 } DRESULT;
enum { CTRL_SYNC = 0, GET_SECTOR_COUNT = 1, GET_SECTOR_SIZE = 2, GET_BLOCK_SIZE = 3, CTRL_TRIM = 4 };
DRESULT disk_read(UINT8 drive, UINT8* buffer, UINT32 sector, UINT32 count);
DRESULT disk_write(UINT8 drive, const UINT8* buffer, UINT32 sector, UINT32 count);
// GET_SECTOR_COUNT fills a UINT32, GET_SECTOR_SIZE a UINT16, GET_BLOCK_SIZE (in sectors) a
// UINT32; CTRL_TRIM discards the sectors of a UINT32 range {first, last}.
DRESULT disk_ioctl(UINT8 drive, UINT8 command, void* buffer);
// A drive's state: STA_NODISK for a drive number beyond the table, STA_NOINIT for a drive without
// a device, 0 for one with a device. disk_initialize: 0 with a device, else STA_NODISK.
enum { STA_NOINIT = 0x01, STA_NODISK = 0x02 };
UINT8 disk_status(UINT8 drive);
UINT8 disk_initialize(UINT8 drive);
UINT8 fat_disk_status(UINT8 drive);
UINT8 fat_disk_initialize(UINT8 drive);

// A short name's character between the character-set service's current code page and Unicode:
// codes below 0x80 map to themselves, others through the set's table (a two-byte code high byte
// first); 0 when the set has no table or no such character.
UINT16 fat_disk_oem2uni(UINT16 oem);
UINT16 fat_disk_uni2oem(UINT32 uni);
UINT16 ff_oem2uni(UINT16 oem);
UINT16 ff_uni2oem(UINT32 uni);

// The FAT device number of the volume mounted here whose base path begins *path (a whole
// component: "/t" holds "/t/a", not "/tmp"), with *path moved past the base path and one "/"
// after it; -1 when path or *path is NULL or no mount holds it. Mounts are tried in the order
// they were made.
INT32 export_get_ldnumber(const char** path);

// The engine's calls the virtual file system makes on a volume, FS_ codes as results.
// fat_mount: opt 1 mounts device drive's volume at path (and checks it); opt 0 unmounts the
// volume at path, dropping the files and searches open on it (drive unused).
INT32 fat_mount(UINT32 drive, PCWSTR_FS path, UINT8 opt);
// fat_read: *read is what the engine read, 0 on an error.
INT32 fat_read(INT32 fd, void* buffer, UINT32 count, UINT32* read);
// fat_lseek: the new position, or a negative FS_ code.
INT64 fat_lseek(INT32 fd, UINT64 position);
INT32 f_sync(INT32 fd);
// f_truncate: the file ends at its current position.
INT32 f_truncate(INT32 fd);
// f_unlink: removes a file (a directory is refused: ERR_FS_IS_DIRECTORY).
INT32 f_unlink(PCWSTR_FS path);
INT32 f_mkdir(PCWSTR_FS path);
// f_write: *written is what the engine wrote, 0 on an error.
INT32 f_write(INT32 fd, const void* data, UINT32 count, UINT32* written);
// f_stat: the entry at path, as a search finds it.
INT32 f_stat(PCWSTR_FS path, FS_FIND_DATA* info);
INT32 f_rename(PCWSTR_FS oldPath, PCWSTR_FS newPath);
// f_getfree: the free clusters of the volume mounted at path, and that volume (ERR_FS_NOT_MOUNTED
// when none is).
INT32 f_getfree(PCWSTR_FS path, UINT32* freeClusters, super_block** volume);

// A directory reader: the entries of one directory, "." and ".." left out.
typedef struct {
    INT32 find;                            // the FS_ search, -1 before the first entry
    UINT16 pattern[FS_PATH_LEN + 3];       // the directory's path and "/*"
} FDIR;
// fat_opendir: a reader at the start of the directory at path (ERR_FS_INVALID_PARAMETER for a
// path too long); fat_readdir: the next entry, an empty st_name at the end; a NULL info rewinds.
INT32 fat_opendir(FDIR* dir, PCWSTR_FS path);
INT32 fat_readdir(FDIR* dir, FS_FIND_DATA* info);
INT32 fat_closedir(FDIR* dir);

#ifdef __cplusplus
}
#endif
