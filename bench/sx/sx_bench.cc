// Kernel costs per operation, on the simulated chip: a message round trip between two tasks
// (send, switch, receive, send back, switch, receive) and an allocate/free pair of a message
// block. Reported in host wall time and in simulated time (each register access, critical
// sections included, costs the processor a few bus cycles).
#include <chrono>
#include <cstdio>

#include "sim_kernel.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRoundTrips = 20000;
constexpr int kAllocations = 100000;

struct Result {
    Clock::duration wall {};
    sim::Time simulated = 0;
};

u8 g_ping, g_pong;
Result g_roundTrip, g_allocFree;

Result Measure(const std::function<void()>& work)
{
    sim::Chip& chip = sim::Chip::Current();
    const auto wallStart = Clock::now();
    const sim::Time simStart = chip.Now();
    work();
    return Result{Clock::now() - wallStart, chip.Now() - simStart};
}

void Pong(void*)
{
    for (;;) {
        void* msg = sxr_Wait(nullptr, g_pong);
        sxr_Send(msg, g_ping, 0);
    }
}

void Ping(void*)
{
    g_roundTrip = Measure([] {
        void* msg = _sxr_HMalloc(32, SXR_POOL_IDX);
        for (int i = 0; i < kRoundTrips; ++i) {
            sxr_Send(msg, g_pong, 0);
            msg = sxr_Wait(nullptr, g_ping);
        }
        _sxr_HFree(&msg);
    });
    g_allocFree = Measure([] {
        for (int i = 0; i < kAllocations; ++i) {
            void* p = _sxr_HMalloc(32, SXR_POOL_IDX);
            _sxr_HFree(&p);
        }
    });
}

void Report(const char* name, const Result& r, int count)
{
    const double wallNs = std::chrono::duration<double, std::nano>(r.wall).count() / count;
    const double simNs = static_cast<double>(r.simulated) * 1e9 / sim::kUnitsPerSecond / count;
    std::printf("%-36s %10.0f ns host  %8.2f us simulated  per operation (%d runs)\n", name, wallNs,
                simNs / 1000, count);
}

}  // namespace

int main()
{
    sim::Board board;
    sim::Chip chip(board);
    const sim::RunResult r = sx_sim::RunKernel(chip, [] {
        g_ping = sxr_NewMailBox();
        g_pong = sxr_NewMailBox();
        sx_sim::StartTask("Pong", 21, Pong);
        sx_sim::StartTask("Ping", 20, Ping);
    });
    if (!sx_sim::WentQuiet(r)) {
        std::printf("the run stopped early: %s\n", r.message.c_str());
        return 1;
    }
    Report("message round trip between two tasks", g_roundTrip, kRoundTrips);
    Report("allocate/free pair (32-byte block)", g_allocFree, kAllocations);
    return 0;
}
