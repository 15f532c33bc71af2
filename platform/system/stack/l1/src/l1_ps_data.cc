// The packet sends the GPRS MAC orders for a given radio block (L1_PS_DATA_REQ): polled control
// blocks and access bursts. Each waits for an encode timer two or three frames before its block,
// which puts it into the next free encoding buffer for the PDCH job to send on its timeslot.
#include <algorithm>
#include <cstdint>

#include "hal_critical_section.h"
#include "l1.h"
#include "l1_packet.h"
#include "l1_sync_internal.h"
#include "msg_head.h"
#include "pal_frame.h"
#include "pal_mailbox.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxr_tls.h"

using namespace l1sync;

namespace {

// The three timer ids are bases to which the number of the PDCH job is added when a timer starts,
// or 0 when there is no such job.
constexpr u16 kEncodeTimerId = 0x2500;
constexpr u16 kResumeTimerId = 0x0600;
constexpr u16 kEventTimerId = 0x0900;
constexpr u32 kRadioFrames = 6;
constexpr u8 kEndTxDueDate = 6;
constexpr u8 kFormatNormal = 1;
constexpr u8 kFormatAccess8 = 2;
constexpr u8 kMustSend = 0x01;
constexpr u8 kDlAckNack = 0x02;
constexpr u8 kDlPollResponse = 0x92;
constexpr u8 kMeasurementReport = 4;   // PACKET MEASUREMENT REPORT's message type
constexpr s32 kSlotQb = 625;

// Orders accepted by l1a_PSDataReq whose encode timer has yet to run. l1s_DropPacketSends needs
// them to stop the timers and free the blocks.
Msg_t* g_saved[8];

const l1_PSDataReq_t& reqOf(const Msg_t* msg)
{
    return *reinterpret_cast<const l1_PSDataReq_t*>(reinterpret_cast<const u8*>(msg) + sizeof(MsgHead_t));
}
// The block in the order's data window, where the MAC writes it (the parameters fill the header).
u8* blockOf(Msg_t* msg)
{
    IlBody_t* body = il_Body(msg);
    return body->Data + body->DataOffset;
}
u32 simOf(const Msg_t* msg) { return reinterpret_cast<const MsgHead_t*>(msg)->SimId; }

void freeBlock(void* block)
{
    void* b = block;
    _sxr_HFree(&b);
}

u16 pdchJob() { return l1_Ctx.Job[L1_PDCH_JOB] == L1_NO_JOB ? 0 : l1_Ctx.Job[L1_PDCH_JOB]; }

// Must run before the block is freed, or l1s_DropPacketSends would free it a second time.
void forget(Msg_t* msg)
{
    for (Msg_t*& s : g_saved) {
        if (s == msg) { s = nullptr; }
    }
}

// The SIM's paging and system-information reading give way to the send for a few frames.
constexpr u32 idleJobsOf(u32 sim)
{
    return L1_JOB_BIT(L1_CCH_SLOT(sim)) | L1_JOB_BIT(L1_BCCH_SLOT(sim)) | L1_JOB_BIT(L1_PCCH_JOB) | L1_JOB_BIT(L1_PBCCH_JOB);
}
// The job map travels in the pointer value itself, so there is no memory behind it to keep or
// free.
void resumeIdleJobs(void* map) { l1a_ASynchJobMapResume(static_cast<u32>(reinterpret_cast<uintptr_t>(map))); }
void sendsDone(void*)
{
    l1a_AsynRaiseLongLivedJEvent(L1_EVT_UL_PS_DONE);
    l1a_AsynRaiseLongLivedJEvent(L1_EVT_DL_PS_DONE);
}

bool isMeasurementReport(void* msg)
{
    // The message type is the upper six bits of the second byte: 0x10 to 0x13 shifted right by 2
    // give 4.
    const IlBody_t* body = il_Body(msg);
    return (body->Data[body->DataOffset + 1] >> 2) == kMeasurementReport;
}

// Fills the next buffer with the order's own block or, to let other control traffic through, with
// a waiting one. Blocks taken from the queue are freed here, while msg stays with the caller.
void encodeNormal(l1_TBFCtx_t& tbf, Msg_t* msg)
{
    const l1_PSDataReq_t& req = reqOf(msg);
    const u8 control = tbf.DataQueue[1];
    // A measurement report at the head of the control queue waits aside for its turn.
    while (void* head = sxr_QueueGetFirst(1, control)) {
        if (!isMeasurementReport(head)) { break; }
        (void)sxr_QueueRmvFirst(control);
        // Only one report is held, so a newer one replaces it and the older block is freed.
        if (l1_PacketMeasurementReportPtr != nullptr) { freeBlock(l1_PacketMeasurementReportPtr); }
        l1_PacketMeasurementReportPtr = head;
        sxs_fprintf(L1S_TRC, "L1: measurement report held");
    }
    // Read after the reports are taken out, so a queue that held nothing else counts as empty.
    const bool controlEmpty = sxr_QueueGetLoad(control) == 0;
    // The own block goes out if it must, if no own ack/nack has gone out since the last waiting
    // block, or if nothing else is due. With the flag set, the queue empty, a report held and
    // NbPDAckNackBeforePMR at 2, two more own ack/nacks go first and the third turn carries the
    // report.
    const bool own = (req.Flags & kMustSend) || tbf.PDAckNackTransmitted == 0 ||
                     (controlEmpty && (tbf.NbPDAckNackBeforePMR != 0 || l1_PacketMeasurementReportPtr == nullptr));
    pal_NBlockDesc_t desc {.BufIdx = tbf.TxBuffer.Idx, .Tsc = tbf.Tsc, .Cs = req.CS, .ChannelType = PAL_PDCH_CHN, .Data = blockOf(msg)};
    void* taken = nullptr;
    if (own) {
        if (req.Flags & kDlAckNack) {
            tbf.PDAckNackTransmitted = 1;
            if (tbf.NbPDAckNackBeforePMR != 0) { --tbf.NbPDAckNackBeforePMR; }
        }
    } else {
        // An empty queue here implies a held report, since the block would otherwise be its own,
        // so taken has a block to point to in that case.
        taken = controlEmpty ? l1_PacketMeasurementReportPtr : sxr_QueueRmvFirst(control);
        if (controlEmpty) { l1_PacketMeasurementReportPtr = nullptr; }
        IlBody_t* body = il_Body(taken);
        desc.Data = body->Data + body->DataOffset;
        desc.Cs = il_Hdr<l1_DataReq_t>(taken)->Cs;
        tbf.PDAckNackTransmitted = 0;
    }
    pal_NblockEncoding(&desc);
    // Freed only after the encoding, because desc.Data points into this block.
    if (taken != nullptr) { freeBlock(taken); }
}

}  // namespace

