// LLC's frames in RLU: taken from LLC's queue into flows, ordered by strength, counted for flow
// control, reported to MM when marked, and freed when acknowledged or dropped.
#include <cstddef>
#include <cstring>

#include "itf_stack_cfg.h"
#include "rlu_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace {

// Rounds up to whole block periods: Nts blocks a period in a TBF, where an Nts of 0 counts as 1 so
// the division holds, and 4 without one. 801 blocks without a TBF give (801 + 3) / 4 = 201
// periods.
u32 Periods(u32 blocks, bool tbf, u8 nts)
{
    const u32 per = tbf ? (nts == 0 ? 1u : nts) : 4u;
    return (blocks + per - 1) / per;
}

// The packet flow identifier separates flows only while rlu_PfcOn() holds; otherwise frames that
// differ in Pfi alone share a flow.
u8 FindFlow(const rlu_DataReq_t& h)
{
    rlu_Data_t& c = *pRLUCtx;
    const bool pfc = rlu_PfcOn();
    for (u8 i = 0; i < c.NbFlows; ++i) {
        const rlu_Flow_t& f = c.Flows[c.FlowQ[i]];
        if (f.RlcMode == h.Mode && f.Prio == h.Prio && f.Class == h.Class && (!pfc || f.Pfi == h.Pfi)) {
            return c.FlowQ[i];
        }
    }
    return RLU_NONE;
}

// FlowQ orders indices, not records, so a flow keeps its slot in Flows for life and a frame's Flow
// stays valid when stronger flows arrive.
u8 NewFlow(const rlu_DataReq_t& h)
{
    rlu_Data_t& c = *pRLUCtx;
    u8 idx = RLU_NONE;
    for (u8 i = 0; i < RLU_MAX_FLOWS; ++i) {
        if (!c.Flows[i].Used) {
            idx = i;
            break;
        }
    }
    if (idx == RLU_NONE) { return RLU_NONE; }
    c.Flows[idx] = rlu_Flow_t{true, h.Mode, static_cast<u8>(h.Prio & 3), h.Class, h.Pfi, h.PType, 0, 0, 0, 0};
    // Behind every flow it is weaker than or equal to: strongest first, equals by arrival.
    u8 at = c.NbFlows;
    // With priorities 1, 2, 2, 3 queued and one class, a new flow of priority 2 stops at index 3,
    // behind its equals.
    for (u8 i = 0; i < c.NbFlows; ++i) {
        if (rlu_IsWeaker(c.Flows[c.FlowQ[i]], c.Flows[idx])) {
            at = i;
            break;
        }
    }
    // Runs from the tail down, so that no index is overwritten before it has been moved.
    for (u8 i = c.NbFlows; i > at; --i) { c.FlowQ[i] = c.FlowQ[i - 1]; }
    c.FlowQ[at] = idx;
    ++c.NbFlows;
    return idx;
}

void FreeFlow(u8 flow)
{
    rlu_Data_t& c = *pRLUCtx;
    for (u8 i = 0; i < c.NbFlows; ++i) {
        if (c.FlowQ[i] != flow) { continue; }
        for (u8 j = i; j + 1 < c.NbFlows; ++j) { c.FlowQ[j] = c.FlowQ[j + 1]; }
        --c.NbFlows;
        break;
    }
    c.Flows[flow].Used = false;
    // The slot may go to another flow next, and CurFlow must not come to mean that one.
    if (c.CurFlow == flow) { c.CurFlow = RLU_NONE; }
}

