// The FCCH search and the SCH on captures of a scripted cell through the receiver front end:
// captures at absolute times, the cell's frame epoch, propagation delay and carrier offset, and
// the cell's truth (frame numbers and where they start at the antenna) to compare with.
#include <gtest/gtest.h>

#include <cmath>
#include <span>

#include "scripted_cell.h"
#include "sim/chip.h"
#include "sim/models/rx_front_end.h"
#include "spp_coding.h"
#include "spp_equalize.h"

namespace spp_test {
namespace {

using sim::Time;
constexpr Time kQb = sim::kQuarterBit;
constexpr std::int64_t kSymbolsPerFrame = 1250;

sim::XcvModel::Window Tuning(std::uint32_t arfcn, Time start)
{
    sim::XcvModel::Window w{};
    w.dir = sim::XcvModel::Dir::Rx;
    w.arfcn = arfcn;
    w.band = 1;
    w.synthMode = 0x10000;
    w.analogStep = 3;
    w.digitalDb = 10;
    w.afc = 7168;
    w.cdac = 32;
    w.start = start;
    return w;
}

// n samples from `start`, one per symbol.
void Capture(sim::RxFrontEnd& fe, std::uint32_t arfcn, Time start, std::uint32_t firstSymbol, SPP_COMPLEX_T* out,
             unsigned n)
{
    static_assert(sizeof(sim::RfSample) == sizeof(SPP_COMPLEX_T), "the DMA's word is the BCPU's sample");
    fe.Capture(Tuning(arfcn, start), start, firstSymbol, 1, std::span(reinterpret_cast<sim::RfSample*>(out), n));
}

class CellTest : public ::testing::Test {
protected:
    void SetUp() override { spp_Open(&g_sppStartParams); g_sppFcchBand = SPP_BAND_GSM900; }
    sim::Board board;
    sim::Chip chip{board};
    UINT32 work[SPP_DECODE_WORK_WORDS];
};

TEST_F(CellTest, FcchThenSchGiveTheCellsFrameNumberBsicAndTiming)
{
    struct Row { const char* what; std::uint32_t fnAtEpoch; int delayQb; double fofHz; Time searchFrom; };
    const Row rows[] = {
        {"on time", 1000, 0, 0, 1234 * kQb},
        {"near the hyperframe's wrap, delayed, 250 Hz", 2715648 - 45, 7, 250, 20011 * kQb},
        {"delayed 21 qb, -200 Hz", 51 * 26 * 3 + 5, 21, -200, 3 * kQb},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        sim::test::CellConfig cfg;
        const Time epoch = sim::Seconds(1);
        cfg.link.epoch = epoch;
        cfg.link.fnAtEpoch = row.fnAtEpoch;
        cfg.link.propagationDelay = static_cast<Time>(row.delayQb) * kQb;
        cfg.link.frequencyOffsetHz = row.fofHz;
        // Samples of about 60 dB (amplitude 1000), noise 20 dB below.
        cfg.levelDbm = 60 - sim::RxFrontEnd::kLevelConstantDb - sim::RxFrontEnd::GainDb(Tuning(cfg.arfcn, 0));
        sim::test::ScriptedCell cell(cfg);
        sim::Air air(7);
        cell.PutOn(air);
        air.SetNoiseDbm(cfg.levelDbm - 20);
        sim::RxFrontEnd fe(air);

        // FCCH: capture halves from an arbitrary instant until the search ends (at most 11
        // frames); a search that began inside an FCCH gives it up, and the next one starts.
        Time t0 = epoch + row.searchFrom;
        alignas(4) SPP_COMPLEX_T halves[3 * 142];
        SPP_FCCH_RESULT_T fcch{};
        UINT8 status = SPP_FCCH_CONTINUE;
        for (unsigned h = 0, first = 0; h < 120 && status != SPP_FCCH_FOUND; ++h) {
            if (status == SPP_FCCH_GIVEN_UP) {
                t0 += static_cast<Time>(h - first) * 142 * 4 * kQb;
                first = h;
            }
            Capture(fe, cfg.arfcn, t0, (h - first) * 142, halves + ((h - first) % 3) * 142, 142);
            status = spp_SearchFcch(halves, h == first, TRUE, FALSE, &fcch);
        }
        ASSERT_EQ(status, SPP_FCCH_FOUND);
        EXPECT_NEAR(fcch.FOf, row.fofHz, 150);
        // TOf is the symbol after the burst's last less 3: the burst's first symbol follows.
        const Time fcchStart = t0 + static_cast<Time>(fcch.TOf + 3 - 148) * 4 * kQb;
        const auto truth = cell.FrameAt(fcchStart + 40 * kQb);
        EXPECT_EQ(truth.fn % 51 % 10, 0u) << truth.fn;
        // The carrier stays on through half the guard period around a burst, its bits ones: the
        // tone runs on for about 4 symbols past the FCCH. A coarse timing, which the SCH's
        // capture of 12 symbols each side absorbs.
        EXPECT_NEAR(static_cast<double>(static_cast<std::int64_t>(fcchStart - truth.start)) / kQb, 0, 32);

        // SCH: one frame later, captured from 12 symbols before where it should start.
        alignas(4) SPP_COMPLEX_T sch[SPP_SCH_CAPTURE];
        const Time schFrom = fcchStart + kSymbolsPerFrame * 4 * kQb - 48 * kQb;
        Capture(fe, cfg.arfcn, schFrom, 0, sch, SPP_SCH_CAPTURE);
        SPP_SCH_RESULT_T r{};
        ASSERT_TRUE(spp_EqualizeDecodeSch(sch, work, &r));
        const UINT32 fn = (truth.fn + 1) % 2715648;
        const sim::test::SchTime t = sim::test::SchTimeOf(fn);
        EXPECT_EQ(r.Data[0] >> 2, cfg.bsic);
        EXPECT_EQ(((r.Data[0] & 3u) << 9) | (r.Data[1] << 1) | (r.Data[2] >> 7), t.t1);
        EXPECT_EQ((r.Data[2] >> 2) & 0x1Fu, t.t2);
        EXPECT_EQ(((r.Data[2] & 3u) << 1) | (r.Data[3] & 1u), t.t3p);
        // The SCH's timing against where the cell's frame starts at the antenna: on time reads 48.
        const double lateQb = static_cast<double>(static_cast<std::int64_t>(cell.FrameStart(fn, schFrom) - (schFrom + 48 * kQb))) / kQb;
        EXPECT_NEAR(r.TOf, 48 + lateQb, 1);
        EXPECT_NEAR(r.FOf, row.fofHz, 100);
        EXPECT_GE(r.Snr, 12);
    }
}

TEST_F(CellTest, ANormalBurstOnTimeReadsSixteenAndLateByItsDelay)
{
    // A capture opens 16 quarter bits before the slot, as the frame cycle programs it; a burst
    // that arrives later or earlier than the slot reads as much more or less.
    for (const int delayQb : {0, 4, 9, -6}) {
        SCOPED_TRACE(delayQb);
        sim::test::CellConfig cfg;
        cfg.slots[2] = sim::test::SlotUse::Traffic;
        cfg.link.epoch = sim::Seconds(1);
        cfg.link.propagationDelay = static_cast<Time>(20 + delayQb) * kQb;
        cfg.levelDbm = 60 - sim::RxFrontEnd::kLevelConstantDb - sim::RxFrontEnd::GainDb(Tuning(cfg.arfcn, 0));
        sim::test::ScriptedCell cell(cfg);
        sim::Air air(7);
        cell.PutOn(air);
        sim::RxFrontEnd fe(air);
        // Where the slot would begin at the antenna without the extra delay.
        const Time slot = cell.FrameStart(100, sim::Seconds(1)) - static_cast<Time>(delayQb) * kQb + 2 * sim::kTimeslot;
        alignas(4) SPP_COMPLEX_T s[SPP_NB_CAPTURE];
        Capture(fe, cfg.arfcn, slot - 16 * kQb, 0, s, SPP_NB_CAPTURE);
        UINT8 soft[SPP_NB_SOFT_BITS];
        SPP_N_BURST_RESULT_T r {};
        spp_EqualizeNBurst(s, cfg.bsic & 7u, soft, 0, &r);
        EXPECT_EQ(r.TOf, 16 + delayQb);
        EXPECT_GE(r.Snr, 20);
    }
}

}  // namespace
}  // namespace spp_test
