// The physical layer's frame cycle per TDMA frame, on the simulated chip with the transceiver
// driver on the calibration's defaults and the transceiver model: each frame
// interrupt starts the frame, asks for four windows of the next one (two neighbour
// measurements, a normal burst on two timeslots and a transmitted burst) and ends the frame; the
// BCPU program, started as the layer's first initialisation starts it, executes the receive
// windows. Reported in host time per simulated frame, in the BCPU's register accesses per frame
// and, where the instruction counter is at hand, in guest instructions per frame (a run of N
// frames against a run of none). The frame count may be
// given as the argument. The frame interrupt is served without the kernel; the HAL's neighbours
// (the clock tree's votes among them) are the HAL's test doubles.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "hal_cpu.h"
#include "hal_irq.h"
#include "hal_rfspi.h"
#include "hal_tcu.h"
#include "insn_count.h"
#include "neighbour_doubles.h"
#include "pal_context.h"
#include "pal_frame.h"
#include "pal_layer_setup.h"
#include "pal_mailbox_internal.h"
#include "sim/chip.h"
#include "sim/models/bcpu_model.h"
#include "sim/models/bcpu_side_models.h"
#include "spc_mailbox.h"
#include "sys_irq.h"

// Neighbours outside the frame cycle's path: no calibration tool attached and no calibration area
// loaded (the records are the defaults), no debugger's register window.
extern "C" {
CALIB_CALIBRATION_T* calib_GetPointers(void) { return doubles::g.calibration; }
BOOL sxs_RegisterDebugIdleHookFunc(void (*)(void)) { return TRUE; }
void sxr_InitJobEventStatus(void) {}
void sxs_fprintf(u32, const ascii*, ...) {}
}

namespace {

using Clock = std::chrono::steady_clock;

int g_frames = 2000;
int g_frame = 0;
Clock::time_point g_firstFrame, g_lastFrame;
std::uint64_t g_bcpuAccessesAtFirstFrame = 0;

void FourWindows(int n)
{
    pal_RxWin_t mon1 {static_cast<UINT16>(20 + n % 100), 300, 66, 1, 0};
    pal_SetMonRxWin(&mon1);
    pal_RxWin_t mon2 {static_cast<UINT16>(600 + n % 200), 1100, 66, 2, 0};
    pal_SetMonRxWin(&mon2);
    pal_NBurstRxWin_t nb {62, 1900, 0, 80, 3, 1, static_cast<UINT8>(n % 4), 5, 0b0011, 0};
    pal_SetNBurstRxWin(&nb);
    pal_TxWin_t tx {62, 2700, {0, 0, 0, 0}, {5, 10, 10, 10}, 4, static_cast<UINT8>(n % 4), 5, 20, 0b0010};
    pal_SetTxWin(&tx);
}

// The layer-1 side of the frame interrupt; after the last frame the TCU stops.
void FrameInterrupt()
{
    if (g_frame == 0) {
        g_firstFrame = Clock::now();
        g_bcpuAccessesAtFirstFrame = sim::Chip::Current().Model<sim::BcpuModel>().Accesses();
    }
    sim::Chip::Current().Model<sim::ComregsModel>().SetSnapshot(static_cast<std::uint32_t>(g_frame % 3));
    hal_RfspiFillFifo(FALSE);
    pal_FrameStart();
    if (g_frame < g_frames) { FourWindows(g_frame); }
    pal_FrameEnd();
    if (++g_frame > g_frames) {
        hal_FintIrqSetMask(FALSE);
        hal_TcuStop();
        g_lastFrame = Clock::now();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1) { g_frames = std::atoi(argv[1]); }
    sim::Board board;
    sim::Chip chip(board);
    doubles::Reset();
    doubles::g.calibration = static_cast<CALIB_CALIBRATION_T*>(SharedCalibrationRecord());
    hal_CpuSetIrqEntry(&hal_IrqDispatch);
    hal_FintIrqSetHandler(&FrameInterrupt);
    const sim::RunResult r = chip.Run([] {
        ResetLayerState();
        UseDefaultCalibration();
        OpenRadioDrivers();
        palHwInit();
        palStartBcpu();
        g_palCtx.TxCtx[0] = {MBOX_TCHF_CHN, 1, 0};
        hwp_sysIrq->maskSet = 1u << 2;
        hal_FintIrqSetMask(TRUE);
        hal_RfspiSetupFifo();
        hal_TcuSetWrap(PAL_TCU_WRAP);
        hal_TcuStart(0);
        while (g_frame <= g_frames) { hwp_sysIrq->cpuSleep = 1; }
    }, sim::QuarterBits(PAL_FRAME_QB) * (g_frames + 4));
    if (r.reason != sim::StopReason::Returned) {
        std::printf("the run stopped early: %s\n", r.message.c_str());
        return 1;
    }
    if (bench::IsCountedRun()) { return 0; }
    const double hostUs = std::chrono::duration<double, std::micro>(g_lastFrame - g_firstFrame).count() / (g_frames + 1);
    std::printf("%-52s %8.1f us host per %.3f ms simulated frame (%d frames)\n",
                "frame cycle, four windows per frame", hostUs, 4.615, g_frames);
    const double accesses = static_cast<double>(chip.Model<sim::BcpuModel>().Accesses() - g_bcpuAccessesAtFirstFrame);
    std::printf("%-52s %8.1f per frame\n", "BCPU register accesses", accesses / (g_frames + 1));
    const int counted = g_frames / 10;
    bench::PrintGuestInstructions(
        bench::GuestInstructionsPerOperation(argv[0], {std::to_string(counted)}, {"0"}, counted), "frame");
    return 0;
}
