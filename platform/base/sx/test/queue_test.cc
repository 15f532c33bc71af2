// Generic queues: rationing of the shared pool, ordering, the two cursors and the fatal cases.
#include <string>
#include <vector>

#include "kernel_test.h"
#include "sxr_queu.h"
#include "sxs_io.h"

namespace {

using QueueTest = KernelTest;
using sx_sim::RunBoot;

// The key is stored in the pointer value itself, so the elements need no memory of their own and
// the tests never dereference them. Key 0 becomes a null pointer.
void* Item(uintptr_t key) { return reinterpret_cast<void*>(key); }
uintptr_t Key(void* data) { return reinterpret_cast<uintptr_t>(data); }

// Follows the links in the element table instead of calling the getters, so neither user's cursor
// moves and it can be used between two cursor checks.
std::vector<uintptr_t> Contents(u8 queue)
{
    std::vector<uintptr_t> keys;
    for (u16 i = sxr_QueueDesc[queue].First; i != SXR_QUEUE_NONE; i = sxr_QueueEnv[i].Next) {
        keys.push_back(Key(sxr_QueueEnv[i].Data));
    }
    return keys;
}

// Appends the keys in the order given, at normal priority, so it has to run on a started kernel
// whose shared pool is not being rationed.
u8 QueueOf(std::initializer_list<uintptr_t> keys)
{
    const u8 queue = _sxr_NewQueue("test", nullptr);
    for (uintptr_t k : keys) { EXPECT_TRUE(_sxr_QueueLast(Item(k), queue, FALSE)); }
    return queue;
}

// A normal insertion fails once more than 300 elements are in use, and keeps failing until
// fewer than 150 are; a high-priority one is never refused by the rationing.
TEST_F(QueueTest, NormalInsertionsAreRationedBetween301And150ElementsInUse)
{
    RunBoot(chip, [] {
        const u8 queue = _sxr_NewQueue("flood", nullptr);
        // The last of these insertions finds 300 elements in use, which is not yet more than 300,
        // so it still passes and brings the count to 301.
        for (int i = 0; i < 301; ++i) { ASSERT_TRUE(_sxr_QueueLast(Item(i), queue, FALSE)) << i; }
        EXPECT_EQ(g_sxQueueEnvUsed, 301);
        EXPECT_FALSE(_sxr_QueueLast(Item(1000), queue, FALSE)) << "301 in use";
        EXPECT_EQ(sxr_QueueGetLoad(queue), 301) << "the queue is unchanged";
        EXPECT_TRUE(_sxr_QueueLast(Item(1001), queue, TRUE)) << "high priority passes";
        EXPECT_TRUE(_sxr_QueueFirst(Item(1002), queue, TRUE));

        struct Step { int inUse; bool normalPasses; };
        // The two high-priority insertions left 303 in use. At 200 the count is well under 300 and
        // a normal insertion is still refused, which shows that the refusal persists; 150 and 149
        // sit on either side of the release point.
        for (Step step : {Step{200, false}, Step{150, false}, Step{149, true}}) {
            while (g_sxQueueEnvUsed > step.inUse) { (void)sxr_QueueRmvFirst(queue); }
            SCOPED_TRACE(step.inUse);
            EXPECT_EQ(_sxr_QueueLast(Item(2000), queue, FALSE), step.normalPasses ? TRUE : FALSE);
        }
        EXPECT_EQ(g_sxQueueOverload, 0);
    });
}

TEST_F(QueueTest, SortedInsertionKeepsEqualKeysInArrivalOrder)
{
    RunBoot(chip, [] {
        const u8 queue = QueueOf({});
        // TRUE while the element's key is at most the new key: a new key goes behind its equals.
        auto sort = [](void* added, void* element) -> BOOL { return (Key(element) / 10) <= (Key(added) / 10); };
        // Only the tens count as the key. 21 passes 20 (2 <= 2) and stops before 30; 11 passes 10
        // and stops before 20; 5 fails the test on the first element and becomes the head. A
        // strict comparison would put 21 in front of 20.
        for (uintptr_t k : {20, 10, 21, 30, 11, 22, 5}) { ASSERT_TRUE(_sxr_QueueSorted(Item(k), sort, queue, FALSE)); }
        EXPECT_EQ(Contents(queue), (std::vector<uintptr_t>{5, 10, 11, 20, 21, 22, 30}));
        EXPECT_EQ(Key(sxr_QueueGetCur(0, queue)), 5u) << "cursor 0 on the last element inserted";
    });
}

TEST_F(QueueTest, GetNextWrapsOnlyWithLoop)
{
    RunBoot(chip, [] {
        const u8 queue = QueueOf({1, 2});
        EXPECT_EQ(Key(sxr_QueueGetLast(0, queue)), 2u);
        EXPECT_EQ(sxr_QueueGetNext(FALSE, 0, queue), nullptr);
        EXPECT_EQ(sxr_QueueGetNext(FALSE, 0, queue), nullptr) << "stays at the end";
        // User 0 wraps from behind the end, after two calls that returned nothing; user 1 below
        // wraps straight from the last element.
        EXPECT_EQ(Key(sxr_QueueGetNext(TRUE, 0, queue)), 1u);
        EXPECT_EQ(Key(sxr_QueueGetLast(1, queue)), 2u);
        EXPECT_EQ(Key(sxr_QueueGetNext(TRUE, 1, queue)), 1u);
    });
}

TEST_F(QueueTest, LoadIsCountedAndAFreedQueueReportsNotAllocated)
{
    RunBoot(chip, [] {
        const u8 queue = QueueOf({});
        EXPECT_EQ(sxr_QueueGetLoad(queue), 0);
        EXPECT_STREQ(sxr_QueueGetName(queue), "test");
        ASSERT_TRUE(_sxr_QueueFirst(Item(1), queue, FALSE));
        EXPECT_EQ(sxr_QueueGetLoad(queue), 1);
        (void)sxr_QueueRmvLast(queue);
        // The queue has to be empty by now, since freeing one that still holds an element is
        // fatal.
        sxr_FreeQueue(queue);
        EXPECT_EQ(sxr_QueueGetLoad(queue), SXR_QUEUE_NOT_ALLOCATED);
        // A freed number is handed out again, so a number kept after the free would then address
        // the new queue.
        EXPECT_EQ(_sxr_NewQueue("again", nullptr), queue);
    });
}

// The two users walk the same queue, each with its own cursor; removals move a cursor that
// sat on the removed element to the next one.
TEST_F(QueueTest, EachUserKeepsItsOwnCursorAcrossRemovals)
{
    RunBoot(chip, [] {
        const u8 queue = QueueOf({1, 2, 3, 4, 5});
        EXPECT_EQ(Key(sxr_QueueGetFirst(0, queue)), 1u);
        EXPECT_EQ(Key(sxr_QueueGetNext(FALSE, 0, queue)), 2u);
        // A position is the number of elements in front of the cursor: 3 puts user 1 on element 4,
        // and user 0, on element 2, reads 1.
        sxr_QueueSetCurPos(3, 1, queue);
        EXPECT_EQ(sxr_QueueGetCurPos(1, queue), 3);
        EXPECT_EQ(sxr_QueueGetCurPos(0, queue), 1);

        EXPECT_EQ(Key(sxr_QueueRmvCur(queue)), 2u) << "cursor 0 was on 2";
        EXPECT_EQ(Key(sxr_QueueGetCur(0, queue)), 3u) << "and moved to 3; reading moves it on";
        EXPECT_EQ(Key(sxr_QueueRmv(Item(4), queue)), 4u);
        EXPECT_EQ(Key(sxr_QueueGetCur(1, queue)), 5u) << "user 1 was on 4";
        EXPECT_EQ(sxr_QueueGetCur(1, queue), nullptr) << "now at the end";
        // Three elements remain and all lie in front of the cursor, so the end position equals the
        // load.
        EXPECT_EQ(sxr_QueueGetCurPos(1, queue), 3);

        sxr_QueueSetCurPos(0, 1, queue);
        EXPECT_EQ(Key(sxr_QueueGetCur(1, queue)), 1u) << "position 0 is in front of the first";
        EXPECT_EQ(Contents(queue), (std::vector<uintptr_t>{1, 3, 5}));
    });
}

TEST_F(QueueTest, InsertionsPlaceCursorZeroOnTheNewElement)
{
    RunBoot(chip, [] {
        const u8 queue = QueueOf({1, 3});
        (void)sxr_QueueGetFirst(0, queue);
        ASSERT_TRUE(_sxr_QueueNext(Item(2), queue, FALSE));
        // 25 lands behind 2 only because the previous insertion moved cursor 0 from 1 to 2.
        ASSERT_TRUE(_sxr_QueueNext(Item(25), queue, FALSE));
        // Position 9 exceeds the four elements present and leaves the cursor at the end.
        sxr_QueueSetCurPos(9, 0, queue);
        ASSERT_TRUE(_sxr_QueueNext(Item(4), queue, FALSE)) << "from the end: at the tail";
        ASSERT_TRUE(_sxr_QueueFirst(Item(0), queue, FALSE));
        EXPECT_EQ(Contents(queue), (std::vector<uintptr_t>{0, 1, 2, 25, 3, 4}));
        EXPECT_EQ(sxr_QueueGetCurPos(0, queue), 0);
        EXPECT_EQ(Key(sxr_QueueGetLast(1, queue)), 4u);
    });
}

TEST_F(QueueTest, GetFindsFromTheCursorAndPurgeRemovesOneOrAll)
{
    RunBoot(chip, [] {
        const u8 queue = QueueOf({1, 2, 3, 4, 5, 6});
        auto even = [](void*, void* data) -> BOOL { return Key(data) % 2 == 0; };
        (void)sxr_QueueGetFirst(1, queue);
        EXPECT_EQ(Key(sxr_QueueGet(nullptr, even, 1, queue)), 2u);
        EXPECT_EQ(Key(sxr_QueueGet(nullptr, even, 1, queue)), 4u) << "the cursor moved past 2";
        // The search stops one past its match: 1 to 4 lie in front, so the cursor is on 5.
        EXPECT_EQ(sxr_QueueGetCurPos(1, queue), 4);

        // User 1's cursor is on 5, yet 2 is the element removed: the purge does not start from
        // that cursor.
        EXPECT_EQ(sxr_QueuePurge(nullptr, even, FALSE, queue), 1);
        EXPECT_EQ(Contents(queue), (std::vector<uintptr_t>{1, 3, 4, 5, 6}));
        EXPECT_EQ(sxr_QueuePurge(nullptr, even, TRUE, queue), 2);
        EXPECT_EQ(Contents(queue), (std::vector<uintptr_t>{1, 3, 5}));
        EXPECT_EQ(Key(sxr_QueueRmvFirst(queue)), 1u);
        EXPECT_EQ(Key(sxr_QueueGetCur(0, queue)), 3u) << "cursor 0 on the new head";
        EXPECT_EQ(Key(sxr_QueueRmvLast(queue)), 5u);
        EXPECT_EQ(sxr_QueueRmv(Item(9), queue), nullptr);
        // Six elements less three purged, the first and the last leave only 3; the failed removal
        // of 9 changes nothing.
        EXPECT_EQ(g_sxQueueEnvUsed, 1);
    });
}

TEST_F(QueueTest, RemovalAtACursorAtTheEndIsTracedAndRemovesNothing)
{
    RunBoot(chip, [] {
        const u8 queue = QueueOf({1});
        // With one element, position 1 is the end.
        sxr_QueueSetCurPos(1, 0, queue);
        EXPECT_EQ(sxr_QueueRmvCur(queue), nullptr);
        EXPECT_EQ(sxr_QueueGetLoad(queue), 1);
        EXPECT_NE(std::string(sxs_GetLastRaise()).find("at the end"), std::string::npos);
    });
}

// The lambdas capture nothing, because a FatalCase holds a plain function pointer.
const KernelTest::FatalCase kQueueMisuses[] = {
    {"241st queue",
     [] {
         for (int i = 0; i <= SXR_NB_MAX_QUEUE; ++i) { (void)_sxr_NewQueue("q", nullptr); }
     },
     "No queue left"},
    {"free of a queue holding an element", [] { sxr_FreeQueue(QueueOf({1})); }, "still holds 1 elements"},
    {"501st element",
     [] {
         const u8 queue = QueueOf({});
         // High priority is needed here: normal insertions would be refused from 301 elements in
         // use and never exhaust the pool.
         for (int i = 0; i <= SXR_NB_QUEUE_ENVELOPPE; ++i) { (void)_sxr_QueueLast(Item(i), queue, TRUE); }
     },
     "No queue element left"},
    {"insertion into a freed queue",
     [] {
         const u8 queue = QueueOf({});
         sxr_FreeQueue(queue);
         (void)_sxr_QueueLast(Item(1), queue, FALSE);
     },
     "is not allocated"},
};

TEST_F(QueueTest, MisuseStopsTheSystemWithItsMessage)
{
    // Each case gets a kernel start of its own, so the queues and elements one case uses up are
    // available again to the next.
    ExpectEachFatal(kQueueMisuses);
}

}  // namespace
