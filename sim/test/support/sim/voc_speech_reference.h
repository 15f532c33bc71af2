// The codecs' own libraries as references for the VoC's speech frames: opencore-amr, libgsm and
// libosmocodec's bit orders turned into the VoC's frame layout and back, a speech-like test
// signal and the SNR of a decoded signal against it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <gsm.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <osmocom/codec/codec.h>
#include <osmocom/codec/ecu.h>
}

#include "sim/voc_speech_harness.h"

namespace sim::voc_speech {

// ---- Reference bit handling, from the libraries' formats to the VoC's frames.
inline unsigned MsbBit(const std::uint8_t* b, unsigned i) { return (b[i / 8] >> (7 - i % 8)) & 1u; }
inline void SetLsb(Bits& w, unsigned i, unsigned v) { w[i / 16] = static_cast<std::uint16_t>(w[i / 16] | (v << (i % 16))); }
inline unsigned LsbBit(const Bits& w, unsigned i) { return (w[i / 16] >> (i % 16)) & 1u; }

inline const std::uint16_t* const kOrder[8] = {gsm690_4_75_bitorder, gsm690_5_15_bitorder, gsm690_5_9_bitorder,
                                        gsm690_6_7_bitorder,  gsm690_7_4_bitorder,  gsm690_7_95_bitorder,
                                        gsm690_10_2_bitorder, gsm690_12_2_bitorder};

// A storage frame (TOC, class order) as the VoC's parameter-order frame.
inline Bits ParameterOrder(const std::vector<std::uint8_t>& storage)
{
    Bits w {};
    const unsigned ft = (storage[0] >> 3) & 0xFu;
    if (ft < 8) {
        for (unsigned i = 0; i < kAmrBits[ft]; ++i) { SetLsb(w, kOrder[ft][i], MsbBit(&storage[1], i)); }
    } else if (ft == 8) {
        for (unsigned i = 0; i < kAmrSidBits; ++i) { SetLsb(w, i, MsbBit(&storage[1], i)); }
    }
    return w;
}

inline Bits StorageWords(const std::vector<std::uint8_t>& storage)
{
    Bits w {};
    std::memcpy(w.data(), storage.data(), std::min<std::size_t>(storage.size(), sizeof(w)));
    return w;
}

// A libgsm frame (magic nibble, then the 260 bits) as the VoC's frame.
inline Bits FrWords(const gsm_byte* frame)
{
    Bits w {};
    for (unsigned i = 0; i < kFrBits; ++i) { SetLsb(w, i, MsbBit(frame, 4 + i)); }
    return w;
}

// A speech-like signal: a gliding glottal pulse train through two formant resonators, shaped into
// syllables, with a little breath noise.
inline std::vector<std::int16_t> SpeechLike(std::size_t frames, double level = 9000)
{
    std::vector<std::int16_t> out(frames * kPcmHalfSamples);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 0.02);
    struct Resonator { double a1, a2, y1 = 0, y2 = 0; };
    auto make = [](double f, double bw) {
        const double r = std::exp(-M_PI * bw / 8000);
        return Resonator {2 * r * std::cos(2 * M_PI * f / 8000), -r * r};
    };
    Resonator f1 = make(650, 90), f2 = make(1150, 120);
    double phase = 0;
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = static_cast<double>(n) / 8000;
        phase += (115 + 25 * std::sin(2 * M_PI * 0.8 * t)) / 8000;
        double x = noise(rng);
        if (phase >= 1) {
            phase -= 1;
            x += 1;
        }
        for (Resonator* r : {&f1, &f2}) {
            const double y = x + r->a1 * r->y1 + r->a2 * r->y2;
            r->y2 = r->y1;
            r->y1 = y;
            x = y;
        }
        const double envelope = 0.55 - 0.45 * std::cos(2 * M_PI * 2.5 * t);
        out[n] = static_cast<std::int16_t>(std::clamp(level * envelope * x / 40, -32767.0, 32767.0));
    }
    return out;
}

// SNR in dB of `got` against `want`, at the best lag up to 100 samples (the codecs' delay).
inline double SnrDb(const std::vector<std::int16_t>& want, const std::vector<std::int16_t>& got)
{
    double best = -100;
    for (std::size_t lag = 0; lag <= 100; ++lag) {
        double s = 0, e = 0;
        for (std::size_t n = 800; n + lag < got.size() && n < want.size(); ++n) {
            const double d = static_cast<double>(got[n + lag]) - want[n];
            s += static_cast<double>(want[n]) * want[n];
            e += d * d;
        }
        best = std::max(best, 10 * std::log10(s / std::max(e, 1.0)));
    }
    return best;
}

// A codec's downlink frames from its library's encoder, and the library's own decoding of them.
struct CodecRun {
    std::vector<Downlink> frames;
    std::vector<std::int16_t> decoded;
};

struct CodecCase {
    const char* name;
    std::uint16_t mode;
    double minSnrDb;   // uplink decoded against the microphone signal
};

