// The stack the live tests over the Gb double run: the real "Sim", LLC, MM with GMM, SM and
// SNDCP; the double as RR and RLU; CC, SS and SMS recorders. The tasks above it ("API", and "CFW"
// where the framework runs) are each test's own (task_bench::WithTasksAbove).
#pragma once

#include <array>

#include "gb_double.h"
#include "llc.h"
#include "mm_evt.h"
#include "mm_task.h"
#include "sim_task.h"
#include "sm.h"
#include "snd.h"
#include "sxs_task_cfg.h"
#include "task_bench.h"

namespace sgsn_live {

inline constexpr std::array<sxs_TaskCfg_t, 10> kStack = {
    sxs_StackTask(SXS_TASK_SIM, sim_TaskParse),
    sxs_StackTask(SXS_TASK_RR, gb_double::kRrTask),
    sxs_StackTask(SXS_TASK_RLU, gb_double::kRluTask),
    sxs_StackTask(SXS_TASK_LLC, llc_TaskParse),
    sxs_StackTask(SXS_TASK_MM, mm_TaskParse),
    sxs_StackTask(SXS_TASK_CC, task_bench::kRecorder<MM_CC_MBX>),
    sxs_StackTask(SXS_TASK_SS, task_bench::kRecorder<MM_SS_MBX>),
    sxs_StackTask(SXS_TASK_SMS, task_bench::kRecorder<MM_SMS_MBX>),
    sxs_StackTask(SXS_TASK_SM, sm_TaskParse),
    sxs_StackTask(SXS_TASK_SNDCP, snd_TaskParse),
};

}  // namespace sgsn_live
