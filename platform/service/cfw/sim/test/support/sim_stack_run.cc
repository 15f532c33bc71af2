/*
 * Runs a test scenario as a task beside the framework, API and Sim tasks on a simulated kernel.
 * Run clears the recorders and the state of an earlier run, then starts the tasks, the requester
 * last, which calls the scenario through g_scenario. The scenario uses PowerOnAsShell to start the
 * framework and record its events, and waits on them with WaitUntil or WaitForCode. Shell() and
 * App() keep their events after Run returns, until the next Run.
 */
#include "sim_stack_run.h"

#include <algorithm>

#include "api_task.h"
#include "cfw_aom.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_shell.h"
#include "cfw_task.h"
#include "pmd_sim_double.h"
#include "sim_kernel.h"
#include "sim_task.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"
#include "tgt_image.h"

// The board's image record, which nothing in these runs reads: the chip is started by the
// kernel harness, not by the boot and the target's registration.
constinit const TGT_IMAGE_T g_tgtImage{};

namespace sim_stack {
namespace {

// Mailboxes claimed before the first task starts and never given back, so a later request cannot
// be handed one of them.
constexpr UINT8 kStaticMailboxes = 40;

// Borrowed from Run's caller, whose function must outlive the run; the start lambda captures
// nothing, so the scenario travels through this pointer.
const std::function<void()>* g_scenario;

UINT32 RecordShell(CFW_EV* ev)
{
    Shell().push_back(*ev);
    return CFW_AO_PROC_CODE_CONSUMED;
}

void DefaultTask(void*)
{
    COS_EVENT ev{};
    for (;;) {
        if (COS_WaitEvent(g_hCosMmiTask, &ev, COS_WAIT_FOREVER)) { App().push_back(ev); }
    }
}

void Requester(void*) { (*g_scenario)(); }

// Mobility management and RR hear of the SIM's opening; here they only let the messages go.
void Drop(void* msg) { _sxr_HFree(&msg); }
void DropEvent(u32*) {}
const sxs_TaskParse_t kMm{nullptr, Drop, DropEvent, 5};
const sxs_TaskParse_t kRr{nullptr, Drop, DropEvent, 3};

}  // namespace

std::vector<CFW_EV>& Shell()
{
    static std::vector<CFW_EV> v;
    return v;
}

std::vector<COS_EVENT>& App()
{
    static std::vector<COS_EVENT> v;
    return v;
}

sim::RunResult Run(sim::Chip& chip, const std::function<void()>& scenario, sim::Time limit)
{
    Shell().clear();
    App().clear();
    g_scenario = &scenario;
    doubles::g_pmdSim = {};
    // Forgets the task handles of the previous run, whose tasks do not belong to this kernel.
    g_hCosMmiTask = 0;
    COS_SetSysTask(0);
    return sx_sim::RunKernel(chip, [] {
        for (int i = 0; i < kStaticMailboxes; ++i) { (void)sxr_NewMailBox(); }
        // The heap sizes have to be set before csw_MemIint below.
        COS_SetHeapSizeSource([](CSW_CONFIG_T* sizes) { *sizes = CSW_CONFIG_T{358400, 1228800}; });
        (void)csw_MemIint();
        sx_sim::StartTask("Sim", 120, sxs_Task, const_cast<sxs_TaskParse_t*>(&sim_TaskParse), 1024);
        sx_sim::StartTask("MM", 130, sxs_Task, const_cast<sxs_TaskParse_t*>(&kMm));
        sx_sim::StartTask("RR", 131, sxs_Task, const_cast<sxs_TaskParse_t*>(&kRr));
        sx_sim::StartTask("API", 150, sxs_Task, const_cast<sxs_TaskParse_t*>(&api_TaskParse), 1024);
        sx_sim::StartTask("CFW", 201, sxs_Task, const_cast<sxs_TaskParse_t*>(&cfw_TaskParse), 1024);
        g_hCosMmiTask = COS_CreateTask(DefaultTask, nullptr, nullptr, 512, 210, 0, 0, "API Main Task");
        (void)COS_CreateTask(Requester, nullptr, nullptr, 1024, 240, 0, 0, "Requester");
    }, limit);
}

// The recorder is registered after the power-on so that it takes over the shell's place.
void PowerOnAsShell()
{
    (void)CFW_ShellControl(0);
    (void)CFW_RegSysDefaultProc(RecordShell);
}

std::vector<UINT32> Codes()
{
    std::vector<UINT32> out;
    for (const CFW_EV& ev : Shell()) {
        if (ev.nEventId == EV_CFW_SIM_STATUS_IND) { out.push_back(ev.nParam1); }
    }
    return out;
}

// Checks before the first sleep and once more after the last, so limitMs 0 still checks once.
// stepMs must not be 0, or the loop would never advance.
bool WaitUntil(const std::function<bool()>& done, UINT32 limitMs, UINT32 stepMs)
{
    for (UINT32 waited = 0; waited < limitMs; waited += stepMs) {
        if (done()) { return true; }
        // Converts to ticks of 1/16384 s, rounding down: 20 ms becomes 327.
        sxr_Sleep(stepMs * 16384 / 1000);
    }
    return done();
}

// Looks at all codes since Run began, so one that came before the call succeeds at once.
bool WaitForCode(UINT32 code, UINT32 limitMs, UINT32 stepMs)
{
    return WaitUntil([code] {
        const auto c = Codes();
        return std::find(c.begin(), c.end(), code) != c.end();
    }, limitMs, stepMs);
}

}  // namespace sim_stack
