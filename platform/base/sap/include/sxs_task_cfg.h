// The stack's task plan: every protocol-stack task with its stack, priority and mailbox, in
// creation order, and the two start-up tasks. A layer's row joins the firmware's table (the
// image's start-up unit) when the layer is built; until then the layer is absent.
#pragma once

#include "sxs_task.h"

enum : u8 {
    SXS_TASK_L1, SXS_TASK_SIM, SXS_TASK_LAPDM, SXS_TASK_RR, SXS_TASK_RLD, SXS_TASK_RLU, SXS_TASK_LLC,
    SXS_TASK_MM, SXS_TASK_CC, SXS_TASK_SS, SXS_TASK_SMS, SXS_TASK_CB, SXS_TASK_SM, SXS_TASK_SNDCP,
    SXS_TASK_API, SXS_TASK_CFW, SXS_NB_STACK_TASK
};
enum : u8 { SXS_USR_INIT_BAL, SXS_USR_INIT_DECOMPRESS };

struct sxs_TaskPlan_t {
    const ascii* Name;
    u16 StackSize;   // 32-bit words
    u8 Priority;     // lower is more urgent
    u8 MailBox;
};

inline constexpr sxs_TaskPlan_t sxs_StackTaskPlan[] = {
    {"Layer 1", 384, 1, 2},  {"Sim", 200, 15, 9},   {"LAPDm", 200, 21, 4}, {"RR", 1024, 25, 3},
    {"RLD", 200, 26, 13},    {"RLU", 384, 27, 12},  {"LLC", 256, 29, 14},  {"MM", 500, 30, 5},
    {"CC", 384, 35, 6},      {"SS", 256, 40, 7},    {"SMS", 256, 45, 8},   {"CB", 256, 50, 17},
    {"SM", 256, 120, 15},    {"SNDCP", 256, 125, 16}, {"API", 256, 150, 10}, {"CFW", 5120, 201, 11},
};
static_assert(std::size(sxs_StackTaskPlan) == SXS_NB_STACK_TASK);

// Start-up tasks have no mailbox.
inline constexpr sxs_TaskPlan_t sxs_UsrInitTaskPlan[] = {
    {"USR_INIT: BAL Init Task", 768, 2, 0},
    {"USR_INIT: Decompress Task", 256, 3, 0},
};
static_assert(std::size(sxs_UsrInitTaskPlan) == SXS_NB_USR_INIT_TASK);

constexpr bool sxs_PlanIsSound()
{
    for (u8 i = 0; i < SXS_NB_STACK_TASK; ++i) {
        const sxs_TaskPlan_t& task = sxs_StackTaskPlan[i];
        if (task.MailBox >= SXS_NB_STATIC_MBX || task.MailBox == SXS_HOST_MBX) { return false; }
        if (i > 0 && task.Priority <= sxs_StackTaskPlan[i - 1].Priority) { return false; }
        for (u8 j = 0; j < i; ++j) {
            if (sxs_StackTaskPlan[j].MailBox == task.MailBox) { return false; }
        }
    }
    return true;
}
static_assert(sxs_PlanIsSound(), "one static mailbox per layer, created by priority");

// A layer's row: the planned task running sxs_Task over the layer's task table.
constexpr sxs_TaskCfg_t sxs_StackTask(u8 task, const sxs_TaskParse_t& parse)
{
    const sxs_TaskPlan_t& plan = sxs_StackTaskPlan[task];
    return {{sxs_Task, nullptr, plan.Name, plan.StackSize, plan.Priority}, &parse};
}

// A start-up task's row: the planned task running `work` once.
constexpr sxs_UsrInitTaskCfg_t sxs_UsrInitTaskRow(u8 task, void (*work)(void))
{
    const sxs_TaskPlan_t& plan = sxs_UsrInitTaskPlan[task];
    return {{sxs_UsrInitTask, nullptr, plan.Name, plan.StackSize, plan.Priority}, work};
}
