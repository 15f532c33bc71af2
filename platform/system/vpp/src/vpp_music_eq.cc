// The music equaliser's biquads, from the Audio EQ Cookbook in double
// precision, quantised to Q14 words for the media decoder.
#include <cmath>
#include <cstdint>

#include "hal_debug.h"
#include "vpp_music_eq.h"

extern "C" {
sIIRcoefficients coeffs[VPP_MUSIC_EQ_ITF_QTY][VPP_MUSIC_EQ_SLOT_QTY];
}

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kQ14 = 16384.0;
constexpr double kQ14Max = 32767.0;
// Shown whatever the trace levels say: a band that cannot be computed is a
// calibration fault.
constexpr UINT32 kForcedTrace = 1u << 21;

struct Biquad {
    double b0, b1, b2, a0, a1, a2;
};

constexpr sIIRcoefficients kPassThrough {{16384, 0, 0}, {16384, 0, 0}};

// x / a0 in Q14, rounded by adding a half and truncating toward zero, limited
// to the words' range.
coeff_t Quantise(double x, double a0)
{
    const double v = std::trunc(x / a0 * kQ14 + 0.5);
    if (v >= kQ14Max) { return static_cast<coeff_t>(kQ14Max); }
    if (v <= -kQ14Max) { return static_cast<coeff_t>(-kQ14Max); }
    return static_cast<coeff_t>(v);
}

bool Finite(const Biquad& f)
{
    return std::isfinite(f.b0) && std::isfinite(f.b1) && std::isfinite(f.b2) && std::isfinite(f.a0) &&
           std::isfinite(f.a1) && std::isfinite(f.a2) && f.a0 != 0.0;
}

void Store(int itf, int band, const Biquad& f, const char* type)
{
    sIIRcoefficients& slot = coeffs[itf][band];
    if (!Finite(f)) {
        hal_DbgTrace(kForcedTrace, 1u << 0, "VPP EQ: %s band %d of itf %d has no finite coefficients: passed through",
                     type, band, itf);
        slot = kPassThrough;
        return;
    }
    slot.num[0] = Quantise(f.b0, f.a0);
    slot.num[1] = Quantise(f.b1, f.a0);
    slot.num[2] = Quantise(f.b2, f.a0);
    slot.den[0] = Quantise(f.a0, f.a0);
    slot.den[1] = static_cast<coeff_t>(-Quantise(f.a1, f.a0));
    slot.den[2] = static_cast<coeff_t>(-Quantise(f.a2, f.a0));
}

struct Terms {
    double cs, sn, alpha, A;
};

// The common terms; a quality of 0 leaves alpha infinite (the band is then
// passed through).
Terms Common(double gain, double qual, unsigned short freq, int fs)
{
    const double w0 = (2.0 * freq) * kPi / fs;
    Terms t {std::cos(w0), std::sin(w0), 0.0, std::pow(10.0, gain / 40.0)};
    t.alpha = qual == 0.0 ? INFINITY : t.sn / (2.0 * qual);
    return t;
}

}  // namespace

