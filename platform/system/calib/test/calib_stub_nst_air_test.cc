// The non-signalling test over the air: a test set on the simulated air sends its BCCH carrier
// and a TCH/FS whose frames carry PRBS15 with a set number of bit errors each; the test's
// traffic-channel windows go through the physical layer, the BCPU program equalises and decodes
// the bursts the receiver front end renders, and each speech frame reaches the test through the
// speech FIFO. The frame cycle is the fixture's (it starts and ends each frame as the stub's frame
// interrupt does around the test's step); the cell is put on the air on the frame timing the
// windows expect, as the tester's synchronisation would leave it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "calib_stub.h"
#include "calib_stub_nst.h"
#include "hal_speech.h"
#include "nst_tester.h"
#include "pal_drivers.h"
#include "pal_block_fixture.h"
#include "pal_init.h"

// The stub's contexts, which its opening would define with the rest of the calibration boot.
CALIB_STUB_CTX_T g_calibStubGlobalCtx;
CALIB_STUB_CTX_T g_calibStubLocalCtx;
volatile BOOL g_calibStubEquRdy;

// The kernel's heap, which the layer's block copies use, and its idle hook, which the transceiver
// driver registers with.
extern "C" BOOL sxs_RegisterDebugIdleHookFunc(void (*)(void)) { return TRUE; }
extern "C" void* _sxr_HMalloc(u32 size, u8) { return std::calloc(1, size); }
extern "C" void _sxr_HFree(void** block)
{
    std::free(*block);
    *block = nullptr;
}

// The band's initialisation belongs to the search for the tester's cell, which these tests leave
// out: the layer stays as the fixture's initialisation leaves it.
extern "C" void pal_Initialisation(PAL_INIT_T, UINT8) { ADD_FAILURE() << "no band initialisation here"; }

namespace {

constexpr UINT16 kArfcn = 20;
constexpr UINT8 kTn = 2;
constexpr UINT8 kTsc = 3;
constexpr UINT32 kHyperframe = 2715648;

CALIB_STUB_NST_CTX_T& Nst() { return g_calibStubNstCtx; }

// The tool's request, parsed in the frame it is written, as the stub's NST state does.
void Request(UINT32 code)
{
    Nst().NstReqState = code;
    calib_StubNstParse();
}

class CalibNstAirTest : public PalBlockTest {
protected:
    CalibNstAirTest()
    {
        const sim::RunResult r = Run([] {
            pal_RegisterSpeechFifo(hal_SpeechPushRxPopTx);   // as the board does
            calib_StubNstOpen();
        });
        EXPECT_EQ(r.reason, sim::StopReason::Returned) << r.message;
    }

    // Frame 0 measures where a window on the tester's timeslot opens its capture; in frame 2 the
    // tester goes on the air so that its timeslot kTn falls in such windows, its frame firstFn
    // prepared by frame interrupt 2. From then on each frame interrupt counts the stub's frame
    // number and runs the test's step; step(k) runs before it, k = 0 in interrupt 2.
    void RunOnTester(sim::test::NstTesterConfig config, std::uint32_t firstFn, int frames,
                     const std::function<void(int k)>& step)
    {
        sim::Time frame1 = 0;
        RunFrames(frames + 2, [&](int n) {
            if (n == 0) {
                frame1 = AskTimingProbe(kArfcn, static_cast<INT16>(625 * kTn));
                return;
            }
            if (n == 1) { return; }
            if (n == 2) {
                // Timeslot kTn lies 625 x kTn quarter bits into the frame.
                config.cell.link.epoch = EpochOnTime(frame1) - sim::QuarterBits(625 * kTn);
                config.cell.link.fnAtEpoch = firstFn;
                tester = std::make_unique<sim::test::NstTester>(config);
                tester->PutOn(air);
                // The frame in progress is the one before the tester's first.
                g_calibStubGlobalCtx.fn = (firstFn + kHyperframe - 1) % kHyperframe;
            } else {
                g_calibStubGlobalCtx.fn = (g_calibStubGlobalCtx.fn + 1) % kHyperframe;
            }
            step(n - 2);
            calib_StubNstProcess();
        });
    }

