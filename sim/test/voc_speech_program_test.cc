// The VoC's speech program on the VoC's model, driven as the firmware drives it (the harness
// writes the VoC words directly and raises the events). Speech is checked against the codecs' own libraries (opencore-amr, libgsm) and
// libosmocodec's bit orders and full-rate concealment.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" {
#include <gsm.h>
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <osmocom/codec/codec.h>
#include <osmocom/codec/ecu.h>
}

#include "sim/voc_speech_harness.h"

namespace sim {
namespace {

using namespace voc_speech;

// ---- Reference bit handling, from the libraries' formats to the VoC's frames.
unsigned MsbBit(const std::uint8_t* b, unsigned i) { return (b[i / 8] >> (7 - i % 8)) & 1u; }
void SetLsb(Bits& w, unsigned i, unsigned v) { w[i / 16] = static_cast<std::uint16_t>(w[i / 16] | (v << (i % 16))); }
unsigned LsbBit(const Bits& w, unsigned i) { return (w[i / 16] >> (i % 16)) & 1u; }

const std::uint16_t* const kOrder[8] = {gsm690_4_75_bitorder, gsm690_5_15_bitorder, gsm690_5_9_bitorder,
                                        gsm690_6_7_bitorder,  gsm690_7_4_bitorder,  gsm690_7_95_bitorder,
                                        gsm690_10_2_bitorder, gsm690_12_2_bitorder};

// A storage frame (TOC, class order) as the VoC's parameter-order frame.
Bits ParameterOrder(const std::vector<std::uint8_t>& storage)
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

Bits StorageWords(const std::vector<std::uint8_t>& storage)
{
    Bits w {};
    std::memcpy(w.data(), storage.data(), std::min<std::size_t>(storage.size(), sizeof(w)));
    return w;
}

// A libgsm frame (magic nibble, then the 260 bits) as the VoC's frame.
Bits FrWords(const gsm_byte* frame)
{
    Bits w {};
    for (unsigned i = 0; i < kFrBits; ++i) { SetLsb(w, i, MsbBit(frame, 4 + i)); }
    return w;
}

// A speech-like signal: a gliding glottal pulse train through two formant resonators, shaped into
// syllables, with a little breath noise.
std::vector<std::int16_t> SpeechLike(std::size_t frames, double level = 9000)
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
double SnrDb(const std::vector<std::int16_t>& want, const std::vector<std::int16_t>& got)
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

class VocSpeechTest : public ::testing::Test {
protected:
    VocSpeechTest() : chip(board), harness(chip) {}

    void LayImages(const std::array<ImageKind, 21>& code, const std::array<ImageKind, 4>& consts) { harness.LayImages(code, consts); }
    void Open(std::uint16_t eventMask = kDmai | kSof0, std::uint16_t irqgen = 2, std::uint32_t mainBytes = kMainImage.bytes)
    {
        ASSERT_TRUE(harness.Open(eventMask, irqgen, mainBytes));
        harness.frames = 0;
    }
    static void Close() { VocSpeechHarness::Close(); }
    static void Raise(std::uint32_t control) { VocSpeechHarness::Raise(control); }
    bool StepInterrupted() { return harness.StepInterrupted(); }
    Uplink Frame(const Downlink& d, const std::int16_t* mic, Samples& speaker)
    {
        bool ok = false;
        const Uplink u = harness.Frame(d, mic, speaker, ok);
        EXPECT_TRUE(ok) << "a step without its interrupt or status";
        return u;
    }

