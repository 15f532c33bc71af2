// The FS_ file API: UCS-2 paths, one table of 32 handles for the whole system, the FAT volumes
// of the storage device table (the root volume and further mounts), one lock around each call.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Elements are 16 bits wide on every toolchain. An L"..." literal fits only where wchar_t is also
// 16 bits, so elsewhere it would read as a one-character ASCII path.
typedef const UINT16* PCWSTR_FS;   // a UCS-2 path, NUL-terminated

// Results in this range are separate from the engine's ERR_FAT_ codes (-1001 and on), so an engine
// result has to be translated before it leaves this API.
enum {
    ERR_FS_IS_DIRECTORY = -4200001,
    ERR_FS_NOT_DIRECTORY = -4200002,
    ERR_FS_NO_DIR_ENTRY = -4200003,
    ERR_FS_OPERATION_NOT_GRANTED = -4200005,
    ERR_FS_DIR_NOT_EMPTY = -4200006,
    ERR_FS_FDS_MAX = -4200007,
    ERR_FS_FILE_EXIST = -4200009,
    ERR_FS_NO_BASENAME = -4200011,
    ERR_FS_BAD_FD = -4200012,
    ERR_FS_NO_MORE_FILES = -4200013,
    ERR_FS_HAS_MOUNTED = -4200014,
    ERR_FS_MOUNTED_FS_MAX = -4200015,
    ERR_FS_UNKNOWN_FILESYSTEM = -4200016,
    ERR_FS_INVALID_DIR_ENTRY = -4200018,
    ERR_FS_INVALID_PARAMETER = -4200019,
    ERR_FS_NOT_SUPPORT = -4200020,
    ERR_FS_NO_MORE_MEMORY = -4200025,
    ERR_FS_DEVICE_NOT_REGISTER = -4200027,
    ERR_FS_DISK_FULL = -4200030,
    ERR_FS_NOT_FORMAT = -4200032,
    // This is the "yes" of FS_HasFormatted: a negative result there is not by itself a failure.
    ERR_FS_HAS_FORMATED = -4200033,
    ERR_FS_DEVICE_DIFF = -4200038,
    ERR_FS_ROOT_FULL = -4200039,
    ERR_FS_PATHNAME_PARSE_FAILED = -4200041,
    ERR_FS_NAME_BUFFER_TOO_SHORT = -4200048,
    ERR_FS_READ_DIR_FAILED = -4200050,
    ERR_FS_RENAME_DIFF_PATH = -4200052,
    ERR_FS_DEVICE_ERROR = -4200056,
    ERR_FS_READ_SECTOR_FAILED = -4200057,
    ERR_FS_WRITE_SECTOR_FAILED = -4200058,
    ERR_FS_READ_FILE_EXCEED = -4200059,
    ERR_FS_WRITE_FILE_EXCEED = -4200060,
    ERR_FS_NO_ALIAS = -4200061,
    ERR_FS_NOT_MATCH = -4200062,
    ERR_FS_DIFF_DEVICE = -4200063,
    ERR_FS_NO_FREE_SUPER_BLOCK = -4200065,
    ERR_FS_NOT_MOUNTED = -4200066,
    ERR_FS_BUFFER_TOO_SMALL = -4200068,
    ERR_FS_TREE_TOO_DEEP = -4200069,
    ERR_FS_IS_DIRECTORY_FD = -42000100,
};

enum { FS_NR_OPEN_FILES_MAX = 32, FS_PATH_LEN = 260 };

// These bits differ from the engine's FAT_O_ flags and must be mapped one by one. Passed on
// unchanged, FS_O_APPEND (0x400) would read as FAT_O_TRUNC and empty the file, and FS_O_FIND
// (0x100) as FAT_O_CREAT.
enum {
    // The access mode is a two-bit number, not a set of flags. FS_O_RDONLY is 0, so mask with
    // FS_O_ACCMODE and compare; testing a single bit cannot detect it.
    FS_O_RDONLY = 0x0, FS_O_WRONLY = 0x1, FS_O_RDWR = 0x2, FS_O_ACCMODE = 0x3,
    FS_O_CREAT = 0x40, FS_O_EXCL = 0x80, FS_O_FIND = 0x100, FS_O_TRUNC = 0x200, FS_O_APPEND = 0x400,
};
enum { FS_SEEK_SET = 0, FS_SEEK_CUR = 1, FS_SEEK_END = 2 };

