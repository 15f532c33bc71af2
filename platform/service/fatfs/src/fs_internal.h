// State shared by the FS_ API's modules: devices, volumes, handles, the current directory.
#pragma once

#include <array>

#include "dsm.h"
#include "fat_internal.h"
#include "fs_api.h"

namespace fs {

enum class Kind : UINT8 { Free, File, Find };

struct Handle {
    Kind kind = Kind::Free;
    UINT32 flags = 0;
    FAT_FILE file {};
    FAT_FIND find {};
};

struct Volume {
    UINT32 devNo = 0;          // 0: not mounted
    super_block sb {};
    UINT16 mountPoint[FS_PATH_LEN + 1] {};   // "/" for the root volume
};

extern std::array<Handle, FS_NR_OPEN_FILES_MAX> g_handles;
extern std::array<Volume, FAT_MAX_DEVICES> g_volumes;
extern UINT16 g_wdPath[FS_PATH_LEN + 1];

// The lock around every call (a kernel semaphore of count 1).
class Lock {
public:
    Lock();
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};
void createLock();

// FAT codes as the API gives them.
INT32 mapError(INT32 fatCode);
// A path's length in bytes is 1 … 520 and its characters pass the name check.
bool pathArgOk(PCWSTR_FS path, BOOL allowWildOrSeparator);
// The absolute path (the current directory before a relative one) and the volume that holds it,
// with the path within the volume.
INT32 resolve(PCWSTR_FS path, super_block** sb, UINT16* inVolume);
Handle* fileHandle(INT32 fd, INT32* err);
// The lowest free handle, or ERR_FS_FDS_MAX.
INT32 freeSlot();
// The volume mounted at exactly this path, or NULL.
Volume* volumeAt(const UINT16* mountPoint);
// Mounts device devNo's volume at an absolute path and checks it (the disk check mends what an
// interrupted write left); ERR_FS_HAS_MOUNTED when the device or the path is taken.
INT32 mountChecked(UINT32 devNo, const UINT16* mountPoint);
// A card keeps written blocks in its write window: a closed or flushed file's blocks go to the
// card now. 0, or ERR_FS_WRITE_SECTOR_FAILED.
INT32 flushCard(const super_block* sb);
// True when a handle has the entry at this place open.
bool entryOpen(const super_block* sb, const FAT_ENTRY& e);

}  // namespace fs
