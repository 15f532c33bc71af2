// A call's speech through the speech FIFO on the chip's models: the test plays the physical layer,
// pushing downlink frames coded by the codecs' own libraries every 20 ms and taking the uplink
// frames, while the voice service runs the VoC's speech program between the FIFO and the audio
// interface. What the speaker sink plays must be the library's own decoding, sample for sample,
// and what goes up must decode to the microphone's signal; the FIFO's flags stay clear at steady
// state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "aud_doubles.h"
#include "calib_audio_voc.h"
#include "hal_aud.h"
#include "hal_critical_section.h"
#include "hal_fixture.h"
#include "hal_overlay.h"
#include "hal_speech.h"
#include "hal_sys.h"
#include "hal_timers.h"
#include "sim/models/aif_model.h"
#include "sim/models/voc_model.h"
#include "sim/voc_speech_reference.h"
#include "vois_m.h"
#include "vois_state.h"

namespace vois_speech_test {

using namespace sim::voc_speech;

CALIB_AUD_VOC_T g_vocSets;

// The mute words of a call heard both ways: 1024 passes the signal.
constexpr INT16 kUnmuted = 1024;
constexpr UINT32 kTicksPerSecond = 16384;
constexpr std::size_t kHalf = kPcmHalfSamples;
// The SID word of a downlink frame as the BCPU sets it.
constexpr UINT16 kSidInvalid = 1, kSidValid = 2;

class VoisSpeechTest : public HalTest {
protected:
    VoisSpeechTest()
    {
        doubles::g.systRate = HAL_SYS_FREQ_52M;
        doubles::g.voiceServiceActive = true;   // the voice service's clock vote is in force
        aud_doubles::Reset();
        g_vocSets = {};
        aud_doubles::g.calib.audio_voc = &g_vocSets;
        // Unity everywhere: an input algorithm gain of 12 dB is the VoC's unity word, 0 dB of output
        // gain and the digital scale disabled pass the signal as it is, every processing step off.
        for (CALIB_AUDIO_ITF_T& itf : aud_doubles::g.bb.audio) { itf.audioGains.inGainsCall.alg = 12; }
        for (CALIB_AUD_VOC_ITF_T& itf : g_vocSets.itf) {
            const_cast<CALIB_AUDIO_VOC_SET_T*>(calib_VocSet(&itf))->agc.tx.gain = 12;
        }
        vois::g_state = {};
        g_voisCtx.voisStarted = FALSE;
        g_voisCtx.voisItf = AUD_ITF_NONE;
        g_voisCtx.voisTramePlayedNb = 0;
    }

    void Expect(std::function<void()> body)
    {
        const sim::RunResult r = Run(std::move(body), sim::Seconds(30));
        EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    }

    static bool SpeechPathLoadable()
    {
        const HAL_OVERLAY_DESC_T& overlay = g_halOverlayDescs[hal_OverlayGetMemoryLocationId(HAL_OVERLAY_INT_SRAM_ID_5)]
                                                             [hal_OverlayGetDescriptorId(HAL_OVERLAY_INT_SRAM_ID_5)];
        return overlay.flashStart < overlay.flashEnd;
    }

    // The call from the voice service's start to its stop; every 20 ms the physical layer's double
    // hands `downlink(f)` to the FIFO and keeps the uplink frame it takes back.
    std::vector<HAL_SPEECH_ENC_OUT_T> Call(std::size_t frames, const std::function<HAL_SPEECH_DEC_IN_T(std::size_t)>& downlink,
                                           const std::vector<std::int16_t>& microphone)
    {
        chip.Model<sim::AifModel>().SetMicrophone(microphone);
        chip.Model<sim::AifModel>().ClearSpeaker();
        std::vector<HAL_SPEECH_ENC_OUT_T> uplink;
        const VOIS_AUDIO_CFG_T cfg {1, 1, 0, 0, kUnmuted, kUnmuted};
        Expect([&] {
            clkInitVOC();
            hal_VocInit();
            clkInitAIF();
            clkInitAUDIO();
            ASSERT_EQ(vois_Start(AUD_ITF_RECEIVER, &cfg), VOIS_ERR_NO);
            const UINT32 start = hal_TimGetUpTime();
            for (std::size_t f = 0; f < frames; ++f) {
                const UINT32 due = static_cast<UINT32>((f + 1) * kTicksPerSecond / 50);
                while (hal_TimGetUpTime() - start < due) {}
                const HAL_SPEECH_DEC_IN_T rx = downlink(f);
                HAL_SPEECH_ENC_OUT_T tx {};
                const UINT32 status = hal_SysEnterCriticalSection();   // as the BCPU's result interrupt
                hal_SpeechPushRxPopTx(&rx, &tx);
                hal_SysExitCriticalSection(status);
                uplink.push_back(tx);
            }
            EXPECT_EQ(vois_Stop(), VOIS_ERR_NO);
        });
        return uplink;
    }

