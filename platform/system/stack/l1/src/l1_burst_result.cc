// Per-burst results: the equaliser history, gain tracking, the serving cell's time tuning and AFC
// and its measurement sums.
#include <algorithm>

#include "l1_result.h"
#include "l1_sync_internal.h"
#include "pal_context.h"
#include "pal_mailbox.h"
#include "sxr_jbsd.h"

using namespace l1sync;

namespace {

// The tracking loops apply their average once this much SNR has been summed.
constexpr u16 kSnrThreshold = 50;
// In dedicated mode the loops take no burst decoded this well (the sums would be dominated).
constexpr u8 kDedicatedSnrCap = 27;
constexpr u8 kLowSnr = 6;

// The history keeps two halves of four bursts per buffer: WrIdx names the half being filled, and
// burst 3 flips it, so a reader coming after the fourth burst finds the finished block in the
// other half, as TrackTrafficGain does.
void StoreHistory(const pal_NBurstRxWin_t& win, const pal_NBurstResult_t& res)
{
    l1_EquRes_t& h = l1_Ctx.EquRes[win.BufIdx];
    const u8 half = h.WrIdx & 1u;
    const u8 b = win.BstIdx & 3u;
    // Clearing at burst 0 leaves a missed later burst as zero in the packed words; FOf and Arfcn
    // are not cleared and would keep their older entries.
    if (b == 0) { h.Pwr[half] = h.Snr[half] = h.TOf[half] = h.Agc[half] = 0; }
    const u32 shift = 8u * b;
    // Replaces one byte of the word and leaves the other three: burst 2 lands in bits 16-23.
    auto put = [shift](u32& word, u8 value) { word = (word & ~(0xFFu << shift)) | (u32{value} << shift); };
    put(h.Pwr[half], res.Pwr);
    put(h.Snr[half], res.Snr);
    put(h.TOf[half], static_cast<u8>(res.TOf));
    put(h.Agc[half], win.Gain);
    h.FOf[half][b] = res.FOf;
    h.Arfcn[half][b] = static_cast<s16>(win.Arfcn);
    if (b == 3) { h.WrIdx = static_cast<u8>(half ^ 1u); }
}

// Agc and PAgc hold sixteenths of a gain step, hence the division by 16 when a window's Gain is
// set. With Agc 320 and Pwr + GainOffset 24 the new value is (384 + 320) / 2 = 352, a gain of 22.
void TrackServingGain(l1_Cell_t& cell, const pal_NBurstRxWin_t& win, const pal_NBurstResult_t& res, u8 measType)
{
    const u8 state = StateOf(cell.SimId);
    if (state <= kIdle) {
        cell.Agc = static_cast<u16>(((res.Pwr + l1_Ctx.GainOffset) * 16 + cell.Agc) / 2);
    } else if (state == kDedicated && (measType & L1S_MEAS_FULL) && res.Pwr < 111) {
        u16& tracked = win.Arfcn == cell.Arfcn ? cell.Agc : cell.PAgc;
        // The same halving average, multiplied out; bursts on a carrier other than the cell's own
        // go to PAgc so the two levels do not mix.
        tracked = static_cast<u16>(l1_Ctx.GainOffset * 8 + res.Pwr * 8 + tracked / 2);
        sxs_fprintf(kTrcMeas, "Gain track 0x%x Pwr %d Agc %d PAgc %d", win.Arfcn, res.Pwr, cell.Agc, cell.PAgc);
    }
}

// The offsets are weighted by SNR and PFct sums the weights: TOf 4 at SNR 30 and 1 at SNR 20 give
// 140 / 50, which truncates to 2.
void AddToSums(l1_Cell_t& cell, s32 tof, s32 fof, u8 snr)
{
    cell.PFct = static_cast<u16>(cell.PFct + snr);
    cell.TOf += tof * snr;
    cell.FOf += fof * snr;
}

// Time tuning and AFC once enough SNR was summed.
void ApplyTracking(l1_Cell_t& cell, u16 arfcn)
{
    const u32 sim = cell.SimId;
    const u8 state = StateOf(sim);
    // PFct is the divisor here and below, so the threshold tested by TrackTiming must stay above
    // zero.
    cell.RTOf = static_cast<s8>(cell.TOf / cell.PFct);
    const bool bothBelowIdle = StateOf(0) < kIdle && StateOf(1) < kIdle;
    // Retiming moves the clock both SIMs run on, so once either SIM has reached idle, only the
    // base cell may do it.
    if (&cell == l1_Ctx.BaseCell || bothBelowIdle) {
        const bool mayTune = state <= kIdle || (state == kDedicated && (l1_Ctx.SubState[sim] & 0x20u));
        if (mayTune && cell.RTOf != 0) {
            pal_TimeTuning(cell.RTOf);
            cell.RTOf = 0;
        }
    }
    // The other SIM may have used the radio last, so this SIM's own oscillator values and band
    // flag are loaded before the correction is made and read back.
    pal_UpdateAfcDacValue(l1_Ctx.AfcOffset[sim]);
    pal_UpdateCdacValue(l1_Ctx.CDacOffset[sim]);
    if (!l1_Ctx.SamePCS) { pal_SetPcsFlag((l1_Ctx.BandMap[sim] & 8u) != 0); }
    const s32 fof = cell.FOf / cell.PFct;
    pal_FrequencyTuning(fof, arfcn);
    if (l1_Ctx.AfcLocked[sim]) {
        const s16 before = l1_Ctx.AfcOffset[sim];
        l1_Ctx.AfcOffset[sim] = pal_GetAfcDacOffset();
        l1_Ctx.CDacOffset[sim] = pal_GetCdacOffset();
        // One oscillator serves both SIMs: a locked other SIM follows the correction.
        const u32 other = OtherSim(sim);
        if (Busy(state) && l1_Ctx.AfcLocked[other]) {
            // The other SIM gets the change, not the value: if this one goes from 100 to 104, an
            // offset of 90 becomes 94.
            l1_Ctx.AfcOffset[other] = static_cast<s16>(l1_Ctx.AfcOffset[other] + l1_Ctx.AfcOffset[sim] - before);
        }
    }
    sxs_fprintf(kTrcMeas, "Tuning 0x%x TOf %d FOf %d over Snr %d Afc %d", arfcn, cell.RTOf, static_cast<int>(fof),
                cell.PFct, l1_Ctx.AfcOffset[sim]);
    // A new average starts even when the time tuning was not allowed.
    cell.PFct = 0;
    cell.TOf = 0;
    cell.FOf = 0;
}

// The result is taken by value, so the clamping below does not reach the caller's copy, which
// Measure uses afterwards.
void TrackTiming(l1_Cell_t& cell, const pal_NBurstRxWin_t& win, pal_NBurstResult_t res, u8 measType, u16 threshold)
{
    const u8 state = StateOf(cell.SimId);
    if (!(state == kDedicated && res.Snr >= kDedicatedSnrCap)) {
        // A weak burst may still vote, but with bounded offsets; SNR 0 needs no bound because its
        // weight is zero.
        if (Busy(state) && res.Snr > 0 && res.Snr < kLowSnr) {
            res.TOf = std::clamp<s8>(res.TOf, -4, 4);
            res.FOf = std::clamp<s16>(res.FOf, -80, 80);
        }
        AddToSums(cell, res.TOf, res.FOf, res.Snr);
        if (measType & L1S_MEAS_TWICE) { AddToSums(cell, res.TOf, res.FOf, res.Snr); }
    }
    if (measType & L1S_MEAS_PAGING) {
        // The sum saturates at 255 because BlockSnr is a single byte; StepPagingQuality compares
        // it with its limits once the block is decoded.
        const u32 sum = l1_Ctx.BlockSnr[cell.SimId] + res.Snr;
        l1_Ctx.BlockSnr[cell.SimId] = static_cast<u8>(std::min<u32>(sum, 0xFF));
    }
    if (cell.PFct >= threshold) { ApplyTracking(cell, win.Arfcn); }
}

void AddLevel(u8& nb, u16& cumul, u8& max, u8& min, u8 pwr)
{
    // Max holds the strongest level: the smallest attenuation.
    if (nb == 0) {
        // The first level seeds both extremes. Levels 60 and then 75 give max 60, min 75 and a sum
        // of 135; the sum is not restarted here, so it has to be cleared together with nb.
        max = min = pwr;
    } else {
        max = std::min(max, pwr);
        min = std::max(min, pwr);
    }
    nb = static_cast<u8>(nb + 1);
    cumul = static_cast<u16>(cumul + pwr);
}

void StoreInRing(l1_ServMeasCfg_t& m, u8 pwr)
{
    // The index moves before the write, so WriteIdx points at the newest entry.
    m.WriteIdx = static_cast<u8>((m.WriteIdx + 1) % std::size(m.Meas));
    m.Meas[m.WriteIdx] = pwr;
}

void Measure(const l1_Cell_t& cell, const pal_NBurstRxWin_t& win, const pal_NBurstResult_t& res, u8 measType)
{
    l1_ServMeasCfg_t& m = l1_Ctx.ServMeasCfg[cell.SimId];
    const bool onBcch = win.Arfcn == cell.Arfcn;
    // With downlink power control the BCCH carrier is sent at full power: its level says nothing.
    if (m.PwrC && onBcch) { return; }
    // In idle one burst per block enters the ring, the third; in other states each measured burst
    // does.
    if (StateOf(cell.SimId) != kIdle || win.BstIdx == 2) {
        StoreInRing(m, res.Pwr);
        if (measType & L1S_MEAS_TWICE) { StoreInRing(m, res.Pwr); }
    }
    AddLevel(m.NbMeas, m.MeasCumul, m.MeasMax, m.MeasMin, res.Pwr);
    m.SNRCumul = static_cast<u16>(std::min<u32>(u32{m.SNRCumul} + res.Snr, 0xFFFF));
    if (win.BstIdx == 0) {
        m.BlkMeasCumul = 0;
        m.NbBstMeas = 0;
        m.NbBstBcch = 0;
    } else {
        ++m.NbBstMeas;
    }
    m.BlkMeasCumul = static_cast<u16>(m.BlkMeasCumul + res.Pwr);
    // Bit 7 marks a burst on the BCCH carrier, the low seven bits hold the level: 70 is stored as
    // 0xC6 there and as 0x46 elsewhere.
    m.BstMeas[win.BstIdx & 3u] = static_cast<u8>(onBcch ? (res.Pwr | 0x80u) : (res.Pwr & 0x7Fu));
    if (onBcch) { ++m.NbBstBcch; }
    if (measType & L1S_MEAS_SUB) { AddLevel(m.NbMeasSub, m.MeasCumulSub, m.MeasSubMax, m.MeasSubMin, res.Pwr); }
}

}  // namespace