typedef enum { FS_DEV_TYPE_FLASH = 0, FS_DEV_TYPE_TFLASH = 1 } FS_DEV_TYPE;
typedef struct {
    UINT8 dev_name[16];
    FS_DEV_TYPE dev_type;
    BOOL is_root;
    UINT8 spare[3];
} FS_DEV_INFO;

// Both sizes are in bytes and need 64 bits, since a volume of 4 GB already overflows a UINT32.
typedef struct {
    UINT64 iTotalSize;
    UINT64 iUsedSize;
} FS_INFO;

typedef struct {
    UINT32 st_mode;
    UINT64 st_size;
    UINT32 atime, mtime, ctime;
    // Sized in bytes: 512 is room for 256 UCS-2 units, the longest FAT name (255) and its NUL.
    UINT8 st_name[512];
} FS_FIND_DATA, *PFS_FIND_DATA;

INT32 FS_PowerOn(void);
INT32 FS_GetDeviceInfo(UINT32* pDeviceCount, FS_DEV_INFO** ppFSDevInfo);
// ERR_FS_HAS_FORMATED, ERR_FS_NOT_FORMAT (no recognisable volume), or why the device could not
// be read or its volume is refused.
INT32 FS_HasFormatted(const char* pszDevName, UINT8 iFsType);
INT32 FS_Format(const char* pszDevName, UINT8 iFsType, UINT8 iFlag);
INT32 FS_MountRoot(const char* pszRootDevName);
INT32 FS_Mount(const char* pszDevName, PCWSTR_FS pszMountPoint, INT32 iFlag, UINT8 iType);
INT32 FS_GetFSInfo(const char* pszDevName, FS_INFO* psFSInfo);

INT32 FS_Open(PCWSTR_FS pszFileName, UINT32 iFlag, UINT32 iMode);
INT32 FS_Create(PCWSTR_FS pszFileName, UINT32 iMode);
INT32 FS_Close(INT32 fd);
INT32 FS_Read(INT32 fd, UINT8* pBuf, UINT32 iLen);
INT32 FS_Write(INT32 fd, UINT8* pBuf, UINT32 iLen);
// The offset is signed, so a position before the end or before the current one can be given. The
// 64-bit result keeps positions from 2 GB up distinct from negative error codes.
INT64 FS_Seek(INT32 fd, INT64 iOffset, UINT8 iOrigin);
INT32 FS_IsEndOfFile(INT32 fd);
INT64 FS_GetFileSize(INT32 fd);
// The size parameter is 64 bits wide, but a FAT directory entry stores the size in 32, so 4 GB - 1
// is the largest a file can have.
INT32 FS_ChangeSize(INT32 fd, UINT64 nFileSize);
INT32 FS_Truncate(INT32 fd, UINT64 nFileSize);
INT32 FS_Flush(INT32 fd);
INT32 FS_GetFileName(INT32 fd, INT32 iNameBufferSize, UINT16* pFileName);

INT32 FS_Delete(PCWSTR_FS pszFileName);
INT32 FS_RemoveDir(PCWSTR_FS pszDirName);
INT32 FS_MakeDir(PCWSTR_FS pszDirName, UINT32 iMode);
INT32 FS_Rename(PCWSTR_FS pszOldname, PCWSTR_FS pszNewname);
INT32 FS_ChangeDir(PCWSTR_FS pszDirName);
INT32 FS_GetCurDir(UINT32 uSize, UINT16* pCurDir);
// The result is the search's descriptor, to be handed to FS_FindNextFile and finally to
// FS_FindClose.
INT32 FS_FindFirstFile(PCWSTR_FS pszFileName, PFS_FIND_DATA pFindData);
INT32 FS_FindNextFile(INT32 fd, PFS_FIND_DATA pFindData);
INT32 FS_FindClose(INT32 fd);
INT64 FS_GetDirSize(PCWSTR_FS pszFileName, UINT64* pSize);

#ifdef __cplusplus
}
#endif
