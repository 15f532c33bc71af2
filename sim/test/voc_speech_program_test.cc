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
#include "sim/voc_speech_reference.h"

namespace sim {
namespace {

using namespace voc_speech;

// Passes speech frames through the VoC program and hands back what it produced. A test opens the
// program, writes its processing words, then calls Frame once per speech frame with a downlink
// frame and microphone samples, getting speaker samples and an uplink frame back. Codec state
// carries from frame to frame, so a reference codec must see the same frames in the same order.
// The chip holds the board and the harness holds the chip, so the members are declared in that
// order.
class VocSpeechTest : public ::testing::Test {
protected:
    VocSpeechTest() : chip(board), harness(chip) {}

    void LayImages(const std::array<ImageKind, 21>& code, const std::array<ImageKind, 4>& consts) { harness.LayImages(code, consts); }
    // A failed ASSERT leaves only this helper, not the calling test, and the frame counter is then
    // not reset. The harness counter restarts with the program so that the two begin together.
    void Open(std::uint16_t eventMask = kDmai | kSof0, std::uint16_t irqgen = 2, std::uint32_t mainBytes = kMainImage.bytes)
    {
        ASSERT_TRUE(harness.Open(eventMask, irqgen, mainBytes));
        harness.frames = 0;
    }
    static void Close() { VocSpeechHarness::Close(); }
    static void Raise(std::uint32_t control) { VocSpeechHarness::Raise(control); }
    bool StepInterrupted() { return harness.StepInterrupted(); }
    // A failed step is recorded but does not stop the test, and the uplink frame is still
    // returned. The speaker samples come back through the reference argument.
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
        // The value 99 lies outside both tables and means that nothing is exchanged.
        std::size_t swapCode;    // code entries i and i + 1 exchanged (none: 99)
        std::size_t swapConst;
        std::uint32_t mainBytes;
        const char* fault;       // nullptr: none
    };
    // Exchanging code entries 2 and 3 puts the AMR image in slot 2, where half rate belongs. Two
    // slots are then wrong, yet one fault is expected, naming the first of them.
    const Case cases[] = {
        {"tables in order", 99, 99, kMainImage.bytes, nullptr},
        {"AMR before half rate", 2, 99, kMainImage.bytes, "codePtrTab[2] names image \"SCAM\" where \"SCHR\" belongs"},
        {"decoders 10.2 and 12.2 crossed", 19, 99, kMainImage.bytes, "codePtrTab[19] names image \"SD12\" where \"SD10\" belongs"},
        {"half-rate X and Y crossed", 99, 2, kMainImage.bytes, "constPtrTab[2] names image \"SKHY\" where \"SKHX\" belongs"},
        {"a short main image", 99, 99, 2048, "main image of 2048 bytes, 2960 expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for each case, so that one case's exchange does not reach the next.
        auto code = kCodeImages;
        auto consts = kConstImages;
        if (c.swapCode != 99) { std::swap(code[c.swapCode], code[c.swapCode + 1]); }
        if (c.swapConst != 99) { std::swap(consts[c.swapConst], consts[c.swapConst + 1]); }
        LayImages(code, consts);
        // The chip keeps its faults across cases, so each case compares with the count before its
        // own start.
        const std::size_t faultsBefore = chip.Faults().size();
        Open(kDmai | kSof0, 2, c.mainBytes);
        if (c.fault == nullptr) {
            EXPECT_EQ(chip.Faults().size(), faultsBefore);
        } else {
            // Stops here when no fault was added, since back() on an empty list is undefined.
            ASSERT_EQ(chip.Faults().size(), faultsBefore + 1);
            EXPECT_NE(chip.Faults().back().find(c.fault), std::string::npos) << chip.Faults().back();
        }
        Close();
    }
    // A table entry that names no memory is a fault too.
    LayImages(kCodeImages, kConstImages);
    Open();
    // The images are examined at start, so the program is stopped, one entry is spoiled and the
    // program is started again. The count is taken in between, which leaves out anything from the
    // first start.
    Raise(VOC_CONTROL_STOP);
    const std::size_t faultsBefore = chip.Faults().size();
    SetDmaWord(kWordCodePtrTab + 8, 0x0FFFFF00u);
    Raise(VOC_CONTROL_START);
    EXPECT_EQ(chip.Faults().size(), faultsBefore + 1);
}

TEST_F(VocSpeechTest, EachCodecDecodesAsItsLibraryAndEncodesAsItsLibrary)
{
    // The last number is the lowest signal-to-noise ratio in dB that the decoded uplink must
    // exceed.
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
        // The program stays open across the cases, so its codec state is reset here to match the
        // newly built references.
        Word(kWordReset) = 1;
        harness.frames = 0;
        // Two references because a decoder keeps state: ref makes and decodes the downlink, while
        // check hears only the uplink.
        Reference ref(c), check(c);
        std::vector<std::int16_t> uplinkDecoded;
        for (std::size_t f = 0; f < kFrames; ++f) {
            const std::int16_t* pcm = &speech[f * kPcmHalfSamples];
            Downlink d {c.mode};
            // The same samples feed the reference encoder and the microphone, so the program's
            // uplink must equal the downlink bit for bit.
            d.bits = ref.Encode(pcm);
            Samples want {}, got {};
            ref.Decode(d.bits, want.data());
            const Uplink u = Frame(d, pcm, got);
            // Asserted rather than expected: after one mismatch the codec states differ, and later
            // frames would only repeat the failure.
            ASSERT_EQ(got, want) << "frame " << f;
            ASSERT_EQ(u.bits, d.bits) << "frame " << f;   // the same samples, the same encoder
            EXPECT_EQ(u.mode, c.mode);
            EXPECT_EQ(u.type, kTxSpeech);
            Samples heard {};
            check.Decode(u.bits, heard.data());
            uplinkDecoded.insert(uplinkDecoded.end(), heard.begin(), heard.end());
        }
        // Bit equality shows that two encoders agree; this shows that the result still resembles
        // the speech that went in.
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
    // In 0x0062 the low nibble 2 picks the decoder's rate, kModeAmr[2], and the next nibble 6 the
    // encoder's, kModeAmr[6].
    const Case cases[] = {{0x0000, kModeAmr[0], kModeAmr[0]}, {0x0007, kModeAmr[7], kModeAmr[0]}, {0x0062, kModeAmr[2], kModeAmr[6]}};
    const std::vector<std::int16_t> speech = SpeechLike(8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Open();
        // One reference for each direction, since the rates differ. The zero is a minimum ratio
        // that this test does not read.
        Reference downlink({"downlink", c.decodeMode, 0}), uplink({"uplink", c.encodeMode, 0});
        for (std::size_t f = 0; f < 8; ++f) {
            const std::int16_t* pcm = &speech[f * kPcmHalfSamples];
            Downlink d {c.word};
            d.bits = downlink.Encode(pcm);
            Samples want {}, got {};
            downlink.Decode(d.bits, want.data());
            const Uplink u = Frame(d, pcm, got);
            ASSERT_EQ(got, want) << "frame " << f;
            // The uplink reports the usual word of the encoder's rate, not the combined word that
            // was written.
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
        // The argument 1 turns the library encoder's DTX on; without it, silence would be coded as
        // ordinary speech frames.
        void* enc = Encoder_Interface_init(1);
        void* dec = Decoder_Interface_init();
        std::vector<std::int16_t> signal = SpeechLike(30);
        // Thirty frames of speech are followed by fifty of zeros, long enough for the encoder to
        // leave speech and repeat its SID frames.
        signal.resize(80 * kPcmHalfSamples, 0);   // then silence: SID_FIRST, SID_UPDATE, no data
        unsigned sids = 0, noData = 0;
        for (std::size_t f = 0; f < 80; ++f) {
            const std::int16_t* pcm = &signal[f * kPcmHalfSamples];
            std::uint8_t storage[64] = {};
            Samples copy {};   // the encoder filters its input in place
            std::memcpy(copy.data(), pcm, sizeof(copy));
            const int n = Encoder_Interface_Encode(enc, static_cast<Mode>(m), copy.data(), storage, 0);
            // The frame type sits in bits 3 to 6 of the storage header: 0x3C gives 7 (12.2
            // kbit/s), 0x44 gives 8 (SID) and 0x7C gives 15 (no data).
            const unsigned ft = (storage[0] >> 3) & 0xFu;
            Downlink d {kModeAmr[m]};
            d.dtx = 1;
            d.bits = ParameterOrder(std::vector<std::uint8_t>(storage, storage + n));
            // A SID frame has 35 bits of comfort-noise parameters; the bit after them tells an
            // update from a first SID.
            d.type = ft < 8 ? kRxSpeechGood : ft == 8 ? (MsbBit(&storage[1], 35) ? kRxSidUpdate : kRxSidFirst) : kRxNoData;
            Samples want {}, got {};
            // The library decodes its own storage frame while the program gets the same bits in
            // parameter order, so a wrong reordering shows up as different samples.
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
        // Guards against a run that never left speech, where the SID and no-data checks above
        // would have tested nothing.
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
        // The initialisers below give mode, type, bad-frame flag and SID value in that order, so
        // each case marks its frame bad in a different way.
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
            // The loudest good frame is kept because the last one may fall in a quiet part of a
            // syllable, too weak a yardstick for the fade.
            loudest = std::max(loudest, energy(got));
        }
        const double lastGood = energy(got);
        Downlink bad = c.bad;
        // The bad frame carries the real encoding of the next speech frame, so concealment must
        // follow from its marking and not from an empty payload.
        bad.bits = ref.Encode(&speech[10 * kPcmHalfSamples]);
        (void)Frame(bad, &speech[0], got);
        // A hundredth of the energy is 20 dB down, which still rules out silence.
        EXPECT_GT(energy(got), lastGood / 100) << "the first lost frame is replaced, not silenced";
        // With the frame above this makes sixteen bad frames in a row; the last must lie more than
        // 30 dB below the loudest good one.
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
    // A non-zero payload, so that silent output shows the frame is not decoded rather than merely
    // empty.
    d.bits.fill(0x5A5A);
    Samples got {};
    for (int f = 0; f < 3; ++f) {
        const Uplink u = Frame(d, &speech[static_cast<std::size_t>(f) * kPcmHalfSamples], got);
        EXPECT_EQ(got, Samples {});
        EXPECT_EQ(u.mode, kModeHr);
        // These words must be the same in each of the three frames although the microphone samples
        // change.
        EXPECT_EQ(u.bits[0], 0x2C80);
        EXPECT_EQ(u.bits[7], 0x2D41);
        EXPECT_EQ(u.sp, 0);
    }
    const auto& trace = chip.Model<VocModel>().TraceLines();
    // Three frames leave one trace line: the notice is given once, not per frame.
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
    // Scale and equaliser words count 0x4000 as one, so 0x2000 halves. The equaliser has six words
    // per band, so offset 18 is the first word of band 3, and 8192 there gives 0.5.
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
    // Filled by the first case and compared with by all, so the unity case must stay first in the
    // table.
    std::vector<Samples> unitySpeaker;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        for (int b = 0; b < 7; ++b) {   // pass-through bands
            const std::uint32_t w = kWordEqualiser + 6u * static_cast<std::uint32_t>(b);
            // Each band gets 0x4000 in its first and fourth words and zero elsewhere, which passes
            // the signal unchanged once the equaliser is on.
            Word(w) = Word(w + 3) = 0x4000;
            Word(w + 1) = Word(w + 2) = Word(w + 4) = Word(w + 5) = 0;
        }
        // Written after the pass-through bands, otherwise the loop above would overwrite the
        // case's own equaliser word.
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
                // Scaling truncates toward zero and saturates: -5 at half gives -2, and 20000
                // doubled gives 32767. One step of difference is allowed.
                const double want = std::clamp(std::trunc(unitySpeaker[f][i] * c.speakerFactor), -32768.0, 32767.0);
                ASSERT_NEAR(got[i], want, 1.0) << "frame " << f << " sample " << i;
            }
            Samples heard {};
            peer.Decode(u.bits, heard.data());
            // The first four frames are left out of both sums while the coder settles.
            for (std::size_t i = 0; f >= 4 && i < heard.size(); ++i) {
                micEnergy += static_cast<double>(heard[i]) * heard[i];
                sourceEnergy += static_cast<double>(pcm[i]) * pcm[i];
            }
        }
        // The root of the energy ratio is an amplitude factor, comparable with micFactor. The
        // margin is wide because full rate is lossy.
        EXPECT_NEAR(std::sqrt(micEnergy / sourceEnergy), c.micFactor, 0.15);
        Close();
    }
}

TEST_F(VocSpeechTest, HighPassFilterRemovesAHumFromTheMicrophone)
{
    // A 50-Hz hum under the speech; the filter's coefficients as the calibration's high-pass
    // section at 300 Hz computes them (b0 = b2, the feedback words negated).
    const double w0 = 2 * M_PI * 300 / 8000, alpha = std::sin(w0) / (2 * 0.7071), a0 = 1 + alpha;
    // Divides by a0 and scales so that 1.0 is 16384. For b0, 0.9862 / 1.1651 is about 0.846,
    // stored as 13868. Going through int16_t keeps negative values as two's complement.
    auto q = [a0](double x) { return static_cast<std::uint16_t>(static_cast<std::int16_t>(x / a0 * 16384 + 0.5)); };
    std::vector<std::int16_t> hum(40 * kPcmHalfSamples);
    for (std::size_t n = 0; n < hum.size(); ++n) { hum[n] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 50 * n / 8000.0)); }
    double level[2] = {};
    // The same hum is run with the filter off and then on; only the enable word differs between
    // the two runs.
    for (int on = 0; on < 2; ++on) {
        Open();
        Word(kWordHighPassEnable) = static_cast<std::uint16_t>(on);
        // The order is b1, then b0 (which also serves as b2), then the two feedback words. Those
        // are turned back into signed values before negation.
        Word(kWordHighPass) = q(-(1 + std::cos(w0)));
        Word(kWordHighPass + 1) = q((1 + std::cos(w0)) / 2);
        Word(kWordHighPass + 2) = static_cast<std::uint16_t>(-static_cast<std::int16_t>(q(-2 * std::cos(w0))));
        Word(kWordHighPass + 3) = static_cast<std::uint16_t>(-static_cast<std::int16_t>(q(1 - alpha)));
        Reference peer({"hum", kModeFr, 0});
        for (std::size_t f = 0; f < 40; ++f) {
            Samples got {}, heard {};
            const Uplink u = Frame(Downlink {kModeFr}, &hum[f * kPcmHalfSamples], got);
            peer.Decode(u.bits, heard.data());
            // Ten frames are skipped so that the start of the filter and of the coder does not
            // count in either level.
            for (std::size_t i = 0; f >= 10 && i < heard.size(); ++i) { level[on] += static_cast<double>(heard[i]) * heard[i]; }
        }
        Close();
    }
    // A second-order high-pass at 300 Hz passes about (50/300)², or 1/36, of a 50-Hz amplitude,
    // some 31 dB down; the limit leaves room for coding noise.
    EXPECT_LT(level[1], level[0] / 100) << "the hum falls by more than 20 dB";
}

