// Windows asked through the frame cycle, frame by frame, as layer 1 will ask them, executed by
// the BCPU program on the simulated BCPU over the samples the receiver front end renders from a
// scripted cell; the results read through the layer's getters.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

#include "pal_frame_fixture.h"
#include "pal_layer_setup.h"
#include "pal_mailbox.h"
#include "pal_mailbox_internal.h"
#include "pal_synch_driver.h"
#include "scripted_cell.h"
#include "sim/models/bcpu_model.h"
#include "sim/models/rfin_dma_model.h"
#include "sim/models/rx_front_end.h"
#include "sim/models/tcu_model.h"
#include "sim/models/xcv_model.h"
#include "spc_mailbox.h"
#include "sxr_mem.h"

namespace {

using PalWindowTest = PalSynchDriver;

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

// A search on a scripted cell with the offsets, delay, level and frame numbers of the case.
struct SynchCase {
    const char* what;
    double offsetHz;                 // the cell's carrier error
    std::uint32_t delayQb;           // propagation delay, quarter bits
    double levelDbm;
    UINT8 gain;                      // the level layer 1 asks the windows for: the one it measured
    std::uint32_t fnAtEpoch;         // the cell's frame number shortly after the search opens
    std::uint32_t phaseQb;           // the cell's frame start within ours
    UINT16 arfcn = 40;
    std::uint32_t band = 1;          // the scripted cell's: 1 GSM 900, 2 DCS 1800
    std::uint8_t bsic = 0x1D;
};

class PalSynchTest : public PalSynchDriver, public ::testing::WithParamInterface<SynchCase> {
protected:

    class Timeline final : public CellTimeline {
    public:
        explicit Timeline(const sim::test::ScriptedCell& cell) : cell_(cell) {}
        CellFrame FrameAt(sim::Time t) const override
        {
            const auto f = cell_.FrameAt(t);
            return {f.fn, f.start};
        }
        sim::Time FrameStart(std::uint32_t fn, sim::Time near) const override { return cell_.FrameStart(fn, near); }

    private:
        const sim::test::ScriptedCell& cell_;
    };

    SynchOutcome Search(const SynchCase& c)
    {
        sim::test::CellConfig config;
        config.arfcn = c.arfcn;
        config.band = c.band;
        config.levelDbm = c.levelDbm;
        config.bsic = c.bsic;
        config.link.frequencyOffsetHz = c.offsetHz;
        config.link.propagationDelay = sim::QuarterBits(c.delayQb);
        config.link.epoch = chip.Now() + 2 * sim::kFrame + sim::QuarterBits(c.phaseQb);
        config.link.fnAtEpoch = c.fnAtEpoch;
        cell.emplace(config);
        cell->PutOn(air);
        return SearchSynch(c.arfcn, c.gain, Timeline(*cell), 40);
    }

    std::optional<sim::test::ScriptedCell> cell;
};

TEST_P(PalSynchTest, FindsTheFcchAndDecodesTheSchThroughTheFrameCycle)
{
    const SynchCase& c = GetParam();
    const SynchOutcome out = Search(c);
    ASSERT_TRUE(out.found) << "no FCCH in 38 frames";
    // The carrier offset within the search's resolution: the SCH alone corrects only a few
    // hundred hertz.
    EXPECT_NEAR(out.fch.FOf, c.offsetHz, 100);
    // The FCCH burst's start within six symbols: the carrier stays on through half the guard
    // period either side of the burst, and the tone's run ends somewhere in it. The SCH's
    // capture has 12 symbols either side.
    EXPECT_EQ(out.fchTruth.fn % 51 % 10, 0u) << out.fchTruth.fn;
    const double offsetSymbols =
        (static_cast<double>(out.fchBurstStart) - static_cast<double>(out.fchTruth.start)) / sim::QuarterBits(4);
    EXPECT_NEAR(offsetSymbols, 0, 6);

    // The SCH: BSIC, T1, T2 and T3' as the cell sent them (TS 44.018 9.1.30).
    ASSERT_TRUE(out.schRead) << "the SCH window was never executed";
    ASSERT_TRUE(out.schGood) << "time offset " << int{out.sch.TOf} << ", SNR " << out.sch.Snr;
    const UINT8* d = out.sch.Data;
    const sim::test::SchTime expected = sim::test::SchTimeOf(out.schFn);
    EXPECT_EQ(d[0] >> 2, cell->Config().bsic);
    EXPECT_EQ((d[0] & 3u) << 9 | d[1] << 1 | d[2] >> 7, expected.t1);
    EXPECT_EQ((d[2] >> 2) & 0x1Fu, expected.t2);
    EXPECT_EQ((d[2] & 3u) << 1 | (d[3] & 1u), expected.t3p);
    // What is left of the offset after the AFC, and the burst on time.
    EXPECT_NEAR(out.sch.FOf, c.offsetHz - out.fch.FOf, 100);
    EXPECT_NEAR(out.sch.TOf, 0, 1);
    EXPECT_TRUE(chip.Faults().empty());
}

// Offsets across the search's reach on GSM 900 (it gives up beyond 25 kHz), delays up to the
// 35 km of the largest cells, levels from strong to near the sensitivity, and frame numbers on
// both sides of the hyperframe's wrap. The windows ask for the level the cell arrives at, as
// layer 1 does with the level it measured: the search needs no gain to spare.
const SynchCase kSynchCases[] = {
    {"on the carrier, the SCH past the wrap", 0, 0, -70, 70, sim::kHyperframe - 12, 1234},
    {"300 Hz: a slow tone, the DC around it", 300, 0, -70, 70, 1000, 2000},
    {"-600 Hz", -600, 0, -70, 70, 51 * 26 * 7, 3},
    {"2.4 kHz, beyond the SCH window's own 2 kHz", 2400, 0, -70, 70, 4096, 4999},
    {"8 kHz", 8000, 0, -70, 70, sim::kHyperframe - 30, 777},
    {"-8 kHz", -8000, 0, -70, 70, 12, 2500},
    {"-20 kHz", -20000, 0, -70, 70, 400000, 100},
    {"20 kHz, 35 km away", 20000, 124, -70, 70, sim::kHyperframe - 1, 4321},
    {"1 kHz, 10 km away", 1000, 36, -70, 70, 77777, 600},
    {"strong cell", -1500, 0, -40, 40, 2000000, 3333},
    {"weak cell", 500, 0, -100, 100, 500000, 900},
    {"the network's cell: DCS 1800, strong, BSIC 63", 0, 0, -38, 38, 1000, 1234, 871, 2, 63},
};
INSTANTIATE_TEST_SUITE_P(Cases, PalSynchTest, ::testing::ValuesIn(kSynchCases));

}  // namespace

