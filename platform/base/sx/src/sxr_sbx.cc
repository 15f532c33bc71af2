// Mailboxes and their envelopes: one pool of 500 envelopes shared by 206 mailboxes. Posting
// takes an envelope and wakes the first waiting task; a mailbox marked remote sends what it is
// given to the host link instead.
#include <algorithm>
#include <iterator>
#include <cstring>

#include "hal_critical_section.h"
#include "hal_host_trace.h"
#include "sx_kernel.h"
#include "sxr_jbsd.h"
#include "sxr_mem_block.h"
#include "sxr_sbx_internal.h"
#include "sxr_sched.h"

// Moves items from senders to mailboxes as indices into one array of envelopes, whose Next links
// them either in the free chain or in a mailbox's item list. sxr_Send hands over to Post, which
// diverts remote mailboxes to the host and otherwise fills an envelope, queues it and wakes a
// waiter in one critical section. Messages travel as an address, events as a copy of their words.
// Removing an item gives back its envelope but does not free the message. sxr_SbxInit must run
// before the first mailbox is made.
sxr_Sbx_t sxr_Sbx;

namespace sx {
namespace {

constexpr u32 kEventBytes = SXR_EVT_MBX_SIZE * 4;
// The remote record: mailbox, status, two unused bytes, the data, and four bytes the host
// reader expects after the data (sent as zeros).
constexpr u32 kRemoteHeadBytes = 4;
constexpr u32 kRemoteExtraBytes = 8;

bool IsRemote(u8 sbx)
{
    // One bit per mailbox, 32 to a word: mailbox 70 is bit 6 of word 2.
    return (sxr_Sbx.RmtSbx[sbx / 32] & (1u << (sbx % 32))) != 0;
}

void CheckMailboxNumber(u8 sbx)
{
    if (sbx >= SXR_NB_MAX_MBX) { SX_FATAL("Bad mailbox number %u", sbx); }
}

// What goes to a remote mailbox is copied into a host record; a message is freed after the
// copy. When the link has no room the item is lost.
void SendRemote(void* msg, u8 sbx, u8 status, u32 caller)
{
    void* data = msg;
    u32 size = kEventBytes;
    // For a message, the block that is measured, copied and freed is the one TxMsg returns, which
    // need not be the one passed in. An event has a fixed size and is not freed.
    if ((status & SXR_SEND_EVT) == 0) {
        if (sxr_Sbx.TxMsg != nullptr) { data = sxr_Sbx.TxMsg(msg); }
        size = sxr_GetMemSize(data);
    }
    // A block of 20 bytes makes a record of 28: the head in bytes 0 to 3, the data in 4 to 23 and
    // zeros in 24 to 27.
    const u32 recordSize = size + kRemoteExtraBytes;
    auto* record = static_cast<u8*>(hal_HstTraceRequestData(SXR_REMOTE_MBX_RECORD, static_cast<UINT16>(recordSize)));
    if (record != nullptr) {
        std::memset(record, 0, recordSize);
        record[0] = sbx;
        record[1] = status;
        std::memcpy(record + kRemoteHeadBytes, data, size);
        hal_HstTraceDataFilled(record);
    }
    if ((status & SXR_SEND_EVT) == 0) { HeapFree(&data, caller); }
}

// Takes an envelope and fills it; the caller holds the critical section.
u16 FillEnvelope(void* msg, u8 status, u32 caller)
{
    // The free chain must not be empty, which Post checks beforehand. Next is read now because
    // Enqueue rewrites it.
    const u16 index = sxr_Sbx.EnvIdxFree;
    SbxEnv_t& env = sxr_Sbx.Env[index];
    sxr_Sbx.EnvIdxFree = env.Next;
    const u8 job = sxr_GetActiveJob();
    // A running job is named ahead of an interrupt, and the task id is used only when neither
    // applies.
    env.SenderTaskId = job != SXR_NO_JOB ? SXR_JOB_SENDER(job) : InIrq() ? SXR_IRQ_SENDER : sxr_GetCurrentTaskId();
    env.SenderAddr = caller;
    if ((status & SXR_SEND_EVT) != 0) {
        env.EvtTag = 1;
        // The full SXR_EVT_MBX_SIZE words are copied, so the sender's buffer must hold that many;
        // it can be reused once the call returns.
        std::memcpy(env.Evt, msg, kEventBytes);
    } else {
        env.EvtTag = 0;
        env.Evt[0] = AddressWord(msg);
        std::fill(env.Evt + 1, env.Evt + SXR_EVT_MBX_SIZE, 0u);
    }
    return index;
}

void Enqueue(MsgQueue_t& items, u16 index, bool atHead)
{
    SbxEnv_t& env = sxr_Sbx.Env[index];
    // An empty list is handled first for both ends, as Last then names no envelope to link from.
    if (items.First == SXR_NO_ENV) {
        env.Next = SXR_NO_ENV;
        items.First = items.Last = index;
    } else if (atHead) {
        env.Next = items.First;
        items.First = index;
    } else {
        env.Next = SXR_NO_ENV;
        sxr_Sbx.Env[items.Last].Next = index;
        items.Last = index;
    }
}

bool Matches(const SbxEnv_t& env, void* msg, bool evt, u8 evtCtxSize)
{
    if (!evt) { return env.EvtTag == 0 && env.Evt[0] == AddressWord(msg); }
    // Events are compared on their leading words: a size of 1 looks at Evt[0] alone, 0 matches any
    // event, and a size above SXR_EVT_MBX_SIZE is cut down to it.
    const u32 words = std::min<u32>(evtCtxSize, SXR_EVT_MBX_SIZE);
    return env.EvtTag == 1 && std::equal(env.Evt, env.Evt + words, static_cast<const u32*>(msg));
}

// Envelope before the first item that matches, SXR_NO_ENV for the head; false when none.
bool FindItem(u8 sbx, void* msg, bool evt, u8 evtCtxSize, u16& before, u16& found)
{
    before = SXR_NO_ENV;
    for (u16 i = Mailbox(sbx).Msg.First; i != SXR_NO_ENV; before = i, i = sxr_Sbx.Env[i].Next) {
        if (Matches(sxr_Sbx.Env[i], msg, evt, evtCtxSize)) {
            found = i;
            return true;
        }
    }
    return false;
}

void FreeEnvelope(u16 index)
{
    // The old Next is lost here, so the caller must have unlinked the envelope first.
    sxr_Sbx.Env[index].Next = sxr_Sbx.EnvIdxFree;
    sxr_Sbx.EnvIdxFree = index;
}

}  // namespace

void CheckMailbox(u8 sbx)
{
    CheckMailboxNumber(sbx);
    if (Mailbox(sbx).Id != SXR_MBX_ALLOCATED) { SX_FATAL("Mailbox %u is not allocated", sbx); }
}

void Post(void* msg, u8 sbx, u8 status, u32 caller)
{
    CheckMailbox(sbx);
    if (Mailbox(sbx).TrcLev != 0) { SX_TRACE("%s sends to mailbox %u", sxr_GetTaskName(), sbx); }
    if (IsRemote(sbx)) {
        SendRemote(msg, sbx, status, caller);
        return;
    }
    CriticalSection cs;
    if (sxr_Sbx.EnvIdxFree == SXR_NO_ENV) {
        sxr_CheckSbx();
        SX_FATAL("No envelope left for mailbox %u", sbx);
    }
    // The item is queued before a waiter is chosen, so the woken task finds it in the mailbox.
    // Popping also takes that task off the wait list, so the next item wakes another one.
    Enqueue(Mailbox(sbx).Msg, FillEnvelope(msg, status, caller), (status & SXR_QUEUE_FIRST) != 0);
    const u8 waiting = WaitListPop(sbx);
    if (waiting != SXR_NO_TASK) {
        Task(waiting).State &= static_cast<u8>(~SXR_WAIT_MSG_TSK);
        WakeUpTaskLocked(waiting);
    }
}

}  // namespace sx

