// The image's start-up unit: the firmware's task set, which the kernel's start creates (it is
// what g_sxsTaskSet points to), with bring-up's task handing the SDK's steps down before it runs.
#pragma once

#include "sxs_task.h"

// The layers and start-up work built into the firmware, in the plan of sxs_task_cfg.h.
extern const sxs_TaskSet_t sxs_FirmwareTaskSet;
