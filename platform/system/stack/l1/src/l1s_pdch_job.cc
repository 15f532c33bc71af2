// The PDCH job: while a SIM has a TBF it drives the packet data channels frame by frame on the
// 52-multiframe (TS 45.002 6.3.2.2). It receives every burst of the downlink and USF-read
// timeslots and decodes each complete radio block, encodes the candidate uplink blocks before the
// USF of the block period is known, decides at the block period's end where to send, programs the
// transmit window with the power of each timeslot, releases what went on the air, reports USF
// grants to the GPRS MAC and announces free frames to the neighbour work.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "hal_assert.h"
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_dedicated.h"
#include "l1_packet.h"
#include "l1_packet_internal.h"
#include "l1_result.h"
#include "l1_sync_internal.h"
#include "msg_head.h"
#include "pal_frame.h"
#include "pal_mailbox.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxr_tls.h"

using namespace l1sync;

namespace {

constexpr u8 kStackWords = 250;
constexpr u8 kPriority = 105;
constexpr u8 kCursor = 1;           // the job's own cursor in the transmit queues
constexpr s32 kSlotQb = 625;
constexpr u8 kEndTxDueDate = 6;
constexpr u8 kTaLimit = 64;

// Per T2: bits 0-1 the burst of the window programmed for the next frame (with 0x04), 0x10
// prepare the uplink blocks, 0x40 decode the block received and reset the encoding buffers,
// 0x80 decide the next block period's uplink.
enum : u8 { kWindow = 0x04, kPrepare = 0x10, kDecode = 0x40, kDecide = 0x80 };
constexpr u8 kSchedule13[13] = {0x05, 0x26, 0x17, 0x8C, 0x45, 0x26, 0x17, 0x8C, 0x45, 0x06, 0x27, 0x90, 0x4C};
constexpr u8 scheduleOf(u8 t2) { return kSchedule13[t2 % 13]; }
static_assert(scheduleOf(3) & kDecide && scheduleOf(11) & kPrepare && scheduleOf(11) & kDecide && scheduleOf(25) & kDecode);

struct JobState {
    pal_NBurstRxWin_t rx[4];
    pal_TxWin_t tx;
    u8 n = 0;                  // next receive record to program
    u8 m = 0;                  // next receive record to read
    u8 rxBitMap = 0;           // receive timeslots from Tn, from the last decision
    u8 rxHistory = 0;          // bit k: a receive window was programmed k frames ago
    u8 prepared = 0;
    bool preparedRan = false;
    u8 psBuf[8] = {};          // encoding buffer of each packet-send timeslot
};
JobState g_job;

l1_TBFCtx_t& tbfOf()
{
    l1_TBFCtx_t* tbf = l1_Ctx.TBFCtx;
    if (tbf == nullptr) { hal_DbgAssert("L1: PDCH job without TBF context"); }
    return *tbf;
}

void freeBlock(void* block)
{
    void* b = block;
    _sxr_HFree(&b);
}

u8* blockOf(void* msg)
{
    IlBody_t* body = il_Body(msg);
    return body->Data + body->DataOffset;
}

void encode(l1_TBFCtx_t& tbf, u8* data, u8 cs, u8 source, u8 index)
{
    l1_TxBuffer_t& b = tbf.TxBuffer;
    // A packet channel's block: the BCPU codes it in the scheme it names (a control channel's
    // would go as CS-1 whatever its size, and a larger block would lose its tail).
    pal_NBlockDesc_t desc {.BufIdx = b.Idx, .Tsc = tbf.Tsc, .Cs = cs, .ChannelType = PAL_PDCH_CHN, .Data = data};
    pal_NblockEncoding(&desc);
    b.Tn[b.Idx] = source;
    ++b.NbBlk[index];
    ++b.Idx;
}

// Candidate blocks for every timeslot that may be granted: control blocks first, then the held
// measurement report and the data blocks, and the dummy control block in what remains.
void prepareUplink(l1_TBFCtx_t& tbf)
{
    l1_TxBuffer_t& b = tbf.TxBuffer;
    const u8 wanted = tbf.TBFAlloc.NbTx == 0 ? 0 : static_cast<u8>(std::min(tbf.TBFAlloc.NbTx + b.Idx, 4));
    const u8 control = tbf.DataQueue[1];
    const u8 data = tbf.DataQueue[0];
    for (void* m = sxr_QueueGetFirst(kCursor, control); m != nullptr && b.Idx < wanted; m = sxr_QueueGetNext(FALSE, kCursor, control)) {
        encode(tbf, blockOf(m), il_Hdr<l1_DataReq_t>(m)->Cs, control, 1);
    }
    if ((l1_Ctx.PDataPurgeReq & 1u) == 0) {
        if (l1_PacketMeasurementReportPtr != nullptr && b.Idx < wanted) {
            void* r = l1_PacketMeasurementReportPtr;
            encode(tbf, blockOf(r), il_Hdr<l1_DataReq_t>(r)->Cs, L1_TX_BUF_MEAS_REPORT, 1);
        }
        for (void* m = sxr_QueueGetFirst(kCursor, data); m != nullptr && b.Idx < wanted; m = sxr_QueueGetNext(FALSE, kCursor, data)) {
            u8* block = blockOf(m);
            block[1] = static_cast<u8>((block[1] & 0xC1u) | ((tbf.Tfi[0] & 0x1Fu) << 1));
            encode(tbf, block, il_Hdr<l1_DataReq_t>(m)->Cs, data, 0);
        }
    }
    while (b.Idx < wanted) { encode(tbf, l1_PUlDumCtrl, L1_CS1, L1_TX_BUF_DUMMY, 1); }
    g_job.prepared = b.Idx;
    g_job.preparedRan = true;
}

void sendTxInd(void* msg)
{
    const l1_DataReq_t& h = *il_Hdr<l1_DataReq_t>(msg);
    void* ind = NewMsg(L1_TX_IND, tbfOf().SimId, sizeof(l1_TxInd_t));
    *MsgBody<l1_TxInd_t>(ind) = {.Id = h.Id, .T200 = 0, .Timestamp = l1_Ctx.RFn, .EndTxDueDate = kEndTxDueDate, .Pad = {}};
    sxr_Send(ind, h.Mbx, 0);
}

void releaseSent(l1_TBFCtx_t& tbf)
{
    if (tbf.NbTxMsg > g_job.prepared && tbf.NbTxMsg > tbf.TxBuffer.NbBlk[2]) {
        sxs_fprintf(L1_ERR_TRC, "L1: %u blocks sent, %u prepared", tbf.NbTxMsg, g_job.prepared);
    }
    for (u8 i = 0; i < tbf.NbTxMsg; ++i) {
        l1_TxMsg_t& e = tbf.TxMsgBuffer[i];
        if (e.Msg != nullptr) {
            if (il_Hdr<l1_DataReq_t>(e.Msg)->TxIndReq) { sendTxInd(e.Msg); }
            freeBlock(e.Msg);
        }
        e = {nullptr, 0xFF, 0xFF};
    }
    tbf.NbTxMsg = 0;
}

// The block of a prepared buffer leaves its source: preparation began at the queue heads.
void* takeSource(u8 source)
{
    if (source == L1_TX_BUF_DUMMY) { return nullptr; }
    if (source == L1_TX_BUF_MEAS_REPORT) {
        void* r = l1_PacketMeasurementReportPtr;
        l1_PacketMeasurementReportPtr = nullptr;
        return r;
    }
    return sxr_QueueRmvFirst(source);
}

using l1packet::SpanOf;
using l1packet::TsSpan;
u32 unitsOf(u8 bits)
{
    u32 u = 0;
    for (u8 k = 0; k < 8; ++k) {
        if (bits & (1u << k)) { u |= 7u << (2 * k); }
    }
    return u;
}
u32 fill(TsSpan s) { return s.first > s.last ? 0 : unitsOf(static_cast<u8>(((1u << (s.last + 1)) - 1u) & ~((1u << s.first) - 1u))); }

u32 g_rxUnits = 0, g_txUnits = 0;

void decide(l1_TBFCtx_t& tbf, u32 sim, u16 arfcn)
{
    const u8 tn = l1_Ctx.Tn;
    l1_TxBuffer_t& b = tbf.TxBuffer;
    u8 ps = 0;
    for (u8 i = 0; i < b.NbBlk[2] && i < 4; ++i) {
        const u8 t = b.Tn[i];
        if (t < tn || t > 7) {
            sxs_fprintf(L1_ERR_TRC, "L1: packet send on timeslot %u below base %u dropped", t, tn);
            continue;
        }
        ps = static_cast<u8>(ps | (1u << t));
        g_job.psBuf[t] = i;
    }
    u8 txBits = ps;
    const u8 ta = tbf.GPTimAdv.TAValue;
    if (ta < kTaLimit && g_job.preparedRan) {
        txBits = static_cast<u8>(txBits | l1s_GetTxBitMap(g_job.rxBitMap, static_cast<u8>((g_job.rxHistory >> 1) & 0x0F)));
        g_job.tx.TA = static_cast<u8>(ta * 4);
    }
    g_job.preparedRan = false;
    // Routing: packet sends use their own buffers, grants the prepared ones after them.
    u8 route = 0;
    u8 next = b.NbBlk[2];
    u8 granted = 0;
    for (u8 t = tn; t < tn + 4 && t < 8; ++t) {
        if ((txBits & (1u << t)) == 0 || route >= 4) { continue; }
        u8 buf = 0;
        if (ps & (1u << t)) {
            buf = g_job.psBuf[t];
        } else {
            ++granted;
            if (next >= b.Idx) { continue; }   // nothing prepared for it
            buf = next++;
        }
        g_job.tx.RouteMap[route++] = buf;
        void* msg = nullptr;
        const u8 source = (ps & (1u << t)) ? L1_TX_BUF_DUMMY : b.Tn[buf];
        if (tbf.TBFAlloc.NbTx != 0 && source != L1_TX_BUF_DUMMY) { msg = takeSource(source); }
        if (tbf.NbTxMsg < 4) { tbf.TxMsgBuffer[tbf.NbTxMsg++] = {static_cast<Msg_t*>(msg), t, msg != nullptr ? source : static_cast<u8>(0xFF)}; }
    }
    if (tbf.TBFAlloc.NbTx != 0 && granted > b.Idx - b.NbBlk[2]) {
        sxs_fprintf(L1_ERR_TRC, "L1: uplink 0x%x granted beyond the %u blocks prepared", txBits, b.Idx);
    }
    // Window geometry: one receive and one transmit window, at most five timeslots in all.
    u8 rxBits = 0;
    u8 n = 0;
    u8 sent = 0;
    for (u8 k = tn; k < 8; ++k) {
        if (txBits & (1u << k)) {
            const u8 level = k - tn < 4 ? l1_Ctx.ServMeasCfg[sim].TxPower[k - tn] : l1_Ctx.ServMeasCfg[sim].TxPower[3];
            if (n < 4) { g_job.tx.TxPower[n++] = l1s_TxPower(level, arfcn, sim); }
            sent = static_cast<u8>(sent | (1u << k));
        }
        if ((tbf.TBFAlloc.RxAlloc | tbf.TBFAlloc.UlRxAlloc) & (1u << k)) { rxBits = static_cast<u8>(rxBits | (1u << k)); }
    }
    const TsSpan t = SpanOf(sent);
    TsSpan r = SpanOf(rxBits);
    const u8 txSpan = sent != 0 ? static_cast<u8>(t.last - t.first + 1) : 0;
    if (rxBits != 0 && txSpan + (r.last - r.first + 1) > 5) {
        rxBits = static_cast<u8>(rxBits & ((1u << (tn + 5 - txSpan)) - 1u));
    }
    if (sent != 0 && t.first + 2 < 8) { rxBits = static_cast<u8>(rxBits & ((1u << (t.first + 2)) - 1u)); }
    r = SpanOf(rxBits);
    u8 rel = static_cast<u8>(rxBits >> tn);
    if (rel > 0x0F) { rel &= 0x0F; }
    g_job.rxBitMap = rel;
    g_rxUnits = fill(r) >> (2 * tn);
    g_txUnits = sent != 0 ? (fill(t) << 6) >> (2 * tn) : 0;   // the uplink runs three timeslots behind
    if (sent != 0) {
        g_job.tx.Start = static_cast<s16>((t.first - tn + 3) * kSlotQb);
        u8 bitmap = static_cast<u8>(sent >> t.first);
        if (bitmap > 0x0F) { bitmap &= 0x0F; }
        g_job.tx.TxBitMap = bitmap;
    } else {
        g_job.tx.TxBitMap = 0;
    }
}

u8 pdchGain(const l1_TBFCtx_t& tbf, const l1_Cell_t& cell, u16 arfcn)
{
    if (arfcn == cell.Arfcn) { return static_cast<u8>(cell.Agc / 16); }
    return l1s_GetPdchGain();
}

// The receive buffers are shared: a neighbour's BCCH or the SIM's paging read in a frame the
// PDCH leaves sets the ones it uses up for a control channel, possibly in the very frame that
// programmed a packet window after the PDCH job ran. A packet window finding one so would have
// its blocks read as CS-1 and, on the first, no USF interrupt: the frame would stay open waiting
// for it. Each window therefore sets its own buffers up again when it is programmed and once
// more as its frame begins, before the BCPU reads its bursts.
void configureRxBuffer(u8 idx)
{
    pal_RxBufferCfg_t cfg {idx, PAL_PDCH_CHN, MBOX_DSP_USF_READY};
    pal_RxBufferCfg(&cfg);
}

void claimRxBuffers(const pal_NBurstRxWin_t& w)
{
    const u8 slots = static_cast<u8>(std::popcount(w.RxBitMap));
    for (u8 i = 0; i < slots && w.BufIdx + i < 4; ++i) { configureRxBuffer(static_cast<u8>(w.BufIdx + i)); }
}

void programWindows(l1_TBFCtx_t& tbf, u32 sim, const l1_Cell_t& cell, u16 arfcn, u8 burst)
{
    pal_NBurstRxWin_t& w = g_job.rx[g_job.n];
    w.RxBitMap = g_job.rxBitMap;
    w.BstIdx = burst;
    w.Tsc = tbf.Tsc;
    w.Arfcn = arfcn;
    g_job.tx.BstIdx = burst;
    g_job.tx.Tsc = tbf.Tsc;
    g_job.tx.Arfcn = arfcn;
    if (w.RxBitMap != 0 && TakeNextFrame(static_cast<u16>(g_rxUnits << 2))) {
        w.Gain = pdchGain(tbf, cell, arfcn);
        w.WinIdx = AllocWin();
        pal_SetPcsFlag((l1_Ctx.BandMap[sim] & L1_RFBAND_PCS1900) != 0);
        pal_UpdateAfcDacValue(l1_Ctx.AfcOffset[sim]);
        pal_UpdateCdacValue(l1_Ctx.CDacOffset[sim]);
        claimRxBuffers(w);
        pal_SetNBurstRxWin(&w);
        g_NBurstRxWin = w;
        g_job.n = static_cast<u8>((g_job.n + 1) % 4);
        g_job.rxHistory |= 1;
    } else if (w.RxBitMap != 0) {
        return;   // the frame is taken: no transmission either
    }
    // The same window (routing, powers, bitmap) serves the four bursts of the block period.
    if (g_job.tx.TxBitMap != 0) {
        g_job.tx.WinIdx = AllocWin();
        pal_SetTxWin(&g_job.tx);
        (void)TakeNextFrame(static_cast<u16>(g_txUnits << 2));
    }
}

bool dueSoon(u8 slot, bool orWaiting)
{
    const u8 job = l1_Ctx.Job[slot];
    if (job == L1_NO_JOB) { return false; }
    const u32 period = sxr_GetJobWaitingPeriod(job, 1);
    return period < 3 || (orWaiting && period == 0xFFFFFFFFu);
}

// The near job waits once a frame to learn whether the coming frame is free for its work (data
// other than 1): the PDCH leaves the idle frames of the 52-multiframe, unless the SIM's paging or
// system-information reading is due or, in the second one, the timing-advance channel.
void announceFreeFrames(u32 sim, u8 t2)
{
    uintptr_t data = 1;
    if (t2 == 23 || t2 == 10) {
        const bool idleDue = dueSoon(L1_CCH_SLOT(sim), true) || dueSoon(L1_BCCH_SLOT(sim), true) || dueSoon(L1_PBCCH_JOB, true);
        if (t2 == 23) {
            data = idleDue ? 1 : 0;
        } else if (!idleDue && !dueSoon(L1_PTCCH_JOB, false)) {
            data = 2;
        }
    }
    sxr_RaiseFrameJEvent(L1_EVT_NEAR_FREE, reinterpret_cast<void*>(data));
}

void sendUsfInd(u32 sim) { sxr_Send(NewMsg(L1_USF_IND, sim, 0), kRrMbx, 0); }

void startJob(l1_TBFCtx_t& tbf, u32 sim)
{
    l1_Cell_t* cell = l1_Ctx.Serving[sim].Cell;
    const l1_PMeasCtrlReq_t* pm = l1_Ctx.PMeasCtrlReq[sim];
    if (cell != nullptr && (tbf.PDCHRestartCause || tbf.PAgcUpdatedNum == 0)) {
        cell->PAgc = static_cast<u16>((cell->Rla + 2 * (pm != nullptr ? pm->Pb : 0)) * 16);
    }
    g_job = {};
    for (pal_NBurstRxWin_t& w : g_job.rx) { w = {.Arfcn = 0, .Start = 0, .FOf = 0, .Gain = 0, .WinIdx = 0, .BufIdx = 0,
                                                 .BstIdx = 0, .Tsc = tbf.Tsc, .RxBitMap = 0, .bw = 0}; }
    g_NBurstRxWin = {};
    for (l1_EquRes_t& r : l1_Ctx.EquRes) { r = {}; }
    for (u8 i = 0; i < 4; ++i) { configureRxBuffer(i); }
    g_job.tx = {.Arfcn = 0, .Start = 0, .RouteMap = {0, 0, 0, 0}, .TxPower = {255, 255, 255, 255}, .WinIdx = 0,
                .BstIdx = 0, .Tsc = tbf.Tsc, .TA = 0, .TxBitMap = 0};
    if (cell != nullptr) { l1s_TOfCtrlTimer(cell); }
    l1_Ctx.ServMeasCfg[sim].TA = tbf.GPTimAdv.TAValue;
}

}  // namespace

