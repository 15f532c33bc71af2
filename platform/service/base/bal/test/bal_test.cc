// The system-service tasks and the device events they hand to the main task.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bal_internal.h"
#include "cfw_events.h"
#include "dm.h"
#include "dtmf.h"
#include "hal_key.h"
#include "pm.h"
#include "os_layer_start.h"
#include "sim_kernel.h"
#include "sxr_sbx.h"

extern "C" {
// Neighbours the system tasks reach that the tests stand in for.
// The keypad driver: the user held the power key to switch the module on.
BOOL hal_KeyOnOffStateAtPowerOn(void) { return TRUE; }
void hal_KeyOpen(UINT16, UINT16) {}
void hal_KeyIrqSetHandler(HAL_KEY_IRQ_HANDLER_T) {}
void hal_KeyIrqSetMask(HAL_KEY_IRQ_MASK_T) {}
// Battery monitoring (its own tests run it against the power driver's double).
BOOL pm_BatteryInit(void) { return TRUE; }
void pm_BatteryMonitorProc(COS_EVENT*) {}
BOOL PM_CheckValidPowerOnVoltage(UINT16) { return TRUE; }
// The device manager's audio events (its own tests run them down to doubles of the audio driver
// and the voice service).
BOOL DM_AudioEventProc(const COS_EVENT*) { return FALSE; }
// The clock votes of the DTMF detector.
bool hal_SwRequestClk(uint32_t, uint32_t) { return true; }
BOOL hal_SwReleaseClk(uint32_t) { return TRUE; }
// The device manager's keypad handler, as the keypad driver calls it.
void DM_KeyHandler(UINT8 key, HAL_KEY_STATE_T state);
}