using namespace sx;

extern "C" void sxr_SbxInit(void)
{
    CriticalSection cs;
    for (u16 i = 0; i < SXR_NB_MAX_MBX_ENV; ++i) {
        sxr_Sbx.Env[i] = SbxEnv_t{};
        sxr_Sbx.Env[i].Next = i + 1 == SXR_NB_MAX_MBX_ENV ? SXR_NO_ENV : static_cast<u16>(i + 1);
    }
    for (u16 i = 0; i < SXR_NB_MAX_MBX; ++i) {
        // While a mailbox is free, Id holds the number of the next free one: 1 in mailbox 0, 2 in
        // mailbox 1, SXR_NO_IDX in the last.
        sxr_Sbx.Queue[i] = SbxQueue_t{.Msg = {SXR_NO_ENV, SXR_NO_ENV}, .Task = {SXR_NO_TASK, SXR_NO_TASK},
                                      .Id = static_cast<u8>(i + 1 == SXR_NB_MAX_MBX ? SXR_NO_IDX : i + 1),
                                      .TrcLev = 0};
    }
    std::fill(std::begin(sxr_Sbx.RmtSbx), std::end(sxr_Sbx.RmtSbx), 0u);
    sxr_Sbx.TxMsg = nullptr;
    sxr_Sbx.RxMsg = nullptr;
    sxr_Sbx.EnvIdxFree = 0;
    sxr_Sbx.IdxFree = 0;
    sxr_Sbx.Nb = 0;
}

