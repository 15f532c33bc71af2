/*
 * Boots MM among recording neighbours and replaces the state lists of its two machines, so that an
 * event ends in RecordRun instead of MM's own transitions. RunMm frames a test: StartMm installs
 * the lists before the scenario, and FreeKept empties what MM still holds after it. In between,
 * the scenario posts messages and timers and reads the results with TakeRan, Take and WaitFor. The
 * machines point into file-wide tables, which StartMm fills anew for a run.
 */
#include "mm_harness.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "il_window.h"
#include "itf_il.h"
#include "mm_ctx.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_task.h"
#include "pmd_sim_double.h"
#include "sim/models/sim_if_model.h"
#include "sim_task.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxs_task_cfg.h"

namespace mm_test {

std::vector<Ran> g_ran;
std::function<u8()> g_onRun;
const char* g_fsmName;

namespace {

using task_bench::kRecorder;

constexpr sxs_TaskCfg_t kTasks[] = {
    sxs_StackTask(SXS_TASK_SIM, sim_TaskParse),       sxs_StackTask(SXS_TASK_RR, kRecorder<MM_RR_MBX>),
    sxs_StackTask(SXS_TASK_LLC, kRecorder<MM_LLC_MBX>), sxs_StackTask(SXS_TASK_MM, mm_TaskParse),
    sxs_StackTask(SXS_TASK_CC, kRecorder<MM_CC_MBX>),   sxs_StackTask(SXS_TASK_SS, kRecorder<MM_SS_MBX>),
    sxs_StackTask(SXS_TASK_SMS, kRecorder<MM_SMS_MBX>), sxs_StackTask(SXS_TASK_SM, kRecorder<MM_SM_MBX>),
    sxs_StackTask(SXS_TASK_SNDCP, kRecorder<MM_SND_MBX>), sxs_StackTask(SXS_TASK_API, kRecorder<MM_API_MBX>),
    sxs_StackTask(SXS_TASK_RLU, kRecorder<MM_RLU_MBX>),
};

template <const Fsm_t* Machines>
u8 RecordRun()
{
    const mm_Ctxt_t& ctx = *pMMCtx;
    g_fsmName = Machines[ctx.SimId].Name;
    // The hook runs before the entry is added, so g_ran seen from inside it ends with the previous
    // transition.
    const u8 next = g_onRun ? g_onRun() : 0;
    g_ran.push_back({Machines[ctx.SimId].Name, ctx.SimId, ctx.IEvtDsc->Name});
    return next;
}

std::vector<FsmEvtFunc_t> g_mmcRows, g_mmpRows;
std::array<FsmState_t, MMC_STATE_NB> g_mmcStates;
std::array<FsmState_t, MMP_STATE_NB> g_mmpStates;

void Install(std::vector<FsmEvtFunc_t>& rows, FsmFunc_t run, FsmState_t* states, u8 count, Fsm_t* machines)
{
    rows.clear();
    for (u16 i = 0; i < mm_InEvtNb; ++i) { rows.push_back({mm_InEvtList[i], run}); }
    // The row pointer is taken after the last push_back; growing the vector later would leave the
    // state pointing at freed memory. The rows stand in state 0 alone, the other states being
    // empty.
    states[0] = {"ANY", static_cast<u32>(rows.size()), rows.data(), nullptr, FSM_NEXT_ANY};
    for (u8 s = 1; s < count; ++s) { states[s] = {"STATE", 0, nullptr, nullptr, FSM_NEXT_ANY}; }
    for (u32 sim = 0; sim < MM_SIM_COUNT; ++sim) { machines[sim].StateList = states; }
}

void StartMm()
{
    // Gives the MM task time to set up its machines. The name checked next shows that it has, and
    // only then are the lists replaced.
    Sleep(1);
    EXPECT_NE(mmc_Fsm[1].Name, nullptr);
    Install(g_mmcRows, RecordRun<mmc_Fsm>, g_mmcStates.data(), MMC_STATE_NB, mmc_Fsm);
    Install(g_mmpRows, RecordRun<mmp_Fsm>, g_mmpStates.data(), MMP_STATE_NB, mmp_Fsm);
}

void Empty(u8 queue)
{
    while (sxr_QueueGetLoad(queue) != 0) {
        void* item = sxr_QueueRmvFirst(queue);
        _sxr_HFree(&item);
    }
}

// What MM keeps across events: freed so that the pools can be counted.
void FreeKept()
{
    for (mm_Ctxt_t& ctx : mmCtx) {
        if (ctx.IRadioMsg != nullptr) {
            // The data the decoded message refers to goes first, while the record that leads to it
            // still exists.
            FREE_TmmDl_Data(ctx.IRadioMsg);
            void* p = ctx.IRadioMsg;
            _sxr_HFree(&p);
            ctx.IRadioMsg = nullptr;
        }
        if (ctx.mmcCtx.InitialMsg != nullptr) {
            void* p = ctx.mmcCtx.InitialMsg;
            _sxr_HFree(&p);
            ctx.mmcCtx.InitialMsg = nullptr;
        }
        Empty(ctx.SavedMsgQ);
        Empty(ctx.LaiQ);
        Empty(ctx.mmpCtx.DataReqQ);
        // GmmWaitQ holds the queue number plus one, so that 0 can mean no queue: 4 stands for
        // queue 3.
        if (ctx.mmpCtx.GmmWaitQ != 0) { Empty(static_cast<u8>(ctx.mmpCtx.GmmWaitQ - 1)); }
    }
    Empty(mmDulCtx.SavedMsgQ);
}

}  // namespace

void RunMm(const std::function<void()>& scenario, std::vector<sim::SimCardDescription> cards)
{
    // Whatever an earlier test left is cleared here, before the boot, so a hook has to be set
    // inside the scenario; one set before RunMm is lost.
    g_ran.clear();
    g_onRun = nullptr;
    doubles::g_pmdSim = {};
    task_bench::RunOnNewChip({.stack = kTasks, .scenario = scenario, .before = StartMm, .after = FreeKept},
                             [&](sim::Chip& chip) {
                                 for (unsigned slot = 0; slot < cards.size(); ++slot) {
                                     chip.Model<sim::SimIfModel>().Insert(slot, cards[slot]);
                                 }
                             });
}

void Sleep(u32 ms) { task_bench::Sleep(ms); }

void Post(u8 mbx, u32 id, u32 sim, const Bytes& body) { task_bench::Post(mbx, id, sim, body); }

void PostTimer(u32 id, u32 sim) { task_bench::PostEvent(MM_MBX, {mm_TimerIdForSim(id, sim), 0, 0, 0}); }

Bytes Il(const Bytes& payload, u8 offset) { return il_BodyBytes({}, payload, offset); }

std::vector<Got> Take(u8 mbx) { return task_bench::Take(task_bench::ToMailbox(mbx)); }

std::vector<Ran> TakeRan()
{
    // Swapping leaves g_ran empty, so the next call returns only transitions taken since this one.
    std::vector<Ran> out;
    out.swap(g_ran);
    return out;
}

Got WaitFor(u32 id, u32 sim, u32 limitMs)
{
    return task_bench::WaitFor(task_bench::Message(id, sim), limitMs).value_or(Got{});
}

Bytes PayloadOf(const Got& g)
{
    // In the recorded body the end of the window is in octets 16 and 17, low octet first, its
    // offset in 18, and the data starts at 20. End 7 with offset 3 gives octets 23 to 26. A window
    // that is reversed or runs past the body yields an empty result.
    const u16 end = static_cast<u16>(g.At(16) | g.At(17) << 8);
    const u8 offset = g.At(18);
    if (end < offset || g.body.size() < 20u + end) { return {}; }
    return Bytes(g.body.begin() + 20 + offset, g.body.begin() + 20 + end);
}

void SetState(u32 sim, u8 csStateByte, u8 actif)
{
    mmc_Fsm[sim].CurState = csStateByte;
    mmCtx[sim].mmActif = actif;
}

sim::SimCardDescription Card(std::initializer_list<std::pair<std::string, std::string>> edits)
{
    std::string json = sim::DefaultSimCardJson();
    for (const auto& [from, to] : edits) {
        // Only the first occurrence is replaced. Text that is not found fails the test, and the
        // remaining edits are still applied.
        const size_t at = json.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) { json.replace(at, from.size(), to); }
    }
    sim::SimCardDescription d;
    std::string error;
    EXPECT_TRUE(sim::ParseSimCardDescription(json, d, error)) << error;
    return d;
}

