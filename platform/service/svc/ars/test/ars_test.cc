// The record service on the chip's models: the PCM path driven the way the AIF's interrupts drive
// it, the speech path on the VoC's speech program, its frames read back through the AMR storage
// format and opencore-amr, the MP3 path on the VoC's encoder program, read back by mpg123.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>
#include <osmocom/codec/codec.h>
}

#include "ars_m.h"
#include "ars_state.h"
#include "calib_m.h"
#include "hal_fixture.h"
#include "hal_overlay.h"
#include "hal_voc.h"
#include "sim/models/voc_model.h"
#include "tgt_board.h"

namespace {

CALIB_AUD_VOC_T g_vocSets;
CALIB_BB_T g_bb;
CALIB_CALIBRATION_T g_calib;

struct AudCalls {
    std::vector<HAL_AIF_STREAM_T> records;
    std::vector<SND_ITF_T> stops;
    std::vector<AUD_LEVEL_T> setups;
    std::vector<BOOL> pauses;
    AUD_ERR_T recordResult = AUD_ERR_NO;
    AUD_ERR_T setupResult = AUD_ERR_NO;
    bool headset = false;
};
AudCalls g_aud;

std::vector<ARS_STATUS_T> g_reports;
UINT32 g_readPerReport = 0;   // what the reader takes at each report; 0: it never reads
void Reader(ARS_STATUS_T status)
{
    g_reports.push_back(status);
    if (g_readPerReport != 0) { (void)ars_ReadData(g_readPerReport); }
}

}  // namespace

extern "C" {
CALIB_CALIBRATION_T* calib_GetPointers(void) { return &g_calib; }
INT16 aud_GetOutAlgGainDb2Val(void) { return 0x4000; }
AUD_ERR_T aud_StreamRecord(SND_ITF_T, const HAL_AIF_STREAM_T* stream, const AUD_LEVEL_T*)
{
    g_aud.records.push_back(*stream);
    return g_aud.recordResult;
}
AUD_ERR_T aud_StreamStop(SND_ITF_T itf)
{
    g_aud.stops.push_back(itf);
    return AUD_ERR_NO;
}
AUD_ERR_T aud_StreamPause(SND_ITF_T, BOOL pause)
{
    g_aud.pauses.push_back(pause);
    return AUD_ERR_NO;
}
AUD_ERR_T aud_Setup(SND_ITF_T, const AUD_LEVEL_T* level)
{
    g_aud.setups.push_back(*level);
    return g_aud.setupResult;
}
void aud_EnFMRecNewPath(BOOL) {}
BOOL GetIsEarphonePlugIn(void) { return g_aud.headset ? TRUE : FALSE; }
}

namespace ars_test {

constexpr UINT32 kBufferWords = 4096;
UINT32 g_buffer[kBufferWords];

class ArsTest : public HalTest {
protected:
    ArsTest()
    {
        doubles::g.systRate = HAL_SYS_FREQ_52M;
        g_vocSets = {};
        g_bb = {};
        g_calib = {};
        g_calib.bb = &g_bb;
        g_calib.audio_voc = &g_vocSets;
        // 12 dB: the PCM's digital gain is 2 and the VoC's input gain unity.
        // The speech program's input gain comes from the VoC set's uplink gain: unity there too.
        for (CALIB_AUDIO_ITF_T& itf : g_bb.audio) { itf.audioGains.inGainsRecord.alg = 12; }
        for (auto& set : g_vocSets.itf) { reinterpret_cast<CALIB_AUDIO_VOC_SET_T*>(&set)->agc.tx.gain = 12; }
        g_aud = {};
        g_reports.clear();
        g_readPerReport = 0;
        ars::g_state = {};
        std::fill(std::begin(g_buffer), std::end(g_buffer), 0xDEADBEEFu);
    }

    void Expect(std::function<void()> body)
    {
        const sim::RunResult r = Run(std::move(body));
        EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    }

    static ARS_ENC_STREAM_T Stream(ARS_REC_MODE_T mode, UINT32 length)
    {
        return {static_cast<UINT32>(reinterpret_cast<uintptr_t>(g_buffer)), length, mode, HAL_AIF_FREQ_8000HZ,
                HAL_AIF_MONO, TRUE, Reader};
    }

