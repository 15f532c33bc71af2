// The firmware's task set. Each protocol layer adds its row to kStackTasks when it is built, in
// the plan's order, for example sxs_StackTask(SXS_TASK_RR, rr_TaskParse); the start-up work adds
// its rows to kUsrInitTasks the same way.
#include <array>

#include "sxs_task_cfg.h"

namespace {

template <typename Row, typename... Rows>
constexpr std::array<Row, sizeof...(Rows)> Table(Rows... rows)
{
    return {rows...};
}

constexpr auto kStackTasks = Table<sxs_TaskCfg_t>();
constexpr auto kUsrInitTasks = Table<sxs_UsrInitTaskCfg_t>();

}  // namespace

const sxs_TaskSet_t sxs_FirmwareTaskSet{.Stack = kStackTasks, .UsrInit = kUsrInitTasks};
constinit const sxs_TaskSet_t* g_sxsTaskSet = &sxs_FirmwareTaskSet;
