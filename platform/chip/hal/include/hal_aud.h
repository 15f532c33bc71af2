// The analog audio front end: who owns it (one user at a time, earpiece detection beside it), the
// power stages with their settling waits, the path selection, the amplifier gains and their dB
// conversions, and the audio clock's requesters. Its codec half (sample rates, modes, digital
// volumes) is in hal_abb.h.
#pragma once

#include "cs_types.h"
#include "hal_aif.h"

#ifdef __cplusplus
extern "C" {
#endif

// Power stages, one bit each; set = stage on (status) or the stages a call switches.
typedef UINT32 HAL_AUD_PD_T;
enum {
    HAL_AUD_NO_DEEP_PD = 1u << 0,
    HAL_AUD_NO_REF_PD = 1u << 1,
    HAL_AUD_NO_MIC_PD = 1u << 2,
    HAL_AUD_NO_AUX_MIC_PD = 1u << 3,
    HAL_AUD_NO_ADC_PD = 1u << 4,
    HAL_AUD_NO_DAC_PD = 1u << 5,
    HAL_AUD_NO_DAC_RESET = 1u << 8,
};

// Path selection.
typedef UINT32 HAL_AUD_SEL_T;
enum {
    HAL_AUD_AUX_MIC_SEL = 1u << 0,
    HAL_AUD_SPK_SEL = 1u << 1,
    HAL_AUD_SPK_MONO_SEL = 1u << 2,
    HAL_AUD_RCV_SEL = 1u << 3,
    HAL_AUD_HEAD_SEL = 1u << 4,
    HAL_AUD_FM_SEL = 1u << 5,
    HAL_AUD_OUTPUT_SELS = HAL_AUD_SPK_SEL | HAL_AUD_SPK_MONO_SEL | HAL_AUD_RCV_SEL | HAL_AUD_HEAD_SEL,
};

// Microphone and loudspeaker configurations: gain in bits 0-3, unmuted in bit 4.
typedef UINT32 HAL_AUD_MIC_CFG_T;
typedef UINT32 HAL_AUD_SPK_CFG_T;
enum { HAL_AUD_GAIN_MASK = 0xFu, HAL_AUD_NO_MUTE = 1u << 4 };

typedef enum {
    HAL_AUD_USER_NULL = 0,
    HAL_AUD_USER_CODEC = 1,
    HAL_AUD_USER_FM = 2,
    HAL_AUD_USER_LINEIN = 3,
    HAL_AUD_USER_LINEIN_WITH_CODEC = 4,
    HAL_AUD_USER_AIF_ONLY = 5,
    HAL_AUD_USER_EARPIECE = 6,
} HAL_AUD_USER_T;

// Called once while the codec powers up, with its processing held: the pre-power-on settings.
typedef void (*HAL_AUD_CALLBACK_T)(void);

typedef enum {
    HAL_AUD_FREQ_REQ_SRC_AUD_OPEN = 0,
    HAL_AUD_FREQ_REQ_SRC_NORMAL = 1,
    HAL_AUD_FREQ_REQ_SRC_LCD_OFF = 2,
} HAL_AUD_FREQ_REQ_SRC_T;

// The front end's and codec's driver state as at reset (no user, reset shadows); the HAL's start
// calls it before hal_AbbOpen, since a restart keeps the previous run's state.
void hal_AudResetState(void);

// Ownership and power. A second user is refused (FALSE) until the first closes; closing for a
// user that does not hold the block is a successful no-op.
BOOL hal_AudOpen(HAL_AUD_USER_T user, HAL_AUD_CALLBACK_T cbFunc);
BOOL hal_AudClose(HAL_AUD_USER_T user);
void hal_AudPowerOn(HAL_AUD_PD_T pd);
// Never powers the DAC stage itself down (it is tracked as off), nor the deep and reference
// stages; keeps the microphone and ADC stages up while earpiece detection is on.
void hal_AudPowerDown(HAL_AUD_PD_T pd);
HAL_AUD_PD_T hal_AudGetPowerStatus(void);
void hal_AudDeepPowerDown(void);      // before a deep sleep, only when no user holds the block
void hal_AudForcePowerDown(void);     // at shut-down
BOOL hal_AudEarpieceDetectInit(void);
BOOL hal_AudVMicValid(void);          // the microphone bias is up
void hal_AudRequestFreq(HAL_AUD_FREQ_REQ_SRC_T src, BOOL on);
void clkInitAUDIO(void);

// Paths and gains.
void hal_AudSetSelCfg(HAL_AUD_SEL_T sel);
HAL_AUD_SEL_T hal_AudGetSelCfg(void);   // the stored selection
void hal_AudEnableRecvMode(BOOL enable);
void hal_AudForceReceiverMicSelection(BOOL on);
BOOL hal_GetAudForceReceiverMicSelectionFlag(void);
void hal_AudSetMicCfg(HAL_AUD_MIC_CFG_T cfg);
void hal_AudSetSpkCfg(HAL_AUD_SPK_CFG_T cfg);
void hal_AudSetRcvGain(UINT32 gain);    // low 4 bits
void hal_AudSetHeadGain(UINT32 gain);   // low 4 bits
void hal_AudMuteAllChannels(void);
void hal_AudMuteOutput(BOOL mute);
BOOL hal_AudOutputMuted(void);
void hal_AudEnRcv(BOOL enable);

// dB to register value.
UINT32 hal_AudRcvGainDb2Val(INT32 db);
UINT32 hal_AudHeadGainDb2Val(INT32 db);
UINT32 hal_AudSpkGainDb2Val(INT32 db);
UINT32 hal_AudMicGainDb2Val(INT32 db);
UINT32 hal_AudDacGainDb2Val(INT32 db);
UINT32 hal_AudAdcGainDb2Val(INT32 db);

#ifdef __cplusplus
}
#endif
