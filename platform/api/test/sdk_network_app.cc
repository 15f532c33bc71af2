#include "sdk_network_app.h"

#include <gtest/gtest.h>

#include "sdk_core.h"

namespace net_test {
namespace {

constexpr uint8_t kAppMainPriority = 230;   // the kernel's 205: above the requester
HANDLE g_appMain;

void AppMainTask(void*)
{
    for (;;) {
        API_Event_t* event = nullptr;
        if (!OS_WaitEvent(g_appMain, reinterpret_cast<void**>(&event), OS_TIME_OUT_WAIT_FOREVER) || event == nullptr) {
            continue;
        }
        Events().push_back({event->id, event->param1, event->param2});
        if (event->id == API_EVENT_ID_NETWORK_GOT_TIME) {
            Times().push_back(*reinterpret_cast<RTC_Time_t*>(event->pParam1));
        }
        if (event->id == API_EVENT_ID_NETWORK_CELL_INFO) {
            const auto* cells = reinterpret_cast<const Network_Location_t*>(event->pParam1);
            Cells().emplace_back(cells, cells + event->param1);
        } else if (event->pParam1 != nullptr) {
            (void)OS_Free(event->pParam1);   // the cell records are the SDK's own storage
        }
        (void)OS_Free(event);
    }
}

}  // namespace

std::vector<Heard>& Events() { static std::vector<Heard> v; return v; }
std::vector<Network_Status_t>& Statuses() { static std::vector<Network_Status_t> v; return v; }
std::vector<RTC_Time_t>& Times() { static std::vector<RTC_Time_t> v; return v; }
std::vector<std::vector<Network_Location_t>>& Cells() { static std::vector<std::vector<Network_Location_t>> v; return v; }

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
}

void StartApplication()
{
    Clear();
    // The fixture's stand-in for the application side waits no longer: the framework's events
    // go to the "API Main Task" now.
    ASSERT_TRUE(COS_SuspendTask(g_hCosMmiTask));
    Platform_ApiMainTaskCreate();
    // Started once its handle is stored: the task waits on it.
    g_appMain = OS_CreateTask(AppMainTask, nullptr, nullptr, 1024, kAppMainPriority, OS_CREATE_SUSPENDED, 0, "app main");
    OS_SetUserMainHandle(&g_appMain);
    OS_StartTask(g_appMain, nullptr);
    Network_SetStatusChangedCallback([](Network_Status_t status) { Statuses().push_back(status); });
}

CFW_EVENT Event(UINT32 id, UINT32 p1, UINT32 p2, UINT8 type)
{
    return CFW_EVENT{.nEventId = id, .nParam1 = p1, .nParam2 = p2, .nUTI = 0, .nType = type, .nFlag = CFW_SIM_0};
}

}  // namespace net_test
