// Layer 1's transmit queues as their producers see them: created by name, emptied through the
// purge callbacks, which free every block and list the purged data blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "itf_l1.h"
#include "sim_kernel.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace {

// Queues three data blocks during a simulated boot, purges them through layer 1's callback and
// checks both the list of ids and the reference counts. The queues must be created first, since
// their ids are globals filled in by that call. The block built here has its header zeroed, while
// its 23 data octets stay unset.
void* DataBlock(u32 id)
{
    void* block = _sxr_HMalloc(IL_MSG_DATA_START + 23, SXR_POOL_IDX);
    std::memset(block, 0, IL_MSG_DATA_START);
    il_Hdr<l1_DataReq_t>(block)->Id = id;
    return block;
}

TEST(L1TxQueues, PurgesFreeEveryBlockAndListThePurgedDataBlocks)
{
    sim::Board board;
    sim::Chip chip{board};
    const sim::RunResult r = sx_sim::RunBoot(chip, [] {
        l1s_NewTxQueues();
        EXPECT_STREQ(sxr_QueueGetName(l1_Sapi0FacchQueue), "Sapi0 Facch");
        EXPECT_STREQ(sxr_QueueGetName(l1_Sapi3Queue), "Sapi3");
        EXPECT_STREQ(sxr_QueueGetName(l1_PCtrlQueue), "Pacch");
        EXPECT_STREQ(sxr_QueueGetName(l1_PDataQueue), "Pdch");
        EXPECT_STREQ(sxr_QueueGetName(l1_CsdQueue), "Csd");
        EXPECT_EQ(l1_Sapi0SacchPtr, nullptr);

        // The first and third blocks share an id, which must be listed twice, and 0x20014 needs
        // more than 16 bits, so a shortened id would show.
        void* blocks[3] = {DataBlock(0x20014), DataBlock(7), DataBlock(0x20014)};
        for (void* b : blocks) { ASSERT_TRUE(_sxr_QueueLast(b, l1_PDataQueue, FALSE)); }
        // The count goes from 1 to 2 here and back to 1 in the purge, so the block can still be
        // inspected afterwards; the direct l1s_QueuePurge call then releases that last reference.
        sxr_Link(blocks[1]);   // a second holder keeps this one alive
        alignas(4) u8 indBytes[sizeof(l1_PDataPurgeInd_t) + 3 * sizeof(u32)] = {};
        auto* ind = reinterpret_cast<l1_PDataPurgeInd_t*>(indBytes);
        const u16 purged = sxr_QueuePurge(ind, [](void* list, void* block) -> BOOL {
            return l1s_PDataQueuePurge(static_cast<l1_PDataPurgeInd_t*>(list), block);
        }, TRUE, l1_PDataQueue);
        EXPECT_EQ(purged, 3);
        ASSERT_EQ(ind->NbId, 3);
        EXPECT_EQ(ind->Id[0], 0x20014u);
        EXPECT_EQ(ind->Id[1], 7u);
        EXPECT_EQ(ind->Id[2], 0x20014u);
        EXPECT_EQ(sxr_GetLink(blocks[1]), 1) << "only the queue's reference was released";
        EXPECT_EQ(l1s_QueuePurge(0, blocks[1]), 1);
        EXPECT_EQ(sxr_QueueGetLoad(l1_PDataQueue), 0);
    });
    EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
}

}  // namespace
