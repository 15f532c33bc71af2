// The communication mode while the protocol stack is not available: an enable runs as a disable.
// The stack customisation always answers that it is available; this program replaces its answer at
// link time (-Wl,--wrap=sxs_ProtoStackAvail) with the one a build without the stack would give.
#include "api_sim.h"
#include "cfw_events.h"
#include "cfw_nw.h"
#include "cfw_sim.h"
#include "cfw_task.h"
#include "nw_script.h"

extern "C" BOOL __wrap_sxs_ProtoStackAvail(void)
{
    return FALSE;
}

namespace {

using namespace cfw_test;
using namespace nw_test;
using NwStackUnavailableTest = NwTest;

TEST_F(NwStackUnavailableTest, EnablingDeregistersAndClosesTheSimAsADisableDoes)
{
    Run([] {
        Register();
        // A card opened towards the stack, which the disable closes.
        CFW_SetSimStatus(CFW_SIM_0, CFW_SIM_NORMAL);
        CFW_SetSimOCStatus(CFW_SIM_0, CFW_SIM_OC_OPEN);
        Api().On(API_STOP_REQ, {{API_STOP_CNF}});
        ASSERT_EQ(CFW_SetComm(CFW_ENABLE_COMM, 0, 63, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(Sent(API_STOP_REQ).size(), 1u);
        EXPECT_EQ(Sent(API_SIM_CLOSE_IND).size(), 1u);
        EXPECT_EQ(Sent(API_START_REQ).size(), 1u) << "only the power-on's start";
        EXPECT_TRUE(Sent(API_SIM_OPEN_IND).empty());
        CFW_COMM_MODE stored = CFW_ENABLE_COMM;
        EXPECT_EQ(CFW_CfgNwGetFM(&stored, CFW_SIM_0), ERR_SUCCESS);
        EXPECT_EQ(stored, CFW_DISABLE_COMM) << "the mode that ran is the one kept";
    });
    const auto results = AppEvents(EV_CFW_SET_COMM_RSP);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].p1, 0u);
    EXPECT_EQ(results[0].uti, 63);
    EXPECT_EQ(results[0].type, 0);
}

}  // namespace