    Board board;
    Chip chip;
    VocSpeechHarness harness;
};

TEST_F(VocSpeechTest, StartChecksTheImagesTheTablesName)
{
    struct Case {
        const char* name;
        std::size_t swapCode;    // code entries i and i + 1 exchanged (none: 99)
        std::size_t swapConst;
        std::uint32_t mainBytes;
        const char* fault;       // nullptr: none
    };
    const Case cases[] = {
        {"tables in order", 99, 99, kMainImage.bytes, nullptr},
        {"AMR before half rate", 2, 99, kMainImage.bytes, "codePtrTab[2] names image \"SCAM\" where \"SCHR\" belongs"},
        {"decoders 10.2 and 12.2 crossed", 19, 99, kMainImage.bytes, "codePtrTab[19] names image \"SD12\" where \"SD10\" belongs"},
        {"half-rate X and Y crossed", 99, 2, kMainImage.bytes, "constPtrTab[2] names image \"SKHY\" where \"SKHX\" belongs"},
        {"a short main image", 99, 99, 2048, "main image of 2048 bytes, 2960 expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto code = kCodeImages;
        auto consts = kConstImages;
        if (c.swapCode != 99) { std::swap(code[c.swapCode], code[c.swapCode + 1]); }
        if (c.swapConst != 99) { std::swap(consts[c.swapConst], consts[c.swapConst + 1]); }
        LayImages(code, consts);
        const std::size_t faultsBefore = chip.Faults().size();
        Open(kDmai | kSof0, 2, c.mainBytes);
        if (c.fault == nullptr) {
            EXPECT_EQ(chip.Faults().size(), faultsBefore);
        } else {
            ASSERT_EQ(chip.Faults().size(), faultsBefore + 1);
            EXPECT_NE(chip.Faults().back().find(c.fault), std::string::npos) << chip.Faults().back();
        }
        Close();
    }
    // A table entry that names no memory is a fault too.
    LayImages(kCodeImages, kConstImages);
    Open();
    Raise(VOC_CONTROL_STOP);
    const std::size_t faultsBefore = chip.Faults().size();
    SetDmaWord(kWordCodePtrTab + 8, 0x0FFFFF00u);
    Raise(VOC_CONTROL_START);
    EXPECT_EQ(chip.Faults().size(), faultsBefore + 1);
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
    explicit Reference(const CodecCase& c) : c_(c)
    {
        amrEnc_ = Encoder_Interface_init(0);
        amrDec_ = Decoder_Interface_init();
        gsmEnc_ = gsm_create();
        gsmDec_ = gsm_create();
    }
    ~Reference()
    {
        Encoder_Interface_exit(amrEnc_);
        Decoder_Interface_exit(amrDec_);
        gsm_destroy(gsmEnc_);
        gsm_destroy(gsmDec_);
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
        Samples copy {};   // opencore's encoder filters its input in place
        std::memcpy(copy.data(), samples, sizeof(copy));
        std::int16_t* pcm = copy.data();
        if (Fr()) {
            gsm_frame f;
            gsm_encode(gsmEnc_, pcm, f);
            return FrWords(f);
        }
        std::vector<std::uint8_t> storage(64);
        storage.resize(static_cast<std::size_t>(Encoder_Interface_Encode(amrEnc_, static_cast<Mode>(AmrMode()), pcm, storage.data(), 0)));
        return (c_.mode & ~7u) == kModeStorage ? StorageWords(storage) : ParameterOrder(storage);
    }

    // The library's decoding of a VoC frame of this codec.
    void Decode(const Bits& bits, std::int16_t* out)
    {
        if (Fr()) {
            gsm_frame f {};
            f[0] = 0xD0;
            for (unsigned i = 0; i < kFrBits; ++i) { f[(4 + i) / 8] = static_cast<gsm_byte>(f[(4 + i) / 8] | LsbBit(bits, i) << (7 - (4 + i) % 8)); }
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
};

TEST_F(VocSpeechTest, EachCodecDecodesAsItsLibraryAndEncodesAsItsLibrary)
{
    const CodecCase cases[] = {
        {"AMR 4.75", kModeAmr[0], 5}, {"AMR 5.15", kModeAmr[1], 5}, {"AMR 5.9", kModeAmr[2], 5},
        {"AMR 6.7", kModeAmr[3], 5},  {"AMR 7.4", kModeAmr[4], 5},  {"AMR 7.95", kModeAmr[5], 5},
        {"AMR 10.2", kModeAmr[6], 7}, {"AMR 12.2", kModeAmr[7], 7}, {"full rate", kModeFr, 12},
        {"enhanced full rate", kModeEfr, 7}, {"AMR storage 12.2", kModeStorage + 7, 7},
        {"AMR storage 4.75", kModeStorage + 0, 5},
    };
    constexpr std::size_t kFrames = 60;
    const std::vector<std::int16_t> speech = SpeechLike(kFrames);
    Open();
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(c.name);
        Word(kWordReset) = 1;
        harness.frames = 0;
        Reference ref(c), check(c);
        std::vector<std::int16_t> uplinkDecoded;
        for (std::size_t f = 0; f < kFrames; ++f) {
            const std::int16_t* pcm = &speech[f * kPcmHalfSamples];
            Downlink d {c.mode};
            d.bits = ref.Encode(pcm);
            Samples want {}, got {};
            ref.Decode(d.bits, want.data());
            const Uplink u = Frame(d, pcm, got);
            ASSERT_EQ(got, want) << "frame " << f;
            ASSERT_EQ(u.bits, d.bits) << "frame " << f;   // the same samples, the same encoder
            EXPECT_EQ(u.mode, c.mode);
            EXPECT_EQ(u.type, kTxSpeech);
            Samples heard {};
            check.Decode(u.bits, heard.data());
            uplinkDecoded.insert(uplinkDecoded.end(), heard.begin(), heard.end());
        }
        EXPECT_GT(SnrDb(speech, uplinkDecoded), c.minSnrDb);
    }
    EXPECT_TRUE(chip.Faults().empty());
}

// An AMR word may name two rates: the decoder's in its low nibble, the encoder's above it (the
// voice service's loop test writes 0: 4.75 kbit/s both ways).
TEST_F(VocSpeechTest, AmrWordsNameTheDecoderAndTheEncoderRates)
{
    struct Case {
        std::uint16_t word;
        std::uint16_t decodeMode, encodeMode;   // usual words of the two rates
    };
    const Case cases[] = {{0x0000, kModeAmr[0], kModeAmr[0]}, {0x0007, kModeAmr[7], kModeAmr[0]}, {0x0062, kModeAmr[2], kModeAmr[6]}};
    const std::vector<std::int16_t> speech = SpeechLike(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Open();
        Reference downlink({"downlink", c.decodeMode, 0}), uplink({"uplink", c.encodeMode, 0});
        for (std::size_t f = 0; f < 8; ++f) {
            const std::int16_t* pcm = &speech[f * kPcmHalfSamples];
            Downlink d {c.word};
            d.bits = downlink.Encode(pcm);
            Samples want {}, got {};
            downlink.Decode(d.bits, want.data());
            const Uplink u = Frame(d, pcm, got);
            ASSERT_EQ(got, want) << "frame " << f;
            EXPECT_EQ(u.mode, c.encodeMode);
            ASSERT_EQ(u.bits, uplink.Encode(pcm)) << "frame " << f;
        }
        Close();
    }
}

// AMR with DTX both ways: the encoder's SID and no-data frames of a silent stretch, typed as the
// physical layer types them, decode as the library decodes the encoder's own frames; the uplink
// frames of the program's DTX are the library's.
TEST_F(VocSpeechTest, AmrSidAndNoDataFramesBothWays)
{
    for (unsigned m : {0u, 7u}) {
        SCOPED_TRACE(m);
        Open();
        void* enc = Encoder_Interface_init(1);
        void* dec = Decoder_Interface_init();
        std::vector<std::int16_t> signal = SpeechLike(30);
        signal.resize(80 * kPcmHalfSamples, 0);   // then silence: SID_FIRST, SID_UPDATE, no data
        unsigned sids = 0, noData = 0;
        for (std::size_t f = 0; f < 80; ++f) {
            const std::int16_t* pcm = &signal[f * kPcmHalfSamples];
            std::uint8_t storage[64] = {};
            Samples copy {};   // the encoder filters its input in place
            std::memcpy(copy.data(), pcm, sizeof(copy));
            const int n = Encoder_Interface_Encode(enc, static_cast<Mode>(m), copy.data(), storage, 0);
            const unsigned ft = (storage[0] >> 3) & 0xFu;
            Downlink d {kModeAmr[m]};
            d.dtx = 1;
            d.bits = ParameterOrder(std::vector<std::uint8_t>(storage, storage + n));
            d.type = ft < 8 ? kRxSpeechGood : ft == 8 ? (MsbBit(&storage[1], 35) ? kRxSidUpdate : kRxSidFirst) : kRxNoData;
            Samples want {}, got {};
            Decoder_Interface_Decode(dec, storage, want.data(), 0);
            const Uplink u = Frame(d, pcm, got);
            ASSERT_EQ(got, want) << "frame " << f << " type " << d.type;
            const std::uint16_t txType = ft < 8 ? kTxSpeech : ft == 8 ? (d.type == kRxSidUpdate ? kTxSidUpdate : kTxSidFirst) : kTxNoData;
            EXPECT_EQ(u.type, txType) << "frame " << f;
            EXPECT_EQ(u.sp, ft < 8 ? 1 : 0);
            EXPECT_EQ(u.bits, d.bits) << "frame " << f;
            sids += ft == 8;
            noData += ft == 15;
        }
        EXPECT_GE(sids, 2u);
        EXPECT_GT(noData, 10u);
        Encoder_Interface_exit(enc);
        Decoder_Interface_exit(dec);
        Close();
    }
}

// Bad frames are concealed by the libraries: opencore's bad-frame handling for AMR and EFR, the
// full-rate ECU of libosmocodec, which fades a run of lost frames out.
TEST_F(VocSpeechTest, BadFramesAreConcealed)
{
    struct Case {
        const char* name;
        std::uint16_t mode;
        Downlink bad;
    };
    const Case cases[] = {
        {"AMR 12.2 with BFI", kModeAmr[7], {kModeAmr[7], kRxSpeechGood, 1}},
        {"AMR 5.9 typed bad", kModeAmr[2], {kModeAmr[2], kRxSpeechBad, 0}},
        {"EFR with BFI", kModeEfr, {kModeEfr, kRxSpeechGood, 1}},
        {"FR with BFI", kModeFr, {kModeFr, kRxSpeechGood, 1}},
        {"FR SID", kModeFr, {kModeFr, kRxSidUpdate, 0, 2}},
        {"EFR SID", kModeEfr, {kModeEfr, kRxSidUpdate, 0, 2}},
    };
    const std::vector<std::int16_t> speech = SpeechLike(40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        Reference ref({c.name, c.mode, 0});
        auto energy = [](const Samples& s) {
            double e = 0;
            for (std::int16_t v : s) { e += static_cast<double>(v) * v; }
            return e;
        };
        Samples got {};
        double loudest = 0;
        for (std::size_t f = 0; f < 10; ++f) {   // up to a syllable's peak
            Downlink d {c.mode};
            d.bits = ref.Encode(&speech[f * kPcmHalfSamples]);
            (void)Frame(d, &speech[f * kPcmHalfSamples], got);
            loudest = std::max(loudest, energy(got));
        }
        const double lastGood = energy(got);
        Downlink bad = c.bad;
        bad.bits = ref.Encode(&speech[10 * kPcmHalfSamples]);
        (void)Frame(bad, &speech[0], got);
        EXPECT_GT(energy(got), lastGood / 100) << "the first lost frame is replaced, not silenced";
        for (int f = 0; f < 15; ++f) { (void)Frame(bad, &speech[0], got); }
        EXPECT_LT(energy(got), loudest / 1000) << "a run of lost frames fades out";
        Close();
    }
    EXPECT_TRUE(chip.Faults().empty());
}

TEST_F(VocSpeechTest, HalfRateDecodesSilenceAndEncodesTheMutedFrameAndSaysSo)
{
    Open();
    const std::vector<std::int16_t> speech = SpeechLike(3);
    Downlink d {kModeHr};
    d.bits.fill(0x5A5A);
    Samples got {};
    for (int f = 0; f < 3; ++f) {
        const Uplink u = Frame(d, &speech[static_cast<std::size_t>(f) * kPcmHalfSamples], got);
        EXPECT_EQ(got, Samples {});
        EXPECT_EQ(u.mode, kModeHr);
        EXPECT_EQ(u.bits[0], 0x2C80);
        EXPECT_EQ(u.bits[7], 0x2D41);
        EXPECT_EQ(u.sp, 0);
    }
    const auto& trace = chip.Model<VocModel>().TraceLines();
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_NE(trace[0].find("half rate"), std::string::npos);
}

// Gains, mute words, digital scale and the equaliser on the speaker side; the high-pass filter on
// the microphone side. Full rate shows them: its frames decode and encode the same way each time.
TEST_F(VocSpeechTest, GainsMutesScaleAndFiltersShapeTheSignal)
{
    const std::vector<std::int16_t> speech = SpeechLike(12);
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> words;
        double speakerFactor;   // against unity
        double micFactor;
    };
    const Case cases[] = {
        {"unity", {}, 1, 1},
        {"output gain +6 dB", {{kWordOutGain, 32}}, 2, 1},
        {"downlink muted", {{kWordDecMute, 0}}, 0, 1},
        {"half-way mute word", {{kWordDecMute, 512}}, 0.5, 1},
        {"digital scale out halved", {{kWordScaleOut, 0x2000}}, 0.5, 1},
        {"digital scale out disabled", {{kWordScaleOut, 0x2000}, {kWordScaleOutEnable, 0}}, 1, 1},
        {"equaliser band 3 at -6 dB", {{kWordEqualiserFlag, 1}, {kWordEqualiser + 18, 8192}}, 0.5, 1},
        {"input gain muted", {{kWordInGain, 0}}, 1, 0},
        {"uplink muted", {{kWordEncMute, 0}}, 1, 0},
        {"input gain halved by the scale", {{kWordScaleIn, 0x2000}}, 1, 0.5},
    };
    std::vector<Samples> unitySpeaker;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        for (int b = 0; b < 7; ++b) {   // pass-through bands
            const std::uint32_t w = kWordEqualiser + 6u * static_cast<std::uint32_t>(b);
            Word(w) = Word(w + 3) = 0x4000;
            Word(w + 1) = Word(w + 2) = Word(w + 4) = Word(w + 5) = 0;
        }
        for (const auto& [w, v] : c.words) { Word(w) = v; }
        Reference ref({c.name, kModeFr, 0}), peer({c.name, kModeFr, 0});
        double micEnergy = 0, sourceEnergy = 0;
        for (std::size_t f = 0; f < 12; ++f) {
            const std::int16_t* pcm = &speech[f * kPcmHalfSamples];
            Downlink d {kModeFr};
            d.bits = ref.Encode(pcm);
            Samples got {};
            const Uplink u = Frame(d, pcm, got);
            if (unitySpeaker.size() <= f) { unitySpeaker.push_back(got); }
            for (std::size_t i = 0; i < got.size(); ++i) {
                const double want = std::clamp(std::trunc(unitySpeaker[f][i] * c.speakerFactor), -32768.0, 32767.0);
                ASSERT_NEAR(got[i], want, 1.0) << "frame " << f << " sample " << i;
            }
            Samples heard {};
            peer.Decode(u.bits, heard.data());
            for (std::size_t i = 0; f >= 4 && i < heard.size(); ++i) {
                micEnergy += static_cast<double>(heard[i]) * heard[i];
                sourceEnergy += static_cast<double>(pcm[i]) * pcm[i];
            }
        }
        EXPECT_NEAR(std::sqrt(micEnergy / sourceEnergy), c.micFactor, 0.15);
        Close();
    }
}

TEST_F(VocSpeechTest, HighPassFilterRemovesAHumFromTheMicrophone)
{
    // A 50-Hz hum under the speech; the filter's coefficients as the calibration's high-pass
    // section at 300 Hz computes them (b0 = b2, the feedback words negated).
    const double w0 = 2 * M_PI * 300 / 8000, alpha = std::sin(w0) / (2 * 0.7071), a0 = 1 + alpha;
    auto q = [a0](double x) { return static_cast<std::uint16_t>(static_cast<std::int16_t>(x / a0 * 16384 + 0.5)); };
    std::vector<std::int16_t> hum(40 * kPcmHalfSamples);
    for (std::size_t n = 0; n < hum.size(); ++n) { hum[n] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 50 * n / 8000.0)); }
    double level[2] = {};
    for (int on = 0; on < 2; ++on) {
        Open();
        Word(kWordHighPassEnable) = static_cast<std::uint16_t>(on);
        Word(kWordHighPass) = q(-(1 + std::cos(w0)));
        Word(kWordHighPass + 1) = q((1 + std::cos(w0)) / 2);
        Word(kWordHighPass + 2) = static_cast<std::uint16_t>(-static_cast<std::int16_t>(q(-2 * std::cos(w0))));
        Word(kWordHighPass + 3) = static_cast<std::uint16_t>(-static_cast<std::int16_t>(q(1 - alpha)));
        Reference peer({"hum", kModeFr, 0});
        for (std::size_t f = 0; f < 40; ++f) {
            Samples got {}, heard {};
            const Uplink u = Frame(Downlink {kModeFr}, &hum[f * kPcmHalfSamples], got);
            peer.Decode(u.bits, heard.data());
            for (std::size_t i = 0; f >= 10 && i < heard.size(); ++i) { level[on] += static_cast<double>(heard[i]) * heard[i]; }
        }
        Close();
    }
    EXPECT_LT(level[1], level[0] / 100) << "the hum falls by more than 20 dB";
}

