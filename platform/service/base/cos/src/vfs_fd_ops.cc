// Calls by descriptor and by directory stream: the mount comes from bits 10-14 of the
// descriptor (or the stream's fs_index), and its file system gets the local descriptor.
#include "vfs_internal.h"

namespace {

// The mount e if it has operation `op`; else nullptr with errno: `missing` when there is no
// mount, ENOSYS when the slot is empty.
template <typename Op>
const vfs_entry_t* WithSlot(const vfs_entry_t* e, int missing, Op vfs_ops_t::*op)
{
    // The null test comes first, so the slot is read only from a mount that exists. The same test
    // then picks the errno.
    if (e == nullptr || e->ops.*op == nullptr) {
        errno = e == nullptr ? missing : VFS_ENOSYS;
        return nullptr;
    }
    return e;
}

// Every descriptor call passes through here before it touches the file system, so a descriptor
// without a mount gives EBADF and an operation the file system lacks gives ENOSYS.
template <typename Op>
const vfs_entry_t* Owner(int fd, Op vfs_ops_t::*op)
{
    return WithSlot(vfs_get_fs_by_fd(fd), VFS_EBADF, op);
}

template <typename Op>
const vfs_entry_t* StreamOwner(DIR* dir, Op vfs_ops_t::*op)
{
    // A null stream or a negative fs_index is treated as having no mount, which WithSlot reports
    // as EINVAL.
    const bool routed = dir != nullptr && dir->fs_index >= 0;
    // vfs_opendir stores the mount index already shifted into the descriptor's mount bits, so it
    // is shifted back here: mount 3 is stored as 3072 and read as 3.
    return WithSlot(routed ? vfs_EntryOfIndex(dir->fs_index >> VFS_FD_MOUNT_SHIFT) : nullptr, VFS_EINVAL, op);
}

// Strips the mount bits: descriptor 3077 is 3 x 1024 + 5, so mount 3 receives local descriptor 5.
int Local(int fd) { return vfs_get_local_fd(fd); }

}  // namespace

extern "C" int vfs_close(int fd)
{
    const vfs_entry_t* e = Owner(fd, &vfs_ops_t::close);
    // The result of the file system goes back unchanged, as in the read, write, seek, stat and
    // sync calls below; only a routing failure produces the -1 here.
    return e != nullptr ? e->ops.close(e->fs, Local(fd)) : -1;
}

extern "C" ssize_t vfs_read(int fd, void* dst, size_t size)
{
    const vfs_entry_t* e = Owner(fd, &vfs_ops_t::read);
    return e != nullptr ? e->ops.read(e->fs, Local(fd), dst, size) : -1;
}

extern "C" ssize_t vfs_write(int fd, const void* data, size_t size)
{
    const vfs_entry_t* e = Owner(fd, &vfs_ops_t::write);
    return e != nullptr ? e->ops.write(e->fs, Local(fd), data, size) : -1;
}

extern "C" off_t vfs_lseek(int fd, off_t offset, int mode)
{
    const vfs_entry_t* e = Owner(fd, &vfs_ops_t::lseek);
    return e != nullptr ? e->ops.lseek(e->fs, Local(fd), offset, mode) : -1;
}

extern "C" int vfs_fstat(int fd, struct stat* st)
{
    const vfs_entry_t* e = Owner(fd, &vfs_ops_t::fstat);
    return e != nullptr ? e->ops.fstat(e->fs, Local(fd), st) : -1;
}

extern "C" int vfs_fsync(int fd)
{
    const vfs_entry_t* e = Owner(fd, &vfs_ops_t::fsync);
    return e != nullptr ? e->ops.fsync(e->fs, Local(fd)) : -1;
}

extern "C" int vfs_feof(int fd)
{
    const vfs_entry_t* e = Owner(fd, &vfs_ops_t::feof);
    return e != nullptr ? e->ops.feof(e->fs, Local(fd)) : -1;
}

extern "C" int vfs_fname(int fd, int size, char* name)
{
    const vfs_entry_t* e = Owner(fd, &vfs_ops_t::fname);
    if (e == nullptr) { return -1; }
    const int r = e->ops.fname(e->fs, Local(fd), size, name);
    // A positive result, whatever its value, becomes 0, so callers see 0 for success and the file
    // system's own negative value for failure.
    return r > 0 ? 0 : r;
}

extern "C" struct dirent* vfs_readdir(DIR* dir)
{
    const vfs_entry_t* e = StreamOwner(dir, &vfs_ops_t::readdir);
    // Directory operations receive the stream itself. It carries its own mount index, so there is
    // no local descriptor to extract.
    return e != nullptr ? e->ops.readdir(e->fs, dir) : nullptr;
}

extern "C" int vfs_readdir_r(DIR* dir, struct dirent* entry, struct dirent** out)
{
    const vfs_entry_t* e = StreamOwner(dir, &vfs_ops_t::readdir_r);
    return e != nullptr ? e->ops.readdir_r(e->fs, dir, entry, out) : -1;
}

extern "C" long vfs_telldir(DIR* dir)
{
    const vfs_entry_t* e = StreamOwner(dir, &vfs_ops_t::telldir);
    return e != nullptr ? e->ops.telldir(e->fs, dir) : -1;
}

// With no return value, a routing failure shows only in errno.
extern "C" void vfs_seekdir(DIR* dir, long loc)
{
    const vfs_entry_t* e = StreamOwner(dir, &vfs_ops_t::seekdir);
    if (e != nullptr) { e->ops.seekdir(e->fs, dir, loc); }
}

// Rewinding has no slot of its own: it works only where the file system provides seekdir, and
// otherwise leaves ENOSYS in errno.
extern "C" void vfs_rewinddir(DIR* dir) { vfs_seekdir(dir, 0); }

extern "C" int vfs_closedir(DIR* dir)
{
    const vfs_entry_t* e = StreamOwner(dir, &vfs_ops_t::closedir);
    return e != nullptr ? e->ops.closedir(e->fs, dir) : -1;
}