    std::unique_ptr<sim::test::NstTester> tester;
};

sim::test::NstTesterConfig Tester(unsigned errors)
{
    sim::test::NstTesterConfig config;
    config.cell.arfcn = kArfcn;
    config.cell.levelDbm = -60;
    config.cell.tsc = kTsc;
    config.tn = kTn;
    config.patternBits = 15;
    config.errorsPerFrame = errors;
    config.seed = 5;
    return config;
}

// The test set up as the tool does: the traffic channel's place, the test brought to RX (its
// cell found, its timing applied), then the pattern configured.
void StartOnTheTraffic(int k)
{
    if (k == 0) {
        Nst().tchArfcn = kArfcn;
        Nst().tn = kTn;
        Nst().tsc = kTsc;
        Nst().NstState = NST_RX_STATE;
    }
    if (k == 1) { Request(CALIB_NST_CONFIGURE_REQ); }
}

struct ErrorRate {
    unsigned errors;   // per 260-bit frame
    UINT8 rxQual;
};

class CalibNstAirRateTest : public CalibNstAirTest, public testing::WithParamInterface<ErrorRate> {};

TEST_P(CalibNstAirRateTest, TheMeasuredErrorsAreTheInjectedOnes)
{
    const ErrorRate c = GetParam();
    RunOnTester(Tester(c.errors), 26 * 100, 26 * 6, StartOnTheTraffic);
    EXPECT_EQ(Nst().NstState, static_cast<UINT32>(NST_BER_CACULATION_STATE));
    EXPECT_GE(Nst().measuretimes, 25u) << "six frames a multiframe, acquisition within the first few";
    EXPECT_EQ(Nst().num_bits, Nst().measuretimes * CALIB_NST_BLOCK_BITS);
    EXPECT_EQ(Nst().num_errors, Nst().measuretimes * c.errors);
    EXPECT_EQ(Nst().ServMeasCfg.RxQualFull, c.rxQual);
    EXPECT_TRUE(chip.Faults().empty());
}

// RxQual of the rate: errors x 1024 / 260 above 7, above 15, and at least 32.
INSTANTIATE_TEST_SUITE_P(Rates, CalibNstAirRateTest,
                         testing::Values(ErrorRate {0, 0}, ErrorRate {3, 3}, ErrorRate {8, 4}, ErrorRate {13, 5}));

TEST_F(CalibNstAirTest, ALostPatternRestartsAcquisition)
{
    bool lost = false;
    bool foundAgain = false;
    UINT32 measuredWhenLost = 0;
    RunOnTester(Tester(2), 26 * 100, 26 * 10, [&](int k) {
        StartOnTheTraffic(k);
        if (k == 26 * 3) {
            ASSERT_EQ(Nst().NstState, static_cast<UINT32>(NST_BER_CACULATION_STATE));
            tester->SetPattern(false);
        }
        if (k > 26 * 3 && !lost && Nst().NstState == NST_ACQUIRE_STATE) {
            lost = true;
            measuredWhenLost = Nst().measuretimes;
        }
        if (k == 26 * 5) {
            EXPECT_TRUE(lost);
            EXPECT_EQ(Nst().NstState, static_cast<UINT32>(NST_ACQUIRE_STATE)) << "random frames never acquire";
            EXPECT_EQ(Nst().measuretimes, measuredWhenLost) << "no random frame is measured";
            tester->SetPattern(true);
        }
        if (k > 26 * 5 && Nst().NstState == NST_BER_CACULATION_STATE) { foundAgain = true; }
    });
    EXPECT_TRUE(foundAgain);
    EXPECT_GT(Nst().measuretimes, measuredWhenLost);
    EXPECT_EQ(Nst().num_errors, 2 * Nst().measuretimes);
    EXPECT_TRUE(chip.Faults().empty());
}

}  // namespace
