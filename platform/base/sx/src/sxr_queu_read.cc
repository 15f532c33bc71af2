// Reading queues through the users' cursors, and taking elements out.
#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sxr_queu_internal.h"

namespace sx {
namespace {

// Reads and removes elements through the cursors in the descriptor, one per user, so separate
// walks over one queue can go on side by side. The entries that take a user number check it before
// they index the cursors, and then work inside the critical section. Removals go through Unlink,
// which moves a cursor off the element it takes, so no user is left on a freed one. Removal at the
// cursor works for user 0 alone.
void CheckUser(u8 user)
{
    if (user >= SXR_QUEUE_USERS) { SX_FATAL("Bad queue cursor user %u", user); }
}

void* DataAt(u16 element) { return element == SXR_QUEUE_NONE ? nullptr : Element(element).Data; }

// Moves the cursor of `user` one element on (from the end it stays at the end).
void Advance(sxr_QueueDesc_t& desc, u8 user)
{
    const u16 at = desc.Cur[user];
    if (at == SXR_QUEUE_NONE) { return; }
    desc.Cur[user] = Element(at).Next;
    desc.Prev[user] = desc.Cur[user] == SXR_QUEUE_NONE ? SXR_QUEUE_NONE : at;
}

// Puts the cursor of `user` on the element `pick` chooses and returns its data.
template <typename Pick>
void* ReadAt(u8 user, u8 queue, Pick pick)
{
    CheckUser(user);
    CriticalSection cs;
    sxr_QueueDesc_t& desc = CheckedQueue(queue);
    // PlaceCursor looks up the predecessor afresh, so reading the last element walks the whole
    // queue.
    PlaceCursor(desc, user, pick(desc));
    return DataAt(desc.Cur[user]);
}

// Removes the first element for which `match` holds, or every one with `all`; returns how many
// and hands the first one's data back in `firstData`.
template <typename Match>
u16 RemoveMatching(sxr_QueueDesc_t& desc, bool all, Match match, void** firstData)
{
    u16 count = 0;
    u16 before = SXR_QUEUE_NONE;
    for (u16 i = desc.First; i != SXR_QUEUE_NONE;) {
        // Unlink reuses the element's Next for the free chain, so the way on is saved first. After
        // a removal `before` stays put: purging A and B out of A, B, C leaves it at
        // SXR_QUEUE_NONE, and C becomes the head.
        const u16 next = Element(i).Next;
        if (match(Element(i).Data)) {
            void* data = Unlink(desc, before, i);
            if (count++ == 0 && firstData != nullptr) { *firstData = data; }
            if (!all) { break; }
        } else {
            before = i;
        }
        i = next;
    }
    return count;
}

}  // namespace
}  // namespace sx

using namespace sx;

extern "C" void* sxr_QueueGetFirst(u8 User, u8 Queue)
{
    return ReadAt(User, Queue, [](const sxr_QueueDesc_t& desc) { return desc.First; });
}

extern "C" void* sxr_QueueGetLast(u8 User, u8 Queue)
{
    return ReadAt(User, Queue, [](const sxr_QueueDesc_t& desc) { return desc.Last; });
}

extern "C" void* sxr_QueueGetNext(BOOL Loop, u8 User, u8 Queue)
{
    CheckUser(User);
    CriticalSection cs;
    sxr_QueueDesc_t& desc = CheckedQueue(Queue);
    // Moves first and reads afterwards: once sxr_QueueGetFirst has given A, this gives B. With
    // Loop, a cursor at the end goes back to the head; without it, the cursor stays there and the
    // result is null.
    Advance(desc, User);
    if (desc.Cur[User] == SXR_QUEUE_NONE && Loop) { PlaceCursor(desc, User, desc.First); }
    return DataAt(desc.Cur[User]);
}

extern "C" void* sxr_QueueGetCur(u8 User, u8 Queue)
{
    CheckUser(User);
    CriticalSection cs;
    sxr_QueueDesc_t& desc = CheckedQueue(Queue);
    // Reads first and moves afterwards, so repeated calls from the head of A, B, C give A, B, C
    // and then null.
    void* data = DataAt(desc.Cur[User]);
    Advance(desc, User);
    return data;
}

extern "C" void* sxr_QueueGet(void* UserData, BOOL (*Get)(void*, void*), u8 User, u8 Queue)
{
    CheckUser(User);
    CriticalSection cs;
    sxr_QueueDesc_t& desc = CheckedQueue(Queue);
    while (desc.Cur[User] != SXR_QUEUE_NONE) {
        void* data = Element(desc.Cur[User]).Data;
        // The cursor leaves the element before Get judges it, so after a match the next call goes
        // on behind it and does not find it again.
        Advance(desc, User);
        if (Get(UserData, data)) { return data; }
    }
    return nullptr;
}

