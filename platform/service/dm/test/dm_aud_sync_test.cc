// Result slots under the kernel: four callers share three slots, each gets its own result.
#include <gtest/gtest.h>

#include <vector>

#include "dm_aud_sync.h"
#include "hal_timers.h"
#include "sim_kernel.h"
#include "sxr_tksd.h"

namespace {

constexpr int kCallers = 4;
constexpr UINT32 kServeEvery = 100;   // ticks between the server's rounds

struct Call { UINT8 task; UINT8 slot; UINT32 reservedAt; UINT32 result; };
std::vector<Call> g_calls;

void Caller(void*)
{
    const UINT8 slot = DM_GetAudSyncSlot();
    const UINT32 at = hal_TimGetUpTime();
    const UINT32 result = DM_WaitAudOperResult(slot);
    g_calls.push_back({sxr_GetCurrentTaskId(), slot, at, result});
}

// The device-monitor task's part: a result for each waiting caller, one round at a time.
void Server(void*)
{
    for (int served = 0; served < kCallers;) {
        sxr_Sleep(kServeEvery);
        for (UINT8 i = 0; i < DM_AUD_SYNC_SLOTS; ++i) {
            const DM_AUD_SYNC_SLOT_T& s = g_dmAudSyncSlotAry[i];
            if (s.status != DM_AUD_SYNC_WAITING) { continue; }
            DM_SendAudOperResult(i, 1000u + s.taskId);
            ++served;
            break;   // one per round: the fourth caller must wait for a free slot
        }
    }
}

// A result posted before the caller waits is kept, and the wait returns at once.
void EarlyResult(void*)
{
    const UINT8 slot = DM_GetAudSyncSlot();
    DM_SendAudOperResult(slot, 77);
    g_calls.push_back({sxr_GetCurrentTaskId(), slot, hal_TimGetUpTime(), DM_WaitAudOperResult(slot)});
}

}  // namespace

TEST(DmAudSync, AFourthCallerWaitsForAFreeSlotAndEachGetsItsOwnResult)
{
    g_calls.clear();
    sim::Board board;
    sim::Chip chip(board);
    const sim::RunResult r = sx_sim::RunKernel(chip, [] {
        DM_AudSyncInit();
        for (int i = 0; i < kCallers; ++i) { (void)sx_sim::StartTask("caller", static_cast<u8>(100 + i), Caller); }
        (void)sx_sim::StartTask("server", 120, Server);
    }, sim::Seconds(2));
    EXPECT_TRUE(sx_sim::WentQuiet(r)) << r.message;
    ASSERT_EQ(g_calls.size(), static_cast<size_t>(kCallers));
    UINT32 lateReservations = 0;
    for (const Call& c : g_calls) {
        EXPECT_EQ(c.result, 1000u + c.task);
        if (c.reservedAt >= kServeEvery) { ++lateReservations; }   // after the first result
    }
    EXPECT_EQ(lateReservations, 1u);
    for (const DM_AUD_SYNC_SLOT_T& s : g_dmAudSyncSlotAry) { EXPECT_EQ(s.status, DM_AUD_SYNC_FREE); }

    g_calls.clear();
    sim::Chip again(board);
    const sim::RunResult early = sx_sim::RunKernel(again, [] {
        DM_AudSyncInit();
        (void)sx_sim::StartTask("early", 100, EarlyResult);
    }, sim::Seconds(1));
    EXPECT_TRUE(sx_sim::WentQuiet(early)) << early.message;
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].result, 77u);
}