namespace {

// A chip of its own for each run of a scenario.
class OneRun final : public PalSynchTest {
public:
    void TestBody() override {}
    using PalSynchDriver::air;
    using PalSynchDriver::chip;
    using PalSynchDriver::recorder;
    using PalSynchDriver::resultTrace;
    using PalSynchDriver::RunFrames;
    using PalSynchTest::Search;
};

TEST(PalWindowRuns, TheSameSeedGivesByteIdenticalCapturesAndBcpuResults)
{
    // With noise on the air, every result depends on the noise generator's keys as well.
    const SynchCase c {"noisy cell", 1200, 8, -90, 90, 1000, 1500};
    struct Outcome {
        std::vector<std::vector<std::uint8_t>> results;
        std::map<sim::Time, sim::RfSample> samples;
        SynchOutcome synch;
    };
    const auto run = [&c] {
        Outcome o;
        OneRun r;
        r.air.SetNoiseDbm(-105);
        r.resultTrace = &o.results;
        o.synch = r.Search(c);
        o.samples = r.recorder.samples;
        return o;
    };
    const Outcome first = run();
    const Outcome second = run();
    ASSERT_TRUE(first.synch.schRead);
    EXPECT_GT(first.samples.size(), 10000u);
    EXPECT_EQ(first.samples, second.samples);
    ASSERT_EQ(first.results.size(), second.results.size());
    for (std::size_t n = 0; n < first.results.size(); ++n) { EXPECT_EQ(first.results[n], second.results[n]) << "frame " << n; }
    EXPECT_EQ(std::memcmp(&first.synch.sch, &second.synch.sch, sizeof first.synch.sch), 0);
}

TEST(PalWindowRuns, CapturesOfOneInstantHoldTheSameSamplesWhateverTheWindowsAsked)
{
    // A span captured by an SCH window (172 symbols, one sample each), and in another run by a
    // normal-burst window inside it (a slot, two samples a symbol for interference cancellation):
    // every instant both runs took holds the same sample.
    constexpr UINT16 kArfcn = 40;
    constexpr INT16 kSchDate = 1500;
    const auto run = [](bool sch) {
        OneRun r;
        r.air.SetNoiseDbm(-100);
        sim::test::CellConfig config;
        config.arfcn = kArfcn;
        config.levelDbm = -75;
        config.link.epoch = r.chip.Now() + sim::QuarterBits(777);
        sim::test::ScriptedCell cell(config);
        cell.PutOn(r.air);
        r.RunFrames(3, [&](int n) {
            if (n != 1) { return; }
            if (sch) {
                pal_RxWin_t win = RxWin(0, kSchDate, kArfcn, 80);
                pal_SetSchRxWin(&win, 0);
            } else {
                // The SCH capture opens 48 quarter bits before its date, a normal burst's 16:
                // this one opens 4 symbols into the SCH's.
                pal_NBurstRxWin_t win = NBurstWin(0, kSchDate - 48 + 16 + 16, 1, kArfcn);
                win.Gain = 80;
                pal_SetNBurstRxWin(&win);
            }
        });
        return r.recorder.samples;
    };
    const auto bySch = run(true);
    const auto byBurst = run(false);
    ASSERT_EQ(bySch.size(), 172u);
    ASSERT_GE(byBurst.size(), 156u);
    std::size_t common = 0;
    for (const auto& [at, sample] : byBurst) {
        const auto found = bySch.find(at);
        if (found == bySch.end()) { continue; }
        ++common;
        EXPECT_EQ(found->second, sample) << at;
    }
    EXPECT_EQ(common, 156u);
}

}  // namespace
