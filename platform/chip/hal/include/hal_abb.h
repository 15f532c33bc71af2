// The analog baseband die behind the internal SPI's chip select 1: its register access with the
// debug shadow table, the codec (mode, sample rates, FM, voice and headphone modes, digital
// volumes, auxiliary PLL, DSSI), the SIM level shifters and the USB PHY switch.
#pragma once

#include "cs_types.h"
#include "hal_aif.h"
#include "hal_aud.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    HAL_AUD_USER_T curUser;
    HAL_AUD_SEL_T orgSelCfg;    // the stored selection
    HAL_AUD_SEL_T curSelCfg;    // the word written to the hardware
    BOOL spkPaForceOn;
    BOOL spkLeftChanSel;
    BOOL spkRightChanSel;
} HAL_AUD_CODEC_MODE_PARAM_T;

typedef enum {
    HAL_AUD_SAMPLE_RATE_INDEX_8K = 0,
    HAL_AUD_SAMPLE_RATE_INDEX_11_025K = 1,
    HAL_AUD_SAMPLE_RATE_INDEX_12K = 2,
    HAL_AUD_SAMPLE_RATE_INDEX_16K = 3,
    HAL_AUD_SAMPLE_RATE_INDEX_22_05K = 4,
    HAL_AUD_SAMPLE_RATE_INDEX_24K = 5,
    HAL_AUD_SAMPLE_RATE_INDEX_32K = 6,
    HAL_AUD_SAMPLE_RATE_INDEX_44_1K = 7,
    HAL_AUD_SAMPLE_RATE_INDEX_48K = 8,
    HAL_AUD_SAMPLE_RATE_INDEX_QTY = 9,
} HAL_AUD_SAMPLE_RATE_INDEX_T;

// Once, from the HAL's start: the codec's reset values, 8000 Hz, processing released.
void hal_AbbOpen(void);
void hal_AudSetCodecMode(const HAL_AUD_CODEC_MODE_PARAM_T* param);
// Fatal for a rate outside the nine.
HAL_AUD_SAMPLE_RATE_INDEX_T hal_AudGetSampleRateIndex(HAL_AIF_FREQ_T rate);
void hal_AudSetSampleRate(HAL_AUD_USER_T user, HAL_AIF_FREQ_T sampleRate);
void hal_AudSetAdcSampleRate(HAL_AIF_FREQ_T dacRate, HAL_AIF_FREQ_T adcRate, BOOL IsPlaying);
void hal_AudSetFmMode(BOOL isFmMode);
void hal_AudSetVoiceMode(BOOL isVoiceMode);
void hal_AudSetHPMode(BOOL isHPMode);
void hal_AudEnableCodecDsp(BOOL on);
void hal_AudEnableDac(BOOL on);
void hal_AudEnableAuxpll(BOOL on);
void hal_AudEnableDSSI(BOOL on);
void hal_AudSetDacVolume(UINT32 volume);   // 0-31
UINT32 hal_AudGetDacVolumn(void);
void hal_AudSetAdcVolume(UINT32 volume);   // 0-15
// Connects the slot of the mask's bit (1 to 3; slot 0 otherwise) through the level shifters.
void hal_AbbEnableSim(UINT32 simMask);
void hal_AbbEnableUsbPhy(BOOL enable);
// Takes the device off the USB bus (D+ pulled down); usable at boot, before the HAL is open.
void hal_DisableUsbDp(void);

// Register access, in a critical section (usable from interrupts); both TRUE.
BOOL hal_AbbRegWrite(UINT32 addr, UINT32 data);
BOOL hal_AbbRegRead(UINT32 addr, UINT32* pData);
// The same without the critical section, and the read-back page selection a read needs.
void hal_AbbIspiWrite(UINT32 regIdx, UINT32 value);
UINT32 hal_AbbIspiRead(UINT32 regIdx);
void hal_AbbIspiReadOutputSelect(UINT32 addr);

// The debug host's window on the registers: 80 words, entry k for register k (0-31), 0x100 + k
// (32-63) and 208 + k (64-79). Bit 31: write the low 16 bits; bit 30: read into them; bit 29 of
// entry 0: read all. The HAL's idle work serves the requests once the window is registered.
#define ABB_SPI_REG_VALUE_QTY 80
extern UINT32 g_abbSpiRegValue[ABB_SPI_REG_VALUE_QTY];
extern BOOL g_abbSpiRegCheckRegistered;
void abb_RegisterSpiRegCheckFunc(void);
void abb_SpiRegValueInit(void);
void abb_SpiRegCheck(void);

#ifdef __cplusplus
}
#endif
