/*
 * Records what the SDK delivers to an application in function-local static lists, which tests read
 * back after the framework's run has ended. StartApplication empties them first, then starts the
 * task that runs OnEvent and installs the status callback, so nothing from an earlier start
 * remains. Statuses arrive by the callback alone, apart from the events.
 */
#include "sdk_network_app.h"

#include "sdk_app_task.h"
#include "sdk_core.h"

namespace net_test {
namespace {

void OnEvent(const API_Event_t& event)
{
    Events().push_back({event.id, event.param1, event.param2});
    if (event.id == API_EVENT_ID_NETWORK_GOT_TIME) {
        // The block is copied by value while it still exists, since the end of this function frees
        // it.
        Times().push_back(*reinterpret_cast<RTC_Time_t*>(event.pParam1));
    }
    if (event.id == API_EVENT_ID_NETWORK_CELL_INFO) {
        const auto* cells = reinterpret_cast<const Network_Location_t*>(event.pParam1);
        Cells().emplace_back(cells, cells + event.param1);
    }
    // A refused free is counted, not asserted here, so a test can check the count afterwards.
    if (event.pParam1 != nullptr && !OS_Free(event.pParam1)) { ++FreesRefused(); }
}

}  // namespace

std::vector<Heard>& Events() { static std::vector<Heard> v; return v; }
std::vector<Network_Status_t>& Statuses() { static std::vector<Network_Status_t> v; return v; }
std::vector<RTC_Time_t>& Times() { static std::vector<RTC_Time_t> v; return v; }
std::vector<std::vector<Network_Location_t>>& Cells() { static std::vector<std::vector<Network_Location_t>> v; return v; }
int& FreesRefused() { static int n; return n; }

std::vector<API_Event_ID_t> Ids()
{
    std::vector<API_Event_ID_t> ids;
    for (const Heard& e : Events()) { ids.push_back(e.id); }
    return ids;
}

void Clear()
{
    Events().clear();
    Statuses().clear();
    Times().clear();
    Cells().clear();
    FreesRefused() = 0;
}

void StartApplication()
{
    Clear();
    sdk_test::StartApplicationTask(OnEvent);
    Network_SetStatusChangedCallback([](Network_Status_t status) { Statuses().push_back(status); });
}

CFW_EVENT Event(UINT32 id, UINT32 p1, UINT32 p2, UINT8 type)
{
    return CFW_EVENT{.nEventId = id, .nParam1 = p1, .nParam2 = p2, .nUTI = 0, .nType = type, .nFlag = CFW_SIM_0};
}

}  // namespace net_test
