// The USSD family (slots 308) is not in this build: each call answers the family's failure and
// traces it. The family fills these slots here when it is built.
#include "sdk_not_supported.h"

namespace {
constexpr uint32_t kNotSupportedCode = 0xFFFFFFFFu;   // no framework request was made
}

extern "C" uint32_t SS_SendUSSD(USSD_Type_t usd) { return sdk::NotSupported("USSD", "SS_SendUSSD", kNotSupportedCode); }
