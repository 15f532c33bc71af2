// The non-signalling test over the air: a test set on the simulated air sends its BCCH carrier
// and a TCH/FS whose frames carry PRBS15 with a set number of bit errors each. The test searches
// the carrier's FCCH and SCH, moves the frame onto the tester's and receives the traffic channel:
// its windows go through the physical layer, the BCPU program synchronises, equalises and decodes
// what the receiver front end renders, and each speech frame reaches the test through the speech
// FIFO; the frames looped back go out on the uplink, where the tester decodes them. The frame cycle is the fixture's (it starts and ends each frame as the stub's frame
// interrupt does around the test's step, and counts the stub's frame number as that does).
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
#include "sim/models/modulator_model.h"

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

// The band's initialisation at the start of the search: the layer stays as the fixture's
// initialisation left it, on the tester's band.
extern "C" void pal_Initialisation(PAL_INIT_T, UINT8) {}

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

    // The tester on the air from frame interrupt 0 on, at a timing of its own: its frame
    // firstFn begins `lateQb` quarter bits into the frame after that interrupt. The tool brings
    // the test to its search in interrupt 0 and configures the pattern once the traffic channel
    // runs; step(k) runs in each interrupt k before the test's own step.
    void RunWithTester(sim::test::NstTesterConfig config, std::uint32_t firstFn, sim::Time lateQb, int frames,
             const std::function<void(int k)>& step = [](int) {})
    {
        RunFrames(frames, [&](int n) {
            if (n == 0) {
                const sim::Time next = chip.Now() - sim::QuarterBits(chip.Model<sim::TcuModel>().Count()) + sim::kFrame;
                config.cell.link.epoch = next + sim::QuarterBits(lateQb);
                config.cell.link.fnAtEpoch = firstFn;
                tester = std::make_unique<sim::test::NstTester>(config);
                tester->PutOn(air);
                chip.Model<sim::ModulatorModel>().SetSink(&tester->Receiver());
                Nst().bcchArfcn = kArfcn;
                Nst().tchArfcn = kArfcn;
                Nst().tn = static_cast<UINT8>(config.tn);
                Nst().tsc = kTsc;
                Nst().NstState = NST_SYNC_STATE;   // as the connect request leaves it without a power list
            }
            g_calibStubGlobalCtx.fn = (g_calibStubGlobalCtx.fn + 1) % kHyperframe;
            if (Nst().NstState == NST_RX_STATE) {
                if (rxAt < 0) { rxAt = n; }
                Request(CALIB_NST_CONFIGURE_REQ);
            }
            step(n);
            calib_StubNstProcess();
        });
    }

    std::unique_ptr<sim::test::NstTester> tester;
    int rxAt = -1;   // the frame interrupt that found the traffic channel running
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

constexpr std::uint32_t kFirstFn = 26 * 51 * 7 + 19;

// Found on its carrier: the search reads the SCH, moves the frame onto the tester's and counts
// the tester's frame numbers; the traffic channel then runs on them.
TEST_F(CalibNstAirTest, TheTesterIsFoundOnItsCarrier)
{
    RunWithTester(Tester(0), kFirstFn, 2345, 26 * 6, [&](int k) {
        if (k == 26 * 5) {
            // The frame under way is the tester's frame of that number.
            EXPECT_EQ(g_calibStubGlobalCtx.fn, tester->Cell().FrameAt(chip.Now() + sim::QuarterBits(2500)).fn);
        }
    });
    ASSERT_GE(rxAt, 0) << "the tester's SCH was never read";
    EXPECT_LT(rxAt, 2 * 51) << "an FCCH within a multiframe, its SCH within 22 frames";
    EXPECT_EQ(g_calibStubGlobalCtx.bsic, 0x2A);
    EXPECT_EQ(Nst().NstState, static_cast<UINT32>(NST_BER_CACULATION_STATE));
    EXPECT_TRUE(chip.Faults().empty());
}

struct ErrorRate {
    unsigned errors;   // per 260-bit frame
    UINT8 rxQual;
    sim::Time lateQb;  // where the tester's frames start in the module's
};

class CalibNstAirRateTest : public CalibNstAirTest, public testing::WithParamInterface<ErrorRate> {};

TEST_P(CalibNstAirRateTest, TheMeasuredErrorsAreTheInjectedOnes)
{
    const ErrorRate c = GetParam();
    RunWithTester(Tester(c.errors), kFirstFn, c.lateQb, 26 * 8);
    ASSERT_GE(rxAt, 0) << "the tester's SCH was never read";
    EXPECT_EQ(Nst().NstState, static_cast<UINT32>(NST_BER_CACULATION_STATE));
    EXPECT_GE(Nst().measuretimes, 25u);
    EXPECT_EQ(Nst().num_bits, Nst().measuretimes * CALIB_NST_BLOCK_BITS);
    EXPECT_EQ(Nst().num_errors, Nst().measuretimes * c.errors);
    EXPECT_EQ(Nst().ServMeasCfg.RxQualFull, c.rxQual);
    EXPECT_TRUE(chip.Faults().empty());
}

// RxQual of the rate: errors x 1024 / 260 above 7, above 15, and at least 32; the tester's
// frames early and late in the module's.
INSTANTIATE_TEST_SUITE_P(Rates, CalibNstAirRateTest,
                         testing::Values(ErrorRate {0, 0, 100}, ErrorRate {3, 3, 4900}, ErrorRate {8, 4, 1250},
                                         ErrorRate {13, 5, 3333}));