// Takes one frame into its flow; FALSE when no record is left for it.
bool Take(void* msg, const rlu_DataReq_t& h, u16 len)
{
    rlu_Data_t& c = *pRLUCtx;
    u8 sdu = RLU_NONE;
    for (u8 i = 0; i < RLU_MAX_SDUS; ++i) {
        if (c.Sdus[i].Msg == nullptr) {
            sdu = i;
            break;
        }
    }
    // A frame record is sought before a flow is made, so a refusal here leaves no empty flow
    // behind; nothing has been counted yet at either refusal.
    if (sdu == RLU_NONE) { return false; }
    u8 flow = FindFlow(h);
    if (flow == RLU_NONE) { flow = NewFlow(h); }
    if (flow == RLU_NONE) { return false; }
    rlu_Flow_t& f = c.Flows[flow];
    ++f.NbSdus;
    ++f.AddedSdus;
    f.NbBytes += len;
    f.AddedBytes += len;
    rlu_Sdu_t& s = c.Sdus[sdu];
    s = rlu_Sdu_t{};
    s.Msg = msg;
    s.Flow = flow;
    // Record slots are reused in no particular order, so Seq alone tells which frame came first.
    s.Seq = c.NextSeq++;
    s.Hdr = h;
    s.Len = len;
    s.Offset[0] = il_Body(msg)->DataOffset;
    ++c.TotalLlcPdus;
    c.TotalLlcBytes += len;
    // Called once the flow and the totals include this frame, as the congestion decision reads
    // both.
    rlu_UlFlowCtrl();
    return true;
}

// A frame of LLC's queue whose window lies inside its block and is not longer than a frame can be.
bool Sound(void* msg, u16* len)
{
    const u32 size = sxr_GetMemSize(msg);
    // The window fields may be read only once the block is known to reach the start of the data.
    if (size < IL_MSG_DATA_START) { return false; }
    const IlBody_t* il = il_Body(msg);
    if (il->DataOffset > il->DataLen || IL_MSG_DATA_START + il->DataLen > size) { return false; }
    *len = static_cast<u16>(il->DataLen - il->DataOffset);
    // Offset 20 and data length 120 give a frame of 100 octets; an empty window is refused.
    return *len > 0 && *len <= RLU_MAX_FRAME;
}

}  // namespace

bool rlu_PfcOn(void) { return sap_StackCfg[pRLUCtx->SimIndex].PfcSupport && pRLUCtx->PfcNwkSupport; }

// RLU_NONE (255) lies beyond the 16 slots, so callers may pass an unset CurFlow and get null.
rlu_Flow_t* rlu_FlowOf(u8 idx) { return idx < RLU_MAX_FLOWS && pRLUCtx->Flows[idx].Used ? &pRLUCtx->Flows[idx] : nullptr; }

// A higher Prio number is weaker; at equal Prio the lower Class is. Equal flows are not weaker
// either way, which keeps them by arrival in NewFlow.
bool rlu_IsWeaker(const rlu_Flow_t& a, const rlu_Flow_t& b)
{
    return a.Prio > b.Prio || (a.Prio == b.Prio && a.Class < b.Class);
}

