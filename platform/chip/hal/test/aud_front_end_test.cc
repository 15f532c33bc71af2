// The analog audio front end on the chip configuration and analog baseband models: ownership,
// the power-up order with its waits in simulated time, path selection and the gain conversions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hal_abb.h"
#include "hal_aud.h"
#include "hal_aud_state.h"
#include "hal_fixture.h"
#include "sim/models/misc_models.h"
#include "sim/models/serial_models.h"

namespace aud_front_end_test {

// Drives the audio driver inside Run, so that its waits pass in simulated time, and then reads the
// outcome from outside: the audio words and timed power writes of the chip configuration model,
// the analog baseband registers, and the power, clock and speaker amplifier calls recorded in
// doubles::g. The driver keeps its state in the global g_halAud, which outlives a test, so the
// fixture clears it before setting up the audio clock. Tests that loop over cases and change this
// state clear it again, while the chip model carries on from the case before.
constexpr UINT32 kPowerAudio = 2;
using Cfg = sim::ChipCfgModel;

class AudTest : public HalTest {
protected:
    AudTest()
    {
        g_halAud = {};
        g_halAbb = HAL_ABB_STATE_AT_RESET;
        Run([] { clkInitAUDIO(); });
    }
    Cfg& ChipCfg() { return chip.Model<Cfg>(); }
    std::uint16_t Abb(std::uint32_t reg) { return chip.Model<sim::IspiModel>().Register(1, reg); }
    // The power-up and power-down words the model saw, with their times.
    std::vector<Cfg::AudioWrite> PowerWrites(std::uint32_t offset)
    {
        std::vector<Cfg::AudioWrite> out;
        // Power-up and power-down words share one log, so the filter separates them and keeps the
        // order in which they were written.
        for (const Cfg::AudioWrite& w : ChipCfg().AudioWrites()) {
            if (w.offset == offset) { out.push_back(w); }
        }
        return out;
    }
};

TEST_F(AudTest, CodecOpenPowersEachStageInOrderWithItsWaitAndASecondUserIsRefused)
{
    // The callback captures nothing, so it can pass as a plain function pointer, and reports
    // through a static instead. The static is cleared below because it would keep its value if the
    // test were repeated in one process.
    static UINT32 dspResetAtCallback;
    dspResetAtCallback = 0;
    sim::Time start = 0;
    Run([&] {
        start = chip.Now();
        ASSERT_TRUE(hal_AudOpen(HAL_AUD_USER_CODEC, [] { dspResetAtCallback = hal_AbbIspiRead(12); }));
        // The codec's hold blocks AIF-only use as well. The single power switch and the one clock
        // user checked below show that a refused open leaves neither behind.
        EXPECT_FALSE(hal_AudOpen(HAL_AUD_USER_FM, nullptr));
        EXPECT_FALSE(hal_AudOpen(HAL_AUD_USER_AIF_ONLY, nullptr));
    });
    EXPECT_EQ(dspResetAtCallback, 0x8A00u);   // the pre-power-on settings go in with the processing held
    EXPECT_EQ(Abb(12), 0u);
    // Supply, 16 ticks; deep 16; reference 11; microphone, auxiliary microphone, ADC, DAC 6 each.
    const struct { std::uint32_t bit; std::uint64_t at; } expected[] = {
        {HAL_AUD_NO_DEEP_PD, 16},    {HAL_AUD_NO_REF_PD, 32}, {HAL_AUD_NO_MIC_PD, 43}, {HAL_AUD_NO_AUX_MIC_PD, 49},
        {HAL_AUD_NO_ADC_PD, 55},     {HAL_AUD_NO_DAC_PD, 61}, {HAL_AUD_NO_DAC_RESET, 67},
    };
    const auto ups = PowerWrites(Cfg::kAudioPower);
    ASSERT_EQ(ups.size(), std::size(expected));
    // The codec processing's release waits 16 ticks busily before the stages.
    const sim::Time first = ups[0].at;
    for (size_t i = 0; i < ups.size(); ++i) {
        EXPECT_EQ(ups[i].value, expected[i].bit) << i;
        // Table times count from the supply, and each adds the wait of the stage before: 16 + 16 =
        // 32, + 11 = 43, then + 6 each up to 67. The first write falls at 16, so 16 is taken off:
        // the reference stage is due 16 ticks after the deep stage, the DAC reset release 51.
        EXPECT_NEAR(static_cast<double>(ups[i].at - first), static_cast<double>(sim::Ticks(expected[i].at - 16)),
                    static_cast<double>(sim::Ticks(1)))
            << i;
    }
    // 16 ticks for the supply plus the 16 of the processing's release.
    EXPECT_GE(first - start, sim::Ticks(32));
    // The writes carried one stage's bit at a time, yet all seven read back together as 0x13F: a
    // write to kAudioPower adds to the stages already up.
    EXPECT_EQ(ChipCfg().AudioPower(), 0x13Fu);
    ASSERT_EQ(doubles::g.powerSwitches.size(), 1u);
    EXPECT_EQ(doubles::g.powerSwitches[0].id, kPowerAudio);
    EXPECT_EQ(doubles::g.audioClockUsers, 1);

    Run([] {
        EXPECT_TRUE(hal_AudClose(HAL_AUD_USER_FM));   // not the holder: nothing happens
        EXPECT_EQ(hal_AudGetPowerStatus(), 0x13Fu);
        EXPECT_TRUE(hal_AudClose(HAL_AUD_USER_CODEC));
        EXPECT_TRUE(hal_AudOpen(HAL_AUD_USER_FM, nullptr));   // free again
    });
    const auto downs = PowerWrites(Cfg::kAudioPowerDown);
    // The way down is a single word, unlike the staged way up. Taking 0x11C from 0x13F leaves 0x23
    // powered.
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].value, 0x11Cu);   // the DAC, deep and reference stages stay up
    // The copy in ups was made before the close, so its last entry is still the codec's DAC reset
    // release and not a write of the later FM open.
    EXPECT_GE(downs[0].at - ups.back().at, sim::Ticks(98));
    EXPECT_EQ(doubles::g.powerSwitches[1].on, false);
}

