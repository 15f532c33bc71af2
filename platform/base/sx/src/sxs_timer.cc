// Timers by purpose: mailbox timers, function timers, and the protocol stack's timers (mailbox
// timers on base 0 whose event is {Id, Data, 0}). Stopping a stack or mailbox timer that has
// already expired removes its event from the mailbox, so the layer never sees it.
#include "sx_kernel.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

namespace {

constexpr u32 kAllBits = 0xFFFFFFFFu;
constexpr u8 kTimerEventWords = SXR_TIMER_CTX_SIZE;

u32 FunctionWord(void (*function)(void*))
{
    return static_cast<u32>(reinterpret_cast<uintptr_t>(function));
}

// A layer runs one identifier once per transaction with the transaction in the data word (a
// call's T303 under one identifier for every call), so identifier and data both select the timer:
// stopping one call's timer never stops another's.
BOOL StopStackTimer(u32 id, void* data, u8 mbx, bool all)
{
    const sxr_TimerEx_t key{.Id = SXR_MBX_TIMER, .IdMsk = SXR_MBX_TIMER,
                            .Ctx = {id, AddressWord(data), 0}, .Msk = {kAllBits, kAllBits, 0}};
    if (sxr_DeleteTimerEx(&key, nullptr, all ? TRUE : FALSE, nullptr, SXR_REGULAR_TIMER) != 0) { return TRUE; }
    u32 event[kTimerEventWords] = {id, AddressWord(data), 0};
    return sxr_RmvMsgFromMbx(event, TRUE, mbx, kTimerEventWords);
}

u32 StopFunctionTimers(void (*function)(void*), u32 param, u32 paramMask, u8 i2d)
{
    const sxr_TimerEx_t key{.Id = SXR_FUNCTION_TIMER, .IdMsk = SXR_FUNCTION_TIMER,
                            .Ctx = {param, FunctionWord(function), 0}, .Msk = {paramMask, kAllBits, 0}};
    return sxr_DeleteTimerEx(&key, nullptr, TRUE, nullptr, i2d);
}

}  // namespace

extern "C" void sxr_StartMbxTimer(u32 period, u32* evt, u8 mbx, u8 i2d)
{
    sxr_SetTimer(period, evt, static_cast<u16>(SXR_MBX_TIMER | mbx), i2d);
}

extern "C" BOOL sxr_StopMbxTimer(u32* evt, u8 mbx, u8 I2d)
{
    const sxr_TimerEx_t key{.Id = static_cast<u16>(SXR_MBX_TIMER | mbx), .IdMsk = 0xFFFF,
                            .Ctx = {evt[0], evt[1], evt[2]}, .Msk = {kAllBits, kAllBits, kAllBits}};
    if (sxr_DeleteTimerEx(&key, nullptr, TRUE, nullptr, I2d) != 0) { return TRUE; }
    return sxr_RmvMsgFromMbx(evt, TRUE, mbx, kTimerEventWords);
}

extern "C" void _sxr_StartFunctionTimer(u32 Period, void (*Function)(void*), void* Param, u16 Id, u8 I2d)
{
    if ((Id & SXR_MBX_TIMER) != 0) { SX_FATAL("Function timer with the mailbox bit in its id 0x%x", Id); }
    u32 ctx[SXR_TIMER_CTX_SIZE] = {AddressWord(Param), FunctionWord(Function), 0};
    sxr_SetTimer(Period, ctx, static_cast<u16>(Id | SXR_FUNCTION_TIMER), I2d);
}

extern "C" u32 _sxr_StopFunctionTimer(void (*Function)(void*), u8 I2d)
{
    return StopFunctionTimers(Function, 0, 0, I2d);
}

extern "C" u32 _sxr_StopFunctionTimer2(void (*Function)(void*), void* Param, u8 I2d)
{
    return StopFunctionTimers(Function, AddressWord(Param), kAllBits, I2d);
}

extern "C" void sxs_StartTimer(u32 Period, u32 Id, void* Data, BOOL ReStart, u8 Mbx)
{
    if (ReStart) { (void)sxs_StopTimer(Id, Data, Mbx); }
    u32 ctx[SXR_TIMER_CTX_SIZE] = {Id, AddressWord(Data), 0};
    sxr_SetTimer(Period, ctx, static_cast<u16>(SXR_MBX_TIMER | Mbx), SXR_REGULAR_TIMER);
}

extern "C" BOOL sxs_StopTimer(u32 Id, void* Data, u8 Mbx)
{
    return StopStackTimer(Id, Data, Mbx, false);
}

extern "C" BOOL sxs_StopAllTimer(u32 Id, void* Data, u8 Mbx)
{
    return StopStackTimer(Id, Data, Mbx, true);
}

extern "C" u32 sxs_ExistTimer(u32 Id)
{
    const sxr_Timer_t key{.Ctx = Id, .Msk = kAllBits, .Id = 0, .Idx = 0};
    return sxr_TimerQuery(&key, SXR_REGULAR_TIMER);
}

extern "C" void sxs_TimerDelivery(u32* Ctx)
{
    SX_ERROR("Timer not handled %x", Ctx[0]);
}
