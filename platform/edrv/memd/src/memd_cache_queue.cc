// The write cache's queues: memd_Init, queuing writes and erases, and removing done nodes.
#include <cstring>
#include <iterator>

#include "hal_assert.h"
#include "hal_critical_section.h"
#include "hal_spi_flash.h"
#include "memd_cache.h"

namespace {

// Keeps one linked list of pending flash operations per region, and lets the flush code lock the
// cache and drop a finished node. memd_RegisterCacheServices must run before memd_Init, which uses
// its table. A write or erase takes the lock, finds its region, allocates a node and appends it,
// so each queue runs oldest first; the flash itself is not changed here. The semaphore serialises
// the tasks that use the queues, and a critical section covers the changes to links and counts.
constexpr UINT32 kSectorSize = 0x1000;

struct RegionRange { UINT32 start; UINT32 end; };
// The row number is the region id that memd_GetRegionId returns, so the rows must keep the order
// of the enum. Ends are exclusive: 0x3F9FFF falls in row 0, 0x3FA000 in row 1 and 0x3FE000 in
// neither.
constexpr RegionRange kRegions[] = {{0x3F6000, 0x3FA000}, {0x3FA000, 0x3FE000}};

const MEMD_CACHE_SERVICES_T* g_services;

// Returns a reference so that callers can change the queue's own head pointer. Any value but
// FLASH_REGION_CALIB selects the user queue, so callers must rule out FLASH_REGION_UNDEFINE first.
F_NODE*& Head(FLASH_REGION region) { return region == FLASH_REGION_CALIB ? g_flash_cache.pnode_calib : g_flash_cache.pnode_user; }
UINT32& Count(FLASH_REGION region) { return region == FLASH_REGION_CALIB ? g_flash_cache.node_cnt_calib : g_flash_cache.node_cnt_user; }

// A node ready to queue, or nullptr when the framework heap cannot hold it.
F_NODE* NewNode(NODE_TYPE type)
{
    F_NODE* node = static_cast<F_NODE*>(g_services->alloc(sizeof(F_NODE)));
    if (node != nullptr) {
        std::memset(node, 0, sizeof *node);
        node->type = type;
    }
    return node;
}

FLASH_REGION CheckedRegion(UINT32 flashAddress, const char* message)
{
    const FLASH_REGION region = memd_GetRegionId(flashAddress);
    if (region == FLASH_REGION_UNDEFINE) { hal_DbgAssert(message, static_cast<unsigned>(flashAddress)); }
    return region;
}

}  // namespace

FLASH_CACHE g_flash_cache;

extern "C" void memd_RegisterCacheServices(const MEMD_CACHE_SERVICES_T* services) { g_services = services; }

extern "C" void memd_Init(void)
{
    std::memset(&g_flash_cache, 0, sizeof g_flash_cache);
    // The zero left by the memset is the id of the first region, so "no region" has to be set
    // explicitly.
    g_flash_cache.flash_region_cur = FLASH_REGION_UNDEFINE;
    if (g_services == nullptr) { hal_DbgAssert("memd_Init: no cache services registered"); }
    g_services->lockInit(g_services->lock);
    hal_SpiFlashSetLockCallback(g_services->lockTake, g_services->lock);
    hal_SpiFlashSetUnlockCallback(g_services->lockRelease, g_services->lock);
    hal_SpiFlashSetCheckIrq(true);
}

extern "C" FLASH_REGION memd_GetRegionId(UINT32 flashAddress)
{
    for (UINT32 r = 0; r < std::size(kRegions); ++r) {
        if (flashAddress >= kRegions[r].start && flashAddress < kRegions[r].end) { return static_cast<FLASH_REGION>(r); }
    }
    return FLASH_REGION_UNDEFINE;
}

// The kernel semaphore is created on first use, when the kernel surely runs.
void memd_CacheLock(void)
{
    // An initial count of 1 admits one holder, so a task that already holds the lock must not call
    // this again: it would wait for itself.
    if (g_flash_cache.sem == 0) { g_flash_cache.sem = sxr_NewSemaphore(1); }
    sxr_TakeSemaphore(g_flash_cache.sem);
}

void memd_CacheUnlock(void)
{
    sxr_ReleaseSemaphore(g_flash_cache.sem);
}

