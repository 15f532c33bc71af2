// User clusters: fixed-block pools with free lists, as the OS layer uses them.
#include <vector>

#include "kernel_test.h"
#include "sxr_mem.h"

namespace {

using UsrClusterTest = KernelTest;

// Classes of 16, 64 and 256 bytes with 2, 1 and 1 blocks.
void CreateClasses()
{
    sxr_NewUsrCluster(16, 2, 0);
    sxr_NewUsrCluster(64, 1, 0);
    sxr_NewUsrCluster(256, 1, 0);
}

// The header lies directly before the user data, so stepping back one header reaches it; PIdx is
// then the index of the class, counted in order of creation from 0.
u8 ClassOf(void* data) { return (static_cast<sxr_HMemHead_t*>(data) - 1)->H.PIdx; }

TEST_F(UsrClusterTest, FullClassFallsThroughToTheNextLargerAndThenToNull)
{
    sx_sim::RunBoot(chip, [] {
        CreateClasses();
        EXPECT_EQ(sxr_UsrCluster[0].AlignSize, 40) << "(16 + 24) rounded down to words";
        std::vector<void*> taken;
        // Class 0 has two blocks, so the first two requests for 10 bytes stay there; the third
        // moves on to class 1 (64 bytes) and the fourth to class 2 (256 bytes).
        for (u8 expected : {0, 0, 1, 2}) {
            void* p = sxr_UsrMalloc(10);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(ClassOf(p), expected);
            EXPECT_EQ(sxr_GetMemSize(p), 10);
            // The guard follows the requested size, not the class size: a 10-byte request in a
            // 16-byte block has it at offset 10, so an overrun of a single byte already hits it.
            EXPECT_EQ(static_cast<u8*>(p)[10], SXR_MEM_GUARD);
            taken.push_back(p);
        }
        EXPECT_EQ(sxr_UsrMalloc(10), nullptr) << "every class that fits is empty";
        EXPECT_EQ(sxr_UsrMalloc(257), nullptr) << "larger than the largest class";
        EXPECT_EQ(sxr_UsrCluster[0].NbAllocation, 2);

        _sxr_UsrFree(&taken[1]);
        EXPECT_EQ(taken[1], nullptr);
        EXPECT_EQ(sxr_UsrCluster[0].NbAllocation, 1);
        // 16 bytes still fit class 0 exactly, and the block just freed is the only one free in the
        // three classes.
        void* again = sxr_UsrMalloc(16);
        EXPECT_EQ(ClassOf(again), 0) << "the freed block heads its class's free list";
    });
}

// Regression: a class of no block had block 0 at the head of its free list.
TEST_F(UsrClusterTest, ClassWithoutBlocksHandsOutNothing)
{
    sx_sim::RunBoot(chip, [] {
        // The empty class comes first and is large enough for 8 bytes, so the search meets it
        // before class 1, whose single block serves one request.
        sxr_NewUsrCluster(16, 0, 0);
        sxr_NewUsrCluster(32, 1, 0);
        EXPECT_EQ(ClassOf(sxr_UsrMalloc(8)), 1);
        EXPECT_EQ(sxr_UsrMalloc(8), nullptr);
    });
}

TEST_F(UsrClusterTest, LinkedBlockIsFreedByItsLastHolder)
{
    sx_sim::RunBoot(chip, [] {
        CreateClasses();
        // 30 bytes exceed class 0, hence the counts of class 1 below. The link adds a second
        // holder: the first free only gives that up, leaving pointer and count alone, and the
        // second returns the block.
        void* p = sxr_UsrMalloc(30);
        sxr_Link(p);
        void* holder = p;
        _sxr_UsrFree(&holder);
        EXPECT_EQ(holder, p);
        EXPECT_EQ(sxr_UsrCluster[1].NbAllocation, 1);
        _sxr_UsrFree(&holder);
        EXPECT_EQ(holder, nullptr);
        EXPECT_EQ(sxr_UsrCluster[1].NbAllocation, 0);
        // Only holder was cleared, so p still leads to the header, where the free has left its
        // mark in place of a caller.
        EXPECT_EQ((static_cast<sxr_HMemHead_t*>(p) - 1)->H.CallerAdd, SXR_USR_FREE_CALLER);
    });
}

TEST_F(UsrClusterTest, HeapBlockGivenToTheUserFreeGoesBackToItsHeap)
{
    sx_sim::RunBoot(chip, [] {
        void* p = _sxr_HMalloc(100, 0);
        // Read after the allocation, so that any growth seen later comes from the free alone.
        const u32 free = sxr_Heap[0].CurSize;
        _sxr_UsrFree(&p);
        EXPECT_EQ(p, nullptr);
        EXPECT_GT(sxr_Heap[0].CurSize, free);
    });
}

// Each entry holds a name, the misuse and a part of the expected message. In the 64 KB case a
// block takes 1000 + 24 = 1024 bytes, and 64 of them make 65536.
const KernelTest::FatalCase kUsrClusterMisuses[] = {
    // Regression: freeing a block twice put it on the free list twice.
    {"double free through a copy",
     [] {
         CreateClasses();
         void* p = sxr_UsrMalloc(10);
         // The first free sets p to null, so only a copy still carries the old address into the
         // second.
         void* copy = p;
         _sxr_UsrFree(&p);
         _sxr_UsrFree(&copy);
     },
     "not allocated (freed twice?)"},
    {"one byte written past the end",
     [] {
         CreateClasses();
         auto* p = static_cast<u8*>(sxr_UsrMalloc(10));
         // Offset 10 is the guard of a 10-byte request; the damage is noticed when the block is
         // freed.
         p[10] = 0;
         void* v = p;
         _sxr_UsrFree(&v);
     },
     "Guard byte overwritten"},
    {"more blocks than block numbers", [] { sxr_NewUsrCluster(8, 256, 0); }, "at most 255"},
    {"33rd user cluster",
     [] {
         // The <= makes one call more than the table has places, and that last call must fail.
         for (int i = 0; i <= SXR_NB_MAX_USR_CLUSTER; ++i) { sxr_NewUsrCluster(8, 1, 0); }
     },
     "No room for user cluster"},
    {"region of 64 KB", [] { sxr_NewUsrCluster(1000, 64, 0); }, "too large"},
};

TEST_F(UsrClusterTest, MisuseStopsTheSystemWithItsMessage)
{
    ExpectEachFatal(kUsrClusterMisuses);
}

}  // namespace
