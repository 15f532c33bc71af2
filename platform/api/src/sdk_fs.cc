// The file-system family (slots 153-179): by default the virtual file system with ordinary
// paths ("/" the flash file system, "/t" the memory card); after API_FS_SetUseOldVersion(TRUE)
// the FS_ API with UCS-2 paths and its devices "VDS0" and "MMC0". Directory streams always use
// the virtual file system.
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>

#include "api_fs.h"
#include "fatfs_vfs.h"
#include "fs_api.h"
#include "sdk_core.h"
#include "tflash_device.h"
#include "vfs.h"

namespace {

// Each call picks its API by this flag at the moment it runs, and descriptors carry no mark of the
// API that made them. A file opened in one mode must therefore be read, written and closed in that
// mode; switch only while no file is open.
bool isUseOldVersion = false;
// Set once FS_TCardInit has mounted the card and not cleared afterwards, so it tells how the start
// went, not whether a card is in the slot now.
bool existTFCard = false;

// Converts nothing: the older mode's caller must already pass 16-bit units, aligned for UINT16 and
// ended by a 16-bit zero, behind the char pointer.
const UINT16* Wide(const char* s) { return reinterpret_cast<const UINT16*>(s); }

// The flags each mode knows. A bit outside them was meant for another numbering (a host's
// O_CREAT, 0x40, is the older mode's create; the older mode's truncate, 0x200, is the default
// mode's create) and would open something other than what the caller asked for.
constexpr uint32_t kDefaultModeFlags = O_ACCMODE | O_APPEND | O_CREAT | O_TRUNC | O_EXCL;
constexpr uint32_t kOldModeFlags = FS_O_ACCMODE | FS_O_CREAT | FS_O_EXCL | FS_O_TRUNC | FS_O_APPEND;
// API_FS_Open hands the flags on untranslated, so each must have the same value on both sides; a
// difference stops the build here instead of opening files wrongly.
static_assert(O_RDONLY == VFS_O_RDONLY && O_WRONLY == VFS_O_WRONLY && O_RDWR == VFS_O_RDWR &&
              O_ACCMODE == VFS_O_ACCMODE && O_APPEND == VFS_O_APPEND && O_CREAT == VFS_O_CREAT &&
              O_TRUNC == VFS_O_TRUNC && O_EXCL == VFS_O_EXCL, "the SDK's flags are the virtual file system's");
// The access modes are shared by both numberings; the other flags have API_FS_OLD_ names of their
// own for the older mode.
static_assert(O_RDONLY == FS_O_RDONLY && O_WRONLY == FS_O_WRONLY && O_RDWR == FS_O_RDWR &&
              API_FS_OLD_O_CREAT == FS_O_CREAT && API_FS_OLD_O_EXCL == FS_O_EXCL &&
              API_FS_OLD_O_TRUNC == FS_O_TRUNC && API_FS_OLD_O_APPEND == FS_O_APPEND, "and the FS_ API's");
// API_FS_Seek passes its origin unchanged to either API.
static_assert(SEEK_SET == FS_SEEK_SET && SEEK_CUR == FS_SEEK_CUR && SEEK_END == FS_SEEK_END);

// True, with a trace, when the flags hold a bit the current mode does not know.
bool RefusesFlags(const char* fileName, uint32_t operationFlag)
{
    // What remains after masking is what the mode does not know: in the default mode 0x41 leaves
    // 0x40, and the open is refused although its access mode is valid.
    const uint32_t unknown = operationFlag & ~(isUseOldVersion ? kOldModeFlags : kDefaultModeFlags);
    if (unknown == 0) { return false; }
    (void)Trace0(0, "API_FS_Open: flags 0x%x refused for %s, bits 0x%x unknown in the %s mode", unsigned(operationFlag),
                 isUseOldVersion ? "(UCS-2 path)" : (fileName != nullptr ? fileName : "(null)"), unsigned(unknown),
                 isUseOldVersion ? "older" : "default");
    return true;
}

// A path on the card while no card is mounted.
bool OnMissingCard(const char* path, bool withSlash)
{
    // A null path is not judged here, which also keeps it out of strncmp; the file system call
    // receives it.
    if (existTFCard || path == nullptr) { return false; }
    return std::strncmp(path, withSlash ? "/t/" : "/t", withSlash ? 3 : 2) == 0;
}

}  // namespace

