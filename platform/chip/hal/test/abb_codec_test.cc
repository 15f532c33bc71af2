// The analog baseband's codec on its register model: the opening, sample-rate tables, digital
// volumes, the read-back page and the debug host's register window.
#include <gtest/gtest.h>

#include <vector>

#include "hal_abb.h"
#include "hal_aud_state.h"
#include "hal_fixture.h"
#include "sim/models/serial_models.h"

namespace abb_codec_test {

// Calls the codec's HAL functions inside Run and then checks the registers they leave in the
// serial bus model, where the codec is chip select 1. The fixture puts the driver's globals back
// to their reset values, so a test does not depend on the one before it. Where the order of writes
// matters and not just the last value, AbbWritesTo picks one register's writes out of the model's
// log. Many tests preset a register first, so that the check also shows which bits a call keeps or
// that it wrote nothing.
class AbbTest : public HalTest {
protected:
    AbbTest()
    {
        g_halAud = {};
        g_halAbb = HAL_ABB_STATE_AT_RESET;
        g_abbSpiRegCheckRegistered = FALSE;
    }
    sim::IspiModel& Ispi() { return chip.Model<sim::IspiModel>(); }
    std::uint16_t Abb(std::uint32_t reg) { return Ispi().Register(1, reg); }
    std::vector<std::uint32_t> AbbWritesTo(std::uint32_t reg)
    {
        std::vector<std::uint32_t> out;
        for (const auto& w : Ispi().Writes()) {
            if (w.cs == 1 && w.reg == reg) { out.push_back(w.data); }
        }
        return out;
    }
};

TEST_F(AbbTest, OpenResetsTheCodecOnceAndLeavesItAt8000HzWithProcessingReleased)
{
    // Bit 0 starts clear, so the 0xFE1F expected below shows that the open sets this bit and keeps
    // the others.
    Ispi().SetRegister(1, 4, 0xFE1E);
    Run([] { hal_AbbOpen(); });
    // The final value alone would be 3; only the log shows that 0 was written before it.
    EXPECT_EQ(AbbWritesTo(15), (std::vector<std::uint32_t>{0, 3}));
    const struct { std::uint32_t reg; std::uint16_t value; } expected[] = {
        {4, 0xFE1F},  {14, 0x0030}, {5, 0x8200},  {10, 0x4630}, {11, 0x8000}, {18, 0xD808 | 0x8000},
        {17, 0xC0BC}, {23, 0x0040}, {9, 0x00C0},  {300, 0},     {301, 768},   {21, 0xB57B},
        {22, 0x0FB9}, {296, 0x0300}, {317, 0x3147}, {298, 0xFC80}, {299, 0x8001}, {12, 0},
        {297, 0x0AA4 & ~0x8u},   // processing enabled, voice mode off
    };
    for (const auto& e : expected) { EXPECT_EQ(Abb(e.reg), e.value) << "register " << e.reg; }
    EXPECT_TRUE(g_abbSpiRegCheckRegistered);
    // The second open is judged by the length of the write log, which also catches a write that
    // repeats a register's present value.
    const size_t writes = Ispi().Writes().size();
    Run([] { hal_AbbOpen(); });
    EXPECT_EQ(Ispi().Writes().size(), writes);   // once only
}

TEST_F(AbbTest, DacVolumeWordsAndReadBack)
{
    // The level is the volume modulo 32, shifted left by two: 5 gives 0x14, and 33 wraps to 1 and
    // gives 0x04. Volume 0 sets bit 7 instead.
    const struct { UINT32 volume; std::uint16_t word; } cases[] = {{0, 0xFC80}, {31, 0xFC7C}, {5, 0xFC14}, {33, 0xFC04}};
    for (const auto& c : cases) {
        // No volume reads back as 99, since the result stays below 32, so a read that stores
        // nothing is noticed.
        UINT32 readBack = 99;
        Run([&] {
            hal_AudSetDacVolume(c.volume);
            readBack = hal_AudGetDacVolumn();
        });
        EXPECT_EQ(Abb(298), c.word) << c.volume;
        EXPECT_EQ(readBack, c.volume & 31u);
    }
    Run([] { hal_AudSetAdcVolume(15); });
    // The level starts at bit 9: 15 becomes 0x1E00 and the whole word 0x9E01.
    EXPECT_EQ(Abb(299), 0x8001u | 15u << 9);
}

TEST_F(AbbTest, ReadBackPageFollowsTheRegisterRead)
{
    Ispi().SetRegister(1, 0x120, 0x1234);
    Ispi().SetRegister(1, 5, 0x8200);
    // Bit 0 of register 31 selects the page for the read back; the other bits hold a pattern that
    // must survive.
    Ispi().SetRegister(1, 31, 0xA5A4);
    UINT32 high = 0, low = 0;
    std::uint16_t pageAfterHigh = 0;
    Run([&] {
        EXPECT_TRUE(hal_AbbRegRead(0x120, &high));
        // Taken between the two reads, because the second one switches the page back.
        pageAfterHigh = Abb(31);
        EXPECT_TRUE(hal_AbbRegRead(5, &low));
    });
    EXPECT_EQ(pageAfterHigh, 0xA5A5u);   // only bit 0 changes
    EXPECT_EQ(Abb(31), 0xA5A4u);
    EXPECT_EQ(high, 0x1234u);
    EXPECT_EQ(low, 0x8200u);
}

TEST_F(AbbTest, RecordRateTakesTheDividerOfThePlayingFamily)
{
    // While a stream plays, the DAC's rate decides the divider: recording at 8000 Hz takes 0x02C2
    // beside 44100 Hz but 0x0302 beside 48000 Hz.
    const struct {
        HAL_AIF_FREQ_T dac, adc;
        bool playing, fmMode;
        std::uint16_t divider;
        bool sdm2Written;
    } cases[] = {
        {HAL_AIF_FREQ_44100HZ, HAL_AIF_FREQ_8000HZ, true, false, 0x02C2, false},   // the 22.5792 MHz family plays
        {HAL_AIF_FREQ_48000HZ, HAL_AIF_FREQ_8000HZ, true, false, 0x0302, false},
        {HAL_AIF_FREQ_48000HZ, HAL_AIF_FREQ_8000HZ, true, true, 0x0292, false},
        {HAL_AIF_FREQ_44100HZ, HAL_AIF_FREQ_16000HZ, false, false, 0x0182, true},   // not playing: its own family
        {HAL_AIF_FREQ_8000HZ, HAL_AIF_FREQ_22050HZ, false, false, 0x0102, true},
    };
    for (const auto& c : cases) {
        Ispi().SetRegister(1, 296, c.fmMode ? 0x0153 : 0x0300);
        // Cleared before each case, so a value other than zero afterwards proves that the call
        // wrote the register.
        Ispi().SetRegister(1, 21, 0);
        Ispi().SetRegister(1, 307, 0);
        Run([&] { hal_AudSetAdcSampleRate(c.dac, c.adc, c.playing); });
        const std::uint16_t mode = c.fmMode ? 0x13 : 0;
        // The low six bits belong to the mode and must be kept: in the FM case 0x0292 is cut to
        // 0x0280 and joined with 0x13, giving 0x0293.
        EXPECT_EQ(Abb(296), (c.divider & 0xFFC0) | mode) << c.dac << " " << c.adc;
        EXPECT_EQ(Abb(21) != 0, c.sdm2Written);
        EXPECT_EQ(Abb(307), 2u);
    }
}

TEST_F(AbbTest, PlaybackRateByUser)
{
    Run([] { hal_AudSetSampleRate(HAL_AUD_USER_CODEC, HAL_AIF_FREQ_44100HZ); });
    EXPECT_EQ(Abb(300), 2u);
    EXPECT_EQ(Abb(301), 128u);
    EXPECT_EQ(Abb(21), 0xA6BDu);
    EXPECT_EQ(Abb(22), 0x01BFu);
    Ispi().SetRegister(1, 21, 0);
    Run([] { hal_AudSetSampleRate(HAL_AUD_USER_FM, HAL_AIF_FREQ_32000HZ); });
    const std::vector<std::uint32_t> dacSel = AbbWritesTo(300);
    ASSERT_GE(dacSel.size(), 4u);
    // The log still holds the codec call's writes to this register, so only the last four are
    // compared.
    const std::vector<std::uint32_t> strobe(dacSel.end() - 4, dacSel.end());
    EXPECT_EQ(strobe, (std::vector<std::uint32_t>{1, 1, 0x61, 1}));   // the divider pulsed through bits 5-6
    EXPECT_EQ(Abb(317), 0x58A7u);
    EXPECT_EQ(Abb(280), 1u);
    EXPECT_EQ(Abb(307), 2u);
    EXPECT_EQ(Abb(21), 0u);   // the codec's own clock is left alone
}

TEST_F(AbbTest, UnsupportedRatesAreFatal)
{
    // The cast makes a rate that is not one of the enumeration's; the message must repeat the
    // number.
    EXPECT_ASSERTED(Run([] { hal_AudSetSampleRate(HAL_AUD_USER_CODEC, static_cast<HAL_AIF_FREQ_T>(44000)); }),
                    "Unsupported sample rate in HAL ABB: 44000");
    EXPECT_ASSERTED(Run([] { hal_AudSetAdcSampleRate(static_cast<HAL_AIF_FREQ_T>(7000), HAL_AIF_FREQ_8000HZ, TRUE); }),
                    "hal_AudSetAdcSampleRate: Unsupported DAC rate: 7000");
}

TEST_F(AbbTest, ModeSwitches)
{
    Run([] {
        hal_AudSetFmMode(TRUE);
        hal_AudSetVoiceMode(TRUE);
        hal_AudEnableDSSI(TRUE);
        hal_AudMuteOutput(TRUE);
        hal_AudEnableDac(TRUE);   // muted output keeps the DAC disabled
        hal_AbbEnableUsbPhy(TRUE);
    });
    EXPECT_EQ(Abb(17), 0xC05Cu);
    EXPECT_EQ(Abb(16), (0x1280u & 0xFC03u) | 0x0590u);
    EXPECT_EQ(Abb(20), 0x0030u);   // auxiliary PLL off in FM mode
    EXPECT_EQ(Abb(297) & 0x8u, 0x8u);
    EXPECT_EQ(doubles::g.speakerPa.back(), "cp-low 1");
    EXPECT_EQ(Abb(18) & 0x8000u, 0u);
    EXPECT_EQ(Abb(14) & 2u, 2u);
    EXPECT_EQ(Abb(4), 0xFE1Eu);
    Run([] {
        hal_AudMuteOutput(FALSE);
        hal_AudSetFmMode(FALSE);
    });
    EXPECT_EQ(Abb(14) & 2u, 0u);
    EXPECT_EQ(Abb(20), 0x0220u);
    EXPECT_EQ(Abb(19), 0xC922u);
    // The FM setting is undone: 0x1590 loses bits 2 to 10 and takes 0x0280, which gives 0x1280
    // again.
    EXPECT_EQ(Abb(16), ((((0x1280u & 0xFC03u) | 0x0590u) & 0xF803u) | 0x0280u));
}

TEST_F(AbbTest, DebugWindowServesWriteAndReadRequests)
{
    Ispi().SetRegister(1, 0x121, 0x4321);
    Ispi().SetRegister(1, 0x115, 0x0777);
    Run([] {
        abb_SpiRegValueInit();
        // A request is a flag in the entry's upper bits; once served, the entry holds the plain
        // 16-bit register value.
        g_abbSpiRegValue[10] = (1u << 31) | 0x5A5A;   // write register 10
        g_abbSpiRegValue[33] = 1u << 30;              // read register 0x121
        abb_SpiRegCheck();
    });
    EXPECT_EQ(Abb(10), 0x5A5Au);
    EXPECT_EQ(g_abbSpiRegValue[10], 0x5A5Au);
    EXPECT_EQ(g_abbSpiRegValue[33], 0x4321u);
    EXPECT_EQ(g_abbSpiRegValue[69], 0u);              // not asked
    Run([] {
        g_abbSpiRegValue[0] |= 1u << 29;              // read all, served by the idle work once registered
        (void)hal_SysProcessIdle();
        // The idle work is not registered yet, so the request stays unserved.
        EXPECT_EQ(g_abbSpiRegValue[69], 0u);
        abb_RegisterSpiRegCheckFunc();
        g_abbSpiRegValue[0] |= 1u << 29;
        (void)hal_SysProcessIdle();
    });
    EXPECT_EQ(g_abbSpiRegValue[69], 0x0777u);         // entry 69 is register 0x115
    EXPECT_EQ(g_abbSpiRegValue[0] & (1u << 29), 0u);
}

}  // namespace abb_codec_test
