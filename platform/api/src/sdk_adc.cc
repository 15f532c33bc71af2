// The ADC family (slots 204-206) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" bool ADC_Init(ADC_Config_t adcConfig) { return sdk::NotSupported("ADC", "ADC_Init", false); }

extern "C" bool ADC_Close(ADC_Channel_t channel) { return sdk::NotSupported("ADC", "ADC_Close", false); }

extern "C" bool ADC_Read(ADC_Channel_t channel, uint16_t* value, uint16_t* mV)
{
    return sdk::NotSupported("ADC", "ADC_Read", false);
}
