// The virtual file system's operations on a FAT volume, through the FS_ API on UTF-8 paths made
// UCS-2: the volume the FS_ API mounted at the base path, or the block device mounted here.
// Descriptors are FS_ handle numbers. Failures are -1 with errno.
#include <cerrno>
#include <cstring>

#include "cos.h"
#include "fatfs_vfs.h"
#include "fs_internal.h"
#include "vfs.h"

namespace {

constexpr int kENODEV = 19, kENFILE = 23;
constexpr UINT32 kPathUnits = FS_PATH_LEN;

// One mount. Its address is registered with the VFS and comes back as the void* argument of each
// operation, so a slot must stay in place while mounted. base is the mount path, by which the
// volume is looked up.
struct FatVfsContext {
    bool used = false;
    char base[VFS_PREFIX_MAX + 1] {};
    COS_SEMA sema {};          // one operation on the volume at a time; kept for the next mount,
                               // which makes it afresh on the same wait queue
};
std::array<FatVfsContext, FAT_MAX_DEVICES> g_contexts {};

// The block devices mounted here, by FAT device number.
std::array<block_device_t*, FAT_MAX_DEVICES + 1> s_block_device {};

int Fail(int e)
{
    errno = e;
    return -1;
}

// Takes the negative ERR_FS codes; a code not listed becomes VFS_EIO.
int fat_res_to_errno(INT32 fs)
{
    switch (fs) {
    case ERR_FS_NO_DIR_ENTRY: case ERR_FS_PATHNAME_PARSE_FAILED: case ERR_FS_NOT_MOUNTED: case ERR_FS_NO_MORE_FILES:
    case ERR_FS_INVALID_DIR_ENTRY: case ERR_FS_NO_BASENAME: return VFS_ENOENT;
    case ERR_FS_FILE_EXIST: return VFS_EEXIST;
    case ERR_FS_IS_DIRECTORY: case ERR_FS_IS_DIRECTORY_FD: return VFS_EISDIR;
    case ERR_FS_NOT_DIRECTORY: return VFS_ENOTDIR;
    case ERR_FS_DIR_NOT_EMPTY: return VFS_ENOTEMPTY;
    case ERR_FS_FDS_MAX: return kENFILE;
    case ERR_FS_DISK_FULL: case ERR_FS_ROOT_FULL: return VFS_ENOSPC;
    case ERR_FS_BAD_FD: return VFS_EBADF;
    case ERR_FS_INVALID_PARAMETER: return VFS_EINVAL;
    case ERR_FS_OPERATION_NOT_GRANTED: return VFS_EACCES;
    case ERR_FS_NO_MORE_MEMORY: return VFS_ENOMEM;
    case ERR_FS_READ_SECTOR_FAILED: case ERR_FS_WRITE_SECTOR_FAILED: case ERR_FS_DEVICE_ERROR: return kENODEV;
    default: return VFS_EIO;
    }
}

// UTF-8 to UCS-2 (characters of up to three bytes); false for a malformed or too long path.
bool Wide(const char* in, UINT16* out, UINT32 units)
{
    UINT32 n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in); *p != 0;) {
        UINT32 c = *p++;
        // The lead byte tells how many bytes follow; -1 stands for a stray continuation byte or a
        // four-byte character, which UCS-2 cannot hold. C3 A9 gives more = 1 and c = 3, then (3 <<
        // 6) | 0x29 = 0xE9.
        int more = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : -1;
        if (more < 0) { return false; }
        c &= more == 0 ? 0x7Fu : more == 1 ? 0x1Fu : 0x0Fu;
        for (; more > 0; --more, ++p) {
            // The terminating zero fails this test too, so a character cut off by the end of the
            // string does not lead the loop past it.
            if ((*p & 0xC0) != 0x80) { return false; }
            c = (c << 6) | (*p & 0x3Fu);
        }
        if (n + 1 >= units) { return false; }
        out[n++] = UINT16(c);
    }
    out[n] = 0;
    return true;
}

void Narrow(const UINT16* in, char* out, std::size_t size)
{
    std::size_t n = 0;
    for (; *in != 0; ++in) {
        const UINT32 c = *in;
        const std::size_t need = c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        // Stops before a character that would not fit whole with the final zero, so a cut name is
        // still valid UTF-8 up to its end.
        if (n + need >= size) { break; }
        if (need == 1) { out[n++] = char(c); }
        else if (need == 2) { out[n++] = char(0xC0 | (c >> 6)); out[n++] = char(0x80 | (c & 0x3F)); }
        else { out[n++] = char(0xE0 | (c >> 12)); out[n++] = char(0x80 | ((c >> 6) & 0x3F)); out[n++] = char(0x80 | (c & 0x3F)); }
    }
    out[n] = 0;
}

