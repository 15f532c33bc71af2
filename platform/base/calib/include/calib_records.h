// The calibration buffer as the flash's 16 KB calibration area holds it and as the PC
// calibration tool reads and writes it: the audio part, then the RF part (transceiver, PA,
// antenna switch, baseband) from offset 8192. Little-endian, fixed offsets: every record's
// layout is checked below.
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// ---- Version tags, identities, methods ----------------------------------------------------

#define CALIB_MAJOR_VERSION 2
#define CALIB_MINOR_VERSION 8
#define CALIB_RF_TAG_BASE 0xCA1B0200u           // RF tag 0xCA1B02vv, vv the minor version
#define CALIB_RF_TAG_MASK 0xFFFFFF00u
#define CALIB_VERSION_NUMBER 0xCA1B0208u        // the tag this firmware writes; its codeVersion
#define CALIB_AUDIO_TAG 0xCAAD0103u             // the audio part is valid

// Identities of the default record sets; a stored record whose name differs comes from
// another set of RF chips.
#define DEFAULT_CALIB_XCV_Hx41 0x0100000Fu
#define DEFAULT_CALIB_PA_QOZPq37 0x02000008u
#define DEFAULT_CALIB_SW_QOZPq37 0x0400000Au

typedef UINT32 CALIB_METHOD_T;
#define CALIB_METH_DEFAULT 0xCA11E700u
#define CALIB_METH_COMPILATION 0xCA11E701u
#define CALIB_METH_MANUAL 0xCA11E702u
#define CALIB_METH_AUTOMATIC 0xCA11E703u
#define CALIB_METH_SIMULATION 0xCA11E704u

// ---- RF records ---------------------------------------------------------------------------

typedef struct {
    UINT32 date;
    CALIB_METHOD_T method;
} CALIB_OP_INFO_T;

#define CALIB_XCV_TIME_QTY 20
#define CALIB_XCV_PARAM_QTY 20
typedef struct {
    UINT32 name;
    INT16 rxTxFreqOffset[4];
    INT16 rxTxTimeOffset;
    INT16 rxIqTimeOffset;
    INT16 txIqTimeOffset;
    INT16 dcoCalTime;
    INT32 spare[7];
} CALIB_XCV_PALCUST_T;
typedef struct {
    INT16 times[CALIB_XCV_TIME_QTY];     // quarter bits
    INT32 param[CALIB_XCV_PARAM_QTY];
    CALIB_XCV_PALCUST_T palcust;
} CALIB_XCV_T;

#define CALIB_PA_TIME_QTY 15
#define CALIB_PA_PARAM_QTY 15
#define CALIB_PCL2DBM_ARFCN_G850_QTY 15
#define CALIB_PCL2DBM_ARFCN_G_QTY 15
#define CALIB_PCL2DBM_ARFCN_D_QTY 17
#define CALIB_PCL2DBM_ARFCN_P_QTY 18
#define CALIB_PA_PROFILE_INTERP_QTY 16
#define CALIB_PA_PROFILE_SIZE 464
#define CALIB_PA_RAMP_ROWS 24
#define CALIB_PA_RAMP_COLUMNS 16
// Power in hundredths of dBm at the band's first and at its last channel.
typedef INT16 CALIB_ARFCN_T[2];
typedef struct {
    UINT32 name;
    CALIB_ARFCN_T pcl2dbmArfcnG850[CALIB_PCL2DBM_ARFCN_G850_QTY];
    CALIB_ARFCN_T pcl2dbmArfcnG[CALIB_PCL2DBM_ARFCN_G_QTY];
    CALIB_ARFCN_T pcl2dbmArfcnD[CALIB_PCL2DBM_ARFCN_D_QTY];
    CALIB_ARFCN_T pcl2dbmArfcnP[CALIB_PCL2DBM_ARFCN_P_QTY];
    UINT16 profileInterpG850[CALIB_PA_PROFILE_INTERP_QTY];   // DAC values of the measurement points
    UINT16 profileInterpG[CALIB_PA_PROFILE_INTERP_QTY];
    UINT16 profileInterpD[CALIB_PA_PROFILE_INTERP_QTY];
    UINT16 profileInterpP[CALIB_PA_PROFILE_INTERP_QTY];
    UINT16 profileG850[CALIB_PA_PROFILE_SIZE];                // ramp DAC per output-power step
    UINT16 profileG[CALIB_PA_PROFILE_SIZE];
    UINT16 profileD[CALIB_PA_PROFILE_SIZE];
    UINT16 profileP[CALIB_PA_PROFILE_SIZE];
    INT16 profileDbmMinG850;                                  // hundredths of dBm
    INT16 profileDbmMinG;
    INT16 profileDbmMinD;
    INT16 profileDbmMinP;
    INT16 profileDbmMaxG850;
    INT16 profileDbmMaxG;
    INT16 profileDbmMaxD;
    INT16 profileDbmMaxP;
    UINT8 rampCurve[CALIB_PA_RAMP_ROWS][CALIB_PA_RAMP_COLUMNS];
    UINT16 rampSwap[4];                                       // ramp-exchange word per band
    UINT32 reserved[12];                                      // keeps the record at 4652 bytes
} CALIB_PA_PALCUST_T;
typedef struct {
    INT16 times[CALIB_PA_TIME_QTY];
    INT32 param[CALIB_PA_PARAM_QTY];
    CALIB_PA_PALCUST_T palcust;
} CALIB_PA_T;

