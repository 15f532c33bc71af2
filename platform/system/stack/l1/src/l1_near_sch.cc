// SCH re-confirmation of known cells, the SCH result (BSIC and the cell's frame number) and the
// neighbours' radio-link counter.
#include <algorithm>
#include <array>

#include "l1.h"
#include "l1_near.h"
#include "l1_sync_internal.h"
#include "pal_context.h"
#include "pal_frame.h"
#include "pal_mailbox.h"
#include "sxr_jbsd.h"

using namespace l1sync;

namespace {

// Keeps the timing and identity of known cells fresh by reading their SCH. l1s_NearCellSch waits
// for the right frame and calls ReadSch, which claims it, programs the window and three frames
// later has l1s_GetSchResult judge the outcome. A good decode corrects QbOf and FnOf and raises
// the counters; a failed one lowers a neighbour's RLCnt, and at zero its BSIC is dropped. Update
// carries the request: the near job passes over a cell once it is 0.
constexpr s32 kFrameQb = 5000;
constexpr s32 kSchWindowQb = 688;
constexpr u8 kEvtCntMax = 30;
constexpr u8 kWeakSchSnr = 5;
constexpr u8 kWeakRla = 81;

// Frames to wait, from a frame with T3 = t, so that the next programmed frame carries an SCH
// (T3 1, 11, 21, 31, 41; TS 45.002 7 table 3).
constexpr std::array<u8, 51> MakeSchDist()
{
    std::array<u8, 51> d {};
    for (u32 t = 0; t < 51; ++t) {
        u32 wait = 0;
        // The modulo 51 comes first, so the idle frame 50 is stepped over: from t = 41 the next
        // SCH is at 52 % 51 = 1, ten frames of waiting and not nine.
        while ((t + 1 + wait) % 51 % 10 != 1) { ++wait; }
        d[t] = static_cast<u8>(wait);
    }
    return d;
}
constexpr std::array<u8, 51> l1s_SchDist = MakeSchDist();
static_assert(l1s_SchDist[0] == 0 && l1s_SchDist[1] == 9 && l1s_SchDist[41] == 10 && l1s_SchDist[50] == 1);

struct SchInfo {
    u8 bsic;
    u32 fn;
};

// The 25 information bits as the BCPU returns them (TS 44.018 9.1.30: BSIC, T1, T2, T3').
SchInfo DecodeSch(const u8 d[4])
{
    // T1 is spread over three bytes. Bytes 0x25, 0x02, 0x8D, 0x01 give BSIC 9, T1 = 512 + 4 + 1 =
    // 517, T2 = 3 and T3' = 3, which stands for T3 = 31.
    const u16 t1 = static_cast<u16>((d[0] & 3u) << 9 | d[1] << 1 | d[2] >> 7);
    const u8 t2 = static_cast<u8>((d[2] >> 2) & 0x1Fu);
    const u8 t3p = static_cast<u8>((d[2] & 3u) << 1 | (d[3] & 1u));
    return {static_cast<u8>(d[0] >> 2), l1s_Fn(t1, t2, static_cast<u8>(10 * t3p + 1))};
}

void MoveTiming(l1_Cell_t& cell, s32 tof)
{
    // QbOf has to stay within 0 to 4999, with FnOf carrying the rest: 4990 + 20 becomes 10 with
    // FnOf one less, 5 - 8 becomes 4997 with FnOf one more.
    s32 qb = cell.QbOf + tof;
    s32 fnOf = cell.FnOf;
    // A cell frame that starts a frame later (or earlier) has a frame number one less (more).
    while (qb >= kFrameQb) { qb -= kFrameQb; fnOf -= 1; }
    while (qb < 0) { qb += kFrameQb; fnOf += 1; }
    cell.QbOf = static_cast<s16>(qb);
    cell.FnOf = static_cast<s32>(l1s_FnAdd(0, fnOf));
}

bool AnyBusy() { return Busy(StateOf(0)) || Busy(StateOf(1)); }

void CountSuccess(l1_Cell_t& cell)
{
    const u32 sim = cell.SimId;
    // A requested check of the serving cell ends here and leaves RLCnt and EvtCnt alone.
    if (IsServing(&cell) && (cell.Status & L1_CELL_RECONFIRM)) {
        cell.Status &= static_cast<u8>(~L1_CELL_RECONFIRM);
        cell.Update = 0;
        return;
    }
    cell.RLCnt = cell.RLCnt == 0 ? cell.RLInit : std::min<u8>(static_cast<u8>(cell.RLCnt + cell.RLUp), cell.RLInit);
    // In idle mode ten good reads take EvtCnt from 0 to 30, otherwise thirty are needed.
    cell.EvtCnt = std::min<u8>(static_cast<u8>(cell.EvtCnt + (StateOf(sim) == kIdle ? 3 : 1)), kEvtCntMax);
    const bool bsicOnly = (cell.Status & L1_CELL_BSIC_ONLY) != 0;
    const bool neighbour = (cell.Status & (L1_CELL_MONITORED | L1_CELL_BSIC_ONLY)) != 0;
    // A monitored neighbour at the full EvtCnt with no SIM busy keeps its Update, so that the near
    // job comes back to it for a BCCH block; l1s_NearCellBcch then clears it.
    if ((neighbour && (bsicOnly || cell.EvtCnt < kEvtCntMax || AnyBusy())) || IsServing(&cell)) { cell.Update = 0; }
}

}  // namespace