// The recorder's and the player's uses: an encoder alone (event 0, one interrupt per frame) and a
// decoder alone (event 1, its interrupt with the status of a finished decode).
TEST_F(VocSpeechTest, EncodeOnlyAndDecodeOnlyPrograms)
{
    const std::vector<std::int16_t> speech = SpeechLike(2);
    Open(kDmai | kSof0, 1);
    Word(kWordDecIn + kCodecMode) = kModeAmr[7];
    std::memcpy(Pcm(kTxPcm, 0), speech.data(), sizeof(Samples));
    Raise(VOC_CONTROL_EVENT0);
    EXPECT_TRUE(StepInterrupted());
    EXPECT_EQ(Word(kWordStatus), kStatusFrameDone);
    EXPECT_EQ(Word(kWordEncOut + kEncMode), kModeAmr[7]);
    EXPECT_FALSE(StepInterrupted()) << "one frame per event";
    Close();

    Open(kDmai | kSof1, 2);
    Word(kWordDecIn + kCodecMode) = kModeStorage + 7;
    Raise(VOC_CONTROL_EVENT1);
    EXPECT_TRUE(StepInterrupted());
    EXPECT_EQ(Word(kWordStatus), kStatusEncodeDue);
    Raise(VOC_CONTROL_EVENT0);   // masked: the player never encodes
    EXPECT_FALSE(StepInterrupted());
    EXPECT_TRUE(chip.Faults().empty());
}

