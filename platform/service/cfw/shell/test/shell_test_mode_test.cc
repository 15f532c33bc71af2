// The shell's production test modes: the auto-call record a host tool leaves before a restart,
// the band it selects, the result mailbox, and the bounded emergency re-dial.
#include <gtest/gtest.h>

#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_shell.h"
#include "cos.h"
#include "sap_map.h"
#include "shell_internal.h"
#include "sim_script.h"

namespace {

using sim_test::AppEvents;

constexpr UINT32 kEmergency = 1u << 16, kAnswer = 2u << 16;

void Arm(UINT32 flag)
{
    *stack_GetAutoCallStruct() = STACK_AUTO_CALL_T{CFW_AUTO_CALL_VALID, flag};
    cfw_ShellForgetStart();
}

void ToShell(UINT32 id, UINT32 p1, UINT8 type)
{
    ASSERT_EQ(CFW_PostNotifyEvent(id, p1, 0, CFW_TRANS_ID(CFW_SHELL_UTI, CFW_SIM_0), type), ERR_SUCCESS);
    cfw_test::FromStack(0, CFW_SIM_0);
}

class ShellTestModeTest : public cfw_test::CfwTest {
protected:
    void SetUp() override
    {
        CfwTest::SetUp();
        *stack_GetAutoCallStruct() = STACK_AUTO_CALL_T{};
        cfw_ShellForgetStart();
    }
};

TEST_F(ShellTestModeTest, RecordIsCopiedOnceAndCleared)
{
    EXPECT_EQ(CFW_GetAutoCallCmd(CFW_SIM_0), 255) << "no valid record";
    Arm(kAnswer);
    EXPECT_EQ(CFW_GetAutoCallCmd(CFW_SIM_0), 2);
    EXPECT_EQ(stack_GetAutoCallStruct()->validity, 0u);
    EXPECT_EQ(CFW_GetAutoCallCmd(CFW_SIM_0), 2) << "the copy stays";
    Arm(3u << 16);
    EXPECT_EQ(CFW_GetAutoCallCmd(CFW_SIM_0), 0);
    *stack_GetAutoCallStruct() = STACK_AUTO_CALL_T{0x12345678, kEmergency};
    cfw_ShellForgetStart();
    EXPECT_EQ(CFW_GetAutoCallCmd(CFW_SIM_0), 255) << "wrong validity word";
}

TEST_F(ShellTestModeTest, BandSelectionBuildsTheMask)
{
    const struct { UINT32 bits; BOOL ok; UINT8 mask; } cases[] = {
        {0, FALSE, 0}, {1, TRUE, 0x20}, {2, TRUE, 0x0C}, {4, TRUE, 0x40}, {8, TRUE, 0x80}, {0xF, TRUE, 0xEC}, {6, TRUE, 0x4C},
    };
    for (const auto& c : cases) {
        Arm(kEmergency | c.bits << 18);
        UINT8 band = 0x55;
        EXPECT_EQ(CFW_GetAutoCallFreqBand(&band), c.ok) << c.bits;
        if (c.ok) { EXPECT_EQ(band, c.mask) << c.bits; }
    }
}

// The timer polls the mailbox every 1.5 s until the tool hands a result over, then stores the
// calibration data and writes the outcome back.
TEST_F(ShellTestModeTest, ResultMailboxIsPolledUntilAResultIsThere)
{
    Run([&] {
        cfw_test::PowerOn();
        stack_GetAutoCallStruct()->flag = 7;
        _SetAutoCallTimer(1500, CFW_SIM_0);
        EXPECT_EQ(stack_GetAutoCallStruct()->flag, 0u) << "the first timer clears the mailbox";
        (void)COS_Sleep(4000);
        EXPECT_EQ(stack_GetAutoCallStruct()->flag, 0u) << "no result yet: polled again";
        stack_GetAutoCallStruct()->flag = 1;
        EXPECT_TRUE(CFW_AutoCallResultAvail());
        (void)COS_Sleep(2000);
        EXPECT_EQ(stack_GetAutoCallStruct()->flag, 0x80000001u);
        EXPECT_FALSE(CFW_AutoCallResultAvail());
    });
}

TEST_F(ShellTestModeTest, NoCardWithEmergencyServiceArmsTheAutomaticCall)
{
    Run([&] {
        cfw_test::PowerOn();
        ASSERT_EQ(CFW_RegSysDefaultProc(CFW_ShellProc), ERR_SUCCESS);
        Arm(kEmergency);
        ToShell(EV_CFW_SIM_STATUS_IND, 17, 0);
        ToShell(EV_CFW_NW_REG_STATUS_IND, 3, 2);   // limited service: emergency calls possible
        ToShell(EV_CFW_NW_REG_STATUS_IND, 3, 2);
        std::vector<UINT8> classes;
        for (const COS_EVENT& ev : AppEvents(EV_CFW_INIT_IND)) { classes.push_back(static_cast<UINT8>(ev.nParam3 >> 8)); }
        EXPECT_EQ(classes, (std::vector<UINT8>{1, 128}));
        stack_GetAutoCallStruct()->flag = 1;   // the tool's result ends the polling
        (void)COS_Sleep(2000);
    });
}

// A call service that keeps refusing the test-mode call once held the framework task in a
// re-dial every 500 ms without end.
TEST_F(ShellTestModeTest, EmergencyRedialStopsAfterThreeAttempts)
{
    Run([&] {
        cfw_test::PowerOn();
        ASSERT_EQ(CFW_RegSysDefaultProc(CFW_ShellProc), ERR_SUCCESS);
        for (int failed = 0; failed < 5; ++failed) {
            ToShell(EV_CFW_CC_INITIATE_SPEECH_CALL_RSP, 0x10, 0xF0);
            (void)COS_Sleep(1000);   // past the re-dial's wait
        }
        EXPECT_EQ(shell::g_TestMode_AutoEMCDial[CFW_SIM_0], 1u);
        EXPECT_EQ(shell::g_TestMode_AutoEMCDialNum[CFW_SIM_0], CFW_SHELL_EMC_ATTEMPTS);
    });
}

}  // namespace
