// The power family (slots 3-8) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" bool PM_PowerEnable(Power_Type_t powerType, bool isOn)
{
    return sdk::NotSupported("PM", "PM_PowerEnable", false);
}

extern "C" void PM_SleepMode(bool isSleepMode) { sdk::NotSupported("PM", "PM_SleepMode"); }

extern "C" uint16_t PM_Voltage(uint8_t* percent) { return sdk::NotSupported("PM", "PM_Voltage", uint16_t{0}); }

extern "C" void PM_ShutDown(void) { sdk::NotSupported("PM", "PM_ShutDown"); }

extern "C" void PM_Restart(void) { sdk::NotSupported("PM", "PM_Restart"); }

extern "C" void PM_SetSysMinFreq(PM_Sys_Freq_t freq) { sdk::NotSupported("PM", "PM_SetSysMinFreq"); }
