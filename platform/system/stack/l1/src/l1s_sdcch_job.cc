// The SDCCH job: frame by frame on the sub-channel's schedule, it receives the downlink SDCCH and
// SACCH blocks, sends LAPDm's frames on the uplink ones (the SACCH frame behind layer 1's header
// with the power level and timing advance in use), takes the network's power and timing-advance
// orders from the downlink SACCH header, and at each SACCH period's end applies them and posts
// the measurement report.
#include "hal_critical_section.h"
#include "l1.h"
#include "l1_cnx_internal.h"
#include "l1_monitor.h"
#include "l1_result.h"
#include "l1_sync_internal.h"
#include "msg_head.h"
#include "pal_frame.h"
#include "pal_mailbox.h"

using namespace l1sync;

namespace {

constexpr u8 kStackWords = 250;
constexpr u8 kPriority = 109;
constexpr u32 kC102 = 102;
constexpr u8 kIdleFrom = 21;        // a gap this long is left to the neighbour work
constexpr s32 kSlotQb = 625;
constexpr s32 kFrameQb = 5000;
constexpr s32 kUplinkLagQb = 3 * kSlotQb;
constexpr s32 kWindowLeadQb = 16;
constexpr u8 kRxBuffer = 1;
constexpr u8 kTxBuffer = 4;
constexpr u8 kNoOrder = 0xFF;
// L1_TX_IND of an SDCCH frame: T200 of SAPI 0 and SAPI 3, in frames.
constexpr u16 kT200Sapi0 = 45, kT200Sapi3 = 96;
constexpr u8 kEndTxDueDate = 5;

struct Job {
    u32 sim;
    l1_ConnectReq_t* req;
    l1s_CnxCtx_t* ctx;
    l1_Cell_t* cell;
    const u16* row;
};

// A block in progress: the next burst to program and to read, the channel.
struct Block {
    bool active = false;
    bool sacch = false;
    u8 programmed = 0;
    u8 read = 0;
    u8 missed = 0;                  // bursts whose window found no room
    u32 programFn[4] = {};          // frame in which each burst's window was programmed
};

u16 carrier(const Job& j)
{
    const l1_FreqParam_t* fp = j.req->FreqParam[0];
    return fp != nullptr && fp->NbArfcn > 0 ? l1s_HoppingArfcn(fp) : j.req->Arfcn;
}

// Frames from the current C102 to the entry's, 1 to 102.
u32 framesTo(u16 entry)
{
    const u32 d = ((entry & 0xFFu) + kC102 - l1_Ctx.C102) % kC102;
    return d == 0 ? kC102 : d;
}

const u16* nextEntry(const Job& j)
{
    const u16* best = &j.row[0];
    for (u8 i = 0; i < L1_SCHED_ENTRIES; ++i) {
        if (framesTo(j.row[i]) < framesTo(*best)) { best = &j.row[i]; }
    }
    return best;
}

// The entry of this frame, if any.
const u16* dueEntry(const Job& j)
{
    for (u8 i = 0; i < L1_SCHED_ENTRIES; ++i) {
        if ((j.row[i] & 0xFFu) == l1_Ctx.C102) { return &j.row[i]; }
    }
    return nullptr;
}

void setRadio(u32 sim)
{
    if (!l1_Ctx.SamePCS) { pal_SetPcsFlag((l1_Ctx.BandMap[sim] & L1_RFBAND_PCS1900) != 0); }
    pal_UpdateAfcDacValue(l1_Ctx.AfcOffset[sim]);
    pal_UpdateCdacValue(l1_Ctx.CDacOffset[sim]);
}

void programRx(const Job& j, Block& b)
{
    const u8 k = b.programmed++;
    pal_NBurstRxWin_t& w = j.ctx->NBurstRxWin[k];
    const u16 arfcn = carrier(j);
    const l1_Cell_t& cell = *j.cell;
    w = {.Arfcn = arfcn, .Start = static_cast<s16>((cell.QbOf + j.req->TN * kSlotQb) % kFrameQb), .FOf = 0,
         .Gain = static_cast<u8>((arfcn == cell.Arfcn ? cell.Agc : cell.PAgc) / 16), .WinIdx = 0, .BufIdx = kRxBuffer,
         .BstIdx = k, .Tsc = j.req->Tsc, .RxBitMap = 1, .bw = 0};
    b.programFn[k] = l1_Ctx.Fn;
    if (!TakeNextFrame(LoadUnits(w.Start - kWindowLeadQb, kSlotQb))) {
        b.missed = static_cast<u8>(b.missed | 1u << k);
        return;
    }
    setRadio(j.sim);
    w.WinIdx = AllocWin();
    pal_SetNBurstRxWin(&w);
}

void startRx(Block& b, bool sacch)
{
    b = {.active = true, .sacch = sacch};
    pal_RxBufferCfg_t cfg {.BufferIdx = kRxBuffer, .ChannelType = PAL_CCH_CHN,
                           .InterruptReq = static_cast<u8>(MBOX_DSP_EQUALIZATION_COMPLETE)};
    pal_RxBufferCfg(&cfg);
}

// The network's orders in the downlink SACCH's layer-1 header (TS 44.004 7.1): the power level in
// the low five bits of octet 0, the timing advance in octet 1, both for the next period.
void takeOrders(const Job& j, const u8* header)
{
    const u8 level = header[0] & 0x1Fu;
    j.ctx->TxPwrCtx.Next = level < 5 ? level : l1s_TxPower(level, j.cell->Arfcn, j.sim);
    if (header[1] < 64) { j.ctx->TACtx.Next = header[1]; }
}

// Reads the burst received in the previous frame (programmed two frames ago); after the fourth
// the block is decoded.
void readRx(const Job& j, Block& b)
{
    if (!b.active || b.read == b.programmed || l1s_FnAdd(b.programFn[b.read], 2) != l1_Ctx.Fn) { return; }
    const u8 k = b.read++;
    const u8 meas = b.sacch ? (L1S_MEAS_FULL | L1S_MEAS_SUB) : 0;
    if ((b.missed & (1u << k)) == 0) { l1s_GetNBurstResult(&j.ctx->NBurstRxWin[k], j.cell, meas); }
    if (b.read < 4) { return; }
    b.active = false;
    if (b.missed != 0) { return; }   // a burst never received: the block is lost
    const u8* payload = l1s_GetNBlockResult(b.sacch ? L1_SACCH_ID : L1_SDCCH_ID, &j.ctx->NBurstRxWin[3], j.cell,
                                            L1S_MEAS_FULL | L1S_MEAS_SUB);
    if (b.sacch && payload != nullptr) { takeOrders(j, payload - 2); }
}

void startTx(const Job& j, Block& b, bool sacch)
{
    b = {.active = true, .sacch = sacch};
    const l1s_CnxCtx_t& c = *j.ctx;
    const l1_UlFrame frame = sacch ? l1_TakeSacchFrame(c.TxPwrCtx.Current, c.TACtx.Current)
                                   : l1_TakeMainFrame(kT200Sapi0, kT200Sapi3, kEndTxDueDate);
    l1_EncodeFrame(frame, kTxBuffer, j.req->Tsc, PAL_CCH_CHN);
}

void programTx(const Job& j, Block& b)
{
    const u8 k = b.programmed++;
    if (b.programmed == 4) { b.active = false; }
    l1s_CnxCtx_t& c = *j.ctx;
    const u16 arfcn = carrier(j);
    const u8 power = l1s_TxPower(c.TxPwrCtx.Current, arfcn, j.sim);
    const s16 start = static_cast<s16>((j.cell->QbOf + j.req->TN * kSlotQb + kUplinkLagQb) % kFrameQb);
    // The advance moves the window earlier; its half-slots are those of the advanced burst.
    if (!TakeNextFrame(LoadUnits(start - c.TACtx.Current * 4, kSlotQb))) { return; }
    c.TxWin = {.Arfcn = arfcn, .Start = start, .RouteMap = {kTxBuffer, 0, 0, 0}, .TxPower = {power, power, power, power},
               .WinIdx = AllocWin(), .BstIdx = k, .Tsc = j.req->Tsc, .TA = static_cast<u8>(c.TACtx.Current * 4),
               .TxBitMap = 1};
    setRadio(j.sim);
    pal_SetTxWin(&c.TxWin);
}

// End of a SACCH period: the ordered timing advance and power become the ones in use, and the
// period's measurements go to RR.
void endPeriod(const Job& j)
{
    l1s_CnxCtx_t& c = *j.ctx;
    {
        CriticalSection cs;   // the task reads the timing advance for its reports
        c.TACtx.Previous = c.TACtx.Current;
        c.TACtx.Current = c.TACtx.Next;
        l1_Ctx.ServMeasCfg[j.sim].TA = c.TACtx.Current;
        c.TxWin.TA = static_cast<u8>(c.TACtx.Current * 4);
    }
    c.TxPwrCtx.Previous = c.TxPwrCtx.Current;
    c.TxPwrCtx.Target = c.TxPwrCtx.Next;
    if (c.TxPwrCtx.Target != c.TxPwrCtx.Current) { l1s_TxPwrCtrlTimer(&c.TxPwrCtx); }
    l1s_MeasReport(j.sim);
}

u8 ownSlot()
{
    const u8 self = sxr_GetActiveJob();
    return l1_Ctx.Job[L1_HO_JOB] == self ? L1_HO_JOB : L1_CONNECT_JOB;
}

}  // namespace

