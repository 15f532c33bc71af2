// The write cache: a list of 512-byte blocks, oldest first, each written to the store by one
// flush step of the flush task, when the flash is idle. The semaphore serialises writers,
// readers and flush steps.
#include "vds_cache.h"

#include <cstring>

#include "cos.h"
#include "drv_flash.h"
#include "hal_assert.h"
#include "hal_aud.h"
#include "hal_comregs.h"
#include "hal_critical_section.h"
#include "hal_tcu.h"
#include "hal_timers.h"
#include "memd_m.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"
#include "vds.h"
#include "vds_store.h"

HANDLE g_htstVdsTask;

namespace {

constexpr UINT32 kFlushEvent = 1;
// A burst of writes must not fill the task's mailbox: one pending event is enough to wake it,
// and it posts itself the next while anything is left.
constexpr UINT32 kMaxPendingFlushEvents = 4;
constexpr u32 kIdleSleepTicks = 32;
constexpr u32 kStepSleepTicks = 16;
constexpr u32 kNotAllowedSleepTicks = 16384;   // a second
// The power-down flush gives up (the system stops) after 80 s.
constexpr UINT32 kFlushAllLimitTicks = 0x140000;

// What the flush steps are doing: the power-down flush, once it holds the flash for itself,
// keeps the task's steps from changing its collection's way of erasing.
enum FlushStatus : UINT8 { kFlushIdle = 0, kFlushStep = 1, kFlushPowerDown = 2 };

// Flush events posted and not yet consumed by the task; kept apart from the cache, which the
// store's start clears while events may still sit in the mailbox.
UINT32 g_pendingFlushEvents;

struct Node {
    UINT32 part, block;
    UINT8 data[VDS_BLOCK_SIZE];
    Node* next;
};

struct Cache {
    bool init = false, flushAllowed = false;
    FlushStatus flushStatus = kFlushIdle;
    u8 sem = 0;
    UINT32 blkcnt = 0, wskip = 0;
    Node* head = nullptr;
    UINT8 rbuff[VDS_BLOCK_SIZE] {};
};
Cache c;

class Held {
public:
    Held() { sxr_TakeSemaphore(c.sem); }
    ~Held() { sxr_ReleaseSemaphore(c.sem); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
};

Node* find(UINT32 part, UINT32 block)
{
    for (Node* n = c.head; n != nullptr; n = n->next) {
        if (n->part == part && n->block == block) { return n; }
    }
    return nullptr;
}

void dropHead()
{
    Node* n = c.head;
    c.head = n->next;
    --c.blkcnt;
    (void)COS_Free(n);
}

// The oldest block: dropped when the flash holds its data already, else written. A failed
// write keeps it at the head.
INT32 flushOne()
{
    if (c.head == nullptr) { return 0; }
    Node* n = c.head;
    if (VDS_ReadBlock(n->part, n->block, c.rbuff) == 0 && std::memcmp(c.rbuff, n->data, VDS_BLOCK_SIZE) == 0) {
        ++c.wskip;
        dropHead();
        return 0;
    }
    if (INT32 r = VDS_WriteBlock(n->part, n->block, n->data); r != 0) { return r; }
    dropHead();
    return 0;
}

// One step of the store's side: while a collection is under way, the collection (its erase
// left to the flash driver unless the power-down flush holds the flash); else the oldest block.
INT32 nodeFlush()
{
    if (vds_GcIsActive()) {
        const INT32 r = vds_GcExt(c.flushStatus != kFlushPowerDown);
        // Finished or failed, it is over: a write that finds no space starts the next one.
        vds_GcDeactive();
        return r == VDS_GC_RESULT_FINISHED ? 0 : r;
    }
    return flushOne();
}

}  // namespace

void vds::cacheForget() { c = Cache{}; }
bool vds::cacheRunning() { return c.init; }

extern "C" INT32 VDS_CacheInit(void)
{
    if (c.init) { return 0; }
    c = Cache{};
    c.sem = sxr_NewSemaphore(1);
    c.init = true;
    return 0;
}

extern "C" INT32 VDS_CacheWriteBlock(UINT32 part, UINT32 block, const UINT8* data)
{
    if (!c.init) { return VDS_WriteBlock(part, block, data); }
    UINT32 blocks = 0, size = 0;
    // A block the store would refuse is refused now, not lost at the flush.
    if (data == nullptr || VDS_GetPartitionInfo(part, &blocks, &size) != 0 || block >= blocks) { return ERR_VDS_PARAM; }
    Held held;
    if (Node* n = find(part, block); n != nullptr) {
        std::memcpy(n->data, data, VDS_BLOCK_SIZE);
        VDS_CacheSendFlushEvent();
        return 0;
    }
    auto* n = static_cast<Node*>(COS_Malloc(sizeof(Node), COS_HEAP_COS));
    if (n == nullptr) { return ERR_VDS_CACHE_MEMORY; }
    *n = Node{part, block, {}, nullptr};
    std::memcpy(n->data, data, VDS_BLOCK_SIZE);
    Node** tail = &c.head;
    while (*tail != nullptr) { tail = &(*tail)->next; }
    *tail = n;
    ++c.blkcnt;
    VDS_CacheSendFlushEvent();
    return 0;
}

extern "C" INT32 VDS_CacheReadBlock(UINT32 part, UINT32 block, UINT8* buffer)
{
    if (!c.init || c.head == nullptr) { return VDS_ReadBlock(part, block, buffer); }
    Held held;
    if (const Node* n = find(part, block); n != nullptr && buffer != nullptr) {
        std::memcpy(buffer, n->data, VDS_BLOCK_SIZE);
        return 0;
    }
    return VDS_ReadBlock(part, block, buffer);
}

extern "C" INT32 VDS_CacheRevertBlock(UINT32, UINT32) { return 0; }
extern "C" BOOL VDS_CacheNodeIsLess(void) { return c.blkcnt < VDS_CACHE_NODE_LIMIT; }
extern "C" UINT32 VDS_CacheGetBlkCnt(void) { return c.blkcnt; }
extern "C" UINT32 VDS_CacheSkippedCount(void) { return c.wskip; }

extern "C" void VDS_CacheFlushAllowed(void)
{
    c.flushAllowed = true;
    DRV_SuspendEnable();
}

extern "C" INT32 VDS_CacheFlush(void)
{
    if (!c.init || !c.flushAllowed) { return 0; }
    // The calibration area's queued programs first: the calibration tool waits for them.
    if (memd_CacheGetNodeCount(FLASH_REGION_CALIB) != 0) {
        return memd_CacheFlush(FLASH_REGION_CALIB) == MEMD_ERR_NO ? 0 : ERR_VDS_WRITE;
    }
    if (DRV_CacheGetNodeCount() != 0) {
        DRV_CacheFlush();
        return 0;
    }
    Held held;
    if (c.flushStatus != kFlushPowerDown) { c.flushStatus = kFlushStep; }
    const INT32 r = nodeFlush();
    if (c.flushStatus != kFlushPowerDown) { c.flushStatus = kFlushIdle; }
    return r;
}

extern "C" void VDS_CacheSendFlushEvent(void)
{
    if (g_htstVdsTask == 0) { return; }
    {
        CriticalSection cs;
        if (g_pendingFlushEvents >= kMaxPendingFlushEvents) { return; }
        ++g_pendingFlushEvents;
    }
    COS_EVENT event {kFlushEvent, 0, 0, 0};
    if (!COS_SendEvent(g_htstVdsTask, &event, COS_WAIT_FOREVER, 0)) {
        CriticalSection cs;
        --g_pendingFlushEvents;
    }
}

namespace {

bool AnythingCached()
{
    return c.head != nullptr || DRV_CacheGetNodeCount() != 0 || memd_CacheGetNodeCount(FLASH_REGION_CALIB) != 0;
}

void ConsumeFlushEvent()
{
    CriticalSection cs;
    if (g_pendingFlushEvents != 0) { --g_pendingFlushEvents; }
}

}  // namespace

extern "C" void VDS_CacheTaskEntry(void*)
{
    for (;;) {
        COS_EVENT event {};
        (void)COS_WaitEvent(g_htstVdsTask, &event, COS_WAIT_FOREVER);
        if (!AnythingCached()) {
            ConsumeFlushEvent();
            sxr_Sleep(kIdleSleepTicks);
            continue;
        }
        if (!c.flushAllowed) {
            sxr_Sleep(kNotAllowedSleepTicks);
        } else {
            // Flash programs stall code running from the flash and the radio's timing: a step
            // waits for the flash to be idle. A failed step keeps its block for the next one.
            if (memd_SysIsIdle()) { (void)VDS_CacheFlush(); }
            sxr_Sleep(kStepSleepTicks);
        }
        ConsumeFlushEvent();
        if (AnythingCached()) { VDS_CacheSendFlushEvent(); }
    }
}

namespace {

bool DriverCachesEmpty()
{
    return DRV_CacheGetNodeCount() == 0 && memd_CacheGetNodeCount(FLASH_REGION_CALIB) == 0;
}

// The flash for the power-down flush alone: the cache's lock is held and interrupts stay masked
// from here to the restart or switch-off that follows (no writer is left half-way through its
// block, no other task runs), the frame interrupt and the BCPU's requests are masked, the
// watchdog stops, and the store is programmed directly. False, nothing changed, while the flash
// is busy. (There is no audio codec to force down in this build.)
bool TakeFlashForPowerDown()
{
    sxr_TakeSemaphore(c.sem);
    const UINT32 saved = hal_SysEnterCriticalSection();
    if (!memd_SysIsIdle()) {
        hal_SysExitCriticalSection(saved);
        sxr_ReleaseSemaphore(c.sem);
        return false;
    }
    hal_FintIrqSetMask(FALSE);
    for (HAL_COMREGS_XCPU_IRQ_SLOT_T slot : {HAL_COMREGS_XCPU_IRQ_SLOT_0, HAL_COMREGS_XCPU_IRQ_SLOT_1}) {
        hal_ComregsClrMask(slot, hal_ComregsGetMask(slot));
    }
    hal_TimWatchDogClose();
    hal_AudForcePowerDown();
    memd_SetFramsIrqIgnore(TRUE);
    c.flushStatus = kFlushPowerDown;
    DRV_SuspendDisable();
    return true;
}

}  // namespace

extern "C" INT32 VDS_CacheFlushAll(void)
{
    if (!c.init) { return 0; }
    c.flushAllowed = true;
    DRV_SuspendEnable();
    const UINT32 start = hal_TimGetUpTime();
    bool locked = false;
    while (AnythingCached()) {
        if (hal_TimGetUpTime() - start > kFlushAllLimitTicks) { hal_DbgAssert("time out!!!"); }
        if (locked) {
            // A step that fails keeps its block and is tried again: a write that found no space
            // has started a collection, which the next step runs.
            (void)nodeFlush();
            continue;
        }
        // The flash driver's queued programs first, in order (a collection's among them), and
        // not in the middle of a step of the flush task.
        if (!DriverCachesEmpty()) {
            (void)VDS_CacheFlush();
        } else if (c.flushStatus != kFlushIdle || !(locked = TakeFlashForPowerDown())) {
            sxr_Sleep(kStepSleepTicks);
        }
    }
    return 0;
}
