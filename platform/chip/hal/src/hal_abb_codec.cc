// The analog baseband's codec: its opening, mode word, sample-rate dividers, FM, voice and
// headphone modes, digital volumes, auxiliary PLL and DSSI. The words written whole are the
// codec's own settings; only their values matter here.
#include <array>

#include "hal_abb.h"
#include "hal_assert.h"
#include "hal_aud_state.h"
#include "hal_critical_section.h"
#include "hal_drivers.h"
#include "hal_os_port.h"
#include "hal_timers.h"

// Holds the shadow words that WriteShadow edits, so a bit can change without reading the register
// back. They must start equal to the chip's reset values.
HAL_ABB_STATE_T g_halAbb = HAL_ABB_STATE_AT_RESET;

namespace {
enum : UINT32 {
    kRegSim = 1,
    kRegUsbPhy = 4,
    kRegMode = 5,
    kRegLineIn = 8,
    kRegReceiverMode = 9,
    kRegHeadphone = 10,
    kReg11 = 11,
    kRegDspReset = 12,
    kRegPowerCtrl = 14,
    kRegReset = 15,
    kRegClassK = 16,
    kRegFm = 17,
    kRegHpDetect = 18,
    kRegPll13 = 19,
    kRegPll14 = 20,
    kRegSdm2High = 21,
    kRegSdm2Low = 22,
    kReg23 = 23,
    kRegFmRate = 276,   // 276-280
    kRegAdcDiv = 296,
    kRegDigEn = 297,
    kRegDacVolume = 298,
    kRegAdcVolume = 299,
    kRegDacSel = 300,
    kRegDacDiv = 301,
    kRegRateUpdate = 307,
    kRegFmMode = 317,
};

// The three "off" and "disabled" bits in this group are inverted: setting them switches the block
// off, so the enable functions clear them.
constexpr UINT32 kUsbPhyOff = 1u << 0;
constexpr UINT32 kDacDisabled = 1u << 1;
constexpr UINT32 kDigEnProcessing = 1u << 2;
constexpr UINT32 kDigEnVoice = 1u << 3;
constexpr UINT32 kDssiOff = 1u << 15;
constexpr UINT32 kRateUpdated = 1u << 1;
// 16 ticks of 1/16384 s, just under 1 ms.
constexpr UINT32 kCodecSettleTicks = 16;
constexpr UINT32 kHeadphoneSettleTicks = 328;   // 20 ms

struct Sdm2 { UINT16 high, low; };
struct DacDiv { UINT16 sel, div; };
constexpr Sdm2 kSdm2_24M = {0xB57B, 0x0FB9};
constexpr Sdm2 kSdm2_22M = {0xA6BD, 0x01BF};

// The position in this table is the sample-rate index: hal_AudGetSampleRateIndex casts it to the
// enum. The tables below are read with the same index, so a new rate needs an entry at the same
// place in each of them.
constexpr std::array<UINT32, HAL_AUD_SAMPLE_RATE_INDEX_QTY> kRates = {8000, 11025, 12000, 16000, 22050,
                                                                      24000, 32000, 44100, 48000};
constexpr std::array<Sdm2, HAL_AUD_SAMPLE_RATE_INDEX_QTY> kSdm2 = {
    kSdm2_24M, kSdm2_22M, kSdm2_24M, kSdm2_24M, kSdm2_22M, kSdm2_24M, kSdm2_24M, kSdm2_22M, kSdm2_24M};
constexpr std::array<DacDiv, HAL_AUD_SAMPLE_RATE_INDEX_QTY> kDacDiv = {
    {{0, 768}, {7, 512}, {7, 512}, {4, 384}, {5, 256}, {6, 256}, {1, 192}, {2, 128}, {3, 128}}};
// Only bits 6-15 of the three ADC tables reach the register; hal_AudSetAdcSampleRate masks off the
// low six. This table serves the 11.025 kHz family, kAdcDiv3 the case where the register's two low
// bits are both set, and kAdcDiv2 the rest.
constexpr std::array<UINT16, HAL_AUD_SAMPLE_RATE_INDEX_QTY> kAdcDiv1 = {0x02C2, 0x0202, 0xC382, 0xA142, 0x0102,
                                                                        0xC0C2, 0xE082, 0x0082, 0xE042};
constexpr std::array<UINT16, HAL_AUD_SAMPLE_RATE_INDEX_QTY> kAdcDiv2 = {0x0302, 0xE202, 0x0202, 0x0182, 0x8102,
                                                                        0x0102, 0x00C2, 0x4082, 0x0082};
constexpr std::array<UINT16, HAL_AUD_SAMPLE_RATE_INDEX_QTY> kAdcDiv3 = {0x0292, 0x01D2, 0x01D2, 0x0252, 0x00D2,
                                                                        0x00D2, 0x0092, 0x0092, 0x0052};

// Auxiliary PLL profiles: 0 on, 2 off (register 20, then 19).
struct PllProfile { UINT16 reg14h, reg13h; };
constexpr PllProfile kPllOn = {0x0220, 0xC922};
constexpr PllProfile kPllOff = {0x0030, 0xC002};

// Must pick the same three rates that have kSdm2_22M in kSdm2.
bool Family22M(HAL_AUD_SAMPLE_RATE_INDEX_T i)
{
    return i == HAL_AUD_SAMPLE_RATE_INDEX_11_025K || i == HAL_AUD_SAMPLE_RATE_INDEX_22_05K ||
           i == HAL_AUD_SAMPLE_RATE_INDEX_44_1K;
}

void Write(UINT32 reg, UINT32 value) { (void)hal_AbbRegWrite(reg, value); }

UINT32 Read(UINT32 reg)
{
    // Starts at 0 so that a read which stores nothing yields 0 and not an undefined value.
    UINT32 v = 0;
    (void)hal_AbbRegRead(reg, &v);
    return v;
}

// Clears first and sets second, so a bit present in both masks ends up set. The critical section
// covers the shadow and the register write together; otherwise an interrupt changing another bit
// of the same word could have its change overwritten.
void WriteShadow(UINT32 reg, UINT32& shadow, UINT32 clear, UINT32 set)
{
    CriticalSection cs;
    shadow = (shadow & ~clear) | set;
    Write(reg, shadow);
}

// Called after the divider words are written; it sets bit 1 and keeps the register's other bits.
void SetRateUpdated() { Write(kRegRateUpdate, Read(kRegRateUpdate) | kRateUpdated); }

// May give null, and single hooks may be null too, so callers test both before a call.
const HAL_PMD_HOOKS_T* SpeakerPa() { return hal_PmdHooks("speaker amplifier"); }
}  // namespace