// The recorder's and the player's uses: an encoder alone (event 0, one interrupt per frame) and a
// decoder alone (event 1, its interrupt with the status of a finished decode).
TEST_F(VocSpeechTest, EncodeOnlyAndDecodeOnlyPrograms)
{
    const std::vector<std::int16_t> speech = SpeechLike(2);
    Open(kDmai | kSof0, 1);
    // The encoder takes its mode from the decoder's input block, so this word is needed even
    // though nothing is decoded.
    Word(kWordDecIn + kCodecMode) = kModeAmr[7];
    std::memcpy(Pcm(kTxPcm, 0), speech.data(), sizeof(Samples));
    Raise(VOC_CONTROL_EVENT0);
    EXPECT_TRUE(StepInterrupted());
    EXPECT_EQ(Word(kWordStatus), kStatusFrameDone);
    EXPECT_EQ(Word(kWordEncOut + kEncMode), kModeAmr[7]);
    // Without a new event the program must stay quiet, or the recorder would receive frames it
    // never asked for.
    EXPECT_FALSE(StepInterrupted()) << "one frame per event";
    Close();

    // Event 1 alone is unmasked, which is what makes the event 0 raised below have no effect.
    Open(kDmai | kSof1, 2);
    Word(kWordDecIn + kCodecMode) = kModeStorage + 7;
    Raise(VOC_CONTROL_EVENT1);
    EXPECT_TRUE(StepInterrupted());
    // A finished decode reports that an encode is due even though this program will not run one.
    EXPECT_EQ(Word(kWordStatus), kStatusEncodeDue);
    Raise(VOC_CONTROL_EVENT0);   // masked: the player never encodes
    EXPECT_FALSE(StepInterrupted());
    EXPECT_TRUE(chip.Faults().empty());
}

