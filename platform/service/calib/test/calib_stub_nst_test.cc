// The non-signalling test as the calibration tool and a tester drive it: the tool writes its
// requests into the test's context and the stub's state, the tester loops back a traffic channel
// carrying an O.150 pattern with bit errors, and the frame interrupt runs the test. The physical
// layer is the stub's recording double; libosmocore's generators are the reference patterns.
#include <gtest/gtest.h>

extern "C" {
#include <osmocom/core/prbs.h>
}

#include <cstring>
#include <random>
#include <vector>

#include "calib_doubles.h"
#include "calib_stub.h"
#include "calib_stub_doubles.h"
#include "calib_stub_kernel_fixture.h"
#include "calib_stub_nst.h"
#include "hal_speech.h"

namespace {

CALIB_STUB_NST_CTX_T& Nst() { return g_calibStubNstCtx; }

std::vector<UINT8> OsmoBitsFrom(osmo_prbs_state& state, std::size_t n)
{
    std::vector<ubit_t> out(n);
    osmo_prbs_get_ubits(out.data(), static_cast<unsigned>(n), &state);
    return {out.begin(), out.end()};
}

std::vector<UINT8> OsmoBits(const osmo_prbs& prbs, std::size_t n)
{
    osmo_prbs_state st;
    osmo_prbs_state_init(&st, &prbs);
    return OsmoBitsFrom(st, n);
}

TEST(CalibNstPattern, GeneratorsEqualTheO150Sequences)
{
    struct Case {
        UINT8 pnType;
        const osmo_prbs* reference;
        std::size_t bits;   // more than a period, so the wrap is checked too
    };
    const Case cases[] = {{1, &osmo_prbs9, 3 * 511 + 7}, {3, &osmo_prbs15, 32767 + 300}};
    for (const Case& c : cases) {
        calib_StubNstOpen();
        Nst().pn_type = c.pnType;
        Nst().NstReqState = CALIB_NST_CONFIGURE_REQ;
        calib_StubNstParse();
        std::vector<UINT8> bits(c.bits);
        (void)GenPrbs(&Nst().prbs, 1, bits.data(), static_cast<UINT32>(bits.size()));
        EXPECT_EQ(bits, OsmoBits(*c.reference, c.bits)) << "pattern " << int(c.pnType);
        EXPECT_EQ(Nst().prbs.acq_timeout, 260u / Nst().prbs.RegLen - 2);
        // The sequence table walks every non-zero state once.
        const UINT32 period = (1u << Nst().prbs.RegLen) - 1;
        for (UINT32 pos : {0u, 1u, period / 2, period - 1}) {
            EXPECT_EQ(Nst().prbs.array2pos[Nst().prbs.array[pos]], pos);
        }
    }
}

TEST(CalibNstPattern, RxQualBandsAndErrorCount)
{
    struct Case {
        UINT32 errors, bits;
        UINT8 rxQual;
    };
    const Case cases[] = {{0, 0, 0},       {32, 1024, 5},   {131, 1024, 7}, {130, 1024, 6},  {65, 1024, 6},
                          {64, 1024, 5},   {31, 1024, 4},   {16, 1024, 4},  {15, 1024, 3},   {8, 1024, 3},
                          {7, 1024, 2},    {4, 1024, 2},    {3, 1024, 1},   {2, 1024, 1},    {1, 1024, 0},
                          {0, 1024, 0},    {0xFFFFFFFFu, 1, 7}};
    for (const Case& c : cases) { EXPECT_EQ(sl1_RxQual(c.errors, c.bits), c.rxQual) << c.errors << "/" << c.bits; }

    const UINT8 a[] = {0, 1, 1, 0, 1};
    const UINT8 b[] = {0, 0, 1, 1, 1};
    EXPECT_EQ(computeBer(a, b, 5), 2u);
}

// The tester's side: a continuous pattern cut into 260-bit blocks, each bit flipped with a set
// probability, handed over as soft bits.
class Tester {
public:
    Tester(const osmo_prbs& prbs, bool invert, double ber, unsigned seed) : ber_(ber), invert_(invert), random_(seed)
    {
        osmo_prbs_state_init(&state_, &prbs);
    }
    // The block's injected errors.
    UINT32 Send(bool corrupt = false)
    {
        INT8 soft[CALIB_NST_BLOCK_BITS];
        UINT32 errors = 0;
        std::bernoulli_distribution flip(ber_);
        for (INT8& s : soft) {
            UINT8 bit = static_cast<UINT8>(osmo_prbs_get_ubit(&state_) ^ (invert_ ? 1 : 0));
            if (corrupt || flip(random_)) {
                bit ^= 1;
                ++errors;
            }
            s = bit ? -100 : 100;
        }
        calib_StubNstRxBlock(soft, CALIB_NST_BLOCK_BITS);
        return errors;
    }

private:
    osmo_prbs_state state_ {};
    double ber_;
    bool invert_;
    std::mt19937 random_;
};

// Opens the stub with its test, as a calibration boot does, and brings the test to the state
// where the tester's channel runs.
class CalibNstTest : public CalibStubKernelTest {
protected:
    CalibNstTest() : CalibStubKernelTest(TRUE) {}
    static void Request(UINT32 code)
    {
        Nst().NstReqState = code;
        Frames(1);
        EXPECT_EQ(Nst().rspcId, code + 1);
        EXPECT_EQ(Nst().NstReqState, 0u);
    }
    // The tester's BCCH carrier as the physical layer's double finds it: an FCCH at the first
    // poll, then its SCH.
    static void TesterCellOnAir()
    {
        stub_doubles::g.fchOffsets = {150};
        stub_doubles::g.schFound = true;
    }
    static void Connect()
    {
        TesterCellOnAir();
        g_calibStubGlobalCtx.state = CALIB_STUB_NST_STATE;
        g_calibStubGlobalCtx.firstFint = 1;
        Request(CALIB_NST_CONNECT_REQ);
        for (int i = 0; i < 20 && Nst().NstState != NST_RX_STATE; ++i) { Frames(1); }
        ASSERT_EQ(Nst().NstState, static_cast<UINT32>(NST_RX_STATE));
    }
    static void Configure(UINT8 pnType, UINT8 invert)
    {
        Nst().pn_type = pnType;
        Nst().invert = invert;
        Request(CALIB_NST_CONFIGURE_REQ);
        ASSERT_EQ(Nst().NstState, static_cast<UINT32>(NST_ACQUIRE_STATE));
    }
};

TEST_F(CalibNstTest, TheMeasuredErrorsAreTheInjectedOnes)
{
    InKernel([&] {
        struct Case {
            UINT8 pnType;
            const osmo_prbs* pattern;
            UINT8 invert;
            double ber;
            UINT8 rxQual;   // of the injected rate
        };
        const Case cases[] = {
            {3, &osmo_prbs15, 0, 0.0, 0}, {3, &osmo_prbs15, 0, 0.01, 3}, {3, &osmo_prbs15, 0, 0.05, 5},
            {1, &osmo_prbs9, 0, 0.02, 4}, {3, &osmo_prbs15, 1, 0.01, 3},
        };
        unsigned seed = 1;
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << "pattern " << int(c.pnType) << " invert " << int(c.invert) << " ber " << c.ber);
            Nst().NstState = NST_NO_STATE;
            Connect();
            Configure(c.pnType, c.invert);
            Tester tester(*c.pattern, c.invert != 0, c.ber, seed++);
            UINT32 injected = 0;
            UINT32 measuredBlocks = 0;
            const UINT32 totalBefore = Nst().ServMeasCfg.TotalBit;
            const UINT32 wrongBefore = Nst().ServMeasCfg.WrongBitCumul;
            for (int block = 0; block < 400; ++block) {
                const bool measured = Nst().NstState == NST_BER_CACULATION_STATE;
                const UINT32 errors = tester.Send();
                Frames(1);
                if (measured) {
                    injected += errors;
                    ++measuredBlocks;
                }
            }
            EXPECT_GE(measuredBlocks, 398u) << "acquisition takes one block";
            EXPECT_EQ(Nst().num_bits, measuredBlocks * CALIB_NST_BLOCK_BITS);
            EXPECT_EQ(Nst().num_errors, injected);
            EXPECT_EQ(Nst().ServMeasCfg.TotalBit - totalBefore, Nst().num_bits);
            EXPECT_EQ(Nst().ServMeasCfg.WrongBitCumul - wrongBefore, injected);
            EXPECT_EQ(sl1_RxQual(Nst().num_errors, Nst().num_bits), c.rxQual);
            Request(CALIB_NST_DISCONNECT_REQ);
            Frames(1);
            EXPECT_EQ(Nst().NstState, static_cast<UINT32>(NST_NO_STATE));
        }
    });
}