    std::vector<std::int16_t> Speaker()
    {
        const sim::AifModel& aif = chip.Model<sim::AifModel>();
        EXPECT_EQ(aif.SpeakerChannels(), 1u);
        return aif.Speaker();
    }

    // The speaker plays pushed frame f in its half 4 + f (two halves of the cleared buffer while
    // the first frame cycle runs, then the FIFO's two frames of depth), as the library decodes
    // it, sample for sample. The first frame is decoded while the VoC still has the open's mute
    // words 0 (the call's own take effect from the third frame cycle): it is heard as silence,
    // but the decoder's state runs on.
    void ExpectSpeakerPlays(const std::vector<std::int16_t>& want)
    {
        const std::vector<std::int16_t> heard = Speaker();
        constexpr std::size_t kFirstFrameHeard = 4 * kHalf;
        ASSERT_GE(heard.size(), kFirstFrameHeard + want.size());
        EXPECT_TRUE(std::all_of(heard.begin(), heard.begin() + kFirstFrameHeard + kHalf, [](std::int16_t x) { return x == 0; }));
        std::size_t differing = 0, firstDiffering = want.size();
        for (std::size_t n = kHalf; n < want.size(); ++n) {
            if (heard[kFirstFrameHeard + n] != want[n]) {
                ++differing;
                firstDiffering = std::min(firstDiffering, n);
            }
        }
        EXPECT_EQ(differing, 0u) << "first at frame " << firstDiffering / kHalf << " sample " << firstDiffering % kHalf;
    }
};

HAL_SPEECH_DEC_IN_T Frame(std::uint16_t mode, const Bits& bits, std::uint16_t type = kRxSpeechGood, std::uint16_t bfi = 0)
{
    HAL_SPEECH_DEC_IN_T rx {};
    rx.codecMode = mode;
    rx.decFrameType = type;
    rx.bfi = bfi;
    std::copy(bits.begin(), bits.end(), rx.decInBuf);
    return rx;
}

TEST_F(VoisSpeechTest, EachCodecsSpeechCrossesTheFifoBothWays)
{
    if (!SpeechPathLoadable()) { GTEST_SKIP() << "the speech path's overlay is empty"; }
    const CodecCase cases[] = {
        {"AMR 4.75", kModeAmr[0], 5}, {"AMR 5.15", kModeAmr[1], 5}, {"AMR 5.9", kModeAmr[2], 5},
        {"AMR 6.7", kModeAmr[3], 5},  {"AMR 7.4", kModeAmr[4], 5},  {"AMR 7.95", kModeAmr[5], 5},
        {"AMR 10.2", kModeAmr[6], 7}, {"AMR 12.2", kModeAmr[7], 7}, {"full rate", kModeFr, 10},
        {"enhanced full rate", kModeEfr, 7},
    };
    constexpr std::size_t kFrames = 60;
    const std::vector<std::int16_t> speech = SpeechLike(kFrames + 20);
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reference coder(c), decoder(c);
        std::vector<HAL_SPEECH_DEC_IN_T> sent;
        std::vector<std::int16_t> want;
        for (std::size_t f = 0; f < kFrames; ++f) {
            sent.push_back(Frame(c.mode, coder.Encode(&speech[f * kHalf])));
            Samples s {};
            Bits bits {};
            std::copy(std::begin(sent.back().decInBuf), std::end(sent.back().decInBuf), bits.begin());
            decoder.Decode(bits, s.data());
            want.insert(want.end(), s.begin(), s.end());
        }
        const std::vector<HAL_SPEECH_ENC_OUT_T> uplink = Call(kFrames + 6, [&](std::size_t f) {
            return f < kFrames ? sent[f] : Frame(kModeNone, Bits {}, kRxNoData);
        }, speech);

        ExpectSpeakerPlays(want);

        // Uplink: the speech frames the VoC encoded, decoded by the library, against the microphone.
        Reference check(c);
        std::vector<std::int16_t> decoded;
        std::size_t firstSpeech = uplink.size();
        for (std::size_t f = 0; f < uplink.size(); ++f) {
            if (uplink[f].encMode != c.mode || uplink[f].encFrameType != kTxSpeech) { continue; }
            firstSpeech = std::min(firstSpeech, f);
            Bits bits {};
            std::copy(std::begin(uplink[f].encOutBuf), std::end(uplink[f].encOutBuf), bits.begin());
            Samples s {};
            check.Decode(bits, s.data());
            decoded.insert(decoded.end(), s.begin(), s.end());
        }
        ASSERT_GE(decoded.size(), (kFrames - 10) * kHalf) << "first speech frame " << firstSpeech;
        double best = -100;
        for (std::size_t lead = 0; lead < 12; ++lead) {
            const std::vector<std::int16_t> mic(speech.begin() + static_cast<std::ptrdiff_t>(lead * kHalf), speech.end());
            best = std::max(best, SnrDb(mic, decoded));
        }
        EXPECT_GT(best, c.minSnrDb);
        EXPECT_FALSE(g_halSpeechFifo.rxOverflowTxUnderflow);
        EXPECT_FALSE(g_halSpeechFifo.txOverflowRxUnderflow);
    }
    EXPECT_TRUE(chip.Faults().empty());
}

