// Callbacks posted to a task: its COS_WaitEvent runs them in the task, between its other events.
#include "cos_internal.h"
#include "hal_critical_section.h"
#include "sxr_sbx.h"

namespace {

constexpr u8 kCallbackWords = 3;   // {11, callback, param}: what makes two callbacks identical

}  // namespace

extern "C" BOOL COS_TaskCallback(HANDLE hTask, COS_CALLBACK_FUNC_T callback, void* param)
{
    const u8 mbx = oslayer::MailboxOf(hTask);
    if (mbx == oslayer::kNoMailbox || callback == nullptr) { return FALSE; }
    oslayer::Post(mbx, {COS_EV_CALLBACK, oslayer::Word(callback), oslayer::Word(param), 0});
    return TRUE;
}

extern "C" BOOL COS_TaskCallbackNotif(HANDLE hTask, COS_CALLBACK_FUNC_T callback, void* param)
{
    const u8 mbx = oslayer::MailboxOf(hTask);
    if (mbx == oslayer::kNoMailbox || callback == nullptr) { return FALSE; }
    const u32 evt[SXR_EVT_MBX_SIZE] = {COS_EV_CALLBACK, oslayer::Word(callback), oslayer::Word(param), 0};
    CriticalSection cs;   // the check and the post as one, against a second poster
    if (!sxr_CheckMsgInMbx(const_cast<u32*>(evt), TRUE, mbx, kCallbackWords)) { oslayer::Post(mbx, evt); }
    return TRUE;
}

extern "C" BOOL COS_TaskCallbackSync(HANDLE hTask, COS_CALLBACK_FUNC_T callback, void* param)
{
    const u8 mbx = oslayer::MailboxOf(hTask);
    if (mbx == oslayer::kNoMailbox) { return FALSE; }
    if (sxr_GetCurrentTaskId() == oslayer::HandleOf(hTask)->nTaskId) {
        if (callback != nullptr) { callback(param); }
        return TRUE;
    }
    const u8 done = sxr_NewSemaphore(0);
    oslayer::Post(mbx, {COS_EV_CALLBACK_SYNC, oslayer::Word(callback), oslayer::Word(param), done});
    sxr_TakeSemaphore(done);
    sxr_FreeSemaphore(done);
    return TRUE;
}

extern "C" BOOL COS_TaskWaitEventHandled(HANDLE hTask)
{
    return COS_TaskCallbackSync(hTask, nullptr, nullptr);
}
