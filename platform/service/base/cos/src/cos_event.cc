// Events to and from OS-layer tasks. The wait runs what is posted to be run in the task (the
// callbacks and callback-timer expiries) and hands out everything else, OS-layer timer expiries
// as EV_TIMER.
#include "cos_internal.h"
#include "hal_host_mem.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxr_tksd.h"

namespace {

constexpr u32 kPeriodicBit = 0x80000000u;

// Where the event came from, for the trace of a refused callback.
struct Sender {
    u8 task;
    u32 address;
};

// A function word that is no code of the image (the firmware's or the application's) comes from
// a caller's mistake or a host tool's post, and would be run as instructions: refused instead.
void RunCallback(const u32 (&evt)[4], u8 mbx, const Sender& from)
{
    if (evt[1] == 0) { return; }
    if (!hal_HostMemIsCode(evt[1])) {
        sxs_Raise(oslayer::kTrace | SXS_TRC_FORCE,
                  "Callback 0x%08x refused in %s, mailbox %u: no code. Sender task=%d, addr=0x%08x", evt[1],
                  sxr_GetTaskName(), mbx, from.task, from.address);
        return;
    }
    oslayer::FromWord<void(void*)>(evt[1])(oslayer::FromWord<void>(evt[2]));
}

// An OS-layer timer's expiry: word 1 is its period, with bit 31 for a periodic one.
void HandOutTimer(const u32 (&evt)[4], u8 mbx, COS_EVENT* out)
{
    if ((evt[1] & kPeriodicBit) != 0) {
        sxs_StartTimer(evt[1] & ~kPeriodicBit, evt[0], oslayer::FromWord<void>(evt[1]), FALSE, mbx);
    }
    *out = COS_EVENT{.nEventId = EV_TIMER, .nParam1 = evt[0] - COS_TIMER_EVT_BASE, .nParam2 = evt[2], .nParam3 = evt[3]};
}

}  // namespace

void oslayer::Post(u8 mbx, const u32 (&evt)[4], bool atHead)
{
    sxr_Send(const_cast<u32*>(evt), mbx, static_cast<u8>(SXR_SEND_EVT | (atHead ? SXR_QUEUE_FIRST : 0)));
}

extern "C" BOOL COS_SendEvent(HANDLE hTask, COS_EVENT* pEvent, UINT32 nTimeOut, UINT16 nOption)
{
    const u8 mbx = oslayer::MailboxOf(hTask);
    if (mbx == oslayer::kNoMailbox || pEvent == nullptr || nTimeOut != COS_WAIT_FOREVER) { return FALSE; }
    oslayer::Post(mbx, {pEvent->nEventId, pEvent->nParam1, pEvent->nParam2, pEvent->nParam3},
              (nOption & COS_EVENT_PRI_URGENT) != 0);
    return TRUE;
}

extern "C" BOOL COS_WaitEvent(HANDLE hTask, COS_EVENT* pEvent, UINT32 nTimeOut)
{
    const u8 mbx = oslayer::MailboxOf(hTask);
    if (mbx == oslayer::kNoMailbox || pEvent == nullptr || nTimeOut != COS_WAIT_FOREVER) { return FALSE; }
    for (;;) {
        u32 evt[SXR_EVT_MBX_SIZE] = {};
        Sender from{};
        if (sxr_WaitEx(evt, mbx, &from.task, &from.address) != nullptr) {
            sxs_fprintf(oslayer::kTrace, "A message in the event mailbox %u is left alone", mbx);
            continue;
        }
        switch (evt[0]) {
        case COS_EV_CALLBACK:
        case COS_EV_TIMER_CALLBACK:
            RunCallback(evt, mbx, from);
            continue;
        case COS_EV_CALLBACK_SYNC:
            RunCallback(evt, mbx, from);   // refused or not, the poster waits for its answer
            sxr_ReleaseSemaphore(static_cast<u8>(evt[3]));
            continue;
        case 0:
            return FALSE;
        default:
            break;
        }
        if (evt[0] >= COS_TIMER_EVT_BASE) {
            HandOutTimer(evt, mbx, pEvent);
        } else {
            *pEvent = COS_EVENT{.nEventId = evt[0], .nParam1 = evt[1], .nParam2 = evt[2], .nParam3 = evt[3]};
        }
        return TRUE;
    }
}

extern "C" BOOL COS_IsEventAvailable(HANDLE hTask)
{
    const u8 mbx = oslayer::MailboxOf(hTask);
    return mbx != oslayer::kNoMailbox && sxr_SbxHot(mbx) ? TRUE : FALSE;
}

extern "C" UINT32 COS_TaskEventCount(HANDLE hTask)
{
    const u8 mbx = oslayer::MailboxOf(hTask);
    if (mbx == oslayer::kNoMailbox) { return 0; }
    sxr_SbxInfo_t info{};
    sxr_GetSbxInfo(mbx, &info);
    return info.NbAvailMsg;
}

extern "C" BOOL COS_ResetEventQueue(HANDLE hTask)
{
    const u8 mbx = oslayer::MailboxOf(hTask);
    if (mbx == oslayer::kNoMailbox) { return FALSE; }
    sxr_RmvAllMsgFromMbx(mbx);
    return TRUE;
}
