/* The two external analog inputs. */
#ifndef API_ADC_H
#define API_ADC_H

#include "api_types.h"

/* Settings for sampling an analog input: a channel paired with an interval from 122 us to 2 s; the
   MAX enumerators count the choices and select nothing. */
typedef enum { ADC_CHANNEL_0 = 0, ADC_CHANNEL_1 = 1, ADC_CHANNEL_MAX } ADC_Channel_t;
typedef enum {
    ADC_SAMPLE_PERIOD_122US = 0, ADC_SAMPLE_PERIOD_1MS, ADC_SAMPLE_PERIOD_10MS, ADC_SAMPLE_PERIOD_100MS,
    ADC_SAMPLE_PERIOD_250MS, ADC_SAMPLE_PERIOD_500MS, ADC_SAMPLE_PERIOD_1S, ADC_SAMPLE_PERIOD_2S, ADC_SAMPLE_PERIOD_MAX
} ADC_Sample_Period_t;

typedef struct {
    ADC_Channel_t channel;
    ADC_Sample_Period_t samplePeriod;
} ADC_Config_t;

#endif
