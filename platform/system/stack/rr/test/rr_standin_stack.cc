#include "rr_standin_stack.h"

#include "lap.h"
#include "rr_evt.h"
#include "rr_rrd_fixture.h"
#include "rr_task.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace rr_test {

static_assert(kServingArfcn == 0x20, "the stand-in's default serving cell is the fixture's");

void RunOnStandin(l1_standin::Air& air, void (*scenario)(), const StandinRun& run)
{
    l1_standin::Install(air, run.config);
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, l1_standin::kTaskParse),
        sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
        sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
        sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<RR_RLU_MBX>),
        sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<RR_MM_MBX>),
        sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<kCcMbx>),
        sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<RR_API_MBX>),
    };
    task_bench::RunOnNewChip({.stack = kStack, .scenario = scenario, .limit = sim::Seconds(600), .leakCheck = run.leakCheck});
}

size_t NetCount(l1_standin::ScriptedNetwork& net, u8 rslType) { return net.Link().EventsOf(rslType).size(); }

bool WaitNet(l1_standin::ScriptedNetwork& net, u8 rslType, size_t count, u32 ms)
{
    // The condition is on the total NetCount reports, so it also holds when more than `count` have
    // arrived.
    return task_bench::WaitUntil([&] { return NetCount(net, rslType) >= count; }, ms, 10);
}

}  // namespace rr_test