extern "C" void l1s_GetNBurstResult(pal_NBurstRxWin_t* Win, l1_Cell_t* Cell, u8 MeasType)
{
    const u32 sim = Cell->SimId;
    const u16 threshold = StateOf(sim) == kIdle ? pal_snr_factor_var : kSnrThreshold;
    (void)sxr_WaitJEvent(L1_EVT_EQUALIZATION, SXR_THIS_FRAME);
    // Multislot results of a packet transfer join with the TBF context.
    pal_NBurstResult_t res {};
    pal_GetNBurstResult(0, Win->Arfcn, &res);
    // With AMR the decoded SID flag decides about the SUB set and overrides the caller's bit,
    // except for buffer 4.
    if (l1_Ctx.AMR && Win->BufIdx != 4) {
        MeasType = res.SID ? (MeasType | L1S_MEAS_SUB) : (MeasType & ~L1S_MEAS_SUB);
    }
    StoreHistory(*Win, res);
    // This must precede TrackTiming, which adds this burst's SNR to the sum.
    if ((MeasType & L1S_MEAS_PAGING) && Win->BstIdx == 0) { l1_Ctx.BlockSnr[sim] = 0; }
    if (!IsServing(Cell)) {
        Cell->Agc = static_cast<u16>((Cell->Agc + res.Pwr * 16) / 2);
        Win->Gain = static_cast<u8>(Cell->Agc / 16);
        return;
    }
    TrackServingGain(*Cell, *Win, res, MeasType);
    TrackTiming(*Cell, *Win, res, MeasType, threshold);
    if (MeasType & L1S_MEAS_FULL) { Measure(*Cell, *Win, res, MeasType); }
}
