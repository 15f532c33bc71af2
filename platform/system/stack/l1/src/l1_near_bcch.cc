// One BCCH block of a synchronised cell, for RR: the camping candidate's next block while
// searching, a neighbour's SYSTEM INFORMATION TYPE 3 (or 3 and 4) block in idle mode.
#include "l1.h"
#include "l1_near.h"
#include "l1_result.h"
#include "l1_sync_internal.h"
#include "pal_frame.h"
#include "pal_mailbox.h"
#include "sap_cust.h"
#include "sxr_jbsd.h"

using namespace l1sync;

namespace {

constexpr u32 kBcchFirstT3 = 2;   // the BCCH block takes frames 2-5 of the 51-multiframe
constexpr u8 kBcchBuffer = 0;
constexpr s32 kSlotQb = 625;
// Per TC ((FN div 51) mod 8): is the multiframe's BCCH block one with SYSTEM INFORMATION TYPE 3
// (TC 2 and 6), or with type 3 or 4 (TC 2, 3, 6, 7) (TS 45.002 6.3.1.3).
constexpr bool kSi3Tc[8] = {false, false, true, false, false, false, true, false};
constexpr bool kSi34Tc[8] = {false, false, true, true, false, false, true, true};

bool WantsSi3(const l1_Cell_t& cell)
{
    const u32 sim = cell.SimId;
    const bool listing = ZhiBoXing && l1_Ctx.AdjReport[sim] && StateOf(sim) == kIdle && (cell.Status & L1_CELL_MONITORED);
    return listing || sxs_AdjCellSys3();
}

// Frames from the frame under preparation to the first burst of the block to read.
u32 FramesToBlock(const l1_Cell_t& cell)
{
    const u32 next = l1s_FnAdd(l1_Ctx.Fn, 1 + cell.FnOf);   // the cell's frame programmed now
    u32 mf = next / 51;
    if (next % 51 > kBcchFirstT3) { ++mf; }
    if (!IsServing(&cell)) {
        const bool* wanted = WantsSi3(cell) ? kSi3Tc : kSi34Tc;
        while (!wanted[mf % 8]) { ++mf; }
    }
    const u32 start = (mf * 51 + kBcchFirstT3) % L1_FN_MAX;
    return (start + L1_FN_MAX - next) % L1_FN_MAX;
}

pal_NBurstRxWin_t BurstWin(const l1_Cell_t& cell, u8 burst)
{
    return {.Arfcn = cell.Arfcn, .Start = cell.QbOf,
            .FOf = static_cast<s16>((cell.Status & L1_CELL_BCCH_READ) ? cell.FOf : 0),
            .Gain = static_cast<u8>(cell.Agc / 16), .WinIdx = 0, .BufIdx = kBcchBuffer, .BstIdx = burst,
            .Tsc = static_cast<u8>(cell.Bsic & 7u), .RxBitMap = 1, .bw = 0};
}

void LoseBcchCell(l1_Cell_t& cell)
{
    l1s_UpdtNearRLCnt(&cell);
    if (cell.Status == L1_CELL_OLD && (cell.Bsic == L1_NO_BSIC)) {
        (void)l1s_QueueRmv(&cell, L1_OLD_CELLS, cell.SimId);
        l1s_FreeCell(&cell);
    }
}

}  // namespace

extern "C" u8 l1s_NearCellBcch(l1_Cell_t* Cell, u32 Horizon)
{
    const u32 d = FramesToBlock(*Cell);
    if (d + 4 > Horizon) { return 0; }
    const u16 units = LoadUnits(Cell->QbOf - 16, kSlotQb);
    // A read colliding with the SIM's CBCH job would stop it; the CBCH job joins with idle mode.
    if (d > 0) { sxr_WaitJDuration(static_cast<u16>(d)); }
    pal_RxBufferCfg_t cfg {.BufferIdx = kBcchBuffer, .ChannelType = PAL_CCH_CHN, .InterruptReq = MBOX_DSP_EQUALIZATION_COMPLETE};
    pal_RxBufferCfg(&cfg);
    pal_NBurstRxWin_t wins[4];
    bool placed[4] = {};
    for (u8 k = 0; k < 6; ++k) {
        if (k < 4) {
            wins[k] = BurstWin(*Cell, k);
            placed[k] = TakeNextFrame(units);
            if (placed[k]) {
                wins[k].WinIdx = AllocWin();
                pal_SetNBurstRxWin(&wins[k]);
            }
        }
        if (k >= 2 && placed[k - 2]) { l1s_GetNBurstResult(&wins[k - 2], Cell, 0); }
        if (k < 5) { sxr_WaitJDuration(1); }
    }
    Cell->Update = 0;
    if (!placed[3]) { return 1; }
    (void)l1s_GetNBlockResult(L1_BCCH_ID, &wins[3], Cell, 0);
    if ((l1_Ctx.ServMeasCfg[Cell->SimId].BfiBitMap & 1u) && !IsServing(Cell)) { LoseBcchCell(*Cell); }
    return 1;
}
