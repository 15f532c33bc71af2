// The flash file system: files and directories kept in whole blocks of a block device (one node
// block per file or directory, data blocks, table blocks for large files), with a small write-
// back cache, no journal, and recovery at mount: a move record finishes interrupted renames and
// every block nothing refers to is discarded. Paths are relative to the mount; every operation
// returns a negative errno value (newlib numbering) on failure.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include "block_device.h"
#include "vfs.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SffsMount SFFS_T;

// Discards every block and writes an empty root: 0, -22 for a NULL device, -12 without memory.
int sffsMakeFs(block_device_t* dev);
// Checks the root, rebuilds the free-block map from the tree, finishes an interrupted rename and
// discards every unreferenced block; NULL when the device holds no file system of its geometry.
SFFS_T* sffsMount(block_device_t* dev, int cacheCount, bool readOnly);
int sffsUnmount(SFFS_T* fs);

int sffsOpen(SFFS_T* fs, const char* path, int flags);
int sffsClose(SFFS_T* fs, int fd);
ssize_t sffsRead(SFFS_T* fs, int fd, void* buffer, size_t size);
ssize_t sffsWrite(SFFS_T* fs, int fd, const void* data, size_t size);
off_t sffsSeek(SFFS_T* fs, int fd, off_t offset, int whence);
int sffsFstat(SFFS_T* fs, int fd, struct stat* st);
int sffsFtruncate(SFFS_T* fs, int fd, off_t length);
int sffsSync(SFFS_T* fs);

int sffsUnlink(SFFS_T* fs, const char* path);
int sffsRename(SFFS_T* fs, const char* source, const char* destination);
int sffsMkDir(SFFS_T* fs, const char* path);
int sffsRmDir(SFFS_T* fs, const char* path);

DIR* sffsOpenDir(SFFS_T* fs, const char* path);
int sffsReadDirR(SFFS_T* fs, DIR* dir, struct dirent* entry, struct dirent** result);
struct dirent* sffsReadDir(SFFS_T* fs, DIR* dir);
long sffsTellDir(SFFS_T* fs, DIR* dir);
long sffsSeekDir(SFFS_T* fs, DIR* dir, long position);
int sffsCloseDir(SFFS_T* fs, DIR* dir);

int sffsStatVfs(SFFS_T* fs, struct statvfs* buf);

// Mounts with sffsMount and registers the mount with the virtual file system: 0, or -1.
int sffsVfsMount(const char* basePath, block_device_t* dev, int cacheCount, bool readOnly);
// sffsMakeFs; -1 with errno on failure.
int sffsVfsMkfs(block_device_t* dev);

extern const vfs_ops_t g_sffs_vfs_ops;

#ifdef __cplusplus
}
#endif
