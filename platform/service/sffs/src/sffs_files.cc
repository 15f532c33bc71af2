// Open files: open and close, read, write, seek, stat, truncate and sync.
#include <algorithm>
#include <cstring>

#include "sffs_mount.h"

namespace {

constexpr int kFirstFd = 3;

// The lowest free descriptor from 3 up to the largest the virtual file system can carry.
int FreeDescriptor(const SffsMount& m)
{
    for (int fd = kFirstFd; fd <= VFS_LOCAL_FD_MAX; ++fd) {
        bool used = false;
        for (const SffsFile* f = m.files; f != nullptr && !used; f = f->next) { used = f->fd == fd; }
        if (!used) { return fd; }
    }
    return SFFS_EMFILE;
}

// A handle for the caller to list once the open has succeeded.
SffsFile* NewHandle(SffsMount& m, int& error)
{
    const int fd = FreeDescriptor(m);
    if (fd < 0) {
        error = fd;
        return nullptr;
    }
    SffsFile* f = static_cast<SffsFile*>(COS_Malloc(sizeof(SffsFile), 0));
    if (f == nullptr) {
        error = SFFS_ENOMEM;
        return nullptr;
    }
    *f = SffsFile {static_cast<UINT16>(fd), SFFS_NONE, 0, 0, 0, 0, nullptr};
    return f;
}

// Unlists and frees the handle of fd: 1 when writes through it were lost, 0 when not, -1 when
// fd names no handle.
int DropHandle(SffsMount& m, int fd)
{
    for (SffsFile** link = &m.files; *link != nullptr; link = &(*link)->next) {
        if ((*link)->fd != fd) { continue; }
        SffsFile* f = *link;
        *link = f->next;
        const int lost = f->lost;
        COS_Free(f);
        return lost;
    }
    return -1;
}

int Create(SffsMount& m, const SffsLookup& at, UINT32& node)
{
    if (m.readOnly) { return SFFS_EROFS; }
    if (at.parent == SFFS_NONE) { return SFFS_ENOTDIR; }
    node = sffs_Allocate(m);
    if (node == SFFS_NONE) { return SFFS_ENOSPC; }
    if (at.nameLen >= SFFS_NAME_BYTES) {
        sffs_ReleaseBlock(m, node);
        return SFFS_ENAMETOOLONG;
    }
    {
        SffsPin n(sffs_CacheGetForOverwrite(m, node));
        sffs_NewNode(m, n.buf(), SFFS_TAG_FILE, at.name, at.nameLen);
        sffs_CacheSetDirty(m, n.entry(), SFFS_RANK_NODE);
    }
    const int r = sffs_AddChild(m, at.parent, node);
    if (r < 0) { sffs_ReleaseBlock(m, node); }
    return r;
}

int OpenLocked(SffsMount& m, const char* path, int flags)
{
    const SffsLookup at = sffs_Lookup(m, path);
    const bool exists = at.node != SFFS_NONE;
    if (exists && (flags & VFS_O_CREAT) && (flags & VFS_O_EXCL)) { return SFFS_EEXIST; }
    if (exists && sffs_NodeTag(m, at.node) != SFFS_TAG_FILE) { return SFFS_EISDIR; }
    if (!exists && !(flags & VFS_O_CREAT)) { return SFFS_ENOENT; }
    if (exists && (flags & VFS_O_TRUNC) && m.readOnly) { return SFFS_EROFS; }
    // The handle first: a failed allocation then leaves the tree as it was.
    int error = 0;
    SffsFile* f = NewHandle(m, error);
    if (f == nullptr) { return error; }
    UINT32 node = at.node;
    const int r = exists ? ((flags & VFS_O_TRUNC) ? sffs_FileTruncate(m, node, 0) : 0) : Create(m, at, node);
    if (r < 0) {
        COS_Free(f);
        return r;
    }
    f->node = static_cast<UINT16>(node);
    f->noWrite = (flags & VFS_O_ACCMODE) == VFS_O_RDONLY;
    if (flags & VFS_O_APPEND) {
        SffsPin n(sffs_CacheGet(m, node));
        f->position = sffs_Get32(n.buf(), SFFS_NODE_SIZE);
    }
    f->next = m.files;
    m.files = f;
    return f->fd;
}

// The handle of fd, or nullptr when it is unknown or its node is no file.
SffsFile* FileOf(SffsMount& m, int fd)
{
    SffsFile* f = sffs_FindFile(m, fd);
    if (f == nullptr || sffs_NodeTag(m, f->node) != SFFS_TAG_FILE) { return nullptr; }
    return f;
}

UINT32 FileSize(SffsMount& m, UINT32 node)
{
    SffsPin n(sffs_CacheGet(m, node));
    return sffs_Get32(n.buf(), SFFS_NODE_SIZE);
}

ssize_t ReadLocked(SffsMount& m, int fd, void* buffer, size_t size)
{
    SffsFile* f = FileOf(m, fd);
    if (f == nullptr) { return SFFS_EBADF; }
    SffsPin node(sffs_CacheGet(m, f->node));
    const UINT32 fileSize = sffs_Get32(node.buf(), SFFS_NODE_SIZE);
    UINT8* out = static_cast<UINT8*>(buffer);
    const UINT32 total = f->position >= fileSize ? 0 : std::min<UINT32>(static_cast<UINT32>(size), fileSize - f->position);
    UINT32 done = 0;
    while (done < total) {
        UINT32 n = total - done;
        if (fileSize <= m.inlineMax) {
            std::memcpy(out + done, node.buf() + SFFS_NODE_DATA + f->position, n);
        } else {
            n = std::min(n, m.B - f->position % m.B);
            const UINT32 block = sffs_DataBlock(m, node.buf(), f->position);
            if (block == SFFS_NONE) { return SFFS_EIO; }
            SffsPin b(sffs_CacheGet(m, block));
            std::memcpy(out + done, b.buf() + f->position % m.B, n);
        }
        f->position += n;
        done += n;
    }
    return static_cast<ssize_t>(done);
}

int WriteLocked(SffsMount& m, int fd, const void* data, size_t size)
{
    SffsFile* f = sffs_FindFile(m, fd);
    if (f == nullptr) { return SFFS_EBADF; }
    if (m.readOnly) { return SFFS_EROFS; }
    if (f->noWrite) { return SFFS_EACCES; }
    if (sffs_NodeTag(m, f->node) != SFFS_TAG_FILE) { return SFFS_EBADF; }
    f->unwritten = 1;
    return sffs_FileWrite(m, *f, static_cast<const UINT8*>(data), static_cast<UINT32>(size));
}

off_t SeekLocked(SffsMount& m, int fd, off_t offset, int whence)
{
    SffsFile* f = FileOf(m, fd);
    if (f == nullptr) { return SFFS_EBADF; }
    const UINT32 size = FileSize(m, f->node);
    UINT32 base = 0;
    switch (whence) {
    case 0: base = 0; break;
    case 1: base = f->position; break;
    case 2: base = size; break;
    default: return SFFS_EINVAL;
    }
    // A position past the end, or a negative one (which wraps around), lands at the end.
    f->position = std::min(base + static_cast<UINT32>(offset), size);
    return static_cast<off_t>(f->position);
}

int FstatLocked(SffsMount& m, int fd, struct stat* st)
{
    SffsFile* f = FileOf(m, fd);
    if (f == nullptr) { return SFFS_EBADF; }
    SffsPin node(sffs_CacheGet(m, f->node));
    const UINT32 time = sffs_Get32(node.buf(), SFFS_NODE_TIME);
    st->st_size = static_cast<off_t>(sffs_Get32(node.buf(), SFFS_NODE_SIZE));
    st->st_atime = st->st_mtime = st->st_ctime = static_cast<time_t>(time);
    st->st_mode = 0x81FF;    // regular file, permissions 0777
    return 0;
}

int FtruncateLocked(SffsMount& m, int fd, off_t length)
{
    if (length < 0 || static_cast<UINT32>(length) > m.indirectMax) { return SFFS_EINVAL; }
    if (m.readOnly) { return SFFS_EROFS; }
    SffsFile* f = sffs_FindFile(m, fd);
    if (f == nullptr) { return SFFS_EBADF; }
    if (f->noWrite) { return SFFS_EACCES; }
    if (sffs_NodeTag(m, f->node) != SFFS_TAG_FILE) { return SFFS_EBADF; }
    const UINT32 size = FileSize(m, f->node);
    const UINT32 target = static_cast<UINT32>(length);
    f->unwritten = 1;
    if (target <= size) { return sffs_FileTruncate(m, f->node, target); }
    // Growing writes zeros from the end and keeps the handle's position.
    SffsFile extend = *f;
    extend.position = size;
    const int r = sffs_FileWrite(m, extend, nullptr, target - size);
    return r < 0 ? r : 0;
}

}  // namespace