extern "C" u8 l1s_GetSchResult(l1_Cell_t* Cell, u8 WinIdx)
{
    const u32 sim = Cell->SimId;
    pal_SchResult_t res {};
    bool ok = pal_GetSchResult(WinIdx, &res) != FALSE;
    const bool known = Cell->Bsic != L1_NO_BSIC;
    // A weak decode of a weak monitored cell does not count while the serving cell is re-confirmed.
    if (ok && res.Snr < kWeakSchSnr && Cell->Rla < kWeakRla && known && (Cell->Status & L1_CELL_MONITORED) &&
        (l1_Ctx.SubState[sim] & L1_SUBSTATE_RECONFIRM)) {
        ok = false;
    }
    SchInfo info {};
    if (ok) {
        info = DecodeSch(res.Data);
        if (info.bsic != Cell->Bsic) {
            if ((Cell->Status & L1_CELL_RECONFIRM) && known) {
                ok = false;   // another cell answered where this one was expected
            } else {
                Cell->Bsic = info.bsic;
                // The burst was received two frames before the current one, hence the 2.
                // Programmed at Fn 1000 for frame 1001 and read at 1003, a decoded 5001 gives FnOf
                // 4000. This depends on the three-frame wait in ReadSch; change both together.
                Cell->FnOf = static_cast<s32>(l1s_FnAdd(info.fn, 2 - static_cast<s32>(l1_Ctx.Fn)));
                Cell->EvtCnt = kEvtCntMax;
                Cell->RLInit = 2;
                l1s_SynchRsp(Cell, L1_SYNCH_FOUND);
            }
        }
    }
    if (!ok) {
        sxs_fprintf(kTrcSynch, "Sch fail 0x%x Bsic %i QbOf %i FnOf %i Snr %d Fof %i\n", Cell->Arfcn, Cell->Bsic,
                    Cell->QbOf, static_cast<int>(Cell->FnOf), res.Snr, res.FOf);
        if (!IsServing(Cell)) { l1s_UpdtNearRLCnt(Cell); }
        return 0;
    }
    // Only the fine timing moves for an unchanged BSIC; the decoded frame number is not used then.
    MoveTiming(*Cell, res.TOf);
    CountSuccess(*Cell);
    sxs_fprintf(kTrcSynch, "Rx Sch on 0x%x Bsic %i QbOf %i FnOf %i Snr %d Fof %i\n", Cell->Arfcn, Cell->Bsic,
                Cell->QbOf, static_cast<int>(Cell->FnOf), res.Snr, res.FOf);
    return 1;
}

