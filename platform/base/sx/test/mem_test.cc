// Heaps and cluster pools, run on the simulated chip after the kernel's start: heap 0 in PSRAM
// and the pools 32 x 200, 64 x 200, 128 x 100, 512 x 50 and 4096 x 10.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_test.h"
#include "sxr_mem.h"

namespace {

using sx_sim::RunBoot;

const sxr_HMemHead_t& Header(void* data) { return *(static_cast<const sxr_HMemHead_t*>(data) - 1); }
u8 HeapOf(void* data) { return Header(data).H.PIdx & 0x3F; }
u32 Words(u32 size) { return (size + 24) / 4; }   // block length of a request, in words

void Free(void*& p) { _sxr_HFree(&p); }

using MemTest = KernelTest;

// A heap of its own in a test buffer, so that its layout is known block by block.
constexpr u8 kTestHeap = 2;
alignas(4) std::array<u8, 4096> g_region;

TEST_F(MemTest, LinkedBlockSurvivesOneFreeAndTheLastFreeClearsThePointer)
{
    RunBoot(chip, [] {
        auto* p = static_cast<u8*>(_sxr_HMalloc(20, SXR_POOL_IDX));
        std::memcpy(p, "kept by two holders", 20);
        sxr_Link(p);
        EXPECT_EQ(sxr_GetLink(p), 2);

        void* holder = p;
        _sxr_HFree(&holder);
        EXPECT_EQ(holder, p) << "the first free only drops a reference";
        EXPECT_EQ(sxr_GetLink(p), 1);
        EXPECT_STREQ(reinterpret_cast<char*>(p), "kept by two holders");
        EXPECT_EQ(sxr_Cluster[0].NbAllocation, 1);

        _sxr_HFree(&holder);
        EXPECT_EQ(holder, nullptr);
        EXPECT_EQ(sxr_Cluster[0].NbAllocation, 0);
    });
}

TEST_F(MemTest, BlockRecordsItsSizeCallerAndGuard)
{
    RunBoot(chip, [] {
        void* p = _sxr_HMalloc(37, 0);
        const sxr_HMemHead_t& h = Header(p);
        EXPECT_EQ(sxr_GetMemSize(p), 37);
        EXPECT_EQ(h.Size, Words(37));
        EXPECT_EQ(h.H.PIdx, 0x80);
        EXPECT_EQ(h.H.Index, SXR_MEM_ALLOCATED);
        EXPECT_EQ(static_cast<u8*>(p)[37], SXR_MEM_GUARD);
        EXPECT_NE(h.H.CallerAdd, 0u);
        _sxr_UpMemCallerAdd(p, 0x1234);
        EXPECT_EQ(h.H.CallerAdd, 0x1234u);
        Free(p);
    });
}

// Freeing in any order merges the free blocks and gives the tail back, until the heap is whole.
TEST_F(MemTest, FreeingEveryBlockInAnyOrderGivesTheHeapBackWhole)
{
    const std::vector<std::array<int, 3>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 0, 2}, {0, 2, 1}, {2, 0, 1}};
    for (const auto& order : orders) {
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2]);
        RunBoot(chip, [&] {
            _sxr_NewHeap(g_region.data(), g_region.size(), kTestHeap);
            std::array<void*, 3> blocks = {_sxr_HMalloc(100, kTestHeap), _sxr_HMalloc(60, kTestHeap),
                                           _sxr_HMalloc(200, kTestHeap)};
            for (int i : order) { Free(blocks[i]); }
            const sxr_HeapCtx_t& heap = sxr_Heap[kTestHeap];
            EXPECT_EQ(heap.Top, heap.Start);
            EXPECT_EQ(heap.CurSize, g_region.size());
            EXPECT_EQ(heap.LowestSize, g_region.size() - 4 * (Words(100) + Words(60) + Words(200)));
        });
    }
}

