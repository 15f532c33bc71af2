#include "sap_boot.h"

#include "hal_timers.h"
#include "sap_main.h"
#include "sim_kernel.h"
#include "sxr_mem.h"
#include "sys_irq.h"

// Start-up reads the task set to create from here; these tests boot sets of their own.
constinit const sxs_TaskSet_t* g_sxsTaskSet = nullptr;

namespace sap_sim {
namespace {
constexpr u32 kOsTimerLine = 10;
const sxs_TaskSet_t* g_tasks;
}

std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

sim::RunResult BootFirmware(sim::Chip& chip, const sxs_TaskSet_t& tasks, sim::Time limit)
{
    g_tasks = &tasks;
    return chip.Run([] {
        sx_sim::ClearKernelData();
        hal_TimTickOpen();
        hwp_sysIrq->maskSet = 1u << kOsTimerLine;
        g_sxsTaskSet = g_tasks;
        main();
    }, limit);
}

u32 BlocksInUse()
{
    u32 n = 0;
    for (u8 i = 0; i < sxr_NbCluster; ++i) { n += sxr_Cluster[i].NbAllocation; }
    return n;
}

}  // namespace sap_sim