// Whatever the air or a file puts in the downlink frame, and whatever the firmware writes into
// the processing words, the program neither stops nor reads or writes beyond its buffers.
TEST_F(VocSpeechTest, GarbageFramesAndWordsNeverStopTheProgram)
{
    // The fixed seed makes each run draw the same garbage, so a failure can be repeated.
    std::mt19937 rng(62);
    std::vector<std::uint16_t> modes(kModeAmr.begin(), kModeAmr.end());
    for (std::uint16_t m : {kModeFr, kModeHr, kModeEfr, kModeNone, std::uint16_t {0x0000}, std::uint16_t {0x1234}}) { modes.push_back(m); }
    // All sixteen storage frame types are included, not only the eight speech rates.
    for (std::uint16_t ft = 0; ft < 16; ++ft) { modes.push_back(static_cast<std::uint16_t>(kModeStorage + ft)); }
    const std::uint32_t processingWords[] = {kWordEncMute, kWordDecMute, kWordScaleInEnable, kWordScaleOutEnable, kWordScaleIn,
                                             kWordScaleOut, kWordInGain, kWordOutGain, kWordEqualiserFlag, kWordHighPassEnable,
                                             kWordHighPass, kWordHighPass + 1, kWordHighPass + 2, kWordHighPass + 3};
    Open();
    Samples mic {}, got {};
    for (int f = 0; f < 1500; ++f) {
        Downlink d {modes[rng() % modes.size()]};
        // Two draws in three stay within 0 to 7 so that the ordinary paths run often; the rest
        // take any 16-bit value.
        d.type = static_cast<std::uint16_t>(rng() % 3 == 0 ? rng() : rng() % 8);
        d.bfi = static_cast<std::uint16_t>(rng() % 4 == 0 ? rng() : 0);
        d.sid = static_cast<std::uint16_t>(rng() % 4 == 0 ? rng() : 0);
        d.dtx = static_cast<std::uint16_t>(rng() % 2);
        for (auto& w : d.bits) { w = static_cast<std::uint16_t>(rng()); }
        for (auto& s : mic) { s = static_cast<std::int16_t>(rng()); }
        // New settings are drawn at thirty points in the run and then hold for fifty frames,
        // giving filter state time to grow. The 42 equaliser words are seven bands of six.
        if (f % 50 == 0) {
            for (std::uint32_t w : processingWords) { Word(w) = static_cast<std::uint16_t>(rng() % 2 ? rng() : 0); }
            for (std::uint32_t w = 0; w < 42; ++w) { Word(kWordEqualiser + w) = static_cast<std::uint16_t>(rng()); }
        }
        // Resets are rare, five in the run, so damaged codec state has up to 300 frames in which
        // to do harm.
        if (f % 300 == 0) { Word(kWordReset) = 1; }
        (void)Frame(d, mic.data(), got);
    }
    // Frame has already checked each step's interrupt and status; the fault list covers what the
    // chip model recorded along the way.
    EXPECT_TRUE(chip.Faults().empty());
}

}  // namespace
}  // namespace sim
