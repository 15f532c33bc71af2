// The TCH job: frame by frame on the traffic channel's 26-frame schedule it programs the traffic
// and SACCH bursts both ways, lets a FACCH frame of "Sapi0 Facch" steal an uplink block (the
// BCPU's speech path fills the others from the vocoder; in data modes the frames of "Csd" go),
// sends the SACCH frame behind layer 1's header, reads the blocks the BCPU decoded (speech goes
// to the vocoder, a FACCH frame to LAPDm, circuit data to the data service),
// takes the network's orders from the downlink SACCH, and once per 104 frames applies them and
// posts the measurement report.
#include "l1.h"
#include "l1_cnx_internal.h"
#include "l1_monitor.h"
#include "l1_result.h"
#include "l1_sync_internal.h"
#include "msg_head.h"
#include "pal_mailbox.h"

using namespace l1sync;

namespace {

constexpr u8 kStackWords = 250;
constexpr u8 kPriority = 109;
constexpr u8 kC104 = 104;
constexpr u8 kPositions = L1_TCH_POSITIONS;
constexpr u8 kSacchPosition = 11;   // the frame before the SACCH burst
constexpr u8 kIdlePosition = 25;
constexpr u8 kPeriodEnd = 3 * kPositions + 24;   // the SACCH period's last traffic frame
constexpr u8 kReportPhase = 25;                  // the report of the period just ended
constexpr u8 kTrafficBuffer = 1;
constexpr u8 kSacchBuffer = 4;
constexpr u8 kWeakGain = 85;        // a SACCH received at this gain or more is a weak signal
constexpr u8 kMaxPowerLevel = 0;
constexpr u8 kModeData24 = 0x93;    // the data mode whose FACCH blocks carry no data beside
// L1_TX_IND of a FACCH frame: T200 and the end of its transmission, in frames, by rate.
constexpr u16 kT200FacchF = 34, kT200FacchH = 40;
constexpr u8 kEndTxFacchF = 10, kEndTxFacchH = 20;

struct Job {
    l1_CnxChannel ch;
    bool half;
    u8 sub;
    const u8* schedule;
    const u8* subFrames;
    bool primed;       // the transmit buffer has carried its first FACCH block
    bool facchHeld;    // a FACCH/H takes the next block step too
    bool sapi3Last;    // the last uplink SACCH frame was SAPI 3's
    // A received traffic block waiting to be read: see readBlock.
    bool blockDue;
    u8 blockMeas;
    pal_NBurstRxWin_t blockWin;
};

// A burst programmed two frames ago, to be read in this frame.
struct Pending {
    bool used;
    bool sacch;
    bool missed;
    bool sub;           // the burst counts in the SUB set
    bool subBlockEnd;   // it ends a block of the SUB set
    u8 bst;
    u32 fn;
};

// The channel's position in the 104-frame SACCH period: 12 is the first SACCH frame.
u8 phaseOf(const Job& j)
{
    const u8 tn = j.ch.Req->TN;
    const u32 shift = j.half ? 26u * (tn / 2u) + 13u * j.sub : 13u * tn;
    return static_cast<u8>((l1_Ctx.C104 + 2u * kC104 - shift) % kC104);
}

bool isSubFrame(const Job& j, bool& blockEnd)
{
    for (u8 i = 0; i < L1_TCH_SUB_FRAMES; ++i) {
        if ((j.subFrames[i] & 0x7Fu) == l1_Ctx.C104) {
            blockEnd = (j.subFrames[i] & 0x80u) != 0;
            return true;
        }
    }
    blockEnd = false;
    return false;
}

u8 modeOf(const Job& j) { return j.ch.Req->ChanMode; }

// A downlink SACCH block that failed on a weak signal asks for full power in the next period,
// unless a test loop runs (TS 45.008 4.7 leaves the recovery to the mobile).
void sacchFailed(const Job& j, const pal_NBurstRxWin_t& win)
{
    if (l1_Ctx.TCHTestMode != L1_NO_TCH_TEST || win.Gain < kWeakGain) { return; }
    j.ch.Ctx->TxPwrCtx.Next = kMaxPowerLevel;
}

void readBurst(Job& j, Pending& p)
{
    if (!p.used || l1s_FnAdd(p.fn, 2) != l1_Ctx.Fn) { return; }
    p.used = false;
    pal_NBurstRxWin_t& win = j.ch.Ctx->NBurstRxWin[p.fn & 1u];
    const u8 burstMeas = static_cast<u8>(L1S_MEAS_FULL | (p.sacch || p.sub ? L1S_MEAS_SUB : 0));
    if (!p.missed) { l1s_GetNBurstResult(&win, j.ch.Cell, burstMeas); }
    if (p.sacch) {
        if (p.bst != 3) { return; }
        const u8* payload = p.missed ? nullptr
                                     : l1s_GetNBlockResult(L1_SACCH_ID, &win, j.ch.Cell, L1S_MEAS_FULL | L1S_MEAS_SUB);
        if (payload != nullptr) {
            l1_TakeSacchOrders(j.ch, payload - 2);
        } else {
            sacchFailed(j, win);
        }
        return;
    }
    // A speech block is complete after every second burst at half rate, every fourth at full.
    const bool blockEnd = j.half ? (p.bst & 1u) != 0 : p.bst == 3;
    if (!blockEnd || p.missed) { return; }
    j.blockDue = true;
    j.blockMeas = static_cast<u8>(L1S_MEAS_FULL | (p.subBlockEnd ? L1S_MEAS_SUB : 0));
    j.blockWin = win;
}

// Reading a traffic block hands the vocoder its speech frame and takes the next uplink one, which
// the BCPU encodes at the start of an uplink block's first frame: the block is read in such a
// frame (after the encoding), so that each uplink frame is encoded once. Blocks that end before
// the SACCH or idle frame wait a frame for it.
void readBlock(Job& j, u8 position)
{
    const bool uplinkBlockStarted = (j.schedule[(position + kPositions - 1) % kPositions] & L1_TCH_UL_BLOCK) != 0;
    if (!j.blockDue || !uplinkBlockStarted) { return; }
    j.blockDue = false;
    (void)l1s_GetNBlockResult(j.half ? L1_TCHH_ID : L1_TCHF_ID, &j.blockWin, j.ch.Cell, j.blockMeas);
}

void programRx(const Job& j, Pending& p, bool sacch, u8 bst)
{
    bool blockEnd = false;
    const bool sub = isSubFrame(j, blockEnd);
    p = {.used = true, .sacch = sacch, .missed = false, .sub = sub, .subBlockEnd = blockEnd, .bst = bst, .fn = l1_Ctx.Fn};
    pal_NBurstRxWin_t& win = j.ch.Ctx->NBurstRxWin[l1_Ctx.Fn & 1u];
    p.missed = !l1_CnxRxWindow(j.ch, win, bst, sacch ? kSacchBuffer : kTrafficBuffer);
}

// In a data mode the next circuit-data frame for the block; with none queued the BCPU sends its
// idle data.
void encodeCsd(const Job& j)
{
    const l1_UlFrame frame = l1_TakeCsdFrame();
    if (frame.Octets != nullptr) { l1_EncodeFrame(frame, kTrafficBuffer, j.ch.Req->Tsc, PAL_CDATA_CHN); }
}

// An uplink block step: a queued FACCH frame steals it. In the signalling-only mode every block
// is a FACCH block (the fill frame when nothing waits); in speech modes the BCPU's speech path
// fills it, once the buffer carried a first FACCH block that made it a traffic buffer; in data
// modes a circuit-data frame goes, beside a FACCH too but at 2.4 kbit/s.
void startUplinkBlock(Job& j)
{
    if (j.facchHeld) {
        j.facchHeld = false;
        return;
    }
    const bool data = (modeOf(j) & L1_MODE_DATA) != 0;
    const bool fill = modeOf(j) == L1_MODE_SIGNALLING || !j.primed;
    const l1_UlFrame frame = l1_TakeFacchFrame(j.half ? kT200FacchH : kT200FacchF, j.half ? kEndTxFacchH : kEndTxFacchF, fill);
    if (frame.Octets == nullptr) {
        if (data) { encodeCsd(j); }
        return;
    }
    l1_EncodeFrame(frame, kTrafficBuffer, j.ch.Req->Tsc, PAL_FACCH_CHN);
    j.primed = true;
    j.facchHeld = j.half;
    if (data && modeOf(j) != kModeData24) { encodeCsd(j); }
}

void startUplinkSacch(Job& j)
{
    const l1s_CnxCtx_t& c = *j.ch.Ctx;
    const l1_UlFrame frame = l1_TakeTchSacchFrame(c.TxPwrCtx.Current, c.TACtx.Current, j.sapi3Last);
    l1_EncodeFrame(frame, kSacchBuffer, j.ch.Req->Tsc, PAL_CCH_CHN);
}

void configureBuffers(const Job& j)
{
    pal_RxBufferCfg_t traffic {.BufferIdx = kTrafficBuffer, .ChannelType = static_cast<u8>(j.half ? PAL_TCHH_CHN : PAL_TCHF_CHN),
                               .InterruptReq = static_cast<u8>(MBOX_DSP_EQUALIZATION_COMPLETE)};
    pal_RxBufferCfg(&traffic);
    pal_RxBufferCfg_t sacch {.BufferIdx = kSacchBuffer, .ChannelType = PAL_CCH_CHN,
                             .InterruptReq = static_cast<u8>(MBOX_DSP_EQUALIZATION_COMPLETE)};
    pal_RxBufferCfg(&sacch);
}

}  // namespace

