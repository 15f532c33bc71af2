// The FS_ API's devices and volumes: the device list taken from the storage device table,
// format queries and formats, the root mount and further mounts, volume sizes.
#include "cos.h"
#include "fs_internal.h"

namespace fs {

// Keeps the list of file system devices and the table of mounted volumes, and finds the volume
// behind a path. FS_PowerOn has to run first: it picks the FS devices out of the storage device
// table, attaches them to the FAT engine through kDsmOps and empties the handles, the volumes and
// the current directory. FS_MountRoot then fills a slot of g_volumes, and FS_Mount adds volumes on
// directories that resolve finds in those already mounted. Devices come in by name, and fsDevice
// turns the name into the number the other helpers work with, 0 standing for none.
std::array<Handle, FS_NR_OPEN_FILES_MAX> g_handles;
std::array<Volume, FAT_MAX_DEVICES> g_volumes;
UINT16 g_wdPath[FS_PATH_LEN + 1];

namespace {

COS_SEMA g_fs_sem {};
// Until createLock sets this, Lock neither takes nor releases the semaphore.
bool g_fsSemCreated = false;
// Index i here and in g_fsDevNo means the same device; the first g_uNrSuperBlock entries of both
// are in use.
std::array<FS_DEV_INFO, FAT_MAX_DEVICES> g_pFsDevInfo {};
std::array<UINT32, FAT_MAX_DEVICES> g_fsDevNo {};
UINT32 g_uNrSuperBlock = 0;

// The FAT engine reaches a device through its descriptor in the table.
INT32 dsmRead(UINT32 devNo, UINT32 block, UINT8* buf)
{
    const DSM_DEV_DESCRIP* d = DSM_GetDevDescrip(devNo);
    return d == nullptr ? -1 : d->ops->bread(UINT32(d->dev_handle), block, buf);
}
INT32 dsmWrite(UINT32 devNo, UINT32 block, UINT8* buf)
{
    const DSM_DEV_DESCRIP* d = DSM_GetDevDescrip(devNo);
    return d == nullptr ? -1 : d->ops->bwrite(UINT32(d->dev_handle), block, buf);
}
INT32 dsmRevert(UINT32 devNo, UINT32 block)
{
    const DSM_DEV_DESCRIP* d = DSM_GetDevDescrip(devNo);
    // A descriptor may leave brevert null, which gives -1 just as a missing device does. bread,
    // bwrite and get_dev_info are called without such a test, so an FS device has to supply them.
    return (d == nullptr || d->ops->brevert == nullptr) ? -1 : d->ops->brevert(UINT32(d->dev_handle), block);
}
INT32 dsmInfo(UINT32 devNo, UINT32* blocks, UINT32* blockSize)
{
    const DSM_DEV_DESCRIP* d = DSM_GetDevDescrip(devNo);
    return d == nullptr ? -1 : d->ops->get_dev_info(UINT32(d->dev_handle), blocks, blockSize);
}
// The address of this table also serves flushCard as the mark of a device that was attached here.
constexpr FAT_DEV_OPS kDsmOps {dsmRead, dsmWrite, dsmRevert, dsmInfo};

// The device's number among the FS devices' (0: none).
UINT32 fsDevice(const char* name)
{
    const UINT32 devNo = DSM_DevName2DevNo(name);
    for (UINT32 i = 0; i < g_uNrSuperBlock; ++i) {
        // A 0 from the name lookup must not match an entry, because callers read 0 as "no such
        // device". A device of another module is not in g_fsDevNo and gives 0 as well.
        if (g_fsDevNo[i] == devNo && devNo != 0) { return devNo; }
    }
    return 0;
}

Volume* volumeOf(UINT32 devNo)
{
    for (Volume& v : g_volumes) {
        // devNo 0 marks a free slot, so a search for device 0 has to fail instead of returning the
        // first free one.
        if (v.devNo == devNo && devNo != 0) { return &v; }
    }
    return nullptr;
}

Volume* freeVolume()
{
    for (Volume& v : g_volumes) {
        if (v.devNo == 0) { return &v; }
    }
    return nullptr;
}

bool isCard(UINT32 devNo) { return DSM_GetDevType(devNo) == DSM_MEM_DEV_TFLASH; }

// Gives 0 for a device that is not a card or has no active operation; an error here means a card
// whose activation failed.
INT32 activate(UINT32 devNo)
{
    const DSM_DEV_DESCRIP* d = DSM_GetDevDescrip(devNo);
    if (d == nullptr || !isCard(devNo) || d->ops->active == nullptr) { return 0; }
    return d->ops->active(UINT32(d->dev_handle)) == 0 ? 0 : ERR_FS_DEVICE_DIFF;
}

// Sizes are in bytes. The results are dropped, so a card that refuses a size does not fail the
// mount.
void setCaches(UINT32 devNo, UINT32 wcache, UINT32 rcache)
{
    const DSM_DEV_DESCRIP* d = DSM_GetDevDescrip(devNo);
    if (d == nullptr || !isCard(devNo)) { return; }
    if (d->ops->set_wcache_size != nullptr) { (void)d->ops->set_wcache_size(UINT32(d->dev_handle), wcache); }
    if (d->ops->set_rcache_size != nullptr) { (void)d->ops->set_rcache_size(UINT32(d->dev_handle), rcache); }
}

// Does not look whether the device or the path is already taken; the callers check that first.
INT32 mountOn(UINT32 devNo, const UINT16* mountPoint, UINT32 readCacheClusters)
{
    Volume* v = freeVolume();
    if (v == nullptr) { return ERR_FS_NO_FREE_SUPER_BLOCK; }
    if (INT32 r = fs_read_super(&v->sb, devNo); r != 0) { return mapError(r); }
    // Set after the super block was read into the slot: when the read fails, devNo is still 0 and
    // the slot stays free.
    v->devNo = devNo;
    UINT32 n = 0;
    for (; mountPoint[n] != 0 && n < FS_PATH_LEN; ++n) { v->mountPoint[n] = mountPoint[n]; }
    v->mountPoint[n] = 0;
    // With 8 sectors per cluster this is 4096 bytes: the write cache gets 4096 and, with
    // readCacheClusters 4, the read cache 16384.
    const UINT32 cluster = v->sb.u.iSecPerClus * 512u;
    setCaches(devNo, cluster, cluster * readCacheClusters);
    return 0;
}

}  // namespace

Volume* volumeAt(const UINT16* mountPoint)
{
    for (Volume& v : g_volumes) {
        if (v.devNo == 0) { continue; }
        UINT32 i = 0;
        while (mountPoint[i] != 0 && mountPoint[i] == v.mountPoint[i]) { ++i; }
        // Both strings must end at the same place: "/t" against a mount point "/tx" stops at index
        // 2, where one has ended and the other has not. Unlike resolve, this compares case and
        // separators exactly.
        if (mountPoint[i] == 0 && v.mountPoint[i] == 0) { return &v; }
    }
    return nullptr;
}

INT32 mountChecked(UINT32 devNo, const UINT16* mountPoint)
{
    // The semaphore has a count of 1, so a caller that already holds a Lock would wait for itself
    // here.
    Lock lock;
    if (volumeOf(devNo) != nullptr || volumeAt(mountPoint) != nullptr) { return ERR_FS_HAS_MOUNTED; }
    if (INT32 r = mountOn(devNo, mountPoint, 4); r != 0) { return r; }
    // A card may have been pulled in the middle of a write: the check mends what it left.
    (void)fat_scan_disk(&volumeOf(devNo)->sb);
    return 0;
}

INT32 flushCard(const super_block* sb)
{
    if (sb == nullptr) { return 0; }
    const UINT32 devNo = sb->u.uDevNo;
    const DSM_DEV_DESCRIP* d = DSM_GetDevDescrip(devNo);
    // Whatever needs no flush counts as success. The last two tests leave out a device number the
    // FAT engine reaches through another operations table, since its blocks do not pass through
    // this descriptor.
    if (d == nullptr || !isCard(devNo) || d->ops->flush == nullptr || fat::device(devNo) == nullptr ||
        fat::device(devNo)->ops != &kDsmOps) {
        return 0;
    }
    return d->ops->flush(UINT32(d->dev_handle)) == 0 ? 0 : ERR_FS_WRITE_SECTOR_FAILED;
}

Lock::Lock() { if (g_fsSemCreated) { COS_SemaTake(&g_fs_sem); } }
Lock::~Lock() { if (g_fsSemCreated) { COS_SemaRelease(&g_fs_sem); } }
void createLock()
{
    COS_SemaInit(&g_fs_sem, 1);        // afresh at every start
    g_fsSemCreated = true;
}

INT32 mapError(INT32 c)
{
    switch (c) {
    case ERR_FAT_PARAM_ERROR: return ERR_FS_INVALID_PARAMETER;
    case ERR_FAT_WRITE_SEC_FAILED: return ERR_FS_WRITE_SECTOR_FAILED;
    case ERR_FAT_READ_SEC_FAILED: return ERR_FS_READ_SECTOR_FAILED;
    case ERR_FAT_DISK_FULL: return ERR_FS_DISK_FULL;
    case ERR_FAT_ROOT_FULL: return ERR_FS_ROOT_FULL;
    case ERR_FAT_READ_EXCEED: return ERR_FS_READ_FILE_EXCEED;
    case ERR_FAT_WRITE_EXCEED: return ERR_FS_WRITE_FILE_EXCEED;
    case ERR_FAT_NOT_SUPPORT: return ERR_FS_NOT_SUPPORT;
    case ERR_FAT_NOT_FAT: case ERR_FAT_ERROR_CLUSTER: return ERR_FS_DEVICE_ERROR;
    case ERR_FAT_DIR_NOT_NULL: return ERR_FS_DIR_NOT_EMPTY;
    case ERR_FAT_MALLOC_FAILED: return ERR_FS_NO_MORE_MEMORY;
    case ERR_FAT_NO_ALIAS: return ERR_FS_NO_ALIAS;
    case ERR_FAT_NOT_MATCH_CLUSTER: return ERR_FS_NO_DIR_ENTRY;
    case ERR_FAT_DIFF_DEV: return ERR_FS_DIFF_DEVICE;
    case ERR_FAT_HAS_FORMATED: return ERR_FS_HAS_FORMATED;
    case ERR_FAT_NOT_FORMATED: return ERR_FS_NOT_FORMAT;
    case ERR_FAT_EXISTS: return ERR_FS_FILE_EXIST;
    case ERR_FAT_NOT_DIR: return ERR_FS_PATHNAME_PARSE_FAILED;
    case ERR_FAT_IS_DIR: return ERR_FS_IS_DIRECTORY;
    case ERR_FAT_DEEP_TREE: return ERR_FS_TREE_TOO_DEEP;
    // A code without a case above goes back to the caller unchanged.
    default: return c;
    }
}

// Takes no lock itself. `out` needs room for a path as long as `full`, as the buffer in FS_Mount
// has; on an error neither `*sb` nor `out` is written.
INT32 resolve(PCWSTR_FS path, super_block** sb, UINT16* out)
{
    // The absolute path first.
    UINT16 full[2 * FS_PATH_LEN + 2];
    UINT32 n = 0;
    if (path[0] != '/' && path[0] != '\\') {
        for (; g_wdPath[n] != 0; ++n) { full[n] = g_wdPath[n]; }
        // The root directory "/" already ends in a separator; "/a" needs one, so that "b" becomes
        // "/a/b".
        if (n > 0 && full[n - 1] != '/') { full[n++] = '/'; }
    }
    for (UINT32 i = 0; path[i] != 0; ++i) {
        // Leaves room in `full` for the terminating 0.
        if (n >= 2 * FS_PATH_LEN) { return ERR_FS_INVALID_PARAMETER; }
        full[n++] = path[i];
    }
    full[n] = 0;
    // The volume whose mount point is the longest leading part of it.
    const Volume* best = nullptr;
    UINT32 bestLen = 0;
    for (const Volume& v : g_volumes) {
        if (v.devNo == 0) { continue; }
        UINT32 len = tcslen(v.mountPoint);
        // As length 0 the root volume matches every path, loses to any longer mount point, and
        // keeps the path's leading separator in `out`.
        if (len == 1) { len = 0; }                       // the root: "/"
        bool prefix = len <= n;
        for (UINT32 i = 0; prefix && i < len; ++i) {
            const UINT16 a = full[i] == '\\' ? '/' : full[i], b = v.mountPoint[i];
            // Letters compare without case: 'T' | 0x20 is 't'. The range test keeps apart other
            // characters that differ in that bit, such as '@' (0x40) and '`' (0x60).
            prefix = (a == b) || ((a | 0x20) == (b | 0x20) && (a | 0x20) >= 'a' && (a | 0x20) <= 'z');
        }
        // The match must end at a separator or at the path's end, or "/tx/a" would land on the
        // volume at "/t".
        if (prefix && (len == 0 || full[len] == 0 || full[len] == '/' || full[len] == '\\') && (best == nullptr || len >= bestLen)) {
            best = &v;
            bestLen = len;
        }
    }
    if (best == nullptr) { return ERR_FS_NOT_MOUNTED; }
    *sb = const_cast<super_block*>(&best->sb);
    UINT32 k = 0;
    // A path that is the mount point itself becomes "/". With a volume at "/t", "/t" gives "/" and
    // "/t/a.txt" gives "/a.txt".
    if (full[bestLen] == 0) { out[k++] = '/'; }
    for (UINT32 i = bestLen; full[i] != 0; ++i) { out[k++] = full[i]; }
    out[k] = 0;
    return 0;
}

bool pathArgOk(PCWSTR_FS path, BOOL allow)
{
    if (path == nullptr) { return false; }
    const UINT32 len = tcslen(path);
    // At two bytes a character, 260 characters make 520 bytes and pass, 261 do not.
    return len > 0 && len * 2 <= 520 && is_file_name_valid(path, allow);
}

}  // namespace fs

