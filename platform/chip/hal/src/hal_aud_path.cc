// The analog audio front end's paths and amplifier gains, and the dB-to-register conversions.
// The receiver is driven through the loudspeaker output: receiver mode only tells the amplifier
// which channel to use.
#include <algorithm>

#include "chip_cfg.h"
#include "hal_abb.h"
#include "hal_aud.h"
#include "hal_aud_state.h"
#include "hal_drivers.h"

namespace {
constexpr UINT32 kAbbReceiver = 2;
constexpr UINT32 kAbbReceiverEnable = 1u << 1;
constexpr UINT32 kAbbReceiverMode = 9;
constexpr UINT32 kReceiverModeBit4 = 1u << 4;
constexpr UINT32 kReceiverModeBit5 = 1u << 5;

const HAL_PMD_HOOKS_T* SpeakerPa() { return hal_PmdHooks("speaker amplifier"); }

void ReadModifyWrite(UINT32 reg, UINT32 clear, UINT32 set)
{
    UINT32 v = 0;
    (void)hal_AbbRegRead(reg, &v);
    (void)hal_AbbRegWrite(reg, (v & ~clear) | set);
}
}  // namespace

// Two selections are kept apart: orgSelCfg holds what was asked for, with receiver already turned
// into speaker, and hw holds what the chip is given. Forced and defaulted bits go only into hw, so
// the stored selection can be applied again without picking them up.
extern "C" void hal_AudSetSelCfg(HAL_AUD_SEL_T sel)
{
    if (sel & HAL_AUD_RCV_SEL) { sel = (sel & ~HAL_AUD_RCV_SEL) | HAL_AUD_SPK_SEL; }
    g_halAud.orgSelCfg = sel;
    HAL_AUD_SEL_T hw = sel;
    if (g_halAud.forceReceiverMicSelection) { hw &= ~HAL_AUD_AUX_MIC_SEL; }
    BOOL spkPaForceOn = FALSE;
    if (sel & (HAL_AUD_SPK_SEL | HAL_AUD_SPK_MONO_SEL)) { hw = (hw | HAL_AUD_SPK_SEL) & ~HAL_AUD_SPK_MONO_SEL; }
    // With no output selected, the speaker path is still routed and spkPaForceOn tells the codec
    // so. The amplifier hooks work from sel, so they are still told there is no speaker.
    if ((sel & HAL_AUD_OUTPUT_SELS) == 0) {
        hw = (hw | HAL_AUD_SPK_SEL) & ~(HAL_AUD_SPK_MONO_SEL | HAL_AUD_RCV_SEL);
        spkPaForceOn = TRUE;
    }
    // The receiver bit was folded into the speaker bit above, so this call switches the separate
    // receiver stage off.
    hal_AudEnRcv((sel & HAL_AUD_RCV_SEL) != 0);
    const BOOL speaker = (sel & (HAL_AUD_SPK_SEL | HAL_AUD_SPK_MONO_SEL)) != 0;
    const HAL_PMD_HOOKS_T* pa = SpeakerPa();
    // The path changes between the two hooks, so a board can act on its amplifier on both sides of
    // the switch; either hook may be absent.
    if (pa != nullptr && pa->speakerPaPreEnable != nullptr) { pa->speakerPaPreEnable(speaker); }
    hwp_chipCfg->audioPath = hw;
    if (pa != nullptr && pa->speakerPaPostEnable != nullptr) { pa->speakerPaPostEnable(speaker); }
    if (g_halAud.user == HAL_AUD_USER_FM || g_halAud.user == HAL_AUD_USER_LINEIN) {
        hal_AudRequestFreq(HAL_AUD_FREQ_REQ_SRC_NORMAL, speaker);
    }
    const HAL_AUD_CODEC_MODE_PARAM_T param = {
        .curUser = g_halAud.user,
        .orgSelCfg = sel,
        .curSelCfg = hw,
        .spkPaForceOn = spkPaForceOn,
        .spkLeftChanSel = g_halAud.recvModeEnabled,
        .spkRightChanSel = !g_halAud.recvModeEnabled,
    };
    hal_AudSetCodecMode(&param);
}