bool IsBase(const FatVfsContext* ctx, const char* path)
{
    const std::size_t n = std::strlen(ctx->base);
    // Matches the mount path with or without one final slash: for base /sdcard, both /sdcard and
    // /sdcard/ match, but /sdcard/a and /sdcard2 do not.
    return std::strncmp(path, ctx->base, n) == 0 && (path[n] == 0 || (path[n] == '/' && path[n + 1] == 0));
}

fs::Volume* VolumeOf(const FatVfsContext* ctx)
{
    UINT16 base[VFS_PREFIX_MAX + 1];
    // Looked up by path at each use and not kept in the context, so a volume that has been
    // unmounted through the FS_ API meanwhile shows as nullptr instead of a stale pointer.
    return Wide(ctx->base, base, VFS_PREFIX_MAX + 1) ? fs::volumeAt(base) : nullptr;
}

// The free clusters of the context's volume; the volume too.
INT32 FreeClusters(const FatVfsContext* ctx, UINT32* freeClusters, super_block** volume)
{
    UINT16 base[VFS_PREFIX_MAX + 1];
    if (!Wide(ctx->base, base, VFS_PREFIX_MAX + 1)) { return ERR_FS_NOT_MOUNTED; }
    return f_getfree(base, freeClusters, volume);
}

UINT64 ClusterBytes(const super_block* sb) { return UINT64(sb->u.iSecPerClus) * FAT_SECTOR_SIZE; }

int fat_vfs_open(void*, const char* path, int flags, int)
{
    UINT16 w[kPathUnits + 1];
    if (path == nullptr || path[0] == 0 || !Wide(path, w, kPathUnits + 1)) { return Fail(VFS_ENOENT); }
    // The access mode bits pass through unchanged, so VFS_ and FS_ must agree on their values; the
    // other flags are translated one by one.
    UINT32 f = UINT32(flags) & VFS_O_ACCMODE;
    if (flags & VFS_O_CREAT) { f |= FS_O_CREAT; }
    if (flags & VFS_O_EXCL) { f |= FS_O_EXCL; }
    if (flags & VFS_O_TRUNC) { f |= FS_O_TRUNC; }
    if (flags & VFS_O_APPEND) { f |= FS_O_APPEND; }
    const INT32 fd = FS_Open(w, f, 0);
    return fd < 0 ? Fail(fat_res_to_errno(fd)) : fd;
}

int fat_vfs_close(void*, int fd)
{
    const INT32 r = FS_Close(fd);
    return r < 0 ? Fail(fat_res_to_errno(r)) : 0;
}

ssize_t fat_vfs_read(void*, int fd, void* dst, size_t size)
{
    UINT32 read = 0;
    const INT32 r = fat_read(fd, dst, UINT32(size), &read);
    return r < 0 ? Fail(fat_res_to_errno(r)) : ssize_t(read);
}

// A write the volume cannot hold is refused whole; a write the engine fails is an error, never
// the count of what went before.
ssize_t fat_vfs_write(void* fs, int fd, const void* data, size_t size)
{
    UINT32 free = 0;
    super_block* sb = nullptr;
    // With 3 free clusters of 8 sectors, 3 × 4096 = 12288 bytes fit and a write of 12289 is
    // refused. The product is 64 bits wide, since large volumes exceed 32. If the free count
    // cannot be had, the engine decides.
    if (FreeClusters(static_cast<FatVfsContext*>(fs), &free, &sb) == 0 && free * ClusterBytes(sb) < UINT64(size)) {
        return Fail(VFS_ENOSPC);
    }
    UINT32 written = 0;
    const INT32 r = f_write(fd, data, UINT32(size), &written);
    return r < 0 ? Fail(fat_res_to_errno(r)) : ssize_t(written);
}

// A position before the start is refused; past the end the engine decides (it extends a file
// open for writing).
off_t fat_vfs_lseek(void*, int fd, off_t offset, int whence)
{
    const INT64 size = FS_GetFileSize(fd);
    // A seek by 0 from the current position moves nothing; it reports the position and shows
    // whether the descriptor is good.
    const INT64 pos = FS_Seek(fd, 0, FS_SEEK_CUR);
    if (size < 0 || pos < 0) { return Fail(VFS_EBADF); }
    INT64 to;
    switch (whence) {
    case 0: to = offset; break;
    case 1: to = pos + offset; break;
    // Counts from the end: size 100 and offset -10 give position 90.
    case 2: to = size + offset; break;
    default: return Fail(VFS_EINVAL);
    }
    if (to < 0 || to > INT64(0x7FFFFFFF)) { return Fail(VFS_EINVAL); }
    const INT64 r = fat_lseek(fd, UINT64(to));
    return r < 0 ? Fail(fat_res_to_errno(INT32(r))) : off_t(r);
}