const sxr_JbDesc_t l1s_SdcchJbDesc = {l1s_SdcchJob, l1s_ExitSdcch, "Sdcch job", L1_SDCCH_JOB_ID, kStackWords, kPriority};

extern "C" void l1s_SdcchJob(void* Msg)
{
    auto* req = reinterpret_cast<l1_ConnectReq_t*>(static_cast<u8*>(Msg) + sizeof(MsgHead_t));
    Job j {.sim = static_cast<MsgHead_t*>(Msg)->SimId, .req = req, .ctx = &l1_CnxCtxOf(ownSlot()), .cell = nullptr,
           .row = req->ChanType == L1_CHAN_SDCCH4 ? l1s_Sdcch4Pos[req->TdmaOffset & 3] : l1s_Sdcch8Pos[req->TdmaOffset & 7]};
    if (req->Arfcn > 1024) { sxs_fprintf(L1_ERR_TRC, "L1: SDCCH on channel %u", req->Arfcn); }
    j.cell = l1s_StartCnx(j.ctx, req, L1_SUBSTATE_SDCCH);
    Block rx, tx;
    for (;;) {
        readRx(j, rx);
        if (const u16* entry = dueEntry(j)) {
            const u8 actions = static_cast<u8>(*entry >> 8);
            if (actions & L1_SCHED_PERIOD) { endPeriod(j); }
            if (actions & L1_SCHED_DL) { startRx(rx, (actions & L1_SCHED_SACCH) != 0); }
            if (actions & L1_SCHED_UL) { startTx(j, tx, (actions & L1_SCHED_SACCH) != 0); }
        }
        if (rx.active && rx.programmed < 4) { programRx(j, rx); }
        if (tx.active) { programTx(j, tx); }
        // A long gap is left to the neighbour work; the job comes back two frames before its block.
        const u32 gap = framesTo(*nextEntry(j));
        const bool busy = rx.active || tx.active;
        sxr_WaitJDuration(static_cast<u16>(!busy && gap >= kIdleFrom ? gap - 2 : 1));
    }
}

extern "C" void l1s_ExitSdcch(void* Msg, u8 JobNb, u8 Mode) { l1s_ExitCnx(Msg, JobNb, Mode); }