    // One microphone half of `value` completes in the stream the service started.
    static void PcmHalf(INT16 value)
    {
        const HAL_AIF_STREAM_T& s = g_aud.records.back();
        auto* pcm = reinterpret_cast<INT16*>(s.startAddress);
        const UINT32 half = ars::g_state.pcmHalf;
        std::fill_n(pcm + half * 160, 160, value);
        if (half == 0) { s.halfHandler(); } else { s.endHandler(); }
    }
    static INT16 Sample(UINT32 byteOffset) { return reinterpret_cast<const INT16*>(g_buffer)[byteOffset / 2]; }
};

const ARS_AUDIO_CFG_T kRecordLevel {2, 0, nullptr};

TEST_F(ArsTest, PcmBufferOf1280BytesReportsItsMiddleAndStopsAtItsEnd)
{
    g_readPerReport = 640;
    Expect([] {
        const ARS_ENC_STREAM_T s = Stream(ARS_REC_MODE_PCM, 1280);
        ASSERT_EQ(ars_Record(AUD_ITF_LOUD_SPEAKER, &s, &kRecordLevel, FALSE), ARS_ERR_NO);
        ASSERT_EQ(g_aud.records.size(), 1u);
        EXPECT_EQ(g_aud.records[0].length, 640);
        EXPECT_FALSE(g_aud.records[0].playSyncWithRecord);
        for (INT16 v : {7, 100, 200}) { PcmHalf(v); }   // the first half is skipped
        EXPECT_EQ(g_reports, std::vector<ARS_STATUS_T> {ARS_STATUS_MID_BUFFER_REACHED});
        PcmHalf(20000);   // clipped: the record gain doubles, to at most 32700
        PcmHalf(-20000);
        EXPECT_EQ(ars_AvailableData(), 640u);
        PcmHalf(300);   // no room before the top: the recording ends
    });
    EXPECT_EQ(g_reports, (std::vector<ARS_STATUS_T> {ARS_STATUS_MID_BUFFER_REACHED, ARS_STATUS_END_BUFFER_REACHED}));
    EXPECT_EQ(g_aud.stops, std::vector<SND_ITF_T> {AUD_ITF_LOUD_SPEAKER});
    EXPECT_EQ(Sample(0), 200);
    EXPECT_EQ(Sample(319), 200);
    EXPECT_EQ(Sample(320), 400);
    EXPECT_EQ(Sample(640), 32700);
    EXPECT_EQ(Sample(1279), -32700);
    EXPECT_EQ(ars::g_state.path, ars::Path::None);
    EXPECT_EQ(ars_AvailableData(), 0u);
}

TEST_F(ArsTest, LoopModeWrapsAndReportsTheMiddleOncePerLap)
{
    for (const UINT32 length : {1280u, 1000u}) {
        SCOPED_TRACE(length);
        ars::g_state = {};
        g_reports.clear();
        g_aud.records.clear();
        g_readPerReport = length / 2;
        std::vector<INT16> written;
        Expect([&] {
            const ARS_ENC_STREAM_T s = Stream(ARS_REC_MODE_PCM, length);
            const ARS_AUDIO_CFG_T unity {0, 0, nullptr};   // level 0 records at unity gain
            ASSERT_EQ(ars_Record(AUD_ITF_RECEIVER, &s, &unity, TRUE), ARS_ERR_NO);
            PcmHalf(-1);
            for (INT16 v = 1; v <= 13; ++v) {
                PcmHalf(v);
                written.insert(written.end(), 160, v);
            }
        });
        const UINT32 laps = static_cast<UINT32>(written.size() * 2 / length);
        std::vector<ARS_STATUS_T> expected;
        for (UINT32 lap = 0; lap < laps; ++lap) {
            expected.push_back(ARS_STATUS_MID_BUFFER_REACHED);
            expected.push_back(ARS_STATUS_END_BUFFER_REACHED);
        }
        if (written.size() * 2 % length >= length / 2) { expected.push_back(ARS_STATUS_MID_BUFFER_REACHED); }
        EXPECT_EQ(g_reports, expected);
        EXPECT_EQ(ars::g_state.buffer.dropped, 0u);
        // The ring holds the latest `length` bytes, the oldest at the write position.
        const UINT32 samples = length / 2;
        const UINT32 pos = static_cast<UINT32>(written.size() % samples);
        for (UINT32 i = 0; i < samples; ++i) {
            ASSERT_EQ(Sample(((pos + i) % samples) * 2), written[written.size() - samples + i]) << i;
        }
        EXPECT_EQ(ars_Stop(), ARS_ERR_NO);
    }
}

TEST_F(ArsTest, AReaderThatNeverReadsLosesEveryFrameAfterTheBufferFills)
{
    Expect([] {
        const ARS_ENC_STREAM_T s = Stream(ARS_REC_MODE_PCM, 1280);
        ASSERT_EQ(ars_Record(AUD_ITF_RECEIVER, &s, &kRecordLevel, TRUE), ARS_ERR_NO);
        for (INT16 v = 0; v <= 4; ++v) { PcmHalf(v); }
        EXPECT_EQ(ars_AvailableData(), 1280u);
        for (INT16 v = 5; v <= 7; ++v) { PcmHalf(v); }
        EXPECT_EQ(ars::g_state.buffer.dropped, 3u);
        EXPECT_EQ(ars_AvailableData(), 1280u);
        EXPECT_EQ(g_reports, std::vector<ARS_STATUS_T> {ARS_STATUS_MID_BUFFER_REACHED});
        // Reading more than was written takes what there is.
        EXPECT_EQ(ars_ReadData(5000), ARS_ERR_NO);
        EXPECT_EQ(ars_AvailableData(), 0u);
        PcmHalf(8);   // room again: written at the start, the end of the lap reported
        EXPECT_EQ(ars_AvailableData(), 320u);
    });
    EXPECT_EQ(g_reports, (std::vector<ARS_STATUS_T> {ARS_STATUS_MID_BUFFER_REACHED, ARS_STATUS_END_BUFFER_REACHED}));
    EXPECT_EQ(Sample(0), 16);
    EXPECT_EQ(Sample(320), 4);   // the frames of the full buffer are kept
}

TEST_F(ArsTest, MicrophoneLevelZeroRecordsAtUnityButSetsUpSilence)
{
    g_bb.audio[AUD_ITF_RECEIVER].audioGains.inGainsRecord.alg = 24;   // digital gain 10, clip 3270
    Expect([] {
        const ARS_ENC_STREAM_T s = Stream(ARS_REC_MODE_PCM, 2560);
        const ARS_AUDIO_CFG_T mute {0, 0, nullptr};
        ASSERT_EQ(ars_Record(AUD_ITF_RECEIVER, &s, &mute, TRUE), ARS_ERR_NO);
        PcmHalf(1);
        PcmHalf(-32768);   // unity, clipped to the symmetric range
        PcmHalf(1234);
        EXPECT_EQ(ars_Setup(AUD_ITF_RECEIVER, &kRecordLevel), ARS_ERR_NO);
        PcmHalf(5000);
        EXPECT_EQ(ars_Setup(AUD_ITF_RECEIVER, &mute), ARS_ERR_NO);
        PcmHalf(1234);
        g_aud.setupResult = AUD_ERR_NO_ITF;
        EXPECT_EQ(ars_Setup(AUD_ITF_RECEIVER, &mute), ARS_ERR_QTY);
    });
    EXPECT_EQ(Sample(0), -32767);
    EXPECT_EQ(Sample(320), 1234);
    EXPECT_EQ(Sample(640), 32700);   // 5000 clipped to 3270, times 10
    EXPECT_EQ(Sample(960), 0);
    ASSERT_EQ(g_aud.setups.size(), 3u);
    EXPECT_EQ(g_aud.setups[1].micLevel, 0u);
    EXPECT_EQ(g_aud.setups[1].spkLevel, 0u);
}

// A buffer must hold two frames, so that no frame reaches both the middle and the end; bad input
// is refused without touching the audio driver.
TEST_F(ArsTest, RefusesBuffersShorterThanTwoFramesAndBadRequests)
{
    // 128 kbit/s frames of 576 samples at 8 kHz: 1153 bytes, and up to 255 more from the bit
    // reservoir; the buffer keeps that and three bytes more (written from the next word) free
    // after the ring.
    constexpr UINT32 kMp3Frame = 1153 + 255;
    constexpr UINT32 kMp3Room = kMp3Frame + 3;
    struct Case {
        ARS_REC_MODE_T mode;
        UINT32 length;
        ARS_ERR_T result;
    };
    const Case cases[] = {
        {ARS_REC_MODE_PCM, 0, ARS_ERR_BAD_PARAMETER},        {ARS_REC_MODE_PCM, 320, ARS_ERR_BAD_PARAMETER},
        {ARS_REC_MODE_PCM, 639, ARS_ERR_BAD_PARAMETER},      {ARS_REC_MODE_AMR475, 23, ARS_ERR_BAD_PARAMETER},
        {ARS_REC_MODE_AMR122, 63, ARS_ERR_BAD_PARAMETER},    {ARS_REC_MODE_FR, 71, ARS_ERR_BAD_PARAMETER},
        {ARS_REC_MODE_AMR_RING, 32, ARS_ERR_BAD_PARAMETER},  {ARS_REC_MODE_INVALID, 4096, ARS_ERR_BAD_PARAMETER},
        {ARS_REC_MODE_DAF, 100, ARS_ERR_BAD_PARAMETER},      {ARS_REC_MODE_DAF, kMp3Room, ARS_ERR_BAD_PARAMETER},
        {ARS_REC_MODE_DAF, kMp3Room + 2 * kMp3Frame - 1, ARS_ERR_BAD_PARAMETER},
    };
    Expect([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(c.mode) << " " << c.length);
            const ARS_ENC_STREAM_T s = Stream(c.mode, c.length);
            EXPECT_EQ(ars_Record(AUD_ITF_RECEIVER, &s, &kRecordLevel, TRUE), c.result);
            EXPECT_EQ(ars::g_state.path, ars::Path::None);
        }
        const ARS_ENC_STREAM_T good = Stream(ARS_REC_MODE_PCM, 640);
        ARS_ENC_STREAM_T noBuffer = good;
        noBuffer.startAddress = 0;
        ARS_ENC_STREAM_T noMode = good;   // a mode word from the application that names no mode
        const UINT32 badMode = 200;
        std::memcpy(&noMode.mode, &badMode, sizeof badMode);
        EXPECT_EQ(ars_Record(AUD_ITF_RECEIVER, &noMode, &kRecordLevel, TRUE), ARS_ERR_BAD_PARAMETER);
        EXPECT_EQ(ars_Record(AUD_ITF_RECEIVER, nullptr, &kRecordLevel, TRUE), ARS_ERR_BAD_PARAMETER);
        EXPECT_EQ(ars_Record(AUD_ITF_RECEIVER, &good, nullptr, TRUE), ARS_ERR_BAD_PARAMETER);
        EXPECT_EQ(ars_Record(AUD_ITF_RECEIVER, &noBuffer, &kRecordLevel, TRUE), ARS_ERR_BAD_PARAMETER);
        // The VoC writes MP3 frames at word addresses only, of one or two channels.
        ARS_ENC_STREAM_T mp3 = Stream(ARS_REC_MODE_DAF, 8192);
        mp3.startAddress += 2;
        EXPECT_EQ(ars_Record(AUD_ITF_RECEIVER, &mp3, &kRecordLevel, TRUE), ARS_ERR_BAD_PARAMETER);
        mp3 = Stream(ARS_REC_MODE_DAF, 8192);
        mp3.channelNb = static_cast<HAL_AIF_CH_NB_T>(3);
        EXPECT_EQ(ars_Record(AUD_ITF_RECEIVER, &mp3, &kRecordLevel, TRUE), ARS_ERR_BAD_PARAMETER);
        EXPECT_EQ(ars_Record(AUD_ITF_QTY, &good, &kRecordLevel, TRUE), ARS_ERR_BAD_PARAMETER);
        EXPECT_EQ(ars_Record(AUD_ITF_NONE, &good, &kRecordLevel, TRUE), ARS_ERR_BAD_PARAMETER);
        EXPECT_EQ(ars_Setup(AUD_ITF_NONE, &kRecordLevel), ARS_ERR_BAD_PARAMETER);
        EXPECT_EQ(ars_Setup(AUD_ITF_RECEIVER, nullptr), ARS_ERR_BAD_PARAMETER);
        EXPECT_TRUE(g_aud.records.empty());
        // Handlers and requests of a stopped service do nothing.
        ars_XXXPcmHandler();
        ars_AmrHandler();
        ars_VppSpeechHandler(nullptr);
        ars_HalfPcmHandler();
        ars_EndPcmHandler();
        ars_MpegVocIsr(nullptr);
        EXPECT_EQ(ars_Pause(TRUE), ARS_ERR_NO);
        EXPECT_EQ(ars_Stop(), ARS_ERR_NO);
        EXPECT_TRUE(g_aud.pauses.empty());
        EXPECT_TRUE(g_aud.stops.empty());
        // One recording at a time; a refused stream stays until the stop.
        g_aud.recordResult = AUD_ERR_RESOURCE_BUSY;
        EXPECT_EQ(ars_Record(AUD_ITF_EAR_PIECE, &good, &kRecordLevel, TRUE), ARS_ERR_UNKNOWN);
        EXPECT_EQ(ars_Record(AUD_ITF_EAR_PIECE, &good, &kRecordLevel, TRUE), ARS_ERR_ALREADY_OPENED);
        EXPECT_EQ(ars_Pause(TRUE), ARS_ERR_NO);
        g_aud.headset = false;   // the headset was pulled: the path is on the receiver now
        EXPECT_EQ(ars_Stop(), ARS_ERR_NO);
    });
    EXPECT_EQ(g_aud.pauses, std::vector<BOOL> {TRUE});
    EXPECT_EQ(g_aud.stops, std::vector<SND_ITF_T> {AUD_ITF_RECEIVER});
}

