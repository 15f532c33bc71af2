// The idle system's cost per simulated second: the firmware's main with no task but the idle
// task, booted on the simulated chip and left alone, first as it is, then with the TCU's frame
// interrupt running the (empty) job scheduler every frame as layer 1 will. Reported in host wall
// time, host CPU time and, where the host lets a program count them, host instructions (under
// user-mode emulation they include the emulator's own), with the idle passes and frames behind
// them, and, where the emulator's instruction counter is at hand, guest instructions per simulated
// second. A third run lets the low-power synchroniser skip frames as idle camping does between
// paging blocks (51 frames at a time; this system has no transceiver or power driver, so the idle
// task halts across them rather than sleeping deeply): it reports the simulated seconds per host
// second with and without the skipping.
#include <linux/perf_event.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "hal_lps.h"
#include "hal_tcu.h"
#include "insn_count.h"
#include "sap_boot.h"
#include "sxr_jbsd.h"
#include "sxs_idle.h"
#include "sys_irq.h"
#include "tcu.h"

namespace {

u64 g_simulatedSeconds = 60;   // the first argument, if any
constexpr u32 kFintLine = 2;

u64 g_idlePasses;
u64 g_frames;

void FrameInterrupt()
{
    ++g_frames;
    sxr_InitJobEventStatus();
    sxr_FrameJobScheduling(1);
    (void)sxr_FrameBoundary();
}

// Frames skipped at a time: one 51-multiframe, about a paging period.
constexpr UINT16 kSkip = 51;
u64 g_framesCovered;

void SkippingFrameInterrupt()
{
    ++g_frames;
    g_framesCovered += hal_LpsGetElapsedFrames();   // 1 after a frame that was not skipped
    sxr_InitJobEventStatus();
    sxr_FrameJobScheduling(1);
    (void)sxr_FrameBoundary();
    hal_LpsAllowSkipFrame(TRUE, 0);
    if (g_halLpsCtx.lpsState != HAL_LPS_CALIBRATED) {
        hal_LpsCalibrate();
        return;
    }
    (void)hal_LpsSkipFrame(kSkip);
}

void StartSkippingFrames()
{
    const HAL_LPS_CONFIG_T cfg{.puTimings = 0x0302, .puCtrl = 0, .lpsWakeUpFrameNbr = 0, .lpsAccuracy = 10};
    hal_LpsOpen(&cfg);
    hal_FintIrqSetHandler(SkippingFrameInterrupt);
    hwp_sysIrq->maskSet = 1u << kFintLine;
    hal_FintIrqSetMask(TRUE);
    hal_TcuSetWrap(TCU_GSM_FRAME_WRAP);
    hal_TcuStart(0);
}

void StartFrames()
{
    hal_FintIrqSetHandler(FrameInterrupt);
    hwp_sysIrq->maskSet = 1u << kFintLine;
    hal_FintIrqSetMask(TRUE);
    hal_TcuSetWrap(TCU_GSM_FRAME_WRAP);
    hal_TcuStart(0);
}

// Host instructions of this process, when the host counts them for us.
class InstructionCounter {
public:
    InstructionCounter()
    {
        perf_event_attr attr{};
        attr.size = sizeof attr;
        attr.type = PERF_TYPE_HARDWARE;
        attr.config = PERF_COUNT_HW_INSTRUCTIONS;
        attr.exclude_kernel = 1;
        attr.exclude_hv = 1;
        fd_ = static_cast<int>(syscall(SYS_perf_event_open, &attr, 0, -1, -1, 0));
    }
    ~InstructionCounter()
    {
        if (fd_ >= 0) { close(fd_); }
    }
    bool Works() const { return fd_ >= 0; }
    u64 Read() const
    {
        u64 value = 0;
        return fd_ >= 0 && read(fd_, &value, sizeof value) == static_cast<ssize_t>(sizeof value) ? value : 0;
    }

private:
    int fd_ = -1;
};

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Measure(const char* name, const sxs_TaskSet_t& tasks)
{
    sim::Board board;
    sim::Chip chip(board);
    InstructionCounter counter;
    g_idlePasses = 0;
    g_frames = 0;
    g_framesCovered = 0;
    g_sxsFsIdleHookFuncPtr = [] { ++g_idlePasses; };
    const auto wallStart = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    const u64 instructionsStart = counter.Read();
    const sim::RunResult r = sap_sim::BootFirmware(chip, tasks, sim::Seconds(g_simulatedSeconds));
    const u64 instructions = counter.Read() - instructionsStart;
    const double cpu = CpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    g_sxsFsIdleHookFuncPtr = nullptr;

    const double simulated = static_cast<double>(r.at) / sim::kUnitsPerSecond;
    std::printf("%s\n", name);
    if (r.reason == sim::StopReason::Deadlock) {
        std::printf("  quiet after %.6f s simulated: nothing is left to wake the processor (%.1f ms host to boot)\n",
                    simulated, wall * 1e3);
        return;
    }
    if (r.reason != sim::StopReason::TimeLimit) {
        std::printf("  stopped after %.3f s: %s\n", simulated, r.message.c_str());
        return;
    }
    std::printf("  per simulated second: %8.3f ms host wall, %8.3f ms host CPU", wall * 1e3 / simulated,
                cpu * 1e3 / simulated);
    if (counter.Works()) {
        std::printf(", %10.0f host instructions", static_cast<double>(instructions) / simulated);
    } else {
        std::printf(", host instructions not countable here");
    }
    std::printf("\n  %8.1f idle passes and %6.1f frames per simulated second (%llu s simulated)\n",
                static_cast<double>(g_idlePasses) / simulated, static_cast<double>(g_frames) / simulated,
                static_cast<unsigned long long>(g_simulatedSeconds));
    std::printf("  %8.1f simulated seconds per host second", simulated / wall);
    if (g_framesCovered != 0) {
        std::printf(", %6.1f frames covered per simulated second", static_cast<double>(g_framesCovered) / simulated);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) { g_simulatedSeconds = std::strtoull(argv[1], nullptr, 10); }
    Measure("The kernel with the idle task alone", {.Stack = {}, .UsrInit = {}});
    static constexpr sxs_UsrInitTaskCfg_t kFrames[] = {{{sxs_UsrInitTask, nullptr, "Frames", 256, 2}, StartFrames}};
    Measure("The same with the frame interrupt running the job scheduler", {.Stack = {}, .UsrInit = kFrames});
    static constexpr sxs_UsrInitTaskCfg_t kSkipping[] = {{{sxs_UsrInitTask, nullptr, "Frames", 256, 2}, StartSkippingFrames}};
    Measure("The same skipping 51 frames at a time", {.Stack = {}, .UsrInit = kSkipping});
    // The idle task alone goes quiet at once and costs the same in both counted runs: the
    // difference is the frames' system over the extra simulated seconds.
    bench::PrintGuestInstructions(bench::GuestInstructionsPerOperation(argv[0], {"3"}, {"1"}, 2), "simulated second");
    return 0;
}
