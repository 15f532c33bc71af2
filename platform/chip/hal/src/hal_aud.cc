// The analog audio front end's ownership and power: one user at a time, earpiece detection beside
// it, the power-up order with the stages' settling waits, and the audio clock's requesters.
#include "chip_cfg.h"
#include "hal_abb.h"
#include "hal_assert.h"
#include "hal_aud.h"
#include "hal_aud_state.h"
#include "hal_clk.h"
#include "hal_drivers.h"
#include "hal_lps.h"
#include "hal_os_port.h"
#include "hal_timers.h"

// Holds two independent kinds of ownership: the one user of the front end, and earpiece detection,
// which may run with or without such a user. Power-down and close look at both before switching
// stages off.
HAL_AUD_STATE_T g_halAud;

namespace {
constexpr UINT32 kPowerAudio = 2;   // the power driver's id of the audio block's supply

// Settling waits in ticks.
constexpr UINT32 kSupplyTicks = 16;
constexpr UINT32 kDeepTicks = 16;
constexpr UINT32 kRefTicks = 11;
constexpr UINT32 kStageTicks = 6;
// Waited at the start of a close, before the paths are muted.
constexpr UINT32 kCloseTicks = 98;
constexpr UINT32 kCodecSettleTicks = 16;

// Goes through hal_AudPowerDown, which filters it. The two masks below are written to the register
// directly and skip that filter.
constexpr HAL_AUD_PD_T kCloseStages = 0x13F;
constexpr HAL_AUD_PD_T kDeepPowerDown = 0x13D;    // every stage down but the DAC's
constexpr HAL_AUD_PD_T kForcePowerDown = 0x13C;

struct clk* g_audioClk;

// Does nothing when the power driver's hooks, or this one hook, are absent.
void EnableSupply(BOOL on)
{
    if (const HAL_PMD_HOOKS_T* pmd = hal_PmdHooks("audio supply"); pmd != nullptr && pmd->enablePower != nullptr) {
        pmd->enablePower(kPowerAudio, on);
    }
}

// The users that also need the microphone and ADC stages; others get only the base and output
// stages.
bool UsesInput(HAL_AUD_USER_T user)
{
    return user == HAL_AUD_USER_CODEC || user == HAL_AUD_USER_LINEIN_WITH_CODEC || user == HAL_AUD_USER_EARPIECE ||
           user == HAL_AUD_USER_LINEIN || user == HAL_AUD_USER_FM;
}

// A wait of 0 ticks means the next step may follow at once.
struct Stage {
    HAL_AUD_PD_T bit;
    UINT32 ticks;
};

// Powers up each stage of `stages` that is off, in order, waiting after each (busy or asleep).
template <size_t N>
void PowerUpInOrder(const Stage (&stages)[N], bool busyWait)
{
    // Read once, before the first stage. A stage already on is skipped together with its wait, so
    // an open beside running earpiece detection is shorter.
    const HAL_AUD_PD_T status = hal_AudGetPowerStatus();
    for (const Stage& s : stages) {
        if (status & s.bit) { continue; }
        hal_AudPowerOn(s.bit);
        if (s.ticks == 0) { continue; }
        // hal_AudOpen passes false and so must be called where sleeping is allowed;
        // hal_AudEarpieceDetectInit passes true and spins instead.
        if (busyWait) { hal_TimDelay(s.ticks); } else { hal_OsSleep(s.ticks); }
    }
}

// With everything off, a codec open waits 16 ticks for the supply, 27 here, 18 for the input
// stages and 6 for the DAC, 67 in all.
constexpr Stage kBaseStages[] = {{HAL_AUD_NO_DEEP_PD, kDeepTicks}, {HAL_AUD_NO_REF_PD, kRefTicks}};
constexpr Stage kInputStages[] = {
    {HAL_AUD_NO_MIC_PD, kStageTicks}, {HAL_AUD_NO_AUX_MIC_PD, kStageTicks}, {HAL_AUD_NO_ADC_PD, kStageTicks}};
constexpr Stage kOutputStages[] = {{HAL_AUD_NO_DAC_PD, kStageTicks}, {HAL_AUD_NO_DAC_RESET, 0}};
// The base and input stages in one list, without a wait after the ADC.
constexpr Stage kDetectionStages[] = {{HAL_AUD_NO_DEEP_PD, kDeepTicks},  {HAL_AUD_NO_REF_PD, kRefTicks},
                                      {HAL_AUD_NO_MIC_PD, kStageTicks},  {HAL_AUD_NO_AUX_MIC_PD, kStageTicks},
                                      {HAL_AUD_NO_ADC_PD, 0}};

// Requires the detection stages to be up. The selection is written back unchanged once the flag is
// set, and vMicValid follows last.
void StartDetection()
{
    g_halAud.earpieceDetectionOn = TRUE;
    hal_AudSetSelCfg(hal_AudGetSelCfg());
    g_halAud.vMicValid = TRUE;
}

// Steps 3 and 4 of a close: everything muted and down, the codec back to its idle modes.
void ShutPathsAndCodec(HAL_AUD_USER_T user)
{
    // Paths are muted before the stages lose power, and the codec's modes change only while its
    // DSP is disabled. The user is cleared at the very end, so hal_AudOpen keeps refusing others
    // while this sleeps.
    hal_AudMuteAllChannels();
    hal_AudSetSelCfg(0);
    hal_AudPowerDown(kCloseStages);
    hal_AudEnableCodecDsp(FALSE);
    hal_AudSetFmMode(FALSE);
    // Leaving FM mode gets its own wait before the voice mode is changed.
    if (user == HAL_AUD_USER_FM) { hal_OsSleep(kCodecSettleTicks); }
    hal_AudSetVoiceMode(FALSE);
    hal_AudEnableCodecDsp(TRUE);
    hal_OsSleep(kCodecSettleTicks);
    EnableSupply(FALSE);
    hal_AudRequestFreq(HAL_AUD_FREQ_REQ_SRC_NORMAL, FALSE);
    g_halAud.user = HAL_AUD_USER_NULL;
}
}  // namespace

