// The framework over one real stack task of the connection layer (CC or SS) with MM a recorder
// the test answers for: the run's tasks, MM's primitives and the network's messages as MM hands
// them up, and the air messages the task handed MM.
#pragma once

#include <array>
#include <vector>

#include "sxs_task.h"
#include "task_bench.h"

namespace cfw_mm_recorded {

using task_bench::Bytes;

// The simulated time each primitive or message is given before the scenario goes on.
constexpr u32 kStepMs = 200;

// The card and MM as recorders, the layer's task `layer` at its place `task` (SXS_TASK_CC, ...),
// the real stack interface task and the framework task, in creation order.
std::array<sxs_TaskCfg_t, 5> TasksOver(u8 task, const sxs_TaskParse_t& layer);

// MM's primitive `id` about the transaction with PD/TI octet `pdti`, to the layer at `mbx`.
void Primitive(u8 mbx, u32 id, u8 pdti);
// A message of the network, as MM hands it up to the layer at `mbx`.
void Air(u8 mbx, const Bytes& message);
// The air messages the layer handed MM since the last look; MM's other primitives are taken as
// well, their ids kept in `primitives` when given.
std::vector<Bytes> TakeAir(std::vector<u32>* primitives = nullptr);

}  // namespace cfw_mm_recorded