u8 DlPollingRsp = 0;

extern "C" void l1s_SendPSDataInd(u8 Index)
{
    const u32 sim = l1_Ctx.TBFCtx != nullptr ? l1_Ctx.TBFCtx->SimId : 0;
    void* ind = NewMsg(L1_PS_DATA_IND, sim, sizeof(l1_PSDataInd_t));
    *MsgBody<l1_PSDataInd_t>(ind) = {Index, kEndTxDueDate};
    sxr_Send(ind, kRrMbx, 0);
}

// Takes ownership of Msg: it is freed here on refusal, otherwise it passes to the encode timer.
extern "C" void l1a_PSDataReq(Msg_t* Msg)
{
    const l1_PSDataReq_t& req = reqOf(Msg);
    const u32 sim = simOf(Msg);
    sxs_fprintf(L1A_TRC, "L1: packet send ST %u TN %u format %u index %u", req.ST, req.TN, req.Format, req.Index);
    l1_TBFCtx_t* tbf = l1_Ctx.TBFCtx;
    if (tbf == nullptr || tbf->SimId != sim) {
        sxs_fprintf(L1_ERR_TRC, "L1: packet send of SIM %u without TBF", static_cast<unsigned>(sim));
        freeBlock(Msg);
        return;
    }
    const l1_Cell_t* cell = l1_Ctx.Serving[sim].Cell;
    const bool base = cell != nullptr && cell == l1_Ctx.BaseCell;
    const u8 lead = base && req.TN >= l1_Ctx.Tn ? 2 : 3;
    u32 fnOf = 0;
    u32 phase = l1_Ctx.T2;
    if (!base && cell != nullptr) {
        fnOf = static_cast<u32>(cell->FnOf);
        phase = l1s_FnAdd(l1_Ctx.Fn, static_cast<s32>(fnOf)) % 26;
        // A timeslot starting past the 5000 quarter bits of the base frame falls into the next
        // one, so the offset drops by one frame. With TN 4 and QbOf 2600, 2500 + 2600 = 5100 gives
        // FnOf - 1, and 0 wraps to L1_FN_MAX - 1.
        if (req.TN * kSlotQb + cell->QbOf > 4999) { fnOf = fnOf == 0 ? L1_FN_MAX - 1 : fnOf - 1; }
    }
    u16 frames = l1s_StartingTime(req.ST, fnOf);
    // Moves the start on to a block boundary: phase 5 and 4 frames give index 9, distance 4, so 8
    // frames, which lands on position 13, the start of the next cycle.
    frames = static_cast<u16>(frames + l1s_PdchDist[(phase + frames) % 13]);
    // The timer needs at least one frame to run. A late order is still answered with an
    // indication.
    if (frames <= lead) {
        sxs_fprintf(L1_ERR_TRC, "L1: packet send %u in %u frames comes too late", req.Index, frames);
        l1s_SendPSDataInd(req.Index);
        freeBlock(Msg);
        return;
    }
    _sxr_StartFunctionTimer(static_cast<u32>(frames - lead), reinterpret_cast<void (*)(void*)>(l1s_PSEncodeTimer), Msg,
                            static_cast<u16>(kEncodeTimerId + pdchJob()), SXR_FRAMED_TIMER);
    // The count and the table are also changed by l1s_PSEncodeTimer, so both are updated under one
    // lock.
    CriticalSection cs;
    if (l1_Ctx.NbPSJob[sim] == 0) { std::fill(std::begin(g_saved), std::end(g_saved), nullptr); }
    sxr_ClearJEvent(L1_EVT_UL_PS_DONE);
    sxr_ClearJEvent(L1_EVT_DL_PS_DONE);
    g_saved[l1_Ctx.NbPSJob[sim] % 8] = Msg;
    ++l1_Ctx.NbPSJob[sim];
}

