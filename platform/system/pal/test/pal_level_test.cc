// The receive level from the antenna to layer 1: monitoring windows asked through the frame cycle
// are tuned by the transceiver driver on the calibration's defaults; the simulator's front end
// captures a cell of known level with that tuning; the capture's power, taken as the BCPU takes
// it, becomes a level through the physical layer's own conversion, which must give the cell's
// level back.
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "pal_frame_fixture.h"
#include "pal_layer_setup.h"
#include "pal_mailbox.h"
#include "scripted_cell.h"
#include "sim/models/rx_front_end.h"
#include "sim/models/xcv_model.h"
#include "spc_mailbox.h"
#include "sxr_mem.h"

// The kernel's heap, which the result getters' block copies use; the monitoring result never does.
extern "C" void* _sxr_HMalloc(u32 size, u8) { return std::calloc(1, size); }

namespace {

class PalLevelTest : public PalCycleTest {
protected:
    PalLevelTest()
    {
        UseDefaultCalibration();
        Run([] { OpenRadioDrivers(); });
    }
};

// The BCPU's monitoring power: 10 log10 of the DC-removed energy per symbol, in whole dB.
UINT8 MonitoringPower(const std::vector<sim::RfSample>& raw)
{
    std::complex<double> mean {0, 0};
    for (sim::RfSample s : raw) { mean += std::complex<double>(sim::SampleI(s), sim::SampleQ(s)); }
    mean /= static_cast<double>(raw.size());
    double energy = 0;
    for (sim::RfSample s : raw) { energy += std::norm(std::complex<double>(sim::SampleI(s), sim::SampleQ(s)) - mean); }
    return static_cast<UINT8>(std::lround(10 * std::log10(energy / static_cast<double>(raw.size()))));
}

TEST_F(PalLevelTest, MonitoringReportsTheCellsLevelAcrossTheReceiveGains)
{
    // Layer 1 asks a gain that puts the expected level well inside the ADC's range. Where the
    // driver cuts a monitoring window's digital gain (11 dB or more: every analog step but the
    // first, and the last on DCS and PCS, starts at 11 dB), it writes code 23, which is 9 dB,
    // but reports 10: those levels read 1 dB weak.
    struct Case { const char* what; UINT16 arfcn; UINT8 gain; double dBm; int cutBias; };
    const Case cases[] = {
        {"GSM 900, lowest gain, strong cell", 60, 15, -30, 0},
        {"GSM 900, analog step 0, 7 dB digital", 60, 19, -36, 0},
        {"GSM 900, analog step 1, digital gain cut", 60, 34, -52, 1},
        {"GSM 900, analog step 3, digital gain cut", 60, 60, -75, 1},
        {"GSM 900, highest gain, weak cell", 60, 107, -109, 1},
        {"GSM 850, analog step 0, 8 dB digital", 150, 20, -35, 0},
        {"GSM 850, analog step 6, digital gain cut", 150, 88, -101, 1},
        {"DCS 1800, analog step 0, digital gain cut", 700, 28, -40, 1},
        {"DCS 1800, analog step 4, digital gain cut", 700, 72, -88, 1},
        {"DCS 1800, analog step 7, 10 dB digital", 700, 95, -104, 0},
    };
    std::vector<std::pair<UINT8, UINT8>> recorded;   // the mailbox slot and the gain of each request
    RunFrames(static_cast<int>(std::size(cases)) + 2, [&](int n) {
        if (n < 2) { return; }
        const Case& c = cases[n - 2];
        pal_RxWin_t mon = RxWin(1, static_cast<INT16>(700 + 173 * n), c.arfcn, c.gain);
        pal_SetMonRxWin(&mon);
        recorded.emplace_back(g_palCtx.FrameValid, g_palCtx.MonGain[g_palCtx.FrameValid][1]);
    });
    const auto& windows = chip.Model<sim::XcvModel>().Windows();
    ASSERT_EQ(windows.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        sim::Air air(3);
        sim::test::CellConfig config;
        config.arfcn = c.arfcn;
        config.levelDbm = c.dBm;
        config.link.epoch = windows[i].start - sim::Milliseconds(20) + 77 * sim::kQuarterBit;   // any phase of its slots
        sim::test::ScriptedCell cell(config);
        cell.PutOn(air);
        sim::RxFrontEnd frontEnd(air);
        std::vector<sim::RfSample> raw(32);
        frontEnd.Capture(windows[i], windows[i].start, 0, 1, raw);

        g_palCtx.FrameResult = recorded[i].first;
        g_palCtx.MonGain[recorded[i].first][1] = recorded[i].second;
        g_mailbox.spc2pal.win[recorded[i].first].rx.monRes[1] = MonitoringPower(raw);
        pal_RxWin_t mon = RxWin(1, 0, c.arfcn, c.gain);
        EXPECT_EQ(pal_GetMonResult(&mon), -c.dBm + c.cutBias);
    }
}

}  // namespace
