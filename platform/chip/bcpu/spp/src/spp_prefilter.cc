// The 8-tap flow: a channel longer than the Viterbi unit's 5 taps is estimated on 8 taps, cut to
// its 6 strongest neighbours, and a whitening prefilter (the feed-forward part of a decision-
// feedback equaliser, from the QR decomposition of the noise-loaded channel matrix) turns it
// into a 5-tap channel with its energy in front: the symbols still to come are suppressed, and
// what the filter leaves on the sixth tap is small enough to pass as noise.
#include "spp_equ.h"
#include "spp_training.h"

namespace {

// Symbols seen by one filter output n, in the order of the matrix's columns: s[n + kPrefilterTaps
// - 1] .. s[n + 1] (still to come: the filter suppresses them), then s[n] .. s[n - 5] (the
// channel left, of which the Viterbi unit takes the first 5 taps).
constexpr UINT32 kLongTaps = SPP_PREFILTER_CHANNEL_TAPS;
constexpr UINT32 kCols = SPP_PREFILTER_TAPS + kLongTaps - 1;
constexpr UINT32 kRows = SPP_PREFILTER_TAPS + kCols;   // the channel rows, then the loading
static_assert(kCols <= SPP_QR_COLS_MAX && kRows <= SPP_QR_ROWS_MAX);
constexpr UINT32 kDecided = SPP_PREFILTER_TAPS - 1;    // column of s[n]
constexpr INT32 kTapScale = 4096;                      // the channel's energy is scaled to kTapScale^2
constexpr UINT8 kLoadingShift = 22;                    // loading in 2^-22 of the channel energy

// Column of symbol s[n + m].
UINT32 Column(INT32 m) { return static_cast<UINT32>(static_cast<INT32>(kDecided) - m); }

INT16 Sat16(INT64 v) { return static_cast<INT16>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

UINT64 Energy(SPP_COMPLEX_T c) { return static_cast<UINT64>(INT64{c.i} * c.i + INT64{c.q} * c.q); }

}  // namespace

BOOL spp_ComputePrefilter(const SPP_COMPLEX_T* taps, UINT32 noise, UINT16 loading, SPP_PREFILTER_T* out)
{
    UINT64 energy = 0;
    for (UINT32 t = 0; t < kLongTaps; ++t) { energy += Energy(taps[t]); }
    const UINT32 gain = spp_Sqrt64(energy);
    if (gain == 0) { return FALSE; }
    // The taps scaled to an energy of kTapScale^2, the noise with them, plus the loading.
    INT32 h[kLongTaps][2];
    for (UINT32 t = 0; t < kLongTaps; ++t) {
        h[t][0] = static_cast<INT32>(INT64{taps[t].i} * kTapScale / gain);
        h[t][1] = static_cast<INT32>(INT64{taps[t].q} * kTapScale / gain);
    }
    constexpr UINT64 kScaledEnergy = UINT64{kTapScale} * kTapScale;
    const UINT64 load = (UINT64{noise} * kScaledEnergy) / energy + ((kScaledEnergy * loading) >> kLoadingShift);
    const INT32 sigma = static_cast<INT32>(spp_Sqrt64(load));

    // The filter's input rows y[n + j] = sum over t of h[t] s[n + j - t], under them sigma I.
    SPP_QR_T qr{};
    qr.rows = kRows;
    qr.cols = kCols;
    for (UINT32 j = 0; j < SPP_PREFILTER_TAPS; ++j) {
        for (UINT32 t = 0; t < kLongTaps; ++t) {
            const UINT32 c = Column(static_cast<INT32>(j) - static_cast<INT32>(t));
            qr.a[c][j] = {h[t][0], h[t][1]};
        }
    }
    for (UINT32 c = 0; c < kCols; ++c) { qr.a[c][SPP_PREFILTER_TAPS + c] = {sigma, 0}; }
    if (!spp_QrDecomposition(&qr)) { return FALSE; }
    // Output n = conj(q_d) . y: close to row d of R on s[n] .. s[n - 5], plus noise. The taps
    // given are the channel through the filter itself (R's row is the biased, loaded one).
    for (UINT32 j = 0; j < SPP_PREFILTER_TAPS; ++j) {
        out->filter[j] = {Sat16(qr.a[kDecided][j].i), Sat16(-INT64{qr.a[kDecided][j].q})};
    }
    for (UINT32 t = 0; t < 5; ++t) {
        INT64 gi = 0, gq = 0;   // weight of s[n - t]: sum over j of filter[j] taps[j + t]
        for (UINT32 j = 0; j < SPP_PREFILTER_TAPS && j + t < kLongTaps; ++j) {
            const SPP_COMPLEX_T f = out->filter[j], h = taps[j + t];
            gi += INT64{f.i} * h.i - INT64{f.q} * h.q;
            gq += INT64{f.i} * h.q + INT64{f.q} * h.i;
        }
        out->taps[t] = {Sat16(gi >> SPP_QR_FRACTION), Sat16(gq >> SPP_QR_FRACTION)};
    }
    return TRUE;
}

UINT8 spp_KeepSixTaps(const SPP_COMPLEX_T* taps8)
{
    UINT64 e[SPP_CHEST8_TAPS];
    for (UINT32 t = 0; t < SPP_CHEST8_TAPS; ++t) { e[t] = Energy(taps8[t]); }
    const UINT64 front = e[0] + e[1], back = e[6] + e[7], ends = e[0] + e[7];
    if (front < back && front < ends) { return 2; }
    if (back < front && back < ends) { return 0; }
    return 1;
}

BOOL spp_ChannelEstimation8taps(SPP_EQU_BURST_T* b, SPP_EQU_WORK_T* w)
{
    const UINT32 position = spp_NburstPosition(b, w);
    b->offset = static_cast<INT32>(position) - 2;
    SPP_COMPLEX_T taps8[SPP_CHEST8_TAPS];
    spal_XcorChest(b->At(SPP_NB_TSC_START + SPP_CHEST8_TAPS - 1), g_spp_8TapChestTab[b->tsc & 7u].data(),
                   SPP_CHEST8_ROWS, SPP_CHEST8_TAPS, SPP_CHEST_SHIFT, taps8);
    const UINT8 start = spp_KeepSixTaps(taps8);
    b->offset += start;
    b->tapPos = static_cast<UINT8>(position + start);
    const SPP_COMPLEX_T* taps6 = taps8 + start;
    for (UINT32 t = 0; t < 5; ++t) { b->taps[t] = taps6[t]; }   // the fallback

    // Noise on the training sequence through the 6 taps.
    constexpr UINT16 kRec = SPP_TSC_BITS - (kLongTaps - 1);
    const UINT32 code = kSppTscNburst[b->tsc & 7u];
    spal_XcorSrec(taps6, kLongTaps, &code, kRec, w->rec);
    // The 8 taps were fitted to these samples: the error left is short of the noise by the
    // share of the fit's degrees of freedom.
    const UINT64 err = spal_XcorErrCalc(b->At(static_cast<INT32>(SPP_NB_TSC_START + kLongTaps - 1)), w->rec, kRec);
    const UINT64 noise64 = err * SPP_CHEST8_ROWS / (UINT64{kRec} * (SPP_CHEST8_ROWS - SPP_CHEST8_TAPS));
    const UINT32 noise = noise64 > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<UINT32>(noise64);
    SPP_PREFILTER_T pf{};
    if (!spp_ComputePrefilter(taps6, noise, g_sppGlobalParams.PrefilterLoading, &pf)) { return FALSE; }

    // Output i reads samples i .. i + SPP_PREFILTER_TAPS - 1 of the capture (none past its end).
    UINT64 in = 0, out = 0;
    for (UINT32 i = 0; i < b->capture; ++i) {
        INT64 zi = 0, zq = 0;
        for (UINT32 j = 0; j < SPP_PREFILTER_TAPS && i + j < b->capture; ++j) {
            const SPP_COMPLEX_T y = b->samples[i + j], f = pf.filter[j];
            zi += INT64{f.i} * y.i - INT64{f.q} * y.q;
            zq += INT64{f.i} * y.q + INT64{f.q} * y.i;
        }
        w->prefiltered[i] = {Sat16(zi >> SPP_QR_FRACTION), Sat16(zq >> SPP_QR_FRACTION)};
        in += Energy(b->samples[i]);
        out += Energy(w->prefiltered[i]);
    }
    // The filter keeps the noise's level but not the signal's: the capture's energy comes back.
    constexpr UINT8 kGainFraction = 12;
    const UINT64 ratio = out == 0 ? 0 : (in << (2 * kGainFraction)) / out;
    const INT64 g = spp_Sqrt64(ratio > 0xFFFFFFFFull ? 0xFFFFFFFFull : ratio);
    for (UINT32 i = 0; i < b->capture; ++i) {
        w->prefiltered[i] = {Sat16((w->prefiltered[i].i * g) >> kGainFraction), Sat16((w->prefiltered[i].q * g) >> kGainFraction)};
    }
    for (UINT32 t = 0; t < 5; ++t) {
        b->taps[t] = {Sat16((pf.taps[t].i * g) >> kGainFraction), Sat16((pf.taps[t].q * g) >> kGainFraction)};
    }
    b->samples = w->prefiltered;
    return TRUE;
}