// Runs once: later calls return until `opened` is cleared. The DSP is stopped before the settings
// are written and released only after them.
extern "C" void hal_AbbOpen(void)
{
    if (g_halAbb.opened) { return; }
    Write(kRegReset, 0);
    hal_TimDelay(1);
    Write(kRegReset, 3);
    Write(kRegUsbPhy, Read(kRegUsbPhy) | kUsbPhyOff);
    // Writes the shadow unchanged, so that register and shadow agree after the reset above.
    Write(kRegPowerCtrl, g_halAbb.powerCtrl);
    hal_AudEnableCodecDsp(FALSE);
    Write(kRegMode, 0x8200);
    Write(kRegHeadphone, 0x4630);
    Write(kReg11, 0x8000);
    hal_AudEnableDSSI(FALSE);
    Write(kRegFm, 0xC0BC);
    // The auxiliary PLL is off only for the steps up to hal_AudSetFmMode(FALSE), which switches it
    // on.
    Write(kRegPll13, kPllOff.reg13h);
    Write(kRegPll14, kPllOff.reg14h);
    Write(kReg23, 0x0040);
    Write(kRegReceiverMode, 0x00C0);
    hal_AudSetSampleRate(HAL_AUD_USER_CODEC, HAL_AIF_FREQ_8000HZ);
    hal_AudSetFmMode(FALSE);
    hal_AudSetVoiceMode(FALSE);
    hal_AudSetDacVolume(0);
    hal_AudSetAdcVolume(0);
    hal_AudEnableCodecDsp(TRUE);
    abb_RegisterSpiRegCheckFunc();
    g_halAbb.opened = TRUE;
}

extern "C" void hal_AudSetCodecMode(const HAL_AUD_CODEC_MODE_PARAM_T* param)
{
    // The codec mode follows the original selection (orgSelCfg), but the speaker amplifier further
    // down follows the current one (curSelCfg).
    const bool lineOrFm = param->curUser == HAL_AUD_USER_FM || param->curUser == HAL_AUD_USER_LINEIN;
    const bool output = (param->orgSelCfg & HAL_AUD_OUTPUT_SELS) != 0;
    UINT32 mode = 0x8200;
    if (lineOrFm) { mode = output ? 0x822F : 0x820A; }
    Write(kRegLineIn, param->curUser == HAL_AUD_USER_LINEIN && output ? 1 : 0);
    Write(kRegMode, mode);
    const HAL_PMD_HOOKS_T* pa = SpeakerPa();
    // A board without this hook still gets its codec registers, which are already written here.
    if (pa == nullptr || pa->speakerPaSelectChannel == nullptr) { return; }
    if (param->curSelCfg & (HAL_AUD_SPK_SEL | HAL_AUD_SPK_MONO_SEL)) {
        pa->speakerPaSelectChannel(param->spkLeftChanSel, param->spkRightChanSel);
    } else {
        pa->speakerPaSelectChannel(FALSE, FALSE);
    }
}