// The speech path scales the whole completed half before the encoder reads it.
TEST_F(ArsTest, SpeechPathScalesTheWholeHalfBeforeEncoding)
{
    Expect([] {
        ars::g_state.path = ars::Path::Speech;
        ars::g_state.mode = ARS_REC_MODE_AMR122;
        ars::g_state.frameSize = 32;
        ars::g_state.digitalGain = 2;
        ars::g_state.clipLimit = 16350;
        HAL_SPEECH_PCM_BUF_T* pcm = vpp_SpeechGetTxPcmBuffer();
        for (UINT32 half = 0; half < 2; ++half) {
            for (UINT32 i = 0; i < 160; ++i) { pcm->pcmBuf[half][i] = static_cast<UINT16>(i == 100 ? 20000 : 1000); }
        }
        ars_AmrHandler();
        ars_AmrHandler();
        for (UINT32 half = 0; half < 2; ++half) {
            for (UINT32 i = 0; i < 160; ++i) {
                ASSERT_EQ(static_cast<INT16>(pcm->pcmBuf[half][i]), i == 100 ? 32700 : 2000) << half << " " << i;
            }
        }
    });
}

// ---- The speech modes on the VoC's speech program ----

bool SpeechProgramReady()
{
    const auto programs = sim::VocPrograms();
    const bool modelled = std::any_of(programs.begin(), programs.end(),
                                      [](const sim::VocProgramEntry& e) { return e.programId == 0x53504D4Eu; });
    const HAL_OVERLAY_DESC_T& overlay =
        g_halOverlayDescs[hal_OverlayGetMemoryLocationId(HAL_OVERLAY_INT_SRAM_ID_5)][hal_OverlayGetDescriptorId(HAL_OVERLAY_INT_SRAM_ID_5)];
    return modelled && overlay.flashStart < overlay.flashEnd;
}

