// Rest octets of SI3, SI4 and SI13 built by libosmocore's encoders from random field values
// (Debian's libosmocore-dev, test-only) read by RR's hand decoder into a serving cell's
// records: each value comes back as encoded and as libosmocore's own decoders read it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

extern "C" {
#include <osmocom/gsm/gsm48_rest_octets.h>
}

#include "rr_ctx.h"
#include "rr_si.h"

namespace {

// SI3 (corpus SI-022) and SI4 (SI-024) up to their rest octets, and SI13's first three octets.
constexpr u8 kSi3Head[19] = {0x49, 0x06, 0x1b, 0x00, 0x00, 0x62, 0xf2, 0x24, 0x04, 0xd2,
                             0x49, 0x03, 0x01, 0x27, 0x5d, 0x40, 0xe5, 0x04, 0x00};
constexpr u8 kSi4Head[13] = {0x31, 0x06, 0x1c, 0x62, 0xf2, 0x24, 0x04, 0xd2, 0x5d, 0x40, 0xe5, 0x04, 0x00};
constexpr u8 kSi13Head[3] = {0x01, 0x06, 0x00};

// A fresh serving cell in the current SIM's context.
class SiPeer : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The production code reaches the cell through pRRCtx, so the fixture's own cell_ is hung
        // on the first context for the length of one test.
        pRRCtx = &rr_Data[0];
        pRRCtx->MainCell = &cell_;
        pRRCtx->GprsWanted = FALSE;
    }
    // cell_ dies with the fixture, so the context must not keep pointing at it once the test ends.
    void TearDown() override { pRRCtx->MainCell = nullptr; }
    // Must run before each Store. It resets the three records in place, which keeps the MainCell
    // pointer set in SetUp valid, and joins them up again because the reset of cell_ also drops
    // ReselP and ServP.
    void Fresh()
    {
        cell_ = rr_Cell_t{};
        resel_ = rr_ReselPar_t{};
        serv_ = rr_ServPar_t{};
        cell_.Arfcn = 0x20;
        cell_.ReselP = &resel_;
        cell_.ServP = &serv_;
        // 255 lies outside every value the tests send for these fields, so it stands for "not
        // received". A field the decoder skipped cannot pass for a real 0, and an absent GPRS
        // indicator must leave Si13Pos at 255.
        resel_.Si13Pos = resel_.Si2QPos = 255;
        serv_.BcchChgeMark = serv_.Si13ChgeMark = 255;
        serv_.NwkMode = 255;
    }
    // Joins a fixed head to the encoded rest octets and feeds the whole block to RR. rest must
    // hold RR_SI_BLOCK_LEN - headLen octets; the callers' sizes, 19 + 4, 13 + 10 and 3 + 20, all
    // come to 23.
    void Store(const u8* head, size_t headLen, const u8* rest)
    {
        u8 block[RR_SI_BLOCK_LEN];
        std::memcpy(block, head, headLen);
        std::memcpy(block + headLen, rest, RR_SI_BLOCK_LEN - headLen);
        // A failed ASSERT returns from Store only, so the calling test still goes on to its
        // comparisons.
        ASSERT_TRUE(rri_StoreBsi(&cell_, block, RR_SI_BLOCK_LEN, 51 * 2));
    }

    rr_Cell_t cell_{};
    rr_ReselPar_t resel_{};
    rr_ServPar_t serv_{};
    // The seed is fixed and gtest builds a new fixture for each test, so every run repeats the
    // same values and the traced index i identifies a failing case.
    std::mt19937 rng_{1341};
    // Gives 0 to n - 1; n must not be 0.
    u32 R(u32 n) { return rng_() % n; }
};

osmo_gsm48_si_ro_info RandomRo(std::mt19937& rng)
{
    // Captures the generator by reference, so successive calls move the fixture's sequence on
    // instead of repeating one record.
    auto r = [&](u32 n) { return static_cast<u32>(rng() % n); };
    osmo_gsm48_si_ro_info ro{};
    // The fields of an optional group are drawn even when its present flag is 0. Such values must
    // not be expected back, which is why ExpectSame looks at the flag first.
    ro.selection_params.present = r(2);
    ro.selection_params.cbq = r(2);
    ro.selection_params.cell_resel_off = r(64);
    ro.selection_params.temp_offs = r(8);
    ro.selection_params.penalty_time = r(32);
    ro.power_offset.present = r(2);
    ro.power_offset.power_offset = r(4);
    ro.si2ter_indicator = r(2);
    ro.early_cm_ctrl = r(2);
    ro.scheduling.present = r(2);
    ro.scheduling.where = r(8);
    ro.gprs_ind.present = r(2);
    ro.gprs_ind.ra_colour = r(8);
    ro.gprs_ind.si13_position = r(2);
    ro.early_cm_restrict_3g = r(2);
    ro.si2quater_indicator = r(2);
    return ro;
}

