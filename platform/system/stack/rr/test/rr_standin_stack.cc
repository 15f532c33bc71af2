#include "rr_standin_stack.h"

#include "l1_standin.h"
#include "lap.h"
#include "rr_rrd_fixture.h"
#include "rr_task.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace rr_test {

void RunOnStandin(l1_standin::Air& air, void (*scenario)())
{
    l1_standin::Install(air, {.arfcn = kServingArfcn, .camped = true});
    static constexpr sxs_TaskCfg_t kStack[] = {
        sxs_StackTask(SXS_TASK_L1, l1_standin::kTaskParse),
        sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse),
        sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
        sxs_StackTask(SXS_TASK_RLU, task_bench::kRecorder<RR_RLU_MBX>),
        sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<RR_MM_MBX>),
        sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<kCcMbx>),
        sxs_StackTask(SXS_TASK_API, task_bench::kRecorder<RR_API_MBX>),
    };
    task_bench::RunOnNewChip({.stack = kStack, .scenario = scenario, .limit = sim::Seconds(600)});
}

}  // namespace rr_test
