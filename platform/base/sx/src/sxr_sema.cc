// Counting semaphores: a mailbox holding one NULL message per token. A debug table remembers
// the last taker of the first 40 semaphores.
#include <algorithm>
#include <iterator>

#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sxr_sbx_internal.h"
#include "sxr_sched.h"

// Pairs a semaphore's mailbox with an optional debug record: creating one posts the tokens and
// claims an entry, taking and releasing move tokens and update the taker, and freeing empties
// both. The table starts zeroed, so InUse 0 marks a free entry. A semaphore created when the table
// is full works the same without a record.
SemaInfo_t sxr_SemaInfo[SXR_NB_MAX_SEMA_INFO];

namespace {

// InUse is tested too, since a cleared entry has SemaId 0 and would pass for semaphore 0. The
// caller masks interrupts.
SemaInfo_t* InfoOf(u8 id)
{
    auto* info = std::find_if(std::begin(sxr_SemaInfo), std::end(sxr_SemaInfo),
                              [id](const SemaInfo_t& s) { return s.InUse != 0 && s.SemaId == id; });
    return info == std::end(sxr_SemaInfo) ? nullptr : info;
}

void Record(u8 id, u8 task, u32 address)
{
    CriticalSection cs;
    if (SemaInfo_t* info = InfoOf(id)) {
        info->CallerTask = task;
        info->CallerAddr = address;
    }
}

}  // namespace

extern "C" u8 sxr_NewSemaphore(u8 InitValue)
{
    const u32 caller = SX_CALLER();
    const u8 id = sxr_NewMailBox();
    for (u32 token = 0; token < InitValue; ++token) { sx::Post(nullptr, id, 0, caller); }
    CriticalSection cs;
    auto* slot = std::find_if(std::begin(sxr_SemaInfo), std::end(sxr_SemaInfo),
                              [](const SemaInfo_t& s) { return s.InUse == 0; });
    if (slot != std::end(sxr_SemaInfo)) {
        *slot = SemaInfo_t{.InUse = 1, .SemaId = id, .Pad = 0, .CallerTask = SXR_NO_TASK, .CallerAddr = 0};
    }
    return id;
}

extern "C" void sxr_TakeSemaphore(u8 Id)
{
    const u32 caller = SX_CALLER();
    (void)sx::Receive(nullptr, Id, nullptr, nullptr);
    Record(Id, sxr_GetCurrentTaskId(), caller);
}

extern "C" void sxr_ReleaseSemaphore(u8 Id)
{
    // Cleared before the post, which may switch at once to a more urgent waiter: clearing
    // afterwards would erase the taker that waiter records.
    Record(Id, SXR_NO_TASK, 0);
    sx::Post(nullptr, Id, 0, SX_CALLER());
}

extern "C" void sxr_FreeSemaphore(u8 Id)
{
    CriticalSection cs;
    sxr_RmvAllMsgFromMbx(Id);
    if (SemaInfo_t* info = InfoOf(Id)) { *info = SemaInfo_t{}; }
    sxr_FreeMailBox(Id);
}
