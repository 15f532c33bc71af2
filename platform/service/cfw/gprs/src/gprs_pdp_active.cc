// Whether the other SIM has a context: the network service holds back a registration report then.
#include "gprs_internal.h"

using namespace gprs;

extern "C" BOOL ispdpactive(CFW_SIM_ID nSimID)
{
    for (CFW_SIM_ID sim = 0; sim < CFW_SIM_COUNT; ++sim) {
        if (sim != nSimID && g.storecid[sim] != 0) { return TRUE; }
    }
    return FALSE;
}
