// The PTCCH job: continuous timing advance (TS 45.010 clause 5.6). On the timing-advance timeslot
// the module sends an access burst on PTCCH/U in the idle frame its timing-advance index names in
// the 416-frame cycle (TS 45.002 6.3.2.2.3); the base station measures it and answers in the
// next PTCCH/D block, whose octet of that index is the new timing advance.
#include <cstdint>

#include "l1.h"
#include "l1_packet.h"
#include "l1_result.h"
#include "l1_sync_internal.h"
#include "pal_frame.h"
#include "pal_mailbox.h"
#include "sxr_mem.h"

using namespace l1sync;

namespace {

constexpr u8 kStackWords = 200;
constexpr u8 kPriority = 104;
constexpr s32 kSlotQb = 625;
constexpr s32 kUplinkLagQb = 3 * kSlotQb;
constexpr s32 kAccessBurstQb = 352;
constexpr s32 kNormalBurstQb = 625;
constexpr u8 kAccessBuffer = 4;
constexpr u32 kCycle = 416;
constexpr u8 kNoTs = 0xFF;
constexpr u8 kTaLimit = 64;

// The timing-advance timeslot: the uplink TBF's, else the downlink's, among the four from the
// base timeslot.
u8 taTimeslot(const l1_GPTimAdv_t& ta, u8 tn, u8& dir)
{
    for (dir = 0; dir < 2; ++dir) {
        const u8 ts = ta.TATN[dir];
        if (ts != kNoTs && ts >= tn && ts <= tn + 3) { return ts; }
    }
    return kNoTs;
}

u16 framesUntil(u32 target, u32 period, u32 now) { return static_cast<u16>((target + period - now % period) % period); }

}  // namespace

const sxr_JbDesc_t l1s_PTCchJbDesc = {l1s_PTCchJob, l1s_ExitPTCch, "PTCch job", L1_PTCCH_JOB_ID, kStackWords, kPriority};

extern "C" void l1s_ExitPTCch(void*, u8 JobNb, u8 Mode)
{
    if (Mode != SXR_JOB_STOP && l1_Ctx.Job[L1_PTCCH_JOB] == JobNb) { l1_Ctx.Job[L1_PTCCH_JOB] = L1_NO_JOB; }
}

extern "C" void l1s_PTCchJob(void*)
{
    sxr_WaitJDuration(1);
    l1_TBFCtx_t* tbf = l1_Ctx.TBFCtx;
    if (tbf == nullptr) { sxr_AutoStop(); }
    const u32 sim = tbf->SimId;
    u8 dir = 0;
    const u8 ts = taTimeslot(tbf->GPTimAdv, l1_Ctx.Tn, dir);
    if (ts == kNoTs) {
        sxs_fprintf(L1S_TRC, "L1: no timing-advance timeslot among the four from %u", l1_Ctx.Tn);
        sxr_AutoStop();
    }
    const u8 o = static_cast<u8>(ts - l1_Ctx.Tn);
    const u8 index = static_cast<u8>(tbf->GPTimAdv.TAIndex[dir] & 0x0F);
    const bool eleven = tbf->GPTimAdv.PTCchUlFormat != 0;
    const u32 sendFrame = 26u * index + 11;   // one frame before the burst's
    bool awaiting = false;
    u8 received = 0;
    pal_NBurstRxWin_t rx {.Arfcn = 0, .Start = static_cast<s16>(o * kSlotQb), .FOf = 0, .Gain = 0, .WinIdx = 0,
                          .BufIdx = kAccessBuffer, .BstIdx = 0, .Tsc = tbf->Tsc, .RxBitMap = 1, .bw = 0};
    for (;;) {
        u16 wait = framesUntil(sendFrame, kCycle, l1_Ctx.Fn);
        if (awaiting) {
            const u16 toBlock = framesUntil(11, 26, l1_Ctx.Fn);
            if (toBlock < wait) { wait = toBlock; }
        }
        if (wait > 0) { sxr_WaitJDuration(wait); }
        l1_Cell_t* cell = l1_Ctx.Serving[sim].Cell;
        if (cell == nullptr) { continue; }
        const u16 arfcn = l1s_HoppingArfcn(&tbf->FreqParam);
        if (l1_Ctx.Fn % kCycle == sendFrame) {
            const s32 start = o * kSlotQb + kUplinkLagQb;
            if (!TakeNextFrame(LoadUnits(start, kAccessBurstQb))) {
                sxr_WaitJDuration(1);
                continue;   // the frame is taken: the next cycle
            }
            const u8 power = l1s_TxPower(l1_Ctx.ServMeasCfg[sim].TxPower[o], arfcn, sim);
            pal_ABurstDesc_t burst {.Data = static_cast<u16>(eleven ? 2047 : 127), .BufIdx = kAccessBuffer,
                                    .Bsic = cell->Bsic, .Size = static_cast<u8>(eleven ? 11 : 8)};
            pal_ABurstEncoding(&burst);
            pal_TxWin_t win {.Arfcn = arfcn, .Start = static_cast<s16>(start), .RouteMap = {kAccessBuffer, 0, 0, 0},
                             .TxPower = {power, power, power, power}, .WinIdx = AllocWin(), .BstIdx = 0,
                             .Tsc = tbf->Tsc, .TA = 0, .TxBitMap = 1};
            pal_SetTxWin(&win);
            sxr_WaitJDuration(2);
            awaiting = true;
            received = 0;
            continue;
        }
        if (!awaiting || l1_Ctx.T2 != 11) {
            sxr_WaitJDuration(1);
            continue;
        }
        const u8 b = static_cast<u8>(l1_Ctx.C104 / 26);
        if (b == 0) { received = 0; }
        if (!TakeNextFrame(LoadUnits(rx.Start, kNormalBurstQb))) {
            sxr_WaitJDuration(1);
            continue;   // the frame is taken: this block is incomplete
        }
        rx.Arfcn = arfcn;
        rx.BstIdx = b;
        rx.Gain = static_cast<u8>(arfcn == cell->Arfcn ? cell->Agc / 16 : cell->PAgc / 16);
        rx.WinIdx = AllocWin();
        pal_SetNBurstRxWin(&rx);
        // The burst's result is there two frames on.
        sxr_WaitJDuration(2);
        l1s_GetNBurstResult(&rx, cell, 0);
        received = static_cast<u8>(received | (1u << b));
        if (b != 3 || received != 0x0F) { continue; }
        u8* block = l1s_GetNBlockResult(L1_PTCCH_ID, &rx, cell, 0);
        if (block == nullptr) { continue; }
        const u8 value = block[index];
        void* b0 = block;
        _sxr_HFree(&b0);
        if (value >= kTaLimit) { continue; }   // not for this index yet: the next block
        tbf->GPTimAdv.TAValue = value;
        l1_Ctx.ServMeasCfg[sim].TA = value;
        sxs_fprintf(L1S_TRC, "L1: timing advance %u from PTCCH", value);
        awaiting = false;
    }
}
