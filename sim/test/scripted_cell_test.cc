// The scripted cell: its 51-multiframe decoded back with libosmocoding (what each frame of a
// BCCH timeslot carries), its truth about frame timing, and its bursts on the air where that
// truth says, cell by cell.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "scripted_cell.h"
#include "sim/models/rx_front_end.h"

extern "C" {
#include <osmocom/coding/gsm0503_coding.h>
}

namespace sim::test {
namespace {

// Hard bits as libosmocoding's soft bits: 0 is +127, 1 is -127.
sbit_t Soft(std::uint8_t bit) { return bit ? -127 : 127; }

AirBurst BurstOf(ScriptedCell& cell, std::uint32_t fn, unsigned tn)
{
    AirBurst b;
    b.bits.fill(9);   // poison: a bit the cell forgot shows up
    EXPECT_TRUE(cell.Burst(cell.Config().arfcn, fn, tn, b)) << fn << " " << tn;
    return b;
}

SchTime DecodeSch(const AirBurst& b, std::uint8_t& bsic)
{
    std::array<sbit_t, 78> soft {};
    for (int k = 0; k < 39; ++k) {
        soft[k] = Soft(b.bits[3 + k]);
        soft[39 + k] = Soft(b.bits[106 + k]);
    }
    std::uint8_t info[4] {};
    EXPECT_EQ(gsm0503_sch_decode(info, soft.data()), 0);
    bsic = info[0] >> 2;
    return {static_cast<std::uint32_t>((info[0] & 3u) << 9 | info[1] << 1 | info[2] >> 7),
            static_cast<std::uint32_t>((info[2] >> 2) & 0x1Fu),
            static_cast<std::uint32_t>((info[2] & 3u) << 1 | (info[3] & 1u))};
}

L2Block DecodeBlock(ScriptedCell& cell, std::uint32_t firstFn)
{
    std::array<sbit_t, 4 * 116> soft {};
    for (unsigned i = 0; i < 4; ++i) {
        const AirBurst b = BurstOf(cell, firstFn + i, 0);
        EXPECT_TRUE(std::equal(kNormalTsc[cell.Config().bsic & 7].begin(), kNormalTsc[cell.Config().bsic & 7].end(),
                               b.bits.begin() + 61));
        for (int k = 0; k < 58; ++k) {
            soft[i * 116 + k] = Soft(b.bits[3 + k]);
            soft[i * 116 + 58 + k] = Soft(b.bits[87 + k]);
        }
    }
    L2Block l2 {};
    int errors = -1, total = 0;
    EXPECT_EQ(gsm0503_xcch_decode(l2.data(), soft.data(), &errors, &total), 0);
    EXPECT_EQ(errors, 0);
    return l2;
}

L2Block Numbered(std::uint8_t n)
{
    L2Block b {};
    b.fill(0x2B);
    b[0] = 0x01;
    b[1] = n;
    return b;
}

TEST(ScriptedCell, BcchTimeslotCarriesFcchSchBcchAndCcchOnThe51Multiframe)
{
    CellConfig config;
    config.bsic = 0x3B;
    ScriptedCell cell(config);
    cell.SetBcch({Numbered(1), Numbered(2)});
    cell.SetCcch([](std::uint32_t fn) -> std::optional<L2Block> {
        if (fn % 51 == 16) { return Numbered(static_cast<std::uint8_t>(100 + fn / 51 % 100)); }
        return std::nullopt;
    });
    // Multiframes at the start and at the end of the hyperframe (T1 2047, frame numbers wrap next).
    for (std::uint32_t mf0 : {0u, 2715648u - 51u}) {
        SCOPED_TRACE(mf0);
        for (std::uint32_t t3 = 0; t3 < 51; t3 += 10) {
            if (t3 < 50) {
                const AirBurst f = BurstOf(cell, mf0 + t3, 0);
                EXPECT_TRUE(std::all_of(f.bits.begin(), f.bits.end(), [](std::uint8_t b) { return b == 0; }));
                std::uint8_t bsic = 0;
                const SchTime t = DecodeSch(BurstOf(cell, mf0 + t3 + 1, 0), bsic);
                const SchTime truth = SchTimeOf(mf0 + t3 + 1);
                EXPECT_EQ(bsic, 0x3B);
                EXPECT_EQ(t.t1, truth.t1);
                EXPECT_EQ(t.t2, truth.t2);
                EXPECT_EQ(t.t3p, t3 / 10);
            }
        }
        EXPECT_EQ(DecodeBlock(cell, mf0 + 2), Numbered(static_cast<std::uint8_t>(1 + mf0 / 51 % 2)));
        EXPECT_EQ(DecodeBlock(cell, mf0 + 6), kDummyPaging);
        EXPECT_EQ(DecodeBlock(cell, mf0 + 16), Numbered(static_cast<std::uint8_t>(100 + mf0 / 51 % 100)));
        EXPECT_EQ(DecodeBlock(cell, mf0 + 46), kDummyPaging);
        EXPECT_EQ(BurstOf(cell, mf0 + 50, 0).bits, kDummyBurst);   // the idle frame
        EXPECT_EQ(BurstOf(cell, mf0 + 7, 3).bits, kDummyBurst);    // the other timeslots
    }
    EXPECT_EQ(SchTimeOf(2715648u - 51u + 41u).t1, 2047u);
}

TEST(ScriptedCell, TimeslotsFollowTheirChannelCombination)
{
    CellConfig config;
    config.bsic = 0x05;
    config.slots = {SlotUse::BcchCcchSdcch4, SlotUse::Traffic, SlotUse::Off, SlotUse::Traffic,
                    SlotUse::Dummy, SlotUse::Dummy, SlotUse::Dummy, SlotUse::Dummy};
    config.tsc = 6;
    ScriptedCell cell(config);
    EXPECT_EQ(DecodeBlock(cell, 51 + 12), kDummyPaging);        // the last of combination V's CCCH blocks
    for (std::uint32_t t3 : {22u, 29u, 45u, 49u}) { EXPECT_EQ(BurstOf(cell, 51 + t3, 0).bits, kDummyBurst) << t3; }
    const AirBurst traffic = BurstOf(cell, 77, 1);
    EXPECT_TRUE(std::equal(kNormalTsc[6].begin(), kNormalTsc[6].end(), traffic.bits.begin() + 61));
    EXPECT_NE(traffic.bits, BurstOf(cell, 78, 1).bits);
    AirBurst none;
    EXPECT_FALSE(cell.Burst(config.arfcn, 77, 2, none));
    EXPECT_FALSE(cell.Burst(config.arfcn + 1, 77, 1, none));
}

// The FCCH seen through the receiver: derotated, it is a run of samples of one phase.
TEST(ScriptedCell, FcchArrivesOnItsOwnChannelWhereTheTruthSays)
{
    constexpr Time kEpoch = Seconds(2);
    Air air(5);
    CellConfig a;
    a.arfcn = 30;
    a.levelDbm = -60;
    a.link.epoch = kEpoch;
    a.link.fnAtEpoch = 2715648 - 25;                // the hyperframe wraps in this test
    a.link.propagationDelay = 7 * kQuarterBit;
    CellConfig b = a;
    b.arfcn = 31;
    b.levelDbm = -80;
    b.link.epoch = kEpoch + 1234 * kQuarterBit;
    b.link.fnAtEpoch = 1000;
    ScriptedCell cellA(a), cellB(b);
    cellA.PutOn(air);
    cellB.PutOn(air);
    RxFrontEnd fe(air);
    for (ScriptedCell* cell : {&cellA, &cellB}) {
        SCOPED_TRACE(cell->Config().arfcn);
        // The next frame with an FCCH (T3 = 0 modulo 10) 200 ms after the epoch.
        const Time from = kEpoch + Milliseconds(200);
        std::uint32_t fn = cell->FrameAt(from).fn + 1;
        while (fn % 51 % 10 != 0 || fn % 51 == 50) { fn = (fn + 1) % kHyperframe; }
        const Time burstStart = cell->FrameStart(fn, from);
        XcvModel::Window w {};
        w.arfcn = cell->Config().arfcn;
        w.band = 1;
        w.synthMode = 0x10000;
        w.analogStep = 3;
        w.digitalDb = 30;
        w.afc = 7168;
        w.cdac = 32;
        std::vector<RfSample> raw(400);
        fe.Capture(w, burstStart - 100 * air::kSymbol, 0, 1, raw);
        // The burst's middle samples share one phase; before it the previous burst does not.
        const auto at = [&](std::size_t k) { return std::complex<double>(SampleI(raw[k]), SampleQ(raw[k])); };
        for (std::size_t k = 105; k < 243; ++k) { ASSERT_LT(std::abs(std::arg(at(k) / at(100 + 74))), 0.01) << k; }
        int samePhase = 0;
        for (std::size_t k = 20; k < 90; ++k) { samePhase += std::abs(std::arg(at(k) / at(k - 1))) < 0.01; }
        EXPECT_LT(samePhase, 20);
        double energy = 0;
        for (std::size_t k = 105; k < 243; ++k) { energy += std::norm(at(k)); }
        const double dBm = 10 * std::log10(energy / 138) - RxFrontEnd::GainDb(w) - RxFrontEnd::kLevelConstantDb;
        EXPECT_NEAR(dBm, cell->Config().levelDbm, 0.1);   // each channel hears only its own cell
    }
}

}  // namespace
}  // namespace sim::test
