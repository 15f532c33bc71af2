// Windows asked through the frame cycle, frame by frame, as layer 1 will ask them, executed by
// the BCPU program on the simulated BCPU over the samples the receiver front end renders from a
// scripted cell; the results read through the layer's getters.
#include <cstdlib>
#include <memory>

#include "pal_frame_fixture.h"
#include "pal_layer_setup.h"
#include "pal_mailbox.h"
#include "pal_mailbox_internal.h"
#include "scripted_cell.h"
#include "sim/models/bcpu_model.h"
#include "sim/models/rfin_dma_model.h"
#include "sim/models/rx_front_end.h"
#include "spc_mailbox.h"
#include "sxr_mem.h"

// The kernel's heap, which the result getters' block copies use, and its idle hook, which the
// transceiver driver registers with.
extern "C" void* _sxr_HMalloc(u32 size, u8) { return std::calloc(1, size); }
extern "C" BOOL sxs_RegisterDebugIdleHookFunc(void (*)(void)) { return TRUE; }

namespace {

class PalWindowTest : public PalCycleTest {
protected:
    PalWindowTest() : frontEnd(air)
    {
        UseDefaultCalibration();
        const sim::RunResult r = Run([] {
            OpenRadioDrivers();
            palHwInit();
            palStartBcpu();
        });
        EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
        chip.Model<sim::BcpuModel>().RfinDma().SetSampleSource(&frontEnd);
    }

    sim::Air air {7};
    sim::RxFrontEnd frontEnd;
};

TEST_F(PalWindowTest, MonitoringThroughTheBcpuReportsTheCellsLevelAcrossTheReceiveGains)
{
    // The gains layer 1 would ask for each level (see the frame cycle's level test); the level
    // comes back within 2 dB.
    // One cell per case, each on a channel of its own.
    struct Case { const char* what; UINT16 arfcn; double dBm; UINT8 gain; };
    const Case cases[] = {
        {"strong cell, lowest gain", 60, -30, 15},
        {"analog step 0", 62, -36, 19},
        {"analog step 1", 64, -52, 34},
        {"analog step 3", 66, -75, 60},
        {"weak cell, highest gain", 68, -109, 107},
    };
    std::vector<std::unique_ptr<sim::test::ScriptedCell>> cells;
    for (const Case& c : cases) {
        sim::test::CellConfig config;
        config.arfcn = c.arfcn;
        config.levelDbm = c.dBm;
        cells.push_back(std::make_unique<sim::test::ScriptedCell>(config));
        cells.back()->PutOn(air);
    }
    std::vector<int> levels;
    const int frames = static_cast<int>(std::size(cases));
    RunFrames(frames + 2, [&](int n) {
        if (n >= 2 && n - 2 < frames) {
            // The result of the window asked two frames ago.
            pal_RxWin_t asked = RxWin(1, 0, cases[n - 2].arfcn, cases[n - 2].gain);
            levels.push_back(pal_GetMonResult(&asked));
        }
        if (n < frames) {
            pal_RxWin_t mon = RxWin(1, 700, cases[n].arfcn, cases[n].gain);
            pal_SetMonRxWin(&mon);
        }
    });
    ASSERT_EQ(levels.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_NEAR(levels[i], -cases[i].dBm, 2);
    }
    EXPECT_TRUE(chip.Faults().empty());
}

}  // namespace

namespace {

TEST_F(PalWindowTest, AnFcchSearchOpenAcrossFramesFindsTheCellsFcch)
{
    constexpr double kOffsetHz = 8000;
    sim::test::CellConfig config;
    config.arfcn = 40;
    config.levelDbm = -70;
    config.link.frequencyOffsetHz = kOffsetHz;
    config.link.epoch = chip.Now() + 2 * sim::kFrame + sim::QuarterBits(1234);
    sim::test::ScriptedCell cell(config);
    cell.PutOn(air);
    pal_FchResult_t found {};
    int foundAt = -1;
    RunFrames(16, [&](int n) {
        if (n == 1) {
            pal_RxWin_t fch = RxWin(2, 500, 40, 80);   // a -70 dBm cell well inside the ADC range
            pal_SetFchRxWin(&fch);
        }
        if (n > 1 && foundAt < 0 && pal_GetFchResult(2, &found)) { foundAt = n; }
    });
    ASSERT_GE(foundAt, 0) << "no FCCH in 14 frames";
    // The carrier offset, within the search's resolution.
    EXPECT_NEAR(found.FOf, kOffsetHz, 300);
    // The result counts symbols from the search's start (less its 14 symbols of early opening)
    // to 3 symbols before the burst's end: an FCCH burst of the cell begins 145 symbols before
    // that point, within two symbols.
    constexpr INT32 kPreOpening = 14;
    constexpr INT32 kToBurstStart = 148 - (148 - 142) / 2;
    const auto& windows = chip.Model<sim::XcvModel>().Windows();
    ASSERT_FALSE(windows.empty());
    const sim::Time searchStart = windows.front().start;
    const sim::Time burst = searchStart + sim::QuarterBits(4 * (found.TOf + kPreOpening - kToBurstStart));
    const auto truth = cell.FrameAt(burst + sim::QuarterBits(300));
    EXPECT_EQ(truth.fn % 51 % 10, 0u) << truth.fn;
    const double offsetSymbols = (static_cast<double>(burst) - static_cast<double>(truth.start)) / sim::QuarterBits(4);
    EXPECT_NEAR(offsetSymbols, 0, 2);
    EXPECT_TRUE(chip.Faults().empty());
}

}  // namespace