TEST_F(AudTest, PowerDownKeepsTheMicrophoneAndAdcForEarpieceDetection)
{
    // The written word goes to the power-down register: with detection open, 0x1C of the usual
    // 0x11C is held back and 0x100 remains.
    const struct { bool detection; std::uint32_t written; bool vMic; } cases[] = {
        {true, 0x100, true},
        {false, 0x11C, false},
    };
    for (const auto& c : cases) {
        // Clears the driver's state but not the model's. The microphone stage kept by the first
        // case is still up when the second begins, and the second close has to take it down.
        g_halAud = {};
        Run([&] {
            // Detection is not an exclusive user: the codec opens beside it, where FM and AIF-only
            // were refused beside the codec.
            if (c.detection) { ASSERT_TRUE(hal_AudOpen(HAL_AUD_USER_EARPIECE, nullptr)); }
            ASSERT_TRUE(hal_AudOpen(HAL_AUD_USER_CODEC, nullptr));
            ASSERT_TRUE(hal_AudClose(HAL_AUD_USER_CODEC));
        });
        EXPECT_EQ(PowerWrites(Cfg::kAudioPowerDown).back().value, c.written) << c.detection;
        EXPECT_EQ(hal_AudVMicValid() != FALSE, c.vMic);
        EXPECT_EQ((ChipCfg().AudioPower() & HAL_AUD_NO_MIC_PD) != 0, c.detection);
        // Driver status and hardware differ here. Neither written word takes the DAC stage down,
        // so it stays up in the chip while the driver counts it as off.
        EXPECT_EQ(hal_AudGetPowerStatus() & HAL_AUD_NO_DAC_PD, 0u);   // tracked off either way
    }
    // Closing detection with no user left takes the stages down; the bias is no longer valid.
    Run([] { ASSERT_TRUE(hal_AudOpen(HAL_AUD_USER_EARPIECE, nullptr)); ASSERT_TRUE(hal_AudClose(HAL_AUD_USER_EARPIECE)); });
    EXPECT_FALSE(hal_AudVMicValid());
    EXPECT_EQ(ChipCfg().AudioPower() & (HAL_AUD_NO_MIC_PD | HAL_AUD_NO_ADC_PD), 0u);
}

TEST_F(AudTest, DeepPowerDownOnlyWithoutAUser)
{
    Run([] {
        ASSERT_TRUE(hal_AudEarpieceDetectInit());
        ASSERT_TRUE(hal_AudOpen(HAL_AUD_USER_AIF_ONLY, nullptr));
        hal_AudDeepPowerDown();
    });
    // While AIF-only is open the deep power-down writes nothing, and the bias brought up for
    // detection stays valid.
    EXPECT_TRUE(PowerWrites(Cfg::kAudioPowerDown).empty());
    EXPECT_TRUE(hal_AudVMicValid());
    Run([] {
        ASSERT_TRUE(hal_AudClose(HAL_AUD_USER_AIF_ONLY));
        hal_AudDeepPowerDown();
    });
    ASSERT_EQ(PowerWrites(Cfg::kAudioPowerDown).size(), 1u);
    // 0x13D is all of 0x13F except 0x02, so this goes further than a codec close, which also
    // leaves 0x01 and 0x20 up. Detection does not hold it back: the microphone bias is lost too.
    EXPECT_EQ(PowerWrites(Cfg::kAudioPowerDown)[0].value, 0x13Du);
    EXPECT_FALSE(hal_AudVMicValid());
}