extern "C" u16 sxr_QueueGetCurPos(u8 User, u8 Queue)
{
    CheckUser(User);
    CriticalSection cs;
    const sxr_QueueDesc_t& desc = CheckedQueue(Queue);
    u16 position = 0;
    // In A, B, C the positions are 0, 1 and 2, and a cursor at the end gives 3, which
    // sxr_QueueSetCurPos turns back into the end.
    for (u16 i = desc.First; i != desc.Cur[User] && i != SXR_QUEUE_NONE; i = Element(i).Next) { ++position; }
    return position;
}

extern "C" void sxr_QueueSetCurPos(u16 Pos, u8 User, u8 Queue)
{
    CheckUser(User);
    CriticalSection cs;
    sxr_QueueDesc_t& desc = CheckedQueue(Queue);
    u16 element = desc.First;
    for (u16 step = 0; step < Pos && element != SXR_QUEUE_NONE; ++step) { element = Element(element).Next; }
    PlaceCursor(desc, User, element);
}

extern "C" void* sxr_QueueRmvFirst(u8 Queue)
{
    CriticalSection cs;
    sxr_QueueDesc_t& desc = CheckedQueue(Queue);
    if (desc.First == SXR_QUEUE_NONE) { return nullptr; }
    void* data = Unlink(desc, SXR_QUEUE_NONE, desc.First);
    // Unlink moves cursor 0 only if it stood on the old head; this puts it on the new head
    // wherever it was. The other user's cursor keeps its place unless its element was the one
    // removed.
    PlaceCursor(desc, 0, desc.First);
    return data;
}

extern "C" void* sxr_QueueRmvLast(u8 Queue)
{
    CriticalSection cs;
    sxr_QueueDesc_t& desc = CheckedQueue(Queue);
    if (desc.Last == SXR_QUEUE_NONE) { return nullptr; }
    return Unlink(desc, Predecessor(desc, desc.Last), desc.Last);
}

extern "C" void* sxr_QueueRmvCur(u8 Queue)
{
    CriticalSection cs;
    sxr_QueueDesc_t& desc = CheckedQueue(Queue);
    if (desc.Cur[0] == SXR_QUEUE_NONE) {
        SX_ERROR("Removal at the cursor of queue %s, which is at the end", desc.Name);
        return nullptr;
    }
    // The stored predecessor saves a walk. After sxr_QueueGetNext for user 0 this takes the
    // element just returned; after sxr_QueueGetCur the cursor has moved on, so it takes the
    // following one.
    return Unlink(desc, desc.Prev[0], desc.Cur[0]);
}

extern "C" void* sxr_QueueRmv(void* Data, u8 Queue)
{
    CriticalSection cs;
    sxr_QueueDesc_t& desc = CheckedQueue(Queue);
    void* removed = nullptr;
    RemoveMatching(desc, false, [Data](void* data) { return data == Data; }, &removed);
    return removed;
}

extern "C" u16 sxr_QueuePurge(void* UserData, BOOL (*Purge)(void*, void*), BOOL All, u8 Queue)
{
    CriticalSection cs;
    sxr_QueueDesc_t& desc = CheckedQueue(Queue);
    // The data of removed elements is not handed back, so Purge is the last to see it here.
    return RemoveMatching(desc, All != 0, [UserData, Purge](void* data) { return Purge(UserData, data) != 0; }, nullptr);
}

extern "C" u16 sxr_QueueGetLoad(u8 Queue)
{
    // A bad number or a free queue gives SXR_QUEUE_NOT_ALLOCATED here and no fatal error.
    return Queue < SXR_NB_MAX_QUEUE ? QueueDesc(Queue).Load : SXR_QUEUE_NOT_ALLOCATED;
}

extern "C" const ascii* sxr_QueueGetName(u8 Queue)
{
    return CheckedQueue(Queue).Name;
}

extern "C" void sxr_CheckQueue(u8 Queue)
{
    const sxr_QueueDesc_t& desc = CheckedQueue(Queue);
    SX_TRACE("Queue %u %s: %u elements", Queue, desc.Name, desc.Load);
    for (u16 i = desc.First; i != SXR_QUEUE_NONE; i = Element(i).Next) {
        if (desc.Print != nullptr) { desc.Print(Element(i).Data); } else { SX_TRACE("  0x%08x", AddressWord(Element(i).Data)); }
    }
}

extern "C" void sxr_CheckAllQueues(void)
{
    SX_TRACE("%d queue elements in use", g_sxQueueEnvUsed);
    for (u16 q = 0; q < SXR_NB_MAX_QUEUE; ++q) {
        // sxr_CheckQueue is fatal for a free queue, so those are passed over.
        if (QueueDesc(static_cast<u8>(q)).Load != SXR_QUEUE_NOT_ALLOCATED) { sxr_CheckQueue(static_cast<u8>(q)); }
    }
}
