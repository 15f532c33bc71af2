// Layer 1's frame arithmetic against libosmocore: the GSM time of a frame number
// (gsm_fn2gsmtime) for the counters, the hopping sequence generator of TS 45.002 clause 6.2.3
// (gsm0502_hop_seq_gen) for the hopping channel; and the starting-time, power and RXQUAL cases.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

extern "C" {
#include <osmocom/gsm/gsm0502.h>
#include <osmocom/gsm/gsm_utils.h>
}

#include "l1.h"

namespace {

// Counters as a long sleep ending at `fn` sets them.
void SetFrame(u32 fn)
{
    // Clearing the whole context first makes the counters depend on the one update that follows,
    // and lets two runs be compared byte for byte.
    l1_Ctx = {};
    l1s_CounterUpdate(fn == 1 ? L1_FN_MAX + 1 : fn);   // offset 1 would step incrementally
}

// Takes libosmocore's T1, T2 and T3 as the reference and derives the reduced counters from the
// frame number by plain modulo; the last check goes the other way, rebuilding the frame number
// from the unreduced T1, because T1R alone repeats every 64 superframes.
void ExpectCountersOf(u32 fn)
{
    gsm_time t{};
    gsm_fn2gsmtime(&t, fn);
    EXPECT_EQ(l1_Ctx.Fn, fn);
    EXPECT_EQ(l1_Ctx.T1R, t.t1 % 64);
    EXPECT_EQ(l1_Ctx.T2, t.t2);
    EXPECT_EQ(l1_Ctx.T3, t.t3);
    EXPECT_EQ(l1_Ctx.RFn, fn % 42432);
    EXPECT_EQ(l1_Ctx.C52, fn % 52);
    EXPECT_EQ(l1_Ctx.C102, fn % 102);
    EXPECT_EQ(l1_Ctx.C104, fn % 104);
    EXPECT_EQ(l1s_Fn(static_cast<u16>(t.t1), t.t2, t.t3), fn);
}

TEST(L1FrameCounters, SingleStepsAndOneSleepStepAgreeWithTheGsmTimeAcrossTheWrap)
{
    std::mt19937 rng(37);
    // The fixed starts put a wrap inside the 37 steps: 1325 ends a superframe, 1326 * 64 - 20
    // wraps T1R, 42432 - 10 wraps RFn, and the last two cross the end of the hyperframe.
    std::vector<u32> starts = {0, 1325, 1326 * 64 - 20, 42432 - 10, L1_FN_MAX - 20, L1_FN_MAX - 1};
    for (int i = 0; i < 40; ++i) { starts.push_back(rng() % L1_FN_MAX); }
    for (u32 start : starts) {
        SCOPED_TRACE(start);
        SetFrame(start);
        ExpectCountersOf(start);
        for (int n = 0; n < 37; ++n) { l1s_CounterUpdate(1); }
        // Copied now because SetFrame below clears l1_Ctx.
        const l1_Ctx_t stepped = l1_Ctx;
        ExpectCountersOf((start + 37) % L1_FN_MAX);
        SetFrame(start);
        l1s_CounterUpdate(37);   // 37 frames of sleep
        // Compares the whole context, so a field that only one of the two paths touches fails here
        // even if no counter check covers it.
        EXPECT_EQ(std::memcmp(&stepped, &l1_Ctx, sizeof l1_Ctx), 0);
    }
}

TEST(L1StartingTime, FramesAheadUpToTheLimitAndZeroForPassedOrNone)
{
    // The starting time is compared with (fn + fnOf) % 42432: on the other cell's time base 10 +
    // 42432 + 20 reduces to 30, so 40 is 10 frames ahead. Distances of 31624 to 42431 count as
    // passed, which is why 4999 seen from 5000 gives 0.
    struct Case { const char* what; u32 fn; u32 fnOf; u16 st; u16 frames; };
    const Case cases[] = {
        {"31623 frames ahead", 100, 0, 100 + 31623, 31623},
        {"31624 frames ahead counts as passed", 100, 0, 100 + 31624, 0},
        {"equal to the reduced frame number", 5000, 0, 5000, 0},
        {"one frame in the past", 5000, 0, 4999, 0},
        {"ahead across the reduced wrap", 42430, 0, 3, 5},
        {"on another cell's time base", 10, 42432 + 20, 40, 10},
        {"no starting time", 10, 0, 0xFFFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetFrame(c.fn);
        EXPECT_EQ(l1s_StartingTime(c.st, c.fnOf), c.frames);
    }
}

TEST(L1Hopping, TheNextFramesChannelEqualsLibosmocoresSequence)
{
    std::mt19937 rng(45002);
    for (int i = 0; i < 3000; ++i) {
        l1_FreqParam_t fp{};
        fp.NbArfcn = static_cast<u8>(1 + rng() % 64);
        fp.Maio = static_cast<u8>(rng() % fp.NbArfcn);
        // Every seventh round forces HSN 0, cyclic hopping, which random draws would seldom hit.
        fp.Hsn = static_cast<u8>(i % 7 == 0 ? 0 : rng() % 64);
        // Distinct channels, so a wrong index into the allocation shows up as a wrong ARFCN.
        for (u8 k = 0; k < fp.NbArfcn; ++k) { fp.MA[k] = static_cast<u16>(512 + 3 * k); }
        // Every eleventh round starts in the hyperframe's last three frames; from the very last
        // one the next frame is 0.
        const u32 fn = i % 11 == 0 ? L1_FN_MAX - 1 - rng() % 3 : rng() % L1_FN_MAX;
        SetFrame(fn);
        const u32 next = (fn + 1) % L1_FN_MAX;
        gsm_time t{};
        gsm_fn2gsmtime(&t, next);
        SCOPED_TRACE(::testing::Message() << "N " << int(fp.NbArfcn) << " MAIO " << int(fp.Maio) << " HSN "
                                          << int(fp.Hsn) << " FN " << fn);
        EXPECT_EQ(l1s_HoppingArfcn(&fp), gsm0502_hop_seq_gen(&t, fp.Hsn, fp.Maio, fp.NbArfcn, fp.MA));
        // The same channel seen from another cell whose frame number is ahead by FnOf.
        l1_Cell_t cell{};
        cell.FnOf = static_cast<s32>(rng() % L1_FN_MAX);
        gsm_fn2gsmtime(&t, static_cast<u32>((u64{fn} + static_cast<u32>(cell.FnOf) + 1) % L1_FN_MAX));
        EXPECT_EQ(l1s_HoppingArfcnSlave(&fp, &cell), gsm0502_hop_seq_gen(&t, fp.Hsn, fp.Maio, fp.NbArfcn, fp.MA));
    }
}

TEST(L1TxPower, LevelsAreClampedToWhatEachBandHas)
{
    // Only the low five bits are the level: 0xE7 gives 7. Level 16 tells the bands apart, ending
    // at 15 in DCS but at 0 in PCS.
    struct Case { const char* what; u8 bandMap; u16 arfcn; u8 level; u8 sent; };
    const Case cases[] = {
        {"DCS level 30 is level 0", L1_RFBAND_DCS1800, 600, 30, 0},
        {"DCS level 29 is level 0", L1_RFBAND_DCS1800, 885, 29, 0},
        {"DCS level 28 is level 15", L1_RFBAND_DCS1800, 512, 28, 15},
        {"DCS level 16 is level 15", L1_RFBAND_DCS1800, 700, 16, 15},
        {"DCS level 15 as asked", L1_RFBAND_DCS1800, 700, 15, 15},
        {"PCS level 16 is level 0", L1_RFBAND_PCS1900, 700, 16, 0},
        {"PCS level 15 as asked", L1_RFBAND_PCS1900, 810, 15, 15},
        {"GSM level 2 is level 5", L1_RFBAND_GSM900, 62, 2, 5},
        {"GSM level 4 is level 5", L1_RFBAND_GSM900, 1000, 4, 5},
        {"GSM level 5 as asked", L1_RFBAND_GSM850, 128, 5, 5},
        {"GSM level 19 as asked", L1_RFBAND_GSM900, 62, 19, 19},
        {"GSM level 20 is level 19", L1_RFBAND_GSM900, 62, 20, 19},
        {"GSM 850 top channel 251, level 31", L1_RFBAND_GSM850, 251, 31, 19},
        {"bits above the level are ignored", L1_RFBAND_GSM900, 62, 0xE7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        l1_Ctx = {};
        // The band goes into entry 1 to match the 1 passed as the last argument below.
        l1_Ctx.BandMap[1] = c.bandMap;
        EXPECT_EQ(l1s_TxPower(c.level, c.arfcn, 1), c.sent);
    }
}

TEST(L1RxQual, BitErrorRatesMapOntoTheEightClasses)
{
    // Errors per 1024 bits at each class's lower boundary, and one below it.
    const u32 from[] = {0, 2, 4, 8, 16, 32, 65, 131};
    for (u8 q = 1; q < 8; ++q) {
        SCOPED_TRACE(int(q));
        EXPECT_EQ(l1s_RxQual(from[q], 1024), q);
        // Ten times the bits allow a rate just under the boundary: for class 1, 19 errors in 10240
        // bits is 1.9 per 1024, still class 0.
        EXPECT_EQ(l1s_RxQual(from[q] * 10 - 1, 10240), q - 1);
    }
    EXPECT_EQ(l1s_RxQual(0, 456), 0);
    EXPECT_EQ(l1s_RxQual(5, 0), 0);   // nothing received
    EXPECT_EQ(l1s_RxQual(456, 456), 7);
}

}  // namespace
