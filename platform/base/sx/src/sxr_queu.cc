// Queue descriptors, the shared element pool with its rationing, and the insertions.
#include "hal_critical_section.h"
#include "sx_kernel.h"
#include "sxr_queu_internal.h"

// Keeps each queue as a singly linked list of pool elements, named by index, with its two ends and
// one cursor per user in a descriptor. The insertions go through Insert, which takes an element,
// asks its caller's rule where it belongs and links it there; Unlink brings elements back to the
// pool. Whoever changes a list must keep each cursor's Prev on the element before its Cur, since
// removal at the cursor relies on it. sxr_InitQueue has to build the chains of free descriptors
// and free elements before the first queue is made.
sxr_QueueDesc_t sxr_QueueDesc[SXR_NB_MAX_QUEUE];
sxr_QueueEnv_t sxr_QueueEnv[SXR_NB_QUEUE_ENVELOPPE];
u8 sxr_QueueFreeDesc;
u16 sxr_QueueFreeEnv;
s16 g_sxQueueEnvUsed;
u8 g_sxQueueOverload;

namespace sx {
namespace {

constexpr u8 kNoQueue = 0xFF;

// An element for an insertion. A normal one first updates the rationing state and is refused
// while the pool is overloaded; a high-priority one ignores it. SXR_QUEUE_NONE when refused.
u16 TakeElement(bool highPrio)
{
    // Two thresholds give hysteresis: once the number of used elements passes
    // SXR_QUEUE_OVERLOAD_ON, normal insertions fail until it falls below SXR_QUEUE_OVERLOAD_OFF.
    // The number tested leaves out the element now asked for.
    if (!highPrio) {
        if (g_sxQueueOverload != 0 && g_sxQueueEnvUsed < SXR_QUEUE_OVERLOAD_OFF) {
            g_sxQueueOverload = 0;
        } else if (g_sxQueueOverload == 0 && g_sxQueueEnvUsed > SXR_QUEUE_OVERLOAD_ON) {
            g_sxQueueOverload = 1;
        }
        if (g_sxQueueOverload != 0) { return SXR_QUEUE_NONE; }
    }
    if (sxr_QueueFreeEnv == SXR_QUEUE_NONE) {
        sxr_CheckAllQueues();
        SX_FATAL("No queue element left");
    }
    const u16 element = sxr_QueueFreeEnv;
    sxr_QueueFreeEnv = Element(element).Next;
    ++g_sxQueueEnvUsed;
    return element;
}

void LinkAfter(sxr_QueueDesc_t& desc, u16 before, u16 element)
{
    const u16 after = before == SXR_QUEUE_NONE ? desc.First : Element(before).Next;
    Element(element).Next = after;
    if (before == SXR_QUEUE_NONE) { desc.First = element; } else { Element(before).Next = element; }
    if (after == SXR_QUEUE_NONE) { desc.Last = element; }
    ++desc.Load;
    // A cursor on the element now behind the new one needs a new predecessor: with A, C queued and
    // user 1 on C, inserting B after A changes Prev[1] from A to B.
    for (u8 user = 0; user < SXR_QUEUE_USERS; ++user) {
        if (after != SXR_QUEUE_NONE && desc.Cur[user] == after) { desc.Prev[user] = element; }
    }
}

// Inserts `data` after the element chosen by `where` (given the queue, it returns the element
// to insert after, SXR_QUEUE_NONE for the head); cursor 0 moves to the new element.
template <typename Where>
BOOL Insert(void* data, u8 queue, BOOL highPrio, Where where)
{
    CriticalSection cs;
    sxr_QueueDesc_t& desc = CheckedQueue(queue);
    const u16 element = TakeElement(highPrio != 0);
    // A refusal comes before the list is touched, so the queue and its cursors stay as they were.
    if (element == SXR_QUEUE_NONE) { return FALSE; }
    Element(element).Data = data;
    const u16 before = where(desc);
    LinkAfter(desc, before, element);
    desc.Cur[0] = element;
    desc.Prev[0] = before;
    return TRUE;
}

}  // namespace

sxr_QueueDesc_t& CheckedQueue(u8 queue)
{
    if (queue >= SXR_NB_MAX_QUEUE || QueueDesc(queue).Load == SXR_QUEUE_NOT_ALLOCATED) {
        SX_FATAL("Queue %u is not allocated", queue);
    }
    return QueueDesc(queue);
}

u16 Predecessor(const sxr_QueueDesc_t& desc, u16 element)
{
    u16 before = SXR_QUEUE_NONE;
    // The links run forward only, so the search starts at the head and takes longer the further
    // back the element is.
    for (u16 i = desc.First; i != element && i != SXR_QUEUE_NONE; i = Element(i).Next) { before = i; }
    return before;
}

void PlaceCursor(sxr_QueueDesc_t& desc, u8 user, u16 element)
{
    desc.Cur[user] = element;
    desc.Prev[user] = element == SXR_QUEUE_NONE ? SXR_QUEUE_NONE : Predecessor(desc, element);
}

void* Unlink(sxr_QueueDesc_t& desc, u16 before, u16 element)
{
    const u16 after = Element(element).Next;
    if (before == SXR_QUEUE_NONE) { desc.First = after; } else { Element(before).Next = after; }
    if (desc.Last == element) { desc.Last = before; }
    --desc.Load;
    // With A, B, C queued, removing B puts a cursor on B onto C with Prev A, and a cursor already
    // on C gets Prev A too. Both results depend on the caller passing the true predecessor.
    for (u8 user = 0; user < SXR_QUEUE_USERS; ++user) {
        if (desc.Cur[user] == element) {
            desc.Cur[user] = after;
            desc.Prev[user] = after == SXR_QUEUE_NONE ? SXR_QUEUE_NONE : before;
        } else if (after != SXR_QUEUE_NONE && desc.Cur[user] == after) {
            desc.Prev[user] = before;
        }
    }
    void* data = Element(element).Data;
    Element(element) = sxr_QueueEnv_t{.Next = sxr_QueueFreeEnv, .Idx = element, .Data = nullptr};
    sxr_QueueFreeEnv = element;
    --g_sxQueueEnvUsed;
    return data;
}

}  // namespace sx

