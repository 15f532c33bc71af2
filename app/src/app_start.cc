// The image's start-up: the table of what starts, given from the top. The kernel creates the task
// set given here; bring-up is handed the SDK's steps and the SDK the application's start stub,
// so that no layer names the one above it. Every protocol layer's task has its row in kStackTasks,
// in the plan's order.
#include "app_start.h"

#include <array>

#include "api_task.h"
#include "app.h"
#include "bal.h"
#include "cb_task.h"
#include "cc.h"
#include "cfw_task.h"
#include "l1.h"
#include "lap.h"
#include "llc.h"
#include "mm_task.h"
#include "rld.h"
#include "rlu.h"
#include "rr_task.h"
#include "sdk_platform.h"
#include "sim_task.h"
#include "sm.h"
#include "sms.h"
#include "snd.h"
#include "ss.h"
#include "sxs_task_cfg.h"

namespace {

template <typename Row, typename... Rows>
constexpr std::array<Row, sizeof...(Rows)> Table(Rows... rows)
{
    return {rows...};
}

// Bring-up's last steps belong to the SDK: its "API Main Task" before the system-service tasks,
// and the platform's start, which ends in the application's start stub.
constexpr BAL_PlatformStart_t kPlatformStart{.ApiMainTaskCreate = Platform_ApiMainTaskCreate,
                                             .PlatformInit = Platfrom_Init};

// "USR_INIT: BAL Init Task": hands down what starts above each layer, then brings the services up.
void BalInitTask()
{
    COS_SetHeapSizeSource(Platform_GetHeapSize);
    Platform_SetAppMain(AppMain);
    BAL_SetPlatformStart(&kPlatformStart);
    (void)BAL_TaskInit();
}

constexpr auto kStackTasks = Table<sxs_TaskCfg_t>(
    sxs_StackTask(SXS_TASK_L1, l1_TaskParse), sxs_StackTask(SXS_TASK_SIM, sim_TaskParse),
    sxs_StackTask(SXS_TASK_LAPDM, lap_TaskParse), sxs_StackTask(SXS_TASK_RR, rr_TaskParse),
    sxs_StackTask(SXS_TASK_RLD, rld_TaskParse), sxs_StackTask(SXS_TASK_RLU, rlu_TaskParse),
    sxs_StackTask(SXS_TASK_LLC, llc_TaskParse), sxs_StackTask(SXS_TASK_MM, mm_TaskParse),
    sxs_StackTask(SXS_TASK_CC, cc_TaskParse), sxs_StackTask(SXS_TASK_SS, ss_TaskParse),
    sxs_StackTask(SXS_TASK_SMS, sms_TaskParse), sxs_StackTask(SXS_TASK_CB, cb_TaskParse),
    sxs_StackTask(SXS_TASK_SM, sm_TaskParse), sxs_StackTask(SXS_TASK_SNDCP, snd_TaskParse),
    sxs_StackTask(SXS_TASK_API, api_TaskParse), sxs_StackTask(SXS_TASK_CFW, cfw_TaskParse));
constexpr auto kUsrInitTasks = Table<sxs_UsrInitTaskCfg_t>(sxs_UsrInitTaskRow(SXS_USR_INIT_BAL, BalInitTask),
                                                           sxs_UsrInitTaskRow(SXS_USR_INIT_DECOMPRESS, BAL_DecompressCode));

}  // namespace

const sxs_TaskSet_t sxs_FirmwareTaskSet{.Stack = kStackTasks, .UsrInit = kUsrInitTasks};
constinit const sxs_TaskSet_t* g_sxsTaskSet = &sxs_FirmwareTaskSet;
