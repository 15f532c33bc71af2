// The air at absolute time and the receiver front end: where a transmitter's bursts land, what
// the tuning and the module's flaws do to the samples, saturation, the I/Q exchange, and that an
// instant's samples do not depend on how the captures were scheduled.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "sim/models/air_model.h"
#include "sim/models/rx_front_end.h"

namespace sim {
namespace {

constexpr double kPi = std::numbers::pi;

// Sends on one channel in every timeslot: all zeros (a frequency burst) or bits drawn from
// (frame, timeslot), at a fixed level.
class TestTransmitter final : public AirTransmitter {
public:
    TestTransmitter(std::uint32_t arfcn, double dBm, bool fcch) : arfcn_(arfcn), dBm_(dBm), fcch_(fcch) {}
    bool Burst(std::uint32_t arfcn, std::uint32_t fn, unsigned tn, AirBurst& out) override
    {
        if (arfcn != arfcn_) { return false; }
        std::uint32_t x = fn * 8 + tn + 1;
        for (auto& b : out.bits) {
            x = x * 1103515245u + 12345u;
            b = fcch_ ? 0 : (x >> 16) & 1u;
        }
        out.levelCentiDbm = static_cast<std::int32_t>(std::lround(dBm_ * 100));
        return true;
    }

private:
    std::uint32_t arfcn_;
    double dBm_;
    bool fcch_;
};

// A receive window on GSM 900 channel 60 as the driver leaves it: trim and AFC centred, no
// frequency offset or DC compensation.
XcvModel::Window Tuning(std::uint32_t step = 3, std::uint32_t digitalDb = 10, std::uint32_t arfcn = 60)
{
    XcvModel::Window w {};
    w.dir = XcvModel::Dir::Rx;
    w.arfcn = arfcn;
    w.band = 1;
    w.synthMode = 0x10000;
    w.analogStep = step;
    w.digitalDb = digitalDb;
    w.afc = 7168;
    w.cdac = 32;
    return w;
}

constexpr Time kEpoch = Seconds(1);

AirLink Link(Time epoch, Time delay = 0, double hz = 0)
{
    AirLink l;
    l.epoch = epoch;
    l.propagationDelay = delay;
    l.frequencyOffsetHz = hz;
    return l;
}

std::vector<std::complex<double>> Samples(const std::vector<RfSample>& raw)
{
    std::vector<std::complex<double>> s;
    for (RfSample r : raw) { s.emplace_back(SampleI(r), SampleQ(r)); }
    return s;
}

std::vector<RfSample> Capture(RxFrontEnd& fe, const XcvModel::Window& w, Time start, std::uint32_t first, unsigned sps, std::size_t n)
{
    std::vector<RfSample> out(n);
    fe.Capture(w, start, first, sps, out);
    return out;
}

// The frequency of a derotated tone, from its 2-symbol autocorrelation.
double ToneHz(const std::vector<std::complex<double>>& s)
{
    std::complex<double> lag {0, 0};
    for (std::size_t k = 2; k < s.size(); ++k) { lag += s[k] * std::conj(s[k - 2]); }
    return std::arg(lag) / (2 * kPi * 2 * 48e-6 / 13);
}

TEST(RxFrontEnd, MeanSamplePowerIsTheLevelPlusTheGainPlusTheLevelConstant)
{
    struct Case { const char* what; double dBm; std::uint32_t step, digitalDb, band, arfcn; };
    const Case cases[] = {
        {"weak cell, high gain, GSM 900", -102, 7, 20, 1, 60},
        {"mid level, GSM 850", -75, 3, 6, 0, 150},
        {"strong cell, low gain, DCS", -30, 0, 0, 2, 700},
        {"PCS", -88, 5, 12, 3, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestTransmitter tx(c.arfcn, c.dBm, false);
        Air air;
        air.Add(tx, Link(kEpoch));
        RxFrontEnd fe(air);
        XcvModel::Window w = Tuning(c.step, c.digitalDb, c.arfcn);
        w.band = c.band;
        // 140 symbols inside timeslot 2's burst of frame 5
        const auto s = Samples(Capture(fe, w, kEpoch + 5 * kFrame + 2 * kTimeslot + 4 * air::kSymbol, 0, 1, 140));
        double energy = 0;
        for (const auto& x : s) { energy += std::norm(x); }
        const double expected = c.dBm + RxFrontEnd::GainDb(w) + RxFrontEnd::kLevelConstantDb;
        // Below about 40 dB (amplitudes under 100 units) rounding to whole sample units moves the
        // power by a few per cent.
        EXPECT_NEAR(10 * std::log10(energy / 140), expected, expected < 40 ? 0.2 : 0.05);
    }
}

TEST(RxFrontEnd, SaturatesAtSixteenBitsWithoutWrapping)
{
    TestTransmitter tx(60, 0, true);     // 0 + 51 + 50 = 101 dB: about ten times full scale
    Air air;
    air.Add(tx, Link(kEpoch));
    RxFrontEnd fe(air);
    const auto s = Capture(fe, Tuning(), kEpoch + 4 * air::kSymbol, 0, 1, 140);
    bool clipped = false;
    for (RfSample r : s) {
        const int i = SampleI(r), q = SampleQ(r);
        clipped = clipped || i == 32767 || i == -32768 || q == 32767 || q == -32768;
        // The derotated tone sits at one phase: a wrapped sample would change sign.
        EXPECT_GT(i * SampleI(s[0]) + q * SampleQ(s[0]), 0);
    }
    EXPECT_TRUE(clipped);
}

TEST(RxFrontEnd, IqSwapAndDcCompensation)
{
    TestTransmitter tx(60, -90, false);
    Air air;
    air.Add(tx, Link(kEpoch));
    RxFrontEnd fe(air);
    const Time start = kEpoch + kTimeslot;
    const auto plain = Capture(fe, Tuning(), start, 0, 2, 64);
    fe.SetIqSwap(true);
    const auto swapped = Capture(fe, Tuning(), start, 0, 2, 64);
    fe.SetIqSwap(false);
    fe.Settings().dcI = 300;
    fe.Settings().dcQ = -200;
    XcvModel::Window w = Tuning();
    w.dcI = 100;                      // takes 100 of the 300 away
    w.dcQ = 0x3FFu & static_cast<std::uint32_t>(-50);   // -50: adds 50 to the -200
    const auto withDc = Capture(fe, w, start, 0, 2, 64);
    for (std::size_t k = 0; k < plain.size(); ++k) {
        EXPECT_EQ(SampleI(swapped[k]), SampleQ(plain[k]));
        EXPECT_EQ(SampleQ(swapped[k]), SampleI(plain[k]));
        EXPECT_NEAR(SampleI(withDc[k]) - SampleI(plain[k]), 200, 1);
        EXPECT_NEAR(SampleQ(withDc[k]) - SampleQ(plain[k]), -150, 1);
    }
}

TEST(RxFrontEnd, FrequencyOfTheFcchIsTheCellsLessTheSynthesisersError)
{
    struct Case { const char* what; double cellHz, crystalPpm; std::int32_t afc, trim, fofHz; double expected; };
    const Case cases[] = {
        {"cell offset only", 1200, 0, 0, 0, 0, 1200},
        {"module crystal 0.5 ppm at 947 MHz", 0, 0.5, 0, 0, 0, -473.5},
        {"AFC 10 steps above centre", 0, 0, 10, 0, 0, -60},
        {"trim one step up", 0, 0, 0, 1, 0, -1200},
        {"offset word follows the expected offset", 1500, 0, 0, 0, 1500, 0},
        {"all at once", -3000, -1.0, -20, -1, -2000, -3000 + 947 + 120 + 1200 + 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestTransmitter tx(60, -70, true);
        Air air;
        air.Add(tx, Link(kEpoch, 0, c.cellHz));
        RxFrontEnd fe(air);
        fe.Settings().crystalPpm = c.crystalPpm;
        XcvModel::Window w = Tuning();
        w.afc = static_cast<std::uint32_t>(7168 + c.afc);
        w.cdac = static_cast<std::uint32_t>(32 + c.trim);
        w.fofWord = static_cast<std::uint32_t>(c.fofHz * 1000 / 339) & 0xFFFFu;   // as the driver writes it
        const auto s = Samples(Capture(fe, w, kEpoch + 7 * kFrame + 4 * air::kSymbol, 0, 1, 140));
        EXPECT_NEAR(ToneHz(s), c.expected, 5);   // the word's resolution: 0.339 Hz per unit
    }
}

TEST(Air, TimingOfTheLinkMovesTheBurstsWhereTheyShould)
{
    // A burst sent later by the epoch or the path appears as many samples later in a capture.
    struct Case { const char* what; Time epoch, delay; std::size_t shift; };
    const Case cases[] = {
        {"epoch 3 symbols later", kEpoch + 3 * air::kSymbol, 0, 3},
        {"propagation delay of 8 symbols", kEpoch, 8 * air::kSymbol, 8},
        {"both", kEpoch + 2 * air::kSymbol, 5 * air::kSymbol, 7},
    };
    TestTransmitter tx(60, -70, false);
    Air reference;
    reference.Add(tx, Link(kEpoch));
    RxFrontEnd referenceFe(reference);
    const Time start = kEpoch + 100 * kFrame + 3 * kTimeslot - 10 * air::kSymbol;
    const auto early = Capture(referenceFe, Tuning(), start, 0, 1, 172);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Air air;
        air.Add(tx, Link(c.epoch, c.delay));
        RxFrontEnd fe(air);
        const auto late = Capture(fe, Tuning(), start, 0, 1, 172);
        // Derotation turns by -π/2 a symbol: a shift of a multiple of four leaves it unchanged,
        // others turn the samples by a multiple of π/2 as well.
        for (std::size_t k = c.shift; k < late.size(); ++k) {
            std::complex<double> e(SampleI(early[k - c.shift]), SampleQ(early[k - c.shift]));
            e *= std::polar(1.0, -kPi / 2 * static_cast<double>(c.shift));
            ASSERT_NEAR(SampleI(late[k]), e.real(), 1.01) << k;
            ASSERT_NEAR(SampleQ(late[k]), e.imag(), 1.01) << k;
        }
    }
    EXPECT_EQ(FrameStartAtAntenna(reference.Link(0), 100, start), kEpoch + 100 * kFrame);
    EXPECT_EQ(FrameNumberAt(reference.Link(0), start), 100u);
}

TEST(Air, AnInstantGivesTheSameSamplesWhateverTheCaptureScheduleAndRun)
{
    const auto render = [](auto&& captures) {
        TestTransmitter tx(60, -100, false);
        Air air(77);
        air::ChannelProfile fading;
        fading.taps = {{0, 0, 0}, {3 * kQuarterBit, -4, 0}};
        fading.blockFading = true;
        AirLink link = Link(kEpoch, 0, 321);
        link.profile = fading;
        air.Add(tx, link);
        air.SetNoiseDbm(-108);
        RxFrontEnd fe(air);
        return captures(fe);
    };
    const Time start = kEpoch + 42 * kFrame + 1000 * kQuarterBit;
    // One capture of 200 symbols at two samples each, against the same span in three pieces
    // asked in another order, one of them by a later start and one by a first symbol.
    const auto whole = render([&](RxFrontEnd& fe) { return Capture(fe, Tuning(), start, 0, 2, 400); });
    const auto pieces = render([&](RxFrontEnd& fe) {
        const auto c = Capture(fe, Tuning(), start + 120 * air::kSymbol, 0, 2, 160);
        const auto a = Capture(fe, Tuning(), start, 0, 2, 100);
        const auto b = Capture(fe, Tuning(), start, 50, 2, 140);
        std::vector<RfSample> all(a);
        all.insert(all.end(), b.begin(), b.end());
        all.insert(all.end(), c.begin(), c.end());
        return all;
    });
    EXPECT_EQ(whole, pieces);
    // Of two samples per symbol, the first phase is the one-per-symbol capture and the second
    // the same half a symbol later.
    const auto phases = render([&](RxFrontEnd& fe) {
        auto first = Capture(fe, Tuning(), start, 0, 1, 200);
        const auto second = Capture(fe, Tuning(), start + air::kSymbol / 2, 0, 1, 200);
        first.insert(first.end(), second.begin(), second.end());
        return first;
    });
    for (std::size_t k = 0; k < 200; ++k) {
        ASSERT_EQ(whole[2 * k], phases[k]) << k;
        ASSERT_EQ(whole[2 * k + 1], phases[200 + k]) << k;
    }
    const auto otherSeed = [&] {
        TestTransmitter tx(60, -100, false);
        Air air(78);
        air.Add(tx, Link(kEpoch));
        air.SetNoiseDbm(-108);
        RxFrontEnd fe(air);
        return Capture(fe, Tuning(), start, 0, 2, 400);
    }();
    EXPECT_NE(whole, otherSeed);
}

}  // namespace
}  // namespace sim