using namespace sx;

extern "C" void sxr_InitQueue(void)
{
    CriticalSection cs;
    for (u16 q = 0; q < SXR_NB_MAX_QUEUE; ++q) {
        // A free descriptor carries the number of the next free one in First: 1 in queue 0, 2 in
        // queue 1, kNoQueue in the last.
        QueueDesc(static_cast<u8>(q)) = sxr_QueueDesc_t{
            .First = q + 1 == SXR_NB_MAX_QUEUE ? u16{kNoQueue} : static_cast<u16>(q + 1), .Last = SXR_QUEUE_NONE,
            .Prev = {SXR_QUEUE_NONE, SXR_QUEUE_NONE}, .Cur = {SXR_QUEUE_NONE, SXR_QUEUE_NONE},
            .Load = SXR_QUEUE_NOT_ALLOCATED, .Name = nullptr, .Print = nullptr};
    }
    for (u16 e = 0; e < SXR_NB_QUEUE_ENVELOPPE; ++e) {
        Element(e) = sxr_QueueEnv_t{
            .Next = static_cast<u16>(e + 1 == SXR_NB_QUEUE_ENVELOPPE ? SXR_QUEUE_NONE : e + 1), .Idx = e, .Data = nullptr};
    }
    sxr_QueueFreeDesc = 0;
    sxr_QueueFreeEnv = 0;
    g_sxQueueEnvUsed = 0;
    g_sxQueueOverload = 0;
}

extern "C" u8 _sxr_NewQueue(const ascii* Name, void (*Print)(void*))
{
    CriticalSection cs;
    const u8 queue = sxr_QueueFreeDesc;
    if (queue == kNoQueue) {
        sxr_CheckAllQueues();
        SX_FATAL("No queue left for %s", Name);
    }
    sxr_QueueDesc_t& desc = QueueDesc(queue);
    // The chain link must be read out of First before the descriptor is overwritten. Only the
    // pointer to the name is stored, so the string has to outlive the queue.
    sxr_QueueFreeDesc = static_cast<u8>(desc.First);
    desc = sxr_QueueDesc_t{.First = SXR_QUEUE_NONE, .Last = SXR_QUEUE_NONE,
                           .Prev = {SXR_QUEUE_NONE, SXR_QUEUE_NONE}, .Cur = {SXR_QUEUE_NONE, SXR_QUEUE_NONE},
                           .Load = 0, .Name = Name, .Print = Print};
    return queue;
}

extern "C" void sxr_FreeQueue(u8 Queue)
{
    CriticalSection cs;
    sxr_QueueDesc_t& desc = CheckedQueue(Queue);
    // First becomes a chain link below, which would cut elements still queued off from the pool.
    if (desc.Load != 0) {
        sxr_CheckQueue(Queue);
        SX_FATAL("Free of queue %s, which still holds %u elements", desc.Name, desc.Load);
    }
    desc.Load = SXR_QUEUE_NOT_ALLOCATED;
    desc.First = sxr_QueueFreeDesc;
    sxr_QueueFreeDesc = Queue;
}

extern "C" BOOL _sxr_QueueFirst(void* Data, u8 Queue, BOOL highPrio)
{
    return Insert(Data, Queue, highPrio, [](const sxr_QueueDesc_t&) { return SXR_QUEUE_NONE; });
}

extern "C" BOOL _sxr_QueueNext(void* Data, u8 Queue, BOOL highPrio)
{
    // Insert leaves cursor 0 on the new element, so successive calls keep their order: from a
    // cursor on A, adding B and then C gives A, B, C. With the cursor at the end the element goes
    // after the tail.
    return Insert(Data, Queue, highPrio, [](const sxr_QueueDesc_t& desc) {
        if (desc.Cur[0] != SXR_QUEUE_NONE) { return desc.Cur[0]; }
        if (desc.Load != 0 && desc.Last == SXR_QUEUE_NONE) { SX_FATAL("Queue %s has elements but no tail", desc.Name); }
        return desc.Last;
    });
}

extern "C" BOOL _sxr_QueueLast(void* Data, u8 Queue, BOOL highPrio)
{
    return Insert(Data, Queue, highPrio, [](const sxr_QueueDesc_t& desc) { return desc.Last; });
}

extern "C" BOOL _sxr_QueueSorted(void* Data, BOOL (*Sort)(void*, void*), u8 Queue, BOOL highPrio)
{
    return Insert(Data, Queue, highPrio, [Data, Sort](const sxr_QueueDesc_t& desc) {
        u16 before = SXR_QUEUE_NONE;
        // The element goes in front of the first one for which Sort returns zero. If Sort tests
        // new >= queued, a 3 added to 1, 3, 5 lands behind the existing 3, so equals keep their
        // order of arrival. Sort runs inside the critical section.
        for (u16 i = desc.First; i != SXR_QUEUE_NONE && Sort(Data, Element(i).Data); i = Element(i).Next) { before = i; }
        return before;
    });
}
