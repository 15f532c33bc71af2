// The speaker amplifier on the die: its start-up, the channel selection with the die's own
// sequence of settings, and the enable around the audio block's output changes.
#include "hal_assert.h"
#include "hal_critical_section.h"
#include "hal_timers.h"
#include "pmd_state.h"

namespace {
constexpr UINT16 kPaStart = 0xC0A8, kPaRun = 0xC0A0, kPaResetPulse = 10;
constexpr UINT16 kClassDBothChannels = 0x1C;
constexpr UINT16 kLeftOnly = 4;
constexpr UINT16 kBothOff[] = {0x2A8F, 0x2ECF, 0x3FCF};
constexpr UINT16 kChannelPrepare = 0x2EC0, kLeftSetting = 0x2AC0, kRightSetting = 0x3ECC;
constexpr UINT16 kPreEnable = 1u << 2;         // register 72
constexpr UINT32 kSettleTicks = 16;

// Kept outside g_pmd, so pmd_Open's reset of that state doesn't clear it.
UINT16 g_paMode = 0;          // register 65's shadow
bool g_cpLowOutput = false;

void Settle() { hal_TimDelay(kSettleTicks); }

void SetPreEnable(bool on)
{
    CriticalSection cs;
    // The backlight keeps its low-level bit in the same shadow, so only this one bit may change,
    // and under the section.
    g_pmd.buck48 = on ? static_cast<UINT16>(g_pmd.buck48 | kPreEnable) : static_cast<UINT16>(g_pmd.buck48 & ~kPreEnable);
    pmd_RegWrite(QOZ_ADDR_LDO_BUCK_48H, g_pmd.buck48);
}
}  // namespace

extern "C" void pmd_SpeakerPaRestoreMode(void)
{
    g_paMode = static_cast<UINT16>(g_paMode | kClassDBothChannels);
    pmd_RegWrite(QOZ_ADDR_SPEAKER_PA_SETTING3, g_paMode);
}

extern "C" void pmd_InitSpeakerPa(void)
{
    // The start value differs from the run value in bit 3 alone. It stays set through the reset
    // pulse and its settling time, and is dropped once the pulse has ended.
    pmd_RegWrite(QOZ_ADDR_SPEAKER_PA_SETTING2, kPaStart);
    pmd_RegWrite(QOZ_ADDR_SPEAKER_PA_SETTING4, kPaResetPulse);
    Settle();
    pmd_RegWrite(QOZ_ADDR_SPEAKER_PA_SETTING4, 0);
    pmd_RegWrite(QOZ_ADDR_SPEAKER_PA_SETTING2, kPaRun);
    pmd_SpeakerPaRestoreMode();
}

extern "C" void pmd_SpeakerPaSelectChannel(BOOL left, BOOL right)
{
    if (left && right) { pmd_Misuse(); }
    // The shadow is left as it is: with 0x1C in it, left writes 4, and a later right selection
    // writes 0x1C again.
    if (left) { pmd_RegWrite(QOZ_ADDR_SPEAKER_PA_SETTING3, static_cast<UINT16>((g_paMode & ~kClassDBothChannels) | kLeftOnly)); }
    if (right) { pmd_RegWrite(QOZ_ADDR_SPEAKER_PA_SETTING3, static_cast<UINT16>(g_paMode | kClassDBothChannels)); }
    if (!left && !right) {
        // Switching off goes through three settings in order, each given time to settle.
        for (const UINT16 v : kBothOff) {
            pmd_RegWrite(QOZ_ADDR_SPEAKER_PA_SETTING4, v);
            Settle();
        }
        return;
    }
    // Both channels pass through this setting before their own values are written.
    pmd_RegWrite(QOZ_ADDR_SPEAKER_PA_SETTING4, kChannelPrepare);
    Settle();
    UINT16 v = left ? kLeftSetting : kRightSetting;
    // Left becomes 0x2AC0 | 1 = 0x2AC1, right 0x3ECC without bit 6 = 0x3E8C.
    v = right ? static_cast<UINT16>(v & ~0x40u) : static_cast<UINT16>(v | 1u);
    pmd_RegWrite(QOZ_ADDR_SPEAKER_PA_SETTING4, v);
    Settle();
    // The last step replaces bits 1 and 3 by the channel's own bit: left ends at 0x2AC9, right at
    // 0x3E86.
    v = static_cast<UINT16>((v & ~0xAu) | (left ? 8u : 0u) | (right ? 2u : 0u));
    pmd_RegWrite(QOZ_ADDR_SPEAKER_PA_SETTING4, v);
}

// Acts only on switching on, and pmd_SpeakerPaPostEnable only on switching off. Called before and
// after an output change, the pair keeps the bit set for the whole change in either direction.
extern "C" void pmd_SpeakerPaPreEnable(BOOL on)
{
    if (on) { SetPreEnable(true); }
}

extern "C" void pmd_SpeakerPaPostEnable(BOOL on)
{
    if (!on) { SetPreEnable(false); }
}

extern "C" void pmd_SpeakerPaCpLowOutput(BOOL low) { g_cpLowOutput = low != FALSE; }
extern "C" BOOL pmd_IsSpeakerDouble(void) { return TRUE; }