void FillStat(struct stat* st, UINT32 attr, UINT64 size)
{
    std::memset(st, 0, sizeof *st);
    st->st_size = off_t(size);
    // FAT keeps no owners or permission classes, so the read-only attribute alone decides between
    // 0555 and 0777.
    st->st_mode = ((attr & FAT_ATTR_READ_ONLY) ? 0555 : 0777) | ((attr & FAT_ATTR_DIR) ? S_IFDIR : S_IFREG);
}

int fat_vfs_fstat(void*, int fd, struct stat* st)
{
    const INT64 size = FS_GetFileSize(fd);
    if (st == nullptr || size < 0) { return Fail(VFS_EINVAL); }
    // No attributes are fetched for a descriptor, so it is reported as a writable regular file.
    FillStat(st, 0, UINT64(size));
    return 0;
}

int fat_vfs_stat(void* fs, const char* path, struct stat* st)
{
    if (st == nullptr) { return Fail(VFS_ENOENT); }
    // A FAT root has no directory entry of its own that a search could find, so the mount path is
    // answered here.
    if (IsBase(static_cast<FatVfsContext*>(fs), path)) {
        FillStat(st, FAT_ATTR_DIR, 0);
        return 0;
    }
    UINT16 w[kPathUnits + 1];
    if (!Wide(path, w, kPathUnits + 1)) { return Fail(VFS_ENOENT); }
    FS_FIND_DATA d;
    if (const INT32 r = f_stat(w, &d); r < 0) { return Fail(fat_res_to_errno(r)); }
    FillStat(st, d.st_mode, d.st_size);
    return 0;
}

int fat_vfs_ftruncate(void*, int fd, off_t length)
{
    if (length < 0) { return Fail(VFS_EINVAL); }
    const INT32 r = FS_ChangeSize(fd, UINT64(length));
    return r < 0 ? Fail(fat_res_to_errno(r)) : 0;
}

int fat_vfs_truncate(void* fs, const char* path, off_t length)
{
    const int fd = fat_vfs_open(fs, path, VFS_O_WRONLY, 0);
    if (fd < 0) { return -1; }
    const int r = fat_vfs_ftruncate(fs, fd, length);
    // Kept across the close, so the caller sees the error of the truncation and not one left by
    // closing.
    const int e = errno;
    (void)FS_Close(fd);
    errno = e;
    return r;
}

// Shared body of the operations that take one path. The engine call is a template argument, so
// each instance has the plain signature the operation table needs.
template <INT32 (*Call)(PCWSTR_FS)>
int ByPath(void*, const char* path)
{
    UINT16 w[kPathUnits + 1];
    if (path == nullptr || !Wide(path, w, kPathUnits + 1)) { return Fail(VFS_ENOENT); }
    const INT32 r = Call(w);
    return r < 0 ? Fail(fat_res_to_errno(r)) : 0;
}

int fat_vfs_unlink(void* fs, const char* path) { return ByPath<f_unlink>(fs, path); }
int fat_vfs_rmdir(void* fs, const char* path) { return ByPath<FS_RemoveDir>(fs, path); }
int fat_vfs_mkdir(void* fs, const char* path, mode_t) { return ByPath<f_mkdir>(fs, path); }

int fat_vfs_rename(void*, const char* src, const char* dst)
{
    UINT16 a[kPathUnits + 1], b[kPathUnits + 1];
    if (!Wide(src, a, kPathUnits + 1) || !Wide(dst, b, kPathUnits + 1)) { return Fail(VFS_ENOENT); }
    const INT32 r = f_rename(a, b);
    return r < 0 ? Fail(fat_res_to_errno(r)) : 0;
}

int fat_vfs_fsync(void*, int fd)
{
    const INT32 r = f_sync(fd);
    return r < 0 ? Fail(fat_res_to_errno(r)) : 0;
}

int fat_vfs_statvfs(void* fs, struct statvfs* buf)
{
    if (buf == nullptr) { return Fail(VFS_EINVAL); }
    UINT32 free = 0;
    super_block* sb = nullptr;
    if (INT32 r = FreeClusters(static_cast<FatVfsContext*>(fs), &free, &sb); r != 0) {
        // Here no path is missing but the volume itself, so this code gives ENODEV where the
        // general mapping would say ENOENT.
        return Fail(r == ERR_FS_NOT_MOUNTED ? kENODEV : fat_res_to_errno(r));
    }
    std::memset(buf, 0, sizeof *buf);
    // Sizes are given in 512-byte sectors, not clusters: 1000 clusters of 8 sectors are reported
    // as 8000 blocks. Nothing is reserved, so bfree and bavail are equal.
    buf->f_bsize = buf->f_frsize = 512;
    buf->f_blocks = fsblkcnt_t(UINT64(sb->u.iClusCnt) * sb->u.iSecPerClus);
    buf->f_bfree = buf->f_bavail = fsblkcnt_t(UINT64(free) * sb->u.iSecPerClus);
    buf->f_namemax = 160;
    return 0;
}

