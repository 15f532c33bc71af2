/*
 * Keeps a log of what the application task hears: OnEvent copies each event with its texts, then
 * frees the event's buffers, and tests read or clear the log through Events.
 */
#include "sdk_socket_app.h"

#include "api_os.h"
#include "lwip/ip_addr.h"
#include "sdk_app_task.h"
#include "sdk_core.h"

namespace sdk_socket {
namespace {

void OnEvent(const API_Event_t& event)
{
    Heard h{event.id, event.param1, event.param2, {}, {}, {}};
    if (event.pParam1 != nullptr) { h.text1 = reinterpret_cast<const char*>(event.pParam1); }
    if (event.pParam2 != nullptr) { h.text2 = reinterpret_cast<const char*>(event.pParam2); }
    // On DNS success a nonzero param1 is the address of an ip_addr_t, not a number.
    if (event.id == API_EVENT_ID_DNS_SUCCESS && event.param1 != 0) {
        char text[IPADDR_STRLEN_MAX];
        h.record = ipaddr_ntoa_r(reinterpret_cast<const ip_addr_t*>(event.param1), text, sizeof text);
    }
    Events().push_back(h);
    (void)OS_Free(event.pParam1);
    (void)OS_Free(event.pParam2);
}

}  // namespace

std::vector<Heard>& Events()
{
    static std::vector<Heard> v;
    return v;
}

std::vector<API_Event_ID_t> Ids()
{
    std::vector<API_Event_ID_t> ids;
    for (const Heard& h : Events()) { ids.push_back(h.id); }
    return ids;
}

void StartApplication()
{
    // The static log outlives a single test, so old entries go before the task starts.
    Events().clear();
    sdk_test::StartApplicationTask(OnEvent);
}

}  // namespace sdk_socket
