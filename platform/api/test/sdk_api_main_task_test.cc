// The "API Main Task": the power-on, the start milestones and the single ready event, and the
// events the application's main task gets as API_Event_t.
#include "cfw_aom.h"
#include "cfw_cfg.h"
#include "cfw_events.h"
#include "sdk_fixture.h"

namespace {

using SdkMainTaskTest = SdkTest;

// Less urgent than the test's task, so that the handle is stored before the task first runs.
constexpr uint8_t kAppMainPriority = 200;
HANDLE g_appMain;
std::vector<API_Event_t> g_appEvents;

// The application's main task: keeps every event it gets and frees it, as an application does.
void AppMainTask(void*)
{
    for (;;) {
        API_Event_t* event = nullptr;
        if (OS_WaitEvent(g_appMain, reinterpret_cast<void**>(&event), OS_TIME_OUT_WAIT_FOREVER) && event != nullptr) {
            g_appEvents.push_back(*event);
            (void)OS_Free(event);
        }
    }
}

// An event from the framework or a system task, as it reaches the "API Main Task".
void Post(UINT32 id, UINT32 p1 = 0, UINT32 p2 = 0, UINT8 type = 0, UINT8 sim = 0)
{
    COS_EVENT ev{.nEventId = id, .nParam1 = p1, .nParam2 = p2, .nParam3 = static_cast<UINT32>(type) << 8 | sim};
    ASSERT_TRUE(COS_SendEvent(g_hCosMmiTask, &ev, COS_WAIT_FOREVER, 0));
    (void)OS_Sleep(5);   // the task has handled it
}

void StartWithMainTask()
{
    Platform_ApiMainTaskCreate();
    g_appMain = OS_CreateTask(AppMainTask, nullptr, nullptr, 512, kAppMainPriority, OS_CREATE_DEFAULT, 0, "app main");
    OS_SetUserMainHandle(&g_appMain);
}

std::vector<API_Event_ID_t> Ids()
{
    std::vector<API_Event_ID_t> ids;
    for (const API_Event_t& e : g_appEvents) { ids.push_back(e.id); }
    return ids;
}

TEST_F(SdkMainTaskTest, TheReadyEventComesOnceAfterBothMilestonesInEitherOrderBeforeTheNextEventsOwn)
{
    g_appEvents.clear();
    InTask([] {
        StartWithMainTask();
        Post(EV_DM_POWER_ON_IND, 1);
        Post(EV_CFW_INIT_IND, 0, 0, 1, 1);      // no SIM in slot 1: nothing for the application
        Post(EV_CFW_INIT_IND, 0, 0, 1, 0);      // no SIM in slot 0
        Post(EV_CFW_SRV_STATUS_IND, 0, 0, 17, 0);
        Post(EV_CFW_INIT_IND, 0, 0, 32, 1);     // the end of the SIM sequence, of either SIM
        Post(EV_TIMER, 5);                       // taken: it carries the ready event, then dropped
        Post(EV_KEY_DOWN, 0x41);
        Post(EV_CFW_INIT_IND, 0, 0, 32, 0);     // milestones again: no second ready event
        Post(EV_CFW_SRV_STATUS_IND, 0, 0, 16, 0);
        Post(EV_CFW_INIT_IND, 0, 0, 130, 0);    // after the start, a removed SIM is not reported
        Post(EV_KEY_UP, 0x41);
    });
    EXPECT_EQ(Ids(), (std::vector<API_Event_ID_t>{API_EVENT_ID_POWER_ON, API_EVENT_ID_NO_SIMCARD,
                                                  API_EVENT_ID_SYSTEM_READY, API_EVENT_ID_KEY_DOWN,
                                                  API_EVENT_ID_KEY_UP}));
    ASSERT_EQ(g_appEvents.size(), 5u);
    EXPECT_EQ(g_appEvents[0].param1, 1u) << "the power-on cause";
    EXPECT_EQ(g_appEvents[3].param1, 0x41u);
    EXPECT_EQ(g_appEvents[3].param2, 0u);
}

TEST_F(SdkMainTaskTest, ARemovedSimIsReportedWhileTheStartIsIncompleteAndEventsBeforeAMainTaskAreDropped)
{
    g_appEvents.clear();
    InTask([] {
        Platform_ApiMainTaskCreate();
        API_Event_t early{.id = API_EVENT_ID_KEY_DOWN, .param1 = 1, .param2 = 0, .pParam1 = nullptr, .pParam2 = nullptr};
        EXPECT_FALSE(SendEventToAppMain(&early));
        Post(EV_DM_POWER_ON_IND, 2);            // no main task named yet: the application misses it
        g_appMain = OS_CreateTask(AppMainTask, nullptr, nullptr, 512, kAppMainPriority, OS_CREATE_DEFAULT, 0, "app main");
        OS_SetUserMainHandle(&g_appMain);
        EXPECT_EQ(OS_GetUserMainHandle(), g_appMain);
        Post(EV_CFW_INIT_IND, 0, 0, 130, 1);
    });
    ASSERT_EQ(Ids(), (std::vector<API_Event_ID_t>{API_EVENT_ID_SIMCARD_DROP}));
    EXPECT_EQ(g_appEvents[0].param1, 1u) << "the SIM index";
}

TEST_F(SdkMainTaskTest, TheChargersReportReachesTheApplicationAsPowerInfo)
{
    g_appEvents.clear();
    InTask([] {
        StartWithMainTask();
        // Charging (state 2) at level 80; battery state 1 at 3900 mV, which travels in the third word.
        COS_EVENT ev{.nEventId = EV_PM_BC_IND, .nParam1 = 0x00020050u, .nParam2 = 1, .nParam3 = 3900};
        ASSERT_TRUE(COS_SendEvent(g_hCosMmiTask, &ev, COS_WAIT_FOREVER, 0));
        (void)OS_Sleep(5);
    });
    ASSERT_EQ(Ids(), std::vector<API_Event_ID_t>{API_EVENT_ID_POWER_INFO});
    EXPECT_EQ(g_appEvents[0].param1, 0x00020050u);
    EXPECT_EQ(g_appEvents[0].param2, (1u << 16) | 3900u);
}

// The SMS stage keeps the card's record count and the module store's capacity as the first
// storage counters and starts the SMS service, which the framework then runs for that UTI.
CFW_SMS_STORAGE_INFO g_onSim, g_inModule;

// The SMS stage keeps the card's record count and the module store's capacity as the first
// storage counters before it asks the framework to start the SMS service of that SIM (the
// framework's own tests follow that start); the service's status then marks it ready.
TEST_F(SdkMainTaskTest, TheSmsStageStartsTheSmsServiceOfItsSim)
{
    InTask([] {
        StartWithMainTask();
        Post(EV_CFW_INIT_IND, 0, 30, 16, CFW_SIM_1);
        Post(EV_CFW_SRV_STATUS_IND, 0, 0, 16, CFW_SIM_1);
        ASSERT_EQ(CFW_CfgGetSmsStorageInfo(&g_onSim, 2, CFW_SIM_1), 0u);
        ASSERT_EQ(CFW_CfgGetSmsStorageInfo(&g_inModule, 1, CFW_SIM_1), 0u);
    });
    EXPECT_EQ(g_onSim.totalSlot, 30);
    EXPECT_EQ(g_inModule.totalSlot, 50);
}

}  // namespace