// Directory streams: the engine's reader; the position is the number of entries already
// returned, which seekdir takes back.
struct FatDir {
    // Must stay the first member: opendir hands out its address, and the other operations cast
    // that DIR* back to FatDir.
    DIR head;
    bool used;
    FDIR fat_dir;
    long index;
    // Returned by readdir, so the next read on the same stream overwrites what the caller was
    // given.
    struct dirent e;
};
// All mounts share these four streams; opening a fifth fails with VFS_ENOMEM.
std::array<FatDir, 4> g_dirs {};

void Rewind(FatDir* d)
{
    (void)fat_readdir(&d->fat_dir, nullptr);
    d->index = 0;
}

DIR* fat_vfs_opendir(void* fs, const char* path)
{
    UINT16 w[kPathUnits + 1];
    if (path == nullptr || !Wide(path, w, kPathUnits + 1)) { Fail(VFS_ENOENT); return nullptr; }
    struct stat st;
    // fat_opendir only builds a search pattern and does not look at the disk, so a missing path or
    // a plain file has to be caught here.
    if (fat_vfs_stat(fs, path, &st) != 0) { return nullptr; }
    if (!S_ISDIR(st.st_mode)) { Fail(VFS_ENOTDIR); return nullptr; }
    for (FatDir& d : g_dirs) {
        if (d.used) { continue; }
        d = FatDir{};
        if (const INT32 r = fat_opendir(&d.fat_dir, w); r < 0) {
            Fail(fat_res_to_errno(r));
            return nullptr;
        }
        // Set only after fat_opendir succeeds, so a failed open leaves the slot free.
        d.used = true;
        return &d.head;
    }
    Fail(VFS_ENOMEM);
    return nullptr;
}

struct dirent* fat_vfs_readdir(void*, DIR* dir)
{
    FatDir* d = reinterpret_cast<FatDir*>(dir);
    FS_FIND_DATA f;
    const INT32 r = fat_readdir(&d->fat_dir, &f);
    const UINT16* name = reinterpret_cast<const UINT16*>(f.st_name);
    if (r < 0 || name[0] == 0) {
        // Both the end and a failure return nullptr; errno 0 marks the end, so the caller can tell
        // them apart.
        errno = r < 0 ? fat_res_to_errno(r) : 0;
        return nullptr;
    }
    ++d->index;
    d->e = dirent{};
    d->e.d_type = (f.st_mode & FAT_ATTR_DIR) ? VFS_DT_DIR : VFS_DT_REG;
    Narrow(name, d->e.d_name, sizeof d->e.d_name);
    return &d->e;
}

long fat_vfs_telldir(void*, DIR* dir) { return reinterpret_cast<FatDir*>(dir)->index; }

void fat_vfs_seekdir(void* fs, DIR* dir, long loc)
{
    FatDir* d = reinterpret_cast<FatDir*>(dir);
    Rewind(d);
    // The search cannot jump, so entries are read again from the start: loc 3 reads and drops
    // three. A loc past the end stops at the end, and 0 or less just rewinds.
    while (d->index < loc && fat_vfs_readdir(fs, dir) != nullptr) {}
}

int fat_vfs_closedir(void*, DIR* dir)
{
    FatDir* d = reinterpret_cast<FatDir*>(dir);
    d->index = 0;
    // The slot is given back whatever fat_closedir returns, so a failed close does not use up a
    // stream.
    d->used = false;
    const INT32 r = fat_closedir(&d->fat_dir);
    return r < 0 ? Fail(fat_res_to_errno(r)) : 0;
}

// The files and searches open on a volume go.
void DropHandles(const fs::Volume* v)
{
    for (fs::Handle& h : fs::g_handles) {
        // A handle belongs to a volume if it points at that volume's superblock. Matching handles
        // are overwritten with an empty one, not closed through FS_Close, so their numbers become
        // free at once.
        if ((h.kind == fs::Kind::File && h.file.sb == &v->sb) || (h.kind == fs::Kind::Find && h.find.dir.sb == &v->sb)) {
            h = fs::Handle{};
        }
    }
}

}  // namespace