using namespace fs;

extern "C" INT32 FS_PowerOn(void)
{
    UINT32 count = 0;
    DSM_DEV_INFO* list = nullptr;
    if (DSM_GetDeviceInfo(&count, &list) != 0) { return -4200064; }
    g_uNrSuperBlock = 0;
    for (UINT32 i = 0; i < count && g_uNrSuperBlock < FAT_MAX_DEVICES; ++i) {
        // Devices of other modules are passed over without using up an entry; the loop ends early
        // once FAT_MAX_DEVICES entries are filled.
        if (list[i].module_id != DSM_MODULE_FS_ROOT && list[i].module_id != DSM_MODULE_FS) { continue; }
        FS_DEV_INFO& info = g_pFsDevInfo[g_uNrSuperBlock];
        std::memcpy(info.dev_name, list[i].dev_name, sizeof info.dev_name);
        info.dev_type = list[i].dev_type == DSM_MEM_DEV_FLASH ? FS_DEV_TYPE_FLASH : FS_DEV_TYPE_TFLASH;
        info.is_root = list[i].module_id == DSM_MODULE_FS_ROOT;
        g_fsDevNo[g_uNrSuperBlock] = list[i].dev_no;
        ++g_uNrSuperBlock;
        (void)fat_dev_attach(list[i].dev_no, &kDsmOps, list[i].dev_no, list[i].dev_type != DSM_MEM_DEV_FLASH);
    }
    if (g_uNrSuperBlock == 0) { return ERR_FS_DEVICE_NOT_REGISTER; }
    // State of an earlier start is dropped, not closed or written back.
    g_handles = {};
    g_volumes = {};
    // Stays empty until FS_MountRoot sets it to "/".
    g_wdPath[0] = 0;
    createLock();
    for (UINT32 i = 0; i < g_uNrSuperBlock; ++i) {
        if (g_pFsDevInfo[i].dev_type == FS_DEV_TYPE_FLASH) {
            // A temporary super block for the disk check alone; nothing is mounted by it. A flash
            // that cannot be read, for instance an unformatted one, is skipped and the start still
            // succeeds.
            super_block sb;
            if (fs_read_super(&sb, g_fsDevNo[i]) == 0) { (void)fat_scan_disk(&sb); }
        } else {
            // Starting sizes; mountOn sets them again from the volume's cluster size.
            setCaches(g_fsDevNo[i], 2048, 16384);
        }
    }
    return 0;
}

