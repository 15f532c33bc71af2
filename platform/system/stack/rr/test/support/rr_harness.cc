#include "rr_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "api_task.h"
#include "il_window.h"
#include "itf_il.h"
#include "pmd_sim_double.h"
#include "rr_cell.h"
#include "rr_evt.h"
#include "rr_mm_sim.h"
#include "rr_task.h"
#include "sim/models/sim_if_model.h"
#include "sim_task.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"
#include "sxs_task_cfg.h"

namespace rr_test {

std::vector<Ran> g_ran;
std::set<u32> g_unhandled;
u32 g_saveOnce;
u32 g_retrieveOn;
std::function<void()> g_onRun;

namespace {

// As many states as the largest machine has, so that a test may put any machine in any state.
constexpr u8 kStates = 11;
bool g_saved;

using task_bench::kRecorder;

constexpr sxs_TaskCfg_t kTasks[] = {
    sxs_StackTask(SXS_TASK_L1, kRecorder<RR_L1_MBX>),   sxs_StackTask(SXS_TASK_SIM, sim_TaskParse),
    sxs_StackTask(SXS_TASK_LAPDM, kRecorder<RR_LAP_MBX>), sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
    sxs_StackTask(SXS_TASK_RLU, kRecorder<RR_RLU_MBX>), sxs_StackTask(SXS_TASK_MM, kRecorder<RR_MM_MBX>),
    sxs_StackTask(SXS_TASK_API, kRecorder<RR_API_MBX>), sxs_StackTask(SXS_TASK_CC, kRecorder<6>),
    sxs_StackTask(SXS_TASK_RLD, kRecorder<13>),
};

// Every transition of the recording machines.
u8 RecordRun()
{
    const rr_Data_t& ctx = *pRRCtx;
    const u32 id = ctx.IEvtDsc->Id;
    if (g_onRun) { g_onRun(); }
    if (id == g_saveOnce && !g_saved) {
        g_saved = true;
        return ctx.RecMsg != nullptr ? rr_TrsnSaveMsg() : rr_TrsnSaveEvt();
    }
    g_ran.push_back({ctx.Fsm->Name, ctx.IEvtDsc->Name, ctx.SimIndex, ctx.RecArfcn});
    pRRCtx->KeepMsg = FALSE;   // nothing is stored: what a real machine would keep is freed
    return id == g_retrieveOn ? static_cast<u8>(2 | FSM_RETRIEVE) : u8{0};
}

std::vector<FsmEvtFunc_t> g_transitions;
std::array<FsmState_t, kStates> g_states;

}  // namespace

void InstallMachines()
{
    g_transitions.clear();
    const InEvtDsc_t* classified[] = {&rr_ClsTchLoopEvt, &rr_OpnTchLoopEvt, &rr_DaiTestEvt, &mac_L1PDchIndEvt,
                                      &mac_L1PBcchIndEvt};
    for (const InEvtDsc_t* d : classified) { g_transitions.push_back({d, RecordRun}); }
    for (u16 i = 0; i < rr_InEvtNb; ++i) {
        if (g_unhandled.count(rr_InEvtList[i]->Id) == 0) { g_transitions.push_back({rr_InEvtList[i], RecordRun}); }
    }
    g_states[0] = {"ANY", static_cast<u32>(g_transitions.size()), g_transitions.data(), nullptr, FSM_NEXT_ANY};
    for (u8 s = 1; s < kStates; ++s) { g_states[s] = {"STATE", 0, nullptr, nullptr, FSM_NEXT_ANY}; }
    for (Fsm_t* fsms : {rrd_Fsm, rri_CFsm, rri_PFsm}) {
        for (u32 sim = 0; sim < RR_SIM_COUNT; ++sim) {
            fsms[sim].StateList = g_states.data();
            fsms[sim].StateNb = kStates;
        }
    }
}

namespace {

// RR starts, and its machines become the recording ones.
void StartRr()
{
    Sleep(1);
    EXPECT_NE(rrd_Fsm[1].Name, nullptr);
    InstallMachines();
}

// The cell records a scenario made are freed before the blocks are counted.
void FreeCells()
{
    for (rr_Data_t& ctx : rr_Data) {
        for (rr_Cell_t*& cell : ctx.Rri.ScanCell) {
            if (cell != nullptr) { rri_FreeCell(cell); }
            cell = nullptr;
        }
    }
}

}  // namespace

void RunRr(const std::function<void()>& scenario, std::vector<sim::SimCardDescription> cards, bool leakCheck)
{
    g_ran.clear();
    g_unhandled.clear();
    api_GsmstackStarted = 0;   // set again by the task's start
    g_saveOnce = g_retrieveOn = 0xFFFFFFFFu;   // no event (identifier 0 is a test message)
    g_saved = false;
    g_onRun = nullptr;
    doubles::g_pmdSim = {};
    // MM's reading of the SIMs outlives a run (MM's task does not run here): a test SIM a scenario
    // wrote must not make the next scenario's access a test SIM's.
    ResetMmSims();
    task_bench::RunOnNewChip({.stack = kTasks, .scenario = scenario, .leakCheck = leakCheck, .before = StartRr,
                              .after = FreeCells},
                             [&](sim::Chip& chip) {
                                 for (unsigned slot = 0; slot < cards.size(); ++slot) {
                                     chip.Model<sim::SimIfModel>().Insert(slot, cards[slot]);
                                 }
                             });
}

void AddCells(std::initializer_list<u16> arfcns)
{
    for (rr_Data_t& ctx : rr_Data) {
        u8 slot = 0;
        for (u16 arfcn : arfcns) { ctx.Rri.ScanCell[slot++] = rri_NewCell(FALSE, arfcn, 60, 255, TRUE); }
    }
}

void Sleep(u32 ms) { task_bench::Sleep(ms); }

void Post(u8 mbx, u32 id, u32 sim, const Bytes& body) { task_bench::Post(mbx, id, sim, body); }

Bytes Il(const Bytes& header, const Bytes& payload, u8 offset) { return il_BodyBytes(header, payload, offset); }

void PostTimer(u32 id, u32 data) { task_bench::PostEvent(RR_TASK_MBX, {id, data, 0, 0}); }

std::vector<Got> Take(u8 mbx) { return task_bench::Take(task_bench::ToMailbox(mbx)); }

std::vector<Ran> TakeRan()
{
    std::vector<Ran> out;
    out.swap(g_ran);
    return out;
}

Got WaitFor(u32 id, u32 sim, u32 limitMs)
{
    return task_bench::WaitFor(task_bench::Message(id, sim), limitMs).value_or(Got{});
}

}  // namespace rr_test