TEST_F(CalibNstAirTest, ALostPatternRestartsAcquisition)
{
    constexpr int kLost = 26 * 4;
    constexpr int kBack = 26 * 6;
    bool lost = false;
    bool foundAgain = false;
    UINT32 measuredWhenLost = 0;
    RunWithTester(Tester(2), kFirstFn, 777, 26 * 10, [&](int k) {
        if (k == kLost) {
            ASSERT_EQ(Nst().NstState, static_cast<UINT32>(NST_BER_CACULATION_STATE));
            tester->SetPattern(false);
        }
        if (k > kLost && !lost && Nst().NstState == NST_ACQUIRE_STATE) {
            lost = true;
            measuredWhenLost = Nst().measuretimes;
        }
        if (k == kBack) {
            EXPECT_TRUE(lost);
            EXPECT_EQ(Nst().NstState, static_cast<UINT32>(NST_ACQUIRE_STATE)) << "random frames never acquire";
            EXPECT_EQ(Nst().measuretimes, measuredWhenLost) << "no random frame is measured";
            tester->SetPattern(true);
        }
        if (k > kBack && Nst().NstState == NST_BER_CACULATION_STATE) { foundAgain = true; }
    });
    EXPECT_TRUE(foundAgain);
    EXPECT_GT(Nst().measuretimes, measuredWhenLost);
    EXPECT_EQ(Nst().num_errors, 2 * Nst().measuretimes);
    EXPECT_TRUE(chip.Faults().empty());
}

// The loop closed on the tester (`loopback`, closed loop A): each frame it sent, its errors
// included, comes back on its uplink timeslot a fixed number of block steps later. With the loop
// open the uplink still decodes, but carries the FIFO's uplink frame (muted while no voice service
// runs), none of the tester's. From timeslot 5 on the uplink burst falls into the next frame.
struct LoopCase {
    UINT32 loopback;
    unsigned errors;
    unsigned tn;
};

class CalibNstAirLoopTest : public CalibNstAirTest, public testing::WithParamInterface<LoopCase> {};

TEST_P(CalibNstAirLoopTest, TheTesterGetsBackWhatItSentOnlyWithTheLoopClosed)
{
    const LoopCase c = GetParam();
    Nst().loopback = c.loopback;
    constexpr int kFrames = 26 * 8;
    sim::test::NstTesterConfig config = Tester(c.errors);
    config.tn = c.tn;
    RunWithTester(config, kFirstFn, 1250, kFrames);
    ASSERT_GE(rxAt, 0) << "the tester's SCH was never read";
    ASSERT_EQ(Nst().NstState, static_cast<UINT32>(NST_BER_CACULATION_STATE));
    const std::optional<std::uint32_t> last = tester->LastLooped();
    ASSERT_TRUE(last) << "no frame decodes from the uplink bursts";
    constexpr std::uint32_t kChecked = 4 * 6;   // the last four multiframes' blocks
    std::optional<std::uint32_t> delay;
    for (std::uint32_t block = *last - kChecked + 1; block <= *last; ++block) {
        SCOPED_TRACE(block);
        ASSERT_TRUE(tester->Looped(block)) << "no frame decodes from the uplink bursts";
        const std::optional<std::uint32_t> found = tester->LoopDelay(block);
        if (c.loopback == 0) {
            EXPECT_FALSE(found) << "an open loop sent back the tester's frame";
            continue;
        }
        ASSERT_TRUE(found) << "the uplink frame is none the tester sent";
        if (!delay) { delay = found; }
        EXPECT_EQ(*found, *delay) << "the loop's delay changed";
        EXPECT_EQ(tester->Sent(block - *found)->errors, c.errors);
    }
    EXPECT_TRUE(chip.Faults().empty());
}

// The SACCH report the test encodes goes up on the SACCH's frames of its timeslot (frame 12 of
// the 26-multiframe on even timeslots, 25 on odd ones), with the test's power level in its
// header.
class CalibNstAirSacchTest : public CalibNstAirTest, public testing::WithParamInterface<unsigned> {};

TEST_P(CalibNstAirSacchTest, TheSacchReportGoesUpOnTheTimeslotsSacchFrames)
{
    Nst().txPcl = 7;
    sim::test::NstTesterConfig config = Tester(0);
    config.tn = GetParam();
    RunWithTester(config, kFirstFn, 1250, 26 * 12);
    ASSERT_GE(rxAt, 0) << "the tester's SCH was never read";
    const std::optional<std::vector<std::uint8_t>> report = tester->LastSacch();
    ASSERT_TRUE(report) << "no SACCH block decodes";
    EXPECT_EQ((*report)[0], 7);   // power level, timing advance 0
    EXPECT_EQ((*report)[1], 0);
    EXPECT_EQ((*report)[2], 0x01);   // SAPI 0, UI, no information
    EXPECT_EQ((*report)[3], 0x03);
    ASSERT_TRUE(tester->LastLooped()) << "the traffic bursts still go up";
    EXPECT_TRUE(chip.Faults().empty());
}

INSTANTIATE_TEST_SUITE_P(EvenAndOddTimeslots, CalibNstAirSacchTest, testing::Values(2u, 3u));

INSTANTIATE_TEST_SUITE_P(Loops, CalibNstAirLoopTest,
                         testing::Values(LoopCase {1, 0, kTn}, LoopCase {1, 5, kTn}, LoopCase {0, 5, kTn},
                                         LoopCase {1, 5, 6}));

}  // namespace
