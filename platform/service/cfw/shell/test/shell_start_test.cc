// The power-on shell conducting a card's start over the SIM service and the scripted card, with
// doubles of the SMS calls: the order of the steps and the milestone reports the application gets.
#include <gtest/gtest.h>

#include "api_sim.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_cfg.h"
#include "cfw_nv.h"
#include "cfw_nw.h"
#include "cfw_task.h"
#include "cfw_shell.h"
#include "sim_script.h"

namespace {

using namespace sim_test;

struct Init {
    UINT8 cls;
    UINT32 p1, p2;
    bool operator==(const Init&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Init& r)
{
    return os << "{class " << unsigned(r.cls) << ", 0x" << std::hex << r.p1 << ", 0x" << r.p2 << std::dec << "}";
}

std::vector<Init> Reports()
{
    std::vector<Init> out;
    for (const COS_EVENT& ev : AppEvents(EV_CFW_INIT_IND)) {
        EXPECT_EQ(ev.nParam3 >> 16, 0u) << "the reports go to the application's UTI";
        out.push_back({static_cast<UINT8>(ev.nParam3 >> 8), ev.nParam1, ev.nParam2});
    }
    return out;
}

// An event for the shell (UTI 0x100), delivered at the end of the framework's next pass.
void ToShell(UINT32 id, UINT32 p1, UINT32 p2, UINT8 type, CFW_SIM_ID sim = CFW_SIM_0)
{
    ASSERT_EQ(CFW_PostNotifyEvent(id, p1, p2, CFW_TRANS_ID(CFW_SHELL_UTI, sim), type), ERR_SUCCESS);
    cfw_test::FromStack(0, sim);
}

class ShellStartTest : public cfw_test::CfwTest {
protected:
    void SetUp() override
    {
        CfwTest::SetUp();
        cfw_ShellForgetStart();
    }
    void PowerOnWithShell()
    {
        // The NV record is loaded before the framework starts, as at the module's bring-up.
        ASSERT_EQ(NV_Init(), 0);
        cfw_test::PowerOn();
        ASSERT_EQ(CFW_RegSysDefaultProc(CFW_ShellProc), ERR_SUCCESS);
    }
};

TEST_F(ShellStartTest, NormalCardStartsInOrderAndReportsEachMilestoneOnce)
{
    Run([&] {
        ScriptedCard card = GsmCard(false);
        PowerOnWithShell();
        card.Drive();   // the start the framework's power-on began, up to the toolkit's profile
        ASSERT_FALSE(card.Sent(API_SIM_TERMINALPROFILE_REQ).empty()) << "the card has a toolkit";
        // A toolkit with nothing to do: the activation ends (51) and stage 3 follows.
        cfw_test::FromStack(API_SIM_TERMINALPROFILE_CNF, CFW_SIM_0, {0x90, 0x00});
        card.Drive();
        // PIN state, files with the IMSI read, the SIM's messages (the scripted card has no EF SMS:
        // the count fails), end of start.
        const auto reports = Reports();
        ASSERT_GE(reports.size(), 4u);
        EXPECT_EQ(reports.front().cls, 2);
        EXPECT_EQ(reports.front().p1, 32u);
        EXPECT_EQ(reports[reports.size() - 3].cls, 8);
        EXPECT_EQ(reports[reports.size() - 3].p1 & 0x8C0u, 0x800u);
        EXPECT_EQ(reports[reports.size() - 2], (Init{16, 1, 0}));
        EXPECT_EQ(reports.back(), (Init{32, 0, 0}));
        EXPECT_GE(card.Sent(API_SIM_OPEN_IND).size(), 1u);
        EXPECT_EQ(CFW_GetSimOpenStatus(CFW_SIM_0), 2u);

        // Only the first registration report after the open gives class 64.
        cfw_test::App().clear();
        ToShell(EV_CFW_NW_REG_STATUS_IND, 1, 0, 2);
        ToShell(EV_CFW_NW_REG_STATUS_IND, 5, 0, 2);
        EXPECT_EQ(Reports(), (std::vector<Init>{{64, 2, 0}}));
    });
}

TEST_F(ShellStartTest, CardReadyOpensTheSimOnlyWithCommunicationOnAndGoesOnEither)
{
    const struct { UINT8 mode; size_t opens; } cases[] = {{CFW_ENABLE_COMM, 1}, {CFW_DISABLE_COMM, 0}};
    Run([&] {
        PowerOnWithShell();
        for (const auto& c : cases) {
            cfw_ShellForgetStart();
            ASSERT_EQ(CFW_CfgNwSetFM(c.mode, CFW_SIM_0), ERR_SUCCESS);
            CFW_SetSimOCStatus(CFW_SIM_0, CFW_SIM_OC_IDLE);
            const size_t opens = cfw_test::Sent(API_SIM_OPEN_IND).size();
            cfw_test::App().clear();
            ToShell(EV_CFW_SIM_STATUS_IND, 27, 0, 0);
            EXPECT_EQ(cfw_test::Sent(API_SIM_OPEN_IND).size() - opens, c.opens) << "mode " << unsigned(c.mode);
            // The IMSI's answer is reported (class 8) in either mode.
            ToShell(EV_CFW_SIM_GET_PROVIDER_ID_RSP, 0, 0, 0xF0);
            const auto reports = Reports();
            ASSERT_FALSE(reports.empty()) << "mode " << unsigned(c.mode);
            EXPECT_EQ(reports.front().cls, 8) << "mode " << unsigned(c.mode);
        }
    });
}

// A restart of the chip begins every SIM's start afresh: the card's start in the next one goes
// through the IMSI and the SIM's messages to its end (class 32), as after a power-on.
TEST_F(ShellStartTest, AChipRestartTakesTheNextStartToItsEnd)
{
    for (int start = 0; start < 2; ++start) {
        Run([&] {
            ScriptedCard card = GsmCard(false);
            cfw_test::App().clear();
            PowerOnWithShell();
            card.Drive();
            cfw_test::FromStack(API_SIM_TERMINALPROFILE_CNF, CFW_SIM_0, {0x90, 0x00});
            card.Drive();
            const auto reports = Reports();
            ASSERT_FALSE(reports.empty()) << "start " << start;
            EXPECT_EQ(reports.back(), (Init{32, 0, 0})) << "start " << start;
        });
    }
}

// The first registration report after the open, by network status.
TEST_F(ShellStartTest, FirstRegistrationReportMapsTheStatus)
{
    const struct { UINT32 status, param; } cases[] = {{1, 2}, {5, 3}, {3, 5}, {2, 4}, {0, 4}};
    for (const auto& c : cases) {
        Run([&] {
            PowerOnWithShell();
            cfw_ShellForgetStart();
            ToShell(EV_CFW_SIM_STATUS_IND, 27, 0, 0);
            cfw_test::App().clear();
            ToShell(EV_CFW_NW_REG_STATUS_IND, c.status, 0, 2);
            EXPECT_EQ(Reports(), (std::vector<Init>{{64, c.param, 0}})) << "status " << c.status;
            (void)CFW_ShellControl(CFW_CONTROL_CMD_POWER_OFF);
        });
    }
}

TEST_F(ShellStartTest, SimCodesGiveTheirReports)
{
    Run([&] {
        PowerOnWithShell();
        ToShell(EV_CFW_SIM_STATUS_IND, 2, 0x3333, 0);      // PIN1 required
        ToShell(EV_CFW_SIM_STATUS_IND, 16, 0, 0);          // no memory in stage 1
        ToShell(EV_CFW_SIM_STATUS_IND, 24, 0, 0);          // mandatory file missing
        ToShell(EV_CFW_SIM_STATUS_IND, 17, 0, 0);          // no card: flags cleared
        ToShell(EV_CFW_SIM_STATUS_IND, 28, 0, 0);          // removed
        EXPECT_EQ(Reports(), (std::vector<Init>{{2, 8, 0x3333}, {129, 0, 0}, {8, 0x100, 0}, {1, 0, 0}, {130, 0, 0}}));
        EXPECT_EQ(g_SimInit1Status[0] | g_SimInit3Status[0], 0u);
    });
}

TEST_F(ShellStartTest, BlockedPinClosesTheSimForTheStack)
{
    const struct { UINT32 id, p1, p2; size_t closes; } cases[] = {
        {EV_CFW_SIM_CHANGE_PWD_RSP, 0x63C0, 1, 1},
        {EV_CFW_SIM_CHANGE_PWD_RSP, 0x63C0, 0, 0},
        {EV_CFW_SIM_SET_FACILITY_LOCK_RSP, 0x9840, 0, 1},
        {EV_CFW_SIM_SET_FACILITY_LOCK_RSP, 0x6300, 0, 0},
    };
    Run([&] {
        PowerOnWithShell();
        ToShell(EV_CFW_SIM_STATUS_IND, 27, 0, 0);   // opened to the stack
        for (const auto& c : cases) {
            CFW_SetSimOCStatus(CFW_SIM_0, CFW_SIM_OC_OPEN);
            const size_t before = cfw_test::Sent(API_SIM_CLOSE_IND).size();
            ToShell(c.id, c.p1, c.p2, 0);
            EXPECT_EQ(cfw_test::Sent(API_SIM_CLOSE_IND).size() - before, c.closes) << c.id << " 0x" << std::hex << c.p1;
        }
    });
}

TEST_F(ShellStartTest, SmsServiceStatusAndDeregistrationReachTheApplication)
{
    Run([&] {
        PowerOnWithShell();
        ToShell(EV_CFW_SIM_GET_SMS_TOTAL_NUM_RSP, 12, 0, 0);
        ToShell(EV_CFW_SRV_STATUS_IND, 0, 0, 17);
        ToShell(EV_CFW_SRV_STATUS_IND, 0, 0, 33);
        EXPECT_EQ(Reports(), (std::vector<Init>{{16, 0, 0x0032000C}, {32, 0, 0}, {16, 1, 0}, {32, 0, 0}, {32, 1, 0}}));
        ToShell(EV_CFW_NW_DEREGISTER_RSP, 0, 0, 0);
        ToShell(EV_CFW_NW_DEREGISTER_RSP, 0x1234, 0, 0xF0);
        const auto ind = AppEvents(EV_CFW_NW_DEREGISTER_IND);
        ASSERT_EQ(ind.size(), 2u);
        EXPECT_EQ(ind[0].nParam2, 0u);
        EXPECT_EQ(ind[1].nParam2, 0x1234u);
        EXPECT_EQ((ind[1].nParam3 >> 8) & 0xFF, 0xF0u);
    });
}

}  // namespace