// The microphone: a few tones of changing pitch and level.
INT16 Microphone(UINT32 n)
{
    const double t = n / 8000.0;
    const double v = 3000 * std::sin(2 * M_PI * (300 + 200 * std::sin(2 * M_PI * 1.5 * t)) * t) +
                     1500 * std::sin(2 * M_PI * 1250 * t) * (1 + std::sin(2 * M_PI * 3 * t));
    return static_cast<INT16>(std::lround(v));
}

// A VoC frame in the storage format: the TOC byte, then the speech bits in class order.
std::vector<UINT8> StorageFrame(const UINT8* vocFrame, UINT32 mode)
{
    static const uint16_t* const kOrder[8] = {gsm690_4_75_bitorder, gsm690_5_15_bitorder, gsm690_5_9_bitorder,
                                              gsm690_6_7_bitorder,  gsm690_7_4_bitorder,  gsm690_7_95_bitorder,
                                              gsm690_10_2_bitorder, gsm690_12_2_bitorder};
    const UINT32 bits = gsm690_bitlength[mode];
    std::vector<UINT8> out(1 + (bits + 7) / 8, 0);
    out[0] = static_cast<UINT8>(mode << 3 | 0x04);
    for (UINT32 i = 0; i < bits; ++i) {
        const UINT32 src = kOrder[mode][i];
        const UINT32 bit = (vocFrame[src / 8] >> (src % 8)) & 1u;
        out[1 + i / 8] |= static_cast<UINT8>(bit << (7 - i % 8));
    }
    return out;
}

