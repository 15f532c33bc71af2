// The files through the virtual file system.
#include "fota_helper.h"

#include "vfs.h"

namespace {
constexpr int kSeekSet = 0;
constexpr UINT32 kUncachedFlash = 0xA8000000;
}  // namespace

extern "C" int fotaFileOpen(const char* name, BOOL new_wr)
{
    // Truncation drops a longer leftover's tail, which would make fotaReadStatusFile reject the
    // new 8-byte status.
    return new_wr ? vfs_open(name, VFS_O_RDWR | VFS_O_CREAT | VFS_O_TRUNC, 0) : vfs_open(name, VFS_O_RDONLY);
}

extern "C" int fotaFileRead(int fd, UINT32 offset, void* data, UINT32 length)
{
    // Seeking on each call frees callers from tracking the file position; fotaCalcFileCrc passes
    // offset + done for each chunk.
    if (vfs_lseek(fd, static_cast<off_t>(offset), kSeekSet) < 0) { return -1; }
    // A short count is returned as is: fotaReadStatusFile asks for 9 bytes and accepts only 8.
    return static_cast<int>(vfs_read(fd, data, length));
}

extern "C" int fotaFileWrite(int fd, UINT32 offset, const void* data, UINT32 length)
{
    if (vfs_lseek(fd, static_cast<off_t>(offset), kSeekSet) < 0) { return -1; }
    return static_cast<int>(vfs_write(fd, data, length));
}

extern "C" int fotaFileClose(int fd) { return vfs_close(fd); }
extern "C" int fotaFileRemove(const char* name) { return vfs_unlink(name); }
extern "C" int fotaFileRenameAtomic(const char* from, const char* to) { return vfs_rename(from, to); }
// Offset 0x200000 and address 0xA8200000 both give 0xA8200000. The flash size is not checked here;
// fotaFileIsValid does that first.
extern "C" UINT32 fotaFlashUncacheMap(UINT32 address) { return kUncachedFlash | (address & 0xFFFFFF); }