extern "C" void API_FS_SetUseOldVersion(bool useOldVersion) { isUseOldVersion = useOldVersion; }

extern "C" int32_t API_FS_Open(const char* fileName, uint32_t operationFlag, uint32_t mode)
{
    // Checked before either file system sees the path, so a refused open can neither create nor
    // truncate anything.
    if (RefusesFlags(fileName, operationFlag)) {
        // The older API reports an error as its return value, the virtual file system as -1 with
        // errno; the refusal follows the convention of the current mode.
        if (isUseOldVersion) { return ERR_FS_INVALID_PARAMETER; }
        errno = VFS_EINVAL;
        return -1;
    }
    if (isUseOldVersion) { return FS_Open(Wide(fileName), operationFlag, mode); }
    // Without a card "/t" can still exist as a plain directory, made by FS_TCardInit, and a file
    // meant for the card could land there. "/t/a.txt" is refused, while "/test.txt" goes through.
    if (OnMissingCard(fileName, true)) { return -1; }
    return vfs_open(fileName, int(operationFlag), mode);
}

extern "C" int32_t API_FS_Close(int32_t fd) { return isUseOldVersion ? FS_Close(fd) : vfs_close(fd); }

extern "C" int32_t API_FS_Read(int32_t fd, uint8_t* pBuffer, uint32_t length)
{
    // The byte count is brought to 32 bits; a failure's -1 stays -1.
    return isUseOldVersion ? FS_Read(fd, pBuffer, length) : int32_t(vfs_read(fd, pBuffer, length));
}

extern "C" int32_t API_FS_Write(int32_t fd, uint8_t* pBuffer, uint32_t length)
{
    return isUseOldVersion ? FS_Write(fd, pBuffer, length) : int32_t(vfs_write(fd, pBuffer, length));
}

extern "C" int32_t API_FS_Flush(int32_t fd) { return isUseOldVersion ? FS_Flush(fd) : vfs_fsync(fd); }

extern "C" int32_t API_FS_Create(const char* fileName, uint32_t mode)
{
    if (isUseOldVersion) { return FS_Create(Wide(fileName), mode); }
    if (OnMissingCard(fileName, false)) { return -1; }
    return vfs_creat(fileName, mode);
}

extern "C" int32_t API_FS_Delete(const char* fileName)
{
    return isUseOldVersion ? FS_Delete(Wide(fileName)) : vfs_unlink(fileName);
}

extern "C" int64_t API_FS_Seek(int32_t fd, int64_t offset, uint8_t origin)
{
    // Going through int32_t keeps the -1 of a failed seek a -1 in 64 bits. In this mode a position
    // comes back as it is only below 2 GB.
    return isUseOldVersion ? FS_Seek(fd, offset, origin) : int64_t(int32_t(vfs_lseek(fd, off_t(offset), origin)));
}

extern "C" int32_t API_FS_IsEndOfFile(int32_t fd) { return isUseOldVersion ? FS_IsEndOfFile(fd) : vfs_feof(fd); }

extern "C" int32_t API_FS_Rename(const char* oldName, const char* newName)
{
    return isUseOldVersion ? FS_Rename(Wide(oldName), Wide(newName)) : vfs_rename(oldName, newName);
}

extern "C" int32_t API_FS_GetFileName(int32_t fd, int32_t nameBufferLen, char* fileName)
{
    if (isUseOldVersion) { return FS_GetFileName(fd, nameBufferLen, reinterpret_cast<UINT16*>(fileName)); }
    return vfs_fname(fd, nameBufferLen, fileName);
}

extern "C" int64_t API_FS_GetFileSize(int32_t fd)
{
    if (isUseOldVersion) { return FS_GetFileSize(fd); }
    struct stat st {};
    // Any failure becomes -1 here, whereas the older mode hands on the result of FS_GetFileSize
    // itself.
    if (vfs_fstat(fd, &st) < 0) { return -1; }
    return int64_t(int32_t(st.st_size));
}

