// The system of a calibration boot on the simulated chip, from the stub's entry on: its kernel
// with the two tasks, the USB services opened in trace mode as "USB Calib" with the charger
// reported, and after the link's second the stub opened on the frame interrupt. The USB services,
// the charger and the RAM driver are recording doubles; the physical layer is the stub tests'.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "calib_doubles.h"
#include "calib_stub.h"
#include "calib_stub_doubles.h"
#include "hal_host_trace.h"
#include "hal_sys.h"
#include "hal_timers.h"
#include "host_link_fixture.h"
#include "memd_m.h"
#include "memd_ram.h"
#include "pmd_m.h"
#include "sys_irq.h"
#include "sxr_tksd.h"
#include "tgt_memd_cfg.h"
#include "uctls_m.h"

namespace {

struct BootRecord {
    std::vector<std::string> usb;        // the USB service calls, in order
    std::string openedBy;                // the task that opened the USB services
    sim::Time openedAt = 0;
    PMD_CHARGER_HANDLER_T chargerHandler = nullptr;
    int chargerCuts = 0;
};
BootRecord g_boot;

}  // namespace

extern "C" {

void uctls_ResetState(void) { g_boot.usb.push_back("reset"); }
void umss_ResetState(void) {}
void uat_ResetState(void) {}
void uctls_Open(UINT8, UINT16, UINT16, UINT16, UINT8* serial)
{
    g_boot.usb.push_back(std::string("open ") + reinterpret_cast<const char*>(serial));
    g_boot.openedBy = sxr_GetTaskName();
}
void uctls_ChangeMode(UCTLS_ID_T mode) { g_boot.usb.push_back("mode " + std::to_string(mode)); }
void uctls_ChargerStatus(UCTLS_CHARGER_STATUS_T status)
{
    g_boot.usb.push_back(status == UCTLS_CHARGER_STATUS_CONNECTED ? "charger connected" : "charger disconnected");
}
void pmd_CutOffCharger(void) { ++g_boot.chargerCuts; }
PMD_CHARGER_STATUS_T pmd_GetChargerStatus(void) { return PMD_CHARGER_UNPLUGGED; }
void pmd_SetChargerStatusHandler(PMD_CHARGER_HANDLER_T handler) { g_boot.chargerHandler = handler; }
void memd_RamOpen(const MEMD_RAM_CONFIG_T*) {}
const MEMD_FLASH_CONFIG_T* tgt_GetMemdFlashConfig(void)
{
    static const MEMD_FLASH_CONFIG_T kBoardConfig {{0x100A2206, 0x00010011}};
    return &kBoardConfig;
}
const MEMD_RAM_CONFIG_T* tgt_GetMemdRamConfig(void) { return nullptr; }
void sxs_DebugIdleHook(void) {}
// The HAL's idle work: its USB host-monitor and debug-command services are not part of this test.
BOOL hal_SysProcessIdle(void) { return FALSE; }

}  // extern "C"

namespace {

class CalibStubBootTest : public HostLinkTest {
protected:
    CalibStubBootTest()
    {
        g_boot = BootRecord {};
        calib_doubles::Reset();
        stub_doubles::Reset();
    }

    // The stub's entry after the HAL's start (its part here: the host trace and the OS tick).
    sim::RunResult RunStub(sim::Time limit)
    {
        host.Send(trace::SetTransmission(true));
        return chip->Run([] {
            hal_TraceDualOpen();
            hal_TimTickOpen();
            hwp_sysIrq->maskSet = 1u << 10;
            calib_StubMain(0, 0);
        }, limit);
    }

    static std::set<std::string> TaskNames()
    {
        std::set<std::string> names;
        for (const sxr_TaskCtx_t& t : sxr_Task.Ctx) {
            if (t.Id != 255 && t.Desc != nullptr) { names.insert(t.Desc->Name); }
        }
        return names;
    }
};

TEST_F(CalibStubBootTest, TheStubRunsItsTwoTasksAndOpensTheUsbLinkInTraceMode)
{
    const sim::RunResult r = RunStub(sim::Milliseconds(1300));
    ASSERT_EQ(r.reason, sim::StopReason::TimeLimit) << r.message;

    EXPECT_EQ(TaskNames(), (std::set<std::string> {"Calibration Idle Task.", "Calibration Calib. Task"}));
    EXPECT_EQ(g_boot.openedBy, "Calibration Calib. Task");
    // Trace mode (service list 0), the charger reported for the link, then the charger's own
    // status through the stub's handler once the link had its second.
    EXPECT_EQ(g_boot.usb, (std::vector<std::string> {"reset", "open USB Calib", "mode 0", "charger connected", "charger disconnected"}));
    EXPECT_EQ(g_boot.chargerCuts, 1);
    ASSERT_NE(g_boot.chargerHandler, nullptr);
    EXPECT_EQ(stub_doubles::g.nstOpened, 1) << "the stub opened with the non-signalling test";
    EXPECT_EQ(calib_doubles::g.calibProcess, (std::vector<BOOL> {TRUE}));

    const std::vector<std::string> traces = TraceTexts();
    auto traced = [&](const std::string& text) {
        for (const std::string& t : traces) {
            if (t.find(text) != std::string::npos) { return true; }
        }
        return false;
    };
    EXPECT_TRUE(traced("creating test task"));
    EXPECT_TRUE(traced("start schedule"));
}

TEST_F(CalibStubBootTest, ChargerStatusesReachTheUsbServices)
{
    const sim::RunResult r = RunStub(sim::Milliseconds(1300));
    ASSERT_EQ(r.reason, sim::StopReason::TimeLimit) << r.message;
    ASSERT_NE(g_boot.chargerHandler, nullptr);
    g_boot.usb.clear();
    g_boot.chargerHandler(PMD_CHARGER_UNKNOWN);
    g_boot.chargerHandler(PMD_CHARGER_PLUGGED);
    g_boot.chargerHandler(PMD_CHARGER_UNPLUGGED);
    EXPECT_EQ(g_boot.usb, (std::vector<std::string> {"charger connected", "charger disconnected"}));
}

}  // namespace
