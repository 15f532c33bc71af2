// The ADC family (slots 204-206): the two external analog inputs, GPADC channels 0 and 1.
#include "hal_ana_gpadc.h"
#include "sdk_core.h"

namespace {

bool ChannelValid(ADC_Channel_t channel)
{
    if (channel == ADC_CHANNEL_0 || channel == ADC_CHANNEL_1) { return true; }
    (void)Trace0(1, "ADC: no channel %d", static_cast<int>(channel));
    return false;
}

}  // namespace

extern "C" bool ADC_Init(ADC_Config_t adcConfig)
{
    if (!ChannelValid(adcConfig.channel)) { return false; }
    if (adcConfig.samplePeriod < ADC_SAMPLE_PERIOD_122US || adcConfig.samplePeriod >= ADC_SAMPLE_PERIOD_MAX) {
        (void)Trace0(1, "ADC: no sample period %d", static_cast<int>(adcConfig.samplePeriod));
        return false;
    }
    hal_AnaGpadcOpen(static_cast<HAL_ANA_GPADC_CHAN_T>(adcConfig.channel), static_cast<HAL_ANA_GPADC_ATP_T>(adcConfig.samplePeriod));
    return true;
}

extern "C" bool ADC_Close(ADC_Channel_t channel)
{
    if (!ChannelValid(channel)) { return false; }
    hal_AnaGpadcClose(static_cast<HAL_ANA_GPADC_CHAN_T>(channel));
    return true;
}

// A reading the converter cannot turn into millivolts (no calibration) is no reading either:
// both outputs are left as they were.
extern "C" bool ADC_Read(ADC_Channel_t channel, uint16_t* value, uint16_t* mV)
{
    if (!ChannelValid(channel)) { return false; }
    const UINT16 raw = hal_AnaGpadcGetRaw(static_cast<HAL_ANA_GPADC_CHAN_T>(channel));
    if (raw == HAL_ANA_GPADC_BAD_VALUE) { return false; }
    if (mV != nullptr) {
        const HAL_ANA_GPADC_MV_T millivolts = hal_AnaGpadcGpadc2Volt(raw);
        if (millivolts == HAL_ANA_GPADC_BAD_VALUE) {
            (void)Trace0(1, "ADC: channel %d read %u, but the converter is not calibrated", static_cast<int>(channel), raw);
            return false;
        }
        *mV = millivolts;
    }
    if (value != nullptr) { *value = raw; }
    return true;
}
