// The arbitration between the two SIMs and "MmSavedDulQ". An item there is a message block
// (its header names identifier and SIM) or, for a timer expiry, an 8-octet block of the same
// shape {identifier without SIM bits, SIM index}; bit 30 of the identifier tells them apart.
#include "mm_dul.h"

#include "itf_mm.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_msg.h"
#include "mm_paging.h"
#include "mm_task.h"
#include "mm_trace.h"
#include "msg_head.h"
#include "rr_evt.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxs_task.h"

namespace {

u8 Queue() { return mmDulCtx.SavedMsgQ; }
const MsgHead_t* Head(void* item) { return static_cast<const MsgHead_t*>(item); }
bool IsTimerItem(void* item) { return (Head(item)->Id & SXS_TASK_TIMER_BIT) != 0; }

bool SimBusy(u32 sim)
{
    const u8 cs = mmc_Fsm[sim].CurState;
    return (cs != MMC_STATE_BYTE_IDLE && cs != MMC_STATE_BYTE_NULL) || (mmCtx[sim].mmActif & MM_ACTIF_MMP) != 0;
}

// The first parked item with identifier Id, of SIM sim unless sim is MM_SIM_COUNT (any SIM).
void* Find(u32 id, u32 sim)
{
    for (void* item = sxr_QueueGetFirst(0, Queue()); item != nullptr; item = sxr_QueueGetNext(FALSE, 0, Queue())) {
        if (Head(item)->Id == id && (sim == MM_SIM_COUNT || Head(item)->SimId == sim)) { return item; }
    }
    return nullptr;
}

// The first parked item of SIM sim.
void* FindOfSim(u32 sim)
{
    for (void* item = sxr_QueueGetFirst(0, Queue()); item != nullptr; item = sxr_QueueGetNext(FALSE, 0, Queue())) {
        if (Head(item)->SimId == sim) { return item; }
    }
    return nullptr;
}

void Free(void* item) { _sxr_HFree(&item); }

void RemoveAndFree(void* item)
{
    (void)sxr_QueueRmv(item, Queue());
    Free(item);
}

// Parks item at the head or the tail; with the pool exhausted it is traced and freed.
void Park(void* item, bool first)
{
    const BOOL ok = first ? _sxr_QueueFirst(item, Queue(), TRUE) : _sxr_QueueLast(item, Queue(), TRUE);
    if (!ok) {
        sxs_fprintf(MM_TRC_ERR, "MM: 0x%lx not parked, no queue element", static_cast<unsigned long>(Head(item)->Id));
        Free(item);
    }
}

// The item in hand as a block the queue can hold: the message itself, or a timer item.
void* TakeCurrent(u32 id)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    if (ctx.IMsg != nullptr) {
        void* msg = ctx.IMsg;
        if ((ctx.Flags & MM_FLAG_KEEP_MSG) != 0) { sxr_Link(msg); }
        ctx.Flags |= MM_FLAG_KEEP_MSG;   // the queue holds it now
        return msg;
    }
    auto* item = static_cast<MsgHead_t*>(_sxr_HMalloc(sizeof(MsgHead_t), SXR_POOL_IDX));
    if (item != nullptr) { *item = {id, ctx.SimId}; }
    return item;
}

// The CM entity a request of protocol discriminator pd came from.
u8 CmMailbox(u8 pdti)
{
    switch (pdti & 0x0F) {
    case MM_PD_CC: return MM_CC_MBX;
    case MM_PD_SMS: return MM_SMS_MBX;
    default: return MM_SS_MBX;
    }
}

// A request is refused at once to the entity that made it: a connection request to the entity
// of its protocol discriminator, a re-establishment (which carries no PD/TI) to CC for all
// its transactions.
void RefuseEstab(u32 id, u8 cause)
{
    if (id == MM_REESTAB_REQ) {
        mm_SendEstabErr(MM_PDTI_ALL, cause, MM_CC_MBX);
        return;
    }
    if (sxr_GetMemSize(pMMCtx->IMsg) < sizeof(MsgHead_t) + sizeof(mm_EstabReq_t)) { return; }
    const auto* req = reinterpret_cast<const mm_EstabReq_t*>(Head(pMMCtx->IMsg) + 1);
    mm_SendEstabErr(req->PDTI, cause, CmMailbox(req->PDTI));
}

}  // namespace

extern "C" u32 mm_CheckConnStatus(void)
{
    u32 busy = 0;
    for (u32 sim = 0; sim < MM_SIM_COUNT; ++sim) {
        if (SimBusy(sim)) { busy |= 1u << sim; }
    }
    return busy;
}

extern "C" bool mm_CheckCurConnPermit(void)
{
    bool permit = true;
    for (u32 sim = 0; sim < MM_SIM_COUNT; ++sim) {
        if (sim == pMMCtx->SimId || !SimBusy(sim)) { continue; }
        sxs_fprintf(MM_TRC_DUL, "MM: SIM %lu busy, mmc 0x%x Actif 0x%x", static_cast<unsigned long>(sim),
                    mmc_Fsm[sim].CurState, mmCtx[sim].mmActif);
        permit = false;
    }
    return permit;
}

extern "C" bool mm_CheckOtherSimCallSta(void)
{
    const u32 other = pMMCtx->SimId ^ 1u;
    return (mmCtx[other].mmcCtx.CurProc & MMC_PROC_CM) != 0;
}

