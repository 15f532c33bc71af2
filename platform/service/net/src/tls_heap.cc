// mbedTLS's allocator: small blocks kept on per-class free lists between a free and the next
// request (tls_heap.h says why). A kept block is a whole block of the OS heap, allocated at its
// class's size; the kernel's record of the size asked for tells its class when it comes back.
#include "tls_heap.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "lwipopts.h"
#include "sxr_mem.h"

namespace {

constexpr size_t kGrain = 16;
constexpr size_t kClasses = 8;
constexpr size_t kLargestKept = kGrain * kClasses;
// What the lists may keep while mbedTLS holds blocks: about the small blocks of one point
// multiplication on P-256, so that a long-lived session holds little more than it uses.
constexpr size_t kKeptLimit = 4096;

// A list's head: the first block's address in the low word, and in the high word a count of
// the changes made to it, so that a task preempted inside a pop cannot install a block another
// task took and gave back meanwhile (the exchange sees the count moved and tries again).
using Head = uint64_t;
static_assert(sizeof(uintptr_t) <= sizeof(uint32_t), "a block's address fits the head's low word");
static_assert(std::atomic<Head>::is_always_lock_free, "the lists need no lock");

struct FreeBlock {
    FreeBlock* next;
};

constinit std::array<std::atomic<Head>, kClasses> g_lists{};
constinit std::atomic<int32_t> g_held{0};     // blocks mbedTLS holds (every size)
constinit std::atomic<uint32_t> g_kept{0};    // bytes on the lists

FreeBlock* First(Head head) { return reinterpret_cast<FreeBlock*>(static_cast<uintptr_t>(head & 0xFFFFFFFFu)); }
Head MakeHead(FreeBlock* first, Head previous)
{
    return static_cast<Head>(reinterpret_cast<uintptr_t>(first)) | ((previous >> 32) + 1) << 32;
}

FreeBlock* Pop(std::atomic<Head>& list)
{
    Head head = list.load(std::memory_order_acquire);
    while (First(head) != nullptr) {
        // The block may have been taken since `head` was read: its link is then stale, and the
        // exchange below fails on the count.
        const Head next = MakeHead(First(head)->next, head);
        if (list.compare_exchange_weak(head, next, std::memory_order_acquire)) { return First(head); }
    }
    return nullptr;
}

void Push(std::atomic<Head>& list, FreeBlock* block)
{
    Head head = list.load(std::memory_order_relaxed);
    do {
        block->next = First(head);
    } while (!list.compare_exchange_weak(head, MakeHead(block, head), std::memory_order_release));
}

// Gives every kept block back to the heap.
void Drain()
{
    for (size_t c = 0; c < kClasses; ++c) {
        while (FreeBlock* block = Pop(g_lists[c])) {
            g_kept.fetch_sub(static_cast<uint32_t>((c + 1) * kGrain), std::memory_order_relaxed);
            hx_net_Free(block);
        }
    }
}

}  // namespace

extern "C" void* hx_tls_Calloc(size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) { return nullptr; }
    const size_t bytes = count * size;
    if (bytes == 0 || bytes > kLargestKept) {
        void* block = hx_net_Calloc(count, size);
        if (block != nullptr) { g_held.fetch_add(1, std::memory_order_relaxed); }
        return block;
    }
    const size_t c = (bytes - 1) / kGrain;
    const size_t classBytes = (c + 1) * kGrain;
    void* block = Pop(g_lists[c]);
    if (block != nullptr) {
        g_kept.fetch_sub(static_cast<uint32_t>(classBytes), std::memory_order_relaxed);
    } else {
        block = hx_net_Malloc(classBytes);
        if (block == nullptr) { return nullptr; }
    }
    g_held.fetch_add(1, std::memory_order_relaxed);
    std::memset(block, 0, bytes);
    return block;
}

extern "C" void hx_tls_Free(void* block)
{
    if (block == nullptr) { return; }
    const size_t bytes = sxr_GetMemSize(block);
    const bool keep = bytes != 0 && bytes <= kLargestKept && bytes % kGrain == 0 &&
                      g_kept.load(std::memory_order_relaxed) + bytes <= kKeptLimit;
    if (keep) {
        g_kept.fetch_add(static_cast<uint32_t>(bytes), std::memory_order_relaxed);
        Push(g_lists[bytes / kGrain - 1], static_cast<FreeBlock*>(block));
    } else {
        hx_net_Free(block);
    }
    // A block another allocator gave (mbedTLS's pair was changed meanwhile) may reach zero
    // early: the lists are then emptied sooner than needed, never later, and the count does not
    // go below zero.
    const int32_t held = g_held.fetch_sub(1, std::memory_order_acq_rel);
    if (held <= 0) { g_held.fetch_add(1, std::memory_order_relaxed); }
    if (held <= 1) { Drain(); }
}

extern "C" void hx_tls_HeapReset(void)
{
    for (std::atomic<Head>& list : g_lists) { list.store(0, std::memory_order_relaxed); }
    g_held.store(0, std::memory_order_relaxed);
    g_kept.store(0, std::memory_order_relaxed);
}

extern "C" size_t hx_tls_HeapKept(void)
{
    return g_kept.load(std::memory_order_relaxed);
}
