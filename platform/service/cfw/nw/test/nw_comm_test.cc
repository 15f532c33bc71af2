// The communication mode: disabling deregisters and closes the SIM towards the stack, enabling
// starts the stack and opens the SIM again, the NV record keeps the mode when asked; and the
// power-off detach of both SIMs from another task.
#include <algorithm>

#include "api_sim.h"
#include "cfw_events.h"
#include "cfw_nw.h"
#include "cfw_sat.h"
#include "cfw_sim.h"
#include "cfw_task.h"
#include "nw_script.h"

namespace {

using namespace cfw_test;
using namespace nw_test;
using nw::StaticRecord;
using nw::StopDetaches;
using nw::StopDetachesOf;
using NwCommTest = NwTest;

CFW_COMM_MODE StoredMode(CFW_SIM_ID sim)
{
    CFW_COMM_MODE mode = 9;
    EXPECT_EQ(CFW_CfgNwGetFM(&mode, sim), ERR_SUCCESS);
    return mode;
}

// A card that answered and was opened towards the stack, with `left` PIN1 attempts.
void Pin1Left(UINT8 left)
{
    CFW_SetSimStatus(CFW_SIM_0, CFW_SIM_NORMAL);
    CFW_SetSimOCStatus(CFW_SIM_0, CFW_SIM_OC_OPEN);
    SIM_CHV_PARAM* chv = nullptr;
    ASSERT_EQ(CFW_CfgSimGetChvParam(&chv, CFW_SIM_0), ERR_SUCCESS);
    chv->nPin1Status = 0;
    chv->nPin1Remain = left;
}

std::vector<std::vector<UINT32>> CommResults()
{
    std::vector<std::vector<UINT32>> out;
    for (const Ev& e : AppEvents(EV_CFW_SET_COMM_RSP)) { out.push_back({e.p1, e.p2, e.uti, e.type}); }
    return out;
}

TEST_F(NwCommTest, AModeOtherThanOnOrOffIsRefused)
{
    Run([] {
        StartNetwork();
        EXPECT_EQ(CFW_SetComm(CFW_CHECK_COMM, 0, 60, CFW_SIM_0), ERR_CFW_INVALID_PARAMETER);
        EXPECT_EQ(CFW_SetComm(CFW_ENABLE_COMM, 0, 60, 2), ERR_CFW_INVALID_PARAMETER);
    });
    EXPECT_TRUE(CommResults().empty());
}

// Off with the storage flag 1 (NV keeps on), on again, then off with 0 (NV stores off).
TEST_F(NwCommTest, DisablingDeregistersAndClosesTheSimAndEnablingStartsAndOpensIt)
{
    Run([] {
        Register();
        Pin1Left(3);
        Api().On(API_STOP_REQ, {{API_STOP_CNF}});
        ASSERT_EQ(CFW_SetComm(CFW_DISABLE_COMM, 1, 60, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(Sent(API_STOP_REQ).size(), 1u);
        EXPECT_EQ(Sent(API_SIM_CLOSE_IND).size(), 1u);
        EXPECT_EQ(StoredMode(CFW_SIM_0), CFW_ENABLE_COMM);
        EXPECT_TRUE(AppEvents(EV_CFW_NW_DEREGISTER_RSP).empty()) << "the deregistration's result is the procedure's";
        ASSERT_EQ(ShellEvents(EV_CFW_NW_REG_STATUS_IND).size(), 2u);
        EXPECT_EQ(ShellEvents(EV_CFW_NW_REG_STATUS_IND)[1].p1, 0u);

        ASSERT_EQ(CFW_SetComm(CFW_ENABLE_COMM, 1, 61, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(Sent(API_START_REQ).size(), 2u);
        EXPECT_EQ(Sent(API_SIM_OPEN_IND).size(), 1u);
        FromStack(API_NW_CSREGSTATUS_IND, CFW_SIM_0, Cs(1));

        ASSERT_EQ(CFW_SetComm(CFW_DISABLE_COMM, 0, 62, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(StoredMode(CFW_SIM_0), CFW_DISABLE_COMM);
    });
    EXPECT_EQ(CommResults(), (std::vector<std::vector<UINT32>>{{0, 1, 60, 0}, {1, 1, 61, 0}, {0, 0, 62, 0}}));
    const auto reg = AppEvents(EV_CFW_NW_REG_STATUS_IND);
    EXPECT_EQ(std::count_if(reg.begin(), reg.end(), [](const Ev& e) { return e.type == 2 && e.p1 == 0; }), 2);
}

TEST_F(NwCommTest, EnablingWithPin1BlockedAnswersTwiceAndOpensNothing)
{
    Run([] {
        StartNetwork();
        Pin1Left(0);
        ASSERT_EQ(CFW_SetComm(CFW_ENABLE_COMM, 0, 63, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(StoredMode(CFW_SIM_0), CFW_ENABLE_COMM);
    });
    EXPECT_EQ(CommResults(), (std::vector<std::vector<UINT32>>{{1, 0, 63, 0}, {0, 0, 63, 0}}));
    EXPECT_TRUE(Sent(API_SIM_OPEN_IND).empty());
}

TEST_F(NwCommTest, EnablingForTheToolkitsRefreshTellsTheApplicationNothing)
{
    Run([] {
        StartNetwork();
        Pin1Left(3);
        gSatFreshComm[CFW_SIM_0] = 2;
        CFW_SetSimOCStatus(CFW_SIM_0, CFW_SIM_OC_CLOSE);
        ASSERT_EQ(CFW_SetComm(CFW_ENABLE_COMM, 1, 64, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(Sent(API_SIM_OPEN_IND).size(), 1u);
    });
    EXPECT_TRUE(CommResults().empty());
}

// The stack interface refuses the SIM's close: the procedure ends at once, and the result still
// carries the values its record held.
TEST_F(NwCommTest, AFailedCloseStillReportsTheDeregistrationWithTheRequestsValues)
{
    Run([] {
        Register();
        ASSERT_EQ(CFW_SetComm(CFW_DISABLE_COMM, 1, 65, CFW_SIM_0), ERR_SUCCESS);
        CFW_SetSimOCStatus(CFW_SIM_0, CFW_SIM_OC_ERROR);
        FromStack(API_STOP_CNF, CFW_SIM_0);
        EXPECT_EQ(CFW_GetAoCount(CFW_APP_SRV_ID, CFW_SIM_0), 0);
    });
    EXPECT_TRUE(Sent(API_SIM_CLOSE_IND).empty());
    EXPECT_EQ(CommResults(), (std::vector<std::vector<UINT32>>{{0, 1, 65, 0}}));
}

TEST_F(NwCommTest, ThePowerOffDetachWaitsForTheStacksStopOfEachSimWhoseCommunicationIsOn)
{
    struct Case { CFW_COMM_MODE sim0, sim1; bool answered; size_t stops; UINT32 atMostMs; };
    const Case kCases[] = {
        {CFW_ENABLE_COMM, CFW_DISABLE_COMM, true, 1, 100},
        {CFW_ENABLE_COMM, CFW_DISABLE_COMM, false, 1, 5200},    // gives up after 50 looks
        {CFW_DISABLE_COMM, CFW_DISABLE_COMM, true, 0, 0},       // nothing to stop: at once
        // The board has no slot for SIM 1: its stack never started, whatever NV holds.
        {CFW_ENABLE_COMM, CFW_ENABLE_COMM, false, 1, 5200},
    };
    for (const Case& c : kCases) {
        Stack().clear();
        UINT32 took = 0;
        Run([&] {
            StartNetwork();
            ASSERT_EQ(CFW_CfgNwSetFM(c.sim0, CFW_SIM_0), ERR_SUCCESS);
            ASSERT_EQ(CFW_CfgNwSetFM(c.sim1, CFW_SIM_1), ERR_SUCCESS);
            if (c.answered) { Api().On(API_STOP_REQ, {{API_STOP_CNF}}); }
            const UINT32 start = COS_GetTickCount();
            EXPECT_EQ(CFW_NwDeRegisterEX(), ERR_SUCCESS);
            took = (COS_GetTickCount() - start) * 1000 / 16384;
        });
        const auto stops = Sent(API_STOP_REQ);
        ASSERT_EQ(stops.size(), c.stops) << c.answered;
        if (!stops.empty()) { EXPECT_EQ(stops[0].body, std::vector<UINT8>{1}) << "a power-off stop"; }
        EXPECT_LE(took, c.atMostMs) << c.answered;
        Api().Clear();
    }
}

// The switch-off's trace says "deattch success" only when the stack's stop confirmation says
// each detach it owed went out; a stop that came in time without them says so instead.
TEST_F(NwCommTest, ThePowerOffTellsWhetherTheDetachesWentOut)
{
    struct Case { const char* what; std::vector<UINT8> body; StopDetaches result; };
    const Case kCases[] = {
        {"both sent", {API_DETACH_SENT, API_DETACH_SENT}, StopDetaches::kSent},
        {"GPRS acknowledged, no IMSI detach owed", {API_DETACH_NONE, API_DETACH_ACKED}, StopDetaches::kSent},
        {"the IMSI detach not sent", {API_DETACH_NOT_SENT, API_DETACH_SENT}, StopDetaches::kNotSent},
        {"the GPRS detach not sent", {API_DETACH_SENT, API_DETACH_NOT_SENT}, StopDetaches::kNotSent},
        {"registered nowhere", {API_DETACH_NONE, API_DETACH_NONE}, StopDetaches::kNothingOwed},
        {"a confirmation without a body", {}, StopDetaches::kUnknown},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Stack().clear();
        StopDetaches result = StopDetaches::kUnknown;
        Run([&] {
            StartNetwork();
            ASSERT_EQ(CFW_CfgNwSetFM(CFW_ENABLE_COMM, CFW_SIM_0), ERR_SUCCESS);
            Api().On(API_STOP_REQ, {{API_STOP_CNF, c.body}});
            EXPECT_EQ(CFW_NwDeRegisterEX(), ERR_SUCCESS);
            ASSERT_NE(StaticRecord(CFW_SIM_0), nullptr);
            EXPECT_TRUE(StaticRecord(CFW_SIM_0)->bPowerOff);
            result = StopDetachesOf(*StaticRecord(CFW_SIM_0));
        });
        EXPECT_EQ(result, c.result);
        Api().Clear();
    }
}

}  // namespace
