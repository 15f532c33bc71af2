// Calls by path: each resolves the path, finds its mount and forwards the call with the path
// the mount's file system receives.
#include <cstdarg>

#include "vfs_internal.h"

// The route's operation `op`, or -1 with ENOSYS when the file system leaves that slot empty.
#define VFS_FORWARD(route, op, ...) \
    ((route).entry->ops.op != nullptr ? (route).entry->ops.op((route).entry->fs, __VA_ARGS__) : vfs_Fail(VFS_ENOSYS))

extern "C" int vfs_open(const char* path, int flags, ...)
{
    VfsRoute route;
    if (!vfs_Route(path, route)) { return -1; }
    const int fd = VFS_FORWARD(route, open, route.local, flags, 0);
    if (fd < 0) { return fd; }
    // A descriptor of more than 10 bits would spill into the mount bits.
    if (fd > VFS_LOCAL_FD_MAX) {
        if (route.entry->ops.close != nullptr) { (void)route.entry->ops.close(route.entry->fs, fd); }
        return vfs_Fail(VFS_EMFILE);
    }
    return (route.entry->index << VFS_FD_MOUNT_SHIFT) + fd;
}

extern "C" int vfs_creat(const char* path, mode_t)
{
    return vfs_open(path, VFS_O_WRONLY | VFS_O_CREAT | VFS_O_TRUNC);
}

extern "C" int vfs_unlink(const char* path)
{
    VfsRoute route;
    return vfs_Route(path, route) ? VFS_FORWARD(route, unlink, route.local) : -1;
}

extern "C" int vfs_rename(const char* src, const char* dst)
{
    VfsRoute from;
    VfsRoute to;
    if (!vfs_Route(src, from) || !vfs_Route(dst, to)) { return -1; }
    if (from.entry != to.entry) { return vfs_Fail(VFS_EXDEV); }
    return VFS_FORWARD(from, rename, from.local, to.local);
}

extern "C" int vfs_mkdir(const char* name, mode_t mode)
{
    VfsRoute route;
    return vfs_Route(name, route) ? VFS_FORWARD(route, mkdir, route.local, mode) : -1;
}

extern "C" int vfs_rmdir(const char* name)
{
    VfsRoute route;
    return vfs_Route(name, route) ? VFS_FORWARD(route, rmdir, route.local) : -1;
}

extern "C" DIR* vfs_opendir(const char* name)
{
    VfsRoute route;
    if (!vfs_Route(name, route)) { return nullptr; }
    if (route.entry->ops.opendir == nullptr) {
        errno = VFS_ENOSYS;
        return nullptr;
    }
    DIR* dir = route.entry->ops.opendir(route.entry->fs, route.local);
    if (dir != nullptr) { dir->fs_index = static_cast<int16_t>(route.entry->index << VFS_FD_MOUNT_SHIFT); }
    return dir;
}

extern "C" int vfs_statvfs(const char* path, struct statvfs* buf)
{
    VfsRoute route;
    return vfs_Route(path, route) ? VFS_FORWARD(route, statvfs, buf) : -1;
}

// Whole files: created or truncated, written, closed. The close writes the file back, so a
// failed close fails the call; the first error is the one errno keeps.
extern "C" ssize_t vfs_file_write(const char* path, const void* data, size_t size)
{
    const int fd = vfs_open(path, VFS_O_RDWR | VFS_O_CREAT | VFS_O_TRUNC);
    if (fd < 0) { return -1; }
    const ssize_t written = vfs_write(fd, data, size);
    const int writeError = errno;
    const int closed = vfs_close(fd);
    if (written < 0) {
        errno = writeError;
        return written;
    }
    return closed < 0 ? -1 : written;
}

// Safe files use the file system's own operation where it has one, else a plain whole-file
// open, read or write and close.
extern "C" int vfs_sfile_init(const char* path)
{
    VfsRoute route;
    if (!vfs_Route(path, route)) { return -1; }
    if (route.entry->ops.sfile_init != nullptr) { return route.entry->ops.sfile_init(route.entry->fs, route.local); }
    const int fd = vfs_open(path, VFS_O_RDONLY);
    if (fd < 0) { return -1; }
    struct stat st;
    const int r = vfs_fstat(fd, &st);
    (void)vfs_close(fd);
    return r == 0 ? 0 : -1;
}

extern "C" ssize_t vfs_sfile_read(const char* path, void* dst, size_t size)
{
    VfsRoute route;
    if (!vfs_Route(path, route)) { return -1; }
    if (route.entry->ops.sfile_read != nullptr) { return route.entry->ops.sfile_read(route.entry->fs, route.local, dst, size); }
    const int fd = vfs_open(path, VFS_O_RDONLY);
    if (fd < 0) { return -1; }
    const ssize_t r = vfs_read(fd, dst, size);
    (void)vfs_close(fd);
    return r;
}

extern "C" ssize_t vfs_sfile_write(const char* path, const void* data, size_t size)
{
    VfsRoute route;
    if (!vfs_Route(path, route)) { return -1; }
    if (route.entry->ops.sfile_write != nullptr) {
        return route.entry->ops.sfile_write(route.entry->fs, route.local, data, size);
    }
    return vfs_file_write(path, data, size);
}
