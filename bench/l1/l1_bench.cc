// The main processor's cost per TDMA frame of layer 1's frame interrupt with no frame job: the
// counters, the frame's start and end in the physical layer (its double here: the frame cycle
// has a benchmark of its own), the kernel's job scheduling and frame boundary and the sleep
// decision, with the interrupt dispatch around them. Reported in host wall time and, where the
// instruction counter is at hand, in guest instructions per frame (a run with N frames against
// one with none). The number of frames may be given as the argument.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hal_critical_section.h"
#include "hal_tcu.h"
#include "insn_count.h"
#include "l1.h"
#include "pal_init.h"
#include "sim_kernel.h"
#include "sxr_tksd.h"

namespace {

using Clock = std::chrono::steady_clock;

u32 g_frames = 20000;
Clock::duration g_wall{};
u32 g_counted = 0;

// 16384 ticks a second, 1 / (4.615 ms) frames a second: 75.6 ticks a frame.
u32 TicksOfFrames(u32 frames) { return static_cast<u32>(u64{frames} * 16384 * 60 / 13000); }

void Layer1WithoutJobs(void*)
{
    {
        CriticalSection cs;
        l1_Ctx = {};
        for (u8& slot : l1_Ctx.Job) { slot = L1_NO_JOB; }
        l1_Ctx.SleepEnable = 1;
        l1_Ctx.NearMode = 1;   // no deep sleep: every frame is taken
    }
    pal_SetUsrVector(PAL_FINT_IRQ, l1s_FrameInterrupt);
    pal_Initialisation(PAL_INIT_GLOBAL, L1_INIT_BANDMAP);   // the double starts the frame clock
    const auto start = Clock::now();
    const u32 fn = l1_Ctx.Fn;
    sxr_Sleep(TicksOfFrames(g_frames));
    g_counted = l1_Ctx.Fn - fn;
    g_wall = Clock::now() - start;
    pal_FintSuspend(PAL_FINT_SUSPEND_STOP);
    hal_TcuStop();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) { g_frames = static_cast<u32>(std::atoi(argv[1])); }
    sim::Board board;
    sim::Chip chip(board);
    const sim::RunResult r = sx_sim::RunKernel(chip, [] { sx_sim::StartTask("Layer 1", 1, Layer1WithoutJobs); });
    if (!sx_sim::WentQuiet(r) && r.reason != sim::StopReason::Returned) {
        std::printf("the run stopped early: %s\n", r.message.c_str());
        return 1;
    }
    if (bench::IsCountedRun() || g_frames == 0) { return 0; }
    const double wallUs = std::chrono::duration<double, std::micro>(g_wall).count() / g_counted;
    std::printf("frame interrupt of layer 1, no job       %8.1f us host per frame (%u frames)\n", wallUs, g_counted);
    const u32 counted = g_frames / 10;
    bench::PrintGuestInstructions(
        bench::GuestInstructionsPerOperation(argv[0], {std::to_string(counted)}, {"0"}, counted), "frame");
    return 0;
}