// Resets records only; no register is written and no clock is released. Clearing the registration
// flag lets abb_RegisterSpiRegCheckFunc empty the debug window again.
extern "C" void hal_AudResetState(void)
{
    g_halAud = {};
    g_halAbb = HAL_ABB_STATE_AT_RESET;
    g_abbSpiRegCheckRegistered = FALSE;
}

extern "C" void clkInitAUDIO(void)
{
    g_audioClk = hal_ClkGet(HAL_FourCC("ADIO"));
    if (g_audioClk == nullptr) { hal_DbgAssert("Clk AUDIO not found!"); }
}

// Each source owns one bit, so repeated requests from one source count once. The clock is enabled
// for the first bit and disabled with the last.
extern "C" void hal_AudRequestFreq(HAL_AUD_FREQ_REQ_SRC_T src, BOOL on)
{
    const UINT32 bit = 1u << src;
    if (on) {
        if (g_halAud.freqReqSrcBitmap == 0) { (void)hal_ClkEnable(g_audioClk); }
        g_halAud.freqReqSrcBitmap |= bit;
        return;
    }
    // Releasing what was not requested is ignored, which keeps enables and disables paired.
    // ShutPathsAndCodec relies on this for FM and line-in users.
    if ((g_halAud.freqReqSrcBitmap & bit) == 0) { return; }
    g_halAud.freqReqSrcBitmap &= ~bit;
    if (g_halAud.freqReqSrcBitmap == 0) { hal_ClkDisable(g_audioClk); }
}

// Returns FALSE only when the front end already has a user, even the same one. Earpiece detection
// skips that test and leaves the user unchanged.
extern "C" BOOL hal_AudOpen(HAL_AUD_USER_T user, HAL_AUD_CALLBACK_T cbFunc)
{
    const bool earpiece = user == HAL_AUD_USER_EARPIECE;
    if (earpiece) {
        if (g_halAud.earpieceDetectionOn) { return TRUE; }
    } else {
        if (g_halAud.user != HAL_AUD_USER_NULL) { return FALSE; }
        // This user only claims ownership; no supply, clock or stage is touched.
        if (user == HAL_AUD_USER_AIF_ONLY) {
            g_halAud.user = user;
            return TRUE;
        }
        if (user != HAL_AUD_USER_NULL) {
            EnableSupply(TRUE);
            hal_OsSleep(kSupplyTicks);
        }
    }
    // Holds the clock through the power-up. HAL_AUD_FREQ_REQ_SRC_NORMAL is requested before this
    // one is dropped, so the clock does not go off between them.
    hal_AudRequestFreq(HAL_AUD_FREQ_REQ_SRC_AUD_OPEN, TRUE);
    if (!earpiece) {
        hal_AudMuteAllChannels();
        hal_AudEnableCodecDsp(FALSE);
        hal_AudSetFmMode(user == HAL_AUD_USER_FM);
        // The callback runs with all channels muted and the codec DSP disabled, before the stages
        // are powered.
        if (cbFunc != nullptr) { cbFunc(); }
        hal_AudEnableCodecDsp(TRUE);
    }
    PowerUpInOrder(kBaseStages, false);
    if (UsesInput(user)) { PowerUpInOrder(kInputStages, false); }
    if (earpiece) {
        StartDetection();
        hal_AudRequestFreq(HAL_AUD_FREQ_REQ_SRC_AUD_OPEN, FALSE);
        return TRUE;
    }
    PowerUpInOrder(kOutputStages, false);
    // FM and line-in ask for the clock only while a loudspeaker output is selected.
    if (user != HAL_AUD_USER_FM && user != HAL_AUD_USER_LINEIN) { hal_AudRequestFreq(HAL_AUD_FREQ_REQ_SRC_NORMAL, TRUE); }
    hal_AudRequestFreq(HAL_AUD_FREQ_REQ_SRC_AUD_OPEN, FALSE);
    g_halAud.user = user;
    return TRUE;
}

