// The network service's events for the application: registration, deregistration, operator
// list, signal quality, network time and cell reports become SDK events and status callbacks.
#include <algorithm>
#include <iterator>

#include "cfw_events.h"
#include "cfw_nw.h"
#include "sdk_core.h"
#include "sdk_network_internal.h"

using sdk::network::Report;
using sdk::network::Send;

namespace {

constexpr UINT8 kRegistrationReport = 2;   // nType of a registration status of the circuit side

// The registration statuses the application hears of, by the framework's status number. A
// refusal carries the network's reject cause in nParam2, and the application gets it as param1.
struct Registration {
    API_Event_ID_t event;
    Network_Status_t status;
    bool withCause;
};
constexpr Registration kNotRegistered{API_EVENT_ID_NETWORK_REGISTER_NO, NETWORK_STATUS_OFFLINE, false};
constexpr Registration kRegistrations[] = {
    kNotRegistered,
    {API_EVENT_ID_NETWORK_REGISTERED_HOME, NETWORK_STATUS_REGISTERED, false},
    {API_EVENT_ID_NETWORK_REGISTER_SEARCHING, NETWORK_STATUS_REGISTERING, false},
    {API_EVENT_ID_NETWORK_REGISTER_DENIED, NETWORK_STATUS_OFFLINE, true},
    kNotRegistered,   // 4, unknown: not reported
    {API_EVENT_ID_NETWORK_REGISTERED_ROAMING, NETWORK_STATUS_REGISTERED, false},
};
constexpr UINT32 kStatusUnknown = 4;

void OnRegistration(const CFW_EVENT& ev)
{
    if (ev.nType != kRegistrationReport) { return; }
    if (ev.nParam1 == kStatusUnknown) {
        (void)Trace0(2, "nw status unkonwn");
    } else if (ev.nParam1 < std::size(kRegistrations)) {
        const Registration& r = kRegistrations[ev.nParam1];
        if (r.withCause) {
            Report(r.event, r.status, ev.nParam2);
            return;   // nParam2 is the cause, not the service
        }
        Report(r.event, r.status);
    }
    if (ev.nParam2 == 2) { (void)Trace0(2, "+GSM\tService"); }
    if (ev.nParam2 == 4) { (void)Trace0(2, "+UMTS Service"); }
}

// The framework's list (its block, which this handler frees) as a copy for the application;
// an error answer ends the request with no operators.
void OnOperatorList(const CFW_EVENT& ev)
{
    auto* list = reinterpret_cast<CFW_NW_OPERATOR_INFO*>(static_cast<uintptr_t>(ev.nParam1));
    if (ev.nType != 0) {
        (void)Trace0(2, "operator list error:0x%x", static_cast<unsigned>(ev.nParam1));
        Send(API_EVENT_ID_NETWORK_AVAILABEL_OPERATOR, 0);
        return;
    }
    if (list == nullptr) {
        Send(API_EVENT_ID_NETWORK_AVAILABEL_OPERATOR, 0);
        return;
    }
    const UINT32 count = std::min<UINT32>(ev.nParam2, CFW_NW_LIST_MAX);
    void* copy = count != 0 ? OS_Malloc(count * sizeof(Network_Operator_Info_t)) : nullptr;
    if (count != 0 && copy == nullptr) {
        Send(API_EVENT_ID_MALLOC_FAILED);
    } else {
        if (copy != nullptr) { std::memcpy(copy, list, count * sizeof(Network_Operator_Info_t)); }
        Send(API_EVENT_ID_NETWORK_AVAILABEL_OPERATOR, count, 0, copy);
    }
    (void)OS_Free(list);
}

}  // namespace

static_assert(sizeof(Network_Operator_Info_t) == sizeof(CFW_NW_OPERATOR_INFO), "handed on as it is");

extern "C" void Network_AsyncEventProcess(CFW_EVENT* pEvent)
{
    const CFW_EVENT& ev = *pEvent;
    (void)Trace0(2, "Network_AsyncEventProcess:nEventId = %d, sim id:%d,param1:%d,param2:%d",
                 static_cast<int>(ev.nEventId), ev.nFlag, static_cast<int>(ev.nParam1), static_cast<int>(ev.nParam2));
    switch (ev.nEventId) {
    case EV_CFW_NW_SET_REGISTRATION_RSP:
        (void)Trace0(2, "nw set registration answer:%d", static_cast<int>(ev.nParam1));
        break;
    case EV_CFW_NW_DEREGISTER_RSP:
        if (ev.nParam1 == 0) {
            Report(API_EVENT_ID_NETWORK_DEREGISTER, NETWORK_STATUS_OFFLINE);
        } else {
            (void)Trace0(2, "nw deregister error");
        }
        break;
    case EV_CFW_NW_GET_AVAIL_OPERATOR_RSP:
        OnOperatorList(ev);
        break;
    case EV_CFW_NW_STORELIST_IND:
        (void)Trace0(2, "Get EV_CFW_NW_STORELIST_IND \r\n");
        break;
    case EV_CFW_TSM_INFO_IND:
        sdk::network::OnCellInfo(ev);
        break;
    case EV_CFW_NW_SIGNAL_QUALITY_IND:
        if (ev.nType == 0) { Send(API_EVENT_ID_SIGNAL_QUALITY, ev.nParam1, ev.nParam2); }
        break;
    case EV_CFW_NW_REG_STATUS_IND:
        OnRegistration(ev);
        break;
    case EV_CFW_NW_NETWORKINFO_IND:
        if (ev.nParam1 != 0) { sdk::network::OnNetworkInfo(ev); }
        break;
    default:
        break;
    }
}
