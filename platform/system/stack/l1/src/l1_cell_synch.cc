// Full synchronisation of a cell whose timing is unknown: FCCH search (with the oscillator set up
// for the camping candidate), then the SCH for the BSIC and the cell's frame number.
#include <algorithm>
#include <iterator>

#include "hal_critical_section.h"
#include "l1.h"
#include "l1_near.h"
#include "l1_sync_internal.h"
#include "pal_context.h"
#include "pal_frame.h"
#include "pal_init.h"
#include "pal_mailbox.h"
#include "sxr_jbsd.h"
#include "sxr_queu.h"

using namespace l1sync;

namespace {

constexpr u32 kAttemptFrames = 14;   // one FCCH search and its SCH
constexpr u32 kFcchPolls = 12;       // an FCCH burst comes at least every 11 frames
constexpr u8 kNeighbourAttempts = 2;
constexpr u8 kCalibAttempts = 25;
// The SCH follows its FCCH by one frame, and the next pair is 10 frames on (11 after T3 40): the
// first read is 11 frames after the FCCH found, the second 22, which also hits after T3 40.
constexpr u32 kSchAfterFcch[] = {11, 22};
constexpr s16 kNeighbourFofMax = 2000;
// Oscillator sweep of the on-site calibration, in tuning steps: 0, +1, -1, +2, -2, +3, -3, +4
// times 10 kHz, back to 0.
constexpr s32 kOscillatorSteps[] = {10000, -20000, 30000, -40000, 50000, -60000, 70000, -40000};
// Oscillator offsets a stored lock may hold; others are stale.
constexpr s16 kAfcMin = -4000, kAfcMax = 7000;
constexpr u8 kPreMeasureWins = 5;
constexpr u8 kDefaultGain = 75;

// Five level measurements in one frame give the gain for a cell RR knows little of.
void PreMeasure(l1_Cell_t& cell, u32& horizon)
{
    if (l1_Ctx.FrameLoadBitMap >> 16) { sxr_WaitJDuration(1); }
    (void)TakeNextFrame(0xFFFF);
    pal_RxWin_t wins[kPreMeasureWins] {};
    for (u8 k = 0; k < kPreMeasureWins; ++k) {
        wins[k] = {.Arfcn = cell.Arfcn, .Start = static_cast<s16>(k * (pal_pll_lock_time + 496)),
                   .Gain = cell.Rla ? cell.Rla : kDefaultGain, .WinIdx = AllocWin(), .bw = 0};
        pal_SetMonRxWin(&wins[k]);
    }
    sxr_WaitJDuration(2);
    u32 sum = 0;
    for (pal_RxWin_t& w : wins) { sum += pal_GetMonResult(&w); }
    cell.Rla = static_cast<u8>(sum / kPreMeasureWins);
    cell.Agc = static_cast<u16>(cell.Rla * 16);
    sxs_fprintf(kTrcSynch, "Pre-measure 0x%x Rla %d", cell.Arfcn, cell.Rla);
    horizon = horizon > 2 ? horizon - 2 : 0;
}

void PrepareOscillator(u32 sim)
{
    s16& afc = l1_Ctx.AfcOffset[sim];
    s16& cdac = l1_Ctx.CDacOffset[sim];
    if (afc < kAfcMin || afc > kAfcMax || cdac != 0) {
        afc = 0;
        cdac = 0;
    }
    const u32 other = OtherSim(sim);
    if (l1_Ctx.AfcLocked[other]) {
        afc = l1_Ctx.AfcOffset[other];
        cdac = l1_Ctx.CDacOffset[other];
    }
    pal_UpdateAfcDacValue(afc);
    pal_UpdateCdacValue(cdac);
    if (StateOf(0) < kIdle && StateOf(1) < kIdle) { pal_Initialisation(PAL_INIT_SYNCHRO, l1_Ctx.BandMap[sim]); }
}

u8 FcchMode(const l1_Cell_t& cell, bool firstAttempt)
{
    const u32 sim = cell.SimId;
    if (l1_Ctx.AfcLocked[sim]) { return 1; }
    return IsServing(&cell) && firstAttempt && l1_Ctx.AfcOffset[sim] == 0 ? 2 : 0;
}

// One FCCH search of up to 12 frames. On success, the frame the found burst lies in and the
// quarter bit where its frame starts.
bool SearchFcch(l1_Cell_t& cell, u8 mode, u32& fcchFn, pal_FchResult_t& res)
{
    pal_SetFchDetectMode(mode);
    const s16 open = static_cast<s16>(4375 - pal_pll_lock_time);
    pal_RxWin_t win {.Arfcn = cell.Arfcn, .Start = open, .Gain = static_cast<u8>(cell.Agc / 16), .WinIdx = AllocWin(),
                     .bw = 0};
    (void)TakeNextFrame(0xFFFF);
    pal_SetFchRxWin(&win);
    const u32 openFn = l1s_FnAdd(l1_Ctx.Fn, 1);
    bool found = false;
    for (u32 poll = 0; poll < kFcchPolls && !found; ++poll) {
        sxr_WaitJDuration(1);
        (void)TakeNextFrame(0xFFFF);
        found = pal_GetFchResult(win.WinIdx, &res) != FALSE;
    }
    pal_CloseFchRxWin(static_cast<u16>(4500 - pal_pll_lock_time));
    // The closing lands in the next frame, after the date a new search would open at; the
    // halves captured last are searched meanwhile.
    sxr_WaitJDuration(1);
    if (!found) { found = pal_GetFchResult(win.WinIdx, &res) != FALSE; }
    if (!found) { return false; }
    fcchFn = FcchFrame(open, res.TOf, openFn, cell.QbOf);
    sxs_fprintf(kTrcSynch, "Fcch on 0x%x TOf %d FOf %d QbOf %d", cell.Arfcn, res.TOf, res.FOf, cell.QbOf);
    return true;
}

// The frames from now to frame `fn`, negative when it has passed.
s32 FramesUntil(u32 fn)
{
    s32 d = static_cast<s32>(fn) - static_cast<s32>(l1_Ctx.Fn);
    if (d > static_cast<s32>(L1_FN_MAX / 2)) { d -= static_cast<s32>(L1_FN_MAX); }
    if (d < -static_cast<s32>(L1_FN_MAX / 2)) { d += static_cast<s32>(L1_FN_MAX); }
    return d;
}

bool ReadSchAfterFcch(l1_Cell_t& cell, u32 fcchFn)
{
    for (u32 after : kSchAfterFcch) {
        const s32 wait = FramesUntil(l1s_FnAdd(fcchFn, static_cast<s32>(after) - 1));
        if (wait < 0) { continue; }
        if (wait > 0) { sxr_WaitJDuration(static_cast<u16>(wait)); }
        if (ReadSch(cell) == kSchDecoded) { return true; }
    }
    return false;
}

void GiveUp(l1_Cell_t& cell)
{
    const u32 sim = cell.SimId;
    const bool serving = IsServing(&cell) && StateOf(sim) == kSearch;
    const bool bcchRead = (cell.Status & L1_CELL_BCCH_READ) != 0;
    if (!serving && !bcchRead) { return; }
    if (serving || !(cell.Status & L1_CELL_RECONFIRM)) { l1s_SynchRsp(&cell, L1_SYNCH_NOT_FOUND); }
    CriticalSection cs;
    (void)l1s_QueueRmv(&cell, L1_NEAR_CELLS, sim);
    (void)l1s_QueueRmv(&cell, L1_OLD_CELLS, sim);
    l1s_FreeCell(&cell);
}

}  // namespace