TEST_F(CalibNstTest, ALostPatternRestartsAcquisition)
{
    InKernel([&] {
        Connect();
        Configure(3, 0);
        Tester tester(osmo_prbs15, false, 0.005, 7);
        for (int block = 0; block < 5; ++block) {
            tester.Send();
            Frames(1);
        }
        ASSERT_EQ(Nst().NstState, static_cast<UINT32>(NST_BER_CACULATION_STATE));
        const UINT32 bits = Nst().num_bits;
        const UINT32 errors = Nst().num_errors;

        tester.Send(true);   // the tester's pattern is lost for a block
        Frames(1);
        EXPECT_EQ(Nst().NstState, static_cast<UINT32>(NST_ACQUIRE_STATE));
        EXPECT_EQ(Nst().num_bits, bits) << "a lost block is not measured";
        EXPECT_EQ(Nst().num_errors, errors);

        tester.Send();
        Frames(1);
        EXPECT_EQ(Nst().NstState, static_cast<UINT32>(NST_BER_CACULATION_STATE)) << "found again";
        tester.Send();
        Frames(1);
        EXPECT_EQ(Nst().num_bits, bits + CALIB_NST_BLOCK_BITS);

        // A block that is no pattern at all leaves the test acquiring.
        Nst().NstState = NST_ACQUIRE_STATE;
        std::vector<INT8> noise(CALIB_NST_BLOCK_BITS, 100);
        calib_StubNstRxBlock(noise.data(), CALIB_NST_BLOCK_BITS);
        Frames(1);
        EXPECT_EQ(Nst().NstState, static_cast<UINT32>(NST_ACQUIRE_STATE)) << "all zeros never acquires";
    });
}