// Each step needs the one before it, and a failed ASSERT returns from this function only: the
// calling scenario runs on unless it checks for a fatal failure.
void OpenCard(u32 slot, bool usim)
{
    Post(MM_SIM_MBX, SIM_RESET_REQ, slot, {MM_API_MBX, static_cast<u8>(usim)});
    ASSERT_EQ(WaitFor(SIM_RESET_CNF, slot).At(0), SIM_RESET_FIRST_TRY);
    if (usim) {
        Bytes select = {MM_API_MBX, 0xA0, 0x00, 0x00, 0x00, 0x87, 0x10, 0x02, 0xFF, 0x33,
                        0xFF, 0x01, 0x89, 0x06, 0x00, 0x00, 0xFF, 16,   0};
        Post(MM_SIM_MBX, SIM_SELECT_APPLICATION_REQ, slot, select);
        ASSERT_EQ(WaitFor(SIM_SELECT_APPLICATION_CNF, slot).At(0), 0x90);
    }
    // PIN 1 is sent as the digits 1234 filled up with 0xFF to eight octets.
    Post(MM_SIM_MBX, SIM_VERIFY_CHV_REQ, slot, {MM_API_MBX, 1, '1', '2', '3', '4', 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_EQ(WaitFor(SIM_VERIFY_CHV_CNF, slot).At(0), 0x90);
}

}  // namespace mm_test
