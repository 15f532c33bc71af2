// Field reads and writes on the working copy, by offset into the record.
#include <cstring>

#include "factory_internal.h"
#include "vfs.h"

namespace {

INT32 Check(UINT32 offset, UINT32 size, const UINT8* buff)
{
    if (g_factory_info.has_init == 0) { return ERR_FACTORY_NOT_INIT; }
    if (buff == nullptr || size > FACTORY_BLOCK_SIZE || offset > FACTORY_BLOCK_SIZE - size) { return ERR_FACTORY_PARAM; }
    return 0;
}

}  // namespace

extern "C" INT32 FACTORY_ReadField(UINT32 offset, UINT32 size, UINT8* buff)
{
    if (INT32 r = Check(offset, size, buff); r != 0) { return r; }
    const factory::Lock lock;
    std::memcpy(buff, reinterpret_cast<const UINT8*>(&g_factory_info.rw_data) + offset, size);
    return 0;
}

extern "C" INT32 FACTORY_SyncReadField(UINT32 offset, UINT32 size, UINT8* buff) { return FACTORY_ReadField(offset, size, buff); }

extern "C" INT32 FACTORY_WriteField(UINT32 offset, UINT32 size, UINT8* buff)
{
    if (INT32 r = Check(offset, size, buff); r != 0) { return r; }
    {
        const factory::Lock lock;
        std::memcpy(reinterpret_cast<UINT8*>(&g_factory_info.rw_data) + offset, buff, size);
    }
    // Before "vfs_async" exists (early in the bring-up) the record is written on the caller's
    // task; afterwards a burst of changes makes one record.
    const HANDLE async = vfs_async_task_handle();
    if (async == 0) {
        FACTORY_Writeback(nullptr);
    } else {
        (void)COS_TaskCallbackNotif(async, FACTORY_Writeback, nullptr);
    }
    return 0;
}

extern "C" INT32 FACTORY_SyncWriteField(UINT32 offset, UINT32 size, UINT8* buff)
{
    if (INT32 r = FACTORY_WriteField(offset, size, buff); r != 0) { return r; }
    if (const HANDLE async = vfs_async_task_handle(); async != 0) { (void)COS_TaskWaitEventHandled(async); }
    return 0;
}
