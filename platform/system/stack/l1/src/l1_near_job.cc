// The near job: at each frame boundary with time to spare it walks the SIMs' near queues and
// gives one cell a step of work: a full synchronisation for a cell without BSIC, an SCH
// re-confirmation, or a BCCH block. While a SIM is busy it works only in the frames the
// dedicated and packet jobs hand over.
#include <algorithm>

#include "l1.h"
#include "l1_job_tools.h"
#include "l1_near.h"
#include "l1_sync_internal.h"
#include "pal_context.h"
#include "pal_frame.h"
#include "sxr_jbsd.h"
#include "sxr_queu.h"
#include "sxr_tim.h"
#include "sxr_tls.h"

using namespace l1sync;

namespace {

constexpr u8 kCellsPerPass = 8;
constexpr u8 kEvtCntMax = 30;
constexpr u16 kPlainTimers = 0x3FFF;   // the jobs' frame waits, not function timers

bool OtherBusy(u32 sim) { return Busy(StateOf(OtherSim(sim))); }

// One step for one cell; non-zero when frames were used.
u8 Step(l1_Cell_t& cell, u32 horizon)
{
    SlicedCell = &cell;   // a stop request for this cell resets the job
    u8 used = 0;
    if (cell.Bsic == L1_NO_BSIC) {
        used = l1s_CellSynch(&cell, horizon);
    } else if ((cell.Status & L1_CELL_RECONFIRM) || cell.Status == L1_CELL_BSIC_ONLY || cell.EvtCnt < kEvtCntMax ||
               OtherBusy(cell.SimId)) {
        used = l1s_NearCellSch(&cell, horizon);
    } else {
        used = l1s_NearCellBcch(&cell, horizon);
    }
    SlicedCell = nullptr;
    return used;
}

// The SIM's near cells from its cursor on, at most `max`; the cursor moves past the last given.
u8 CellsFrom(u32 sim, l1_Cell_t** out, u8 max)
{
    const u8 q = l1_Ctx.CellList[sim][L1_NEAR_CELLS];
    const u16 load = sxr_QueueGetLoad(q);
    if (load == 0 || load == SXR_QUEUE_NOT_ALLOCATED) { return 0; }
    const u16 from = static_cast<u16>(sxr_QueueGetCurPos(0, q) % load);
    u8 n = 0;
    for (u16 i = 0; i < load && n < max; ++i) {
        sxr_QueueSetCurPos(static_cast<u16>((from + i) % load), 1, q);
        auto* cell = static_cast<l1_Cell_t*>(sxr_QueueGetCur(1, q));
        if (cell != nullptr) { out[n++] = cell; }
    }
    return n;
}

void MoveCursorPast(const l1_Cell_t& cell)
{
    const u8 q = l1_Ctx.CellList[cell.SimId][L1_NEAR_CELLS];
    const u16 load = sxr_QueueGetLoad(q);
    for (u16 i = 0; i < load; ++i) {
        sxr_QueueSetCurPos(i, 1, q);
        if (sxr_QueueGetCur(1, q) == &cell) {
            sxr_QueueSetCurPos(static_cast<u16>((i + 1) % load), 0, q);
            return;
        }
    }
}

u32 FirstSim()
{
    if (StateOf(0) == kSearch && StateOf(1) == kSearch) { return l1s_CheckMinBcchDistance(); }
    return _sxr_Random(1000, 3) < 500 ? 0 : 1;
}

// One pass in idle time: the first cell of up to 8 whose step used frames ends it.
void IdlePass()
{
    const u32 horizon = sxr_NextTimerQuery(kPlainTimers, SXR_FRAMED_TIMER);
    if (horizon <= 2) { return; }
    const u32 first = FirstSim();
    l1_Cell_t* cells[2][kCellsPerPass] {};
    const u8 n[2] = {CellsFrom(first, cells[0], kCellsPerPass), CellsFrom(OtherSim(first), cells[1], kCellsPerPass)};
    u8 taken[2] = {0, 0};
    // Alternate between the SIMs while both have cells.
    for (u8 tried = 0; tried < kCellsPerPass && (taken[0] < n[0] || taken[1] < n[1]); ++tried) {
        const u8 s = (taken[tried % 2] < n[tried % 2]) ? tried % 2 : (tried + 1) % 2;
        l1_Cell_t& cell = *cells[s][taken[s]++];
        if (cell.Update == 0) { continue; }
        if (Step(cell, horizon)) {
            if (cell.Status != 0) { MoveCursorPast(cell); }
            return;
        }
    }
}

// A channel job that tells the near job once a frame whether the coming frame is free.
bool ChannelJobRuns()
{
    for (u8 slot : {static_cast<u8>(L1_PDCH_JOB), static_cast<u8>(L1_CONNECT_JOB)}) {
        const u8 job = l1_Ctx.Job[slot];
        if (job != L1_NO_JOB && !l1_JobStopped(job)) { return true; }
    }
    return false;
}

// Dedicated or packet transfer: work only in the frames the channel jobs hand over.
void BusyStep()
{
    // Between a channel's end and the state change that follows it no job would tell: waiting
    // for the word would hold the frame open.
    if (!ChannelJobRuns()) {
        sxr_WaitJDuration(1);
        return;
    }
    const auto data = reinterpret_cast<uintptr_t>(sxr_WaitJEvent(L1_EVT_NEAR_FREE, SXR_THIS_FRAME));
    // The channel job tells once a frame whether the coming frame is free, and a wait for it
    // holds the frame open: a frame not handed over, or not needed, is waited out.
    if (data == 1) {
        sxr_WaitJDuration(1);
        return;
    }
    for (u32 sim = 0; sim < L1_SIM_COUNT; ++sim) {
        l1_Cell_t* cell = nullptr;
        if (CellsFrom(sim, &cell, 1) == 0 || cell->Update == 0) { continue; }
        SlicedCell = cell;
        if (cell->Bsic == L1_NO_BSIC) {
            l1s_CellSlicedSynch(cell);
        } else {
            (void)ReadSch(*cell);
        }
        SlicedCell = nullptr;
        MoveCursorPast(*cell);
        return;
    }
    sxr_WaitJDuration(1);   // nothing to confirm: the next frame's turn
}

}  // namespace

