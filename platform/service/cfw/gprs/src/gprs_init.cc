// The packet-data service's start.
#include "cfw_cfg.h"
#include "cfw_notify.h"
#include "cfw_stack_msgs.h"
#include "gprs_internal.h"
#include "gprs_store.h"

using namespace gprs;

namespace {

constexpr UINT8 kGprsEventClass = 6;

// Packet-data events of an application UTI that came the ordinary way end here.
UINT32 Gprs_MSG_Redirect(CFW_EVENT* pEvent, void*)
{
    if (pEvent != nullptr) { sxs_fprintf(kTrace, "GPRS: event %u", pEvent->nEventId); }
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_GprsInit(void)
{
    // Once per boot: the tables start as the boot leaves RAM, empty.
    g = Tables{};
    held = HeldStore{};
    for (CFW_SIM_ID sim = 0; sim < CFW_SIM_COUNT; ++sim) {
        INT32 up = 0, down = 0;
        if (gprs_GetGprsSum(&up, &down, sim) != ERR_SUCCESS) { up = down = 0; }
        g.upSum[sim] = up;
        g.downSum[sim] = down;
        g.GprsCidSavedInApp[sim] = 0;
        g.flowCtrl[sim] = CFW_GPRS_FLOW_RELEASED;
    }
    // Without either registration the network's context offers or the service's own events would
    // be lost unnoticed: the start reports the first that fails.
    const UINT32 offers = CFW_RegisterCreateAoProc(API_PDP_CTXACTIVATE_IND, GprsMTAoProc);
    const UINT32 events = CFW_SetEventProc(kGprsEventClass, nullptr, Gprs_MSG_Redirect);
    return offers != ERR_SUCCESS ? offers : events;
}
