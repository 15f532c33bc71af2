// RLU's discard of queued data blocks across tasks: RLU fills "Pdch" and asks layer 1 (here a
// double of its task that stores the request and purges with layer 1's callback) to discard
// blocks, some of which were already sent; and the cell lists' removal.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "itf_l1.h"
#include "l1_ctx.h"
#include "sim_kernel.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"

namespace {

// Two tests run inside the simulated kernel. In the first, the RLU task queues blocks, posts a
// request and sleeps on its mailbox, while the layer 1 double wakes on that request, purges the
// queue and posts back the dropped ids. The mailbox waits alone order the two tasks. The second
// test needs no tasks: it removes entries from cell lists set up directly in l1_Ctx, the context
// both tests use.
constexpr u8 kRluMbx = 12;

// Zeroing the body matters: the double does not set NbId before the purge, so the count of listed
// ids starts from this zero.
void* NewMsg(u32 id, u32 simId, u32 bodyOctets)
{
    auto* msg = static_cast<u8*>(_sxr_HMalloc(sizeof(MsgHead_t) + bodyOctets, SXR_POOL_IDX));
    std::memset(msg, 0, sizeof(MsgHead_t) + bodyOctets);
    *reinterpret_cast<MsgHead_t*>(msg) = {id, simId};
    return msg;
}

template <typename T>
T* Body(void* msg) { return reinterpret_cast<T*>(static_cast<u8*>(msg) + sizeof(MsgHead_t)); }

void* DiscardableBlock(u32 id)
{
    void* block = _sxr_HMalloc(IL_MSG_DATA_START + 23, SXR_POOL_IDX);
    std::memset(block, 0, IL_MSG_DATA_START);
    il_Hdr<l1_DataReq_t>(block)->Id = id;
    return block;
}

// What layer 1 does with a discard request, as far as this test needs it.
void Layer1Double(void*)
{
    void* req = sxr_Wait(nullptr, L1_MBX);
    ASSERT_EQ(static_cast<MsgHead_t*>(req)->Id, L1_TX_DISCARD_REQ);
    // The purge callback is handed just the indication and one block, so the ids to drop reach it
    // through l1_Ctx. The pointer is cleared again before the request is freed, so it is not left
    // dangling.
    l1_Ctx.TxDiscardReq = static_cast<Msg_t*>(req);
    const u8 queue = l1_PDataQueue;
    // Sizes the indication for the worst case, every queued block listed: four blocks give room
    // for four ids, though two are used here.
    const u16 load = sxr_QueueGetLoad(queue);
    void* ind = NewMsg(L1_TX_DISCARD_IND, static_cast<MsgHead_t*>(req)->SimId,
                       sizeof(l1_PDataPurgeInd_t) + load * sizeof(u32));
    Body<l1_PDataPurgeInd_t>(ind)->QueueId = Body<l1_TxDiscardReq_t>(req)->QueueId;
    (void)sxr_QueuePurge(Body<l1_PDataPurgeInd_t>(ind), [](void* list, void* block) -> BOOL {
        return l1s_TxDiscardQueuePurge(static_cast<l1_PDataPurgeInd_t*>(list), block);
    }, TRUE, queue);
    l1_Ctx.TxDiscardReq = nullptr;
    _sxr_HFree(&req);
    sxr_Send(ind, kRluMbx, 0);
}

// Walks the queue with cursor 1 from position 0 and removes nothing, so the blocks stay queued for
// the caller to free.
std::vector<u32> QueuedIds(u8 queue)
{
    std::vector<u32> ids;
    sxr_QueueSetCurPos(0, 1, queue);
    while (void* b = sxr_QueueGetCur(1, queue)) { ids.push_back(il_Hdr<l1_DataReq_t>(b)->Id); }
    return ids;
}

TEST(L1TxDiscard, TheIndicationListsOnlyTheNamedBlocksStillQueued)
{
    sim::Board board;
    sim::Chip chip{board};
    const sim::RunResult r = sx_sim::RunKernel(chip, [] {
        for (int i = 0; i <= kRluMbx; ++i) { (void)sxr_NewMailBox(); }
        l1s_NewTxQueues();
        sx_sim::StartTask("Layer 1", 1, Layer1Double);
        sx_sim::StartTask("RLU", 40, [](void*) {
            for (u32 id : {1u, 2u, 3u, 4u}) { ASSERT_TRUE(_sxr_QueueLast(DiscardableBlock(id), l1_PDataQueue, FALSE)); }
            void* req = NewMsg(L1_TX_DISCARD_REQ, 1, sizeof(l1_TxDiscardReq_t) + 3 * sizeof(u32));
            auto* body = Body<l1_TxDiscardReq_t>(req);
            body->QueueId = l1_PDataQueue;
            body->NbId = 3;
            // The ids are out of queue order: the purge goes through 1, 2, 3, 4, so it lists 2 and
            // then 4, 9 matches nothing, and 1 and 3 stay.
            body->Id[0] = 4;
            body->Id[1] = 9;   // already sent
            body->Id[2] = 2;
            sxr_Send(req, L1_MBX, 0);

            void* ind = sxr_Wait(nullptr, kRluMbx);
            EXPECT_EQ(static_cast<MsgHead_t*>(ind)->Id, L1_TX_DISCARD_IND);
            EXPECT_EQ(static_cast<MsgHead_t*>(ind)->SimId, 1u) << "the answer names the request's SIM";
            const auto* list = Body<l1_PDataPurgeInd_t>(ind);
            EXPECT_EQ(list->QueueId, l1_PDataQueue);
            ASSERT_EQ(list->NbId, 2);
            EXPECT_EQ(list->Id[0], 2u) << "in queue order";
            EXPECT_EQ(list->Id[1], 4u);
            EXPECT_EQ(QueuedIds(l1_PDataQueue), (std::vector<u32>{1, 3}));
            _sxr_HFree(&ind);
            while (void* b = sxr_QueueRmvFirst(l1_PDataQueue)) { _sxr_HFree(&b); }
        });
    });
    EXPECT_TRUE(sx_sim::WentQuiet(r)) << r.message;
}

TEST(L1CellLists, RemovingAListedCellRewindsThatListOnly)
{
    sim::Board board;
    sim::Chip chip{board};
    const sim::RunResult r = sx_sim::RunBoot(chip, [] {
        l1_Ctx = {};
        l1_Ctx.CellList[1][L1_NEAR_CELLS] = _sxr_NewQueue("L1 near cells list.", nullptr);
        l1_Ctx.CellList[1][L1_OLD_CELLS] = _sxr_NewQueue("L1 old cells list.", nullptr);
        const u8 near = l1_Ctx.CellList[1][L1_NEAR_CELLS];
        // Plain ints can stand for cells as long as the calls below use their addresses and do not
        // read through them.
        static int cells[3];
        for (int& c : cells) { ASSERT_TRUE(_sxr_QueueLast(&c, near, FALSE)); }
        // Cursor 0 starts at 2 so that a rewind shows: the failed removal must leave it there, the
        // successful one returns it to 0.
        sxr_QueueSetCurPos(2, 0, near);

        EXPECT_EQ(l1s_QueueRmv(&cells[0], L1_OLD_CELLS, 1), nullptr) << "not in that list";
        EXPECT_EQ(sxr_QueueGetCurPos(0, near), 2);
        EXPECT_EQ(l1s_QueueRmv(&cells[1], L1_NEAR_CELLS, 1), &cells[1]);
        EXPECT_EQ(sxr_QueueGetCurPos(0, near), 0);
        EXPECT_EQ(sxr_QueueGetLoad(near), 2);
        EXPECT_EQ(sxr_QueuePurge(nullptr, [](void*, void* c) -> BOOL {
            return l1s_CellListPurge(0, static_cast<l1_Cell_t*>(c));
        }, TRUE, near), 2);
    });
    EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

}  // namespace