extern "C" void l1s_UpdtNearRLCnt(l1_Cell_t* Cell)
{
    if (IsServing(Cell)) { return; }
    // Stops at zero instead of wrapping, as the counter is unsigned.
    Cell->RLCnt = Cell->RLCnt > Cell->RLDwn ? static_cast<u8>(Cell->RLCnt - Cell->RLDwn) : 0;
    if (Cell->RLCnt != 0) { return; }
    const bool confirmed = Cell->Bsic != L1_NO_BSIC && (Cell->Bsic & L1_BSIC_TO_CONFIRM) == 0;
    // Relies on the numeric order of the states: every state above kSearch counts.
    const bool unknownAboveSearch = Cell->Bsic == L1_NO_BSIC && StateOf(Cell->SimId) > kSearch;
    if (confirmed || unknownAboveSearch) {
        // Reported while the cell still has its old BSIC, which is cleared below. A BSIC still to
        // be confirmed, or an unknown one during the search, is given up without a report.
        l1s_SynchRsp(Cell, L1_SYNCH_NOT_FOUND);
        if (Cell->Status & L1_CELL_BCCH_READ) { l1s_CellBecomesOld(Cell); }
    }
    Cell->Bsic = L1_NO_BSIC;
    Cell->RLInit = 2;
    Cell->RLCnt = 2;
    if (Cell->Status != L1_CELL_OLD) { Cell->Update = L1_CELL_UPDATE_NEVER; }
}

// Programs the SCH window of a known cell in the next frame and reads its result.
u8 l1sync::ReadSch(l1_Cell_t& cell)
{
    const u32 sim = cell.SimId;
    const u16 units = LoadUnits(cell.QbOf - 48, kSchWindowQb);
    // Nothing may be programmed before the frame is claimed, since another job may have taken it
    // during the caller's wait.
    if (!TakeNextFrame(units)) { return kSchNotPlaced; }
    // ARFCNs 512 to 810 exist in both DCS 1800 and PCS 1900, so the number alone does not tell the
    // band.
    if (!l1_Ctx.SamePCS) { pal_SetPcsFlag((l1_Ctx.BandMap[sim] & L1_RFBAND_PCS1900) != 0); }
    // The frequency corrections are kept per SIM and are set again for the SIM that owns this
    // cell.
    pal_UpdateAfcDacValue(l1_Ctx.AfcOffset[sim]);
    pal_UpdateCdacValue(l1_Ctx.CDacOffset[sim]);
    pal_RxWin_t win {.Arfcn = cell.Arfcn, .Start = cell.QbOf, .Gain = static_cast<u8>(cell.Agc / 16), .WinIdx = AllocWin(),
                     .bw = 0};
    const s16 fof = (cell.Status & L1_CELL_BCCH_READ) ? static_cast<s16>(cell.FOf) : 0;
    pal_SetSchRxWin(&win, fof);
    sxr_WaitJDuration(3);
    return l1s_GetSchResult(&cell, win.WinIdx) ? kSchDecoded : kSchFailed;
}

extern "C" u8 l1s_NearCellSch(l1_Cell_t* Cell, u32 Horizon)
{
    const u8 d = l1s_SchDist[l1s_FnAdd(l1_Ctx.Fn, Cell->FnOf) % 51];
    if (Horizon < u32{d} + 1) { return 0; }
    // With no frame to spare, the window must also end early enough in its frame. For d = 9, a
    // horizon of 9 is refused, 10 depends on QbOf, and 11 passes.
    if (Horizon == u32{d} + 1 && Cell->QbOf + kSchWindowQb >= 4176 - pal_pll_lock_time) { return 0; }
    const u16 units = LoadUnits(Cell->QbOf - 48, kSchWindowQb);
    if (!NextFrameFree(units)) { return 0; }
    if (d > 0) { sxr_WaitJDuration(d); }
    // A failed decode also returns 1, because its frames were used and the near job must end its
    // pass.
    return ReadSch(*Cell) != kSchNotPlaced ? 1 : 0;
}
