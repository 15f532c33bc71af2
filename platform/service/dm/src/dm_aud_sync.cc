// Result slots of the synchronous audio requests. The slots change under the scheduling lock:
// the device-monitor task cannot post between a waiter marking its slot and going to sleep.
#include "dm_aud_sync.h"

#include "hal_assert.h"
#include "sxr_tksd.h"

namespace {

// Carries the result of an audio request from the task that does the work back to the task that
// asked. DM_GetAudSyncSlot reserves a slot, DM_SendAudOperResult posts into it, and
// DM_WaitAudOperResult takes the result and frees the slot. The post may come before or after the
// wait begins. Apart from DM_AudSyncInit only the wait frees a slot, so each reservation needs
// one.
constexpr UINT8 kNoTask = 255;
constexpr UINT32 kRetryTicks = 32;

// The scheduling lock for a scope; a task suspended inside leaves when it is released.
class SchedulingLock {
public:
    SchedulingLock() { sxr_EnterScSchedule(); }
    ~SchedulingLock() { sxr_ExitScSchedule(); }
    SchedulingLock(const SchedulingLock&) = delete;
    SchedulingLock& operator=(const SchedulingLock&) = delete;
};

DM_AUD_SYNC_SLOT_T& Slot(UINT8 slot)
{
    if (slot >= DM_AUD_SYNC_SLOTS) { hal_DbgAssert("DM AUD SYNC: bad slot index"); }
    return g_dmAudSyncSlotAry[slot];
}

// Leaves count and result alone: count runs on over all reservations, and the old result stays
// until the next post.
void Free(DM_AUD_SYNC_SLOT_T& s)
{
    s.status = DM_AUD_SYNC_FREE;
    s.taskId = kNoTask;
}

}  // namespace

DM_AUD_SYNC_SLOT_T g_dmAudSyncSlotAry[DM_AUD_SYNC_SLOTS] = {
    {DM_AUD_SYNC_FREE, kNoTask, 0, 0}, {DM_AUD_SYNC_FREE, kNoTask, 0, 0}, {DM_AUD_SYNC_FREE, kNoTask, 0, 0}};

extern "C" void DM_AudSyncInit(void)
{
    const SchedulingLock lock;
    for (DM_AUD_SYNC_SLOT_T& s : g_dmAudSyncSlotAry) { Free(s); }
}

extern "C" UINT8 DM_GetAudSyncSlot(void)
{
    for (;;) {
        {
            const SchedulingLock lock;
            for (UINT8 i = 0; i < DM_AUD_SYNC_SLOTS; ++i) {
                DM_AUD_SYNC_SLOT_T& s = g_dmAudSyncSlotAry[i];
                if (s.status != DM_AUD_SYNC_FREE) { continue; }
                s.status = DM_AUD_SYNC_RESERVED;
                s.taskId = sxr_GetCurrentTaskId();
                ++s.count;
                return i;
            }
        }
        // Outside the lock's scope, so that other tasks can run and free a slot meanwhile.
        sxr_Sleep(kRetryTicks);
    }
}

extern "C" UINT32 DM_WaitAudOperResult(UINT8 slot)
{
    DM_AUD_SYNC_SLOT_T& s = Slot(slot);
    const UINT8 self = sxr_GetCurrentTaskId();
    if (s.taskId != self) { hal_DbgAssert("DM AUD SYNC: bad task ID"); }
    {
        const SchedulingLock lock;
        // Only a result still outstanding suspends the task; one already posted is taken at once.
        if (s.status == DM_AUD_SYNC_RESERVED) {
            s.status = DM_AUD_SYNC_WAITING;
            sxr_SuspendTask(self);   // takes effect when the lock goes
        } else if (s.status != DM_AUD_SYNC_POSTED) {
            hal_DbgAssert("DM AUD SYNC: Bad slot status");
        }
    }
    // A suspended waiter gets here after its resume; the check stops a wake-up that came without a
    // result.
    const SchedulingLock lock;
    if (s.status != DM_AUD_SYNC_POSTED) { hal_DbgAssert("DM AUD SYNC: Bad slot status"); }
    const UINT32 result = s.result;
    Free(s);
    return result;
}

extern "C" void DM_SendAudOperResult(UINT8 slot, UINT32 result)
{
    DM_AUD_SYNC_SLOT_T& s = Slot(slot);
    const SchedulingLock lock;
    if (s.status != DM_AUD_SYNC_RESERVED && s.status != DM_AUD_SYNC_WAITING) {
        hal_DbgAssert("DM AUD SYNC: Bad slot status");
    }
    // Read before the status is overwritten: a task that has only reserved the slot is not
    // suspended and must not be resumed.
    const bool waiting = s.status == DM_AUD_SYNC_WAITING;
    s.result = result;
    s.status = DM_AUD_SYNC_POSTED;
    if (waiting) { sxr_ResumeTask(s.taskId); }
}