extern "C" {

void get_coeffs_skip(int itf, signed char, double, unsigned short, int, int band) { coeffs[itf][band] = kPassThrough; }

void get_coeffs_LPF(int itf, signed char gain, double qual, unsigned short freq, int fs, int band)
{
    const Terms t = Common(gain, qual, freq, fs);
    Store(itf, band, {(1 - t.cs) / 2, 1 - t.cs, (1 - t.cs) / 2, 1 + t.alpha, -2 * t.cs, 1 - t.alpha}, "LPF");
}

void get_coeffs_HPF(int itf, signed char gain, double qual, unsigned short freq, int fs, int band)
{
    const Terms t = Common(gain, qual, freq, fs);
    Store(itf, band, {(1 + t.cs) / 2, -(1 + t.cs), (1 + t.cs) / 2, 1 + t.alpha, -2 * t.cs, 1 - t.alpha}, "HPF");
}

void get_coeffs_peakingEQ(int itf, signed char gain, double qual, unsigned short freq, int fs, int band)
{
    const Terms t = Common(gain, qual, freq, fs);
    const double A = t.A;
    Store(itf, band, {1 + t.alpha * A, -2 * t.cs, 1 - t.alpha * A, 1 + t.alpha / A, -2 * t.cs, 1 - t.alpha / A},
          "peakingEQ");
}

// The cookbook's shelf-slope form with slope S = Q / 10; a slope whose root is
// not real, or a quality of 0, gives no filter.
void get_coeffs_lowShelf(int itf, signed char gain, double qual, unsigned short freq, int fs, int band)
{
    Terms t = Common(gain, qual, freq, fs);
    const double A = t.A;
    const double root = qual == 0.0 ? -1.0 : (A + 1 / A) * (10 / qual - 1) + 2;
    t.alpha = root < 0.0 ? NAN : t.sn / 2 * std::sqrt(root);
    const double s = 2 * std::sqrt(A) * t.alpha;
    Store(itf, band,
          {A * ((A + 1) - (A - 1) * t.cs + s), 2 * A * ((A - 1) - (A + 1) * t.cs), A * ((A + 1) - (A - 1) * t.cs - s),
           (A + 1) + (A - 1) * t.cs + s, -2 * ((A - 1) + (A + 1) * t.cs), (A + 1) + (A - 1) * t.cs - s},
          "lowShelf");
}

void get_coeffs_highShelf(int itf, signed char gain, double qual, unsigned short freq, int fs, int band)
{
    const Terms t = Common(gain, qual, freq, fs);
    const double A = t.A;
    const double s = 2 * std::sqrt(A) * t.alpha;
    Store(itf, band,
          {A * ((A + 1) + (A - 1) * t.cs + s), -2 * A * ((A - 1) + (A + 1) * t.cs), A * ((A + 1) + (A - 1) * t.cs - s),
           (A + 1) - (A - 1) * t.cs + s, 2 * ((A - 1) - (A + 1) * t.cs), (A + 1) - (A - 1) * t.cs - s},
          "highShelf");
}

void get_coeffs_for_one_band(int itf, signed char gain, double qual, unsigned short freq, int fs, int band,
                             filter_type type)
{
    // A band at or above half the sample rate (or no rate at all) is passed
    // through.
    if (fs <= 0 || fs < 2 * static_cast<int>(freq)) {
        get_coeffs_skip(itf, gain, qual, freq, fs, band);
        return;
    }
    switch (type) {
    case SKIP: get_coeffs_skip(itf, gain, qual, freq, fs, band); break;
    case LPF: get_coeffs_LPF(itf, gain, qual, freq, fs, band); break;
    case HPF: get_coeffs_HPF(itf, gain, qual, freq, fs, band); break;
    case peakingEQ: get_coeffs_peakingEQ(itf, gain, qual, freq, fs, band); break;
    case lowShelf: get_coeffs_lowShelf(itf, gain, qual, freq, fs, band); break;
    case highShelf: get_coeffs_highShelf(itf, gain, qual, freq, fs, band); break;
    default: break;   // an unknown type leaves the slot as it was
    }
}

void calc_coeffs_for_voc(CALIB_AUDIO_IIR_EQ_T* eq, int samplerate, int itf)
{
    if (eq == nullptr || itf < 0 || itf >= VPP_MUSIC_EQ_ITF_QTY) { return; }
    for (int b = 0; b < CALIB_AUDIO_EQ_BAND_QTY; ++b) {
        CALIB_AUDIO_IIR_EQ_BAND_T& band = eq->band[b];
        const auto gain = static_cast<signed char>(static_cast<UINT16>(band.gain) & 0xFFu);
        const double qual = band.param / 7.0 * 1.4142135623730951 * 0.5;
        const auto freq = static_cast<unsigned short>(band.freq);
        if (band.type >= SKIP && band.type <= highShelf) {
            get_coeffs_for_one_band(itf, gain, qual, freq, samplerate, b, static_cast<filter_type>(band.type));
        } else if (samplerate <= 0 || samplerate < 2 * static_cast<int>(freq)) {
            get_coeffs_skip(itf, gain, qual, freq, samplerate, b);
        }   // else an unknown type leaves the slot as it was
        const sIIRcoefficients& slot = coeffs[itf][b];
        for (int k = 0; k < 3; ++k) {
            band.num[k] = slot.num[k];
            band.den[k] = slot.den[k];
        }
    }
}

}  // extern "C"
