// The stack's start from the stack interface task down to layer 1, in the booted kernel: the
// real "API", "MM", "RR" and "Sim" tasks with a card in slot 0, recorders in place of layer 1,
// LAPDm and the other tasks. API_START_REQ posted to "API" reaches RR's PLMN machine through MM,
// whose search brings layer 1 L1_INIT_REQ for the bands and a power scan, and no message is
// left in a mailbox no task reads.
#include <gtest/gtest.h>

#include <algorithm>

#include "api_msg.h"
#include "api_task.h"
#include "itf_l1.h"
#include "mm_task.h"
#include "rr_plmn_fsm.h"
#include "rr_task.h"
#include "sim/models/sim_if_model.h"
#include "sim_task.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace {

using task_bench::kRecorder;

constexpr u8 kL1 = 2, kLap = 4, kCc = 6, kSs = 7, kSms = 8, kCfw = 11, kRlu = 12, kRld = 13, kLlc = 14, kSm = 15,
             kSnd = 16, kCb = 17;
constexpr u8 kBands = 0x4C;   // E-GSM and DCS 1800

constexpr sxs_TaskCfg_t kStack[] = {
    sxs_StackTask(SXS_TASK_L1, kRecorder<kL1>),      sxs_StackTask(SXS_TASK_SIM, sim_TaskParse),
    sxs_StackTask(SXS_TASK_LAPDM, kRecorder<kLap>),  sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
    sxs_StackTask(SXS_TASK_RLD, kRecorder<kRld>),    sxs_StackTask(SXS_TASK_RLU, kRecorder<kRlu>),
    sxs_StackTask(SXS_TASK_LLC, kRecorder<kLlc>),    sxs_StackTask(SXS_TASK_MM, mm_TaskParse),
    sxs_StackTask(SXS_TASK_CC, kRecorder<kCc>),      sxs_StackTask(SXS_TASK_SS, kRecorder<kSs>),
    sxs_StackTask(SXS_TASK_SMS, kRecorder<kSms>),    sxs_StackTask(SXS_TASK_CB, kRecorder<kCb>),
    sxs_StackTask(SXS_TASK_SM, kRecorder<kSm>),      sxs_StackTask(SXS_TASK_SNDCP, kRecorder<kSnd>),
    sxs_StackTask(SXS_TASK_API, api_TaskParse),      sxs_StackTask(SXS_TASK_CFW, kRecorder<kCfw>),
};

void Scenario()
{
    task_bench::Sleep(1);
    ASSERT_EQ(rri_PFsm[0].CurState & FSM_STATE_MASK, RRI_PNULL);
    task_bench::Post(API_MBX, API_START_REQ, 0, {kBands, 0x62, 0xF2, 0x10, 0});
    const auto init = task_bench::WaitFor(task_bench::Message(L1_INIT_REQ), 20000);
    ASSERT_TRUE(init.has_value()) << "layer 1 initialised for the search";
    EXPECT_EQ(init->At(0), kBands);
    EXPECT_NE(rri_PFsm[0].CurState & FSM_STATE_MASK, RRI_PNULL) << "RR's PLMN machine took the start";
    EXPECT_TRUE(task_bench::WaitFor(task_bench::Message(L1_POWER_REQ), 20000).has_value()) << "a power scan";
    for (u8 mbx = 0; mbx < SXS_NB_STATIC_MBX; ++mbx) {
        if (sxs_CmnTaskId[mbx] != SXS_NO_TASK_ID) { continue; }
        EXPECT_FALSE(sxr_SbxHot(mbx)) << "a message waits in mailbox " << unsigned{mbx} << ", which no task reads";
    }
}

}  // namespace

TEST(StackStart, ApiStartReachesRrsPlmnMachineThroughMmAndLayer1GetsTheSearch)
{
    task_bench::RunOnNewChip({.stack = kStack, .scenario = Scenario, .limit = sim::Seconds(120), .leakCheck = false},
                             [](sim::Chip& chip) { chip.Model<sim::SimIfModel>().Insert(0, sim::SimCardDescription{}); });
}