// A handle listed by an open that then met a device error is dropped again.
extern "C" int sffsOpen(SFFS_T* fs, const char* path, int flags)
{
    if (fs == nullptr || path == nullptr) { return SFFS_EINVAL; }
    SffsLocked lock(fs);
    if (!sffs_Usable(*fs)) { return SFFS_EIO; }
    const int fd = OpenLocked(*fs, path, flags);
    const int r = sffs_Finish(*fs, fd);
    if (r < 0 && fd >= 0) { (void)DropHandle(*fs, fd); }
    return r;
}

// The close writes every changed block back. It reports a device error met now, or writes of
// this file that an earlier device error dropped.
extern "C" int sffsClose(SFFS_T* fs, int fd)
{
    if (fs == nullptr) { return SFFS_EINVAL; }
    SffsLocked lock(fs);
    const int lost = DropHandle(*fs, fd);
    if (lost < 0) { return SFFS_EBADF; }
    if (!sffs_Usable(*fs)) { return SFFS_EIO; }
    (void)sffs_CacheFlushAll(*fs);
    const int r = sffs_Finish(*fs, 0);
    return r < 0 ? r : lost ? SFFS_EIO : 0;
}

extern "C" ssize_t sffsRead(SFFS_T* fs, int fd, void* buffer, size_t size)
{
    if (size == 0) { return 0; }
    if (fs == nullptr || buffer == nullptr) { return SFFS_EINVAL; }
    SffsLocked lock(fs);
    if (!sffs_Usable(*fs)) { return SFFS_EIO; }
    return sffs_Finish(*fs, static_cast<int>(ReadLocked(*fs, fd, buffer, size)));
}