TEST_F(ArsTest, EachSpeechModesFramesDecodeAsOpencoresOwnCodingOfTheScaledMicrophone)
{
    if (!SpeechProgramReady()) { GTEST_SKIP() << "the VoC model has no speech program or the overlay is empty"; }
    constexpr UINT32 kFrames = 12;
    const ARS_REC_MODE_T modes[] = {ARS_REC_MODE_AMR475, ARS_REC_MODE_AMR515, ARS_REC_MODE_AMR59,  ARS_REC_MODE_AMR67,
                                    ARS_REC_MODE_AMR74,  ARS_REC_MODE_AMR795, ARS_REC_MODE_AMR102, ARS_REC_MODE_AMR122,
                                    ARS_REC_MODE_AMR_RING};
    for (const ARS_REC_MODE_T mode : modes) {
        SCOPED_TRACE(mode);
        ars::g_state = {};
        g_aud.records.clear();
        const UINT32 amr = mode == ARS_REC_MODE_AMR_RING ? 7 : static_cast<UINT32>(mode);
        const UINT32 frameBytes = ars::SpeechModeOf(mode).frameBytes;
        std::vector<INT16> scaled;   // what the encoder is given: the record gain doubles
        Expect([&] {
            clkInitVOC();
            hal_VocInit();
            const ARS_ENC_STREAM_T s = Stream(mode, 2048);
            ASSERT_EQ(ars_Record(AUD_ITF_RECEIVER, &s, &kRecordLevel, FALSE), ARS_ERR_NO);
            EXPECT_EQ(vpp_SpeechGetRxCodBuffer()->codecMode, ars::SpeechModeOf(mode).codecMode);
            const HAL_AIF_STREAM_T& stream = g_aud.records.back();
            auto* pcm = reinterpret_cast<INT16*>(stream.startAddress);
            for (UINT32 f = 0; f < kFrames; ++f) {
                for (UINT32 i = 0; i < 160; ++i) {
                    const INT16 v = Microphone(f * 160 + i);
                    pcm[(f % 2) * 160 + i] = v;
                    scaled.push_back(static_cast<INT16>(std::clamp<INT32>(v, -16350, 16350) * 2));
                }
                const UINT32 before = ars::g_state.buffer.frames;
                if (f % 2 == 0) { stream.halfHandler(); } else { stream.endHandler(); }
                while (ars::g_state.buffer.frames == before) { WaitForInterrupt(); }
            }
            EXPECT_EQ(ars_AvailableData(), (kFrames - 1) * frameBytes);
            EXPECT_EQ(ars_Stop(), ARS_ERR_NO);
        });
        // opencore's own coding of the same samples; the first two frames reach the encoder muted.
        void* enc = Encoder_Interface_init(0);
        void* dec = Decoder_Interface_init();
        void* refDec = Decoder_Interface_init();
        double signal = 0, noise = 0;
        for (UINT32 f = 0; f < kFrames; ++f) {
            std::array<INT16, 160> in {};
            if (f >= 2) { std::copy_n(scaled.begin() + f * 160, 160, in.begin()); }
            std::array<UINT8, 64> ref {};
            const int refBytes = Encoder_Interface_Encode(enc, static_cast<Mode>(amr), in.data(), ref.data(), 0);
            if (f == 0) { continue; }
            const auto* stored = reinterpret_cast<const UINT8*>(g_buffer) + (f - 1) * frameBytes;
            const std::vector<UINT8> frame = StorageFrame(stored, amr);
            ASSERT_EQ(frame.size(), static_cast<size_t>(refBytes)) << f;
            EXPECT_TRUE(std::equal(frame.begin(), frame.end(), ref.begin())) << "frame " << f;
            std::array<INT16, 160> out {}, refOut {};
            Decoder_Interface_Decode(dec, frame.data(), out.data(), 0);
            Decoder_Interface_Decode(refDec, ref.data(), refOut.data(), 0);
            for (UINT32 i = 0; i < 160; ++i) {
                signal += double(refOut[i]) * refOut[i];
                noise += double(out[i] - refOut[i]) * (out[i] - refOut[i]);
            }
        }
        Encoder_Interface_exit(enc);
        Decoder_Interface_exit(dec);
        Decoder_Interface_exit(refDec);
        EXPECT_GT(signal, 0.0);
        EXPECT_EQ(noise, 0.0);
    }
}

}  // namespace ars_test

