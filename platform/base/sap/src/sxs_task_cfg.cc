// The firmware's task set. Each protocol layer adds its row to kStackTasks when it is built, in
// the plan's order, for example sxs_StackTask(SXS_TASK_RR, rr_TaskParse).
#include <array>

#include "bal.h"
#include "cfw_task.h"
#include "sxs_task_cfg.h"

namespace {

template <typename Row, typename... Rows>
constexpr std::array<Row, sizeof...(Rows)> Table(Rows... rows)
{
    return {rows...};
}

constexpr auto kStackTasks = Table<sxs_TaskCfg_t>(sxs_StackTask(SXS_TASK_CFW, cfw_TaskParse));
constexpr auto kUsrInitTasks = Table<sxs_UsrInitTaskCfg_t>(sxs_UsrInitTaskRow(SXS_USR_INIT_BAL, BAL_InitTaskEntry),
                                                           sxs_UsrInitTaskRow(SXS_USR_INIT_DECOMPRESS, BAL_DecompressCode));

}  // namespace

const sxs_TaskSet_t sxs_FirmwareTaskSet{.Stack = kStackTasks, .UsrInit = kUsrInitTasks};
constinit const sxs_TaskSet_t* g_sxsTaskSet = &sxs_FirmwareTaskSet;
