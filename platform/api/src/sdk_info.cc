// The IMEI and SIM family (slots 180, 216-217) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_core.h"
#include "sdk_not_supported.h"

extern "C" bool INFO_GetIMEI(uint8_t* pImei) { return sdk::NotSupported("IMEI and SIM", "INFO_GetIMEI", false); }

extern "C" bool SIM_GetICCID(uint8_t* iccid) { return sdk::NotSupported("IMEI and SIM", "SIM_GetICCID", false); }

extern "C" bool SIM_GetIMSI(uint8_t* pImsi) { return sdk::NotSupported("IMEI and SIM", "SIM_GetIMSI", false); }

// Until the family is built, its framework events are only traced.
extern "C" void ID_AsyncEventProcess(CFW_EVENT* pEvent)
{
    (void)Trace0(2, "event %u for the %s family, which is not in this build", static_cast<unsigned>(pEvent->nEventId),
                 "IMEI and SIM");
}

// The SIM service's answers to the application side need nothing of the SDK.
extern "C" void SIM_AsyncEventProcess(CFW_EVENT*) {}
