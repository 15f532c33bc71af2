// The N-PDU numbers of a routing area update with SNDCP: the network's receive numbers go to
// SNDCP at the head of its mailbox, and MM waits in a mailbox of its own for SNDCP's, bounded in
// time. Anything else arriving there, or nothing, ends the exchange as a failure the update
// goes on without: never a stop.
#include <algorithm>
#include <cstring>

#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "mmp_relay.h"
#include "msg_head.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

extern "C" const OutEvtDsc_t mm_OMmpSequenceInd{MMP_SEQUENCE_IND, MM_OUT_HEAD, sizeof(mmp_SequenceInd_t),
                                                "MMP_SEQUENCE_IND"};

namespace {

constexpr u32 kGuardId = 0x4005FF01u;   // the bound of the exchange, posted to its mailbox
u8 g_mbx = 0xFF;

// The exchange's mailbox, made once and kept, so that an answer coming too late lands in a
// mailbox that still exists; emptied of such stale answers before each exchange.
u8 Mailbox()
{
    if (g_mbx == 0xFF) { g_mbx = sxr_NewMailBox(); }
    u32 evt[4];
    while (sxr_SbxHot(g_mbx)) {
        void* stale = sxr_Wait(evt, g_mbx);
        if (stale != nullptr) { _sxr_HFree(&stale); }
    }
    return g_mbx;
}

}  // namespace

extern "C" bool mmp_SequenceExchange(const mmp_NpduElmt_t* List, u8 NbItems, mmp_SequenceRsp_t* Rsp)
{
    if (NbItems > MMP_NPDU_LIST_LEN) {
        sxs_fprintf(MM_TRC_ERR, "MM: %u N-PDU numbers, the first %u given to SNDCP", NbItems, MMP_NPDU_LIST_LEN);
        NbItems = MMP_NPDU_LIST_LEN;
    }
    const u8 mbx = Mailbox();
    if (!mmp_PrepMsg(&mm_OMmpSequenceInd, 0)) { return false; }
    auto* ind = reinterpret_cast<mmp_SequenceInd_t*>(mm_OutBody());
    ind->MbxRsp = mbx;
    ind->NbItems = NbItems;
    std::copy_n(List, NbItems, ind->NpduList);
    mm_SendMsg(MM_SND_MBX);
    sxs_StartTimer(MMP_SEQUENCE_BOUND, kGuardId, nullptr, FALSE, mbx);
    u32 evt[4];
    void* got = sxr_Wait(evt, mbx);
    (void)sxs_StopTimer(kGuardId, nullptr, mbx);
    if (got == nullptr) {
        sxs_fprintf(MM_TRC_ERR, "MM: no MMP_SEQUENCE_RSP from SNDCP");
        return false;
    }
    const auto* head = static_cast<const MsgHead_t*>(got);
    const auto* rsp = reinterpret_cast<const mmp_SequenceRsp_t*>(head + 1);
    const bool ok = sxr_GetMemSize(got) >= sizeof(MsgHead_t) + sizeof(mmp_SequenceRsp_t) && head->Id == MMP_SEQUENCE_RSP &&
                    rsp->NbItems <= MMP_NPDU_LIST_LEN;
    if (ok) {
        *Rsp = *rsp;
    } else {
        sxs_fprintf(MM_TRC_ERR, "MM: 0x%lx instead of MMP_SEQUENCE_RSP", static_cast<unsigned long>(head->Id));
    }
    _sxr_HFree(&got);
    return ok;
}
