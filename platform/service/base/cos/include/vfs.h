// The virtual file system: one POSIX-like file interface over the file systems mounted at path
// prefixes ("/" the flash file system, "/t" the memory card). Each call resolves the path,
// picks the mount whose prefix matches best and forwards the call through that file system's
// operation table. Failures return -1 (or NULL) and set errno.
//
// Error numbers and open flags are the chip's C library's (newlib numbering), the same on the
// host; struct stat and struct statvfs are the C library's records.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// errno values, newlib numbering.
enum {
    VFS_ENOENT = 2,
    VFS_EIO = 5,
    VFS_EBADF = 9,
    VFS_ENOMEM = 12,
    VFS_EACCES = 13,
    VFS_EBUSY = 16,
    VFS_EEXIST = 17,
    VFS_EXDEV = 18,
    VFS_ENOTDIR = 20,
    VFS_EISDIR = 21,
    VFS_EINVAL = 22,
    VFS_EMFILE = 24,
    VFS_ENOSPC = 28,
    VFS_EROFS = 30,
    VFS_ERANGE = 34,
    VFS_ENOSYS = 88,
    VFS_ENOTEMPTY = 90,
    VFS_ENAMETOOLONG = 91,
    VFS_EOVERFLOW = 139,
    VFS_ENOTRECOVERABLE = 141,
};

// Open flags, newlib numbering.
enum {
    VFS_O_RDONLY = 0,
    VFS_O_WRONLY = 1,
    VFS_O_RDWR = 2,
    VFS_O_ACCMODE = 3,
    VFS_O_APPEND = 0x8,
    VFS_O_CREAT = 0x200,
    VFS_O_TRUNC = 0x400,
    VFS_O_EXCL = 0x800,
};

#define VFS_PATH_MAX 192          // bytes of a resolved path, with its NUL
#define VFS_MOUNT_MAX 31
#define VFS_PREFIX_MAX 14         // characters of a mount prefix
#define VFS_FD_MOUNT_SHIFT 10     // descriptor = mount index × 1024 + the file system's own
#define VFS_LOCAL_FD_MAX 1023

// The head of every directory stream; a file system's stream record begins with it.
typedef struct {
    int16_t fs_index;             // mount index × 1024, written by vfs_opendir
    int16_t _reserved;
} DIR;

struct dirent {
    uint32_t d_ino;
    uint8_t d_type;               // 8 file, 4 directory
    char d_name[256];
};

#define VFS_DT_DIR 4
#define VFS_DT_REG 8

// A file system's operations; the context comes first in each. NULL: not supported.
typedef struct {
    uint32_t flags;               // VFS_FLAG_ABSOLUTE_PATH: paths arrive whole, else relative
    int (*umount)(void* fs);
    int (*open)(void* fs, const char* path, int flags, int mode);
    int (*close)(void* fs, int fd);
    ssize_t (*read)(void* fs, int fd, void* dst, size_t size);
    ssize_t (*write)(void* fs, int fd, const void* data, size_t size);
    off_t (*lseek)(void* fs, int fd, off_t offset, int whence);
    int (*fstat)(void* fs, int fd, struct stat* st);
    int (*stat)(void* fs, const char* path, struct stat* st);
    int (*truncate)(void* fs, const char* path, off_t length);
    int (*ftruncate)(void* fs, int fd, off_t length);
    int (*unlink)(void* fs, const char* path);
    int (*rename)(void* fs, const char* src, const char* dst);
    DIR* (*opendir)(void* fs, const char* path);
    struct dirent* (*readdir)(void* fs, DIR* dir);
    int (*readdir_r)(void* fs, DIR* dir, struct dirent* entry, struct dirent** out);
    long (*telldir)(void* fs, DIR* dir);
    void (*seekdir)(void* fs, DIR* dir, long loc);
    int (*closedir)(void* fs, DIR* dir);
    int (*mkdir)(void* fs, const char* path, mode_t mode);
    int (*rmdir)(void* fs, const char* path);
    int (*fsync)(void* fs, int fd);
    int (*statvfs)(void* fs, struct statvfs* buf);
    int (*sfile_init)(void* fs, const char* path);
    ssize_t (*sfile_read)(void* fs, const char* path, void* dst, size_t size);
    ssize_t (*sfile_write)(void* fs, const char* path, const void* data, size_t size);
    ssize_t (*sfile_size)(void* fs, const char* path);
    int (*feof)(void* fs, int fd);
    int (*fname)(void* fs, int fd, int size, char* name);
} vfs_ops_t;