// The volume goes (with the handles open on it) and a device mounted here is let go.
extern "C" int fat_vfs_umount(void* fs)
{
    FatVfsContext* ctx = static_cast<FatVfsContext*>(fs);
    fs::Volume* v = VolumeOf(ctx);
    if (v != nullptr) {
        // Copied because fat_mount empties the volume, and the number is still needed to remove
        // the device.
        const UINT32 devNo = v->devNo;
        // A device in s_block_device was attached by this port, so its volume is unmounted and
        // then the device removed. Otherwise the volume belongs to the FS_ API: it stays mounted,
        // and only the handles open on it are dropped.
        if (devNo <= FAT_MAX_DEVICES && s_block_device[devNo] != nullptr) {
            (void)fat_mount(0, v->mountPoint, 0);
            fat_disk_remove_device(devNo);
        } else {
            DropHandles(v);
        }
    }
    const COS_SEMA sema = ctx->sema;
    *ctx = FatVfsContext{};
    ctx->sema = sema;
    return 0;
}

namespace {

// Every operation but unmount holds the context's semaphore; the operations that call one another
// call the unlocked forms, so none takes it twice.
class VolumeLock {
public:
    // Held for the object's lifetime, so each early return in an operation releases it. Copying is
    // disabled because a copy would release the semaphore a second time.
    explicit VolumeLock(void* ctx) : ctx_(ctx) { fat_lock(ctx_); }
    ~VolumeLock() { fat_unlock(ctx_); }
    VolumeLock(const VolumeLock&) = delete;
    VolumeLock& operator=(const VolumeLock&) = delete;

private:
    void* ctx_;
};

template <auto Op>
struct Locked;
// Takes the signature of Op apart so that Call has the same one and fits the same slot in the
// table. The first parameter must be the context, which is what gets locked.
template <typename R, typename... A, R (*Op)(void*, A...)>
struct Locked<Op> {
    static R Call(void* fs, A... a)
    {
        VolumeLock lock(fs);
        return Op(fs, a...);
    }
};

const vfs_ops_t g_fat_vfs_ops = [] {
    vfs_ops_t ops {};
    ops.flags = VFS_FLAG_ABSOLUTE_PATH;
    // Entered without the wrapper, since unmounting overwrites the very context that holds the
    // semaphore.
    ops.umount = fat_vfs_umount;
    ops.open = Locked<fat_vfs_open>::Call;
    ops.close = Locked<fat_vfs_close>::Call;
    ops.read = Locked<fat_vfs_read>::Call;
    ops.write = Locked<fat_vfs_write>::Call;
    ops.lseek = Locked<fat_vfs_lseek>::Call;
    ops.fstat = Locked<fat_vfs_fstat>::Call;
    ops.stat = Locked<fat_vfs_stat>::Call;
    ops.truncate = Locked<fat_vfs_truncate>::Call;
    ops.ftruncate = Locked<fat_vfs_ftruncate>::Call;
    ops.unlink = Locked<fat_vfs_unlink>::Call;
    ops.rename = Locked<fat_vfs_rename>::Call;
    ops.opendir = Locked<fat_vfs_opendir>::Call;
    ops.readdir = Locked<fat_vfs_readdir>::Call;
    ops.telldir = Locked<fat_vfs_telldir>::Call;
    ops.seekdir = Locked<fat_vfs_seekdir>::Call;
    ops.closedir = Locked<fat_vfs_closedir>::Call;
    ops.mkdir = Locked<fat_vfs_mkdir>::Call;
    ops.rmdir = Locked<fat_vfs_rmdir>::Call;
    ops.fsync = Locked<fat_vfs_fsync>::Call;
    ops.statvfs = Locked<fat_vfs_statvfs>::Call;
    return ops;
}();

// The port's side of the disk interface: the block device in the drive's slot.
DRESULT DriveCheck(UINT32 drive)
{
    // Tested before indexing the table. The two failures need different codes, because
    // fat_disk_status turns them into STA_NODISK and STA_NOINIT.
    if (drive >= s_block_device.size()) { return RES_WRPRT; }
    return s_block_device[drive] == nullptr ? RES_NOTRDY : RES_OK;
}

DRESULT fat_disk_read(UINT32 drive, UINT8* buffer, UINT32 sector, UINT32 count)
{
    if (DRESULT r = DriveCheck(drive); r != RES_OK) { return r; }
    // A transfer of fewer blocks than asked counts as a failure.
    return bdev_read(s_block_device[drive], sector, int(count), buffer) == int(count) ? RES_OK : RES_ERROR;
}

DRESULT fat_disk_write(UINT32 drive, const UINT8* buffer, UINT32 sector, UINT32 count)
{
    if (DRESULT r = DriveCheck(drive); r != RES_OK) { return r; }
    return bdev_write(s_block_device[drive], sector, int(count), buffer) == int(count) ? RES_OK : RES_ERROR;
}

DRESULT fat_disk_ioctl(UINT32 drive, UINT8 command, void* buffer)
{
    if (DRESULT r = DriveCheck(drive); r != RES_OK) { return r; }
    block_device_t* d = s_block_device[drive];
    switch (command) {
    // Nothing is buffered at this level: writes go straight to bdev_write.
    case CTRL_SYNC: return RES_OK;
    case GET_SECTOR_COUNT:
        if (d->block_count > 0xFFFFFFFFull) { return RES_ERROR; }
        *static_cast<UINT32*>(buffer) = UINT32(d->block_count);
        return RES_OK;
    case GET_SECTOR_SIZE: *static_cast<UINT16*>(buffer) = UINT16(d->block_size); return RES_OK;
    case GET_BLOCK_SIZE: *static_cast<UINT32*>(buffer) = 1; return RES_OK;
    case CTRL_TRIM: {
        const UINT32* range = static_cast<const UINT32*>(buffer);
        // The range holds the first and last sector, both included: 8 and 15 erase 8 blocks from
        // block 8. A last sector below the first means nothing to erase, which is no error.
        if (range[1] < range[0]) { return RES_OK; }
        const int n = int(range[1] - range[0] + 1);
        return bdev_erase(d, range[0], n) == n ? RES_OK : RES_ERROR;
    }
    default: return RES_PARERR;
    }
}

// The FAT engine's block operations on a device mounted here, one sector at a time.
INT32 ReadBlock(UINT32 devNo, UINT32 block, UINT8* buf)
{
    return disk_read(UINT8(devNo), buf, block, 1) == RES_OK ? 0 : -1;
}
INT32 WriteBlock(UINT32 devNo, UINT32 block, UINT8* buf)
{
    return disk_write(UINT8(devNo), buf, block, 1) == RES_OK ? 0 : -1;
}
INT32 BlockInfo(UINT32 devNo, UINT32* blocks, UINT32* blockSize)
{
    UINT16 size = 0;
    // GET_SECTOR_SIZE stores 16 bits, hence the local variable. Another sector size is refused
    // because the engine's buffers are built for FAT_SECTOR_SIZE.
    if (disk_ioctl(UINT8(devNo), GET_SECTOR_COUNT, blocks) != RES_OK ||
        disk_ioctl(UINT8(devNo), GET_SECTOR_SIZE, &size) != RES_OK || size != FAT_SECTOR_SIZE) {
        return -1;
    }
    *blockSize = size;
    return 0;
}
// Has static storage, so the pointer given to fat_dev_attach stays valid. The null member is an
// operation these devices do not offer.
constexpr FAT_DEV_OPS kBlockOps {ReadBlock, WriteBlock, nullptr, BlockInfo};

}  // namespace