// Damaged, SID and no-data frames, typed as the BCPU types them (frame type, BFI, SID word),
// cross the FIFO with their words intact: the speaker plays what each library makes of them
// (opencore's bad-frame, SID and no-data handling for AMR and EFR, libosmocodec's full-rate ECU
// before libgsm) sample for sample, and the FIFO's flags stay clear.
TEST_F(VoisSpeechTest, BadSidAndNoDataFramesReachTheDecoderAsTyped)
{
    if (!SpeechPathLoadable()) { GTEST_SKIP() << "the speech path's overlay is empty"; }
    const CodecCase cases[] = {{"AMR 12.2", kModeAmr[7], 0}, {"AMR 4.75", kModeAmr[0], 0},
                               {"enhanced full rate", kModeEfr, 0}, {"full rate", kModeFr, 0}};
    constexpr std::size_t kFrames = 70;
    // Speech, a pause long enough for AMR's DTX to send SID and no-data frames, speech again.
    std::vector<std::int16_t> signal = SpeechLike(kFrames);
    std::fill(signal.begin() + 30 * kHalf, signal.begin() + 55 * kHalf, 0);
    // The channel's damage: two CRC failures and the two speech frames the downlink DTX hold then
    // hands over as bad, and a frame too damaged to be typed speech. FR and EFR get a valid SID
    // frame and a damaged one in the pause.
    auto crcFailed = [](std::size_t f) { return f >= 12 && f <= 15; };
    constexpr std::size_t kNoSpeech = 20, kSid = 40, kBadSid = 41;
    for (const CodecCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool amr = c.mode != kModeFr && c.mode != kModeEfr;
        Reference coder(c, amr), decoder(c);
        std::vector<HAL_SPEECH_DEC_IN_T> sent;
        std::vector<std::int16_t> want;
        unsigned sids = 0, noData = 0;
        for (std::size_t f = 0; f < kFrames; ++f) {
            const std::int16_t* pcm = &signal[f * kHalf];
            Samples s {};
            HAL_SPEECH_DEC_IN_T rx {};
            if (c.mode == kModeFr) {
                rx = Frame(c.mode, coder.Encode(pcm));
                if (crcFailed(f)) {
                    rx.decFrameType = kRxSpeechBad, rx.bfi = 1;
                } else if (f == kSid) {
                    rx.decFrameType = kRxSidUpdate, rx.sid = kSidValid;
                } else if (f == kBadSid) {
                    rx.decFrameType = kRxSidBad, rx.bfi = 1, rx.sid = kSidInvalid;
                }
                if (rx.decFrameType == kRxSpeechGood) {
                    Bits bits {};
                    std::copy(std::begin(rx.decInBuf), std::end(rx.decInBuf), bits.begin());
                    decoder.Decode(bits, s.data());
                } else {
                    decoder.LoseFrFrame(s.data());   // both libraries lack comfort noise: SID is a lost frame
                }
            } else {
                const std::vector<std::uint8_t> storage = coder.EncodeStorage(pcm);
                const unsigned ft = (storage[0] >> 3) & 0xFu;
                rx = Frame(c.mode, ParameterOrder(storage));
                rx.dtxOn = amr ? 1 : 0;
                if (ft == 8) {
                    rx.decFrameType = MsbBit(&storage[1], 35) ? kRxSidUpdate : kRxSidFirst;
                    ++sids;
                } else if (ft == 15) {
                    rx.decFrameType = kRxNoData, rx.bfi = 1;   // nothing received: not decoded
                    ++noData;
                } else if (crcFailed(f)) {
                    rx.decFrameType = kRxSpeechBad, rx.bfi = 1;
                } else if (f == kNoSpeech) {
                    rx.decFrameType = kRxNoData, rx.bfi = 1;
                } else if (!amr && f == kSid) {
                    rx.decFrameType = kRxSidUpdate, rx.sid = kSidValid;
                } else if (!amr && f == kBadSid) {
                    rx.decFrameType = kRxSidBad, rx.bfi = 1, rx.sid = kSidInvalid;
                }
                switch (rx.decFrameType) {
                case kRxSpeechGood: decoder.DecodeStorage(storage, false, s.data()); break;
                case kRxSpeechBad:  decoder.DecodeStorage(storage, true, s.data()); break;
                case kRxSidFirst:
                case kRxSidUpdate:   // opencore makes no EFR comfort noise: an EFR SID frame is no data
                    if (amr) {
                        decoder.DecodeStorage(storage, false, s.data());
                    } else {
                        decoder.DecodeNoData(s.data());
                    }
                    break;
                default: decoder.DecodeNoData(s.data()); break;
                }
            }
            sent.push_back(rx);
            want.insert(want.end(), s.begin(), s.end());
        }
        if (amr) {
            EXPECT_GE(sids, 2u);
            EXPECT_GT(noData, 5u);
        }
        (void)Call(kFrames + 6, [&](std::size_t f) { return f < kFrames ? sent[f] : Frame(kModeNone, Bits {}, kRxNoData); },
                   signal);
        ExpectSpeakerPlays(want);
        EXPECT_FALSE(g_halSpeechFifo.rxOverflowTxUnderflow);
        EXPECT_FALSE(g_halSpeechFifo.txOverflowRxUnderflow);
    }
    EXPECT_TRUE(chip.Faults().empty());
}