extern "C" INT32 FS_GetDeviceInfo(UINT32* pCount, FS_DEV_INFO** ppInfo)
{
    // The caller gets a pointer to this module's own array: it must not free it, and the next
    // FS_PowerOn overwrites the entries.
    if (pCount == nullptr || ppInfo == nullptr) { return ERR_FS_INVALID_PARAMETER; }
    *pCount = g_uNrSuperBlock;
    *ppInfo = g_pFsDevInfo.data();
    return 0;
}

extern "C" INT32 FS_HasFormatted(const char* name, UINT8 iFsType)
{
    if (name == nullptr || iFsType != 1) { return ERR_FS_INVALID_PARAMETER; }
    const UINT32 devNo = fsDevice(name);
    if (devNo == 0) { return ERR_FS_DEVICE_NOT_REGISTER; }
    if (INT32 r = activate(devNo); r != 0) { return r; }
    Lock lock;
    // A mounted device is reported as formatted from the table, with the code that mapError gives
    // for ERR_FAT_HAS_FORMATED, and is not read.
    if (volumeOf(devNo) != nullptr) { return ERR_FS_HAS_FORMATED; }
    return mapError(fs_has_formated(devNo));
}

extern "C" INT32 FS_Format(const char* name, UINT8 iFsType, UINT8 iFlag)
{
    if (name == nullptr || iFsType != 1) { return ERR_FS_INVALID_PARAMETER; }
    const UINT32 devNo = fsDevice(name);
    if (devNo == 0) { return ERR_FS_DEVICE_NOT_REGISTER; }
    if (INT32 r = activate(devNo); r != 0) { return r; }
    Lock lock;
    // The super block held in g_volumes would go on describing the old layout after a format.
    if (volumeOf(devNo) != nullptr) { return ERR_FS_OPERATION_NOT_GRANTED; }   // mounted
    if (fs_format(devNo, 1, iFlag) != 0) { return ERR_FS_DEVICE_DIFF; }
    const DSM_DEV_DESCRIP* d = DSM_GetDevDescrip(devNo);
    // Written blocks may still sit in the card's write window, so the new file system is pushed
    // out before success is reported. The driver's result is returned as it is.
    if (isCard(devNo) && d->ops->flush != nullptr) { return d->ops->flush(UINT32(d->dev_handle)); }
    return 0;
}