// What RR read against what was encoded and what libosmocore's decoder reads.
void ExpectSame(const rr_ReselPar_t& got, const osmo_gsm48_si_ro_info& sent, const osmo_gsm48_si_ro_info& osmo,
                bool selection)
{
    EXPECT_EQ(osmo.selection_params.present, sent.selection_params.present);
    if (selection && sent.selection_params.present) {
        EXPECT_EQ(got.Cbq, sent.selection_params.cbq);
        EXPECT_EQ(got.Cro, sent.selection_params.cell_resel_off);
        EXPECT_EQ(got.Cro, osmo.selection_params.cell_resel_off);
        EXPECT_EQ(got.TmpOffset, sent.selection_params.temp_offs);
        EXPECT_EQ(got.PenaltyTime, sent.selection_params.penalty_time);
        EXPECT_EQ(got.PenaltyTime, osmo.selection_params.penalty_time);
    }
    // RR keeps the offset as twice the coded value: a sent 3 must read as 6, and an absent group
    // as 0.
    EXPECT_EQ(got.PowerOffset, sent.power_offset.present ? 2 * sent.power_offset.power_offset : 0);
    EXPECT_EQ(got.Si13Pos, sent.gprs_ind.present ? sent.gprs_ind.si13_position : 255);
    EXPECT_EQ(osmo.gprs_ind.present, sent.gprs_ind.present);
    if (sent.gprs_ind.present) {
        EXPECT_EQ(got.RaColour, sent.gprs_ind.ra_colour);
        EXPECT_EQ(got.RaColour, osmo.gprs_ind.ra_colour);
    }
}

TEST_F(SiPeer, Si3RestOctetsReadAsEncodedAndAsLibosmocoreReadsThem)
{
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        Fresh();
        const osmo_gsm48_si_ro_info sent = RandomRo(rng_);
        u8 rest[4];
        std::memset(rest, 0x2B, sizeof rest);
        // The encoder gets eight octets to write in, more than the four an SI3 block has left.
        // Only the first four are copied to rest, so both decoders see the same cut.
        u8 room[8];
        std::memset(room, 0x2B, sizeof room);
        ASSERT_GT(osmo_gsm48_rest_octets_si3_encode(room, &sent), 0);
        std::memcpy(rest, room, sizeof rest);
        osmo_gsm48_si_ro_info osmo{};
        osmo_gsm48_rest_octets_si3_decode(&osmo, rest);
        Store(kSi3Head, sizeof kSi3Head, rest);
        ExpectSame(resel_, sent, osmo, true);
        EXPECT_EQ(resel_.Si2Ter, sent.si2ter_indicator);
        EXPECT_EQ(serv_.Ecsc, sent.early_cm_ctrl);
        // With every option present the indicator lies past the block's four rest octets.
        const bool fits = !(sent.selection_params.present && sent.power_offset.present && sent.scheduling.present &&
                            sent.gprs_ind.present);
        if (fits) {
            // Only the presence of the indicator is compared, as Si2QPos moving off 255; the
            // position itself is not checked.
            EXPECT_EQ(resel_.Si2QPos != 255, sent.si2quater_indicator);
            EXPECT_EQ(osmo.si2quater_indicator, sent.si2quater_indicator);
        }
    }
}

TEST_F(SiPeer, Si4RestOctetsReadAsEncodedAndAsLibosmocoreReadsThem)
{
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        Fresh();
        osmo_gsm48_si_ro_info sent = RandomRo(rng_);
        sent.break_ind = R(2);
        u8 rest[10];
        std::memset(rest, 0x2B, sizeof rest);
        ASSERT_GT(osmo_gsm48_rest_octets_si4_encode(rest, &sent, sizeof rest), 0);
        osmo_gsm48_si_ro_info osmo{};
        osmo_gsm48_rest_octets_si4_decode(&osmo, rest, sizeof rest);
        Store(kSi4Head, sizeof kSi4Head, rest);
        ExpectSame(resel_, sent, osmo, true);
    }
}

