// The CBCH job of a SIM: the cell-broadcast blocks CB wants (TS 45.002 6.5.4: frames 32-35 of
// the 51-multiframe on a combined cell, 8-11 otherwise; TB = (FN div 51) mod 8, basic messages
// in TB 0-3, extended ones in TB 4-7), minus the periods CB asked to skip.
#include <algorithm>

#include "l1.h"
#include "l1_idle.h"
#include "l1_idle_internal.h"
#include "l1_near.h"
#include "l1_result.h"
#include "l1_trace.h"
#include "msg_head.h"
#include "sxr_jbsd.h"
#include "sxr_mem.h"
#include "sxs_io.h"

using namespace l1idle;

namespace {

constexpr u32 kCycleMfs = 8;
constexpr u32 kMfs = L1_FN_MAX / kMf;

l1_CbchReq_t& ReqOf(void* msg) { return *reinterpret_cast<l1_CbchReq_t*>(static_cast<u8*>(msg) + sizeof(MsgHead_t)); }

u8 KindBit(u32 tb) { return tb < 4 ? L1_CBCH_BASIC : L1_CBCH_EXTENDED; }

// A new 8-multiframe cycle counts the skipped periods down; a kind whose count ends is read again.
void CountCycle(u32 sim)
{
    for (u32 kind = 0; kind < 2; ++kind) {
        const u8 bit = kind == 0 ? L1_CBCH_BASIC : L1_CBCH_EXTENDED;
        if ((l1_Ctx.CbchSkipBitMap[sim] & bit) == 0) { continue; }
        u8& count = l1_Ctx.CbchSkipCnt[sim][kind];
        if (count > 0) { --count; }
        if (count == 0) { l1_Ctx.CbchSkipBitMap[sim] = static_cast<u8>(l1_Ctx.CbchSkipBitMap[sim] & ~bit); }
    }
}

}  // namespace

extern "C" void l1s_RxCbchJob(void* Msg)
{
    const u32 sim = static_cast<MsgHead_t*>(Msg)->SimId;
    const l1_CbchReq_t& req = ReqOf(Msg);
    // Started by the task, the job runs after the frame has ended: a block in the next frame can
    // no longer reach the BCPU's list. The planning starts at the next frame interrupt.
    sxr_WaitJDuration(1);
    u32 notBefore = L1_NO_FN;
    u32 cycle = L1_NO_FN;
    for (;;) {
        l1_Cell_t* cell = l1_Ctx.Serving[sim].Cell;
        if (cell == nullptr) {
            sxr_WaitJDuration(kMf);
            continue;
        }
        const u32 firstT3 = l1_Ctx.Serving[sim].BcchSdcchComb ? 32 : 8;
        u32 from = CellFrameOf(*cell, req.Tn, l1s_FnAdd(l1_Ctx.Fn, 1));
        if (notBefore != L1_NO_FN && FnDistance(notBefore, from) > L1_FN_MAX / 2) { from = notBefore; }
        u32 mf = from / kMf + (from % kMf > firstT3 ? 1 : 0);
        const u32 nowCycle = (from / kMf) / kCycleMfs;
        if (cycle != L1_NO_FN && nowCycle != cycle) { CountCycle(sim); }
        cycle = nowCycle;
        // The next block of a kind wanted and not skipped, within this cycle and the next.
        u32 found = L1_NO_FN;
        for (u32 i = 0; i < 2 * kCycleMfs && found == L1_NO_FN; ++i, mf = (mf + 1) % kMfs) {
            const u8 bit = KindBit(mf % kCycleMfs);
            if ((req.BitMap & bit) && !(l1_Ctx.CbchSkipBitMap[sim] & bit)) { found = mf * kMf + firstT3; }
        }
        if (found == L1_NO_FN) {
            // Nothing wanted for now: skips count down cycle by cycle.
            sxr_WaitJDuration(static_cast<u16>(kCycleMfs * kMf - from % (kCycleMfs * kMf) + 1));
            continue;
        }
        const u32 wait = FnDistance(l1_Ctx.Fn, l1s_FnAdd(LayerFrameOf(*cell, req.Tn, found), -1));
        l1s_UpdateAimFn(sim, static_cast<s32>(wait + 1), L1_BOX_CBCH);
        // Awake at every cycle's start, so that a skip asked during a cycle counts from the next.
        const u32 toCycle = kCycleMfs * kMf - from % (kCycleMfs * kMf) + 1;
        if (wait > 0) {
            sxr_WaitJDuration(static_cast<u16>(std::min(wait, toCycle)));
            continue;
        }
        notBefore = l1s_FnAdd(found, 1);
        if (!l1s_GetComBox(sim, 1, L1_BOX_CBCH)) {
            sxs_fprintf(L1S_TRC, "CBCH job %i skipped receiving a block\n", static_cast<int>(sim));
            sxr_WaitJDuration(1);
            continue;
        }
        sxs_fprintf(L1S_TRC, "CBCH job %i receiving a block@%d\n", static_cast<int>(sim), static_cast<int>(found));
        const BlockReq r {.cell = cell, .chnId = L1_CBCH_ID, .tn = req.Tn, .tsc = req.Tsc, .bufIdx = kCbchBuffer,
                          .first = 0, .measType = 0, .hop = &req.FreqParam, .dummyPch = false, .threshA = 0, .threshB = 0,
                          .box = L1_BOX_CBCH};
        (void)ReadBlock(r);
    }
}

extern "C" void l1s_ExitRxCbch(void* Msg, u8 JobNb, u8 Mode)
{
    const u32 sim = static_cast<MsgHead_t*>(Msg)->SimId;
    l1s_InitialBox(sim, L1_BOX_CBCH);
    if (Mode == SXR_JOB_STOP) { return; }
    if (l1_Ctx.Job[L1_CBCH_SLOT(sim)] == JobNb) { l1_Ctx.Job[L1_CBCH_SLOT(sim)] = L1_NO_JOB; }
    if (l1_Ctx.CbchReq[sim] == &ReqOf(Msg)) { l1_Ctx.CbchReq[sim] = nullptr; }
    void* block = Msg;
    _sxr_HFree(&block);
}
