/*
 * Puts the framework on top of cs_live's circuit-switched task table and loads a simulated card
 * for it. The table takes cs_live's entries in their own order, except that place 8 holds the
 * recording interface task and the framework's task is added last.
 */
#include "cfw_cs_live.h"

#include <gtest/gtest.h>

#include <string>

#include "cfw_task.h"
#include "sim/models/sim_card.h"
#include "sim/models/sim_if_model.h"

namespace cfw_cs_live {

const sxs_TaskCfg_t kStack[14] = {
    cs_live::kCsStack[0], cs_live::kCsStack[1], cs_live::kCsStack[2], cs_live::kCsStack[3], cs_live::kCsStack[4],
    cs_live::kCsStack[5], cs_live::kCsStack[6], cs_live::kCsStack[7],
    sxs_StackTask(SXS_TASK_API, cfw_on_stack::kApiTask),
    cs_live::kCsStack[9], cs_live::kCsStack[10], cs_live::kCsStack[11], cs_live::kCsStack[12],
    sxs_StackTask(SXS_TASK_CFW, cfw_TaskParse),
};

void InsertCard(const char* description, sim::Chip& chip, const std::string& imsi)
{
    sim::SimCardDescription card;
    std::string error;
    ASSERT_TRUE(sim::LoadSimCardDescription(description, card, error)) << error;
    for (sim::SimFile& f : card.files) {
        // An empty imsi keeps the description's own file.
        if (!imsi.empty() && f.fid == 0x6F07) { f.data = cs_live::ImsiFile(imsi); }
    }
    // Reached only with a loaded card, since the ASSERT above returns first.
    chip.Model<sim::SimIfModel>().Insert(0, card);
}

}  // namespace cfw_cs_live