namespace {


std::vector<COS_EVENT> g_main;
bool g_mainReads;
void (*g_body)();

// The main task: keeps what it gets while it reads, else lets events pile up.
void MainTask(void*)
{
    for (;;) {
        if (!g_mainReads) {
            (void)COS_Sleep(10000);
            continue;
        }
        COS_EVENT ev{};
        if (COS_WaitEvent(g_hCosMmiTask, &ev, COS_WAIT_FOREVER)) { g_main.push_back(ev); }
    }
}

void RunWithMainTask(bool mainReads, void (*body)())
{
    g_main.clear();
    g_mainReads = mainReads;
    g_body = body;
    sim::Board board;
    sim::Chip chip(board);
    const sim::RunResult r = sx_sim::RunKernel(chip, [] {
        os_layer::Start();
        BAL_DevHandlerInit();
        g_hCosMmiTask = COS_CreateTask(MainTask, nullptr, nullptr, 512, 60, 0, 0, "main");
        (void)COS_CreateTask([](void*) { g_body(); }, nullptr, nullptr, 512, 50, 0, 0, "device");
    }, sim::Seconds(1));
    EXPECT_TRUE(r.reason == sim::StopReason::Deadlock || r.reason == sim::StopReason::TimeLimit) << r.message;
}

COS_EVENT Key(UINT32 id) { return COS_EVENT{.nEventId = id, .nParam1 = 0x41, .nParam2 = 0, .nParam3 = 0}; }

void Flood(UINT32 upTo)
{
    COS_EVENT filler{.nEventId = 1000, .nParam1 = 0, .nParam2 = 0, .nParam3 = 0};
    while (COS_TaskEventCount(g_hCosMmiTask) < upTo) { (void)COS_SendEvent(g_hCosMmiTask, &filler, COS_WAIT_FOREVER, 0); }
}

TEST(BalKeys, AFloodedMainTaskLosesKeyPressesButNeverTheReleaseOfAPressItGot)
{
    RunWithMainTask(false, [] {
        Flood(BAL_KEY_QUEUE_LIMIT + 1);
        COS_EVENT down = Key(EV_KEY_DOWN);
        EXPECT_FALSE(DM_SendKeyMessage(&down)) << "a press into a flooded queue is dropped";
        COS_EVENT up = Key(EV_KEY_UP);
        EXPECT_FALSE(DM_SendKeyMessage(&up)) << "so is the release of a press that was not delivered";
        EXPECT_TRUE(COS_ResetEventQueue(g_hCosMmiTask));
        EXPECT_TRUE(DM_SendKeyMessage(&down));
        Flood(BAL_KEY_QUEUE_LIMIT + 5);
        EXPECT_TRUE(DM_SendKeyMessage(&up)) << "the release of a delivered press always goes";
        EXPECT_FALSE(DM_SendKeyMessage(&down));
    });
}

TEST(BalSysTask, DeviceNotificationsReachTheMainTaskAndUnknownNumbersAreIgnored)
{
    RunWithMainTask(true, [] {
        bal::StartSystemTasks();
        for (UINT32 number : {3u, 20u, 15u}) {
            COS_EVENT ev{.nEventId = BAL_SYS_EV_DEVICE_NOTIFY, .nParam1 = number, .nParam2 = 0, .nParam3 = 0};
            EXPECT_TRUE(COS_SendEvent(g_BalTasks[0], &ev, COS_WAIT_FOREVER, 0));
        }
        EXPECT_EQ(BAL_TH(BAL_SYS_TASK_PRIORITY), g_BalTasks[0]);
        EXPECT_EQ(BAL_TH(BAL_BACKGROUND_TASK_PRIORITY), g_BalTasks[3]);
        EXPECT_EQ(bal_GetTaskHandle(BAL_TASK_MAIN), g_hCosMmiTask);
        EXPECT_EQ(bal_GetTaskHandle(5), 0u);
    });
    std::vector<std::pair<UINT32, UINT32>> got;
    for (const COS_EVENT& ev : g_main) { got.emplace_back(ev.nEventId, ev.nParam1); }
    // The two notifications in range, then the device monitor's power-on report (it runs once the
    // more urgent test task waits).
    EXPECT_EQ(got, (std::vector<std::pair<UINT32, UINT32>>{{EV_DM_GPIO_IND, 3}, {EV_DM_GPIO_IND, 15}, {EV_DM_POWER_ON_IND, 1}}));
}

// The key-repeat timer's event gives the main task a press of the last key the keypad reported,
// as its standard key.
TEST(BalSysTask, TheKeyRepeatTimerRepeatsTheLastKeyAsAPress)
{
    RunWithMainTask(true, [] {
        bal::StartSystemTasks();
        COS_EVENT timer{.nEventId = EV_TIMER, .nParam1 = 0, .nParam2 = 0, .nParam3 = 0};
        DM_KeyHandler(3, HAL_KEY_DOWN);    // "1"
        EXPECT_TRUE(COS_SendEvent(g_BalTasks[0], &timer, COS_WAIT_FOREVER, 0));
        (void)COS_Sleep(10);               // the system task, less urgent, takes it now
        DM_KeyHandler(10, HAL_KEY_DOWN);   // "5", then released
        DM_KeyHandler(10, HAL_KEY_UP);
        EXPECT_TRUE(COS_SendEvent(g_BalTasks[0], &timer, COS_WAIT_FOREVER, 0));
    });
    std::vector<std::pair<UINT32, UINT32>> got;
    for (const COS_EVENT& ev : g_main) {
        if (ev.nEventId != EV_DM_POWER_ON_IND) { got.emplace_back(ev.nEventId, ev.nParam1); }
    }
    EXPECT_EQ(got, (std::vector<std::pair<UINT32, UINT32>>{
                       {EV_KEY_DOWN, 81}, {EV_KEY_PRESS, 81}, {EV_KEY_DOWN, 85}, {EV_KEY_UP, 85}, {EV_KEY_PRESS, 85}}));
}

std::string g_keys;

TEST(BalDevMonitorTask, RunsTheDtmfDetectorOnTheFramesThePathPushes)
{
    g_keys.clear();
    RunWithMainTask(true, [] {
        bal::StartSystemTasks();
        DTMF_DetectStart([](char c, UINT32) { g_keys += c; }, 0, DTMF_MODE_ALL);
        DTMF_DetectRun(0);
        // 300 ms of '5' (770 and 1336 Hz), then silence, a frame every 20 ms.
        std::vector<INT16> frame(160);
        for (int f = 0, n = 0; f < 30; ++f) {
            for (INT16& v : frame) {
                v = f < 15 ? static_cast<INT16>(4000 * (std::sin(2 * M_PI * 770 * n / 8000) + std::sin(2 * M_PI * 1336 * n / 8000))) : 0;
                ++n;
            }
            DTMF_DetectPushVoiceData(frame.data(), 160);
            (void)COS_Sleep(20);
        }
        DTMF_DetectStop();
        DTMF_DetectFinish();
    });
    EXPECT_EQ(g_keys, "5");
}

}  // namespace