// Whatever the air or a file puts in the downlink frame, and whatever the firmware writes into
// the processing words, the program neither stops nor reads or writes beyond its buffers.
TEST_F(VocSpeechTest, GarbageFramesAndWordsNeverStopTheProgram)
{
    std::mt19937 rng(62);
    std::vector<std::uint16_t> modes(kModeAmr.begin(), kModeAmr.end());
    for (std::uint16_t m : {kModeFr, kModeHr, kModeEfr, kModeNone, std::uint16_t {0x0000}, std::uint16_t {0x1234}}) { modes.push_back(m); }
    for (std::uint16_t ft = 0; ft < 16; ++ft) { modes.push_back(static_cast<std::uint16_t>(kModeStorage + ft)); }
    const std::uint32_t processingWords[] = {kWordEncMute, kWordDecMute, kWordScaleInEnable, kWordScaleOutEnable, kWordScaleIn,
                                             kWordScaleOut, kWordInGain, kWordOutGain, kWordEqualiserFlag, kWordHighPassEnable,
                                             kWordHighPass, kWordHighPass + 1, kWordHighPass + 2, kWordHighPass + 3};
    Open();
    Samples mic {}, got {};
    for (int f = 0; f < 1500; ++f) {
        Downlink d {modes[rng() % modes.size()]};
        d.type = static_cast<std::uint16_t>(rng() % 3 == 0 ? rng() : rng() % 8);
        d.bfi = static_cast<std::uint16_t>(rng() % 4 == 0 ? rng() : 0);
        d.sid = static_cast<std::uint16_t>(rng() % 4 == 0 ? rng() : 0);
        d.dtx = static_cast<std::uint16_t>(rng() % 2);
        for (auto& w : d.bits) { w = static_cast<std::uint16_t>(rng()); }
        for (auto& s : mic) { s = static_cast<std::int16_t>(rng()); }
        if (f % 50 == 0) {
            for (std::uint32_t w : processingWords) { Word(w) = static_cast<std::uint16_t>(rng() % 2 ? rng() : 0); }
            for (std::uint32_t w = 0; w < 42; ++w) { Word(kWordEqualiser + w) = static_cast<std::uint16_t>(rng()); }
        }
        if (f % 300 == 0) { Word(kWordReset) = 1; }
        (void)Frame(d, mic.data(), got);
    }
    EXPECT_TRUE(chip.Faults().empty());
}

}  // namespace
}  // namespace sim
