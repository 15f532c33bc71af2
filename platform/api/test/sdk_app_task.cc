#include "sdk_app_task.h"

#include <gtest/gtest.h>

#include "api_os.h"
#include "sdk_core.h"

namespace sdk_test {
namespace {

constexpr uint8_t kAppMainPriority = 230;   // the kernel's 205: above the requester
HANDLE g_appMain;
void (*g_onEvent)(const API_Event_t&);

void AppMainTask(void*)
{
    for (;;) {
        API_Event_t* event = nullptr;
        if (!OS_WaitEvent(g_appMain, reinterpret_cast<void**>(&event), OS_TIME_OUT_WAIT_FOREVER) || event == nullptr) {
            continue;
        }
        g_onEvent(*event);
        (void)OS_Free(event);
    }
}

}  // namespace

void StartApplicationTask(void (*onEvent)(const API_Event_t& event))
{
    g_onEvent = onEvent;
    ASSERT_TRUE(COS_SuspendTask(g_hCosMmiTask));
    Platform_ApiMainTaskCreate();
    // Started once its handle is stored: the task waits on it.
    g_appMain = OS_CreateTask(AppMainTask, nullptr, nullptr, 1024, kAppMainPriority, OS_CREATE_SUSPENDED, 0, "app main");
    OS_SetUserMainHandle(&g_appMain);
    OS_StartTask(g_appMain, nullptr);
}

}  // namespace sdk_test
