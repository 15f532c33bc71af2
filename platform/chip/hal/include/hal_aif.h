// The audio interface driver: moves PCM samples between memory and the codec with the two
// channels of the baseband interface controller, plays the tone generator and sets the side
// tone. Called by the audio driver's codec back end, the voice service, the physical-layer
// abstraction and the calibration stub.
#pragma once

#include "cs_types.h"
#include "hal_error.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    HAL_AIF_IF_SERIAL = 0,
    HAL_AIF_IF_SERIAL_1 = 1,
    HAL_AIF_IF_SERIAL_2 = 2,
    HAL_AIF_IF_PARALLEL = 3,          // internal codec, mono
    HAL_AIF_IF_PARALLEL_STEREO = 4,   // internal codec, stereo
    HAL_AIF_IF_SERIAL_IN_PARALLEL_OUT = 5,
    HAL_AIF_IF_SERIAL_1_IN_PARALLEL_OUT = 6,
    HAL_AIF_IF_SERIAL_2_IN_PARALLEL_OUT = 7,
} HAL_AIF_IF_T;

typedef enum {
    HAL_AIF_FREQ_8000HZ = 8000, HAL_AIF_FREQ_11025HZ = 11025, HAL_AIF_FREQ_12000HZ = 12000,
    HAL_AIF_FREQ_16000HZ = 16000, HAL_AIF_FREQ_22050HZ = 22050, HAL_AIF_FREQ_24000HZ = 24000,
    HAL_AIF_FREQ_32000HZ = 32000, HAL_AIF_FREQ_44100HZ = 44100, HAL_AIF_FREQ_48000HZ = 48000,
} HAL_AIF_FREQ_T;

typedef enum { HAL_AIF_MONO = 1, HAL_AIF_STEREO = 2 } HAL_AIF_CH_NB_T;
typedef enum { HAL_AIF_TX_STB_SEL_CODEC = 0, HAL_AIF_TX_STB_SEL_XTAL = 1, HAL_AIF_TX_STB_SEL_FM = 2 } HAL_AIF_TX_STB_SEL_T;
typedef enum { HAL_SERIAL_MODE_I2S = 0, HAL_SERIAL_MODE_VOICE = 1, HAL_SERIAL_MODE_DAI = 2 } HAL_SERIAL_MODE_T;
typedef UINT32 HAL_AIF_RX_DELAY_T;   // 0-3
typedef UINT32 HAL_AIF_TX_DELAY_T;   // 0-1
typedef UINT32 HAL_AIF_RX_MODE_T;    // 0 stereo-stereo, 1 stereo-mono-from-left
typedef UINT32 HAL_AIF_TX_MODE_T;    // 0 stereo-stereo, 1 mono-to-left, 2 mono duplicated

typedef struct {
    HAL_SERIAL_MODE_T mode;
    BOOL aifIsMaster;
    BOOL lsbFirst;
    BOOL polarity;
    HAL_AIF_RX_DELAY_T rxDelay;
    HAL_AIF_TX_DELAY_T txDelay;
    HAL_AIF_RX_MODE_T rxMode;
    HAL_AIF_TX_MODE_T txMode;
    UINT32 fs;
    UINT32 bckLrckRatio;
    BOOL invertBck;
    BOOL outputHalfCycleDelay;
    BOOL inputHalfCycleDelay;
    BOOL enableBckOutGating;
} HAL_AIF_SERIAL_CFG_T;

typedef struct {
    HAL_AIF_IF_T interface;
    HAL_AIF_FREQ_T sampleRate;
    HAL_AIF_CH_NB_T channelNb;
    const HAL_AIF_SERIAL_CFG_T* serialCfg;   // NULL for the parallel interfaces
    HAL_AIF_TX_STB_SEL_T clksel;             // not read by this driver
} HAL_AIF_CONFIG_T;

typedef void (*HAL_AIF_HANDLER_T)(void);

typedef struct {
    UINT32* startAddress;   // circular buffer, word aligned; NULL: the analog path only
    UINT16 length;          // bytes, a multiple of 32
    HAL_AIF_FREQ_T sampleRate;
    HAL_AIF_CH_NB_T channelNb;
    BOOL voiceQuality;
    BOOL playSyncWithRecord;
    HAL_AIF_HANDLER_T halfHandler;
    HAL_AIF_HANDLER_T endHandler;
} HAL_AIF_STREAM_T;

typedef struct {
    HAL_AIF_HANDLER_T halfHandler;
    HAL_AIF_HANDLER_T endHandler;
} HAL_AIF_XFER_HANDLER_T;

typedef enum {
    HAL_AIF_DTMF_0 = 0, HAL_AIF_DTMF_1, HAL_AIF_DTMF_2, HAL_AIF_DTMF_3, HAL_AIF_DTMF_4, HAL_AIF_DTMF_5,
    HAL_AIF_DTMF_6, HAL_AIF_DTMF_7, HAL_AIF_DTMF_8, HAL_AIF_DTMF_9, HAL_AIF_DTMF_A, HAL_AIF_DTMF_B,
    HAL_AIF_DTMF_C, HAL_AIF_DTMF_D, HAL_AIF_DTMF_S, HAL_AIF_DTMF_P, HAL_AIF_COMFORT_425, HAL_AIF_COMFORT_950,
    HAL_AIF_COMFORT_1400, HAL_AIF_COMFORT_1800, HAL_AIF_SILENCE,
} HAL_AIF_TONE_TYPE_T;

typedef enum { HAL_AIF_TONE_0DB = 0, HAL_AIF_TONE_M3DB = 1, HAL_AIF_TONE_M9DB = 2, HAL_AIF_TONE_M15DB = 3 } HAL_AIF_TONE_ATTENUATION_T;

void clkInitAIF(void);
HAL_ERR_T hal_AifOpen(const HAL_AIF_CONFIG_T* config);
void hal_AifClose(void);
HAL_ERR_T hal_AifPlayStream(const HAL_AIF_STREAM_T* stream);
HAL_ERR_T hal_AifRecordStream(const HAL_AIF_STREAM_T* stream);
void hal_AifStopPlay(void);
void hal_AifStopRecord(void);
void hal_AifPause(BOOL pause);
void hal_AifTonePause(BOOL pause);
HAL_ERR_T hal_AifTone(HAL_AIF_TONE_TYPE_T tone, HAL_AIF_TONE_ATTENUATION_T attenuation, BOOL start);
void hal_AifSetSideTone(UINT32 gain);
UINT32 hal_AifSideToneGainDb2Val(INT32 dB);
void hal_AifEnFMRecNewPath(BOOL enable);
void hal_AIFSetTxStb(HAL_AIF_FREQ_T rate);
void hal_AifIrqHandler(UINT8 interruptId);

#ifdef __cplusplus
}
#endif
