// One four-burst block on a cell's timing: each burst's window is programmed in the frame before
// it, its result read in the frame after it, and the block decoded after the fourth.
#include "l1.h"
#include "l1_idle.h"
#include "l1_idle_internal.h"
#include "l1_near.h"
#include "l1_result.h"
#include "l1_sync_internal.h"
#include "pal_frame.h"
#include "pal_mailbox.h"
#include "spc_dummy_pch.h"
#include "sxr_jbsd.h"
#include "sxr_mem.h"

namespace l1idle {

namespace {

constexpr s32 kWindowLeadQb = 16;

struct SlotTiming {
    s32 start;    // quarter bit of the slot in its layer frame
    s32 frames;   // layer frames after the cell frame's own start
};

SlotTiming SlotOf(const l1_Cell_t& cell, u8 tn)
{
    const s32 qb = cell.QbOf + tn * kSlotQb;
    return {qb % kFrameQb, qb / kFrameQb};
}

pal_NBurstRxWin_t Window(const BlockReq& r, u8 burst)
{
    const l1_Cell_t& cell = *r.cell;
    const u16 arfcn = r.hop != nullptr ? l1s_HoppingArfcnSlave(r.hop, &cell) : cell.Arfcn;
    return {.Arfcn = arfcn, .Start = static_cast<s16>(SlotOf(cell, r.tn).start), .FOf = 0,
            .Gain = static_cast<u8>(cell.Agc / 16), .WinIdx = 0, .BufIdx = r.bufIdx, .BstIdx = burst, .Tsc = r.tsc,
            .RxBitMap = 1, .bw = 0};
}

// Programs burst k in the next frame; false when the frame has no room for it.
bool Program(const BlockReq& r, pal_NBurstRxWin_t& win)
{
    const u32 sim = r.cell->SimId;
    if (!l1sync::TakeNextFrame(l1sync::LoadUnits(win.Start - kWindowLeadQb, kSlotQb))) { return false; }
    if (!l1_Ctx.SamePCS) { pal_SetPcsFlag((l1_Ctx.BandMap[sim] & L1_RFBAND_PCS1900) != 0); }
    pal_UpdateAfcDacValue(l1_Ctx.AfcOffset[sim]);
    pal_UpdateCdacValue(l1_Ctx.CDacOffset[sim]);
    // The thresholds hold for the windows requested in this frame only.
    if (r.dummyPch) { pal_SetDummyPchDetection(r.threshA, r.threshB, win.Start); }
    win.WinIdx = l1sync::AllocWin();
    pal_SetNBurstRxWin(&win);
    return true;
}

// Gives the caller's common box back when the radio no longer needs it, and on every way out.
class HeldBox {
public:
    HeldBox(u32 sim, u8 box) : sim_(sim), box_(box) {}
    HeldBox(const HeldBox&) = delete;
    HeldBox& operator=(const HeldBox&) = delete;
    ~HeldBox() { Release(); }
    void Release()
    {
        if (box_ != kNoBox) { l1s_ReleaseBox(sim_, box_); }
        box_ = kNoBox;
    }

private:
    u32 sim_;
    u8 box_;
};

}  // namespace

u32 NextOccurrence(u32 from, u32 period, u32 offset)
{
    u32 fn = from / period * period + offset;
    if (fn < from) { fn += period; }
    return fn >= L1_FN_MAX ? offset : fn;
}

u32 LayerFrameOf(const l1_Cell_t& cell, u8 tn, u32 cellFn)
{
    return l1s_FnAdd(cellFn, -cell.FnOf + SlotOf(cell, tn).frames);
}

u32 CellFrameOf(const l1_Cell_t& cell, u8 tn, u32 fn)
{
    return l1s_FnAdd(fn, cell.FnOf - SlotOf(cell, tn).frames);
}

BlockResult ReadBlock(const BlockReq& r)
{
    pal_RxBufferCfg_t cfg {.BufferIdx = r.bufIdx, .ChannelType = PAL_CCH_CHN,
                           .InterruptReq = static_cast<u8>(MBOX_DSP_EQUALIZATION_COMPLETE)};
    pal_RxBufferCfg(&cfg);
    if (r.dummyPch) { l1_Ctx.DummyResult = PAL_DUMMY_PCH_NO_RESULT; }
    pal_NBurstRxWin_t wins[4] {};
    HeldBox held(r.cell->SimId, r.box);
    // In the frame j after the call: burst first + j is programmed, burst first + j - 2 read.
    for (u8 j = 0; r.first + j < 4 + 2; ++j) {
        const u8 program = static_cast<u8>(r.first + j);
        if (j >= 2) {
            l1s_GetNBurstResult(&wins[program - 2], r.cell, r.measType);
            if (r.dummyPch && l1_Ctx.DummyResult == PAL_DUMMY_PCH_AB_DETECTED) { return {BlockEnd::EarlyStop, nullptr}; }
        }
        if (program < 4) {
            wins[program] = Window(r, program);
            if (!Program(r, wins[program])) { return {BlockEnd::NoRoom, nullptr}; }
            if (program == 3) { held.Release(); }
        }
        if (program < 4 + 1) { sxr_WaitJDuration(1); }
    }
    return {BlockEnd::Decoded, l1s_GetNBlockResult(r.chnId, &wins[3], r.cell, r.measType)};
}

void FreePayload(u8* payload)
{
    if (payload == nullptr) { return; }
    void* msg = payload - IL_MSG_DATA_START;
    _sxr_HFree(&msg);
}

}  // namespace l1idle