extern "C" UINT8 fat_disk_status(UINT8 drive)
{
    const DRESULT r = DriveCheck(drive);
    return r == RES_WRPRT ? STA_NODISK : r == RES_NOTRDY ? STA_NOINIT : 0;
}
extern "C" UINT8 fat_disk_initialize(UINT8 drive) { return DriveCheck(drive) == RES_OK ? 0 : STA_NODISK; }
extern "C" UINT8 disk_status(UINT8 drive) { return fat_disk_status(drive); }
extern "C" UINT8 disk_initialize(UINT8 drive) { return fat_disk_initialize(drive); }

extern "C" DRESULT disk_read(UINT8 drive, UINT8* buffer, UINT32 sector, UINT32 count)
{
    return fat_disk_read(drive, buffer, sector, count);
}
extern "C" DRESULT disk_write(UINT8 drive, const UINT8* buffer, UINT32 sector, UINT32 count)
{
    return fat_disk_write(drive, buffer, sector, count);
}
extern "C" DRESULT disk_ioctl(UINT8 drive, UINT8 command, void* buffer)
{
    return fat_disk_ioctl(drive, command, buffer);
}

extern "C" INT32 f_write(INT32 fd, const void* data, UINT32 count, UINT32* written)
{
    // FS_Write returns a count or a negative error in one number; this splits them, so 512 becomes
    // result 0 with written 512. The cast only satisfies its non-const parameter.
    const INT32 r = FS_Write(fd, static_cast<UINT8*>(const_cast<void*>(data)), count);
    *written = r < 0 ? 0 : UINT32(r);
    return r < 0 ? r : 0;
}