#define CALIB_SW_TIME_QTY 15
#define CALIB_SW_PARAM_QTY 15
typedef struct {
    UINT32 name;
    INT32 spare[8];
} CALIB_SW_PALCUST_T;
typedef struct {
    INT16 times[CALIB_SW_TIME_QTY];
    INT32 param[CALIB_SW_PARAM_QTY];
    CALIB_SW_PALCUST_T palcust;
} CALIB_SW_T;

// ---- Audio records (their meaning belongs to the audio and voice drivers) -----------------

#define CALIB_AUDIO_ITF_QTY 8
#define CALIB_AUDIO_GAIN_QTY 16                 // speaker levels
#define CALIB_AUDIO_IIR_ITF_QTY 6
#define CALIB_AUDIO_IIR_BAND_QTY 10
#define CALIB_VOC_ITF_QTY 8
#define CALIB_MUSIC_ITF_QTY 6
#define CALIB_AUDIO_EQ_BAND_QTY 7

typedef struct {                 // in dB
    INT8 ana;
    INT8 adc;
    INT8 alg;
    INT8 reserved;
} CALIB_AUDIO_IN_GAINS_T;
typedef struct {                 // in dB; DAC gains are signed bytes
    INT8 voiceOrEpAna;
    INT8 voiceOrEpDac;
    INT8 voiceOrEpAlg;
    INT8 musicOrLsAna;
    INT8 musicOrLsDac;
    INT8 musicOrLsAlg;
    INT8 reserved[2];
} CALIB_AUDIO_OUT_GAINS_T;
typedef struct {
    CALIB_AUDIO_IN_GAINS_T inGainsCall;
    CALIB_AUDIO_IN_GAINS_T inGainsRecord;
    CALIB_AUDIO_OUT_GAINS_T outGains[CALIB_AUDIO_GAIN_QTY];
    INT8 sideTone[CALIB_AUDIO_GAIN_QTY];   // dB, -128 off
} CALIB_AUDIO_GAINS_T;
typedef struct {
    CALIB_AUDIO_GAINS_T audioGains;
    UINT8 audioParams[148];                // the audio drivers' own parameters
} CALIB_AUDIO_ITF_T;

typedef struct {
    INT8 gain[CALIB_AUDIO_IIR_BAND_QTY];
    UINT8 qual[CALIB_AUDIO_IIR_BAND_QTY];
    UINT16 freq[CALIB_AUDIO_IIR_BAND_QTY];
} CALIB_AUDIO_IIR_PARAM_ITF_T;
typedef struct {
    CALIB_AUDIO_IIR_PARAM_ITF_T itf[CALIB_AUDIO_IIR_ITF_QTY];
} CALIB_AUDIO_IIR_PARAM_T;

typedef struct {
    INT16 num[3];
    INT16 den[3];
    INT16 gain;                  // low byte: signed dB
    INT16 type;
    INT16 freq;                  // Hz, read as unsigned
    INT16 param;                 // quality, slope or bandwidth
    INT16 reserved[2];
} CALIB_AUDIO_IIR_EQ_BAND_T;
typedef struct {
    INT16 flag;
    INT16 reserved;
    CALIB_AUDIO_IIR_EQ_BAND_T band[CALIB_AUDIO_EQ_BAND_QTY];
} CALIB_AUDIO_IIR_EQ_T;
// Dynamic-range control of the music decoder; levels in dB relative to full scale.
typedef struct {
    INT16 alc_enable;            // 0: the signal passes as it is
    INT16 thres;                 // compression threshold
    INT16 width;                 // knee width
    INT16 limit;                 // output peak limit
    INT16 M;                     // compression ratio
    INT16 noise_gate;            // level below which the output is muted
    INT16 mm_gain;               // make-up gain added to the three levels
    INT16 attack_time;
    INT16 release_time;
    INT16 reserved[7];
} CALIB_AUDIO_MUSIC_DRC_T;
static_assert(sizeof(CALIB_AUDIO_MUSIC_DRC_T) == 32, "16 words");
typedef struct {
    CALIB_AUDIO_IIR_EQ_T eq;
    CALIB_AUDIO_MUSIC_DRC_T drc;
} CALIB_AUD_MUSIC_ITF_T;
typedef struct {
    CALIB_AUD_MUSIC_ITF_T itf[CALIB_MUSIC_ITF_QTY];
} CALIB_AUD_MUSIC_T;