extern "C" HAL_AUD_SAMPLE_RATE_INDEX_T hal_AudGetSampleRateIndex(HAL_AIF_FREQ_T rate)
{
    for (UINT32 i = 0; i < kRates.size(); ++i) {
        if (kRates[i] == static_cast<UINT32>(rate)) { return static_cast<HAL_AUD_SAMPLE_RATE_INDEX_T>(i); }
    }
    // No return follows, so this relies on the assertion not coming back. Only exact rates match:
    // 44100 gives index 7, 44000 stops here.
    hal_DbgAssert("Unsupported sample rate in HAL ABB: %d", static_cast<int>(rate));
}

// Users other than the codec and FM get only the DAC select and divider words; the modulator words
// stay as they were.
extern "C" void hal_AudSetSampleRate(HAL_AUD_USER_T user, HAL_AIF_FREQ_T sampleRate)
{
    const HAL_AUD_SAMPLE_RATE_INDEX_T i = hal_AudGetSampleRateIndex(sampleRate);
    UINT32 sel = kDacDiv[i].sel;
    if (user == HAL_AUD_USER_FM) { sel &= ~((1u << 7) | (1u << 8)); }
    Write(kRegDacSel, sel);
    Write(kRegDacDiv, kDacDiv[i].div);
    if (user == HAL_AUD_USER_CODEC) {
        Write(kRegSdm2High, kSdm2[i].high);
        Write(kRegSdm2Low, kSdm2[i].low);
    } else if (user == HAL_AUD_USER_FM) {
        Write(kRegFmMode, 0x58A7);
        constexpr UINT16 kFmRate[] = {0x082B, 0x4000, 0x5938, 0x533D, 0x0001};
        for (UINT32 k = 0; k < 5; ++k) { Write(kRegFmRate + k, kFmRate[k]); }
        // Pulses bits 5 and 6 low, high, low while keeping the others. With 3 read back, the
        // writes are 0x03, 0x63 and 0x03.
        const UINT32 v = Read(kRegDacSel);
        Write(kRegDacSel, v & 0xFF9F);
        Write(kRegDacSel, v | 0x60);
        Write(kRegDacSel, v & 0xFF9F);
        SetRateUpdated();
    }
}

// While playing, the DAC's rate decides the clock family and the shared modulator is left alone,
// since changing it would disturb the running output. Recording at 8000 Hz during 44100 Hz
// playback takes kAdcDiv1[0], 0x02C2, of which 0x02C0 is written. When not playing, dacRate is
// ignored and the modulator is set for the ADC.
extern "C" void hal_AudSetAdcSampleRate(HAL_AIF_FREQ_T dacRate, HAL_AIF_FREQ_T adcRate, BOOL IsPlaying)
{
    const HAL_AUD_SAMPLE_RATE_INDEX_T i = hal_AudGetSampleRateIndex(adcRate);
    HAL_AUD_SAMPLE_RATE_INDEX_T family = i;
    if (IsPlaying) {
        bool known = false;
        for (UINT32 k = 0; k < kRates.size(); ++k) {
            if (kRates[k] == static_cast<UINT32>(dacRate)) {
                family = static_cast<HAL_AUD_SAMPLE_RATE_INDEX_T>(k);
                known = true;
            }
        }
        if (!known) { hal_DbgAssert("hal_AudSetAdcSampleRate: Unsupported DAC rate: %d", static_cast<int>(dacRate)); }
    }
    const UINT32 v = Read(kRegAdcDiv);
    UINT32 divider = kAdcDiv2[i];
    if (Family22M(family)) {
        divider = kAdcDiv1[i];
    } else if ((v & 3u) == 3u) {
        divider = kAdcDiv3[i];
    }
    Write(kRegAdcDiv, (divider & 0xFFC0) | (v & 0x3F));
    if (!IsPlaying) {
        Write(kRegSdm2High, kSdm2[i].high);
        Write(kRegSdm2Low, kSdm2[i].low);
    }
    SetRateUpdated();
}

