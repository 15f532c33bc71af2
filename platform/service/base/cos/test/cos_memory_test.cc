// The OS layer's heaps and user clusters.
#include <cstring>

#include "cos_support.h"
#include "sxr_mem.h"

namespace {

using cos_test::CosTest;
using CosMemoryTest = CosTest;

// The allocator's header lies directly in front of the caller's bytes, so stepping back one record
// from the block's address reaches it. p must be a live block, never null.
const sxr_HMemHead_t& Header(void* p) { return *(static_cast<sxr_HMemHead_t*>(p) - 1); }
// The user cluster a block came from, or 0x80 | heap for a heap block.
u8 Owner(void* p) { return Header(p).H.PIdx; }
// Matches the class size exactly rather than finding the class that fits: a 50-byte request is
// looked up as ClusterServing(52). Where several classes share a size the first index is returned,
// and 0xFF means there is none.
u8 ClusterServing(u16 size)
{
    for (u8 c = 0; c < sxr_NbUsrCluster; ++c) {
        if (sxr_UsrCluster[c].Size == size) { return c; }
    }
    return 0xFF;
}

TEST_F(CosMemoryTest, AllocationsTakeTheSmallestClusterWithAFreeBlockThenTheHeap)
{
    RunQuiet([] {
        void* p = COS_Malloc(50, 0);
        EXPECT_EQ(Owner(p), ClusterServing(52));
        // Exhaust the 52-byte class: the next request goes to the 100-byte one.
        const u8 class52 = ClusterServing(52);
        std::vector<void*> held{p};
        // FirstCluster reads 0xFF once the class has no free block left. Each block is kept in
        // held so that it can be given back below.
        while (sxr_UsrCluster[class52].FirstCluster != 0xFF) { held.push_back(COS_Malloc(52, 0)); }
        // The heap id differs from the first request's, yet a small size is still served from the
        // clusters.
        void* q = COS_Malloc(50, 2);
        EXPECT_EQ(Owner(q), ClusterServing(100));
        void* big = COS_Malloc(2000, 1);
        EXPECT_EQ(Owner(big), SXR_PIDX_HEAP | COS_HEAP_COS) << "above the largest class: heap 3";
        // held already contains p, so the two extra blocks are q and big.
        EXPECT_EQ(g_CosMallocNum, held.size() + 2);
        for (void* h : held) { EXPECT_TRUE(COS_Free(h)); }
        EXPECT_TRUE(COS_Free(q));
        EXPECT_TRUE(COS_Free(big));
        EXPECT_EQ(g_CosMallocNum, 0u);
        EXPECT_EQ(sxr_UsrCluster[class52].NbAllocation, 0);
    });
}

TEST_F(CosMemoryTest, WhatIsNotTheOsLayersIsNeitherServedNorFreed)
{
    RunQuiet([] {
        EXPECT_EQ(COS_Malloc(10, 3), nullptr) << "heap id 3";
        // A request for the heap's entire size leaves no room for the block's own header.
        EXPECT_EQ(COS_Malloc(cos_test::kCosHeapBytes, 0), nullptr);
        EXPECT_EQ(CSW_Malloc(cos_test::kCswHeapBytes), nullptr);
        void* message = Stack_MsgMalloc(40);
        EXPECT_FALSE(COS_Free(message)) << "a stack message";
        // The refused free must not touch the link count, or the Stack_MsgFree that follows would
        // not find the message as its owner left it.
        EXPECT_EQ(sxr_GetLink(message), 1) << "left alone";
        EXPECT_TRUE(Stack_MsgFree(message));
        EXPECT_FALSE(COS_Free(nullptr));
        void* framework = CSW_Malloc(100);
        EXPECT_EQ(Owner(framework), SXR_PIDX_HEAP | COS_HEAP_CSW);
        EXPECT_TRUE(COS_Free(framework)) << "the framework heap's blocks are freed too";
        EXPECT_EQ(g_CswMallocNum, 0u);
    });
}

TEST_F(CosMemoryTest, ReallocKeepsTheContentsAndTheOldBlockWhenNoNewOneComes)
{
    RunQuiet([] {
        // With no old block, a reallocation is a plain allocation.
        auto* p = static_cast<char*>(COS_Realloc(nullptr, 20));
        // The text fills the 20 bytes exactly and has no terminator, hence memcmp rather than a
        // string comparison.
        std::memcpy(p, "twenty bytes of text", 20);
        // Cut to 16 bits, 90000 would become 24464, so the size has to travel in full width.
        auto* larger = static_cast<char*>(COS_Realloc(p, 90000));   // beyond 16-bit sizes
        ASSERT_NE(larger, nullptr);
        EXPECT_EQ(std::memcmp(larger, "twenty bytes of text", 20), 0);
        auto* smaller = static_cast<char*>(COS_Realloc(larger, 6));
        EXPECT_EQ(std::memcmp(smaller, "twenty", 6), 0);
        EXPECT_EQ(COS_Realloc(smaller, cos_test::kCosHeapBytes), nullptr);
        EXPECT_EQ(std::memcmp(smaller, "twenty", 6), 0) << "the old block is still the caller's";
        // Size 0 frees the block and returns null. The count of 0 that follows also shows that
        // both earlier moves released the block they left.
        EXPECT_EQ(COS_Realloc(smaller, 0), nullptr);
        EXPECT_EQ(g_CosMallocNum, 0u);
    });
}

TEST_F(CosMemoryTest, UsageIsReportedForTheTwoHeapsOnly)
{
    RunQuiet([] {
        COS_HEAP_STATUS status{};
        EXPECT_EQ(COS_GetHeapUsageStatus(&status, COS_HEAP_CSW), 0u);
        EXPECT_EQ(status.nTotalSize, cos_test::kCswHeapBytes);
        // Measured as a difference, because the heap may already be partly used when the test
        // starts. The growth may exceed 1000 bytes, as a block costs more than its payload.
        const UINT32 before = status.nUsedSize;
        void* p = CSW_Malloc(1000);
        EXPECT_EQ(COS_GetHeapUsageStatus(&status, COS_HEAP_CSW), 0u);
        EXPECT_GE(status.nUsedSize - before, 1000u);
        EXPECT_TRUE(CSW_Free(p));
        // 1 is accepted as a heap id by COS_Malloc, but it is not an index for the usage status.
        EXPECT_EQ(COS_GetHeapUsageStatus(&status, 1), COS_HEAP_STATUS_BAD_INDEX);
    });
}

struct ClusterCase {
    const char* what;
    UINT32 cosHeap;
    // Total over every class of 528 bytes, not the size of one: 200 blocks need at least two
    // classes when each holds at most 100.
    u16 blocks528;
};
// The 400-block case needs more than heap 0 holds: the computation is checked where it is made.
const ClusterCase kClusterCases[] = {
    {"both heaps one byte below 1,433,601 bytes", 1433600 - cos_test::kCswHeapBytes, 150},
    {"both heaps at 1,433,601 bytes", 1433601 - cos_test::kCswHeapBytes, 200},
    {"the configuration of this system", cos_test::kCosHeapBytes, 200},
};

TEST_F(CosMemoryTest, The528ByteClassFollowsTheHeapSizesInClustersOfAtMost100)
{
    for (const ClusterCase& c : kClusterCases) {
        SCOPED_TRACE(c.what);
        // Has to be set before the run, since the start copies the sizes from here when it makes
        // the heaps.
        cos_test::g_heapSizes.cosHeapSize = c.cosHeap;
        // Nothing to set up: the start itself lays out the clusters, and the table is read after
        // the run.
        RunQuiet([] {});
        u32 blocks = 0;
        for (u8 i = 0; i < sxr_NbUsrCluster; ++i) {
            if (sxr_UsrCluster[i].Size != 528) { continue; }
            EXPECT_LE(sxr_UsrCluster[i].NbCluster, 100);
            blocks += sxr_UsrCluster[i].NbCluster;
        }
        EXPECT_EQ(blocks, c.blocks528);
    }
}

BOOL g_madeWithoutSizes;

// Does without the fixture, whose Run installs a source of heap sizes on every start.
TEST(CosHeapStart, WithoutHeapSizesHandedDownNoHeapIsMade)
{
    sim::Board board;
    sim::Chip chip(board);
    (void)sx_sim::RunKernel(chip, [] {
        COS_SetHeapSizeSource(nullptr);
        g_madeWithoutSizes = csw_MemIint();
    }, sim::Seconds(1));
    EXPECT_FALSE(g_madeWithoutSizes);
}

}  // namespace
