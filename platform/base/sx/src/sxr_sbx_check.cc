// Mailbox and mutex state for diagnosis: counts and traces.
#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sxr_sbx_internal.h"
#include "sxr_sched.h"

namespace {
// Counts and traces what stands in the mailboxes and who holds the mutexes, and changes none of
// it. sxr_GetSbxInfo gathers a summary that sxr_ChkSbx prints, followed by a line for each queued
// envelope. sxr_CheckSbx and sxr_CheckMutex repeat this over the whole tables; Post calls the
// former just before its fatal error when the envelopes run out.
u32 ItemCount(u8 sbx)
{
    u32 count = 0;
    for (u16 i = sx::Mailbox(sbx).Msg.First; i != SXR_NO_ENV; i = sxr_Sbx.Env[i].Next) { ++count; }
    return count;
}

// Keeps a large count from wrapping in an octet: 300 items show as 255 and not as 44.
u8 Saturated(u32 count) { return count > 0xFF ? 0xFF : static_cast<u8>(count); }
}

extern "C" void sxr_GetSbxInfo(u8 Sbx, sxr_SbxInfo_t* Info)
{
    *Info = sxr_SbxInfo_t{};
    // Info is already cleared, so a bad or free mailbox reads as empty and sxr_ChkSbx passes over
    // it without a trace.
    if (Sbx >= SXR_NB_MAX_MBX || sx::Mailbox(Sbx).Id != SXR_MBX_ALLOCATED) { return; }
    CriticalSection cs;
    const SbxQueue_t& box = sx::Mailbox(Sbx);
    Info->NbAvailMsg = Saturated(ItemCount(Sbx));
    Info->NbWaitingTask = Saturated(sx::WaitListLength(Sbx));
    Info->FirstTaskId = box.Task.First;
    // For a message this is its address, for an event its first word.
    Info->FirstMsg = box.Msg.First == SXR_NO_ENV ? 0 : sxr_Sbx.Env[box.Msg.First].Evt[0];
}

extern "C" void sxr_ChkSbx(u8 Sbx)
{
    sxr_SbxInfo_t info;
    sxr_GetSbxInfo(Sbx, &info);
    if (info.NbAvailMsg == 0 && info.NbWaitingTask == 0) { return; }
    const char* waiter = info.FirstTaskId == SXR_NO_TASK ? "nobody" : sx::Task(info.FirstTaskId).Desc->Name;
    SX_TRACE("Mailbox %u: %u items (first 0x%08x), %u waiting (first %s)", Sbx, info.NbAvailMsg,
             info.FirstMsg, info.NbWaitingTask, waiter);
    for (u16 i = sx::Mailbox(Sbx).Msg.First; i != SXR_NO_ENV; i = sxr_Sbx.Env[i].Next) {
        const SbxEnv_t& env = sxr_Sbx.Env[i];
        SX_TRACE("  %s 0x%08x from task %u at 0x%08x", env.EvtTag != 0 ? "event" : "message", env.Evt[0],
                 env.SenderTaskId, env.SenderAddr);
    }
}

extern "C" void sxr_CheckSbx(void)
{
    SX_TRACE("%u mailboxes allocated", sxr_Sbx.Nb);
    for (u16 sbx = 0; sbx < SXR_NB_MAX_MBX; ++sbx) { sxr_ChkSbx(static_cast<u8>(sbx)); }
}

extern "C" void sxr_ChkMutex(u8 Id)
{
    if (Id >= SXR_NB_MAX_MUTEX) { return; }
    const Mutex_t& mutex = sxr_Mutex.Mutex[Id];
    // Next doubles as the allocated mark, so unused entries stay out of the trace.
    if (mutex.Next != SXR_MBX_ALLOCATED) { return; }
    SX_TRACE("Mutex %u: owner %u, count %u, taken at 0x%08x, semaphore %u", Id, mutex.TaskId, mutex.Count,
             mutex.CallerAdd, mutex.SemaId);
}

extern "C" void sxr_CheckMutex(void)
{
    for (u8 id = 0; id < SXR_NB_MAX_MUTEX; ++id) { sxr_ChkMutex(id); }
}