// The PLL goes off last on entering FM and comes on first on leaving it. Both branches overwrite
// the whole ADC divider word, so an ADC rate set earlier is lost.
extern "C" void hal_AudSetFmMode(BOOL isFmMode)
{
    if (isFmMode) {
        Write(kRegFm, 0xC05C);
        Write(kRegAdcDiv, 0x0153);
        WriteShadow(kRegClassK, g_halAbb.classK, ~0xFC03u, 0x0590);
        hal_AudEnableAuxpll(FALSE);
    } else {
        hal_AudEnableAuxpll(TRUE);
        Write(kRegFm, 0xC0BC);
        Write(kRegAdcDiv, 0x0300);
        // Clears bits 2-10, one more than the FM branch, because FM mode sets bit 10 and it has to
        // go again here.
        WriteShadow(kRegClassK, g_halAbb.classK, ~0xF803u, 0x0280);
    }
    Write(kRegFmMode, 0x3147);
}

extern "C" void hal_AudSetVoiceMode(BOOL isVoiceMode)
{
    WriteShadow(kRegDigEn, g_halAbb.digEn, kDigEnVoice, isVoiceMode ? kDigEnVoice : 0);
    if (const HAL_PMD_HOOKS_T* pa = SpeakerPa(); pa != nullptr && pa->speakerPaCpLowOutput != nullptr) {
        pa->speakerPaCpLowOutput(isVoiceMode);
    }
}

// Blocks the caller for about 20 ms in both directions.
extern "C" void hal_AudSetHPMode(BOOL isHPMode)
{
    Write(kRegHeadphone, isHPMode ? 0x1630 : 0x4630);
    hal_TimDelay(kHeadphoneSettleTicks);
}

// The release waits busily: this runs inside critical sections and interrupts too.
extern "C" void hal_AudEnableCodecDsp(BOOL on)
{
    // Stopping runs in the reverse order of starting: register 12 first, then the processing bit.
    if (!on) {
        Write(kRegDspReset, 0x8A00);
        WriteShadow(kRegDigEn, g_halAbb.digEn, kDigEnProcessing, 0);
        return;
    }
    hal_TimDelay(kCodecSettleTicks);
    WriteShadow(kRegDigEn, g_halAbb.digEn, 0, kDigEnProcessing);
    Write(kRegDspReset, 0);
}

// Muted output wins over `on`: the DAC stays disabled, and lifting the mute takes another call to
// enable it.
extern "C" void hal_AudEnableDac(BOOL on)
{
    const bool enabled = on && !g_halAud.muteOutput;
    WriteShadow(kRegPowerCtrl, g_halAbb.powerCtrl, kDacDisabled, enabled ? 0 : kDacDisabled);
}

extern "C" void hal_AudEnableAuxpll(BOOL on)
{
    // Keeps the two PLL words and the recorded profile in step if an interrupt also switches the
    // PLL.
    CriticalSection cs;
    const PllProfile& p = on ? kPllOn : kPllOff;
    Write(kRegPll14, p.reg14h);
    Write(kRegPll13, p.reg13h);
    g_halAbb.pllProfile = on ? 0 : 2;
}

extern "C" void hal_AudEnableDSSI(BOOL on) { WriteShadow(kRegHpDetect, g_halAbb.hpDetect, kDssiOff, on ? 0 : kDssiOff); }

// The volume sits in bits 2-6, and bit 7 is added for volume 0: 10 gives 0xFC28, 0 gives 0xFC80.
extern "C" void hal_AudSetDacVolume(UINT32 volume)
{
    UINT32 word = 0xFC00 | (volume & 31u) << 2;
    if (volume == 0) { word |= 0x80; }
    Write(kRegDacVolume, word);
}

extern "C" UINT32 hal_AudGetDacVolumn(void) { return (Read(kRegDacVolume) >> 2) & 31u; }
// Four bits of volume at bits 9-12: 5 gives 0x8A01.
extern "C" void hal_AudSetAdcVolume(UINT32 volume) { Write(kRegAdcVolume, 0x8001 | (volume & 15u) << 9); }
// The two words differ only in bit 0, the PHY's off bit.
extern "C" void hal_AbbEnableUsbPhy(BOOL enable) { Write(kRegUsbPhy, enable ? 0xFE1E : 0xFE1F); }

// With the PHY off, D+ loses the device's pull-up: a PC on the port sees no device until the USB
// driver switches the PHY on again.
extern "C" void hal_DisableUsbDp(void) { hal_AbbEnableUsbPhy(FALSE); }
