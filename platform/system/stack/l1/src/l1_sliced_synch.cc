// Synchronisation in slices while a SIM is busy: the FCCH is searched one free frame at a time,
// the SCH read in the frame where it falls when that frame is free.
#include "l1.h"
#include "l1_near.h"
#include "l1_sync_internal.h"
#include "pal_context.h"
#include "pal_frame.h"
#include "pal_mailbox.h"
#include "sxr_jbsd.h"

using namespace l1sync;

namespace {

constexpr u8 kMaxSlices = 12;

// Waits for the next frame the channel jobs hand over (they tell once a frame whether the coming
// one is free, and a wait for it holds the frame open).
void WaitFreeFrame()
{
    while (reinterpret_cast<uintptr_t>(sxr_WaitJEvent(L1_EVT_NEAR_FREE, SXR_THIS_FRAME)) == 1) { sxr_WaitJDuration(1); }
}

}  // namespace

extern "C" void l1s_CellSlicedSynch(l1_Cell_t* Cell)
{
    const s16 open = static_cast<s16>(StateOf(Cell->SimId) == kDedicated ? pal_pll_lock_time + 3125 : 4175 - pal_pll_lock_time);
    for (u8 slice = 0; slice < kMaxSlices; ++slice) {
        if (slice > 0) { WaitFreeFrame(); }
        if (!TakeNextFrame(0xFFFF)) { continue; }
        pal_RxWin_t win {.Arfcn = Cell->Arfcn, .Start = open, .Gain = static_cast<u8>(Cell->Agc / 16),
                         .WinIdx = AllocWin(), .bw = 0};
        pal_SetFchRxWin(&win);
        const u32 openFn = l1s_FnAdd(l1_Ctx.Fn, 1);
        sxr_WaitJDuration(1);
        pal_CloseFchRxWin(static_cast<u16>(4800 - pal_pll_lock_time));
        sxr_WaitJDuration(2);
        pal_FchResult_t res {};
        if (!pal_GetFchResult(win.WinIdx, &res)) { continue; }
        const u32 fcchFn = FcchFrame(open, res.TOf, openFn, Cell->QbOf);
        Cell->FOf = res.FOf;
        // The SCH 11 frames after the FCCH, in a frame the channel jobs leave free.
        const u32 schFn = l1s_FnAdd(fcchFn, 11);
        for (;;) {
            WaitFreeFrame();
            const u32 ahead = (schFn + L1_FN_MAX - l1s_FnAdd(l1_Ctx.Fn, 1)) % L1_FN_MAX;
            if (ahead == 0 && ReadSch(*Cell) == kSchDecoded) { return; }
            if (ahead == 0 || ahead > 11) { break; }
        }
        l1s_SynchRsp(Cell, L1_SYNCH_NOT_FOUND);
        return;
    }
    l1s_SynchRsp(Cell, L1_SYNCH_NOT_FOUND);
}
