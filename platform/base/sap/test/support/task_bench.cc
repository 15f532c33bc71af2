/*
 * Boots the firmware with a layer's tasks and runs a scenario as the start-up task, while recorder
 * tasks log what reaches the peers' mailboxes. Run leaves the bench in a global, which ScenarioRow
 * reads once the chip has started. Record and RecordEvent append to one shared list, and the
 * scenario's waits and takes search it and remove what they select. Run clears that list only at
 * its start, so what a run received can still be read after it ends.
 */
#include "task_bench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "msg_head.h"
#include "sap_boot.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"
#include "sxs_task_cfg.h"

namespace task_bench {
namespace {

std::vector<Got> g_received;
const Bench* g_bench;

// The start-up task: the scenario, and the row's end when the bench has one.
void ScenarioRow()
{
    const Bench& bench = *g_bench;
    if (!bench.endRow) {
        bench.scenario();
        return;
    }
    if (bench.before) { bench.before(); }
    // Counted after the before step, so blocks that step allocates and keeps belong to the
    // baseline and are not reported as left behind.
    const u32 blocks = BlocksInUse();
    bench.scenario();
    Sleep(bench.settleMs);
    if (bench.after) { bench.after(); }
    // Every block reached the one that frees it.
    if (bench.leakCheck) { EXPECT_EQ(BlocksInUse(), blocks) << "blocks left behind"; }
    sim::Chip::Current().PowerOff();
}

constexpr sxs_UsrInitTaskCfg_t kScenarioRow[] = {sxs_UsrInitTaskRow(SXS_USR_INIT_BAL, ScenarioRow)};

}  // namespace

std::vector<Got>& Received() { return g_received; }

void Record(void* msg, u8 mbx)
{
    const MsgHead_t* head = static_cast<MsgHead_t*>(msg);
    const u8* body = static_cast<u8*>(msg) + sizeof(MsgHead_t);
    // The body is everything in the block past the head, copied before the block is freed below.
    // The stored msg is only an address to compare and must not be read through.
    g_received.push_back({mbx, head->Id, head->SimId, Bytes(body, body + (sxr_GetMemSize(msg) - sizeof(MsgHead_t))),
                          false, msg, sim::Chip::Current().Now(), {}});
    _sxr_HFree(&msg);
}

void RecordEvent(const u32* evt, u8 mbx)
{
    g_received.push_back({mbx, evt[0], 0, {}, true, nullptr, sim::Chip::Current().Now(), {evt[1], evt[2], evt[3]}});
}

Filter Message(u32 id, u32 sim)
{
    return [id, sim](const Got& g) { return g.id == id && (sim == kAnySim || g.sim == sim); };
}

Filter ToMailbox(u8 mbx)
{
    return [mbx](const Got& g) { return g.mbx == mbx; };
}

std::vector<Got> Take(const Filter& filter)
{
    // Entries to keep move to the front and selected ones to the back, both still in arrival
    // order, so the tail can be moved out and erased.
    const auto kept = std::stable_partition(g_received.begin(), g_received.end(), std::not_fn(filter));
    std::vector<Got> out(std::make_move_iterator(kept), std::make_move_iterator(g_received.end()));
    g_received.erase(kept, g_received.end());
    return out;
}

std::vector<Got> Of(const Filter& filter)
{
    std::vector<Got> out;
    std::copy_if(g_received.begin(), g_received.end(), std::back_inserter(out), filter);
    return out;
}

// The product needs 64 bits: 600000 ms times 16384 is 9830400000, too big for a u32, and gives
// 9830400 ticks. Fractions are dropped, so 20 ms is 327 ticks.
u32 TicksOf(u32 ms) { return static_cast<u32>(static_cast<u64>(ms) * 16384u / 1000u); }

void Sleep(u32 ms) { sxr_Sleep(TicksOf(ms)); }

bool WaitUntil(const std::function<bool()>& done, u32 limitMs, u32 stepMs)
{
    // The condition is tested before the limit, so it gets a last look after the final sleep: 500
    // ms in steps of 20 sleeps 25 times.
    for (u32 waited = 0; !done(); waited += stepMs) {
        if (waited >= limitMs) { return false; }
        Sleep(stepMs);
    }
    return true;
}

std::optional<Got> WaitFor(const Filter& filter, u32 limitMs, u32 stepMs)
{
    std::vector<Got>::iterator it;
    // Each look searches afresh, since arrivals during a sleep can reallocate the vector. The
    // iterator used below comes from the last search, with no sleep after it.
    if (!WaitUntil([&] { return (it = std::find_if(g_received.begin(), g_received.end(), filter)) != g_received.end(); },
                   limitMs, stepMs)) {
        return std::nullopt;
    }
    Got g = std::move(*it);
    g_received.erase(it);
    return g;
}

void* NewMessage(u32 id, u32 sim, const Bytes& body, size_t bodySize)
{
    const u32 size = static_cast<u32>(sizeof(MsgHead_t) + std::max(body.size(), bodySize));
    void* msg = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memset(msg, 0, size);
    static_cast<MsgHead_t*>(msg)->Id = id;
    static_cast<MsgHead_t*>(msg)->SimId = sim;
    if (!body.empty()) { std::memcpy(static_cast<u8*>(msg) + sizeof(MsgHead_t), body.data(), body.size()); }
    return msg;
}

void Post(u8 mbx, u32 id, u32 sim, const Bytes& body) { sxr_Send(NewMessage(id, sim, body), mbx, 0); }

void PostEvent(u8 mbx, std::array<u32, 4> evt) { sxr_Send(evt.data(), mbx, SXR_SEND_EVT); }

u32 BlocksInUse() { return sap_sim::BlocksInUse(); }

void ExpectStackWithinPlan(u8 task)
{
#if !defined(__SANITIZE_ADDRESS__)
    constexpr u32 kHostAccessPathBytes = 256;
    const sxs_TaskPlan_t& plan = sxs_StackTaskPlan[task];
    const u8 id = sxs_CmnTaskId[plan.MailBox];
    ASSERT_NE(id, SXS_NO_TASK_ID) << plan.Name << " not started";
    const u32 peak = sxr_GetStackMaxUsage(id);
    EXPECT_LE(peak, plan.StackSize * 4u + kHostAccessPathBytes)
        << "\"" << plan.Name << "\" used " << peak << " of its " << plan.StackSize * 4u << " bytes";
#else
    (void)task;
#endif
}

sim::RunResult Run(sim::Chip& chip, const Bench& bench)
{
    g_received.clear();
    g_bench = &bench;
    const sim::RunResult r = sap_sim::BootFirmware(chip, {.Stack = bench.stack, .UsrInit = kScenarioRow}, bench.limit);
    g_bench = nullptr;
    return r;
}

void RunOnNewChip(const Bench& bench, const std::function<void(sim::Chip&)>& prepare)
{
    sim::Board board;
    sim::Chip chip{board};
    if (prepare) { prepare(chip); }
    const sim::RunResult r = Run(chip, bench);
    EXPECT_EQ(r.reason, bench.endRow ? sim::StopReason::PowerOff : sim::StopReason::Deadlock) << r.message;
}

}  // namespace task_bench
