// This board's USB modes: traces (the host monitor), mass storage over the flash and the memory
// card, and the AT port as a CDC-ACM function. Endpoint numbers are the controller's: IN 1-3,
// OUT 1-2.
#include "uat_m.h"
#include "umss_m.h"
#include "utraces_m.h"

namespace {

constexpr UCTLS_SERVICE_T kNone {};

const UCTLS_SERVICE_LIST_T g_tgtUctlsCfg[] = {
    {{{&g_utracesCallback, {}}, kNone, kNone}},
    {{{&g_umssCallback,
       {.mss = {{&g_umssTransportBoScsiCallback, {2, 2}},
                {{&g_umssStorageFlashCallback, {0}}, {&g_umssStorageMcCallback, {0}}, {}, {}}}}},
      kNone, kNone}},
    {{{&g_uatCallback, {.at = {&g_uatctrolCallback, {3}, &g_uattransportCallback, {2, 2}}}}, kNone, kNone}},
    {{kNone, kNone, kNone}},   // the end of the lists
};
static_assert(sizeof g_tgtUctlsCfg / sizeof g_tgtUctlsCfg[0] == UCTLS_ID_MAX + 1);

}  // namespace

extern "C" const UCTLS_SERVICE_LIST_T* tgt_GetUctlsConfig(void) { return g_tgtUctlsCfg; }