extern "C" int64_t API_FS_GetDirSize(const char* fileName, uint64_t* size)
{
    if (isUseOldVersion) { return FS_GetDirSize(Wide(fileName), size); }
    // The space in use on the file system that holds the path.
    struct statvfs st {};
    if (vfs_statvfs(fileName, &st) < 0) { return -1; }
    return int64_t(st.f_blocks - st.f_favail) * int64_t(st.f_bsize);
}

extern "C" int32_t API_FS_GetCurDir(uint32_t size, char* pCurDir)
{
    if (isUseOldVersion) { return FS_GetCurDir(size, reinterpret_cast<UINT16*>(pCurDir)); }
    // The virtual file system answers with a pointer, the family with a number: 0 means that
    // pCurDir holds the path.
    return vfs_getcwd(pCurDir, size) != nullptr ? 0 : -1;
}

extern "C" int32_t API_FS_ChangeDir(const char* pDirName)
{
    return isUseOldVersion ? FS_ChangeDir(Wide(pDirName)) : vfs_chdir(pDirName);
}

extern "C" int32_t API_FS_Mkdir(const char* fileName, uint32_t mode)
{
    return isUseOldVersion ? FS_MakeDir(Wide(fileName), mode) : vfs_mkdir(fileName, mode);
}

extern "C" int32_t API_FS_Rmdir(const char* fileName)
{
    return isUseOldVersion ? FS_RemoveDir(Wide(fileName)) : vfs_rmdir(fileName);
}

extern "C" int32_t API_FS_GetFSInfo(const char* pDevName, API_FS_INFO* pFsInfo)
{
    if (pDevName == nullptr || pFsInfo == nullptr) { return -1; }
    if (isUseOldVersion) {
        // FS_GetFSInfo takes a device name, not a path, so only the two mount points can be
        // translated; another name ends in -1 with pFsInfo untouched.
        const char* dev = std::strcmp(pDevName, "/") == 0 ? "VDS0" : std::strcmp(pDevName, "/t") == 0 ? "MMC0" : nullptr;
        if (dev == nullptr) { return -1; }
        FS_INFO info {};
        const INT32 r = FS_GetFSInfo(dev, &info);
        // Copied whatever the result: info starts zeroed, so the caller gets defined sizes even
        // when r reports an error.
        pFsInfo->totalSize = info.iTotalSize;
        pFsInfo->usedSize = info.iUsedSize;
        return r;
    }
    *pFsInfo = API_FS_INFO{};
    // The sizes are already zeroed at this point. Without the check a plain "/t" directory could
    // answer with the figures of the file system that holds it.
    if (std::strcmp(pDevName, "/t") == 0 && !existTFCard) { return -1; }
    struct statvfs st {};
    const int r = vfs_statvfs(pDevName, &st);
    if (r < 0) { return r; }
    // Cards of 4 GB and more: the sizes in 64 bits.
    const uint64_t total = uint64_t(st.f_bsize) * uint64_t(st.f_blocks);
    // Both factors are widened before the multiplication: 4096-byte blocks times 2097152 blocks
    // are 8 GB, which in 32 bits would wrap to 0.
    pFsInfo->totalSize = total;
    // Used is whatever is not available: 1000 blocks of 4096 bytes with 250 available give 4096000
    // - 1024000 = 3072000 bytes.
    pFsInfo->usedSize = total - uint64_t(st.f_bsize) * uint64_t(st.f_bavail);
    return r;
}

// The name is an ordinary 8-bit path even in the older mode, where API_FS_Open expects UCS-2. The
// stream is the virtual file system's DIR under another type, so only this family's directory
// calls may use it.
extern "C" Dir_t* API_FS_OpenDir(const char* name) { return reinterpret_cast<Dir_t*>(vfs_opendir(name)); }

extern "C" Dirent_t* API_FS_ReadDir(Dir_t* pDir)
{
    return reinterpret_cast<Dirent_t*>(vfs_readdir(reinterpret_cast<DIR*>(pDir)));
}

