// The packet-data service's events for the application: attach, detach, activation and
// deactivation of contexts become SDK events and status callbacks; a modification the network
// asks for is accepted.
#include "cfw_events.h"
#include "cfw_gprs.h"
#include "cfw_nw.h"
#include "sdk_core.h"
#include "sdk_network_internal.h"

using sdk::network::Report;

namespace {

// The nType by which an activation indication reports a failure; other values there count as
// activated.
constexpr UINT8 kRejected = 0xF0;

void TraceGprsStatus(const CFW_EVENT& ev)
{
    // The SIM comes from the event's nFlag. Only the query's success is traced, not the status it
    // fetched.
    CFW_NW_STATUS_INFO status{};
    if (CFW_GprsGetstatus(&status, static_cast<CFW_SIM_ID>(ev.nFlag)) == 0) {
        (void)Trace0(2, "GPRS get status success");
    } else {
        (void)Trace0(2, "Get GPRS status error");
    }
}

void OnAttach(const CFW_EVENT& ev)
{
    // nParam1 is 0 on success, and nType then tells attach (1) from detach (0). Everything else
    // ends in the failure report, a detach with a nonzero nParam1 included.
    if (ev.nParam1 == 0 && ev.nType == 1) {
        Report(API_EVENT_ID_NETWORK_ATTACHED, NETWORK_STATUS_ATTACHED);
        TraceGprsStatus(ev);
    } else if (ev.nParam1 == 0 && ev.nType == 0) {
        Report(API_EVENT_ID_NETWORK_DETACHED, NETWORK_STATUS_DETACHED);
        TraceGprsStatus(ev);
    } else {
        Report(API_EVENT_ID_NETWORK_ATTACH_FAILED, NETWORK_STATUS_ATTACH_FAILED);
    }
}

void OnActivation(const CFW_EVENT& ev)
{
    // Unlike in OnAttach, nParam1 is the context's number here, not a result, so nType alone
    // decides: 1 activated, 0 deactivated, anything else failed.
    if (ev.nType == 1) {
        (void)Trace0(2, "<cid> %d, active operation success", static_cast<int>(ev.nParam1));
        Report(API_EVENT_ID_NETWORK_ACTIVATED, NETWORK_STATUS_ACTIVATED);
    } else if (ev.nType == 0) {
        (void)Trace0(2, "<cid> %d, deactive operation success", static_cast<int>(ev.nParam1));
        Report(API_EVENT_ID_NETWORK_DEACTIVED, NETWORK_STATUS_DEACTIVED);
    } else {
        Report(API_EVENT_ID_NETWORK_ACTIVATE_FAILED, NETWORK_STATUS_ACTIVATE_FAILED);
    }
}

}  // namespace

extern "C" void GPRS_AsyncEventProcess(CFW_EVENT* pEvent)
{
    // The event is read without a null check, so the caller must pass a valid one.
    const CFW_EVENT& ev = *pEvent;
    switch (ev.nEventId) {
    case EV_CFW_GPRS_ATT_RSP:
        OnAttach(ev);
        break;
    case EV_CFW_GPRS_ACT_RSP:
        OnActivation(ev);
        break;
    case EV_CFW_GPRS_CXT_ACTIVE_IND:
        if (ev.nType == kRejected) {
            Report(API_EVENT_ID_NETWORK_ACTIVATE_FAILED, NETWORK_STATUS_ACTIVATE_FAILED);
        } else {
            Report(API_EVENT_ID_NETWORK_ACTIVATED, NETWORK_STATUS_ACTIVATED);
        }
        break;
    case EV_CFW_GPRS_CXT_DEACTIVE_IND:
        Report(API_EVENT_ID_NETWORK_DEACTIVED, NETWORK_STATUS_DEACTIVED);
        break;
    // Accepted for the context in nParam1 on the SIM in nFlag; the application is not told.
    case EV_CFW_GPRS_MOD_IND:
        (void)CFW_GprsCtxModifyAcc(0, static_cast<UINT8>(ev.nParam1), static_cast<CFW_SIM_ID>(ev.nFlag));
        break;
    case EV_CFW_GPRS_STATUS_IND:
        (void)Trace0(2, "GPRS status:%d", static_cast<int>(ev.nParam1));
        break;
    default:
        break;
    }
}