// Returns TRUE even when there was nothing to close, so the result does not tell whether the
// caller was the owner.
extern "C" BOOL hal_AudClose(HAL_AUD_USER_T user)
{
    if (user == HAL_AUD_USER_EARPIECE) {
        if (!g_halAud.earpieceDetectionOn) { return TRUE; }
        // Cleared before the power-down below, which would otherwise spare the microphone and ADC
        // stages.
        g_halAud.earpieceDetectionOn = FALSE;
        g_halAud.vMicValid = FALSE;
        // Another user may need these stages; they go down when that user closes.
        if (g_halAud.user != HAL_AUD_USER_NULL) { return TRUE; }
        hal_AudMuteAllChannels();
        hal_AudSetSelCfg(0);
        hal_AudPowerDown(kCloseStages);
        return TRUE;
    }
    if (user != g_halAud.user) { return TRUE; }
    if (user == HAL_AUD_USER_AIF_ONLY) {
        g_halAud.user = HAL_AUD_USER_NULL;
        return TRUE;
    }
    hal_OsSleep(kCloseTicks);
    ShutPathsAndCodec(user);
    return TRUE;
}

// Unlike an earpiece open, this requests no audio clock and does not check whether detection
// already runs.
extern "C" BOOL hal_AudEarpieceDetectInit(void)
{
    PowerUpInOrder(kDetectionStages, true);
    StartDetection();
    return TRUE;
}

extern "C" BOOL hal_AudVMicValid(void) { return g_halAud.vMicValid; }

extern "C" void hal_AudPowerOn(HAL_AUD_PD_T pd)
{
    // The DAC's state is tracked in software, and hal_AudGetPowerStatus reports this flag in place
    // of the register's bit.
    if (pd & HAL_AUD_NO_DAC_PD) { g_halAud.dacPowered = TRUE; }
    // Callers pass only the stages to add; PowerUpInOrder writes one bit at a time and counts on
    // the earlier stages staying on.
    hwp_chipCfg->audioPower = pd;
    hal_AudEnableAuxpll(TRUE);
}

extern "C" void hal_AudPowerDown(HAL_AUD_PD_T pd)
{
    // For the DAC only the flag drops; its bit is removed from the write. The next open therefore
    // sees it as off and powers it with its wait again.
    if (pd & HAL_AUD_NO_DAC_PD) {
        g_halAud.dacPowered = FALSE;
        pd &= ~HAL_AUD_NO_DAC_PD;
    }
    // The deep and reference stages stay up through an ordinary close, which spares the next open
    // their 27 ticks.
    pd &= ~(HAL_AUD_NO_DEEP_PD | HAL_AUD_NO_REF_PD);
    // Earpiece detection reads the microphone bias through the ADC: both stay up for it.
    if (g_halAud.earpieceDetectionOn) { pd &= ~(HAL_AUD_NO_MIC_PD | HAL_AUD_NO_AUX_MIC_PD | HAL_AUD_NO_ADC_PD); }
    hwp_chipCfg->audioPowerDown = pd;
    hal_AudEnableAuxpll(FALSE);
}

extern "C" HAL_AUD_PD_T hal_AudGetPowerStatus(void)
{
    const HAL_AUD_PD_T status = hwp_chipCfg->audioPower & ~HAL_AUD_NO_DAC_PD;
    return g_halAud.dacPowered ? status | HAL_AUD_NO_DAC_PD : status;
}

// Ignored while the front end has a user. Detection keeps its flag but loses its microphone bias,
// so hal_AudVMicValid reports FALSE until StartDetection runs again.
extern "C" void hal_AudDeepPowerDown(void)
{
    if (g_halAud.user != HAL_AUD_USER_NULL) { return; }
    if (g_halAud.earpieceDetectionOn) { g_halAud.vMicValid = FALSE; }
    hwp_chipCfg->audioPowerDown = kDeepPowerDown;
}

// Acts whether or not there is a user, and cuts the audio path before the stages go down.
extern "C" void hal_AudForcePowerDown(void)
{
    hal_AudMuteAllChannels();
    hwp_chipCfg->audioPath = 0;
    hwp_chipCfg->audioPowerDown = kForcePowerDown;
}
