// The USSD family (slots 308) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_core.h"
#include "sdk_not_supported.h"

namespace {
constexpr uint32_t kNotSupportedCode = 0xFFFFFFFFu;   // no framework request was made
}

extern "C" uint32_t SS_SendUSSD(USSD_Type_t usd) { return sdk::NotSupported("USSD", "SS_SendUSSD", kNotSupportedCode); }

// Until the family is built, its framework events are only traced.
extern "C" void SS_AsyncEventProcess(CFW_EVENT* pEvent)
{
    (void)Trace0(2, "event %u for the %s family, which is not in this build", static_cast<unsigned>(pEvent->nEventId),
                 "USSD");
}