#define VFS_FLAG_ABSOLUTE_PATH 1u

typedef struct {
    vfs_ops_t ops;                // a copy of the table the file system registered
    void* fs;
    char prefix[VFS_PREFIX_MAX + 1];
    uint32_t prefix_len;
    int32_t index;                // slot + 1, the mount's number inside descriptors
} vfs_entry_t;

// The mount table, the current directory and the write-back task: zero-initialised and
// initialised data, which the boot clears and loads at every start.
extern vfs_entry_t* g_vfs[VFS_MOUNT_MAX];
extern char g_vfs_curr_dir[VFS_PATH_MAX];
extern HANDLE g_vfs_async_handle;

// Mounts: a canonical prefix of 1 to 14 characters, never removed.
int vfs_register(const char* base_path, const vfs_ops_t* ops, void* ctx);
const vfs_entry_t* vfs_get_fs_by_path(const char* path, const char** local_path);
const vfs_entry_t* vfs_get_fs_by_fd(int fd);
int vfs_get_local_fd(int fd);

// Paths: `resolved` holds VFS_PATH_MAX bytes.
char* vfs_realpath(const char* path, char* resolved);
char* vfs_resolve_path(const char* base_path, const char* path, char* resolved);
char* vfs_getcwd(char* buf, size_t size);
int vfs_chdir(const char* path);

// By path.
int vfs_open(const char* path, int flags, ...);
int vfs_creat(const char* path, mode_t mode);
int vfs_unlink(const char* path);
int vfs_rename(const char* src, const char* dst);
int vfs_mkdir(const char* name, mode_t mode);
int vfs_rmdir(const char* name);
DIR* vfs_opendir(const char* name);
int vfs_statvfs(const char* path, struct statvfs* buf);
// Creates or truncates, writes and closes: the bytes written, or -1 when any step failed.
ssize_t vfs_file_write(const char* path, const void* data, size_t size);

// Safe files: read and written whole; a write cut by a power loss leaves the old or the new
// contents where the file system supports it.
int vfs_sfile_init(const char* path);
ssize_t vfs_sfile_read(const char* path, void* dst, size_t size);
ssize_t vfs_sfile_write(const char* path, const void* data, size_t size);

// By descriptor.
int vfs_close(int fd);
ssize_t vfs_read(int fd, void* dst, size_t size);
ssize_t vfs_write(int fd, const void* data, size_t size);
off_t vfs_lseek(int fd, off_t offset, int mode);
int vfs_fstat(int fd, struct stat* st);
int vfs_fsync(int fd);
int vfs_feof(int fd);
int vfs_fname(int fd, int size, char* name);

// Directory streams.
struct dirent* vfs_readdir(DIR* dir);
int vfs_readdir_r(DIR* dir, struct dirent* entry, struct dirent** out);
long vfs_telldir(DIR* dir);
void vfs_seekdir(DIR* dir, long loc);
void vfs_rewinddir(DIR* dir);
int vfs_closedir(DIR* dir);

// The write-back task "vfs_async": modules that keep a record in RAM post their write-back
// function to it (COS_TaskCallbackNotif) and return at once.
void vfs_async_init(void);
HANDLE vfs_async_task_handle(void);

#ifdef __cplusplus
}
#endif
