// The cell-broadcast selection read through the real stack interface and "Sim" tasks from the
// card model: before the PIN only the files anyone may read give something; once the start-up
// knows the card (a USIM) and has its PIN, the selection is read again from the USIM's files.
#include <gtest/gtest.h>

#include <vector>

#include "cfw_aom.h"
#include "cfw_cb.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_sim_core.h"
#include "sim/models/sim_if_model.h"
#include "sim_file_table.h"
#include "sim_stack_run.h"

namespace {

using sim_stack::WaitForCode;
using sim_stack::WaitUntil;

bool AppHas(UINT32 id)
{
    for (const COS_EVENT& ev : sim_stack::App()) {
        if (ev.nEventId == id) { return true; }
    }
    return false;
}

std::vector<UINT16> MidsOf(CFW_SIM_ID sim) { return {cbCtx[sim].Mid, cbCtx[sim].Mid + cbCtx[sim].MidNb}; }

TEST(CbStackTest, TheSelectionIsReadAgainFromTheUsimOnceItsPinIsTaken)
{
    sim::Board board;
    sim::Chip chip{board};
    sim::SimCardDescription card;
    std::string error;
    ASSERT_TRUE(sim::ParseSimCardDescription(sim::DefaultSimCardJson(), card, error)) << error;
    chip.Model<sim::SimIfModel>().Insert(0, card);
    std::vector<UINT16> beforePin;
    std::vector<UINT8> beforePinDcs;
    std::vector<COS_EVENT> results;
    const sim::RunResult r = sim_stack::Run(chip, [&] {
        sim_stack::PowerOnAsShell();
        ASSERT_TRUE(WaitForCode(CFW_SIM_AUTH_PIN1REQ));
        // The first chain runs behind the card's start: the identifiers need the PIN.
        ASSERT_TRUE(WaitUntil([] { return gCbReadFile[0].nSimIndex == CB_SIM_FILE_COUNT && cbCtx[0].DcsNb != 0; }));
        beforePin = MidsOf(CFW_SIM_0);
        beforePinDcs.assign(cbCtx[0].Dcs, cbCtx[0].Dcs + cbCtx[0].DcsNb);
        UINT8 pin[] = {'1', '2', '3', '4'};
        ASSERT_EQ(CFW_SimEnterAuthenticationEX(pin, 4, nullptr, 0, 1, 0x25, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_TRUE(WaitUntil([] { return AppHas(EV_CFW_SIM_ENTER_AUTH_RSP); }));
        ASSERT_EQ(CFW_SimInitStage1(CFW_SIM_0), ERR_SUCCESS);
        ASSERT_TRUE(WaitForCode(CFW_SIM_STATUS_STAGE1_DONE));
        ASSERT_EQ(CFW_SimInitStage3(CFW_SIM_0), ERR_SUCCESS);
        ASSERT_TRUE(WaitUntil([] { return cbCtx[0].MidNb == 3; }, 30000));
        ASSERT_EQ(CFW_CbSetReception(TRUE, CB_TYPE_MESSAGES, 0x40, CFW_SIM_0), ERR_SUCCESS);
        ASSERT_TRUE(WaitUntil([] { return AppHas(EV_CFW_CB_SET_RECEPTION_RSP); }));
        for (const COS_EVENT& ev : sim_stack::App()) {
            if (ev.nEventId == EV_CFW_CB_SET_RECEPTION_RSP) { results.push_back(ev); }
        }
    });
    EXPECT_NE(r.reason, sim::StopReason::Breakpoint) << r.message;
    EXPECT_EQ(CFW_GetAoCount(CFW_SIM_SRV_ID, CFW_SIM_1), 0u) << "the empty slot answered: its chain ended";
    EXPECT_TRUE(beforePin.empty()) << "identifiers the card would not give without the PIN";
    EXPECT_EQ(beforePinDcs, (std::vector<UINT8>{0x01})) << "EF LP and EF ELP (\"en\") need no PIN";
    EXPECT_TRUE(CFW_GetSimType(CFW_SIM_0));
    EXPECT_EQ(gCbReadFile[0].CbSimFileList[0], API_USIM_EF_CBMI);
    EXPECT_EQ(MidsOf(CFW_SIM_0), (std::vector<UINT16>{0x0032, 0x1100, 0x1000}));
    EXPECT_EQ(cbCtx[0].Mir[1], 0x03E7);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].nParam1, 1u);
    EXPECT_EQ(results[0].nParam2, 3u);
}

}  // namespace