TEST_F(CalibNstTest, APatternDescriptionScribbledByTheToolIsSetUpAgain)
{
    InKernel([&] {
        Connect();
        Configure(3, 0);
        Tester tester(osmo_prbs15, false, 0.0, 3);
        tester.Send();
        Frames(1);
        ASSERT_EQ(Nst().NstState, static_cast<UINT32>(NST_BER_CACULATION_STATE));
        Nst().prbs.RegLen = 40;
        Nst().prbs.poly = 0xFFFFFFFFu;
        Nst().prbs.array2pos = nullptr;
        Nst().prbs.RegRtAligned = 0xFFFFFFFFu;
        for (int block = 0; block < 3; ++block) {
            tester.Send();
            Frames(1);
        }
        EXPECT_EQ(Nst().prbs.RegLen, 15u);
        EXPECT_EQ(Nst().NstState, static_cast<UINT32>(NST_BER_CACULATION_STATE)) << "found again";
        EXPECT_EQ(Nst().num_errors, 0u);
    });
}

TEST_F(CalibNstTest, RequestsAreAnsweredAndUnknownOnesDropped)
{
    InKernel([&] {
        Connect();
        for (UINT32 code : {CALIB_NST_START_LOG_REQ, CALIB_NST_STOP_LOG_REQ, CALIB_NST_LOOP_AB_ORDER_REQ}) { Request(code); }
        Nst().rspcId = 0;
        Nst().NstReqState = 193;
        Frames(1);
        EXPECT_EQ(Nst().rspcId, 0u) << "no answer to an unknown request";
        EXPECT_EQ(Nst().NstState, static_cast<UINT32>(NST_RX_STATE));
        Request(CALIB_NST_SIMU_LOG_REQ);
        EXPECT_EQ(Nst().loopback, 1);
        EXPECT_EQ(Nst().NstState, static_cast<UINT32>(NST_SIMU_LOG_STATE));
    });
}

// The tool's count of channels to measure is taken as it comes: a count above the list measures
// the list and moves on, and nothing beyond the list is read or written.
TEST_F(CalibNstTest, APowerListLongerThanTheTableStopsAtItsEnd)
{
    InKernel([&] {
        stub_doubles::g.monPower = 40;
        TesterCellOnAir();
        Nst().powerReq.Nb = 0xFFFFFFFFu;
        for (UINT32 i = 0; i < CALIB_NST_POWER_LIST_QTY; ++i) { Nst().powerReq.List[i].arfcn = static_cast<UINT16>(i); }
        g_calibStubGlobalCtx.state = CALIB_STUB_NST_STATE;
        g_calibStubGlobalCtx.firstFint = 1;
        Nst().NstReqState = CALIB_NST_CONNECT_REQ;
        int frames = 0;
        do {
            Frames(1);
        } while (Nst().NstState != NST_RX_STATE && ++frames < 2000);
        EXPECT_LT(frames, 600) << "the sweep ends with the list";
        for (UINT32 i = 0; i < CALIB_NST_POWER_LIST_QTY; ++i) { ASSERT_EQ(Nst().powerReq.List[i].level, 40) << i; }
        for (UINT16 arfcn : stub_doubles::g.monWindows) { ASSERT_LT(arfcn, CALIB_NST_POWER_LIST_QTY); }
        const CALIB_NST_MEAS_T untouched {};
        EXPECT_EQ(std::memcmp(&Nst().ServMeasCfg, &untouched, sizeof untouched), 0) << "nothing written past the list";
    });
}