// TRUE when at least one frame entered a flow; frames parked, dropped or left in the queue do not
// count.
bool rlu_RetrieveLlcPdus(void)
{
    rlu_Data_t& c = *pRLUCtx;
    bool added = false;
    while (void* msg = sxr_QueueRmvFirst(c.LlcPduQ)) {
        u16 len = 0;
        if (!Sound(msg, &len)) {
            sxs_fprintf(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: frame with a window outside its block dropped");
            rlu_DeleteQueuedPdu(msg);
            continue;
        }
        const rlu_DataReq_t h = *il_Hdr<rlu_DataReq_t>(msg);
        const u8 cause = h.Cause & 0x7F;
        // Parked in a second queue, because the loop runs until LLC's queue is empty and would
        // meet the frame again without end.
        if (c.GprsSusp && cause == RLU_CAUSE_USER_DATA) {
            if (!_sxr_QueueLast(msg, c.UserDataSuspQ, TRUE)) { rlu_DeleteQueuedPdu(msg); }
            continue;
        }
        // The frame itself is already out of the queue, so a load above 0 means that others wait
        // behind it.
        if ((cause == RLU_CAUSE_PAGE_RESPONSE || cause == RLU_CAUSE_CELL_UPDATE) &&
            (sxr_QueueGetLoad(c.LlcPduQ) > 0 || c.NbFlows > 0)) {
            // Any other uplink transfer answers the page or updates the cell as well.
            rlu_DeleteQueuedPdu(msg);
            continue;
        }
        if (!Take(msg, h, len)) {
            // No record left: the frame waits at the head of LLC's queue for frames to leave.
            if (!_sxr_QueueFirst(msg, c.LlcPduQ, TRUE)) { rlu_DeleteQueuedPdu(msg); }
            // Going on would fetch the same frame again, with still no record for it.
            break;
        }
        added = true;
    }
    // User data goes back only after the loop, to be looked at again on the next call, when GPRS
    // may have resumed.
    while (void* msg = sxr_QueueRmvFirst(c.UserDataSuspQ)) {
        if (!_sxr_QueueLast(msg, c.LlcPduQ, TRUE)) { rlu_DeleteQueuedPdu(msg); }
    }
    return added;
}

void rlu_SduQAppend(u8 sdu)
{
    rlu_Data_t& c = *pRLUCtx;
    // InSduQ keeps a frame from being queued twice.
    if (c.Sdus[sdu].InSduQ || c.SduQLoad >= RLU_MAX_SDUS) { return; }
    c.SduQ[c.SduQLoad++] = sdu;
    c.Sdus[sdu].InSduQ = true;
}

void rlu_SduQRemove(u8 sdu)
{
    rlu_Data_t& c = *pRLUCtx;
    for (u8 i = 0; i < c.SduQLoad; ++i) {
        if (c.SduQ[i] != sdu) { continue; }
        // Closes the gap in order: rlu_ForFramesOf walks SduQ from a block's first frame to its
        // last.
        for (u8 j = i; j + 1 < c.SduQLoad; ++j) { c.SduQ[j] = c.SduQ[j + 1]; }
        --c.SduQLoad;
        break;
    }
    c.Sdus[sdu].InSduQ = false;
}

void rlu_ResetSdu(u8 sdu)
{
    rlu_Sdu_t& s = pRLUCtx->Sdus[sdu];
    // Offset[0] is where the frame's data starts in its message, set by Take; it must outlive the
    // clearing of the block offsets.
    const u16 offset0 = s.Offset[0];
    s.Status = 0;
    s.Done = false;
    s.CpBytes = 0;
    s.AckNb = s.TxPduNb = s.NbPdu = 0;
    s.Offset.fill(0);
    s.Offset[0] = offset0;
    rlu_SduQRemove(sdu);
    if (pRLUCtx->CurSdu == sdu) { pRLUCtx->CurSdu = RLU_NONE; }
}

void rlu_FreeSdu(u8 sdu)
{
    rlu_Data_t& c = *pRLUCtx;
    rlu_Sdu_t& s = c.Sdus[sdu];
    // A free record is left alone, so a second call for the same frame takes nothing off the
    // counts twice.
    if (s.Msg == nullptr) { return; }
    rlu_SduQRemove(sdu);
    if (rlu_Flow_t* f = rlu_FlowOf(s.Flow)) {
        if (f->NbSdus > 0) { --f->NbSdus; }
        // The counts are unsigned: the test stops at 0 where a plain subtraction could wrap to a
        // huge value.
        f->NbBytes = f->NbBytes > s.Len ? f->NbBytes - s.Len : 0;
        // The last frame takes its flow along, out of FlowQ and CurFlow too.
        if (f->NbSdus == 0) { FreeFlow(s.Flow); }
    }
    if (c.TotalLlcPdus > 0) { --c.TotalLlcPdus; }
    c.TotalLlcBytes = c.TotalLlcBytes > s.Len ? c.TotalLlcBytes - s.Len : 0;
    if (c.CurSdu == sdu) { c.CurSdu = RLU_NONE; }
    _sxr_HFree(&s.Msg);
    // A null Msg marks the record as free for Take.
    s.Msg = nullptr;
    // Fewer frames held may end the congestion reported to LLC.
    rlu_UlFlowCtrl();
}

void rlu_RmvAllSdusFromFlows(u8 cause, bool report, bool newOnly)
{
    rlu_Data_t& c = *pRLUCtx;
    for (u8 i = 0; i < RLU_MAX_SDUS; ++i) {
        // With `newOnly`, a frame whose segmentation has begun (Status 1 or 2) stays, since blocks
        // may hold parts of it.
        if (c.Sdus[i].Msg != nullptr && (c.Sdus[i].Hdr.Cause & 0x7F) == cause && (!newOnly || c.Sdus[i].Status == 0)) {
            if (report) { rlu_SyncMm(i, RLU_SYNCH_DELETED); }
            rlu_FreeSdu(i);
        }
    }
}

void rlu_RmvAllLlcPdus(u8 cause, bool report)
{
    rlu_Data_t& c = *pRLUCtx;
    // The load is read once: kept frames return to the tail, so exactly one turn of the queue
    // restores their order. A, B, C with B removed ends as A, C.
    const u16 load = sxr_QueueGetLoad(c.LlcPduQ);
    for (u16 i = 0; i < load; ++i) {
        void* msg = sxr_QueueRmvFirst(c.LlcPduQ);
        if (msg == nullptr) { break; }
        if ((il_Hdr<rlu_DataReq_t>(msg)->Cause & 0x7F) == cause) {
            if (report) {
                rlu_DeleteQueuedPdu(msg);
            } else {
                _sxr_HFree(&msg);
            }
        } else if (!_sxr_QueueLast(msg, c.LlcPduQ, TRUE)) {
            // This frame has another cause and is lost only because queueing failed, so it is
            // reported whatever `report` says.
            rlu_DeleteQueuedPdu(msg);
        }
    }
}

namespace {

// The PAction bits a report settles: a deletion settles both, as neither will happen.
u8 SynchMask(u8 outcome)
{
    switch (outcome) {
    case RLU_SYNCH_SENT: return RLU_PACTION_SYNCH_TX;
    case RLU_SYNCH_ACKED: return RLU_PACTION_SYNCH_ACK;
    default: return RLU_PACTION_SYNCH_TX | RLU_PACTION_SYNCH_ACK;
    }
}

// Sends the report and returns the PAction left.
u8 Report(u8 pAction, u8 ref, u8 outcome)
{
    // A frame marked for both reports gets one when sent and one when acknowledged; deleted after
    // being sent, it still gets one for the open acknowledgement bit, and deleted before that, a
    // single one for both.
    const u8 mask = SynchMask(outcome);
    if ((pAction & mask) == 0) { return pAction; }
    const rlu_SynchInd_t ind{ref, outcome};
    rlu_SendShort(RLU_SYNCH_IND, 5, &ind, sizeof ind);
    return static_cast<u8>(pAction & ~mask);
}

}  // namespace

void rlu_SyncMm(u8 sdu, u8 outcome)
{
    rlu_Sdu_t& s = pRLUCtx->Sdus[sdu];
    // Storing what is left of PAction is what keeps a report from being sent twice.
    s.Hdr.PAction = Report(s.Hdr.PAction, s.Hdr.Ref, outcome);
}

void rlu_DeleteQueuedPdu(void* msg)
{
    // A block too short for the parameter record carries no request to report on.
    if (sxr_GetMemSize(msg) >= sizeof(MsgHead_t) + offsetof(IlBody_t, Hdr) + sizeof(rlu_DataReq_t)) {
        // The record lies inside the block, so the report must come before the block is freed.
        const rlu_DataReq_t* h = il_Hdr<rlu_DataReq_t>(msg);
        (void)Report(h->PAction, h->Ref, RLU_SYNCH_DELETED);
    }
    _sxr_HFree(&msg);
}

// Each sent frame marked for it starts the READY timer anew with its full value, provided the
// timer is active and not zero.
void rlu_ReadyTimerOnSent(u8 sdu)
{
    rlu_Data_t& c = *pRLUCtx;
    if ((c.Sdus[sdu].Hdr.PAction & RLU_PACTION_TREADY) == 0 || !c.TReadyActive || c.TReadyValue == 0) { return; }
    rlu_StartTimer(RLU_TREADY, c.TReadyValue);
    // MM is told only when the timer goes from stopped to running, not at each restart; TReadyExp
    // clears the flag and sends the opposite indication.
    if (!c.TReadyOn) {
        c.TReadyOn = true;
        const rlu_TReadyInd_t ind{0};
        rlu_SendShort(RLU_TREADY_IND, 5, &ind, sizeof ind);
    }
}

// Scans all records, since slot order is not arrival order: with Seq 9 in slot 0 and Seq 7 in slot
// 5, slot 5 is returned.
u8 rlu_FirstNewSdu(u8 flow)
{
    rlu_Data_t& c = *pRLUCtx;
    u8 best = RLU_NONE;
    for (u8 i = 0; i < RLU_MAX_SDUS; ++i) {
        const rlu_Sdu_t& s = c.Sdus[i];
        if (s.Msg != nullptr && s.Flow == flow && s.Status == 0 && (best == RLU_NONE || s.Seq < c.Sdus[best].Seq)) {
            best = i;
        }
    }
    return best;
}

// Counts frames of any Status, unlike rlu_FirstNewSdu.
u8 rlu_LastSdu(u8 flow)
{
    rlu_Data_t& c = *pRLUCtx;
    u8 best = RLU_NONE;
    for (u8 i = 0; i < RLU_MAX_SDUS; ++i) {
        const rlu_Sdu_t& s = c.Sdus[i];
        if (s.Msg != nullptr && s.Flow == flow && (best == RLU_NONE || s.Seq > c.Sdus[best].Seq)) { best = i; }
    }
    return best;
}

void rlu_UlFlowCtrl(void)
{
    rlu_Data_t& c = *pRLUCtx;
    // All frames held are treated as one flow, so that the block count of a single flow serves for
    // the whole backlog.
    rlu_Flow_t pseudo{};
    pseudo.NbSdus = static_cast<u16>(c.TotalLlcPdus);
    pseudo.NbBytes = c.TotalLlcBytes;
    const rlu_Flow_t* cur = rlu_FlowOf(c.CurFlow);
    pseudo.Pfi = c.TbfParsValid && cur != nullptr ? cur->Pfi : RLU_NO_PFI;
    // Without TBF parameters the estimate uses fixed values in place of the scheme and contention
    // state.
    const u32 blocks = c.TbfParsValid ? rlu_ComputeFlowTbc(c.Cs, c.ContRes, pseudo) : rlu_ComputeFlowTbc(3, 0, pseudo);
    const u32 periods = Periods(blocks, c.TbfParsValid, c.Nts);
    // V(S) and V(A) run on without being reduced, so their unsigned difference is the number of
    // blocks in the window even across a wrap.
    u32 queued = c.SduQLoad + (c.Vs - c.Va);
    for (u8 i = 0; i < c.NbFlows; ++i) { queued += c.Flows[c.FlowQ[i]].NbSdus; }
    u8 status = 0xFF;
    // Two sets of limits keep the state from flapping. With no TBF, 30 frames in 840 blocks make
    // 210 periods and set congestion; it clears only below 10 frames, at 100 periods or fewer and
    // with fewer than 62 queued.
    if (!c.UlCongestOn && c.TotalLlcPdus > 10 && ((periods > 200 && c.TotalLlcPdus > 20) || queued > 125)) {
        status = 1;
    } else if (c.UlCongestOn && c.TotalLlcPdus < 10 && periods <= 100 && queued < 62) {
        status = 0;
    }
    if (status == 0xFF) { return; }
    // The state is kept in test modes too; only the message is held back, as 255 is the TestMode
    // value set at start.
    c.UlCongestOn = status == 1;
    if (c.TestMode == 255) {
        const rlu_UlCongestInd_t ind{status};
        rlu_SendShort(RLU_ULCONGEST_IND, API_MBX, &ind, sizeof ind);
    }
}