const sxr_JbDesc_t l1s_TchJbDesc = {l1s_TchJob, l1s_ExitTch, "Tch job", L1_TCH_JOB_ID, kStackWords, kPriority};

extern "C" void l1s_TchJob(void* Msg)
{
    auto* req = reinterpret_cast<l1_ConnectReq_t*>(static_cast<u8*>(Msg) + sizeof(MsgHead_t));
    const bool half = req->ChanType != L1_CHAN_TCHF;
    const u8 sub = half ? static_cast<u8>(req->TdmaOffset & 1u) : 0;
    Job j {.ch = {.Sim = static_cast<MsgHead_t*>(Msg)->SimId, .Req = req, .Ctx = &l1_CnxCtxFor(req), .Cell = nullptr},
           .half = half, .sub = sub, .schedule = half ? l1s_TchHSchd[sub] : l1s_TchFSchd,
           .subFrames = l1s_TchSubFrames[half ? 1 + sub : 0], .primed = false, .facchHeld = false, .sapi3Last = false,
           .blockDue = false, .blockMeas = 0, .blockWin = {}};
    j.ch.Cell = l1s_StartCnx(j.ch.Ctx, req, L1_SUBSTATE_TCH);
    l1s_SetTchChannel(req, 1);
    configureBuffers(j);
    pal_SetDtx(req->CellOptions.Dtx != L1_DTX_NOT_ALLOWED);
    Pending pending[2] = {};
    for (;;) {
        for (Pending& p : pending) { readBurst(j, p); }
        const u8 phase = phaseOf(j);
        const u8 position = phase % kPositions;
        const u8 sacchBurst = phase / kPositions;
        const u8 actions = j.schedule[position];
        readBlock(j, position);
        const bool hoAccess = l1s_HoAccessRuns(req);
        if ((actions & L1_TCH_UL_BLOCK) && !hoAccess) { startUplinkBlock(j); }
        if ((actions & L1_TCH_UL_SACCH) && sacchBurst == 0) { startUplinkSacch(j); }
        const bool windows = (actions & L1_TCH_WINDOWS) != 0;
        const bool sacch = position == kSacchPosition;
        // The traffic bursts' frames go to the handover access while it runs; the SACCH's stay.
        const bool handed = l1s_HandOverUplink(req, windows && !sacch);
        if (windows) {
            const u8 bst = sacch ? sacchBurst : static_cast<u8>(actions & 3u);
            programRx(j, pending[l1_Ctx.Fn & 1u], sacch, bst);
            if (!handed) { (void)l1_CnxTxWindow(j.ch, bst, sacch ? kSacchBuffer : kTrafficBuffer, true); }
        }
        // The near job hears once a frame whether the coming frame is free: the idle frame is.
        const uintptr_t nextFrameTaken = position == kIdlePosition - 1 ? 0 : 1;
        sxr_RaiseFrameJEvent(L1_EVT_NEAR_FREE, reinterpret_cast<void*>(nextFrameTaken));
        if (phase == kPeriodEnd) { l1_RotateSacchPeriod(j.ch); }
        if (phase == kReportPhase) { l1s_MeasReport(j.ch.Sim); }
        sxr_WaitJDuration(1);
    }
}

extern "C" void l1s_ExitTch(void* Msg, u8 JobNb, u8 Mode)
{
    // The traffic channel stops with the connection's job, or with a channel left for one
    // that is not a traffic channel.
    const l1_ConnectReq_t* running = l1_Ctx.ConnectReq;
    const bool left = running != nullptr && (running->ChanType & L1_CHAN_TCH) == 0;
    if (Mode != SXR_JOB_STOP && (l1_Ctx.Job[L1_CONNECT_JOB] == JobNb || left)) {
        pal_RxBufferCfg_t idle {.BufferIdx = kTrafficBuffer, .ChannelType = PAL_CCH_CHN, .InterruptReq = 0};
        pal_RxBufferCfg(&idle);
        pal_StopTch();
        pal_SetTchLoop(PAL_OPEN_LOOP);   // the next channel starts without a test loop
        l1_Ctx.AMR = 0;
    }
    l1s_ExitCnx(Msg, JobNb, Mode);
}
