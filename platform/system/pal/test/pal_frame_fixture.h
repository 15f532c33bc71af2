// The frame cycle on a simulated chip: the TCU counts and wraps, each frame interrupt starts a
// frame, runs the test's jobs for it and ends it, as layer 1 does. PalCycleTest leaves the layer
// as an initialisation does; PalFrameTest adds the recording double of the transceiver driver
// and calibration records with known timings.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "hal_fixture.h"
#include "pal_context.h"
#include "pal_frame.h"

struct SkipOffer {
    BOOL allowed;
    UINT16 lastStop;
};
extern std::vector<SkipOffer> g_skipOffers;   // what the low-power synchroniser was offered, per frame end
extern int g_calibDaemonRuns;
extern std::vector<sim::Time> g_fintTimes;      // simulated time of each frame interrupt

class PalCycleTest : public HalTest {
protected:
    PalCycleTest();

    // Runs the frame cycle: frame interrupt n (n = 0 the first of this run) calls jobs(n) between the frame's
    // start and end while n < frames, then the frames run empty until the windows asked in the
    // last one have been executed.
    sim::RunResult RunFrames(int frames, std::function<void(int)> jobs);
    // The TCU events fired in the frame prepared by frame interrupt n: {event id, count}.
    std::vector<std::pair<UINT32, UINT32>> EventsOf(int n) const;
};

// Window requests with the fields a test does not care about filled in.
pal_RxWin_t RxWin(UINT8 idx, INT16 start, UINT16 arfcn = 20, UINT8 gain = 70);
pal_NBurstRxWin_t NBurstWin(UINT8 idx, INT16 start, UINT8 bitmap, UINT16 arfcn = 20);
pal_TxWin_t TxWin(UINT8 idx, INT16 start, UINT8 bitmap, UINT8 ta = 0, UINT16 arfcn = 20);