extern "C" u8 l1s_CellSynch(l1_Cell_t* Cell, u32 Horizon)
{
    const u32 sim = Cell->SimId;
    const u8 state = StateOf(sim);
    const bool serving = IsServing(Cell);
    const bool outOfRange = Cell->Rla < 40 || Cell->Rla > 110;
    if ((state == kNull || state == kSearch || state == kDedicated) && outOfRange) { PreMeasure(*Cell, Horizon); }
    u32 attempts = serving ? pal_fch_sync_max_attempt : kNeighbourAttempts;
    if (serving && l1_Ctx.CalibMode) { attempts = std::max<u32>(attempts, kCalibAttempts); }
    if (!serving) { attempts = std::min(attempts, Horizon / kAttemptFrames); }
    if (Horizon / kAttemptFrames < 2) { return 0; }
    if (serving && state == kSearch && !l1_Ctx.AfcLocked[sim]) { PrepareOscillator(sim); }
    for (u32 attempt = 0; attempt < attempts; ++attempt) {
        pal_FchResult_t fcch {};
        u32 fcchFn = 0;
        if (!SearchFcch(*Cell, FcchMode(*Cell, attempt == 0), fcchFn, fcch)) {
            l1s_UpdtNearRLCnt(Cell);
            if (serving && l1_Ctx.CalibMode) {
                pal_FrequencyTuning(kOscillatorSteps[attempt % std::size(kOscillatorSteps)], Cell->Arfcn);
            }
            continue;
        }
        if (serving) {
            pal_FrequencyTuning(fcch.FOf, Cell->Arfcn);
            l1_Ctx.AfcOffset[sim] = pal_GetAfcDacOffset();
            l1_Ctx.CDacOffset[sim] = pal_GetCdacOffset();
        } else {
            Cell->FOf = std::clamp<s16>(fcch.FOf, -kNeighbourFofMax, kNeighbourFofMax);
        }
        if (ReadSchAfterFcch(*Cell, fcchFn)) {
            if (serving) { l1_Ctx.AfcLocked[sim] = 1; }
            return 1;
        }
    }
    GiveUp(*Cell);
    return 1;
}