extern "C" INT32 fat_mount(UINT32 drive, PCWSTR_FS path, UINT8 opt)
{
    if (path == nullptr) { return ERR_FS_INVALID_PARAMETER; }
    // opt chooses the direction: nonzero mounts the drive at path, zero unmounts whatever is
    // there. Unmounting ignores drive, which is why callers pass 0 for it.
    if (opt != 0) { return fs::mountChecked(drive, path); }
    fs::Lock lock;
    fs::Volume* v = fs::volumeAt(path);
    if (v == nullptr) { return ERR_FS_NOT_MOUNTED; }
    DropHandles(v);
    *v = fs::Volume{};
    return 0;
}

extern "C" INT32 fat_read(INT32 fd, void* buffer, UINT32 count, UINT32* read)
{
    const INT32 r = FS_Read(fd, static_cast<UINT8*>(buffer), count);
    *read = r < 0 ? 0 : UINT32(r);
    return r < 0 ? r : 0;
}

extern "C" INT64 fat_lseek(INT32 fd, UINT64 position) { return FS_Seek(fd, INT64(position), FS_SEEK_SET); }

extern "C" INT32 f_sync(INT32 fd) { return FS_Flush(fd); }

extern "C" INT32 f_truncate(INT32 fd)
{
    // The file is cut at its current position, so seek there first.
    const INT64 pos = FS_Seek(fd, 0, FS_SEEK_CUR);
    return pos < 0 ? INT32(pos) : FS_ChangeSize(fd, UINT64(pos));
}

extern "C" INT32 f_unlink(PCWSTR_FS path) { return FS_Delete(path); }

extern "C" INT32 f_mkdir(PCWSTR_FS path) { return FS_MakeDir(path, 0); }

extern "C" INT32 f_stat(PCWSTR_FS path, FS_FIND_DATA* info)
{
    // Details come from a search for the path itself. The search is closed at once, as it would
    // otherwise keep a handle occupied.
    const INT32 h = FS_FindFirstFile(path, info);
    if (h < 0) { return h; }
    (void)FS_FindClose(h);
    return 0;
}

extern "C" INT32 f_rename(PCWSTR_FS oldPath, PCWSTR_FS newPath) { return FS_Rename(oldPath, newPath); }

extern "C" INT32 f_getfree(PCWSTR_FS path, UINT32* freeClusters, super_block** volume)
{
    fs::Volume* v = fs::volumeAt(path);
    if (v == nullptr) { return ERR_FS_NOT_MOUNTED; }
    // The first call may read the whole table; later ones use the count held. mapError turns the
    // table's codes into the ERR_FS codes that fat_res_to_errno understands.
    if (INT32 r = fat_stat_free_cluster(&v->sb.u, freeClusters); r != 0) { return fs::mapError(r); }
    *volume = &v->sb;
    return 0;
}

extern "C" UINT32 fat_disk_set_device(block_device_t* device)
{
    // Searches from the highest number down and takes one that neither the FAT engine nor the DSM
    // layer uses. A result of 0 means that none was left.
    for (UINT32 n = FAT_MAX_DEVICES; n >= 1; --n) {
        if (fat::device(n) == nullptr && DSM_GetDevDescrip(n) == nullptr) {
            // Filled before attaching, so the block operations find the device as soon as the
            // engine can call them.
            s_block_device[n] = device;
            (void)fat_dev_attach(n, &kBlockOps, n, TRUE);
            return n;
        }
    }
    return 0;
}

extern "C" void fat_disk_remove_device(UINT32 drive)
{
    if (drive == 0 || drive > FAT_MAX_DEVICES) { return; }
    // Detached first, so the engine is done with the device before its slot is emptied.
    fat_dev_detach(drive);
    s_block_device[drive] = nullptr;
}

extern "C" void fatfs_vfs_start_afresh(void)
{
    // The devices the previous start attached are let go: kept, each restart would hold one
    // device number more, and the card's mount fails once none is left.
    for (UINT32 n = 1; n <= FAT_MAX_DEVICES; ++n) {
        if (s_block_device[n] != nullptr) { fat_dev_detach(n); }
    }
    // The contexts are blanked together with their semaphores and without taking them, so no
    // operation may be running at this point.
    g_contexts = {};
    s_block_device = {};
    g_dirs = {};
}

