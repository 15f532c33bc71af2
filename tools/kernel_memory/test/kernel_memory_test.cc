// The figures the simulator prints at the end of a run, read from a kernel started on the
// simulated chip as the firmware starts it (heap 0, the five cluster pools).
#include "kernel_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "sim_kernel.h"
#include "sxr_mem.h"

namespace {

const kernel_memory::Heap& HeapOf(const kernel_memory::Figures& f, unsigned index)
{
    const auto it = std::find_if(f.heaps.begin(), f.heaps.end(), [&](const auto& h) { return h.index == index; });
    EXPECT_NE(it, f.heaps.end()) << "no heap " << index;
    return *it;
}

class KernelMemoryTest : public ::testing::Test {
protected:
    sim::Board board;
    sim::Chip chip{board};
};

// A block taken and given back leaves the use as it was and the peak raised by at least its
// size: in heap 0 and in the pool that serves it.
TEST_F(KernelMemoryTest, KnownAllocationRaisesThePeakAndNotTheUse)
{
    static kernel_memory::Figures before, after;
    sx_sim::RunBoot(chip, [] {
        before = kernel_memory::Read();
        void* big = _sxr_HMalloc(50000, 0);
        void* message = _sxr_HMalloc(100, SXR_POOL_IDX);   // the 128-byte pool
        ASSERT_NE(big, nullptr);
        _sxr_HFree(&big);
        _sxr_HFree(&message);
        after = kernel_memory::Read();
    });
    const unsigned pool128 = SXR_POOL_HEAP(2);
    EXPECT_EQ(HeapOf(after, pool128).name, "pool 2 (128-byte blocks)");
    for (const unsigned heap : {0u, pool128}) {
        SCOPED_TRACE(heap);
        const unsigned size = heap == 0 ? 50000 : 100;
        EXPECT_EQ(HeapOf(after, heap).used, HeapOf(before, heap).used);
        EXPECT_GE(HeapOf(after, heap).peak, HeapOf(before, heap).used + size);
        EXPECT_LT(HeapOf(after, heap).peak, HeapOf(after, heap).bytes);
    }
    EXPECT_EQ(HeapOf(after, SXR_POOL_HEAP(0)).peak, HeapOf(before, SXR_POOL_HEAP(0)).peak) << "the 32-byte pool untouched";
    const std::string text = kernel_memory::Format(after);
    EXPECT_NE(text.find("memory: heap 9 \"pool 2 (128-byte blocks)\" bytes 12800 used "), std::string::npos) << text;
}

// Read once the run is over, as the simulator does: the task that went deep shows it, the one
// that only started does not.
TEST_F(KernelMemoryTest, StackPeakShowsHowDeepEachTaskWent)
{
    constexpr std::size_t kDeepBytes = 20000;
    const sim::RunResult r = sx_sim::RunKernel(chip, [] {
        sx_sim::StartTask("deep", 20, [](void*) {
            char frame[kDeepBytes];
            std::memset(frame, 0x5A, sizeof frame);
            asm volatile("" : : "r"(frame) : "memory");   // the frame is written, not optimised away
        }, nullptr, 8192);
        sx_sim::StartTask("shallow", 21, [](void*) {}, nullptr, 8192);
    });
    ASSERT_TRUE(sx_sim::WentQuiet(r)) << r.message;
    const kernel_memory::Figures f = kernel_memory::Read();
    const auto stack = [&](const char* name) {
        const auto it = std::find_if(f.stacks.begin(), f.stacks.end(), [&](const auto& s) { return s.name == name; });
        EXPECT_NE(it, f.stacks.end()) << name;
        return it == f.stacks.end() ? kernel_memory::Stack{} : *it;
    };
    EXPECT_GE(stack("deep").peak, kDeepBytes);
    EXPECT_LT(stack("deep").peak, stack("deep").bytes);
    EXPECT_LT(stack("shallow").peak, kDeepBytes / 2);
    EXPECT_EQ(stack("deep").budget, 8192u * 4);
    EXPECT_NE(kernel_memory::Format(f).find("memory: stack "), std::string::npos);
}

}  // namespace
