// Flushing the write cache: one queued operation per call, verified by reading it back; a node
// that reads back wrong stays first in line and is tried again, at most three more times.
#include <cstring>

#include "hal_assert.h"
#include "hal_critical_section.h"
#include "memd_cache.h"

namespace {

// Carries out the oldest queued write or erase of a region on the flash, then reads the flash back
// to decide whether the node is dropped or kept. memd_CacheFlush takes the cache lock and picks
// the node; FlushWrite or FlushErase works on it and gives the lock back before returning.
// g_flash_cache.pnode_cur ties one call to the next: it stays set after a mismatch and is cleared
// when the node is freed.
constexpr UINT32 kSectorSize = 0x1000;

// Counts one more failed verification; false once the node has used up its retries.
bool MayRetry(F_NODE* node)
{
    // repeat starts at 0 in NewNode. With three retries allowed, three mismatches raise it to 3
    // and each returns true; the fourth finds the limit and returns false.
    if (node->repeat >= MEMD_CACHE_MAX_RETRY) { return false; }
    ++node->repeat;
    return true;
}

MEMD_ERR_T Done(F_NODE* node)
{
    memd_FreeNode(node);
    memd_CacheUnlock();
    return MEMD_ERR_NO;
}

MEMD_ERR_T TryAgainLater(void)
{
    // pnode_cur is left set, so the next flush resumes this node whatever region it asks for.
    memd_CacheUnlock();
    return MEMD_ERR_CACHE_RETRY;
}

// Reads with memd_FlashRead, not memd_CacheRead, which would wait for the lock already held here
// and would lay queued data over what the flash really contains.
void ReadBack(UINT32 flashAddress, UINT32 size, const char* message)
{
    UINT32 read = 0;
    if (memd_FlashRead(flashAddress, size, &read, g_flash_cache.read_buff) != MEMD_ERR_NO || read != size) {
        hal_DbgAssert(message, static_cast<unsigned>(flashAddress), static_cast<unsigned>(size));
    }
}

MEMD_ERR_T FlushWrite(F_NODE* node)
{
    W_FLASH& w = node->node.w;
    if (w.status != FLASH_NODE_STATUS_INIT) {
        memd_CacheUnlock();
        return MEMD_ERR_NO;
    }
    const MEMD_ERR_T result = memd_FlashWrite_Respond_Irq(w.flashAddress, w.byteSize, &w.WrittenByteSize, w.buffer);
    if (result != MEMD_ERR_NO) { hal_DbgAssert("memd_FlashWrite_Respond_Irq,result = 0x%x.", static_cast<unsigned>(result)); }
    ReadBack(w.flashAddress, w.byteSize, "memd_FlashRead(0x%x,0x%x) fail.");
    if (std::memcmp(g_flash_cache.read_buff, w.buffer, w.byteSize) == 0) { return Done(node); }
    w.WrittenByteSize = 0;
    if (!MayRetry(node)) {
        hal_DbgAssert("write fst check error!buff = 0x%x,read buff = 0x%x,size = %d",
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(w.buffer)),
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(g_flash_cache.read_buff)), static_cast<int>(w.byteSize));
    }
    return TryAgainLater();
}

MEMD_ERR_T FlushErase(F_NODE* node)
{
    E_FLASH& e = node->node.e;
    if (e.status != FLASH_NODE_STATUS_INIT) { hal_DbgAssert("e_flash->status error ,status = 0x%x.", static_cast<unsigned>(e.status)); }
    const MEMD_ERR_T result = memd_FlashErase_Respond_Irq(e.startFlashAddress, e.endFlashAddress, e.time);
    if (result != MEMD_ERR_NO) { hal_DbgAssert("memd_FlashErase_Respond_Irq,result = 0x%x.", static_cast<unsigned>(result)); }
    ReadBack(e.startFlashAddress, kSectorSize, "memd_FlashRead(0x%x,%u) fail.");
    bool erased = true;
    for (UINT32 i = 0; i < kSectorSize; ++i) { erased = erased && g_flash_cache.read_buff[i] == 0xFF; }
    if (erased) { return Done(node); }
    if (!MayRetry(node)) {
        hal_DbgAssert("erase  fst check error!read addr = 0x%x,buff = 0x%x.", static_cast<unsigned>(e.startFlashAddress),
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(g_flash_cache.read_buff)));
    }
    return TryAgainLater();
}

}  // namespace

extern "C" MEMD_ERR_T memd_CacheFlush(FLASH_REGION region)
{
    // The section is left at once; it is entered only to learn the earlier interrupt state. 0
    // means they were masked, which must stop the call before it waits for the lock.
    const UINT32 interrupts = hal_SysEnterCriticalSection();
    hal_SysExitCriticalSection(interrupts);
    if (interrupts == 0) { hal_DbgAssert("cri_status = %d ", static_cast<int>(interrupts)); }
    memd_CacheLock();
    F_NODE* node = g_flash_cache.pnode_cur;
    // A node left by a mismatch goes first, even if it belongs to the other region. With none
    // left, FLASH_REGION_UNDEFINE starts nothing new.
    if (node == nullptr && region != FLASH_REGION_UNDEFINE) {
        node = region == FLASH_REGION_CALIB ? g_flash_cache.pnode_calib : g_flash_cache.pnode_user;
        g_flash_cache.pnode_cur = node;
        g_flash_cache.flash_region_cur = region;
    }
    if (node == nullptr) {
        memd_CacheUnlock();
        return MEMD_ERR_NO;
    }
    switch (node->type) {
    case NODE_TYPE_W: return FlushWrite(node);
    case NODE_TYPE_E: return FlushErase(node);
    default: hal_DbgAssert("node type error.type = 0x%x.", static_cast<unsigned>(node->type));
    }
}
