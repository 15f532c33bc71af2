// Kernel costs per operation, on the simulated chip: a message round trip between two tasks
// (send, switch, receive, send back, switch, receive) and an allocate/free pair of a message
// block, and one register access (half of a critical section: the read that enters it, the write
// that leaves it). Reported in host wall time and in
// simulated time (each register access, critical sections included, costs the processor a few bus
// cycles). The counts may be given as arguments (round trips, allocations, critical sections), so
// that an instruction counter run with N and with 0 gives the cost of one operation; where the
// counter is at hand the benchmark does so itself and prints guest instructions per operation.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "insn_count.h"

#include "sim_kernel.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tksd.h"
#include "sys_irq.h"

namespace {

using Clock = std::chrono::steady_clock;

int g_roundTrips = 20000;
int g_allocations = 100000;
int g_criticalSections = 50000;

struct Result {
    Clock::duration wall {};
    sim::Time simulated = 0;
};

u8 g_ping, g_pong;
Result g_roundTrip, g_allocFree, g_criticalSection;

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
        for (int i = 0; i < g_roundTrips; ++i) {
            sxr_Send(msg, g_pong, 0);
            msg = sxr_Wait(nullptr, g_ping);
        }
        _sxr_HFree(&msg);
    });
    g_allocFree = Measure([] {
        for (int i = 0; i < g_allocations; ++i) {
            void* p = _sxr_HMalloc(32, SXR_POOL_IDX);
            _sxr_HFree(&p);
        }
    });
    g_criticalSection = Measure([] {
        for (int i = 0; i < g_criticalSections; ++i) {
            const u32 status = hwp_sysIrq->sc;
            hwp_sysIrq->sc = status;
        }
    });
}

// A counted run does a fraction of the operations of a timed one: its figure is exact.
constexpr int kCountedFraction = 10;

void Report(const char* name, const Result& r, int count, const char* self, int which)
{
    const double wallNs = std::chrono::duration<double, std::nano>(r.wall).count() / count;
    const double simNs = static_cast<double>(r.simulated) * 1e9 / sim::kUnitsPerSecond / count;
    std::printf("%-36s %10.0f ns host  %8.2f us simulated  per operation (%d runs)\n", name, wallNs,
                simNs / 1000, count);
    std::vector<std::string> args {"0", "0", "0"};
    const int counted = count / kCountedFraction;
    args[which] = std::to_string(which == 2 ? counted / 2 : counted);
    bench::PrintGuestInstructions(bench::GuestInstructionsPerOperation(self, args, {"0", "0", "0"}, counted),
                                  "operation");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) { g_roundTrips = std::atoi(argv[1]); }
    if (argc > 2) { g_allocations = std::atoi(argv[2]); }
    if (argc > 3) { g_criticalSections = std::atoi(argv[3]); }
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
    if (bench::IsCountedRun()) { return 0; }
    Report("message round trip between two tasks", g_roundTrip, g_roundTrips, argv[0], 0);
    Report("allocate/free pair (32-byte block)", g_allocFree, g_allocations, argv[0], 1);
    Report("register access (critical section / 2)", g_criticalSection, 2 * g_criticalSections, argv[0], 2);
    return 0;
}