extern "C" u8 l1s_CheckMinBcchDistance(void)
{
    // The SIM whose candidate starts its 51-multiframe soonest reads first.
    u32 best = 0, bestDistance = 0xFFFFFFFFu;
    for (u32 sim = 0; sim < L1_SIM_COUNT; ++sim) {
        const l1_Cell_t* cell = l1_Ctx.Serving[sim].Cell;
        if (cell == nullptr || cell->Bsic == L1_NO_BSIC) { continue; }
        const u32 t3 = l1s_FnAdd(l1_Ctx.Fn, cell->FnOf) % 51;
        const u32 distance = (51 - t3) % 51;
        if (distance < bestDistance) {
            best = sim;
            bestDistance = distance;
        }
    }
    return static_cast<u8>(best);
}

extern "C" void l1s_NearJob(void* Data)
{
    (void)Data;
    SlicedCell = nullptr;
    sxr_WaitJDuration(StateOf(0) == kNull && StateOf(1) == kNull ? 4 : 2);
    for (;;) {
        if (l1_Ctx.NearMode) {
            BusyStep();
            continue;
        }
        (void)sxr_WaitJEvent(SXR_FRAME_DONE_EVT, SXR_THIS_FRAME);
        IdlePass();
    }
}

extern "C" void l1s_ExitNearJob(void* Data, u8 JobNb, u8 Mode)
{
    (void)Data;
    (void)JobNb;
    (void)Mode;
    pal_CloseFchRxWin(static_cast<u16>(4500 - pal_pll_lock_time));
    SlicedCell = nullptr;
}