extern "C" ssize_t sffsWrite(SFFS_T* fs, int fd, const void* data, size_t size)
{
    if (size == 0) { return 0; }
    if (fs == nullptr || data == nullptr) { return SFFS_EINVAL; }
    SffsLocked lock(fs);
    if (!sffs_Usable(*fs)) { return SFFS_EIO; }
    return sffs_Finish(*fs, WriteLocked(*fs, fd, data, size));
}

extern "C" off_t sffsSeek(SFFS_T* fs, int fd, off_t offset, int whence)
{
    if (fs == nullptr) { return SFFS_EINVAL; }
    SffsLocked lock(fs);
    if (!sffs_Usable(*fs)) { return SFFS_EIO; }
    return sffs_Finish(*fs, static_cast<int>(SeekLocked(*fs, fd, offset, whence)));
}

extern "C" int sffsFstat(SFFS_T* fs, int fd, struct stat* st)
{
    if (fs == nullptr || st == nullptr) { return SFFS_EINVAL; }
    SffsLocked lock(fs);
    if (!sffs_Usable(*fs)) { return SFFS_EIO; }
    return sffs_Finish(*fs, FstatLocked(*fs, fd, st));
}

extern "C" int sffsFtruncate(SFFS_T* fs, int fd, off_t length)
{
    if (fs == nullptr) { return SFFS_EINVAL; }
    SffsLocked lock(fs);
    if (!sffs_Usable(*fs)) { return SFFS_EIO; }
    return sffs_Finish(*fs, FtruncateLocked(*fs, fd, length));
}

extern "C" int sffsSync(SFFS_T* fs)
{
    if (fs == nullptr) { return SFFS_EINVAL; }
    SffsLocked lock(fs);
    if (!sffs_Usable(*fs)) { return SFFS_EIO; }
    (void)sffs_CacheFlushAll(*fs);
    return sffs_Finish(*fs, 0);
}