// Whatever the air delivers (every mode word, frame type and BFI, garbage payloads) and whatever
// the calibration holds (its words at their limits), the call runs on: no fault on the chip, the
// frame cycle keeps its pace.
TEST_F(VoisSpeechTest, GarbageFromTheAirAndCalibrationAtItsLimitsNeverStopTheCall)
{
    if (!SpeechPathLoadable()) { GTEST_SKIP() << "the speech path's overlay is empty"; }
    std::vector<std::uint16_t> modes(kModeAmr.begin(), kModeAmr.end());
    for (std::uint16_t m : {kModeFr, kModeHr, kModeEfr, kModeNone, std::uint16_t {0x0000}, std::uint16_t {0x1234}}) { modes.push_back(m); }
    for (std::uint16_t ft = 0; ft < 16; ++ft) { modes.push_back(static_cast<std::uint16_t>(kModeStorage + ft)); }
    for (const std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const std::int16_t limit = seed == 1 ? INT16_MAX : seed == 2 ? INT16_MIN : 0;
        auto* words = reinterpret_cast<std::int16_t*>(&g_vocSets);
        for (std::size_t i = 0; i < sizeof g_vocSets / 2; ++i) { words[i] = seed == 3 ? static_cast<std::int16_t>(rng()) : limit; }
        for (CALIB_AUDIO_ITF_T& itf : aud_doubles::g.bb.audio) {
            itf.audioGains.inGainsCall.alg = static_cast<INT8>(seed == 3 ? rng() : limit >> 8);
            for (auto& b : itf.audioParams) { b = static_cast<std::uint8_t>(seed == 3 ? rng() : limit >> 8); }
        }
        constexpr std::size_t kFrames = 150;
        const std::vector<std::int16_t> noise = [&] {
            std::vector<std::int16_t> v(kFrames * kHalf);
            for (auto& x : v) { x = static_cast<std::int16_t>(rng()); }
            return v;
        }();
        const UINT32 before = static_cast<UINT32>(chip.Faults().size());
        const std::vector<HAL_SPEECH_ENC_OUT_T> uplink = Call(kFrames, [&](std::size_t) {
            HAL_SPEECH_DEC_IN_T rx {};
            rx.codecMode = modes[rng() % modes.size()];
            rx.decFrameType = static_cast<UINT16>(rng() % 3 == 0 ? rng() : rng() % 8);
            rx.bfi = static_cast<UINT16>(rng() % 4 == 0 ? rng() : 0);
            rx.sid = static_cast<UINT16>(rng() % 4 == 0 ? rng() : 0);
            rx.dtxOn = static_cast<UINT16>(rng());
            for (auto& w : rx.decInBuf) { w = static_cast<UINT16>(rng()); }
            return rx;
        }, noise);
        EXPECT_EQ(uplink.size(), kFrames);
        EXPECT_EQ(chip.Faults().size(), before) << (chip.Faults().empty() ? "" : chip.Faults().back());
        EXPECT_FALSE(g_halSpeechFifo.txOverflowRxUnderflow);
    }
}

}  // namespace vois_speech_test
