// The general-purpose ADC: eight channels measured through the power-management die, converted
// to millivolts with a two-point calibration (the raw readings of 1133 mV and 1400 mV).
#pragma once

#include "cs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    HAL_ANA_GPADC_CHAN_0 = 0, HAL_ANA_GPADC_CHAN_1, HAL_ANA_GPADC_CHAN_2, HAL_ANA_GPADC_CHAN_3,
    HAL_ANA_GPADC_CHAN_4, HAL_ANA_GPADC_CHAN_5, HAL_ANA_GPADC_CHAN_6, HAL_ANA_GPADC_CHAN_7,
    HAL_ANA_GPADC_CHAN_QTY
} HAL_ANA_GPADC_CHAN_T;

// Sampling periods; HAL_ANA_GPADC_ATP_QTY in g_halGpadcAtpConfig marks a closed channel.
typedef enum {
    HAL_ANA_GPADC_ATP_122US = 0, HAL_ANA_GPADC_ATP_1MS = 1, HAL_ANA_GPADC_ATP_10MS = 2, HAL_ANA_GPADC_ATP_100MS = 3,
    HAL_ANA_GPADC_ATP_250MS = 4, HAL_ANA_GPADC_ATP_500MS = 5, HAL_ANA_GPADC_ATP_1S = 6, HAL_ANA_GPADC_ATP_2S = 7,
    HAL_ANA_GPADC_ATP_QTY = 8
} HAL_ANA_GPADC_ATP_T;

typedef UINT16 HAL_ANA_GPADC_MV_T;
#define HAL_ANA_GPADC_BAD_VALUE 0xFFFF    // no valid measurement

extern HAL_ANA_GPADC_ATP_T g_halGpadcAtpConfig[HAL_ANA_GPADC_CHAN_QTY];
extern BOOL g_GpdacBusy;
extern UINT16 g_halGpadcCalibLow;
extern UINT16 g_halGpadcCalibHigh;
extern BOOL g_halGpadcCalibrated;
extern INT32 g_halGpadcSlope;       // microvolts per step
extern INT32 g_halGpadcIntcpt;      // millivolts of reading 0

// Channels of 8 or more are ignored.
void hal_AnaGpadcOpen(HAL_ANA_GPADC_CHAN_T channel, HAL_ANA_GPADC_ATP_T atp);
void hal_AnaGpadcClose(HAL_ANA_GPADC_CHAN_T channel);
void hal_AnaGpadcEnable(void);
void hal_AnaGpadcDisable(void);
void hal_AnaGpadcSleep(void);
void hal_AnaGpadcWakeUp(void);
// The 10-bit reading; HAL_ANA_GPADC_BAD_VALUE for a bad or closed channel, while another
// measurement runs, without the power-management driver, or when the converter never answers.
UINT16 hal_AnaGpadcGetRaw(HAL_ANA_GPADC_CHAN_T channel);
// Millivolts of a reading; HAL_ANA_GPADC_BAD_VALUE stays so, and so does any reading when the
// build has neither calibration data nor references given with hal_AnaGpadcSetCalibData.
HAL_ANA_GPADC_MV_T hal_AnaGpadcGpadc2Volt(UINT16 gpadcVal);
HAL_ANA_GPADC_MV_T hal_AnaGpadcGet(HAL_ANA_GPADC_CHAN_T channel);
// The raw readings of 1133 mV (low) and 1400 mV (high); used when the battery is measured on
// channel 7. The next conversion recalibrates.
void hal_AnaGpadcSetCalibData(UINT16 low, UINT16 high);

#ifdef __cplusplus
}
#endif
