// The IMEI and SIM family (slots 180, 216-217) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

extern "C" bool INFO_GetIMEI(uint8_t* pImei) { return sdk::NotSupported("IMEI and SIM", "INFO_GetIMEI", false); }

extern "C" bool SIM_GetICCID(uint8_t* iccid) { return sdk::NotSupported("IMEI and SIM", "SIM_GetICCID", false); }

extern "C" bool SIM_GetIMSI(uint8_t* pImsi) { return sdk::NotSupported("IMEI and SIM", "SIM_GetIMSI", false); }
