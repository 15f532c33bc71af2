// The file-system family (slots 153-179) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" void API_FS_SetUseOldVersion(bool useOldVersion)
{
    sdk::NotSupported("file system", "API_FS_SetUseOldVersion");
}

extern "C" int32_t API_FS_Open(const char* fileName, uint32_t operationFlag, uint32_t mode)
{
    return sdk::NotSupported("file system", "API_FS_Open", int32_t{-1});
}

extern "C" int32_t API_FS_Close(int32_t fd) { return sdk::NotSupported("file system", "API_FS_Close", int32_t{-1}); }

extern "C" int32_t API_FS_Read(int32_t fd, uint8_t* pBuffer, uint32_t length)
{
    return sdk::NotSupported("file system", "API_FS_Read", int32_t{-1});
}

extern "C" int32_t API_FS_Write(int32_t fd, uint8_t* pBuffer, uint32_t length)
{
    return sdk::NotSupported("file system", "API_FS_Write", int32_t{-1});
}

extern "C" int32_t API_FS_Flush(int32_t fd) { return sdk::NotSupported("file system", "API_FS_Flush", int32_t{-1}); }

extern "C" int32_t API_FS_Create(const char* fileName, uint32_t mode)
{
    return sdk::NotSupported("file system", "API_FS_Create", int32_t{-1});
}

extern "C" int32_t API_FS_Delete(const char* fileName)
{
    return sdk::NotSupported("file system", "API_FS_Delete", int32_t{-1});
}

extern "C" int64_t API_FS_Seek(int32_t fd, int64_t offset, uint8_t origin)
{
    return sdk::NotSupported("file system", "API_FS_Seek", int64_t{-1});
}

extern "C" int32_t API_FS_IsEndOfFile(int32_t fd)
{
    return sdk::NotSupported("file system", "API_FS_IsEndOfFile", int32_t{-1});
}

extern "C" int32_t API_FS_Rename(const char* oldName, const char* newName)
{
    return sdk::NotSupported("file system", "API_FS_Rename", int32_t{-1});
}

extern "C" int32_t API_FS_GetFileName(int32_t fd, int32_t nameBufferLen, char* fileName)
{
    return sdk::NotSupported("file system", "API_FS_GetFileName", int32_t{-1});
}

extern "C" int64_t API_FS_GetFileSize(int32_t fd)
{
    return sdk::NotSupported("file system", "API_FS_GetFileSize", int64_t{-1});
}

extern "C" int64_t API_FS_GetDirSize(const char* fileName, uint64_t* size)
{
    return sdk::NotSupported("file system", "API_FS_GetDirSize", int64_t{-1});
}

extern "C" int32_t API_FS_GetCurDir(uint32_t size, char* pCurDir)
{
    return sdk::NotSupported("file system", "API_FS_GetCurDir", int32_t{-1});
}

extern "C" int32_t API_FS_ChangeDir(const char* pDirName)
{
    return sdk::NotSupported("file system", "API_FS_ChangeDir", int32_t{-1});
}

extern "C" int32_t API_FS_Mkdir(const char* fileName, uint32_t mode)
{
    return sdk::NotSupported("file system", "API_FS_Mkdir", int32_t{-1});
}

extern "C" int32_t API_FS_Rmdir(const char* fileName)
{
    return sdk::NotSupported("file system", "API_FS_Rmdir", int32_t{-1});
}

extern "C" int32_t API_FS_GetFSInfo(const char* pDevName, API_FS_INFO* pFsInfo)
{
    return sdk::NotSupported("file system", "API_FS_GetFSInfo", int32_t{-1});
}

extern "C" Dir_t* API_FS_OpenDir(const char* name)
{
    return sdk::NotSupported("file system", "API_FS_OpenDir", nullptr);
}

extern "C" Dirent_t* API_FS_ReadDir(Dir_t* pDir) { return sdk::NotSupported("file system", "API_FS_ReadDir", nullptr); }

extern "C" int32_t API_FS_ReadDir_r(Dir_t* pDir, Dirent_t* entry, Dirent_t** outDirent)
{
    return sdk::NotSupported("file system", "API_FS_ReadDir_r", int32_t{-1});
}

extern "C" int32_t API_FS_TellDir(Dir_t* pDir)
{
    return sdk::NotSupported("file system", "API_FS_TellDir", int32_t{-1});
}

extern "C" void API_FS_SeekDir(Dir_t* pDir, int32_t loc) { sdk::NotSupported("file system", "API_FS_SeekDir"); }

extern "C" void API_FS_RewindDir(Dir_t* pDir) { sdk::NotSupported("file system", "API_FS_RewindDir"); }

extern "C" int32_t API_FS_CloseDir(Dir_t* pDir)
{
    return sdk::NotSupported("file system", "API_FS_CloseDir", int32_t{-1});
}

extern "C" char* API_FS_RealPath(const char* path, char* resolvedPath)
{
    return sdk::NotSupported("file system", "API_FS_RealPath", nullptr);
}
