// The hand-over of one event to the two machines of a SIM, and the saved-event queue that keeps
// them out of each other's way: while one machine runs a procedure, the other's events wait in
// the SIM's "SavedMsgQ" and run when the busy machine returns to an idle state.
#include <cstring>

#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "msg_head.h"
#include "rr_evt.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxs_task.h"

namespace {

constexpr u8 kCauseNotCompatible = 98;   // message not compatible with the protocol state
constexpr u8 kDomainCs = 1;
bool g_inBackInact;

const MsgHead_t* Head(void* item) { return static_cast<const MsgHead_t*>(item); }
bool IsTimerItem(void* item) { return (Head(item)->Id & SXS_TASK_TIMER_BIT) != 0; }

// The position of the first saved item with identifier id, or -1.
int PositionOf(u8 queue, u32 id)
{
    int pos = 0;
    for (void* item = sxr_QueueGetFirst(0, queue); item != nullptr; item = sxr_QueueGetNext(FALSE, 0, queue), ++pos) {
        if ((Head(item)->Id & MM_TIMER_SIM_MASK) == id) { return pos; }
    }
    return -1;
}

// _sxr_QueueSorted inserts before the first element for which this is FALSE: the first
// g_skip elements stay ahead.
int g_skip;
BOOL SkipFirst(void*, void*) { return g_skip-- > 0 ? TRUE : FALSE; }

void Insert(void* item, u8 queue, int before)
{
    g_skip = before;
    const BOOL ok = before <= 0 ? _sxr_QueueFirst(item, queue, TRUE) : _sxr_QueueSorted(item, SkipFirst, queue, TRUE);
    if (!ok) {
        sxs_fprintf(MM_TRC_ERR, "MM: 0x%lx not saved, no queue element", static_cast<unsigned long>(Head(item)->Id));
        _sxr_HFree(&item);
    }
}

// A CS machine waiting for its RR connection keeps the request it sent, so that it can send it
// again after a cell change (an IMSI detach sends none). Without it the machine could wait for
// ever: the attempt is traced and released, and RR's release indication brings it back.
void CheckWaitingCsMachine()
{
    mm_Ctxt_t& ctx = *pMMCtx;
    if ((mmc_Fsm[ctx.SimId].CurState & FSM_STATE_MASK) != MMC_WRRCX || ctx.mmcCtx.InitialMsg != nullptr ||
        ctx.mmcCtx.CurProc == MMC_PROC_DETACH) {
        return;
    }
    sxs_fprintf(MM_TRC_ERR, "MM SIM %lu: WRRCX without its initial message, proc 0x%x: connection released",
                static_cast<unsigned long>(ctx.SimId), ctx.mmcCtx.CurProc);
    if (!mmc_PrepMsg(&mm_ORrAbortReq, false, 0)) { return; }
    mm_OutBody()[0] = kDomainCs;
    mm_SendMsg(MM_RR_MBX);
}

// Runs the event on one machine of the SIM unless the sibling runs a procedure (then it is
// saved); an air message no transition takes is answered with STATUS 98.
void RunOn(Fsm_t& fsm, u16 takes, u8 siblingBusy, void (*sendStatus)(u8))
{
    mm_Ctxt_t& ctx = *pMMCtx;
    const InEvtDsc_t* dsc = ctx.IEvtDsc;
    if ((dsc->Flags & takes) == 0) { return; }
    if ((ctx.mmActif & siblingBusy) != 0) {
        mm_SaveIEvt(dsc->Id);
    } else if (!fsm_Run(&fsm, dsc) && (dsc->Flags & MM_IN_AIR) != 0) {
        sxs_fprintf(MM_TRC_ERR, "MM: %s not expected in this state, STATUS 98", dsc->Name);
        sendStatus(kCauseNotCompatible);
    }
}

}  // namespace

extern "C" void mm_mmcHandleEvt(void)
{
    RunOn(mmc_Fsm[pMMCtx->SimId], MM_IN_MMC, MM_ACTIF_MMP, mmc_SendMmStatus);
    CheckWaitingCsMachine();
}

extern "C" void mm_mmpHandleEvt(void) { RunOn(mmp_Fsm[pMMCtx->SimId], MM_IN_MMP, MM_ACTIF_MMC, mmp_SendGmmStatus); }

extern "C" void mm_HandleEvt(void)
{
    // In network mode I (NMO 0) the GPRS machine coordinates the combined procedures: it goes first.
    if (pMMCtx->CellInd.NMO != 0) {
        mm_mmcHandleEvt();
        if (pMMCtx->IEvtDsc != nullptr) { mm_mmpHandleEvt(); }
    } else {
        mm_mmpHandleEvt();
        if (pMMCtx->IEvtDsc != nullptr) { mm_mmcHandleEvt(); }
    }
}