extern "C" int fatfs_vfs_mount(const char* base_path, block_device_t* device)
{
    UINT16 base[VFS_PREFIX_MAX + 1];
    if (base_path == nullptr || device == nullptr || std::strlen(base_path) > VFS_PREFIX_MAX ||
        !Wide(base_path, base, VFS_PREFIX_MAX + 1)) {
        return Fail(VFS_EINVAL);
    }
    FatVfsContext* ctx = nullptr;
    for (FatVfsContext& c : g_contexts) {
        if (!c.used) { ctx = &c; break; }
    }
    if (ctx == nullptr) { return Fail(VFS_EXDEV); }
    // Must come before the lock below, which takes this semaphore. A count of 1 admits one
    // operation at a time.
    COS_SemaInit(&ctx->sema, 1);
    VolumeLock lock(ctx);
    UINT32 attached = 0;
    // If the FS_ API has already mounted a volume at this path, that volume is used and device is
    // not attached. attached then stays 0, which tells the failure path below that there is
    // nothing to undo.
    if (fs::volumeAt(base) == nullptr) {
        attached = fat_disk_set_device(device);
        if (attached == 0) { return Fail(VFS_EXDEV); }
        if (INT32 r = fat_mount(attached, base, 1); r != 0) {
            fat_disk_remove_device(attached);
            return Fail(r == ERR_FS_HAS_MOUNTED ? VFS_EXDEV : r == ERR_FS_NO_FREE_SUPER_BLOCK ? VFS_EXDEV : kENODEV);
        }
    }
    ctx->used = true;
    // Fits, as the length was checked against VFS_PREFIX_MAX and base has one byte more. It is set
    // before registering, because operations find their volume through it.
    std::strcpy(ctx->base, base_path);
    if (vfs_register(base_path, &g_fat_vfs_ops, ctx) != 0) {
        // Saved before the undo steps, which may change errno.
        const int e = errno;
        ctx->used = false;
        if (attached != 0) {
            (void)fat_mount(0, base, 0);
            fat_disk_remove_device(attached);
        }
        return Fail(e);
    }
    return 0;
}

extern "C" INT32 fat_opendir(FDIR* dir, PCWSTR_FS path)
{
    if (dir == nullptr || path == nullptr) { return ERR_FS_INVALID_PARAMETER; }
    UINT32 n = tcslen(path);
    if (n > FS_PATH_LEN) { return ERR_FS_INVALID_PARAMETER; }
    dir->find = -1;
    std::memcpy(dir->pattern, path, n * 2);
    if (n == 0 || dir->pattern[n - 1] != '/') { dir->pattern[n++] = '/'; }
    dir->pattern[n++] = '*';
    dir->pattern[n] = 0;
    return 0;
}

extern "C" INT32 fat_readdir(FDIR* dir, FS_FIND_DATA* info)
{
    // Without info the call rewinds: the search is closed, and the next read starts a new one.
    // fat_closedir relies on this as well.
    if (info == nullptr) {
        if (dir->find >= 0) { (void)FS_FindClose(dir->find); }
        dir->find = -1;
        return 0;
    }
    for (;;) {
        const INT32 r = dir->find < 0 ? FS_FindFirstFile(dir->pattern, info) : FS_FindNextFile(dir->find, info);
        if (r == ERR_FS_NO_MORE_FILES) {
            // st_name is addressed as bytes but holds UCS-2, so two zero bytes make an empty name.
            // That is how the end is reported, with result 0.
            info->st_name[0] = info->st_name[1] = 0;
            return 0;
        }
        if (r < 0) { return r; }
        // The first call returns the search handle, which is kept; later results are only a
        // status.
        if (dir->find < 0) { dir->find = r; }
        const UINT16* name = reinterpret_cast<const UINT16*>(info->st_name);
        // Passes over the entries . and .. but returns names that merely begin with a dot, such as
        // .a or ..b.
        if (name[0] != '.' || (name[1] != 0 && (name[1] != '.' || name[2] != 0))) { return 0; }
    }
}

extern "C" INT32 fat_closedir(FDIR* dir) { return fat_readdir(dir, nullptr); }

extern "C" INT32 export_get_ldnumber(const char** path)
{
    if (path == nullptr || *path == nullptr) { return -1; }
    for (const FatVfsContext& c : g_contexts) {
        if (!c.used) { continue; }
        const std::size_t n = std::strlen(c.base);
        const char* p = *path;
        // The prefix must end at a slash or at the end of the path, so a mount at /sd does not
        // claim /sdcard/a. For a mount at /sdcard, that path is moved on to a and the device
        // number returned; without a match it is left alone.
        if (std::strncmp(p, c.base, n) != 0 || (p[n] != 0 && p[n] != '/')) { continue; }
        const fs::Volume* v = VolumeOf(&c);
        if (v == nullptr) { continue; }
        *path = p + n + (p[n] == '/' ? 1 : 0);
        return INT32(v->devNo);
    }
    return -1;
}

extern "C" void fat_lock(void* ctx)
{
    // A null context means there is nothing to lock, and fat_unlock treats it the same way, so the
    // pair stays balanced.
    if (ctx != nullptr) { COS_SemaTake(&static_cast<FatVfsContext*>(ctx)->sema); }
}

extern "C" void fat_unlock(void* ctx)
{
    if (ctx != nullptr) { COS_SemaRelease(&static_cast<FatVfsContext*>(ctx)->sema); }
}