namespace ars_test {

// Full rate, half rate and enhanced full rate: whole frames of their sizes at their mode words.
TEST_F(ArsTest, TheGsmCodecsStoreWholeFramesOfTheirSizes)
{
    if (!SpeechProgramReady()) { GTEST_SKIP() << "the VoC model has no speech program or the overlay is empty"; }
    struct Case {
        ARS_REC_MODE_T mode;
        UINT16 codecMode;
        UINT32 frameBytes;
    };
    for (const Case c : {Case {ARS_REC_MODE_FR, 0x1FFF, 36}, Case {ARS_REC_MODE_HR, 0x2FFF, 16},
                         Case {ARS_REC_MODE_EFR, 0x0177, 32}}) {
        SCOPED_TRACE(c.mode);
        ars::g_state = {};
        g_aud.records.clear();
        std::vector<UINT8> lastFrame;
        Expect([&] {
            clkInitVOC();
            hal_VocInit();
            const ARS_ENC_STREAM_T s = Stream(c.mode, 2 * c.frameBytes);
            ASSERT_EQ(ars_Record(AUD_ITF_RECEIVER, &s, &kRecordLevel, TRUE), ARS_ERR_NO);
            EXPECT_EQ(vpp_SpeechGetRxCodBuffer()->codecMode, c.codecMode);
            const HAL_AIF_STREAM_T& stream = g_aud.records.back();
            auto* pcm = reinterpret_cast<INT16*>(stream.startAddress);
            for (UINT32 f = 0; f < 4; ++f) {
                for (UINT32 i = 0; i < 160; ++i) { pcm[(f % 2) * 160 + i] = Microphone(f * 160 + i); }
                const UINT32 before = ars::g_state.buffer.frames + ars::g_state.buffer.dropped;
                if (f % 2 == 0) { stream.halfHandler(); } else { stream.endHandler(); }
                while (ars::g_state.buffer.frames + ars::g_state.buffer.dropped == before) { WaitForInterrupt(); }
                if (f == 2) { (void)ars_ReadData(c.frameBytes); }
            }
            const auto* enc = reinterpret_cast<const UINT8*>(vpp_SpeechGetTxCodBuffer()->encOutBuf);
            lastFrame.assign(enc, enc + c.frameBytes);
            EXPECT_EQ(ars_AvailableData(), 2 * c.frameBytes);
            EXPECT_EQ(ars_Stop(), ARS_ERR_NO);
        });
        EXPECT_EQ(g_reports.back(), ARS_STATUS_END_BUFFER_REACHED);
        // The third stored frame wrapped to the start, whole.
        const auto* stored = reinterpret_cast<const UINT8*>(g_buffer);
        EXPECT_TRUE(std::equal(lastFrame.begin(), lastFrame.end(), stored));
        g_reports.clear();
    }
}

}  // namespace ars_test