TEST_F(SiPeer, Si13RestOctetsReadAsLibosmocoreReadsThem)
{
    // libosmocore takes these timers as durations and counts, not as field codes, so values are
    // picked from the steps the field can express: R(8) = 3 gives 160 here.
    static constexpr u32 kT3192[] = {0, 80, 120, 160, 200, 500, 1000, 1500};
    static constexpr u32 kDrx[] = {0, 1, 2, 4, 8, 16, 32, 64};
    for (int i = 0; i < 300; ++i) {
        SCOPED_TRACE(i);
        Fresh();
        osmo_gsm48_si13_info sent{};
        sent.bcch_change_mark = R(8);
        sent.si_change_field = R(16);
        sent.rac = R(256);
        sent.spgc_ccch_sup = R(2);
        sent.net_ctrl_ord = R(3);
        sent.prio_acc_thr = R(8);
        sent.cell_opts.nmo = static_cast<osmo_gprs_nmo>(R(3));
        // Steps of 500 from 500 to 4000, for example R(8) = 7 gives 4000.
        sent.cell_opts.t3168 = 500 * (1 + R(8));
        sent.cell_opts.t3192 = kT3192[R(8)];
        sent.cell_opts.drx_timer_max = kDrx[R(8)];
        sent.cell_opts.bs_cv_max = R(16);
        sent.cell_opts.ctrl_ack_type_use_block = R(2);
        // The optional extension sits ahead of the power control parameters, so its presence
        // shifts them. The Alpha to NAvgI checks below therefore also show that RR steps over it
        // correctly.
        sent.cell_opts.ext_info_present = R(2);
        sent.cell_opts.ext_info.egprs_supported = R(2);
        sent.cell_opts.ext_info.bep_period = R(16);
        sent.cell_opts.ext_info.ccn_active = R(2);
        // The casts are needed because braces forbid narrowing from u32. Braced values are
        // evaluated left to right, so the order of the draws stays fixed.
        sent.pwr_ctrl_pars = {static_cast<u8>(R(11)), static_cast<u8>(R(26)), static_cast<u8>(R(26)),
                              static_cast<u8>(R(2)), static_cast<u8>(R(16))};
        u8 rest[20];
        std::memset(rest, 0x2B, sizeof rest);
        ASSERT_GT(osmo_gsm48_rest_octets_si13_encode(rest, &sent), 0);
        osmo_gsm48_si13_info osmo{};
        ASSERT_GE(osmo_gsm48_rest_octets_si13_decode(&osmo, rest), 0);
        Store(kSi13Head, sizeof kSi13Head, rest);
        EXPECT_EQ(serv_.BcchChgeMark, sent.bcch_change_mark);
        EXPECT_EQ(serv_.Rac, osmo.rac);
        EXPECT_EQ(serv_.SpgcCcchSup, osmo.spgc_ccch_sup);
        EXPECT_EQ(serv_.PrioAccThr, osmo.prio_acc_thr);
        EXPECT_EQ(serv_.NcOrder, osmo.net_ctrl_ord);
        EXPECT_EQ(serv_.NwkMode, osmo.cell_opts.nmo);
        // Compared with libosmocore's duration, so RR must have turned the field code into the
        // same unit.
        EXPECT_EQ(serv_.T3168Dur, osmo.cell_opts.t3168);
        EXPECT_EQ(serv_.T3192Dur, osmo.cell_opts.t3192);
        EXPECT_EQ(serv_.BsCvMax, osmo.cell_opts.bs_cv_max);
        EXPECT_EQ(serv_.CtrlAckType, sent.cell_opts.ctrl_ack_type_use_block ? 1 : 0);
        EXPECT_EQ(serv_.Alpha, osmo.pwr_ctrl_pars.alpha);
        EXPECT_EQ(serv_.TAvgW, osmo.pwr_ctrl_pars.t_avg_w);
        EXPECT_EQ(serv_.TAvgT, osmo.pwr_ctrl_pars.t_avg_t);
        EXPECT_EQ(serv_.PcMeasChan, osmo.pwr_ctrl_pars.pc_meas_chan);
        EXPECT_EQ(serv_.NAvgI, osmo.pwr_ctrl_pars.n_avg_i);
        // Fresh renews cell_ on each pass, so the bit must come from this block and not from an
        // earlier one.
        EXPECT_NE(cell_.RcvSi & RR_SI13, 0) << "read to its end";
    }
}

}  // namespace