TEST_F(AudTest, SelectionWords)
{
    // The stored word is what hal_AudGetSelCfg gives back, the hardware word what the path
    // register holds, and they can differ. Mono loudspeaker with the auxiliary microphone is
    // stored as asked but reaches the chip as HAL_AUD_SPK_SEL with that microphone. With
    // forceReceiverMicSelection the auxiliary microphone bit is missing from the chip's word, yet
    // the getter still reports it.
    const struct {
        HAL_AUD_SEL_T sel;
        bool forceReceiverMic;
        HAL_AUD_SEL_T stored, hardware;
        std::vector<std::string> pa;
    } cases[] = {
        // The receiver is driven through the loudspeaker output.
        {HAL_AUD_RCV_SEL, false, HAL_AUD_SPK_SEL, HAL_AUD_SPK_SEL, {"pre 1", "post 1", "channels 0 1"}},
        // No output: the loudspeaker output is selected, its amplifier left off.
        {0, false, 0, HAL_AUD_SPK_SEL, {"pre 0", "post 0", "channels 0 1"}},
        {HAL_AUD_SPK_MONO_SEL | HAL_AUD_AUX_MIC_SEL, false, HAL_AUD_SPK_MONO_SEL | HAL_AUD_AUX_MIC_SEL,
         HAL_AUD_SPK_SEL | HAL_AUD_AUX_MIC_SEL, {"pre 1", "post 1", "channels 0 1"}},
        {HAL_AUD_SPK_MONO_SEL | HAL_AUD_AUX_MIC_SEL, true, HAL_AUD_SPK_MONO_SEL | HAL_AUD_AUX_MIC_SEL, HAL_AUD_SPK_SEL,
         {"pre 1", "post 1", "channels 0 1"}},
        {HAL_AUD_HEAD_SEL, false, HAL_AUD_HEAD_SEL, HAL_AUD_HEAD_SEL, {"pre 0", "post 0", "channels 0 0"}},
    };
    for (const auto& c : cases) {
        g_halAud = {};
        // Has to follow the reset, which would wipe it, and precede the selection, which depends
        // on it.
        g_halAud.forceReceiverMicSelection = c.forceReceiverMic;
        // The log is compared whole, order included, so calls from the case before must not remain
        // in it.
        doubles::g.speakerPa.clear();
        Run([&] { hal_AudSetSelCfg(c.sel); });
        EXPECT_EQ(hal_AudGetSelCfg(), c.stored) << c.sel;
        EXPECT_EQ(ChipCfg().AudioWord(Cfg::kAudioPath), c.hardware) << c.sel;
        EXPECT_EQ(doubles::g.speakerPa, c.pa) << c.sel;
        EXPECT_EQ(Abb(2) & 2u, 0u);          // the receiver amplifier itself stays off
        EXPECT_EQ(Abb(9) & 0x20u, 0x20u);
        EXPECT_EQ(Abb(5), 0x8200u);          // the codec mode word of no user
    }
}

TEST_F(AudTest, ReceiverModeDrivesTheLeftChannelAndLineInTheLineInputMode)
{
    // Naming the user directly skips hal_AudOpen, so no power-up runs and the clock user counted
    // below comes from the path selection.
    g_halAud.user = HAL_AUD_USER_LINEIN;
    Run([] {
        hal_AudEnableRecvMode(TRUE);
        hal_AudSetSelCfg(HAL_AUD_SPK_SEL);
    });
    // Loudspeaker selections without receiver mode end in "channels 0 1", as in SelectionWords.
    EXPECT_EQ(doubles::g.speakerPa.back(), "channels 1 0");
    EXPECT_EQ(Abb(5), 0x822Fu);
    EXPECT_EQ(Abb(8), 1u);
    EXPECT_EQ(doubles::g.audioClockUsers, 1);   // line-in asks for the clock while it drives the loudspeaker
    // Dropping the output gives 0x820A and not the 0x8200 of no user, because line-in is still the
    // holder; its clock request is given back.
    Run([] { hal_AudSetSelCfg(0); });
    EXPECT_EQ(Abb(5), 0x820Au);
    EXPECT_EQ(Abb(8), 0u);
    EXPECT_EQ(doubles::g.audioClockUsers, 0);
}

