// The framework's semaphore around flash operations and its heap, handed to the write cache.
#include "cos.h"
#include "cos_flash_cache.h"
#include "memd_m.h"

namespace {

COS_SEMA g_halSpiFlashSem;

void InitFlashLock(void* sema) { COS_SemaInit(static_cast<COS_SEMA*>(sema), 1); }
void TakeFlashLock(void* sema) { COS_SemaTake(static_cast<COS_SEMA*>(sema)); }
void ReleaseFlashLock(void* sema) { COS_SemaRelease(static_cast<COS_SEMA*>(sema)); }

// The heap's own functions, so that each block names the cache's function that asked for it.
const MEMD_CACHE_SERVICES_T kServices = {&g_halSpiFlashSem, InitFlashLock, TakeFlashLock, ReleaseFlashLock,
                                         CSW_Malloc, CSW_Free};

}  // namespace

extern "C" void COS_RegisterFlashCache(void) { memd_RegisterCacheServices(&kServices); }
