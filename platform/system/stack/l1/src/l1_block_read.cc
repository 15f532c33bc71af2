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

BlockRead::BlockRead(const BlockReq& r) : r_(r), boxHeld_(r.box != kNoBox)
{
    pal_RxBufferCfg_t cfg {.BufferIdx = r.bufIdx, .ChannelType = PAL_CCH_CHN,
                           .InterruptReq = static_cast<u8>(MBOX_DSP_EQUALIZATION_COMPLETE)};
    pal_RxBufferCfg(&cfg);
    if (r.dummyPch) { l1_Ctx.DummyResult = PAL_DUMMY_PCH_NO_RESULT; }
}

void BlockRead::ReleaseBox()
{
    if (boxHeld_) { l1s_ReleaseBox(r_.cell->SimId, r_.box); }
    boxHeld_ = false;
}

bool BlockRead::End(BlockEnd end)
{
    ReleaseBox();
    result_ = {end, nullptr};
    return false;
}

// In the step j: burst first + j is programmed, burst first + j - 2 read.
bool BlockRead::Step()
{
    const u8 program = static_cast<u8>(r_.first + step_);
    if (step_ >= 2) {
        l1s_GetNBurstResult(&wins_[program - 2], r_.cell, r_.measType);
        if (r_.dummyPch && l1_Ctx.DummyResult == PAL_DUMMY_PCH_AB_DETECTED) { return End(BlockEnd::EarlyStop); }
    }
    if (program < 4) {
        wins_[program] = Window(r_, program);
        if (!Program(r_, wins_[program])) { return End(BlockEnd::NoRoom); }
        if (program == 3) { ReleaseBox(); }
    }
    ++step_;
    if (program < 4 + 1) { return true; }
    result_ = {BlockEnd::Decoded, l1s_GetNBlockResult(r_.chnId, &wins_[3], r_.cell, r_.measType)};
    return false;
}

BlockResult ReadBlock(const BlockReq& r)
{
    BlockRead read(r);
    while (read.Step()) { sxr_WaitJDuration(1); }
    return read.Result();
}

void FreePayload(u8* payload)
{
    if (payload == nullptr) { return; }
    void* msg = payload - IL_MSG_DATA_START;
    _sxr_HFree(&msg);
}

}  // namespace l1idle