extern "C" INT32 FS_MountRoot(const char* name)
{
    // One volume at most may sit at "/".
    for (const Volume& v : g_volumes) {
        if (v.devNo != 0 && v.mountPoint[0] == '/' && v.mountPoint[1] == 0) { return ERR_FS_HAS_MOUNTED; }
    }
    char rootName[16];
    // Without a name, the storage device table says which device holds the root.
    if (name == nullptr) {
        if (DSM_GetFsRootDevName(rootName) != 0) { return ERR_FS_DEVICE_NOT_REGISTER; }
        name = rootName;
    }
    const UINT32 devNo = fsDevice(name);
    if (devNo == 0) { return ERR_FS_DEVICE_NOT_REGISTER; }
    if (INT32 r = activate(devNo); r != 0) { return r; }
    if (volumeOf(devNo) != nullptr) { return ERR_FS_HAS_MOUNTED; }
    g_handles = {};
    static const UINT16 kRoot[] = {'/', 0};
    if (INT32 r = mountOn(devNo, kRoot, 2); r != 0) { return r; }
    // Relative paths start at the root from here on; a failed mount leaves the current directory
    // as it was.
    g_wdPath[0] = '/';
    g_wdPath[1] = 0;
    return 0;
}

extern "C" INT32 FS_Mount(const char* name, PCWSTR_FS mountPoint, INT32 iFlag, UINT8 iType)
{
    if (name == nullptr || !pathArgOk(mountPoint, FALSE)) { return ERR_FS_INVALID_PARAMETER; }
    const UINT32 devNo = fsDevice(name);
    if (devNo == 0) { return ERR_FS_DEVICE_NOT_REGISTER; }
    if (iType != 1) { return ERR_FS_UNKNOWN_FILESYSTEM; }
    Lock lock;
    super_block* sb;
    UINT16 inVolume[2 * FS_PATH_LEN + 2];
    // The mount point is looked up in the volumes mounted so far, so the volume holding it has to
    // be mounted first.
    if (INT32 r = resolve(mountPoint, &sb, inVolume); r != 0) { return r; }
    // This also refuses a path that is in use: with a volume at "/t", both "/t" and "/t/" resolve
    // to "/" within it.
    if (inVolume[0] == '/' && inVolume[1] == 0) { return ERR_FS_OPERATION_NOT_GRANTED; }   // a volume's root
    FAT_ENTRY e;
    if (fat_stat(sb, inVolume, &e) != 0) { return ERR_FS_INVALID_DIR_ENTRY; }
    if ((e.raw[fat::DIR_Attr] & FAT_ATTR_DIR) == 0) { return ERR_FS_NOT_DIRECTORY; }
    if (volumeOf(devNo) != nullptr) { return ERR_FS_HAS_MOUNTED; }
    if (INT32 r = activate(devNo); r != 0) { return r; }
    // The mount point as an absolute path.
    UINT16 full[FS_PATH_LEN + 1];
    UINT32 n = 0;
    if (mountPoint[0] != '/' && mountPoint[0] != '\\') {
        for (; g_wdPath[n] != 0 && n < FS_PATH_LEN; ++n) { full[n] = g_wdPath[n]; }
        if (n > 0 && full[n - 1] != '/' && n < FS_PATH_LEN) { full[n++] = '/'; }
    }
    // Separators are stored as '/', because resolve converts those of the path it is given but not
    // those of the mount point.
    for (UINT32 i = 0; mountPoint[i] != 0 && n < FS_PATH_LEN; ++i) { full[n++] = mountPoint[i] == '\\' ? '/' : mountPoint[i]; }
    // "/t/" is stored as "/t"; with the separator kept, resolve would look for another one behind
    // it and miss "/t/a". A lone "/" stays.
    while (n > 1 && full[n - 1] == '/') { --n; }
    full[n] = 0;
    if (INT32 r = mountOn(devNo, full, 4); r != 0) { return r; }
    // A card may have been pulled in the middle of a write: the check mends what it left.
    if (isCard(devNo)) { (void)fat_scan_disk(&volumeOf(devNo)->sb); }
    return 0;
}

extern "C" INT32 FS_GetFSInfo(const char* name, FS_INFO* info)
{
    if (name == nullptr || info == nullptr) { return ERR_FS_INVALID_PARAMETER; }
    const UINT32 devNo = fsDevice(name);
    if (devNo == 0) { return ERR_FS_DEVICE_NOT_REGISTER; }
    Lock lock;
    Volume* v = volumeOf(devNo);
    if (v == nullptr) { return ERR_FS_NOT_MOUNTED; }
    UINT64 total = 0, freeBytes = 0;
    // `info` is filled only after the sizes were read, so it is untouched on failure.
    if (INT32 r = fat_get_volume_size(&v->sb, &total, &freeBytes); r != 0) { return mapError(r); }
    info->iTotalSize = total;
    info->iUsedSize = total - freeBytes;
    return 0;
}
