// The flash file system's operation table for the virtual file system: each wrapper turns a
// negative result into -1 with errno, and the safe-file write that whole-file users rely on.
#include <cerrno>
#include <cstring>

#include "sffs.h"
#include "sffs_mount.h"

namespace {

SFFS_T* Fs(void* ctx) { return static_cast<SFFS_T*>(ctx); }

// A negative errno value becomes -1 with errno set.
int Errno(int r)
{
    if (r >= 0) { return r; }
    errno = -r;
    return -1;
}

long Errno(long r) { return r >= 0 ? r : Errno(static_cast<int>(r)); }

int Umount(void* fs) { return sffsUnmount(Fs(fs)); }
int Open(void* fs, const char* path, int flags, int) { return Errno(sffsOpen(Fs(fs), path, flags)); }
int Close(void* fs, int fd) { return Errno(sffsClose(Fs(fs), fd)); }
ssize_t Read(void* fs, int fd, void* dst, size_t size) { return Errno(sffsRead(Fs(fs), fd, dst, size)); }
ssize_t Write(void* fs, int fd, const void* data, size_t size) { return Errno(sffsWrite(Fs(fs), fd, data, size)); }
off_t Lseek(void* fs, int fd, off_t offset, int whence) { return Errno(sffsSeek(Fs(fs), fd, offset, whence)); }
int Fstat(void* fs, int fd, struct stat* st) { return Errno(sffsFstat(Fs(fs), fd, st)); }
int Ftruncate(void* fs, int fd, off_t length) { return Errno(sffsFtruncate(Fs(fs), fd, length)); }
int Unlink(void* fs, const char* path) { return Errno(sffsUnlink(Fs(fs), path)); }
int Rename(void* fs, const char* src, const char* dst) { return Errno(sffsRename(Fs(fs), src, dst)); }
DIR* Opendir(void* fs, const char* path) { return sffsOpenDir(Fs(fs), path); }
struct dirent* Readdir(void* fs, DIR* dir) { return sffsReadDir(Fs(fs), dir); }
int ReaddirR(void* fs, DIR* dir, struct dirent* entry, struct dirent** out) { return Errno(sffsReadDirR(Fs(fs), dir, entry, out)); }
long Telldir(void* fs, DIR* dir) { return Errno(sffsTellDir(Fs(fs), dir)); }
void Seekdir(void* fs, DIR* dir, long loc) { (void)sffsSeekDir(Fs(fs), dir, loc); }
int Closedir(void* fs, DIR* dir) { return Errno(sffsCloseDir(Fs(fs), dir)); }
int Mkdir(void* fs, const char* path, mode_t) { return Errno(sffsMkDir(Fs(fs), path)); }
int Rmdir(void* fs, const char* path) { return Errno(sffsRmDir(Fs(fs), path)); }
int Fsync(void* fs, int) { return Errno(sffsSync(Fs(fs))); }   // the whole cache, whatever the file
int Statvfs(void* fs, struct statvfs* buf) { return Errno(sffsStatVfs(Fs(fs), buf)); }

// Opens `path` with `flags`, runs `use` on the descriptor, closes it: use's result, or the
// close's failure (the close writes the changes back).
template <typename Use>
int WithFile(void* fs, const char* path, int flags, Use use)
{
    const int fd = sffsOpen(Fs(fs), path, flags);
    if (fd < 0) { return Errno(fd); }
    const int r = use(fd);
    const int closed = sffsClose(Fs(fs), fd);
    return Errno(r < 0 ? r : closed < 0 ? closed : r);
}

int Stat(void* fs, const char* path, struct stat* st)
{
    return WithFile(fs, path, VFS_O_RDONLY, [&](int fd) { return sffsFstat(Fs(fs), fd, st); });
}

int Truncate(void* fs, const char* path, off_t length)
{
    return WithFile(fs, path, VFS_O_RDWR, [&](int fd) { return sffsFtruncate(Fs(fs), fd, length); });
}

// The backup of a safe file: its path with "@" appended.
bool BackupName(const char* path, char (&backup)[VFS_PATH_MAX + 1])
{
    const size_t n = std::strlen(path);
    if (n + 2 > sizeof backup) { return false; }
    std::memcpy(backup, path, n);
    backup[n] = '@';
    backup[n + 1] = '\0';
    return true;
}

int SfileInit(void* fs, const char* path)
{
    char backup[VFS_PATH_MAX + 1];
    if (path == nullptr || !BackupName(path, backup)) { return Errno(SFFS_ENAMETOOLONG); }
    (void)sffsUnlink(Fs(fs), backup);       // a write cut before its rename left it
    return WithFile(fs, path, VFS_O_RDONLY, [](int) { return 0; });
}

// The new contents go to the backup, which reaches the device at its close, then replace the
// file by a rename: a cut leaves the old file (and a stale backup) or the new one. A backup that
// did not reach the device whole never replaces the file; it is removed (or, when even that
// fails, left to the next vfs_sfile_init).
ssize_t SfileWrite(void* fs, const char* path, const void* data, size_t size)
{
    char backup[VFS_PATH_MAX + 1];
    if (path == nullptr || !BackupName(path, backup)) { return Errno(SFFS_ENAMETOOLONG); }
    const int fd = sffsOpen(Fs(fs), backup, VFS_O_RDWR | VFS_O_CREAT | VFS_O_TRUNC);
    if (fd < 0) { return Errno(fd); }
    const ssize_t written = sffsWrite(Fs(fs), fd, data, size);
    const int closed = sffsClose(Fs(fs), fd);
    if (written < 0 || closed < 0) {
        (void)sffsUnlink(Fs(fs), backup);
        return Errno(written < 0 ? static_cast<int>(written) : closed);
    }
    if (static_cast<size_t>(written) < size) {
        (void)sffsUnlink(Fs(fs), backup);
        errno = VFS_ENOSPC;
        return -1;
    }
    const int renamed = sffsRename(Fs(fs), backup, path);
    if (renamed < 0) { return Errno(renamed); }
    return static_cast<ssize_t>(size);
}

}  // namespace

extern "C" const vfs_ops_t g_sffs_vfs_ops = {
    .flags = 0,
    .umount = Umount,
    .open = Open,
    .close = Close,
    .read = Read,
    .write = Write,
    .lseek = Lseek,
    .fstat = Fstat,
    .stat = Stat,
    .truncate = Truncate,
    .ftruncate = Ftruncate,
    .unlink = Unlink,
    .rename = Rename,
    .opendir = Opendir,
    .readdir = Readdir,
    .readdir_r = ReaddirR,
    .telldir = Telldir,
    .seekdir = Seekdir,
    .closedir = Closedir,
    .mkdir = Mkdir,
    .rmdir = Rmdir,
    .fsync = Fsync,
    .statvfs = Statvfs,
    .sfile_init = SfileInit,
    .sfile_read = nullptr,
    .sfile_write = SfileWrite,
    .sfile_size = nullptr,
    .feof = nullptr,
    .fname = nullptr,
};

extern "C" int sffsVfsMount(const char* basePath, block_device_t* dev, int cacheCount, bool readOnly)
{
    SFFS_T* fs = sffsMount(dev, cacheCount, readOnly);
    if (fs == nullptr) { return -1; }
    if (vfs_register(basePath, &g_sffs_vfs_ops, fs) != 0) {
        (void)sffsUnmount(fs);
        return -1;
    }
    return 0;
}

extern "C" int sffsVfsMkfs(block_device_t* dev)
{
    return Errno(sffsMakeFs(dev));
}