extern "C" void l1s_PSEncodeTimer(Msg_t* Msg)
{
    const l1_PSDataReq_t& req = reqOf(Msg);
    l1_TBFCtx_t* tbf = l1_Ctx.TBFCtx;
    if (tbf == nullptr) {
        // The TBF ended before the block: nothing goes out.
        forget(Msg);
        freeBlock(Msg);
        return;
    }
    const u32 sim = tbf->SimId;
    l1_TxBuffer_t& b = tbf->TxBuffer;
    const bool behindPrepared = b.NbBlk[2] < b.Idx;
    const u32 idle = idleJobsOf(sim);
    l1a_ASynchJobMapStop(idle);
    _sxr_StartFunctionTimer(kRadioFrames, resumeIdleJobs, reinterpret_cast<void*>(static_cast<uintptr_t>(idle)),
                            static_cast<u16>(kResumeTimerId + pdchJob()), SXR_FRAMED_TIMER);
    // The last pending order sets DlPollingRsp and starts the timer that raises the done events.
    // The test for 0 keeps the count from wrapping.
    if (l1_Ctx.NbPSJob[sim] != 0 && --l1_Ctx.NbPSJob[sim] == 0) {
        DlPollingRsp = (req.Flags & kDlPollResponse) != 0 ? 1 : 0;
        sxs_fprintf(L1S_TRC, "PS flag 0x%x", req.Flags);
        _sxr_StartFunctionTimer(kRadioFrames, sendsDone, nullptr, static_cast<u16>(kEventTimerId + pdchJob()), SXR_FRAMED_TIMER);
    }
    forget(Msg);
    // Checked after the count and the table are updated, so a refused send is no longer pending
    // either. Buffer indices run from 0 to 3.
    if (req.TN < l1_Ctx.Tn || req.TN > 7 || behindPrepared || b.Idx >= 4) {
        sxs_fprintf(L1_ERR_TRC, "L1: packet send %u on timeslot %u cannot be placed", req.Index, req.TN);
        l1s_SendPSDataInd(req.Index);
        freeBlock(Msg);
        return;
    }
    if (req.Format == kFormatNormal) {
        encodeNormal(*tbf, Msg);
    } else {
        const u8* block = blockOf(Msg);
        const l1_Cell_t* cell = l1_Ctx.Serving[sim].Cell;
        // The first byte is the low one: 0x34, 0x12 give 0x1234.
        pal_ABurstDesc_t burst {.Data = static_cast<u16>(block[0] | block[1] << 8), .BufIdx = b.Idx,
                                .Bsic = cell != nullptr ? cell->Bsic : static_cast<u8>(0),
                                .Size = static_cast<u8>(req.Format == kFormatAccess8 ? 8 : 11)};
        pal_ABurstEncoding(&burst);
    }
    ++b.NbBlk[2];
    // Written before Idx moves on, so the timeslot belongs to the buffer just encoded.
    b.Tn[b.Idx] = req.TN;
    ++b.Idx;
    // Sent before the block is freed, because req refers to memory inside Msg.
    l1s_SendPSDataInd(req.Index);
    freeBlock(Msg);
}

// Dropped orders get no indication. Each timer is stopped before its block is freed, so that it
// cannot run on freed memory.
extern "C" void l1s_DropPacketSends(u32 SimId)
{
    for (Msg_t*& s : g_saved) {
        if (s == nullptr) { continue; }
        (void)_sxr_StopFunctionTimer2(reinterpret_cast<void (*)(void*)>(l1s_PSEncodeTimer), s, SXR_FRAMED_TIMER);
        freeBlock(s);
        s = nullptr;
    }
    l1_Ctx.NbPSJob[SimId] = 0;
    DlPollingRsp = 0;
}