// The radio side against the layer's double: the search runs on the BCCH carrier, the traffic
// channel starts as the tester needs it, a window opens on the tester's timeslot in each traffic
// frame of the 26-multiframe with the uplink burst three timeslots after it (the SACCH's too),
// and each decoded frame reaches the test through the speech FIFO.
TEST_F(CalibNstTest, TheTrafficChannelsFramesReachTheTestThroughTheSpeechFifo)
{
    InKernel([&] {
        constexpr UINT32 kErrors = 4;
        stub_doubles::g.speechFifo = hal_SpeechPushRxPopTx;
        osmo_prbs_state pattern;
        osmo_prbs_state_init(&pattern, &osmo_prbs15);
        for (int f = 0; f < 60; ++f) {
            std::vector<UINT8> bits = OsmoBitsFrom(pattern, CALIB_NST_BLOCK_BITS);
            for (UINT32 e = 0; e < kErrors; ++e) { bits[(37 * e + f) % CALIB_NST_BLOCK_BITS] ^= 1; }
            stub_doubles::g.speechFrames.push_back(bits);
        }
        Nst().bcchArfcn = 20;
        Nst().tchArfcn = 60;
        Nst().tn = 3;
        Nst().tsc = 5;
        stub_doubles::g.schTOf = -8;
        Connect();
        EXPECT_GT(stub_doubles::g.fchWindows, 0);
        // The frame moved onto the cell's: where the FCCH put its frames (its window's date less
        // the PLL's lock and the 145 symbols to the result's mark), 8 earlier by the SCH.
        EXPECT_EQ(stub_doubles::g.synchChanges, std::vector<UINT16> {4375 - 100 - 580 - 8});
        Configure(3, 0);
        const std::vector<std::string> started {"buffer 0 2", "no ciphering", "dtx 0", "loop 10", "start 4 3"};
        EXPECT_EQ(stub_doubles::g.tchCalls, started);
        ASSERT_EQ(stub_doubles::g.encoded.size(), 2u) << "the traffic buffer's declaration and the SACCH report";

        stub_doubles::g.burstWindowDetails.clear();
        stub_doubles::g.tx.clear();
        const int readsBefore = stub_doubles::g.blockReads;
        Frames(26 * 8);
        EXPECT_EQ(stub_doubles::g.burstWindowDetails.size(), 24u * 8) << "none in the SACCH and idle frames";
        EXPECT_EQ(stub_doubles::g.blockReads - readsBefore, 6 * 8);
        UINT8 expectedBurst = stub_doubles::g.burstWindowDetails.front().bstIdx;
        for (const stub_doubles::BurstWindow& w : stub_doubles::g.burstWindowDetails) {
            ASSERT_EQ(w.arfcn, 60);
            ASSERT_EQ(w.start, 3 * 625);
            ASSERT_EQ(w.tsc, 5);
            ASSERT_EQ(w.bstIdx, expectedBurst);
            expectedBurst = static_cast<UINT8>((expectedBurst + 1) % 4);
        }
        ASSERT_EQ(stub_doubles::g.tx.size(), 25u * 8) << "traffic and SACCH bursts, none in the idle frames";
        for (const stub_doubles::TxWindow& w : stub_doubles::g.tx) {
            ASSERT_EQ(w.arfcn, 60);
            ASSERT_EQ(w.start, (3 + 3) * 625);
            ASSERT_EQ(w.bitmap, 1);
        }
        EXPECT_EQ(Nst().NstState, static_cast<UINT32>(NST_BER_CACULATION_STATE));
        EXPECT_GE(Nst().measuretimes, 40u);
        EXPECT_EQ(Nst().num_errors, kErrors * Nst().measuretimes);

        Request(CALIB_NST_DISCONNECT_REQ);
        Frames(1);
        EXPECT_EQ(stub_doubles::g.tchCalls.back(), "stop");
    });
}

}  // namespace