void* l1_PacketMeasurementReportPtr = nullptr;
pal_NBurstRxWin_t g_NBurstRxWin = {};

const sxr_JbDesc_t l1s_PdchJbDesc = {l1s_PdchJob, l1s_ExitPdch, "Pdch job", L1_PDCH_JOB_ID, kStackWords, kPriority};

extern "C" u8 l1s_GetPdchGain(void)
{
    const l1_TBFCtx_t& tbf = tbfOf();
    const u32 sim = tbf.SimId;
    const l1_Cell_t* cell = l1_Ctx.Serving[sim].Cell;
    if (cell == nullptr) { return 255; }
    if (tbf.DlPwrCtrlAllowed == 0 || tbf.PAgcUpdatedNum != 0) { return static_cast<u8>(cell->PAgc / 16); }
    const bool onBcch = l1_Ctx.PMeasCtrlReq[sim] != nullptr && l1_Ctx.PMeasCtrlReq[sim]->PCMeasChan == 0;
    const u32 level = onBcch ? l1_Ctx.ServMeasCfg[sim].C >> 15 : cell->Rla;
    return static_cast<u8>(2 * tbf.DlPwrCtrl.P0 + level);
}

extern "C" u8 l1s_GetTxBitMap(u8 RxBitMap, u8 RxHistory)
{
    l1_TBFCtx_t& tbf = tbfOf();
    u8 usf[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const u8* read = nullptr;
    const bool dynamic = tbf.MacMode == L1_MAC_DYNAMIC || tbf.MacMode == L1_MAC_EXT_DYNAMIC;
    if (dynamic && tbf.TsAlloc[0] != 0 && RxHistory == 0x0F && RxBitMap != 0) {
        if (tbf.UsfDone != 1) { (void)sxr_WaitJEvent(L1_EVT_USF, SXR_THIS_FRAME); }
        tbf.UsfDone = 0;
        if (tbf.TBFAlloc.NbTx == 0) { return 0; }
        pal_GetUsf(usf);
        read = usf;
    }
    u8 endOfPeriod = 0;
    const u8 grant = l1s_TxGrantOf(&tbf, l1_Ctx.Tn, RxBitMap, RxHistory, read, &endOfPeriod);
    if (endOfPeriod != 0) {
        void* ind = NewMsg(L1_END_FIXED_PERIOD_IND, tbf.SimId, sizeof(l1_EndFixedPeriodInd_t));
        MsgBody<l1_EndFixedPeriodInd_t>(ind)->Repeat = endOfPeriod - 1;
        sxr_Send(ind, kRrMbx, 0);
    }
    return grant;
}

extern "C" void l1s_PdchJob(void*)
{
    l1_TBFCtx_t& tbf = tbfOf();
    const u32 sim = tbf.SimId;
    startJob(tbf, sim);
    for (;;) {
        const u8 t2 = l1_Ctx.T2;
        const u8 sched = scheduleOf(t2);
        l1_Cell_t* cell = l1_Ctx.Serving[sim].Cell;
        const u16 arfcn = l1s_HoppingArfcn(&tbf.FreqParam);
        if (g_job.rxHistory & 0x02) { claimRxBuffers(g_job.rx[(g_job.n + 3) % 4]); }
        if ((sched & kDecode) && l1_Ctx.PDataPurgeReq != 0) { l1s_PDataQueuePurgeReq(); }
        if (sched & kPrepare) { prepareUplink(tbf); }
        if ((g_job.rxHistory & 0x04) && cell != nullptr) {
            l1s_GetNBurstResult(&g_job.rx[g_job.m], cell, L1S_MEAS_FULL);
            g_job.m = static_cast<u8>((g_job.m + 1) % 4);
        }
        releaseSent(tbf);
        if (tbf.SendUsfInd) {
            tbf.SendUsfInd = 0;
            sendUsfInd(sim);
        }
        if (scheduleOf(static_cast<u8>((t2 + 1) % 26)) & kDecide) { tbf.UsfDone = 0; }
        if (sched & kDecide) { decide(tbf, sim, arfcn); }
        if ((sched & kWindow) && cell != nullptr) { programWindows(tbf, sim, *cell, arfcn, sched & 0x03); }
        announceFreeFrames(sim, t2);
        if (sched & kDecode) {
            tbf.TxBuffer = {{L1_TX_BUF_DUMMY, L1_TX_BUF_DUMMY, L1_TX_BUF_DUMMY, L1_TX_BUF_DUMMY}, {0, 0, 0}, 0};
            if ((g_job.rxHistory & 0x3C) == 0x3C && cell != nullptr) {
                (void)l1s_GetNBlockResult(L1_PDCH_ID, &g_job.rx[(g_job.m + 3) % 4], cell, L1S_MEAS_FULL);
            }
        }
        if (g_job.rxBitMap != 0 && t2 != 11 && t2 != 24) {
            l1_Ctx.MeasCfg[sim].FrmSchd = static_cast<u8>(l1_Ctx.MeasCfg[sim].FrmSchd | 0x44);
        }
        if (tbfOf().SimId != sim) { hal_DbgAssert("L1: TBF context changed owner under the PDCH job"); }
        sxr_WaitJDuration(1);
        if (tbfOf().SimId != sim) { hal_DbgAssert("L1: TBF context changed owner under the PDCH job"); }
        g_job.rxHistory = static_cast<u8>(g_job.rxHistory << 1);
        l1_Ctx.ServMeasCfg[sim].TA = tbf.GPTimAdv.TAValue;
    }
}

extern "C" void l1s_ExitPdch(void*, u8 JobNb, u8 Mode)
{
    g_NBurstRxWin = {};
    if (Mode == SXR_JOB_STOP) { return; }
    if (l1_Ctx.Job[L1_PDCH_JOB] == JobNb) { l1_Ctx.Job[L1_PDCH_JOB] = L1_NO_JOB; }
    const l1_TBFCtx_t* tbf = l1_Ctx.TBFCtx;
    if (tbf != nullptr) {
        l1s_DropPacketSends(tbf->SimId);
        l1_Ctx.MeasCfg[tbf->SimId].FrmSchd = 0;
    }
    if (l1_Ctx.Job[L1_UL_TBF_SETUP_JOB] == L1_NO_JOB && l1_Ctx.Job[L1_DL_TBF_SETUP_JOB] == L1_NO_JOB) {
        l1s_PDataQueuePurgeReq();
        l1s_FreeTBFCtx();
    }
    for (u8 i = 0; i < 5; ++i) {
        pal_RxBufferCfg_t cfg {i, PAL_CCH_CHN, 0};
        pal_RxBufferCfg(&cfg);
    }
}