extern "C" int32_t API_FS_ReadDir_r(Dir_t* pDir, Dirent_t* entry, Dirent_t** outDirent)
{
    // The entry is filled in place through the cast, so Dirent_t must keep the layout of struct
    // dirent.
    return vfs_readdir_r(reinterpret_cast<DIR*>(pDir), reinterpret_cast<struct dirent*>(entry),
                         reinterpret_cast<struct dirent**>(outDirent));
}

// The position is cut to 32 bits; its use is to be handed back to API_FS_SeekDir on the same
// stream.
extern "C" int32_t API_FS_TellDir(Dir_t* pDir) { return int32_t(vfs_telldir(reinterpret_cast<DIR*>(pDir))); }
extern "C" void API_FS_SeekDir(Dir_t* pDir, int32_t loc) { vfs_seekdir(reinterpret_cast<DIR*>(pDir), loc); }
extern "C" void API_FS_RewindDir(Dir_t* pDir) { vfs_rewinddir(reinterpret_cast<DIR*>(pDir)); }
extern "C" int32_t API_FS_CloseDir(Dir_t* pDir) { return vfs_closedir(reinterpret_cast<DIR*>(pDir)); }
extern "C" char* API_FS_RealPath(const char* path, char* resolvedPath) { return vfs_realpath(path, resolvedPath); }

// The memory card at start, for both APIs: the FS_ API mounts the card's device at "/t", and the
// virtual file system's "/t" serves that same volume (one mount, one allocation table in memory).
extern "C" int FS_TCardInit(void)
{
    FS_INFO vds {};
    (void)FS_GetFSInfo("VDS0", &vds);
    (void)Trace0(2, "+SRD :FS_GetFSInfo --vds0.iTotalSize = %d, vds1.iUsedSize = %d \n", int(vds.iTotalSize), int(vds.iUsedSize));
    UINT32 count = 0;
    FS_DEV_INFO* devices = nullptr;
    if (FS_GetDeviceInfo(&count, &devices) != 0) {
        (void)Trace0(2, "Device not register.\n");
        // With no device list the loop below does nothing, but the virtual file system's mount is
        // still tried.
        count = 0;
    }
    static const UINT16 kCardPath[] = {'/', 't', 0};
    for (UINT32 i = 0; i < count; ++i) {
        if (devices[i].dev_type != FS_DEV_TYPE_TFLASH) { continue; }
        const char* name = reinterpret_cast<const char*>(devices[i].dev_name);
        const INT32 made = FS_MakeDir(kCardPath, 0);
        // A directory left by an earlier start is as good as a new one; any other error skips this
        // device, as there is nothing to mount it on.
        if (made != 0 && made != ERR_FS_FILE_EXIST) {
            (void)Trace0(2, "3 %dMount [%s] on t-flash device[%s] fail.err code = %d.root=%d", int(i), "/t", name, int(made), 0);
            continue;
        }
        // A failed mount is only traced. The function's result comes from the virtual file
        // system's mount further down.
        const INT32 r = FS_Mount(name, kCardPath, 0, 1);
        if (r == 0) { (void)Trace0(2, "1 %dMount the t-flash device[%s] success.", int(i), name); }
        else { (void)Trace0(2, "2 %dMount the t-flash device[%s] fail.err code = %d.", int(i), name, int(r)); }
    }
    // Opening the directory is the test for its existence; it is created only when that fails, so
    // that the mount below has its mount point.
    if (DIR* d = vfs_opendir("/t"); d != nullptr) {
        (void)vfs_closedir(d);
    } else {
        (void)Trace0(2, "mkdir /t:%d", vfs_mkdir("/t", 0));
    }
    block_device_t* device = tflash_device_create(nullptr);
    if (device == nullptr) {
        (void)Trace0(2, "tflash create fail");
        // existTFCard stays false, so opening or creating files under "/t/" keeps being refused in
        // the default mode.
        return -1;
    }
    (void)Trace0(2, "Tflash block size:%d,block count:%d", device->block_size, int(device->block_count));
    const int r = fatfs_vfs_mount("/t", device);
    (void)Trace0(2, "mount ret:%d", r);
    // From here on API_FS_Open, API_FS_Create and API_FS_GetFSInfo let card paths through.
    if (r >= 0) { existTFCard = true; }
    return r;
}
