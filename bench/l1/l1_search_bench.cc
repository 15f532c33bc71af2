// The main processor's cost per TDMA frame in search state with the near job running: layer 1
// camped on nothing yet, its candidate synchronised, the near job reading the candidate's BCCH
// block after block (time tuning and AFC on each burst), over the physical layer, the BCPU
// program and a scripted cell on the simulated chip. Reported in host wall time and, where the
// instruction counter is at hand, in guest instructions per frame (a run with N frames in search
// state against one with none). Both figures hold the simulated chip's work too (the BCPU
// program, the receiver's rendering of the cell): compare them between versions of layer 1, not
// with the frame's budget. The number of frames may be given as the argument.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "insn_count.h"
#include "itf_l1.h"
#include "l1.h"
#include "l1_air_bench.h"

namespace {

using Clock = std::chrono::steady_clock;

u32 g_frames = 2000;
Clock::duration g_wall{};
u32 g_counted = 0;
bool g_found = false;

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) { g_frames = static_cast<u32>(std::atoi(argv[1])); }
    l1_air::AirBench bench;
    sim::test::CellConfig cell;
    cell.arfcn = 40;
    cell.levelDbm = -70;
    cell.link.epoch = sim::QuarterBits(1234);
    bench.AddCell(cell);
    bench.Run([] {
        l1_air::InitReq(0);
        task_bench::Sleep(20);
        l1_air::SynchReq(0, 40, 80);
        g_found = l1_air::WaitRr(L1_SYNCH_FOUND, 0, 4000).has_value();
        const u32 fn = l1_Ctx.Fn;
        const auto start = Clock::now();
        // 4.615 ms a frame.
        task_bench::Sleep(g_frames * 4615 / 1000);
        g_wall = Clock::now() - start;
        g_counted = l1_Ctx.Fn - fn;
        l1_air::StopSynchReq(0, 40);
        task_bench::Sleep(30);
        task_bench::Received().clear();
    }, sim::Seconds(600));
    if (bench::IsCountedRun() || g_frames == 0) { return 0; }
    if (!g_found || g_counted == 0) {
        std::printf("the candidate was not synchronised\n");
        return 1;
    }
    const double wallUs = std::chrono::duration<double, std::micro>(g_wall).count() / g_counted;
    std::printf("search state, near job reading the BCCH %8.1f us host per frame (%u frames, %u bursts)\n", wallUs,
                g_counted, bench.Bursts().Bursts());
    const u32 counted = g_frames / 4;
    bench::PrintGuestInstructions(
        bench::GuestInstructionsPerOperation(argv[0], {std::to_string(counted)}, {"0"}, counted), "frame");
    return 0;
}
