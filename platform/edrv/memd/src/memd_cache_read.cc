// Reading through the write cache: the flash as it will be once every queued operation is done.
#include <algorithm>
#include <cstring>

#include "hal_assert.h"
#include "memd_cache.h"

namespace {

// Applies one queued operation to the part of [from, from + size) it covers.
void Apply(const F_NODE& node, UINT32 from, UINT32 size, UINT8* buffer)
{
    const bool write = node.type == NODE_TYPE_W;
    const UINT32 start = write ? node.node.w.flashAddress : node.node.e.startFlashAddress;
    const UINT32 end = write ? start + node.node.w.byteSize : node.node.e.endFlashAddress;
    const UINT32 lo = std::max(start, from);
    const UINT32 hi = std::min(end, from + size);
    if (lo >= hi) { return; }
    if (write) { std::memcpy(buffer + (lo - from), node.node.w.buffer + (lo - start), hi - lo); }
    else { std::memset(buffer + (lo - from), 0xFF, hi - lo); }
}

}  // namespace

// Both queues are applied: a range may run from one region into the other, and the regions do
// not overlap, so the order between the queues does not matter.
extern "C" MEMD_ERR_T memd_CacheRead(UINT32 flashAddress, UINT32 byteSize, UINT32* pReadByteSize, UINT8* buffer)
{
    memd_CacheLock();
    UINT32 read = 0;
    const MEMD_ERR_T result = memd_FlashRead(flashAddress, byteSize, &read, buffer);
    if (result != MEMD_ERR_NO) {
        hal_DbgAssert("memd_FlashRead(0x%x,0x%x) fail.", static_cast<unsigned>(flashAddress), static_cast<unsigned>(byteSize));
    }
    *pReadByteSize = byteSize;
    if (memd_GetRegionId(flashAddress) == FLASH_REGION_UNDEFINE) {
        hal_DbgAssert("memd_CacheRead addr error. addr = 0x%x", static_cast<unsigned>(flashAddress));
    }
    for (const F_NODE* head : {g_flash_cache.pnode_user, g_flash_cache.pnode_calib}) {
        for (const F_NODE* n = head; n != nullptr; n = n->next) { Apply(*n, flashAddress, byteSize, buffer); }
    }
    memd_CacheUnlock();
    return result;
}