namespace ars_test {

// ---- MP3 on the VoC's encoder program ----

// The reader of an MP3 recording: at each report it takes every byte written since the last, from
// the ring of `ring` bytes, as a caller draining the buffer does.
// The VoC reaches the chip's external RAM only: the MP3 ring lies there.
constexpr UINT32 kMp3Ring = 0x82100000u;
UINT8* Mp3Ring() { return reinterpret_cast<UINT8*>(static_cast<uintptr_t>(kMp3Ring)); }

struct Mp3Reader {
    UINT32 ring = 0;
    UINT32 at = 0;
    std::vector<UINT8> stream;
    void Take()
    {
        const UINT8* ringBytes = Mp3Ring();
        const UINT32 n = ars_AvailableData();
        for (UINT32 i = 0; i < n; ++i) {
            stream.push_back(ringBytes[at]);
            at = (at + 1) % ring;
        }
        (void)ars_ReadData(n);
    }
};
Mp3Reader g_mp3;
void Mp3Take(ARS_STATUS_T status)
{
    g_reports.push_back(status);
    g_mp3.Take();
}

std::vector<INT16> Mpg123(const std::vector<UINT8>& mp3)
{
    char path[] = "/tmp/ars_mp3_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) { return {}; }
    (void)!write(fd, mp3.data(), mp3.size());
    close(fd);
    std::vector<INT16> pcm;
    FILE* p = popen((std::string("mpg123 -q -s --mono --no-gapless ") + path + " 2>/dev/null").c_str(), "r");
    INT16 buf[4096];
    for (size_t n; p != nullptr && (n = fread(buf, 2, 4096, p)) > 0;) { pcm.insert(pcm.end(), buf, buf + n); }
    if (p != nullptr) { pclose(p); }
    unlink(path);
    return pcm;
}

// The ratio of `got` to the source tone at the best lag (the encoder's and decoder's delays).
double ToneSnrDb(const std::vector<INT16>& got, const std::vector<INT16>& src)
{
    double best = -100;
    for (UINT32 lag = 0; lag < 4000 && lag + 8000 <= got.size(); ++lag) {
        double signal = 0, noise = 0;
        for (UINT32 i = 2000; i < 8000; ++i) {
            const double d = got[lag + i] - src[i];
            signal += double(src[i]) * src[i];
            noise += d * d;
        }
        best = std::max(best, 10 * std::log10(signal / std::max(noise, 1.0)));
    }
    return best;
}

bool Mp3ToolsPresent() { return std::system("command -v mpg123 >/dev/null 2>&1") == 0; }

// Starts an MP3 recording into a ring of `ring` bytes at kMp3Ring, the VoC at its reset clock.
void StartMp3(HAL_AIF_FREQ_T rate, UINT32 ring, ARS_USER_HANDLER_T handler)
{
    clkInitVOC();
    hal_VocInit();
    ARS_ENC_STREAM_T s {kMp3Ring, ring + ars_Mp3FrameRoom(rate), ARS_REC_MODE_DAF, rate, HAL_AIF_MONO, FALSE, handler};
    ASSERT_EQ(ars_Record(AUD_ITF_RECEIVER, &s, &kRecordLevel, TRUE), ARS_ERR_NO);
}

// Half `h` of a 440 Hz tone (or of what `sample` gives for each sample number) completes in the
// stream the service started; returns once the encoder has taken it.
void Mp3Half(UINT32 h, std::vector<INT16>& source, const std::function<INT16(UINT32)>& sample = {})
{
    const HAL_AIF_STREAM_T& stream = g_aud.records.back();
    const UINT32 samples = stream.length / 4u;   // mono halves
    auto* pcm = reinterpret_cast<INT16*>(stream.startAddress) + (h % 2) * samples;
    const double step = 2 * M_PI * 440.0 / static_cast<double>(static_cast<UINT32>(stream.sampleRate));
    for (UINT32 i = 0; i < samples; ++i) {
        const UINT32 n = h * samples + i;
        pcm[i] = sample ? sample(n) : static_cast<INT16>(std::lround(8000 * std::sin(step * n)));
        source.push_back(pcm[i]);
    }
    if (h % 2 == 0) { stream.halfHandler(); } else { stream.endHandler(); }
    while (!ars::g_state.encoderReady) { hwp_sysIrq->cpuSleep = 1; }   // halts until an interrupt is served
}

// Frames of 384 bytes (48 kHz), of 417 and 418 bytes (44.1 kHz) and of 576 samples (16 kHz) in a
// ring of 2000 bytes: each microphone half is one encoder frame, the frames that run past the top
// continue at the start, frames that end off a word are followed byte for byte, and what the
// reader takes is one MP3 stream that mpg123 decodes to the source.
TEST_F(ArsTest, Mp3FramesFollowEachOtherWholeAcrossTheTopAndOffWordEnds)
{
    if (!Mp3ToolsPresent()) { GTEST_SKIP() << "mpg123 missing"; }
    constexpr UINT32 kRing = 2000;
    constexpr UINT32 kHalves = 40;
    for (const HAL_AIF_FREQ_T rate : {HAL_AIF_FREQ_48000HZ, HAL_AIF_FREQ_44100HZ, HAL_AIF_FREQ_16000HZ}) {
        SCOPED_TRACE(rate);
        const UINT32 samples = static_cast<UINT32>(rate) >= 32000 ? 1152 : 576;
        ars::g_state = {};
        g_aud.records.clear();
        g_reports.clear();
        g_mp3 = {kRing, 0, {}};
        std::vector<INT16> source;
        UINT32 dropped = 1;
        HAL_SYS_VOC_FREQ_T vocDuring = 0, vocAfter = 0;
        Expect([&] {
            const HAL_SYS_VOC_FREQ_T before = hal_SysSetVocClock(HAL_SYS_FREQ_78M);
            StartMp3(rate, kRing, Mp3Take);
            vocDuring = hal_SysSetVocClock(HAL_SYS_FREQ_208M);
            const HAL_AIF_STREAM_T& stream = g_aud.records.back();
            ASSERT_EQ(stream.length, 2 * samples * 2);
            EXPECT_EQ(stream.sampleRate, rate);
            for (UINT32 h = 0; h < kHalves; ++h) { Mp3Half(h, source); }
            g_mp3.Take();
            dropped = ars::g_state.buffer.dropped;
            EXPECT_EQ(ars_Stop(), ARS_ERR_NO);
            vocAfter = hal_SysSetVocClock(before);
        });
        EXPECT_EQ(vocDuring, HAL_SYS_FREQ_208M);
        EXPECT_EQ(vocAfter, HAL_SYS_FREQ_78M);   // given back at the stop
        EXPECT_EQ(dropped, 0u);
        EXPECT_GE(g_reports.size(), 2 * g_mp3.stream.size() / kRing);
        EXPECT_EQ(std::count(g_reports.begin(), g_reports.end(), ARS_STATUS_END_BUFFER_REACHED),
                  static_cast<long>(g_mp3.stream.size() / kRing));
        const std::vector<INT16> decoded = Mpg123(g_mp3.stream);
        // Every stored frame decodes: the first half is skipped and lame holds one frame back.
        EXPECT_GE(decoded.size(), (kHalves - 3) * samples);
        EXPECT_LE(decoded.size(), (kHalves - 1) * samples);
        const double snr = ToneSnrDb(decoded, source);
        EXPECT_GT(snr, 25.0) << snr;
    }
}

// A reader that never reads: once the ring has no room for a frame the encoder writes aside and
// every frame is dropped, and not a byte of what was stored is overwritten; once read, frames are
// stored again.
TEST_F(ArsTest, Mp3FramesWithoutRoomAreDroppedWithoutTouchingUnreadData)
{
    constexpr UINT32 kRing = 2000;
    std::vector<UINT8> full, after;
    UINT32 droppedWhenFull = 0, droppedAfter = 0, availableWhenFull = 0, availableAfter = 0;
    Expect([&] {
        StartMp3(HAL_AIF_FREQ_48000HZ, kRing, Reader);
        std::vector<INT16> source;
        UINT32 h = 0;
        while (ars::g_state.buffer.dropped == 0 && h < 40) { Mp3Half(h++, source); }
        full.assign(Mp3Ring(), Mp3Ring() + kRing);
        droppedWhenFull = ars::g_state.buffer.dropped;
        availableWhenFull = ars_AvailableData();
        for (UINT32 i = 0; i < 6; ++i) { Mp3Half(h++, source); }
        after.assign(Mp3Ring(), Mp3Ring() + kRing);
        droppedAfter = ars::g_state.buffer.dropped;
        availableAfter = ars_AvailableData();
        EXPECT_EQ(ars_ReadData(availableAfter), ARS_ERR_NO);
        Mp3Half(h++, source);
        EXPECT_GT(ars_AvailableData(), 0u);
        EXPECT_EQ(ars::g_state.buffer.dropped, droppedAfter);
        EXPECT_EQ(ars_Stop(), ARS_ERR_NO);
    });
    EXPECT_EQ(droppedWhenFull, 1u);
    EXPECT_GT(availableWhenFull, kRing - ars_Mp3FrameRoom(HAL_AIF_FREQ_48000HZ));
    EXPECT_EQ(droppedAfter, droppedWhenFull + 6);
    EXPECT_EQ(availableAfter, availableWhenFull);
    EXPECT_TRUE(full == after);
}

// While a call holds the speech overlay the MP3 path is busy; while another program runs in the
// VoC its encoder is "already opened". Either refusal leaves the media overlay free, the VoC's
// clock as it was and the audio driver untouched.
TEST_F(ArsTest, Mp3RefusedWhileTheOverlayOrTheVocIsTakenTakesNothing)
{
    Expect([] {
        clkInitVOC();
        hal_VocInit();
        const HAL_SYS_VOC_FREQ_T before = hal_SysSetVocClock(HAL_SYS_FREQ_78M);
        const ARS_ENC_STREAM_T s {kMp3Ring, 4000, ARS_REC_MODE_DAF, HAL_AIF_FREQ_48000HZ, HAL_AIF_MONO, FALSE, Reader};
        ASSERT_EQ(hal_OverlayLoad(HAL_OVERLAY_INT_SRAM_ID_5), HAL_ERR_NO);
        EXPECT_EQ(ars_Record(AUD_ITF_RECEIVER, &s, &kRecordLevel, TRUE), ARS_ERR_RESOURCE_BUSY);
        EXPECT_EQ(hal_OverlayUnload(HAL_OVERLAY_INT_SRAM_ID_5), HAL_ERR_NO);
        ASSERT_EQ(vpp_AudioJpegEncOpen(nullptr), HAL_ERR_NO);   // another user's program
        EXPECT_EQ(ars_Record(AUD_ITF_RECEIVER, &s, &kRecordLevel, TRUE), ARS_ERR_ALREADY_OPENED);
        vpp_AudioJpegEncClose();
        EXPECT_EQ(ars::g_state.path, ars::Path::None);
        EXPECT_EQ(hal_SysSetVocClock(before), HAL_SYS_FREQ_78M);
        EXPECT_EQ(hal_OverlayLoad(HAL_OVERLAY_INT_SRAM_ID_2), HAL_ERR_NO);
        EXPECT_EQ(hal_OverlayUnload(HAL_OVERLAY_INT_SRAM_ID_2), HAL_ERR_NO);
        EXPECT_EQ(ars_Stop(), ARS_ERR_NO);
    });
    EXPECT_TRUE(g_aud.records.empty());
    EXPECT_TRUE(g_aud.stops.empty());
}

// After silence the encoder's bit reservoir is full, and loud noise then draws on it: the encoder
// hands out more than a frame at once (623 bytes for frames of 384). Such outputs are stored whole
// and the stream decodes to its last frame.
TEST_F(ArsTest, Mp3OutputsBeyondAFrameAreStoredWhole)
{
    if (!Mp3ToolsPresent()) { GTEST_SKIP() << "mpg123 missing"; }
    constexpr UINT32 kRing = 4000;
    constexpr UINT32 kHalves = 40;
    g_mp3 = {kRing, 0, {}};
    UINT32 dropped = 1;
    Expect([&] {
        StartMp3(HAL_AIF_FREQ_48000HZ, kRing, Mp3Take);
        std::vector<INT16> source;
        UINT32 noise = 1;
        const auto loud = [&](UINT32 n) {
            noise = noise * 1103515245u + 12345u;
            return n < 20 * 1152 ? INT16 {0} : static_cast<INT16>(static_cast<INT32>(noise >> 16) % 30000);
        };
        for (UINT32 h = 0; h < kHalves; ++h) { Mp3Half(h, source, loud); }
        g_mp3.Take();
        dropped = ars::g_state.buffer.dropped;
        EXPECT_EQ(ars_Stop(), ARS_ERR_NO);
    });
    EXPECT_EQ(dropped, 0u);
    // The first half is skipped, and the encoder holds up to two frames back.
    EXPECT_GE(Mpg123(g_mp3.stream).size(), (kHalves - 3) * 1152u);
}

}  // namespace ars_test
