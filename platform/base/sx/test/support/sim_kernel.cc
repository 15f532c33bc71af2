/*
 * Brings up a fresh kernel inside chip.Run, so that kernel calls execute on the simulated chip.
 * RunKernel and RunBoot share StartKernel, but only RunKernel goes on to schedule, so tasks
 * created under RunBoot are never started by it. Task descriptors come from one static table that
 * each kernel start rewinds.
 */
#include "sim_kernel.h"

#include <array>
#include <cstring>

#include "hal_timers.h"
#include "hx41_map.h"
#include "sys_irq.h"
#include "sxr_jbsd.h"
#include "sxr_mem.h"
#include "sxr_power_on.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"
#include "sxr_tksd.h"

namespace sx_sim {
namespace {

constexpr u32 kOsTimerLine = 10;
constexpr u8 kIdlePriority = 255;
constexpr u16 kIdleStackWords = 2048;

std::array<sxr_TaskDesc_t, SXR_NB_MAX_TASK> g_descs;
size_t g_descCount = 0;

void IdleBody(void*)
{
    // An interrupt ends the halt, so the loop halts the processor again after each wake-up.
    for (;;) { hwp_sysIrq->cpuSleep = 1; }
}

void StartKernel()
{
    // Has to come first: it wipes the tables that the calls below fill, and rewinds the descriptor
    // table, whose entry 0 then goes to Task Idle.
    ClearKernelData();
    _sxr_NewHeap(reinterpret_cast<void*>(uintptr_t{HX_PSRAM_BASE}), kHeap0Bytes, 0);
    sxr_TkSdInit();
    sxr_JbSdInit();
    sxr_SbxInit();
    sxr_MutexInit();
    sxr_InitTimer(sxs_TimerDelivery, nullptr, nullptr, SXR_REGULAR_TIMER);
    sxr_InitQueue();
    for (auto [size, count] : {std::pair<u16, u8>{32, 200}, {64, 200}, {128, 100}, {512, 50}, {4096, 10}}) {
        sxr_NewCluster(size, count);
    }
    hal_TimTickOpen();
    hwp_sysIrq->maskSet = 1u << kOsTimerLine;   // the tick line, as the HAL's start opens it
    StartTask("Task Idle", kIdlePriority, IdleBody, nullptr, kIdleStackWords);
}

}  // namespace

// What the kernel's start does first: every registered component's data, the kernel's tables
// among them, back as loaded.
void ClearKernelData()
{
    sxr_PowerOnData();
    g_descCount = 0;
}

u8 StartTask(const char* name, u8 priority, void (*body)(void*), void* data, u16 stackWords)
{
    // Entries are not reused before the next clear, even if a task ends; at() throws once
    // SXR_NB_MAX_TASK have been handed out, the idle task's included.
    sxr_TaskDesc_t& desc = g_descs.at(g_descCount++);
    desc = sxr_TaskDesc_t{.TaskBody = body, .TaskExit = nullptr, .Name = name, .StackSize = stackWords,
                          .Priority = priority};
    const u8 id = sxr_NewTask(&desc);
    sxr_StartTask(id, data);
    return id;
}

sim::RunResult RunKernel(sim::Chip& chip, const std::function<void()>& setup, sim::Time limit)
{
    return chip.Run([&] {
        StartKernel();
        setup();
        sxr_StartScheduling();
    }, limit);
}

sim::RunResult RunBoot(sim::Chip& chip, const std::function<void()>& body)
{
    return chip.Run([&] {
        StartKernel();
        body();
    }, sim::Seconds(600));
}

}  // namespace sx_sim