class Reference {
public:
    // `dtx`: the AMR encoder makes SID and no-data frames in silence.
    explicit Reference(const CodecCase& c, bool dtx = false) : c_(c)
    {
        amrEnc_ = Encoder_Interface_init(dtx ? 1 : 0);
        amrDec_ = Decoder_Interface_init();
        gsmEnc_ = gsm_create();
        gsmDec_ = gsm_create();
        frEcu_ = osmo_ecu_init(nullptr, OSMO_ECU_CODEC_FR);
    }
    ~Reference()
    {
        Encoder_Interface_exit(amrEnc_);
        Decoder_Interface_exit(amrDec_);
        gsm_destroy(gsmEnc_);
        gsm_destroy(gsmDec_);
        osmo_ecu_destroy(frEcu_);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    bool Fr() const { return c_.mode == kModeFr; }
    unsigned AmrMode() const
    {
        if (c_.mode == kModeEfr) { return 7; }
        if ((c_.mode & ~7u) == kModeStorage) { return c_.mode & 7u; }
        for (unsigned m = 0; m < 8; ++m) {
            if (kModeAmr[m] == c_.mode) { return m; }
        }
        return 0;
    }

    // The library's frame for 160 samples, as the VoC carries it.
    Bits Encode(const std::int16_t* samples)
    {
        if (Fr()) {
            Samples copy {};
            std::memcpy(copy.data(), samples, sizeof(copy));
            gsm_frame f;
            gsm_encode(gsmEnc_, copy.data(), f);
            return FrWords(f);
        }
        const std::vector<std::uint8_t> storage = EncodeStorage(samples);
        return (c_.mode & ~7u) == kModeStorage ? StorageWords(storage) : ParameterOrder(storage);
    }

    // The AMR encoder's own frame for 160 samples (TOC first), before any reordering.
    std::vector<std::uint8_t> EncodeStorage(const std::int16_t* samples)
    {
        Samples copy {};   // opencore's encoder filters its input in place
        std::memcpy(copy.data(), samples, sizeof(copy));
        std::vector<std::uint8_t> storage(64);
        storage.resize(static_cast<std::size_t>(Encoder_Interface_Encode(amrEnc_, static_cast<Mode>(AmrMode()), copy.data(), storage.data(), 0)));
        return storage;
    }

    // opencore's decoding of a frame in its own format; `bad` conceals it as a damaged frame.
    void DecodeStorage(const std::vector<std::uint8_t>& storage, bool bad, std::int16_t* out)
    {
        std::uint8_t frame[64] = {};
        std::memcpy(frame, storage.data(), std::min(storage.size(), sizeof frame));
        Decoder_Interface_Decode(amrDec_, frame, out, bad ? 1 : 0);
    }
    // opencore's no-data frame: the decoder conceals or continues its comfort noise.
    void DecodeNoData(std::int16_t* out) { DecodeStorage({15 << 3 | 4}, false, out); }

    // A lost full-rate frame: libosmocodec's ECU repeats the last good frame for libgsm, and the
    // all-zero frame it mutes with is silence.
    void LoseFrFrame(std::int16_t* out)
    {
        std::uint8_t none[GSM_FR_BYTES] = {};
        gsm_frame substitute {};
        (void)osmo_ecu_frame_in(frEcu_, true, none, GSM_FR_BYTES);
        if (osmo_ecu_frame_out(frEcu_, substitute) != GSM_FR_BYTES ||
            std::all_of(substitute + 1, substitute + GSM_FR_BYTES, [](gsm_byte b) { return b == 0; })) {
            std::fill(out, out + kPcmHalfSamples, 0);
            return;
        }
        ASSERT_EQ(gsm_decode(gsmDec_, substitute, out), 0);
    }

    // The library's decoding of a VoC frame of this codec.
    void Decode(const Bits& bits, std::int16_t* out)
    {
        if (Fr()) {
            gsm_frame f {};
            f[0] = 0xD0;
            for (unsigned i = 0; i < kFrBits; ++i) { f[(4 + i) / 8] = static_cast<gsm_byte>(f[(4 + i) / 8] | LsbBit(bits, i) << (7 - (4 + i) % 8)); }
            (void)osmo_ecu_frame_in(frEcu_, false, f, GSM_FR_BYTES);   // the ECU keeps the last good frame
            ASSERT_EQ(gsm_decode(gsmDec_, f, out), 0);
            return;
        }
        std::uint8_t storage[64] = {};
        const unsigned m = AmrMode();
        storage[0] = static_cast<std::uint8_t>(m << 3 | 4);
        if ((c_.mode & ~7u) == kModeStorage) {
            std::memcpy(storage, bits.data(), sizeof(bits));
        } else {
            for (unsigned i = 0; i < kAmrBits[m]; ++i) {
                storage[1 + i / 8] = static_cast<std::uint8_t>(storage[1 + i / 8] | LsbBit(bits, kOrder[m][i]) << (7 - i % 8));
            }
        }
        Decoder_Interface_Decode(amrDec_, storage, out, 0);
    }

private:
    CodecCase c_;
    void* amrEnc_;
    void* amrDec_;
    gsm gsmEnc_;
    gsm gsmDec_;
    osmo_ecu_state* frEcu_;
};


}  // namespace sim::voc_speech
