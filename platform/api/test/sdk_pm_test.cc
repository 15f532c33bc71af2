// The power family's switch-off and restart: the framework powered off, the call's speech path
// stopped, then the module switched off or restarted, in that order, whether or not the framework
// accepted its power-off. The family's source is built alone here with doubles of what it calls;
// the switch-off, which never returns on the chip, ends the call by an exception.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfw_shell.h"
#include "csw_clock.h"
#include "dm.h"
#include "dm_audio.h"
#include "pmd_m.h"
#include "sdk_core.h"

extern "C" void PM_ShutDown(void);
extern "C" void PM_Restart(void);

namespace {

std::vector<std::string> g_steps;
UINT32 g_shellResult;
struct SwitchedOff {};

}  // namespace

extern "C" {

UINT32 CFW_ShellControl(UINT8 nCommand)
{
    g_steps.push_back("framework " + std::to_string(nCommand));
    return g_shellResult;
}
BOOL DM_StopAudio(void)
{
    g_steps.push_back("stop audio");
    return TRUE;
}
void DM_DeviceSwithOff(BOOL bReset)
{
    g_steps.push_back(bReset ? "restart" : "switch off");
    throw SwitchedOff {};
}
bool Trace0(uint16_t, const char* fmt, ...)
{
    g_steps.push_back(std::string("trace ") + fmt);
    return true;
}

// What the family's other calls reach: never called here.
void pmd_EnablePower(PMD_POWER_ID_T, BOOL) {}
UINT16 pmd_GetBatteryLevel(UINT8*) { return 0; }
void csw_SetResourceActivity(CSW_LP_RESOURCE_T, CSW_SYS_FREQ_T) {}
BOOL SendEventToAppMain(API_Event_t*) { return TRUE; }

}  // extern "C"

namespace {

TEST(SdkPmTest, TheSpeechPathStopsBeforeTheModuleSwitchesOffOrRestarts)
{
    const struct {
        void (*call)();
        UINT32 shellResult;
        std::vector<std::string> steps;
    } cases[] = {
        {PM_ShutDown, 0, {"framework 1", "stop audio", "switch off"}},
        {PM_Restart, 0, {"framework 1", "stop audio", "restart"}},
        {PM_ShutDown, 1, {"framework 1", "trace shutdown cfw power faile", "stop audio", "switch off"}},
    };
    for (const auto& c : cases) {
        g_steps.clear();
        g_shellResult = c.shellResult;
        EXPECT_THROW(c.call(), SwitchedOff);
        EXPECT_EQ(g_steps, c.steps);
    }
}

}  // namespace
