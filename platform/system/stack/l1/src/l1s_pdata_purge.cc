// The pending purges and discards of the uplink data queue ("Pdch"): RLU's discard requests,
// answered with L1_TX_DISCARD_IND listing what was still queued, and the MAC's purge, answered
// with L1_PDATA_PURGE_IND listing every block dropped.
#include <cstring>

#include "hal_critical_section.h"
#include "l1_packet.h"
#include "l1_sync_internal.h"
#include "msg_head.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"

using namespace l1sync;

namespace {

constexpr u8 kRluMbx = 12;

BOOL discardOne(void* list, void* block)
{
    return l1s_TxDiscardQueuePurge(static_cast<l1_PDataPurgeInd_t*>(list), block);
}

BOOL purgeOne(void* list, void* block) { return l1s_PDataQueuePurge(static_cast<l1_PDataPurgeInd_t*>(list), block); }

u32 purgeSim()
{
    return l1_Ctx.TBFCtx != nullptr ? l1_Ctx.TBFCtx->SimId : 0;
}

// Sized for the worst case, one u32 per block now queued: a load of 5 adds 20 bytes to the fixed
// part.
void* newList(u32 id, u32 sim, u8 queue)
{
    const u16 load = sxr_QueueGetLoad(queue);
    void* ind = NewMsg(id, sim, sizeof(l1_PDataPurgeInd_t) + load * sizeof(u32));
    MsgBody<l1_PDataPurgeInd_t>(ind)->QueueId = queue;
    return ind;
}

}  // namespace

extern "C" void l1s_PDataQueuePurgeReq(void)
{
    // Serves the current discard request, then the one promoted from NextTxDiscardReq, until the
    // slot is empty.
    for (;;) {
        Msg_t* req = nullptr;
        {
            CriticalSection cs;
            req = l1_Ctx.TxDiscardReq;
        }
        if (req == nullptr) { break; }
        const auto* body = reinterpret_cast<const l1_TxDiscardReq_t*>(reinterpret_cast<const u8*>(req) + sizeof(MsgHead_t));
        const u32 sim = reinterpret_cast<const MsgHead_t*>(req)->SimId;
        const u8 queue = body->QueueId;
        void* ind = newList(L1_TX_DISCARD_IND, sim, queue);
        // An empty queue skips the purge, yet the indication still goes out, so the request gets
        // its answer.
        if (sxr_QueueGetLoad(queue) != 0) { (void)sxr_QueuePurge(MsgBody<l1_PDataPurgeInd_t>(ind), discardOne, TRUE, queue); }
        sxr_Send(ind, kRluMbx, 0);
        void* block = req;
        CriticalSection cs;
        // The slot moves on before the old request is freed, under one lock, so it does not point
        // at a freed block.
        l1_Ctx.TxDiscardReq = l1_Ctx.NextTxDiscardReq;
        l1_Ctx.NextTxDiscardReq = nullptr;
        _sxr_HFree(&block);
    }
    // Bit 0 alone asks for the purge and its indication; with other bits set, the word is just
    // cleared below.
    if (l1_Ctx.PDataPurgeReq & 1u) {
        void* ind = newList(L1_PDATA_PURGE_IND, purgeSim(), l1_PDataQueue);
        (void)sxr_QueuePurge(MsgBody<l1_PDataPurgeInd_t>(ind), purgeOne, TRUE, l1_PDataQueue);
        sxr_Send(ind, kRluMbx, 0);
    }
    CriticalSection cs;
    // Cleared after the purge, because prepareUplink in the PDCH job encodes no data blocks while
    // bit 0 is set.
    l1_Ctx.PDataPurgeReq = 0;
}