extern "C" void mm_DualSaveMsg(u32 Id)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    switch (Id) {
    case RR_CELL_IND:
        if (void* old = Find(RR_CELL_IND, ctx.SimId); old != nullptr) { RemoveAndFree(old); }
        Park(TakeCurrent(Id), true);
        return;
    case RR_PAGING_IND:
        if (void* old = Find(RR_PAGING_IND, MM_SIM_COUNT); old != nullptr) {
            RemoveAndFree(old);
        } else if (Find(MM_ESTAB_REQ, MM_SIM_COUNT) != nullptr || mm_CheckOtherSimCallSta()) {
            sxs_fprintf(MM_TRC_DUL, "MM: paging of SIM %lu dropped", static_cast<unsigned long>(ctx.SimId));
            return;
        }
        Park(TakeCurrent(Id), false);
        return;
    case RR_SUSPEND_REQ:
        if (Find(RR_SUSPEND_REQ, ctx.SimId) != nullptr) { return; }
        Park(TakeCurrent(Id), false);
        return;
    case MM_ESTAB_REQ:
        if (Find(MM_ESTAB_REQ, MM_SIM_COUNT) != nullptr || mm_CheckOtherSimCallSta()) {
            RefuseEstab(Id, MM_ESTAB_ERR_BUSY);
            return;
        }
        Park(TakeCurrent(Id), false);
        return;
    case MM_ABORT_REQ:
        if (void* req = Find(MM_ESTAB_REQ, ctx.SimId); req != nullptr) { RemoveAndFree(req); }
        return;
    case MM_REESTAB_REQ:
        RefuseEstab(Id, MM_ESTAB_ERR_FAILED);
        return;
    default:
        Park(TakeCurrent(Id), false);
        return;
    }
}

extern "C" void mm_DualParkCurrent(u32 Id)
{
    // A paging is parked only when it addresses the SIM it came for.
    if ((Id == RR_PAGING_IND || Id == RR_PPAGING_IND) && !mm_PagingCheck()) {
        sxs_fprintf(MM_TRC_DUL, "MM: paging not for SIM %lu, dropped", static_cast<unsigned long>(pMMCtx->SimId));
    } else {
        mm_DualSaveMsg(Id);
    }
    mm_ReleaseMsg();
}

extern "C" void mm_DualReSendCurrentSimMsg(void)
{
    const u32 sim = pMMCtx->SimId;
    while (void* rel = Find(RR_RELEASE_IND, sim)) {
        (void)sxr_QueueRmv(rel, Queue());
        sxr_Send(rel, MM_MBX, 0);
    }
    while (void* item = FindOfSim(sim)) {
        (void)sxr_QueueRmv(item, Queue());
        if (IsTimerItem(item)) {
            u32 evt[4] = {mm_TimerIdForSim(Head(item)->Id, sim), 0, 0, 0};
            sxr_Send(evt, MM_MBX, SXR_SEND_EVT);
            Free(item);
        } else {
            sxr_Send(item, MM_MBX, 0);
        }
    }
}

extern "C" void mm_GetAndHandleSaveMsg(void)
{
    if (sxr_SbxHot(MM_MBX)) { return; }   // what waits in the mailbox goes first
    if (sxr_QueueGetLoad(Queue()) == 0) { return; }
    for (void* item = sxr_QueueGetFirst(0, Queue()); item != nullptr; item = sxr_QueueGetNext(FALSE, 0, Queue())) {
        sxs_fprintf(MM_TRC_DUL, "MM parked: 0x%lx SIM %lu", static_cast<unsigned long>(Head(item)->Id),
                    static_cast<unsigned long>(Head(item)->SimId));
    }
    bool replayed = false;
    // Items run only while no SIM holds the radio: an item of the idle SIM must not run
    // beside the other SIM's connection.
    while (mm_CheckConnStatus() == 0 && sxr_QueueGetLoad(Queue()) != 0) {
        // The head item's SIM goes next; a release of that SIM runs before its other items.
        void* item = sxr_QueueGetFirst(0, Queue());
        if (void* rel = Find(RR_RELEASE_IND, Head(item)->SimId); rel != nullptr) { item = rel; }
        (void)sxr_QueueRmv(item, Queue());
        const MsgHead_t head = *Head(item);
        if (head.SimId >= MM_SIM_COUNT) {
            sxs_fprintf(MM_TRC_ERR, "MM: parked 0x%lx of SIM %lu dropped", static_cast<unsigned long>(head.Id),
                        static_cast<unsigned long>(head.SimId));
            Free(item);
            continue;
        }
        pMMCtx = &mmCtx[head.SimId];
        mm_Ctxt_t& ctx = *pMMCtx;
        const bool timer = IsTimerItem(item);
        ctx.IMsg = timer ? nullptr : static_cast<Msg_t*>(item);
        ctx.Flags &= static_cast<u8>(~MM_FLAG_KEEP_MSG);
        ctx.IEvtDsc = mm_GiveDsc(head.Id);
        if (ctx.IEvtDsc != nullptr) {
            mm_DumpIn(ctx.IEvtDsc, ctx.IMsg);
            if (ctx.IEvtDsc->Func.Handler != nullptr) { ctx.IEvtDsc->Func.Handler(); }
            if (ctx.IEvtDsc != nullptr) { mm_HandleEvt(); }
        }
        mm_ReleaseMsg();
        if (timer) { Free(item); }
        replayed = true;
    }
    if (pMMCtx->mmcCtx.CurProc == MMC_PROC_LOCUP && sxr_QueueGetLoad(Queue()) != 0) {
        void* item = Find(MM_ESTAB_REQ, pMMCtx->SimId);
        if (item == nullptr) { item = Find(RR_PAGING_IND, pMMCtx->SimId); }
        if (item != nullptr) {
            (void)sxr_QueueRmv(item, Queue());
            sxr_Send(item, MM_MBX, 0);
        }
    }
    if (replayed) {
        (void)mm_CheckCurConnPermit();
        mm_DualReSendCurrentSimMsg();
    }
}
