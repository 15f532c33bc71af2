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
constexpr u8 kRxBuffer = 1;
constexpr u8 kTxBuffer = 4;
constexpr u8 kNoOrder = 0xFF;
// L1_TX_IND of an SDCCH frame: T200 of SAPI 0 and SAPI 3, in frames.
constexpr u16 kT200Sapi0 = 45, kT200Sapi3 = 96;
constexpr u8 kEndTxDueDate = 5;

struct Job {
    l1_CnxChannel ch;
    const u16* row;
};

// A block in progress: the next burst to program and to read, the channel.
struct Block {
    bool active = false;
    bool sacch = false;
    bool handed = false;            // uplink: the frames go to the handover access
    u8 programmed = 0;
    u8 read = 0;
    u8 missed = 0;                  // bursts whose window found no room
    u32 programFn[4] = {};          // frame in which each burst's window was programmed
};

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

void programRx(const Job& j, Block& b)
{
    const u8 k = b.programmed++;
    b.programFn[k] = l1_Ctx.Fn;
    if (!l1_CnxRxWindow(j.ch, j.ch.Ctx->NBurstRxWin[k], k, kRxBuffer)) { b.missed = static_cast<u8>(b.missed | 1u << k); }
}

void startRx(Block& b, bool sacch)
{
    b = {.active = true, .sacch = sacch};
    pal_RxBufferCfg_t cfg {.BufferIdx = kRxBuffer, .ChannelType = PAL_CCH_CHN,
                           .InterruptReq = static_cast<u8>(MBOX_DSP_EQUALIZATION_COMPLETE)};
    pal_RxBufferCfg(&cfg);
}

// Reads the burst received in the previous frame (programmed two frames ago); after the fourth
// the block is decoded.
void readRx(const Job& j, Block& b)
{
    if (!b.active || b.read == b.programmed || l1s_FnAdd(b.programFn[b.read], 2) != l1_Ctx.Fn) { return; }
    const u8 k = b.read++;
    const u8 meas = b.sacch ? (L1S_MEAS_FULL | L1S_MEAS_SUB) : 0;
    if ((b.missed & (1u << k)) == 0) { l1s_GetNBurstResult(&j.ch.Ctx->NBurstRxWin[k], j.ch.Cell, meas); }
    if (b.read < 4) { return; }
    b.active = false;
    if (b.missed != 0) { return; }   // a burst never received: the block is lost
    const u8* payload = l1s_GetNBlockResult(b.sacch ? L1_SACCH_ID : L1_SDCCH_ID, &j.ch.Ctx->NBurstRxWin[3], j.ch.Cell,
                                            L1S_MEAS_FULL | L1S_MEAS_SUB);
    if (b.sacch && payload != nullptr) { l1_TakeSacchOrders(j.ch, payload - 2); }
}

// With a handover-access job the uplink block's frames are handed over to it (handed): nothing
// is encoded.
void startTx(const Job& j, Block& b, bool sacch, bool handed)
{
    b = {.active = true, .sacch = sacch, .handed = handed};
    if (handed) { return; }
    const l1s_CnxCtx_t& c = *j.ch.Ctx;
    const l1_UlFrame frame = sacch ? l1_TakeSacchFrame(c.TxPwrCtx.Current, c.TACtx.Current)
                                   : l1_TakeMainFrame(kT200Sapi0, kT200Sapi3, kEndTxDueDate);
    l1_EncodeFrame(frame, kTxBuffer, j.ch.Req->Tsc, PAL_CCH_CHN);
}

void programTx(const Job& j, Block& b)
{
    const u8 k = b.programmed++;
    if (b.programmed == 4) { b.active = false; }
    if (b.handed) { return; }
    (void)l1_CnxTxWindow(j.ch, k, kTxBuffer, false);
}

// End of a SACCH period: the ordered timing advance and power become the ones in use, and the
// period's measurements go to RR.
void endPeriod(const Job& j)
{
    l1_RotateSacchPeriod(j.ch);
    l1s_MeasReport(j.ch.Sim);
}

}  // namespace

const sxr_JbDesc_t l1s_SdcchJbDesc = {l1s_SdcchJob, l1s_ExitSdcch, "Sdcch job", L1_SDCCH_JOB_ID, kStackWords, kPriority};

extern "C" void l1s_SdcchJob(void* Msg)
{
    auto* req = reinterpret_cast<l1_ConnectReq_t*>(static_cast<u8*>(Msg) + sizeof(MsgHead_t));
    Job j {.ch = {.Sim = static_cast<MsgHead_t*>(Msg)->SimId, .Req = req, .Ctx = &l1_CnxCtxFor(req), .Cell = nullptr},
           .row = req->ChanType == L1_CHAN_SDCCH4 ? l1s_Sdcch4Pos[req->TdmaOffset & 3] : l1s_Sdcch8Pos[req->TdmaOffset & 7]};
    if (req->Arfcn > 1024) { sxs_fprintf(L1_ERR_TRC, "L1: SDCCH on channel %u", req->Arfcn); }
    j.ch.Cell = l1s_StartCnx(j.ch.Ctx, req, L1_SUBSTATE_SDCCH);
    Block rx, tx;
    for (;;) {
        readRx(j, rx);
        if (const u16* entry = dueEntry(j)) {
            const u8 actions = static_cast<u8>(*entry >> 8);
            if (actions & L1_SCHED_PERIOD) { endPeriod(j); }
            if (actions & L1_SCHED_DL) { startRx(rx, (actions & L1_SCHED_SACCH) != 0); }
            if (actions & L1_SCHED_UL) { startTx(j, tx, (actions & L1_SCHED_SACCH) != 0, l1s_HoAccessRuns(req)); }
        }
        if (rx.active && rx.programmed < 4) { programRx(j, rx); }
        const bool handing = l1s_HandOverUplink(req, tx.active && tx.handed);
        if (tx.active) { programTx(j, tx); }
        // A long gap is left to the neighbour work; the job comes back two frames before its block.
        // The handover access hears of every frame.
        const u32 gap = framesTo(*nextEntry(j));
        const bool busy = rx.active || tx.active || handing || l1s_HoAccessRuns(req);
        sxr_WaitJDuration(static_cast<u16>(!busy && gap >= kIdleFrom ? gap - 2 : 1));
    }
}

extern "C" void l1s_ExitSdcch(void* Msg, u8 JobNb, u8 Mode) { l1s_ExitCnx(Msg, JobNb, Mode); }
