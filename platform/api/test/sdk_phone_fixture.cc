/*
 * Gives phone tests an application main task that turns each SDK event into a self-contained copy
 * in Events() and then frees the event and its blocks. PhoneTest::SetUp resets that list and the
 * allocation size chosen to fail. StartSdk then powers on, creates the API's task and the
 * application's, and names the latter as main.
 */
#include "sdk_phone_fixture.h"

#include "cfw_sim.h"

extern "C" void* __real_OS_Malloc(uint32_t nSize);
extern "C" void* __wrap_OS_Malloc(uint32_t nSize)
{
    // Fails each request of exactly the chosen size and passes the others on. At the reset value
    // of 0, only a request for zero bytes is refused.
    return nSize == sdk_phone::g_failMallocOfSize ? nullptr : __real_OS_Malloc(nSize);
}

// DTMF detection's votes for the system clock, whose tree the HAL's start would have built.
extern "C" bool __wrap_hal_SwRequestClk(uint32_t, uint32_t) { return true; }
extern "C" BOOL __wrap_hal_SwReleaseClk(uint32_t) { return TRUE; }

namespace sdk_phone {
namespace {

constexpr uint8_t kAppMainPriority = 250;   // more urgent than the requester, less than the framework
HANDLE g_appMain;

AppEvent Keep(const API_Event_t& e)
{
    AppEvent kept{.id = e.id, .param1 = e.param1, .param2 = e.param2, .text = {}};
    if (e.id == API_EVENT_ID_CALL_INCOMING && e.pParam1 != nullptr) {
        kept.text = reinterpret_cast<const char*>(e.pParam1);
    } else if ((e.id == API_EVENT_ID_USSD_IND || e.id == API_EVENT_ID_USSD_SEND_SUCCESS) && e.pParam1 != nullptr) {
        auto* record = reinterpret_cast<USSD_Type_t*>(e.pParam1);
        // The string is copied by its stated size and freed here, as the caller frees only the
        // record that points to it.
        kept.text.assign(reinterpret_cast<const char*>(record->usdString), record->usdStringSize);
        kept.option = record->option;
        kept.dcs = record->dcs;
        (void)OS_Free(record->usdString);
    }
    return kept;
}

void AppMainTask(void*)
{
    const HANDLE self = COS_GetCurrentTaskHandle();   // it runs before its creator has the handle
    for (;;) {
        API_Event_t* event = nullptr;
        if (OS_WaitEvent(self, reinterpret_cast<void**>(&event), OS_TIME_OUT_WAIT_FOREVER) && event != nullptr) {
            Events().push_back(Keep(*event));
            if (event->pParam1 != nullptr) { (void)OS_Free(event->pParam1); }
            (void)OS_Free(event);
        }
    }
}

}  // namespace

uint32_t g_failMallocOfSize = 0;

std::vector<AppEvent>& Events() { static std::vector<AppEvent> v; return v; }

void PhoneTest::SetUp()
{
    CfwTest::SetUp();
    Events().clear();
    g_failMallocOfSize = 0;
}

void StartSdk()
{
    cc_test::PowerOnWithSettings();
    Platform_ApiMainTaskCreate();
    g_appMain = OS_CreateTask(AppMainTask, nullptr, nullptr, 1024, kAppMainPriority, 0, 0, "app main");
    OS_SetUserMainHandle(&g_appMain);
    CFW_SetSimStatus(CFW_SIM_0, CFW_SIM_NORMAL);
}

}  // namespace sdk_phone
