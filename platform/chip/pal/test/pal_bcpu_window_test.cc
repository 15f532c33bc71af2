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
#include "sim/models/tcu_model.h"
#include "sim/models/xcv_model.h"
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

TEST_F(PalWindowTest, AnFcchSearchOpenAcrossFramesFindsTheCellsFcchAndItsSchDecodes)
{
    constexpr double kOffsetHz = 0;   // (an 8 kHz carrier error: the FCCH is found, its SCH not yet)
    constexpr UINT8 kGain = 80;   // a -70 dBm cell well inside the ADC range
    sim::test::CellConfig config;
    config.arfcn = 40;
    config.levelDbm = -70;
    config.bsic = 0x1D;
    config.link.frequencyOffsetHz = kOffsetHz;
    config.link.epoch = chip.Now() + 2 * sim::kFrame + sim::QuarterBits(1234);
    config.link.fnAtEpoch = 2715648 - 12;    // the SCH read lies past the hyperframe's wrap
    sim::test::ScriptedCell cell(config);
    cell.PutOn(air);
    pal_FchResult_t found {};
    int foundAt = -1;
    std::uint32_t schFn = 0;
    sim::Time schAt = 0;
    bool schAsked = false;
    pal_SchResult_t sch {};
    BOOL schGood = FALSE;
    bool schRead = false;
    RunFrames(30, [&](int n) {
        if (n == 1) {
            pal_RxWin_t fch = RxWin(2, 500, 40, kGain);
            pal_SetFchRxWin(&fch);
        }
        if (n > 1 && foundAt < 0 && pal_GetFchResult(2, &found)) {
            foundAt = n;
            pal_CloseFchRxWin(0);
            // The next SCH burst of the cell after the FCCH found (truth: the layer's own frame
            // arithmetic is layer 1's).
            const auto& fcchWin = chip.Model<sim::XcvModel>().Windows().front();
            const sim::Time burst = fcchWin.start + sim::QuarterBits(4 * (found.TOf + 14 - 145));
            const std::uint32_t fcchFn = cell.FrameAt(burst + sim::QuarterBits(300)).fn;
            schFn = (fcchFn + (fcchFn % 51 == 40 ? 11 : 10) + 1) % 2715648;
            schAt = cell.FrameStart(schFn, burst + 10 * sim::kFrame);
        }
        if (schAsked && !schRead && g_mailbox.spc2pal.statWin.rx.sch[0].valid != SPC_SCH_NOT_YET) {
            schGood = pal_GetSchResult(0, &sch);
            schRead = true;
        }
        if (foundAt >= 0 && !schAsked) {
            // The frame being prepared starts at the next wrap; the capture opens 48 quarter bits
            // before the date, plus the set-up the FCCH window's start shows (its date was 500,
            // opened 56 early).
            const auto& fcchWin = chip.Model<sim::XcvModel>().Windows().front();
            const INT32 setUp = static_cast<INT32>(fcchWin.count) - (500 - 56);
            const sim::Time nextWrap = chip.Now() - sim::QuarterBits(chip.Model<sim::TcuModel>().Count()) + sim::kFrame;
            if (schAt >= nextWrap && schAt < nextWrap + sim::kFrame) {
                const INT32 date = static_cast<INT32>((schAt - nextWrap) / sim::kQuarterBit) - setUp;
                pal_RxWin_t win = RxWin(0, static_cast<INT16>(date), 40, kGain);
                pal_SetSchRxWin(&win, found.FOf);   // tuned on the offset the FCCH measured
                schAsked = true;
            }
        }
    });
    ASSERT_GE(foundAt, 0) << "no FCCH in 28 frames";
    // The carrier offset, within the search's resolution.
    EXPECT_NEAR(found.FOf, kOffsetHz, 300);
    // The result counts symbols from the search's start (less its 14 symbols of early opening)
    // to 3 symbols before the burst's end: an FCCH burst of the cell begins 145 symbols before
    // that point, within three symbols.
    constexpr INT32 kPreOpening = 14;
    constexpr INT32 kToBurstStart = 148 - (148 - 142) / 2;
    const auto& windows = chip.Model<sim::XcvModel>().Windows();
    ASSERT_FALSE(windows.empty());
    const sim::Time searchStart = windows.front().start;
    const sim::Time burst = searchStart + sim::QuarterBits(4 * (found.TOf + kPreOpening - kToBurstStart));
    const auto truth = cell.FrameAt(burst + sim::QuarterBits(300));
    EXPECT_EQ(truth.fn % 51 % 10, 0u) << truth.fn;
    const double offsetSymbols = (static_cast<double>(burst) - static_cast<double>(truth.start)) / sim::QuarterBits(4);
    EXPECT_NEAR(offsetSymbols, 0, 3);

    // The SCH: BSIC, T1, T2 and T3' as the cell sent them (TS 44.018 9.1.30).
    ASSERT_TRUE(schRead) << "the SCH window was never executed";
    ASSERT_TRUE(schGood) << "time offset " << int{sch.TOf} << ", SNR " << sch.Snr;
    const UINT8* d = sch.Data;
    const std::uint32_t bsic = d[0] >> 2;
    const std::uint32_t t1 = (d[0] & 3u) << 9 | d[1] << 1 | d[2] >> 7;
    const std::uint32_t t2 = (d[2] >> 2) & 0x1Fu;
    const std::uint32_t t3p = (d[2] & 3u) << 1 | (d[3] & 1u);
    EXPECT_LT(schFn, 51u);   // past the wrap
    const sim::test::SchTime expected = sim::test::SchTimeOf(schFn);
    EXPECT_EQ(bsic, config.bsic);
    EXPECT_EQ(t1, expected.t1);
    EXPECT_EQ(t2, expected.t2);
    EXPECT_EQ(t3p, expected.t3p);
    EXPECT_NEAR(sch.FOf, kOffsetHz, 300);
    EXPECT_TRUE(chip.Faults().empty());
}

}  // namespace
