// The speech program's open and parameter setters, read back from the VoC's RAM on its model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "calib_m.h"
#include "hal_fixture.h"
#include "hal_sys.h"
#include "sim/models/voc_model.h"
#include "voc.h"
#include "vpp_speech.h"
#include "vpp_speech_images.h"
#include "vpp_speech_voc.h"

namespace {

// The setters find these sets through calib_GetPointers() and g_calib.audio_voc, so a test changes
// what a setter reads by writing here, with no call in between.
CALIB_AUD_VOC_T g_vocSets;
CALIB_CALIBRATION_T g_calib;
// Q14 factor with 0x4000 as unity; a test that lowers or raises it changes the scale word that the
// digital gain setter writes.
INT16 g_outAlgGain = 0x4000;

}  // namespace

extern "C" {
// C linkage lets the driver's calls to these two names resolve to the test's own globals.
CALIB_CALIBRATION_T* calib_GetPointers(void) { return &g_calib; }
INT16 aud_GetOutAlgGainDb2Val(void) { return g_outAlgGain; }
}

namespace vpp_test {

using namespace vpp;

constexpr UINT32 kSpeechMainId = 0x53504D4Eu;   // "SPMN"

UINT16 Word(UINT32 w) { return static_cast<UINT16>(GetWord(w)); }
// A 32-bit value lies low word first: 0x5678 at w and 0x1234 at w + 1 read as 0x12345678.
UINT32 Long(UINT32 w) { return Word(w) | static_cast<UINT32>(Word(w + 1)) << 16; }
// The id in the first word of the main-memory buffer a read DMA word names.
UINT32 IdAt(UINT32 dmaWord)
{
    // Works for read DMA words only: bit 30 marks a write and would stay in the address. The OR
    // sets bit 31 whether or not the DMA word carries it, and memcpy reads the id without assuming
    // the buffer's type.
    UINT32 id;
    std::memcpy(&id, reinterpret_cast<const void*>(static_cast<uintptr_t>(HX_Uncached(dmaWord | 0x80000000u))), 4);
    return id;
}

// The reference aliases g_vocSets, so a write through it is what the setters see next. The index
// is not checked and must name an existing set.
CALIB_AUDIO_VOC_SET_T& Set(int itf) { return *reinterpret_cast<CALIB_AUDIO_VOC_SET_T*>(&g_vocSets.itf[itf]); }

// Gives each test cleared calibration data and two ways to run driver code on the simulated chip:
// Open() for the whole start sequence and RunSetters() for parameter writes alone. Tests then read
// the VoC's RAM through Word() and Long().
class VppTest : public HalTest {
protected:
    VppTest()
    {
        doubles::g.systRate = HAL_SYS_FREQ_52M;
        // The globals outlive a test, so each one starts by clearing them. Clearing g_calib also
        // drops its pointer to the sets, which is why audio_voc is assigned after it.
        g_vocSets = {};
        g_calib = {};
        g_calib.audio_voc = &g_vocSets;
        g_outAlgGain = 0x4000;
    }

