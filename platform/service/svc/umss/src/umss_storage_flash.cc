// The flash as a LUN: block reads and writes through the hooks the storage layer installs over
// its flash block device. There is one flash, so its handler is one record here rather than a
// heap block: the storage layer, which installs the hooks, links this file without the kernel.
#include "umss_m.h"

namespace {

struct FlashHandler {
    UMSS_STORAGE_SIZE_T size;
    UINT32 nDevNo;
};
static_assert(sizeof(FlashHandler) == 12);

UFLASH_WRTBLK_FUNC_P gpf_uflash_write_block;
UFLASH_RDBLK_FUNC_P gpf_uflash_read_block;
FlashHandler g_umss_flash_handler;
FlashHandler g_openHandler;

constexpr INT32 kNotReady = -2;

// Blocks lba to lba + count - 1 lie on the device (checked without overflow).
bool InRange(const FlashHandler& h, UINT32 lba, UINT32 count)
{
    return lba <= h.size.nbBlock && count <= h.size.nbBlock - lba;
}

template <typename Hook>
INT32 EachBlock(void* handler, UINT8* data, UINT32 lba, UINT32 count, Hook hook)
{
    if (handler == nullptr || data == nullptr || hook == nullptr) { return kNotReady; }
    const FlashHandler& h = *static_cast<FlashHandler*>(handler);
    if (!InRange(h, lba, count)) { return kNotReady; }
    for (UINT32 i = 0; i < count; ++i) {
        if (hook(h.nDevNo, lba + i, data) != 0) { return kNotReady; }
        data += h.size.sizeBlock;
    }
    return static_cast<INT32>(count);
}

}  // namespace

extern "C" void init_uFlash_Func(UFLASH_WRTBLK_FUNC_P write, UFLASH_RDBLK_FUNC_P read)
{
    gpf_uflash_write_block = write;
    gpf_uflash_read_block = read;
}

extern "C" void init_uFlash_Param(UINT32 devNo, UINT32 nrBlock, UINT32 blkSize)
{
    g_umss_flash_handler = FlashHandler {{nrBlock, blkSize}, devNo};
}

extern "C" void* umss_StorageFlashOpen(const UMSS_STORAGE_PARAMETERS_T*)
{
    if (gpf_uflash_write_block == nullptr || gpf_uflash_read_block == nullptr || g_umss_flash_handler.size.nbBlock == 0 ||
        g_umss_flash_handler.size.sizeBlock == 0) {
        return nullptr;
    }
    g_openHandler = FlashHandler {};
    return &g_openHandler;
}

extern "C" void umss_StorageFlashClose(void* handler)
{
    if (handler == &g_openHandler) { g_openHandler = FlashHandler {}; }
}

extern "C" BOOL umss_StorageFlashPresent(void* handler)
{
    if (handler == nullptr) { return FALSE; }
    *static_cast<FlashHandler*>(handler) = g_umss_flash_handler;
    return TRUE;
}

extern "C" UMSS_STORAGE_SIZE_T* umss_StorageFlashGetsize(void* handler)
{
    return handler == nullptr ? nullptr : &static_cast<FlashHandler*>(handler)->size;
}

extern "C" INT32 umss_StorageFlashRead(void* handler, UINT8* data, UINT32 lba, UINT32 nbBlock)
{
    return EachBlock(handler, data, lba, nbBlock, gpf_uflash_read_block);
}

extern "C" INT32 umss_StorageFlashWrite(void* handler, UINT8* data, UINT32 lba, UINT32 nbBlock)
{
    return EachBlock(handler, data, lba, nbBlock, gpf_uflash_write_block);
}

const UMSS_STORAGE_CALLBACK_T g_umssStorageFlashCallback = {umss_StorageFlashOpen,     umss_StorageFlashClose,
                                                            umss_StorageFlashRead,     umss_StorageFlashWrite,
                                                            umss_StorageFlashGetsize,  umss_StorageFlashPresent};