TEST_F(AudTest, GainConversions)
{
    using Convert = UINT32 (*)(INT32);
    // Many cases sit at the ends of a range: a DAC gain of -27 gives 0 like -26, and 6 gives 31
    // like 5, so requests outside are held at the nearest end. Between steps, a receiver gain of
    // 21 takes the higher code, 14, and not the 12 of 20 dB. Loudspeaker steps are uneven: 13
    // gives 2, 21 gives 8 and 22 gives 10.
    const struct { const char* name; Convert f; INT32 db; UINT32 value; } cases[] = {
        {"receiver", hal_AudRcvGainDb2Val, 22, 14},   {"receiver", hal_AudRcvGainDb2Val, 21, 14},
        {"receiver", hal_AudRcvGainDb2Val, 20, 12},   {"receiver", hal_AudRcvGainDb2Val, -5, 0},
        {"headphone", hal_AudHeadGainDb2Val, 9, 6},   {"speaker", hal_AudSpkGainDb2Val, 4, 0},
        {"speaker", hal_AudSpkGainDb2Val, 13, 2},     {"speaker", hal_AudSpkGainDb2Val, 21, 8},
        {"speaker", hal_AudSpkGainDb2Val, 22, 10},    {"speaker", hal_AudSpkGainDb2Val, 23, 12},
        {"speaker", hal_AudSpkGainDb2Val, 30, 14},    {"microphone", hal_AudMicGainDb2Val, -3, 8},
        {"microphone", hal_AudMicGainDb2Val, 21, 15}, {"microphone", hal_AudMicGainDb2Val, 22, 15},
        {"DAC", hal_AudDacGainDb2Val, -27, 0},        {"DAC", hal_AudDacGainDb2Val, -26, 0},
        {"DAC", hal_AudDacGainDb2Val, 5, 31},         {"DAC", hal_AudDacGainDb2Val, 6, 31},
        {"ADC", hal_AudAdcGainDb2Val, -13, 0},        {"ADC", hal_AudAdcGainDb2Val, -12, 1},
        {"ADC", hal_AudAdcGainDb2Val, 16, 15},        {"ADC", hal_AudAdcGainDb2Val, 17, 15},
    };
    for (const auto& c : cases) { EXPECT_EQ(c.f(c.db), c.value) << c.name << " " << c.db << " dB"; }
}

TEST_F(AudTest, GainRegistersKeepTheirLowFourBitsAndMuteAllClearsThem)
{
    Run([] {
        hal_AudSetRcvGain(0x1F);
        hal_AudSetHeadGain(0x12);
        hal_AudSetSpkCfg(HAL_AUD_NO_MUTE | 7);
        hal_AudSetMicCfg(HAL_AUD_NO_MUTE | 3);
    });
    EXPECT_EQ(ChipCfg().AudioWord(Cfg::kRcvGain), 0xFu);
    EXPECT_EQ(ChipCfg().AudioWord(Cfg::kHeadGain), 0x2u);
    // 0x17 is the unmute bit 0x10 above gain 7: the four-bit limit applies to the gain, and the
    // unmute bit gets through.
    EXPECT_EQ(ChipCfg().AudioWord(Cfg::kSpkCfg), 0x17u);
    Run([] { hal_AudForcePowerDown(); });
    // The four gain words were given nonzero settings above, so zero shows that the forced
    // power-down cleared them.
    for (std::uint32_t r : {Cfg::kRcvGain, Cfg::kHeadGain, Cfg::kSpkCfg, Cfg::kMicCfg, Cfg::kAudioPath}) {
        EXPECT_EQ(ChipCfg().AudioWord(r), 0u) << r;
    }
    // Compared with a codec close, 0x20 goes down as well, which leaves 0x03 of 0x13F.
    EXPECT_EQ(PowerWrites(Cfg::kAudioPowerDown).back().value, 0x13Cu);
}

TEST_F(AudTest, MissingAudioClockIsFatal)
{
    // The fixture's constructor has already run clkInitAUDIO with the clock present, so its
    // absence affects the second call alone.
    doubles::g.audioClockExists = false;
    EXPECT_ASSERTED(Run([] { clkInitAUDIO(); }), "Clk AUDIO not found!");
}

}  // namespace aud_front_end_test