extern "C" u8 sxr_NewMailBox(void)
{
    CriticalSection cs;
    const u8 sbx = sxr_Sbx.IdxFree;
    if (sbx == SXR_NO_IDX) { SX_FATAL("No mailbox left"); }
    SbxQueue_t& box = Mailbox(sbx);
    sxr_Sbx.IdxFree = box.Id;
    box.Id = SXR_MBX_ALLOCATED;
    // Only the item list is reset. Task.Next of this entry belongs to the task with the same
    // number and may be a link in another mailbox's wait list, so clearing the whole entry could
    // cut that list short.
    box.Msg = {SXR_NO_ENV, SXR_NO_ENV};
    box.TrcLev = 0;
    ++sxr_Sbx.Nb;
    return sbx;
}

extern "C" void sxr_FreeMailBox(u8 Sbx)
{
    CriticalSection cs;
    // This call also checks that the mailbox is allocated, and has to do so before Id turns into a
    // chain link. A second free of the same number is therefore fatal.
    sxr_RmvAllMsgFromMbx(Sbx);
    SbxQueue_t& box = Mailbox(Sbx);
    box.Id = sxr_Sbx.IdxFree;
    sxr_Sbx.IdxFree = Sbx;
    --sxr_Sbx.Nb;
}

extern "C" void sxr_Send(void* Msg, u8 Sbx, u8 MsgStatus)
{
    Post(Msg, Sbx, MsgStatus, SX_CALLER());
}

extern "C" BOOL sxr_SbxHot(u8 Sbx)
{
    CheckMailbox(Sbx);
    // Read outside a critical section, so the answer can be out of date as soon as it is returned.
    return Mailbox(Sbx).Msg.First != SXR_NO_ENV;
}

extern "C" BOOL sxr_RmvMsgFromMbx(void* Msg, BOOL Evt, u8 Sbx, u8 EvtCtxSize)
{
    CheckMailbox(Sbx);
    CriticalSection cs;
    u16 before = SXR_NO_ENV;
    u16 found = SXR_NO_ENV;
    if (!FindItem(Sbx, Msg, Evt != 0, EvtCtxSize, before, found)) { return FALSE; }
    MsgQueue_t& items = Mailbox(Sbx).Msg;
    const u16 after = sxr_Sbx.Env[found].Next;
    if (before == SXR_NO_ENV) { items.First = after; } else { sxr_Sbx.Env[before].Next = after; }
    // If the tail goes, its predecessor becomes the tail; for a sole item that is SXR_NO_ENV,
    // which leaves both ends empty.
    if (items.Last == found) { items.Last = before; }
    FreeEnvelope(found);
    return TRUE;
}

extern "C" BOOL sxr_CheckMsgInMbx(void* Msg, BOOL Evt, u8 Sbx, u8 EvtCtxSize)
{
    CheckMailbox(Sbx);
    CriticalSection cs;
    u16 before = SXR_NO_ENV;
    u16 found = SXR_NO_ENV;
    return FindItem(Sbx, Msg, Evt != 0, EvtCtxSize, before, found) ? TRUE : FALSE;
}

extern "C" void sxr_RmvAllMsgFromMbx(u8 Sbx)
{
    CheckMailbox(Sbx);
    CriticalSection cs;
    MsgQueue_t& items = Mailbox(Sbx).Msg;
    while (items.First != SXR_NO_ENV) {
        const u16 index = items.First;
        items.First = sxr_Sbx.Env[index].Next;
        FreeEnvelope(index);
    }
    items.Last = SXR_NO_ENV;
}

extern "C" void sxr_SetRmtMbx(u8 Sbx, BOOL Set)
{
    // The mark belongs to the number, so it can be set before the mailbox is allocated. The
    // critical section is needed because 32 mailboxes share the word that is read and written
    // back.
    CheckMailboxNumber(Sbx);
    CriticalSection cs;
    u32& word = sxr_Sbx.RmtSbx[Sbx / 32];
    const u32 bit = 1u << (Sbx % 32);
    word = Set ? (word | bit) : (word & ~bit);
}

extern "C" void sxr_SetRxTxRmtMsg(void* (*TxMsg)(void*), void* (*RxMsg)(void*))
{
    sxr_Sbx.TxMsg = TxMsg;
    sxr_Sbx.RxMsg = RxMsg;
}

extern "C" void* sxr_SbxRxMsg(void* Msg)
{
    return sxr_Sbx.RxMsg != nullptr ? sxr_Sbx.RxMsg(Msg) : Msg;
}