extern "C" void mm_SaveIEvt(u32 EvtId)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    const u8 queue = ctx.SavedMsgQ;
    void* item = nullptr;
    if (ctx.IMsg == nullptr) {
        auto* timer = static_cast<MsgHead_t*>(_sxr_HMalloc(sizeof(MsgHead_t), SXR_POOL_IDX));
        if (timer == nullptr) {
            sxs_fprintf(MM_TRC_ERR, "MM: 0x%lx not saved, no memory", static_cast<unsigned long>(EvtId));
            return;
        }
        *timer = {mm_TimerIdForSim(EvtId, ctx.SimId), 0};
        item = timer;
    } else {
        item = ctx.IMsg;
        sxr_Link(item);   // the dispatch frees its own reference
    }
    sxs_fprintf(MM_TRC_MMC, "MM: %s saved, Actif 0x%x", ctx.IEvtDsc != nullptr ? ctx.IEvtDsc->Name : "?", ctx.mmActif);

    if (EvtId == RR_CELL_IND) {
        // Only the newest cell matters, and only to a CS machine that waits for GPRS.
        if ((ctx.mmActif & MM_ACTIF_MMP) == 0) {
            _sxr_HFree(&item);
            return;
        }
        void* first = sxr_QueueGetFirst(0, queue);
        if (first != nullptr && Head(first)->Id == RR_CELL_IND) {
            (void)sxr_QueueRmvFirst(queue);
            _sxr_HFree(&first);
        }
        Insert(item, queue, 0);
        return;
    }
    // During the switch-off no CS request is served (the CS machine refuses it once it is its
    // turn): the GPRS machine's power-off detach must not give way to it.
    const bool urgent = !ctx.SwitchingOff &&
                        (EvtId == MM_ESTAB_REQ || EvtId == MM_REESTAB_REQ || EvtId == MMC_SELF_PAGING);
    if (urgent && (ctx.mmActif & MM_ACTIF_MMC) == 0) {
        // A CS request goes ahead of what waits, behind a request already saved, and the GPRS
        // procedure is asked to give way.
        const int pos = PositionOf(queue, MM_ESTAB_REQ);
        Insert(item, queue, pos < 2 ? 0 : pos);
        const InEvtDsc_t* saved = ctx.IEvtDsc;
        for (int round = 0; round < 2 && (ctx.mmActif & MM_ACTIF_MMC) == 0; ++round) {
            ctx.IEvtDsc = &mmp_AbortProcEvt;
            (void)fsm_Run(&mmp_Fsm[ctx.SimId], &mmp_AbortProcEvt);
        }
        ctx.IEvtDsc = saved;
        return;
    }
    if (!_sxr_QueueLast(item, queue, TRUE)) {
        sxs_fprintf(MM_TRC_ERR, "MM: 0x%lx not saved, no queue element", static_cast<unsigned long>(EvtId));
        _sxr_HFree(&item);
    }
}

extern "C" void mm_BackInact(u8 ActiveEntity)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    if (g_inBackInact || (ctx.mmActif & ActiveEntity) == 0) { return; }
    g_inBackInact = true;
    ctx.mmActif &= static_cast<u8>(~ActiveEntity);
    Msg_t* const savedMsg = ctx.IMsg;
    const u8 savedFlags = ctx.Flags;
    const InEvtDsc_t* const savedDsc = ctx.IEvtDsc;
    ctx.Flags &= static_cast<u8>(~MM_FLAG_KEEP_MSG);
    // The machine that was waiting takes what was saved for it.
    const bool toGmm = (ActiveEntity & MM_ACTIF_MMC) != 0;
    // What the machines save again while this runs waits for the next replay.
    for (u16 left = sxr_QueueGetLoad(ctx.SavedMsgQ); left > 0 && sxr_QueueGetLoad(ctx.SavedMsgQ) != 0; --left) {
        void* item = sxr_QueueRmvFirst(ctx.SavedMsgQ);
        const bool timer = IsTimerItem(item);
        ctx.IMsg = timer ? nullptr : static_cast<Msg_t*>(item);
        ctx.IEvtDsc = mm_GiveDsc(Head(item)->Id & MM_TIMER_SIM_MASK);
        if (ctx.IEvtDsc != nullptr) {
            if (toGmm) {
                mm_mmpHandleEvt();
            } else {
                mm_mmcHandleEvt();
            }
        }
        mm_ReleaseMsg();
        if (timer) { _sxr_HFree(&item); }
    }
    ctx.IMsg = savedMsg;
    ctx.Flags = savedFlags;
    ctx.IEvtDsc = savedDsc;
    g_inBackInact = false;
}
