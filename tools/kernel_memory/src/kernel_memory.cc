/*
 * Turns the kernel's global tables into plain figures, then into text. Read walks the heaps, user
 * clusters, tasks and mailboxes in turn, skips slots that are not in use and copies numbers and
 * names out. Format works on that copy alone, so it no longer needs the kernel's tables or the
 * tasks' stacks. It prints heaps, user clusters and stacks; the mailbox counts stay in Figures for
 * callers to compare.
 */
#include "kernel_memory.h"

#include <cstdio>

#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace kernel_memory {
namespace {
constexpr unsigned kFirstPoolHeap = SXR_POOL_HEAP(0);
constexpr unsigned kFrameworkHeap = 2;   // the framework's heap, as the OS layer makes it
constexpr unsigned kOsHeap = 3;          // the OS layer's heap, which also holds its user clusters

std::string HeapName(unsigned index)
{
    // Pool heaps are numbered after the ordinary ones, so with the first at 7, heap 9 is pool 2
    // and takes its block size from sxr_Cluster[2].
    if (index >= kFirstPoolHeap) {
        const unsigned pool = index - kFirstPoolHeap;
        return "pool " + std::to_string(pool) + " (" + std::to_string(sxr_Cluster[pool].Size) + "-byte blocks)";
    }
    if (index == kFrameworkHeap) { return "framework heap"; }
    if (index == kOsHeap) { return "OS heap"; }
    return "heap " + std::to_string(index);
}

// A stopped chip leaves the frames its tasks were switched out in on their stacks; under the
// address sanitizer their guard zones stay marked, and the measure reads the whole stack. Nothing
// runs on these stacks any more once the run has ended.
void OpenStackForReading(const sxr_TaskCtx_t& task)
{
#if defined(__SANITIZE_ADDRESS__)
    // The region starts at StackTop and runs upwards from there for StackBytes.
    __asan_unpoison_memory_region(task.StackTop, task.StackBytes);
#else
    (void)task;
#endif
}
}  // namespace

Figures Read()
{
    Figures figures;
    for (unsigned i = 0; i < SXR_NB_HEAP; ++i) {
        const sxr_HeapCtx_t& heap = sxr_Heap[i];
        // This also keeps the subtraction below from wrapping.
        if (heap.Start == nullptr || heap.End <= heap.Start) { continue; }
        const auto bytes = static_cast<std::uint32_t>(heap.End - heap.Start);
        // CurSize and LowestSize count free bytes, so both are taken from the total: of 12800
        // bytes with 12672 free now and 12544 at the lowest, 128 are used and the peak is 256.
        figures.heaps.push_back({i, HeapName(i), bytes, bytes - heap.CurSize, bytes - heap.LowestSize});
    }
    for (unsigned i = 0; i < sxr_NbUsrCluster && i < SXR_NB_MAX_USR_CLUSTER; ++i) {
        const sxr_UsrClusterCtx_t& cluster = sxr_UsrCluster[i];
        figures.userClusters.push_back({i, cluster.Size, cluster.NbCluster, cluster.NbAllocation});
    }
    for (unsigned i = 0; i < SXR_NB_MAX_TASK; ++i) {
        const sxr_TaskCtx_t& task = sxr_Task.Ctx[i];
        // Desc is dereferenced below and the stack is read, so both pointers must be set.
        if (task.Id != i || task.State == SXR_FREE_TSK || task.Desc == nullptr || task.StackTop == nullptr) { continue; }
        const char* name = task.Desc->Name != nullptr ? task.Desc->Name : "?";
        // Must come before sxr_GetStackMaxUsage, which reads the stack.
        OpenStackForReading(task);
        // StackSize counts 4-byte words: 8192 gives a budget of 32768 bytes.
        figures.stacks.push_back({i, name, task.StackBytes, task.Desc->StackSize * 4u,
                                  sxr_GetStackMaxUsage(static_cast<u8>(i))});
    }
    for (unsigned i = 0; i < SXR_NB_MAX_MBX; ++i) {
        const SbxQueue_t& queue = sxr_Sbx.Queue[i];
        if (queue.Id != SXR_MBX_ALLOCATED) { continue; }
        unsigned items = 0;
        // Follows the queue's links by envelope index until SXR_NO_ENV. The range test keeps a bad
        // index out of the array, and the item limit ends a chain that loops back on itself.
        for (u16 env = queue.Msg.First; env != SXR_NO_ENV && env < SXR_NB_MAX_MBX_ENV && items < SXR_NB_MAX_MBX_ENV;
             env = sxr_Sbx.Env[env].Next) {
            ++items;
        }
        // An allocated mailbox with nothing queued is still listed, with 0 items.
        figures.mailboxes.push_back({i, items});
        figures.envelopesInUse += items;
    }
    return figures;
}

std::string Format(const Figures& figures)
{
    std::string text;
    // Reused for each line; snprintf cuts longer text to fit and still terminates it.
    char line[200];
    for (const Heap& h : figures.heaps) {
        std::snprintf(line, sizeof line, "memory: heap %u \"%s\" bytes %u used %u peak %u\n", h.index, h.name.c_str(),
                      static_cast<unsigned>(h.bytes), static_cast<unsigned>(h.used), static_cast<unsigned>(h.peak));
        text += line;
    }
    for (const UserCluster& c : figures.userClusters) {
        std::snprintf(line, sizeof line, "memory: user cluster %u block %u blocks %u used %u\n", c.index, c.blockBytes,
                      c.blocks, c.used);
        text += line;
    }
    for (const Stack& s : figures.stacks) {
        std::snprintf(line, sizeof line, "memory: stack %u \"%s\" bytes %u budget %u peak %u\n", s.task, s.name.c_str(),
                      static_cast<unsigned>(s.bytes), static_cast<unsigned>(s.budget), static_cast<unsigned>(s.peak));
        text += line;
    }
    return text;
}

}  // namespace kernel_memory
