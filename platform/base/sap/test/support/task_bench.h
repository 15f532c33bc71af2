// A bench for a protocol layer's task: the firmware booted with the layer's task(s) and test
// tasks at its peers' mailboxes, a scenario run as the start-up task that posts messages and
// waits in simulated time for what reaches the peers, and a check that the scenario left no
// block behind. Each layer's tests wrap it with the messages of their own interface.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "cs_types.h"
#include "sim/chip.h"
#include "sxs_task.h"
#include "sxs_task_cfg.h"

namespace task_bench {

using Bytes = std::vector<u8>;

// A message or an event that reached a test task's mailbox.
struct Got {
    u8 mbx = 0;
    u32 id = 0;
    u32 sim = 0;
    Bytes body;                    // the octets after the message head; none for an event
    bool event = false;            // a 4-word event: `id` is its first word
    const void* block = nullptr;   // the block itself (freed since), to tell a relayed one from a rebuilt one
    sim::Time at = 0;
    std::array<u32, 3> words{};    // an event's words after its first
    u8 At(size_t i) const { return i < body.size() ? body[i] : 0; }   // 0 where nothing came
};

// A stack's task table followed by the tasks above it (the test's own).
template <std::size_t M, std::size_t N>
constexpr std::array<sxs_TaskCfg_t, M + N> WithTasksAbove(const std::array<sxs_TaskCfg_t, M>& stack,
                                                          const std::array<sxs_TaskCfg_t, N>& above)
{
    std::array<sxs_TaskCfg_t, M + N> all{};
    for (std::size_t i = 0; i < M; ++i) { all[i] = stack[i]; }
    for (std::size_t i = 0; i < N; ++i) { all[M + i] = above[i]; }
    return all;
}

// What reached the test tasks, in the order it arrived, until taken out.
std::vector<Got>& Received();

// Record a message (and free its block) or an event arriving at `mbx`: the test tasks' parsers,
// for a double that does more than record.
void Record(void* msg, u8 mbx);
void RecordEvent(const u32* evt, u8 mbx);

// A test task at mailbox `Mbx` that records every message and event it gets.
template <u8 Mbx>
constexpr sxs_TaskParse_t kRecorder{nullptr, [](void* m) { Record(m, Mbx); }, [](u32* e) { RecordEvent(e, Mbx); },
                                    Mbx};

// Which of the received messages a wait or a take is after.
using Filter = std::function<bool(const Got&)>;
inline constexpr u32 kAnySim = 0xFFFFFFFFu;
// Message `id` (for `sim` unless kAnySim), at whichever mailbox.
Filter Message(u32 id, u32 sim = kAnySim);
// Whatever reached `mbx`.
Filter ToMailbox(u8 mbx);

// The received messages the filter selects: taken out of Received(), or only copied.
std::vector<Got> Take(const Filter& filter);
std::vector<Got> Of(const Filter& filter);

// Simulated time for the tasks to run.
u32 TicksOf(u32 ms);
void Sleep(u32 ms);
// Waits, looking every `stepMs`, until `done` holds; false once `limitMs` have passed without.
bool WaitUntil(const std::function<bool()>& done, u32 limitMs, u32 stepMs = 20);
// The first message the filter selects to arrive within `limitMs`, taken out of Received().
std::optional<Got> WaitFor(const Filter& filter, u32 limitMs, u32 stepMs = 20);

// A message block {id, sim, body}, the body zero-filled past `body`.
void* NewMessage(u32 id, u32 sim, const Bytes& body, size_t bodySize = 0);
void Post(u8 mbx, u32 id, u32 sim, const Bytes& body);
// A 4-word event.
void PostEvent(u8 mbx, std::array<u32, 4> evt);

// Kernel blocks in use now in the cluster pools.
u32 BlocksInUse();

// Expects the deepest stack use of the stack task planned as `task` (SXS_TASK_RLD...) within its
// planned stack, the kernel's own fill measuring it, plus the host's register access path (about
// 200 bytes of simulator frames where the chip does one load or store). Under the address
// sanitizer, whose guard zones swell every frame, it checks nothing.
void ExpectStackWithinPlan(u8 task);

// One run of the firmware with the layer's task set.
struct Bench {
    std::span<const sxs_TaskCfg_t> stack{};   // the layer's task(s) and the test tasks, in creation order
    std::function<void()> scenario{};       // run as the start-up task
    sim::Time limit = sim::Seconds(600);
    // After the scenario: the time the tasks get to finish, then a check that every block in
    // use before the scenario is all that is in use, then the module is switched off. Without
    // it the scenario's end is the run's: it ends when the system goes quiet.
    bool endRow = true;
    u32 settleMs = 1000;
    bool leakCheck = true;
    std::function<void()> before{};   // in the start-up task, before the blocks are counted
    std::function<void()> after{};    // after the settling time, before the blocks are counted again
};

// Clears Received() and runs the bench on `chip`.
sim::RunResult Run(sim::Chip& chip, const Bench& bench);
// The same on a new chip, expecting the run to end as the bench's row ends it (switched off,
// or gone quiet).
void RunOnNewChip(const Bench& bench, const std::function<void(sim::Chip&)>& prepare = nullptr);

}  // namespace task_bench
