/*
 * Stands in for MM around one real layer task: Primitive and Air post to the layer's mailbox, and
 * TakeAir empties what was posted to MM's. Both senders sleep for kStepMs after posting, so the
 * layer's answer can be taken right after they return.
 */
#include "cfw_mm_recorded.h"

#include "cfw_on_stack.h"
#include "cfw_task.h"
#include "il_window.h"
#include "itf_mm.h"
#include "sim_task.h"
#include "sxs_task_cfg.h"

namespace cfw_mm_recorded {

std::array<sxs_TaskCfg_t, 5> TasksOver(u8 task, const sxs_TaskParse_t& layer)
{
    return {sxs_StackTask(SXS_TASK_SIM, task_bench::kRecorder<SIM_MBX>),
            sxs_StackTask(SXS_TASK_MM, task_bench::kRecorder<MM_MBX>), sxs_StackTask(task, layer),
            sxs_StackTask(SXS_TASK_API, cfw_on_stack::kApiTask), sxs_StackTask(SXS_TASK_CFW, cfw_TaskParse)};
}

void Primitive(u8 mbx, u32 id, u8 pdti)
{
    task_bench::Post(mbx, id, 0, {pdti});
    task_bench::Sleep(kStepMs);
}

void Air(u8 mbx, const Bytes& message)
{
    task_bench::Post(mbx, MM_DATA_IND, 0, il_BodyBytes({}, message, 3));
    task_bench::Sleep(kStepMs);
}

std::vector<Bytes> TakeAir(std::vector<u32>* primitives)
{
    std::vector<Bytes> out;
    for (const task_bench::Got& g : task_bench::Take(task_bench::ToMailbox(MM_MBX))) {
        if (g.id == MM_DATA_REQ) {
            out.push_back(il_WindowOf(g.body).data);
        } else if (primitives != nullptr) {
            // Taking has already removed these messages, so without a list their ids are lost.
            primitives->push_back(g.id);
        }
    }
    return out;
}

}  // namespace cfw_mm_recorded