// A free block serving a request of W words is handed out whole when fewer than 21 words would
// remain, and split otherwise.
TEST_F(MemTest, FreeBlockIsSplitOnlyWhenTwentyOneWordsWouldRemain)
{
    constexpr u32 kRequest = 100;   // 31 words
    struct Case { const char* what; u32 freeWords; u32 handedOut; };
    const Case cases[] = {{"W + 20 words: whole", Words(kRequest) + 20, Words(kRequest) + 20},
                          {"W + 21 words: split", Words(kRequest) + 21, Words(kRequest)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunBoot(chip, [&] {
            // The heap holds exactly the free block and one block after it: no untouched tail.
            const u32 hole = c.freeWords * 4 - 24;
            _sxr_NewHeap(g_region.data(), (c.freeWords + Words(8)) * 4, kTestHeap);
            void* first = _sxr_HMalloc(hole, kTestHeap);
            void* const holeAddress = first;
            void* after = _sxr_HMalloc(8, kTestHeap);
            ASSERT_EQ(_sxr_HMalloc(1, kTestHeap), nullptr) << "the heap is full";
            Free(first);

            void* p = _sxr_HMalloc(kRequest, kTestHeap);
            ASSERT_EQ(p, holeAddress) << "first fit reuses the freed block";
            EXPECT_EQ(Header(p).Size, c.handedOut);
            EXPECT_EQ(sxr_Heap[kTestHeap].CurSize, (c.freeWords - c.handedOut) * 4);
            EXPECT_EQ(sxr_GetMemSize(p), kRequest);
            Free(p);
            Free(after);
            EXPECT_EQ(sxr_Heap[kTestHeap].Top, sxr_Heap[kTestHeap].Start);
        });
    }
}

TEST_F(MemTest, PoolRequestsGoToTheSmallestPoolThatFitsAndCountTheirBucket)
{
    struct Case { u32 size; u8 heap; u8 pool; u32 bucket; };
    const Case cases[] = {
        {1, 7, 0, 0},        // (1 - 0) x 9 / 32
        {32, 7, 0, 9},
        {33, 8, 1, 0},       // (33 - 32) x 9 / 32
        {64, 8, 1, 9},
        {300, 10, 3, 4},     // (300 - 128) x 9 / 384
        {4095, 11, 4, 8},    // (4095 - 512) x 9 / 3584
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        RunBoot(chip, [&] {
            void* p = _sxr_HMalloc(c.size, SXR_POOL_IDX);
            EXPECT_EQ(Header(p).H.PIdx, 0x80 | c.heap);
            EXPECT_EQ(sxr_Cluster[c.pool].LoadHist[c.bucket], 1);
            EXPECT_EQ(sxr_Cluster[c.pool].NbAllocation, 1);
            EXPECT_EQ(sxr_MemTracker.MemHeld[0].Add, p);
            void* const address = p;
            Free(p);
            EXPECT_EQ(sxr_Cluster[c.pool].NbAllocation, 0);
            EXPECT_EQ(sxr_MemTracker.MemFree[0].Add, address);
        });
    }
}

TEST_F(MemTest, RequestOfTheLargestPoolSizeGoesToHeapZero)
{
    RunBoot(chip, [] {
        void* p = _sxr_HMalloc(4096, SXR_POOL_IDX);
        EXPECT_EQ(Header(p).H.PIdx, 0x80);
        EXPECT_EQ(sxr_Cluster[4].NbAllocation, 0);
        Free(p);
    });
}

std::vector<u32> g_alerts;
void RecordAlert(u32 level) { g_alerts.push_back(level); }

// The 32-byte pool (6,400 bytes) holds 114 blocks of 56 bytes. The next request overflows into
// the 64-byte pool and raises the alert once; the alert is cleared by the first free made
// while the pool has 11 % free again.
TEST_F(MemTest, FullPoolOverflowsIntoTheNextAndTheAlertClearsAtElevenPercentFree)
{
    g_alerts.clear();
    RunBoot(chip, [] {
        sxr_MemoryAlertDispatchRegistration(RecordAlert);
        std::vector<void*> blocks;
        for (int i = 0; i < 114; ++i) { blocks.push_back(_sxr_HMalloc(32, SXR_POOL_IDX)); }
        for (void* p : blocks) { ASSERT_EQ(HeapOf(p), 7); }
        EXPECT_TRUE(g_alerts.empty());

        void* overflow = _sxr_HMalloc(32, SXR_POOL_IDX);
        void* another = _sxr_HMalloc(20, SXR_POOL_IDX);
        EXPECT_EQ(HeapOf(overflow), 8);
        EXPECT_EQ(HeapOf(another), 8);
        EXPECT_EQ(g_alerts, std::vector<u32>{1});
        EXPECT_EQ(sxr_MemoryAlert.ExtraAllocationCnt, 7);
        EXPECT_EQ(sxr_Cluster[0].NbAllocation, 114) << "counted by the pool that served them";
        EXPECT_EQ(sxr_Cluster[1].NbAllocation, 2);
        Free(overflow);
        Free(another);

        // 16 + 56 k bytes free after k frees: 11 % (704 bytes) is reached at k = 13, and the
        // test is made before each block is released, so the 14th free clears the alert.
        for (int k = 0; k < 13; ++k) { Free(blocks[k]); }
        EXPECT_EQ(g_alerts, std::vector<u32>{1});
        Free(blocks[13]);
        EXPECT_EQ(g_alerts, (std::vector<u32>{1, 0}));
        EXPECT_EQ(sxr_MemoryAlert.ExtraAllocationCnt, 0);
    });
}

// The 4096-byte pool (40,960 bytes) holds 9 blocks of 4,095 bytes; the next request of that
// pool goes to heap 0 and is counted by no pool.
TEST_F(MemTest, LastPoolOverflowsIntoHeapZeroAndTheCountFollows)
{
    RunBoot(chip, [] {
        std::vector<void*> blocks;
        for (int i = 0; i < 10; ++i) { blocks.push_back(_sxr_HMalloc(4095, SXR_POOL_IDX)); }
        EXPECT_EQ(HeapOf(blocks[8]), 11);
        EXPECT_EQ(Header(blocks[9]).H.PIdx, SXR_PIDX_POOL_IN_HEAP0);
        EXPECT_EQ(sxr_Cluster[4].NbAllocation, 9);
        for (void*& p : blocks) { Free(p); }
        EXPECT_EQ(sxr_Cluster[4].NbAllocation, 0);
    });
}

TEST_F(MemTest, RemainingSizeOfThePoolARequestWouldUse)
{
    RunBoot(chip, [] {
        EXPECT_EQ(sxr_GetRelativeRemainingSize(40, SXR_POOL_IDX), 100u);
        EXPECT_EQ(sxr_GetAbsoluteRemainingSize(40, SXR_POOL_IDX), 64u * 200);
        void* p = _sxr_HMalloc(40, SXR_POOL_IDX);
        EXPECT_EQ(sxr_GetAbsoluteRemainingSize(40, SXR_POOL_IDX), 64u * 200 - 4 * Words(40));
        EXPECT_EQ(sxr_GetRelativeRemainingSize(0, 8), 99u);
        Free(p);
    });
}

TEST_F(MemTest, PoolRequestThatFitsNowhereStopsTheSystem)
{
    ExpectFatal([] { for (;;) { (void)_sxr_HMalloc(4000, SXR_POOL_IDX); } }, "Out of cluster memory");
}

TEST_F(MemTest, HeapRequestThatDoesNotFitIsRefused)
{
    RunBoot(chip, [] {
        _sxr_NewHeap(g_region.data(), 256, kTestHeap);
        EXPECT_EQ(_sxr_HMalloc(256, kTestHeap), nullptr);
        void* p = _sxr_HMalloc(256 - 24, kTestHeap);
        EXPECT_NE(p, nullptr);
        EXPECT_EQ(sxr_Heap[kTestHeap].CurSize, 0u);
        Free(p);
    });
}

TEST_F(MemTest, UnalignedHeapStartIsRoundedUp)
{
    RunBoot(chip, [] {
        _sxr_NewHeap(g_region.data() + 1, 103, kTestHeap);
        EXPECT_EQ(sxr_Heap[kTestHeap].Start, g_region.data() + 4);
        EXPECT_EQ(sxr_Heap[kTestHeap].End - sxr_Heap[kTestHeap].Start, 96);
    });
}

// Each misuse stops the system with its message.
const KernelTest::FatalCase kMisuses[] = {
    {"free of NULL", [] { void* p = nullptr; _sxr_HFree(&p); }, "Free of a NULL pointer"},
    {"double free through a copy",
     [] {
         void* p = _sxr_HMalloc(10, SXR_POOL_IDX);
         void* copy = p;
         _sxr_HFree(&p);
         _sxr_HFree(&copy);
     },
     "not allocated (freed twice?)"},
    {"header overwritten",
     [] {
         void* p = _sxr_HMalloc(10, SXR_POOL_IDX);
         static_cast<sxr_HMemHead_t*>(p)[-1].H.DSize ^= 4;
         _sxr_HFree(&p);
     },
     "Bad checksum"},
    {"one byte written past the end",
     [] {
         auto* p = static_cast<u8*>(_sxr_HMalloc(10, SXR_POOL_IDX));
         p[10] = 0;
         void* v = p;
         _sxr_HFree(&v);
     },
     "Guard byte overwritten"},
    {"link of a damaged block",
     [] {
         void* p = _sxr_HMalloc(10, 0);
         static_cast<sxr_HMemHead_t*>(p)[-1].H.Link = 9;
         sxr_Link(p);
     },
     "Bad checksum"},
    {"eighth pool", [] { sxr_NewCluster(8, 2); sxr_NewCluster(16, 2); sxr_NewCluster(24, 2); }, "No room for cluster pool"},
    {"pool region of 64 KB", [] { sxr_NewCluster(1024, 64); }, "too large"},
    {"heap never created", [] { (void)_sxr_HMalloc(10, 5); }, "Out of memory"},
};

TEST_F(MemTest, MisuseStopsTheSystemWithItsMessage)
{
    ExpectEachFatal(kMisuses);
}

}  // namespace
