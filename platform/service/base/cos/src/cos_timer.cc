// OS-layer timers: stack timers whose identifier is 0xFFFFF000 + the timer number and whose data
// is the period, with bit 31 for a periodic one; and callback timers, mailbox timers whose
// expiry is a callback event.
#include <algorithm>

#include "cos_internal.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

namespace {

constexpr u32 kPeriodicBit = 0x80000000u;
constexpr u32 kAllBits = 0xFFFFFFFFu;

// The framework task is named by a handle of its own.
u8 TimerMailboxOf(HANDLE task)
{
    return task == COS_FRAMEWORK_TASK ? COS_FRAMEWORK_MBX : oslayer::MailboxOf(task);
}

u16 MbxTimerId(u8 mbx) { return static_cast<u16>(SXR_MBX_TIMER | mbx); }

struct CallbackTimer {
    u8 mbx;
    u32 evt[SXR_TIMER_CTX_SIZE];
};
CallbackTimer CallbackTimerOf(HANDLE task, COS_CALLBACK_FUNC_T callback, void* param)
{
    return {oslayer::MailboxOf(task), {COS_EV_TIMER_CALLBACK, oslayer::Word(callback), oslayer::Word(param)}};
}

}  // namespace

extern "C" BOOL COS_SetTimerEX(HANDLE hTask, UINT16 nTimerId, UINT8 nMode, UINT32 nElapse)
{
    const u8 mbx = TimerMailboxOf(hTask);
    // Timer 4096 would be identifier 0, the event that ends a wait; the kernel stops the system on
    // a period of 0.
    if (mbx == oslayer::kNoMailbox || nTimerId > COS_MAX_TIMER_ID) { return FALSE; }
    if (nElapse == 0 || nElapse >= kPeriodicBit) { return FALSE; }
    const u32 data = nElapse | (nMode != 0 ? kPeriodicBit : 0);
    sxs_StartTimer(nElapse, COS_TIMER_EVT_BASE + nTimerId, oslayer::FromWord<void>(data), FALSE, mbx);
    return TRUE;
}

extern "C" BOOL COS_KillTimerEX(HANDLE hTask, UINT16 nTimerId)
{
    const u8 mbx = TimerMailboxOf(hTask);
    if (mbx == oslayer::kNoMailbox || nTimerId > COS_MAX_TIMER_ID) { return FALSE; }
    u32 id = COS_TIMER_EVT_BASE + nTimerId;
    // This task's timer only: other tasks use the same numbers.
    const sxr_TimerEx_t key{.Id = MbxTimerId(mbx), .IdMsk = 0xFFFF, .Ctx = {id, 0, 0}, .Msk = {kAllBits, 0, 0}};
    (void)sxr_DeleteTimerEx(&key, nullptr, TRUE, nullptr, SXR_REGULAR_TIMER);
    while (sxr_RmvMsgFromMbx(&id, TRUE, mbx, 1)) {}
    return TRUE;
}

extern "C" BOOL COS_StartCallbackTimer(HANDLE hTask, UINT32 ms, COS_CALLBACK_FUNC_T callback, void* param)
{
    CallbackTimer timer = CallbackTimerOf(hTask, callback, param);
    if (timer.mbx == oslayer::kNoMailbox || callback == nullptr) { return FALSE; }
    (void)sxr_StopMbxTimer(timer.evt, timer.mbx, SXR_REGULAR_TIMER);
    // A kernel timer needs at least one tick.
    sxr_StartMbxTimer(std::max<u32>(COS_Msec2Tick(ms), 1), timer.evt, timer.mbx, SXR_REGULAR_TIMER);
    return TRUE;
}

extern "C" BOOL COS_StopCallbackTimer(HANDLE hTask, COS_CALLBACK_FUNC_T callback, void* param)
{
    CallbackTimer timer = CallbackTimerOf(hTask, callback, param);
    if (timer.mbx == oslayer::kNoMailbox || callback == nullptr) { return FALSE; }
    return sxr_StopMbxTimer(timer.evt, timer.mbx, SXR_REGULAR_TIMER);
}

extern "C" UINT32 COS_QueryCallbackTimer(HANDLE hTask, COS_CALLBACK_FUNC_T callback, void* param)
{
    const CallbackTimer timer = CallbackTimerOf(hTask, callback, param);
    if (timer.mbx == oslayer::kNoMailbox || callback == nullptr) { return 0xFFFFFFFFu; }
    const sxr_TimerEx_t key{.Id = MbxTimerId(timer.mbx), .IdMsk = 0xFFFF,
                            .Ctx = {timer.evt[0], timer.evt[1], timer.evt[2]}, .Msk = {kAllBits, kAllBits, kAllBits}};
    return sxr_TimerExQuery(&key, SXR_REGULAR_TIMER);
}