void memd_AddNode(FLASH_REGION region, F_NODE* node)
{
    if (node == nullptr) { hal_DbgAssert("pnewnode is null!"); }
    if (region == FLASH_REGION_UNDEFINE) { hal_DbgAssert("region_id = 0x%x error.", static_cast<unsigned>(region)); }
    node->next = nullptr;
    CriticalSection cs;   // the counts are read by the flow control of other tasks
    // link points at the pointer to change: the head if the queue is empty, otherwise the next
    // field of the last node. The first node thus needs no special case.
    F_NODE** link = &Head(region);
    while (*link != nullptr) { link = &(*link)->next; }
    *link = node;
    ++Count(region);
}

void memd_FreeNode(F_NODE* node)
{
    if (node == nullptr) { hal_DbgAssert("pnode is null!"); }
    // Only the head of a queue can be removed. Comparing the node with both heads finds its
    // region, and a node further back ends in the assert.
    const FLASH_REGION region = node == g_flash_cache.pnode_user    ? FLASH_REGION_USER_DATA
                                : node == g_flash_cache.pnode_calib ? FLASH_REGION_CALIB
                                                                    : FLASH_REGION_UNDEFINE;
    if (region == FLASH_REGION_UNDEFINE) { hal_DbgAssert("pnode = 0x%x.", static_cast<unsigned>(reinterpret_cast<uintptr_t>(node))); }
    {
        CriticalSection cs;
        Head(region) = node->next;
        --Count(region);
    }
    if (node->type == NODE_TYPE_W) { (void)g_services->free(node->node.w.buffer); }
    (void)g_services->free(node);
    g_flash_cache.pnode_cur = nullptr;
}

extern "C" MEMD_ERR_T memd_CacheWrite(UINT32 flashAddress, UINT32 byteSize, UINT32* pWrittenByteSize, const UINT8* buffer)
{
    if (byteSize > MEMD_CACHE_MAX_WRITE) { hal_DbgAssert("memd_CacheWrite(0x%x) too larget", static_cast<unsigned>(byteSize)); }
    memd_CacheLock();
    const FLASH_REGION region = CheckedRegion(flashAddress, "memd_CacheWrite addr error. addr = 0x%x");
    F_NODE* node = NewNode(NODE_TYPE_W);
    UINT8* copy = node != nullptr ? static_cast<UINT8*>(g_services->alloc(byteSize)) : nullptr;
    // copy is null whether the node or the data could not be allocated, so one exit serves both
    // and nothing is queued.
    if (copy == nullptr) {
        (void)g_services->free(node);
        memd_CacheUnlock();
        return MEMD_ERR_CACHE_NO_MEMORY;
    }
    // The queue owns its copy until memd_FreeNode, so the caller may reuse its buffer as soon as
    // this call returns.
    std::memcpy(copy, buffer, byteSize);
    node->node.w = {flashAddress, byteSize, 0, copy, FLASH_NODE_STATUS_INIT};
    if (pWrittenByteSize != nullptr) { *pWrittenByteSize = byteSize; }
    memd_AddNode(region, node);
    memd_CacheUnlock();
    return MEMD_ERR_NO;
}

extern "C" MEMD_ERR_T memd_CacheErase(UINT32 startFlashAddress, UINT32 endFlashAddress, UINT32 time)
{
    // The subtraction is unsigned: an end below the start wraps to a huge value and is refused as
    // well.
    if (endFlashAddress - startFlashAddress != kSectorSize) {
        hal_DbgAssert("memd_CacheErase(0x%x) too larget", static_cast<unsigned>(endFlashAddress - startFlashAddress));
    }
    memd_CacheLock();
    const FLASH_REGION region = CheckedRegion(startFlashAddress, "memd_CacheErase addr error. addr = 0x%x");
    F_NODE* node = NewNode(NODE_TYPE_E);
    if (node == nullptr) {
        memd_CacheUnlock();
        return MEMD_ERR_CACHE_NO_MEMORY;
    }
    node->node.e = {startFlashAddress, endFlashAddress, time, FLASH_NODE_STATUS_INIT};
    memd_AddNode(region, node);
    memd_CacheUnlock();
    return MEMD_ERR_NO;
}

extern "C" UINT32 memd_CacheGetNodeCount(FLASH_REGION region)
{
    if (region == FLASH_REGION_UNDEFINE) { return 0; }
    // A node waiting for a retry still counts, because it leaves the queue only in memd_FreeNode.
    return Count(region);
}