typedef struct {
    INT16 words[358];            // the voice-processing set, read by the speech driver
} CALIB_AUD_VOC_ITF_T;
typedef struct {
    CALIB_AUD_VOC_ITF_T itf[CALIB_VOC_ITF_QTY];
} CALIB_AUD_VOC_T;

// ---- Baseband record ----------------------------------------------------------------------

#define CALIB_BB_TIME_QTY 20
typedef struct {
    UINT16 sensorGainA;          // GPADC raw reading of 1133 mV
    UINT16 sensorGainB;          // GPADC raw reading of 1400 mV
} CALIB_GPADC_T;
typedef struct {
    INT16 times[CALIB_BB_TIME_QTY];      // quarter bits
    CALIB_AUDIO_ITF_T audio[CALIB_AUDIO_ITF_QTY];
    CALIB_GPADC_T gpadc;
} CALIB_BB_T;

// ---- The buffer in the calibration area ---------------------------------------------------

#define CALIB_FLASH_OFFSET 0x3FA000u          // flash-relative
#define CALIB_FLASH_SIZE 0x4000u
#define CALIB_FLASH_ADDRESS 0x883FA000u
#define CALIB_RF_OFFSET 8192u                 // the RF tag
#define CALIB_RF_CRC_SIZE 4960u               // RF tag, opInfo, xcv, pa, sw

typedef struct {
    UINT32 audioExpand1VersionTag;            // CALIB_AUDIO_TAG when the audio part is valid
    CALIB_AUD_VOC_T audio_voc;
    CALIB_AUD_MUSIC_T audio_music;
    UINT32 Rf_Reserved[309];
    UINT32 versionTag;                        // RF tag 0xCA1B02vv
    CALIB_OP_INFO_T opInfo;
    CALIB_XCV_T xcv;
    CALIB_PA_T pa;
    CALIB_SW_T sw;
    CALIB_BB_T bb;
    UINT32 reserved[2];
    UINT32 audioVersionTag;
    UINT32 rfCrc;                             // frame-check sequence of the CALIB_RF_CRC_SIZE bytes from versionTag
    CALIB_AUDIO_IIR_PARAM_T iirParam;
} CALIB_BUFFER_T;

#ifdef __cplusplus
}

#include <cstddef>
static_assert(sizeof(CALIB_OP_INFO_T) == 8, "calibration area layout");
static_assert(sizeof(CALIB_XCV_T) == 168, "calibration area layout");
static_assert(sizeof(CALIB_PA_T) == 4652, "calibration area layout");
static_assert(sizeof(CALIB_SW_T) == 128, "calibration area layout");
static_assert(sizeof(CALIB_AUDIO_ITF_T) == 300, "calibration area layout");
static_assert(sizeof(CALIB_BB_T) == 2444, "calibration area layout");
static_assert(offsetof(CALIB_BB_T, audio) == 40 && offsetof(CALIB_BB_T, gpadc) == 2440, "calibration area layout");
static_assert(sizeof(CALIB_AUDIO_IIR_PARAM_T) == 240, "calibration area layout");
static_assert(sizeof(CALIB_AUD_VOC_T) == 5728, "calibration area layout");
static_assert(sizeof(CALIB_AUD_MUSIC_T) == 1224, "calibration area layout");
static_assert(offsetof(CALIB_BUFFER_T, audio_voc) == 4, "calibration area layout");
static_assert(offsetof(CALIB_BUFFER_T, audio_music) == 5732, "calibration area layout");
static_assert(offsetof(CALIB_BUFFER_T, Rf_Reserved) == 6956, "calibration area layout");
static_assert(offsetof(CALIB_BUFFER_T, versionTag) == CALIB_RF_OFFSET, "calibration area layout");
static_assert(offsetof(CALIB_BUFFER_T, opInfo) == 8196, "calibration area layout");
static_assert(offsetof(CALIB_BUFFER_T, xcv) == 8204, "calibration area layout");
static_assert(offsetof(CALIB_BUFFER_T, pa) == 8372, "calibration area layout");
static_assert(offsetof(CALIB_BUFFER_T, sw) == 13024, "calibration area layout");
static_assert(offsetof(CALIB_BUFFER_T, bb) == 13152 && offsetof(CALIB_BUFFER_T, bb) == CALIB_RF_OFFSET + CALIB_RF_CRC_SIZE,
              "calibration area layout");
static_assert(offsetof(CALIB_BUFFER_T, reserved) == 15596, "calibration area layout");
static_assert(offsetof(CALIB_BUFFER_T, audioVersionTag) == 15604, "calibration area layout");
static_assert(offsetof(CALIB_BUFFER_T, rfCrc) == 15608, "calibration area layout");
static_assert(offsetof(CALIB_BUFFER_T, iirParam) == 15612, "calibration area layout");
static_assert(sizeof(CALIB_BUFFER_T) == 15852, "calibration area layout");
static_assert(sizeof(CALIB_BUFFER_T) <= CALIB_FLASH_SIZE, "the buffer fits the area");
#endif
