#include "sdk_socket_app.h"

#include <gtest/gtest.h>

#include "api_os.h"
#include "sdk_core.h"

namespace sdk_socket {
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
        Heard h{event->id, event->param1, event->param2, {}, {}};
        if (event->pParam1 != nullptr) { h.text1 = reinterpret_cast<const char*>(event->pParam1); }
        if (event->pParam2 != nullptr) { h.text2 = reinterpret_cast<const char*>(event->pParam2); }
        Events().push_back(h);
        (void)OS_Free(event->pParam1);
        (void)OS_Free(event->pParam2);
        (void)OS_Free(event);
    }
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
    Events().clear();
    ASSERT_TRUE(COS_SuspendTask(g_hCosMmiTask));
    Platform_ApiMainTaskCreate();
    // Started once its handle is stored: the task waits on it.
    g_appMain = OS_CreateTask(AppMainTask, nullptr, nullptr, 1024, kAppMainPriority, OS_CREATE_SUSPENDED, 0, "app main");
    OS_SetUserMainHandle(&g_appMain);
    OS_StartTask(g_appMain, nullptr);
}

}  // namespace sdk_socket