    // The open; its start ends the run in the model's fault while the model has no speech
    // program of that id, after every word of the open is written.
    void Open(VPP_SPEECH_WAKEUP_MODE_T mode = VPP_SPEECH_WAKEUP_SW_DECENC)
    {
        const auto programs = sim::VocPrograms();
        // Decides which ending is right: with the program's id in the model's list the run must
        // return, without it the run must fault.
        const bool modelled = std::any_of(programs.begin(), programs.end(),
                                          [](const sim::VocProgramEntry& e) { return e.programId == kSpeechMainId; });
        // A value other than the expected one, so a run that ends before the open returns cannot
        // pass for a successful open.
        HAL_ERR_T result = HAL_ERR_QTY;
        const sim::RunResult r = Run([&] {
            clkInitVOC();
            vpp_SpeechClose();   // the driver's state outlives a faulted run of an earlier test
            hal_VocInit();
            result = vpp_SpeechOpen(nullptr, mode);
        });
        // HAL_ERR_RESOURCE_RESET is the open's good result here. The other branch leaves result
        // unchecked, because the fault ends the run before the assignment.
        if (modelled) {
            EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
            EXPECT_EQ(result, HAL_ERR_RESOURCE_RESET);
        } else {
            EXPECT_EQ(r.reason, sim::StopReason::Fault);
            EXPECT_NE(r.message.find("without a known program"), std::string::npos) << r.message;
        }
    }
    // Setters write VoC RAM whether the program runs or not.
    void RunSetters(std::function<void()> body)
    {
        // The body's own EXPECTs run inside the simulated run, so they read each word directly
        // after the setter that wrote it; a fault or a hang shows in the stop reason.
        const sim::RunResult r = Run(std::move(body));
        EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    }
    sim::VocModel& Voc() { return chip.Model<sim::VocModel>(); }
};

TEST(VppGains, DecibelsToValues)
{
    struct Case {
        INT32 dB;
        INT32 in;
        INT32 outIndex;
    };
    // Input gain is 64 at 0 dB and grows by the square root of two for each full 3 dB: 10 dB
    // counts as 9 and gives 181, 44 counts as 42 and gives 64 * 2^7 = 8192. It stops growing at 45
    // dB. Negative gains give 64, but -128 mutes. The output index is the number of 3 dB steps,
    // held between 0 and 3.
    const Case cases[] = {
        {-128, 0, 0}, {-5, 64, 0}, {-1, 64, 0}, {0, 64, 0}, {3, 90, 1}, {6, 128, 2}, {9, 181, 3},
        {10, 181, 3}, {12, 256, 3}, {44, 8192, 3}, {45, 11584, 3}, {60, 11584, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dB);
        EXPECT_EQ(vpp_SpeechInAlgGainDb2Val(c.dB), c.in);
        EXPECT_EQ(vpp_SpeechOutAlgGainDb2Val(c.dB), c.outIndex);
    }
}

TEST(VppImages, EachImageHasItsSizeAndIdInTheOrderOfThePointerTables)
{
    const char* const codes[] = {"SCEA", "SCFR", "SCHR", "SCAM", "SCEF", "SE47", "SE51", "SE59", "SE67", "SE74", "SE79",
                                 "SE10", "SE12", "SD47", "SD51", "SD59", "SD67", "SD74", "SD79", "SD10", "SD12"};
    // Parallel to codes: entry i of both describes CodeImage(i), so an image added or moved needs
    // the same change in both arrays.
    const UINT32 sizes[] = {7488, 7692, 17196, 4652, 4360, 4012, 3296, 3236, 3444, 3324, 4004,
                            3904, 4036, 1272, 1244, 1268, 948, 692, 816, 952, 1272};
    // The first character goes in the top byte, so "SPMN" becomes 0x53504D4E, the form of
    // kSpeechMainId.
    auto id = [](const char* t) {
        return static_cast<UINT32>(t[0]) << 24 | static_cast<UINT32>(t[1]) << 16 | static_cast<UINT32>(t[2]) << 8 |
               static_cast<UINT32>(t[3]);
    };
    for (std::size_t i = 0; i < 21; ++i) {
        EXPECT_EQ(SpeechImageId(CodeImage(i)), id(codes[i])) << i;
        EXPECT_EQ(SpeechImageBytes(CodeImage(i)), sizes[i]) << i;
    }
    EXPECT_EQ(SpeechImageBytes(SpeechImage::Main), 2960u);
    EXPECT_EQ(SpeechImageId(SpeechImage::Main), kSpeechMainId);
    EXPECT_EQ(SpeechImageBytes(ConstImage(1)), 15856u);
    EXPECT_EQ(SpeechImageId(ConstImage(3)), id("SKHY"));
}

TEST_F(VppTest, OpenWritesThePointerTablesBuffersAndDefaults)
{
    Open();
    EXPECT_EQ(Voc().LoadedProgramId(), kSpeechMainId);
    // Event mask: the DMA event and the first start-of-frame event; irqgen 2 for a decoding mode.
    EXPECT_EQ(Voc().ControlWord(VOC_WORD_EVENT_MASK), (1u << 3) | (1u << 4));
    EXPECT_EQ(Word(kInitIrqgen), 2);
    EXPECT_EQ(Word(kInitReset), 1);
    for (UINT32 i = 0; i < 4; ++i) { EXPECT_EQ(Word(kInit + i), 0xFFFF); }
    // The tables are checked by following each pointer to the id in the image, so the test holds
    // wherever the images are placed. Four words of 0xFFFF come first, then 21 code pointers of
    // two words each, which puts the constant pointers at 4 + 42 = 46.
    for (std::size_t i = 0; i < VPP_SPEECH_CODE_IMAGE_QTY; ++i) {
        EXPECT_EQ(IdAt(Long(kInit + 4 + 2 * static_cast<UINT32>(i))), SpeechImageId(CodeImage(i))) << i;
    }
    for (std::size_t i = 0; i < VPP_SPEECH_CONST_IMAGE_QTY; ++i) {
        EXPECT_EQ(IdAt(Long(kInit + 46 + 2 * static_cast<UINT32>(i))), SpeechImageId(ConstImage(i))) << i;
    }
    EXPECT_EQ(IdAt(Long(kAecCode)), SpeechImageId(SpeechImage::AecCode));
    EXPECT_EQ(IdAt(Long(kAgcConst)), SpeechImageId(SpeechImage::AgcConst));
    EXPECT_NE(Long(kRxPcm) & 0x40000000u, 0u);   // the program writes the speaker's PCM
    EXPECT_EQ(Long(kTxPcm) & 0x40000000u, 0u);
    EXPECT_EQ(Word(kEncOut), 0xFFFF);
    // The first frame decodes before the first exchange with the FIFO: no frame until one comes,
    // not the VoC memory's zeros (an AMR 4.75 frame).
    EXPECT_EQ(vpp_SpeechGetRxCodBuffer()->codecMode, 0xFFFF);
    EXPECT_EQ(Word(kWindowTable), 31919);
    // Word() is unsigned, so a negative table entry needs the cast: -26928 would otherwise read as
    // 38608.
    EXPECT_EQ(static_cast<INT16>(Word(kWindowTable + 14)), -26928);
    EXPECT_EQ(Word(kFixed4277), 0x4000);
    // The defaults: echo canceller blocks, mutes, muted input gain, unity scale.
    EXPECT_EQ(Word(kAecInit + 2), 6);                   // ProcessMode
    EXPECT_EQ(Long(kAecInit + 22), 1023u);              // PFPrevEchoEstLimit, 32-bit
    EXPECT_EQ(Word(kAecInit + 49), 71);                 // PFCLDTDThrRatio
    EXPECT_EQ(Word(kAecExtra + 24), 8);                 // Log2LinFactor
    EXPECT_EQ(Word(kAecExtra + 18), 491);               // MaxAttDB
    EXPECT_EQ(Word(kAudioCfg + 6), 1024);
    EXPECT_EQ(Word(kAudioCfg + 7), 1024);
    EXPECT_EQ(Long(kAudioCfgSdf), 0u);
    EXPECT_EQ(Word(kInGain), 0);
    // A muted gain of 0 has no quotient, so its inverse is the largest positive word. The output
    // gain of 16 follows the usual rule: 480000 / 16 = 30000.
    EXPECT_EQ(Word(kInGainInverse), 0x7FFF);
    EXPECT_EQ(Word(kOutGain), 16);
    EXPECT_EQ(Word(kOutGainInverse), 30000);
    EXPECT_EQ(Word(kScale + 3), 0x4000);
    EXPECT_EQ(Word(kStrongEcho), 1);
    EXPECT_EQ(Word(kStrongEcho + 1), 8192);
    // Relies on the enable words being consecutive from kHpfEnable to kNsRcvEnable; the open
    // leaves all of them on.
    for (UINT32 w = kHpfEnable; w <= kNsRcvEnable; ++w) { EXPECT_EQ(Word(w), 1); }
    EXPECT_EQ(Word(kWebRtcReloadTx), 1);
}

// The event mask and interrupt generation word expected after an open in the given mode.
struct WakeupCase {
    VPP_SPEECH_WAKEUP_MODE_T mode;
    UINT16 events;
    UINT16 irqgen;
};
class VppWakeupTest : public VppTest, public ::testing::WithParamInterface<WakeupCase> {};

TEST_P(VppWakeupTest, ModeChoosesTheEventsAndTheInterruptGeneration)
{
    Open(GetParam().mode);
    EXPECT_EQ(Voc().ControlWord(VOC_WORD_EVENT_MASK), GetParam().events);
    EXPECT_EQ(Word(kInitIrqgen), GetParam().irqgen);
}
// Bit 3, the DMA event, is in every mask; the second bit is the event that wakes the program, such
// as 0x28 = bits 3 and 5. The generation word is 2 in the modes that decode, 1 for encoding alone
// and 0 for no wakeup. HW_DECENC shares the mask of HW_ENC but keeps the 2.
INSTANTIATE_TEST_SUITE_P(Modes, VppWakeupTest,
                         ::testing::Values(WakeupCase {VPP_SPEECH_WAKEUP_NO, 0x18, 0}, WakeupCase {VPP_SPEECH_WAKEUP_SW_ENC, 0x18, 1},
                                           WakeupCase {VPP_SPEECH_WAKEUP_SW_DEC, 0x28, 2},
                                           WakeupCase {VPP_SPEECH_WAKEUP_HW_ENC, 0x09, 1},
                                           WakeupCase {VPP_SPEECH_WAKEUP_HW_DEC, 0x0A, 2},
                                           WakeupCase {VPP_SPEECH_WAKEUP_HW_DECENC, 0x09, 2}));

TEST_F(VppTest, GainSettersWriteTheValuesAndTheirInverses)
{
    RunSetters([] {
        // The word written is a quarter of the converted gain: 44 dB converts to 8192 and is
        // stored as 2048. The inverse is an integer division, 480000 / 2048 = 234.
        vpp_SpeechSetInAlgGain(44);
        EXPECT_EQ(Word(kInGain), 2048);
        EXPECT_EQ(Word(kInGainInverse), 480000 / 2048);
        vpp_SpeechSetOutAlgGain(9);
        EXPECT_EQ(Word(kOutGain), 45);
        EXPECT_EQ(Word(kOutGainInverse), 480000 / 45);
        // The fixed pair keeps 16 and 0x7FFF although the output gain has just moved to 45.
        EXPECT_EQ(Word(kOutGainFixed), 16);
        EXPECT_EQ(Word(kOutGainFixed + 1), 0x7FFF);
        // The set's last factor is multiplied by this one in Q14: 0x4000 * 0x2000 >> 14 = 0x2000.
        // The word before it, 0x1234, is copied unscaled.
        g_outAlgGain = 0x2000;   // the codec's output at half
        const CALIB_AUDIO_VOC_DigGain_T scale {1, 0, 0x1234, 0x4000};
        vpp_SpeechSetScaleDigitalGainPara(&scale, 7);
        EXPECT_EQ(Word(kScale + 2), 0x1234);
        EXPECT_EQ(Word(kScale + 3), 0x2000);
        // 0x7FFF * 0x7FFF >> 14 is 65532, which would turn negative in a signed word if it were
        // not limited to 0x7FFF.
        g_outAlgGain = 0x7FFF;   // words at their limits saturate
        const CALIB_AUDIO_VOC_DigGain_T loud {1, 1, 0x7FFF, 0x7FFF};
        vpp_SpeechSetScaleDigitalGainPara(&loud, 15);
        EXPECT_EQ(Word(kScale + 3), 0x7FFF);
    });
}

TEST_F(VppTest, ProcessingParamsOfASetAndTheirEnablesCleared)
{
    CALIB_AUDIO_VOC_SET_T& s = Set(2);
    s.speex.tx = {1, 11, {1, 2, 3, 4}};
    s.speex.rx = {1, 12, {5, 6, 7, 8}};
    s.agc.tx = {1, 100, 200, 12};
    s.agc.rx = {1, 300, 400, 6};
    s.aec.init.AecEnbleFlag = 1;
    // Too large for 16 bits, so the check covers both halves: 0xEE90 in the low word and 0xFFFE in
    // the high one.
    s.aec.init.NoiseMin = -70000;
    s.aec.init.StrongEchoFlag = 1;
    s.hpf.flag = 1;
    s.hpf.band.num[1] = -3;
    s.hpf.band.den[2] = 9;
    s.eq.flag = 1;
    s.eq.band[6].den[2] = 77;
    s.webrtcagc.tx[0] = 1;
    s.webrtcagc.rx[0] = 1;
    s.webrtcagc.rx[11] = 33;
    // The enabling round comes first so that the second has set flags to clear. The parameter
    // words must be the same in both rounds; only the enables follow the argument.
    for (const INT16 enabled : {1, 0}) {
        SCOPED_TRACE(enabled);
        RunSetters([&] {
            vpp_SpeechSetEncDecPocessingParams(2, 5, enabled);
            EXPECT_EQ(Word(kNsDefaultRcv), 12);
            EXPECT_EQ(Word(kNsProbeRcv + 3), 8);
            EXPECT_EQ(Word(kNonClipMicThresholds + 1), 200);
            EXPECT_EQ(Word(kInGain), 256 / 4);
            EXPECT_EQ(Word(kOutGain), 32);
            EXPECT_EQ(Long(kAecInit + 20), static_cast<UINT32>(-70000));
            EXPECT_EQ(Word(kStrongEcho + 1), 32767);
            EXPECT_EQ(static_cast<INT16>(Word(kHpf)), -3);
            // The high-pass block is shorter than a full band: num[1] is its word 0 and den[2] its
            // word 3. The equaliser stores six words a band, so den[2] of band 6 is word 6 * 6 + 5
            // = 41.
            EXPECT_EQ(Word(kHpf + 3), 9);
            EXPECT_EQ(Word(kEq + 6 * 6 + 5), 77);
            EXPECT_EQ(Word(kWebRtcRx + 11), 33);
            const UINT16 on = enabled != 0 ? 1 : 0;
            for (const UINT32 w : {UINT32 {kNsMicEnable}, UINT32 {kNsRcvEnable}, UINT32 {kNonClipMic}, UINT32 {kNonClipRcv},
                                   UINT32 {kAecInit}, UINT32 {kHpfEnable}, UINT32 {kEqFlag}, UINT32 {kWebRtcTx},
                                   UINT32 {kWebRtcRx}}) {
                EXPECT_EQ(Word(w), on) << std::hex << w;
            }
            EXPECT_EQ(Word(kWebRtcReloadTx), enabled != 0 ? 1 : 0);
            // In the second round the flag is 0 while these calls pass 1, so an enable written for
            // a rejected set would show there.
            vpp_SpeechSetEncDecPocessingParams(8, 5, 1);    // no such set: nothing changes
            vpp_SpeechSetEncDecPocessingParams(-1, 5, 1);
            EXPECT_EQ(Word(kEqFlag), on);
        });
    }
}

TEST_F(VppTest, ScalarSettersAndCalibrationWordsAtTheirLimits)
{
    // A fixed seed gives the same words on every run, so a failing round can be repeated.
    std::mt19937 random(62);
    RunSetters([&] {
        vpp_SpeechSetAecPara(5, -3, 2, 100, 0);
        EXPECT_EQ(Word(kAecInit + 12), 127);                  // NoiseGainLimit fixed
        // A small negative value must be sign-extended into the high word: -3 reads back as
        // 0xFFFFFFFD.
        EXPECT_EQ(Long(kAecInit + 20), static_cast<UINT32>(-3));
        EXPECT_EQ(Word(kAecInit + 34), 100);                  // AmpThr
        EXPECT_EQ(Word(kStrongEcho), 1);
        vpp_SpeechSetFilterPara(0, 1, 0, 1);
        EXPECT_EQ(Word(kHpfEnable), 0);
        EXPECT_EQ(Word(kNotchEnable), 1);
        EXPECT_EQ(Word(kNsRcvEnable), 1);
        Set(0).fir.sdfFilter[61] = 99;
        // The first filter pointer is given and the second is null: the first must reach the VoC
        // as a non-zero DMA word, the second as 0.
        const VPP_SPEECH_AUDIO_CFG_T cfg {1, 2, 3, 4, 5, 6, 0, 0, Set(0).fir.sdfFilter, nullptr, 1, 0};
        vpp_SpeechAudioCfg(&cfg);
        EXPECT_EQ(SpeechWork().sdf[61], 99);   // a copy where the VoC's DMA reaches it
        EXPECT_EQ(Word(kAudioCfg + 5), 6);
        EXPECT_NE(Long(kAudioCfgSdf), 0u);
        EXPECT_EQ(Long(kAudioCfgMdf), 0u);
        EXPECT_EQ(Word(kAudioCfg + 12), 1);
        // Every set filled with extreme and random words: the setters copy, nothing stops.
        for (int round = 0; round < 64; ++round) {
            // Overwrites a whole set as plain 16-bit words, flags included. Rounds 0 to 3 use one
            // extreme each, in sets 0 to 3; later rounds are random and go round the sets again.
            auto* words = reinterpret_cast<INT16*>(&g_vocSets.itf[round % CALIB_VOC_ITF_QTY]);
            for (std::size_t i = 0; i < sizeof(CALIB_AUD_VOC_ITF_T) / 2; ++i) {
                const INT16 extremes[] = {-32768, 32767, 0, -1};
                words[i] = round < 4 ? extremes[round] : static_cast<INT16>(random());
            }
            // Random as well, so negative factors reach the scaling too. No values are compared in
            // these rounds: the check is that RunSetters() sees the run return.
            g_outAlgGain = static_cast<INT16>(random());
            vpp_SpeechSetEncDecPocessingParams(static_cast<INT16>(round % CALIB_VOC_ITF_QTY), 15,
                                               static_cast<INT16>(round & 1));
        }
    });
}

}  // namespace vpp_test