extern "C" HAL_AUD_SEL_T hal_AudGetSelCfg(void) { return g_halAud.orgSelCfg; }
// The flag alone moves nothing: it reaches the codec at the next hal_AudSetSelCfg, as left channel
// when set and right when clear.
extern "C" void hal_AudEnableRecvMode(BOOL enable) { g_halAud.recvModeEnabled = enable; }

extern "C" void hal_AudForceReceiverMicSelection(BOOL on)
{
    g_halAud.forceReceiverMicSelection = on;
    // Applying the stored selection again is what brings the new flag into the hardware path.
    hal_AudSetSelCfg(hal_AudGetSelCfg());
}

extern "C" BOOL hal_GetAudForceReceiverMicSelectionFlag(void) { return g_halAud.forceReceiverMicSelection; }

extern "C" void hal_AudEnRcv(BOOL enable)
{
    ReadModifyWrite(kAbbReceiver, kAbbReceiverEnable, enable ? kAbbReceiverEnable : 0);
    ReadModifyWrite(kAbbReceiverMode, enable ? kReceiverModeBit4 : 0, kReceiverModeBit5);
}

extern "C" void hal_AudSetMicCfg(HAL_AUD_MIC_CFG_T cfg) { hwp_chipCfg->micCfg = cfg; }
extern "C" void hal_AudSetSpkCfg(HAL_AUD_SPK_CFG_T cfg) { hwp_chipCfg->spkCfg = cfg; }
extern "C" void hal_AudSetRcvGain(UINT32 gain) { hwp_chipCfg->rcvGain = gain & HAL_AUD_GAIN_MASK; }
extern "C" void hal_AudSetHeadGain(UINT32 gain) { hwp_chipCfg->headGain = gain & HAL_AUD_GAIN_MASK; }

// The old values are not kept, so each of the four has to be set again to undo this.
extern "C" void hal_AudMuteAllChannels(void)
{
    hal_AudSetRcvGain(0);
    hal_AudSetHeadGain(0);
    hal_AudSetSpkCfg(0);
    hal_AudSetMicCfg(0);
}

extern "C" void hal_AudMuteOutput(BOOL mute)
{
    g_halAud.muteOutput = mute;
    hal_AudEnableDac(!mute);
}

extern "C" BOOL hal_AudOutputMuted(void) { return g_halAud.muteOutput; }

// Each whole 3 dB adds 2: 10 dB gives 3 steps, so 6. Without the upper limit 24 dB would give 16.
extern "C" UINT32 hal_AudRcvGainDb2Val(INT32 db) { return db >= 22 ? 14u : 2u * static_cast<UINT32>(std::max(db, 0) / 3); }
extern "C" UINT32 hal_AudHeadGainDb2Val(INT32 db) { return hal_AudRcvGainDb2Val(db); }

extern "C" UINT32 hal_AudSpkGainDb2Val(INT32 db)
{
    struct Step { INT32 below; UINT32 value; };
    // The first bound above db wins, so the rows must stay in rising order: 19 dB stops at 20 and
    // gives 6.
    constexpr Step kSteps[] = {{5, 0}, {14, 2}, {18, 4}, {20, 6}, {22, 8}, {23, 10}, {24, 12}};
    for (const Step& s : kSteps) {
        if (db < s.below) { return s.value; }
    }
    return 14;
}

extern "C" UINT32 hal_AudMicGainDb2Val(INT32 db) { return db >= 22 ? 15u : static_cast<UINT32>(std::max(db, 0) / 3 + 8); }

extern "C" UINT32 hal_AudDacGainDb2Val(INT32 db)
{
    if (db >= 6) { return 31; }
    if (db < -26) { return 0; }
    return static_cast<UINT32>(db + 26);
}

// Two dB per step, with 0 kept for anything below -12 dB: -12 gives 1, 0 gives 7 and 16 gives 15.
extern "C" UINT32 hal_AudAdcGainDb2Val(INT32 db)
{
    if (db > 16) { return 15; }
    if (db < -12) { return 0; }
    return static_cast<UINT32>((db + 12) / 2 + 1);
}
