// The cell-information test when the kernel has no message memory for a report request or its
// stop. The kernel's pool stops the chip when it runs dry, so this program puts a link-time double
// in front of the framework's message allocation (-Wl,--wrap) that refuses the one the test names.
#include <gtest/gtest.h>

#include <vector>

#include "cfw_events.h"
#include "cfw_fixture.h"
#include "cfw_stack_msgs.h"
#include "emod_internal.h"

namespace {

// The allocation to refuse, counted from 1 from the time it is set; 0 refuses none.
UINT32 g_refuseNth = 0;

}  // namespace

extern "C" PVOID __real_CFW_MemAllocMessageStructure(UINT16 nSize);

extern "C" PVOID __wrap_CFW_MemAllocMessageStructure(UINT16 nSize)
{
    if (g_refuseNth != 0 && --g_refuseNth == 0) { return nullptr; }
    return __real_CFW_MemAllocMessageStructure(nSize);
}

namespace {

using cfw_test::Stack;

class EmodNoMemoryTest : public cfw_test::CfwTest {};

// A request without message memory ends the start as the requester can see: 1151 {16, 0, 0xF0}
// and no test left behind, whichever report's request it was.
TEST_F(EmodNoMemoryTest, ARequestWithoutMessageMemoryTellsTheRequesterAndLeavesNoTest)
{
    struct Case {
        const char* name;
        CFW_TSM_FUNCTION_SELECT select;
        UINT32 refused;                 // which request's allocation is refused
        std::vector<UINT32> sent;       // the requests that went out
    };
    const Case cases[] = {
        {"serving cell", {TRUE, FALSE}, 1, {}},
        {"neighbours", {FALSE, TRUE}, 1, {}},
        // The serving cell's reports, already asked for, are stopped again.
        {"neighbours after the serving cell", {TRUE, TRUE}, 2, {API_CURCELL_INFO_REQ, API_CURCELL_INFO_REQ}},
    };
    Run([&] {
        cfw_test::PowerOn();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Stack().clear();
            cfw_test::App().clear();
            CFW_TSM_FUNCTION_SELECT select = c.select;
            g_refuseNth = c.refused;
            ASSERT_EQ(CFW_EmodOutfieldTestStart(&select, 0x30, CFW_SIM_0), ERR_SUCCESS);
            EXPECT_EQ(g_refuseNth, 0u) << "the refusal was reached";
            g_refuseNth = 0;
            std::vector<UINT32> sent;
            for (const auto& m : Stack()) { sent.push_back(m.id); }
            EXPECT_EQ(sent, c.sent);
            const auto& app = cfw_test::App();
            ASSERT_EQ(app.size(), 1u);
            EXPECT_EQ(app[0].nEventId, EV_CFW_TSM_INFO_IND);
            EXPECT_EQ(app[0].nParam1, ERR_CFW_NOT_ENOUGH_MEMORY);
            EXPECT_EQ(app[0].nParam2, 0u);
            EXPECT_EQ(app[0].nParam3 >> 16, 0x30u) << "the requester's UTI";
            EXPECT_EQ((app[0].nParam3 >> 8) & 0xFF, 0xF0u);
            EXPECT_EQ(CFW_GetAoCount(CFW_EMOD_SRV_ID, CFW_SIM_0), 0);
            EXPECT_EQ(CFW_EmodOutfieldTestEnd(0x30, CFW_SIM_0), ERR_CFW_NOT_FOUND);
        }
    });
}

// An end whose stop request finds no memory changes nothing: the test keeps running and the
// requester may end it again.
TEST_F(EmodNoMemoryTest, AnEndWithoutMessageMemoryLeavesTheTestToBeEndedAgain)
{
    Run([] {
        cfw_test::PowerOn();
        CFW_TSM_FUNCTION_SELECT both{TRUE, TRUE};
        ASSERT_EQ(CFW_EmodOutfieldTestStart(&both, 0x30, CFW_SIM_0), ERR_SUCCESS);
        for (const UINT32 refused : {1u, 2u}) {   // the serving cell's stop, the neighbours'
            SCOPED_TRACE(refused);
            cfw_test::App().clear();
            g_refuseNth = refused;
            EXPECT_EQ(CFW_EmodOutfieldTestEnd(0x31, CFW_SIM_0), ERR_CFW_NOT_ENOUGH_MEMORY);
            g_refuseNth = 0;
            EXPECT_TRUE(cfw_test::App().empty());
            EXPECT_EQ(CFW_GetAoCount(CFW_EMOD_SRV_ID, CFW_SIM_0), 1);
        }
        Stack().clear();
        ASSERT_EQ(CFW_EmodOutfieldTestEnd(0x31, CFW_SIM_0), ERR_SUCCESS);
        std::vector<std::pair<UINT32, UINT8>> stops;
        for (const auto& m : Stack()) { stops.emplace_back(m.id, m.body.at(0)); }
        EXPECT_EQ(stops, (std::vector<std::pair<UINT32, UINT8>>{{API_CURCELL_INFO_REQ, 0}, {API_ADJCELL_INFO_REQ, 0}}));
        const auto& app = cfw_test::App();
        ASSERT_EQ(app.size(), 1u);
        EXPECT_EQ(app[0].nEventId, EV_CFW_TSM_STOP_RSP);
        EXPECT_EQ(app[0].nParam1, ERR_SUCCESS);
        EXPECT_EQ(app[0].nParam3 >> 16, 0x31u);
        EXPECT_EQ(CFW_GetAoCount(CFW_EMOD_SRV_ID, CFW_SIM_0), 0);
    });
}

}  // namespace
