#include "pal_frame_fixture.h"

#include <cstring>

#include "hal_comregs.h"
#include "hal_rfspi.h"
#include "hal_tcu.h"
#include "pal_drivers.h"
#include "pal_layer_setup.h"
#include "sim/models/bcpu_side_models.h"
#include "sim/models/tcu_model.h"
#include "spc_mailbox.h"
#include "sys_irq.h"

std::vector<SkipOffer> g_skipOffers;
int g_calibDaemonRuns = 0;
std::vector<sim::Time> g_fintTimes;

// The neighbours the frame cycle calls, recorded.
extern "C" void sxr_InitJobEventStatus(void) {}

namespace {
// The calibration daemon's step at the frame start, counted.
constexpr PAL_CALIB_T kCalibSteps = {
    .daemonProcess = [] { ++g_calibDaemonRuns; },
    .tracePrint = [] {},
};
// The low-power synchroniser: what a frame end offers it.
constexpr PAL_LPS_T kLps = {
    .open = [](const HAL_LPS_CONFIG_T*) {},
    .invalidateCalib = [] {},
    .allowSkipFrame = [](BOOL allowed, UINT16 lastStop) { g_skipOffers.push_back({allowed, lastStop}); },
    .calibrate = [] {},
    .skipFrame = [](UINT16) -> BOOL { return FALSE; },
    .resumeFrame = [] {},
    .getElapsedFrames = []() -> UINT32 { return 1; },
    .sleep = [] {},
};

int g_fint = 0;
int g_jobFirst = 0;    // the first frame interrupt of the current RunFrames
int g_jobFrames = 0;
std::function<void(int)> g_jobs;
std::vector<std::uint64_t> g_tcuFrameOfFint;   // the TCU frame each interrupt's requests land in

void FrameInterrupt()
{
    const int n = g_fint++;
    g_fintTimes.push_back(sim::Chip::Current().Now());
    g_tcuFrameOfFint.push_back(sim::Chip::Current().Model<sim::TcuModel>().Wraps() + 1);
    hal_RfspiFillFifo(FALSE);
    pal_FrameStart();
    if (n - g_jobFirst < g_jobFrames && g_jobs) { g_jobs(n - g_jobFirst); }
    pal_FrameEnd();
}
}  // namespace

PalCycleTest::PalCycleTest()
{
    pal_RegisterLps(&kLps);
    pal_RegisterCalib(&kCalibSteps);
    g_skipOffers.clear();
    g_calibDaemonRuns = 0;
    g_fint = 0;
    g_fintTimes.clear();
    g_tcuFrameOfFint.clear();
    std::memset(&g_mailbox, 0, sizeof g_mailbox);

    ResetLayerState();
    doubles::g.calibration = static_cast<CALIB_CALIBRATION_T*>(SharedCalibrationRecord());
}

sim::RunResult PalCycleTest::RunFrames(int frames, std::function<void(int)> jobs)
{
    g_jobs = std::move(jobs);
    g_jobFirst = g_fint;
    g_jobFrames = frames;
    hal_FintIrqSetHandler(&FrameInterrupt);
    const int until = g_fint + frames + 2;
    return Run([until] {
        hwp_sysIrq->maskSet = 1u << 2;
        hal_FintIrqSetMask(TRUE);
        // The snapshot moves on at every wrap, over three slots; from 2, frame interrupt n sees n mod 3.
        hal_ComregsSetSnapCfg(TRUE);
        sim::Chip::Current().Model<sim::ComregsModel>().SetSnapshot(2);
        hal_RfspiSetupFifo();
        hal_TcuSetWrap(PAL_TCU_WRAP);
        hal_TcuStart(0);
        // The frames of the last requests end with interrupt frames + 1.
        while (g_fint < until) { WaitForInterrupt(); }
    }, sim::QuarterBits(PAL_FRAME_QB * (frames + 8)));
}

std::vector<std::pair<UINT32, UINT32>> PalCycleTest::EventsOf(int n) const
{
    std::vector<std::pair<UINT32, UINT32>> events;
    if (n >= static_cast<int>(g_tcuFrameOfFint.size())) { return events; }
    for (const auto& f : chip.Model<sim::TcuModel>().Log()) {
        if (f.frame == g_tcuFrameOfFint[n]) { events.emplace_back(f.id, f.count); }
    }
    return events;
}

pal_RxWin_t RxWin(UINT8 idx, INT16 start, UINT16 arfcn, UINT8 gain)
{
    return {arfcn, start, gain, idx, 0};
}

pal_NBurstRxWin_t NBurstWin(UINT8 idx, INT16 start, UINT8 bitmap, UINT16 arfcn)
{
    return {arfcn, start, 0, 70, idx, 1, 0, 5, bitmap, 0};
}

pal_TxWin_t TxWin(UINT8 idx, INT16 start, UINT8 bitmap, UINT8 ta, UINT16 arfcn)
{
    return {arfcn, start, {0, 0, 0, 0}, {5, 6, 7, 8}, idx, 0, 5, ta, bitmap};
}
