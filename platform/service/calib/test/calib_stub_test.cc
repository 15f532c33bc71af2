// The stub's frame interrupt as the calibration tool drives it: the tool writes the global
// context between frames (a new state with firstFint, requests in their fields) and reads the
// answers there; the physical layer and the RF drivers are recording doubles.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <random>

#include "calib_doubles.h"
#include "calib_myl1.h"
#include "calib_stub.h"
#include "calib_stub_nst.h"
#include "calib_stub_doubles.h"
#include "calib_tool_link.h"
#include "hal_map_engine.h"
#include "hx41_ram_layout.h"
#include "memd_m.h"
#include "calib_stub_kernel_fixture.h"
#include "rfd_defs.h"


namespace {

// This is the record the doubles themselves write to. A test both sets the answers of the air
// here, such as fchOffsets, and reads back the calls that were made.
stub_doubles::Record& Rec() { return stub_doubles::g; }

// Opens the stub with FALSE, so the non-signalling test shows up here as call counts in the
// record. The members are shorthands for writing the shared global context as the tool would.
class CalibStubTest : public CalibStubKernelTest {
protected:
    CalibStubTest() : CalibStubKernelTest(FALSE) {}

    static CALIB_STUB_CTX_T& Tool() { return g_calibStubGlobalCtx; }
    // The flag is written after the state, because the frame interrupt acts on the state once it
    // sees firstFint. Parameters must be in their fields before this call, as they are taken when
    // the state is entered.
    static void NewState(CALIB_STUB_CMDS_T state)
    {
        Tool().state = state;
        Tool().firstFint = 1;
    }
};

TEST_F(CalibStubTest, AStateTakesEffectAtTheNextFrameOnlyWithFirstFint)
{
    InKernel([&] {
        Tool().txArfcn = 60;
        Tool().txPcl = 5;
        Tool().txBand = GSM_BAND_GSM900;
        Tool().state = CALIB_STUB_TX_STATE;
        // Three frames pass with the state written and the flag still 0, so a stub that looked at
        // the state alone would have sent bursts by now.
        Frames(3);
        EXPECT_TRUE(Rec().tx.empty()) << "a state without firstFint waits";

        Tool().firstFint = 1;
        EXPECT_TRUE(Rec().tx.empty()) << "nothing before the frame";
        Frames(1);
        ASSERT_EQ(Rec().tx.size(), 1u);
        // The stub clears the flag when it takes the state, which is how the tool can tell that
        // its command was accepted.
        EXPECT_EQ(Tool().firstFint, 0u);
        EXPECT_EQ(g_calibStubLocalCtx.state, static_cast<UINT32>(CALIB_STUB_TX_STATE));
        EXPECT_EQ(Rec().framesStarted, Rec().framesEnded);

        // Parameters the tool changes without a new state are not taken.
        Tool().txArfcn = 61;
        // The burst still goes out on channel 60: the stub works from the copy it made on entering
        // the state, so a new channel needs firstFint again.
        Frames(1);
        EXPECT_EQ(Rec().tx.back().arfcn, 60);
    });
}

// Each counter starts at its last value, so a single frame wraps all three. The frame number runs
// over 26 * 51 * 2048 = 2715648 values, hence the last one is 2715647.
TEST_F(CalibStubTest, CountersWrapAtTheirModuli)
{
    InKernel([&] {
        Tool().fn = 2715647;
        Tool().t2 = 25;
        Tool().t3 = 50;
        Frames(1);
        EXPECT_EQ(Tool().fn, 0u);
        EXPECT_EQ(Tool().t2, 0);
        EXPECT_EQ(Tool().t3, 0);
    });
}

// PCL codes below 64 send one slot mid-frame, every frame, for as long as the state lasts.
TEST_F(CalibStubTest, ALowPclSendsOneSlotEveryFrame)
{
    InKernel([&] {
        Tool().txArfcn = 700;
        Tool().txPcl = 15;
        Tool().txBand = GSM_BAND_DCS1800;
        NewState(CALIB_STUB_TX_STATE);
        Frames(25);
        ASSERT_EQ(Rec().tx.size(), 25u);
        for (const auto& w : Rec().tx) {
            EXPECT_EQ(w.arfcn, 700);
            // A timeslot is 625 quarter bits long, so 1875 = 3 * 625 is the start of the fourth
            // slot of the frame. With bitmap 0x01 that is the only slot sent.
            EXPECT_EQ(w.start, 1875);
            EXPECT_EQ(w.bitmap, 0x01);
            EXPECT_EQ(w.power[0], 15);
            // A dacSel of -1 in the record marks a burst whose power came from the PCL and not
            // from a ramp value.
            EXPECT_EQ(w.dacSel, -1);
        }
        // The entry frame sets the frame number to 0 and the other 24 of the 25 frames add one
        // each.
        EXPECT_EQ(Tool().fn, 24u) << "the counters start over in the entry frame";
    });
}

// One band's expected sweep: five points of channel and PCL code, where each point is held for two
// frames, so frame f is compared with entry f / 2.
struct SweepCase {
    GSM_RFBAND_T band;
    UINT16 arfcn[5];
    UINT8 pcl[5];
};

TEST_F(CalibStubTest, TheTransmitSweepRunsTenFramesThenStops)
{
    InKernel([&] {
        // In each band four codes of the evenly spaced kind go out on a low channel, then one code
        // from 128 up on a high channel. The 850 and 900 bands start at 69, which is PCL 5, and
        // the other two at 64, which is PCL 0.
        const SweepCase cases[] = {
            {GSM_BAND_GSM850, {128, 128, 128, 128, 251}, {69, 70, 71, 72, 133}},
            {GSM_BAND_GSM900, {1, 1, 1, 1, 124}, {69, 70, 71, 72, 133}},
            {GSM_BAND_DCS1800, {512, 512, 512, 512, 885}, {64, 65, 66, 67, 128}},
            {GSM_BAND_PCS1900, {512, 512, 512, 512, 810}, {64, 65, 66, 67, 128}},
        };
        for (const SweepCase& c : cases) {
            SCOPED_TRACE(c.band);
            Rec().tx.clear();
            Tool().txBand = c.band;
            // The tool writes 64 for every band and no channel at all. The stub takes both from
            // its own list for the band, which is why the first burst on 900 carries code 69 on
            // channel 1.
            Tool().txPcl = 64;
            NewState(CALIB_STUB_TX_STATE);
            // Four frames more than the sweep needs, to show that nothing is sent after the tenth.
            Frames(14);
            ASSERT_EQ(Rec().tx.size(), 10u);
            for (int f = 0; f < 10; ++f) {
                EXPECT_EQ(Rec().tx[f].arfcn, c.arfcn[f / 2]) << "frame " << f;
                EXPECT_EQ(Rec().tx[f].bitmap, 0x0F);
                EXPECT_EQ(Rec().tx[f].start, 0);
            }
            // The codes' four slots: 64-127 at e, e+4, e+8, e+12; 128-191 at e, e+1, e+8, e+15.
            const UINT8 e = c.pcl[0] & 63;
            // For GSM 900 the first code is 69, so e = 69 & 63 = 5 and the slots carry 5, 9, 13
            // and 17.
            EXPECT_EQ(std::vector<UINT8>(Rec().tx[0].power, Rec().tx[0].power + 4), (std::vector<UINT8> {e, UINT8(e + 4), UINT8(e + 8), UINT8(e + 12)}));
            const UINT8 last = c.pcl[4] & 63;
            // The last code for GSM 900 is 133, again 5 after the mask, but its spacing gives 5,
            // 6, 13 and 20.
            EXPECT_EQ(std::vector<UINT8>(Rec().tx[9].power, Rec().tx[9].power + 4),
                      (std::vector<UINT8> {last, UINT8(last + 1), UINT8(last + 8), UINT8(last + 15)}));
            NewState(CALIB_STUB_NO_STATE);
            Frames(1);
        }
    });
}

TEST_F(CalibStubTest, Pcl64On1800SendsFourSlotsAtPcl0To12OnChannel512)
{
    InKernel([&] {
        Tool().txBand = GSM_BAND_DCS1800;
        Tool().txPcl = 64;
        NewState(CALIB_STUB_TX_STATE);
        Frames(1);
        ASSERT_EQ(Rec().tx.size(), 1u);
        // No channel was written in this test, so 512 comes from the stub's sweep list.
        EXPECT_EQ(Rec().tx[0].arfcn, 512);
        EXPECT_EQ(std::vector<UINT8>(Rec().tx[0].power, Rec().tx[0].power + 4), (std::vector<UINT8> {0, 4, 8, 12}));
    });
}

TEST_F(CalibStubTest, BurstPclCodesPickTheirSlots)
{
    InKernel([&] {
        struct Case {
            UINT8 code;
            INT16 start;
            UINT8 bitmap;
            UINT8 power[4];
        };
        // The cases sit at both ends of the ranges. Code 100 gives 100 & 63 = 36 and steps of 4;
        // code 130 gives 2 and the offsets 0, 1, 8, 15. Codes from 192 up open all four slots but
        // put the unmasked code in the first power only, leaving the others at 0.
        const Case cases[] = {
            {0, 1875, 0x01, {0, 0, 0, 0}},
            {63, 1875, 0x01, {63, 0, 0, 0}},
            {100, 0, 0x0F, {36, 40, 44, 48}},
            {130, 0, 0x0F, {2, 3, 10, 17}},
            {200, 0, 0x0F, {200, 0, 0, 0}},
            {255, 0, 0x0F, {255, 0, 0, 0}},
        };
        for (const Case& c : cases) {
            Rec().tx.clear();
            // Called directly, without a state or a frame, so that only the translation of the
            // code into start, bitmap and powers is checked.
            myl1_SendBurst(512, c.code, GSM_BAND_DCS1800, 3);
            ASSERT_EQ(Rec().tx.size(), 1u);
            EXPECT_EQ(Rec().tx[0].start, c.start) << int {c.code};
            EXPECT_EQ(Rec().tx[0].bitmap, c.bitmap) << int {c.code};
            EXPECT_EQ(0, std::memcmp(Rec().tx[0].power, c.power, 4)) << int {c.code};
        }
    });
}

TEST_F(CalibStubTest, PaStepsWalkTheFiveProfilePointsTwoFramesEach)
{
    InKernel([&] {
        Tool().txArfcn = 30;
        Tool().txBand = GSM_BAND_GSM900;
        // A ramp value of 0 asks for the stepped sweep. The stub then supplies the values 0x8000
        // to 0x8004 itself, and the last three of the 13 frames must stay silent.
        Tool().txDac = 0;
        NewState(CALIB_STUB_PA_STATE);
        Frames(13);
        ASSERT_EQ(Rec().tx.size(), 10u);
        for (int f = 0; f < 10; ++f) {
            EXPECT_EQ(Rec().tx[f].dacSel, 0x8000 + f / 2) << "frame " << f;
            EXPECT_EQ(Rec().tx[f].bitmap, 0x0F);
        }
        EXPECT_EQ(Tool().txDac, 0x8004) << "the tool sees the step in force";

        // A ramp value of its own is sent every frame in one slot.
        Rec().tx.clear();
        Tool().txDac = 0x8123;
        NewState(CALIB_STUB_PA_STATE);
        // Twelve frames, more than the ten of the sweep, show that a single ramp value goes on
        // until the state changes.
        Frames(12);
        ASSERT_EQ(Rec().tx.size(), 12u);
        EXPECT_EQ(Rec().tx.back().dacSel, 0x8123);
        EXPECT_EQ(Rec().tx.back().start, 1875);
    });
}

TEST_F(CalibStubTest, MonitoringGivesPowersAndDcAveragesAfter32Samples)
{
    InKernel([&] {
        Tool().monArfcn = 40;
        Tool().monBand = GSM_BAND_GSM900;
        Tool().monExpPow = 60;
        Rec().monPower = 77;
        Rec().burstPower = 81;
        Rec().dcI = 100;
        Rec().dcQ = -100;
        Rec().dcStep = 2;
        NewState(CALIB_STUB_MONIT_STATE);
        // The first two frames only ask for windows, so there is no result to publish yet and
        // monPower still reads 0.
        Frames(2);
        EXPECT_EQ(Tool().monPower, 0) << "windows are read two frames after they were asked";
        // The band is set up on entering the state and not again in each frame.
        EXPECT_EQ(Rec().bandInits.size(), 1u);
        // Samples from the third frame on; 31 samples are not enough.
        Frames(1 + 30);
        // After 33 frames 31 samples are in, because the first two frames gave none. Powers are
        // published from each result as it comes, while the DC averages still show the value for
        // none.
        EXPECT_EQ(Tool().monPower, 77);
        EXPECT_EQ(Tool().nbPower, 81);
        EXPECT_EQ(Tool().dcoAverI, CALIB_STUB_DCO_NONE);
        EXPECT_EQ(Tool().dcoAverQ, CALIB_STUB_DCO_NONE);
        Frames(1);
        // I samples 100, 102, ..., 162: mean 131; Q the negatives.
        EXPECT_EQ(Tool().dcoAverI, 131);
        EXPECT_EQ(Tool().dcoAverQ, -131);
        EXPECT_EQ(Tool().dcoAccCount, 32u);
        // The count stays between 32 and 63 and the averages follow the last 32 samples.
        Frames(40);
        EXPECT_GE(Tool().dcoAccCount, 32u);
        EXPECT_LT(Tool().dcoAccCount, 64u);
        // 72 samples have been taken by now, and the last 32 of them run from 180 to 242, whose
        // mean is 211 = 131 + 80. An average over all samples would lag behind this.
        EXPECT_EQ(Tool().dcoAverI, 131 + 80);
        // One window is opened per frame, including the two whose results are still outstanding: 2
        // + 31 + 1 + 40 = 74.
        EXPECT_EQ(Rec().monWindows.size(), 74u);
        EXPECT_EQ(Rec().monWindows.back(), 40);

        NewState(CALIB_STUB_NO_STATE);
        Frames(1);
        // Leaving the state puts the averages back to the value for none, so the tool can't take
        // an old average for a new one.
        EXPECT_EQ(Tool().dcoAverI, CALIB_STUB_DCO_NONE) << "outside monitoring";
    });
}

TEST_F(CalibStubTest, RequestsAreCarriedOutOnceAndReset)
{
    InKernel([&] {
        Tool().txBand = GSM_BAND_DCS1800;
        Tool().monBand = GSM_BAND_GSM900;
        NewState(CALIB_STUB_NO_STATE);
        // All the requests are pending together before one frame, each in its own field. A field
        // that holds its idle value asks for nothing.
        Tool().setXtalFreqOffset = 1200;
        Tool().setAfcBound = RFD_AFC_BOUND_NEG;
        Tool().setAfcFreqOffset = -300;
        Tool().setChangeDACAfcFreq = 40;
        Tool().setChangeDACAfcBound = RFD_AFC_BOUND_POS;
        Tool().setChangeDACAfcFreqOffset = 50;
        Tool().setILossOffset = -3;
        Tool().setPAProfMeas = 2300;
        Tool().setCalibUpdate = 1;
        // The second frame would repeat any request whose field was not put back to idle, and the
        // record would then hold more than the eight calls.
        Frames(2);
        const std::vector<std::pair<std::string, std::int64_t>> expected {
            {"xtal", 1200}, {"afc bound", 1}, {"afc gain", -300}, {"afc freq trim", 40}, {"afc bound trim", 2},
            {"afc gain trim", 50}, {"iloss", -3}, {"pa profile", 2300},
        };
        ASSERT_EQ(Rec().rfd.size(), expected.size());
        // Compared position by position, so the order in which the stub serves the fields is
        // checked as well as the arguments.
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(Rec().rfd[i].name, expected[i].first);
            EXPECT_EQ(Rec().rfd[i].arg, expected[i].second);
        }
        EXPECT_EQ(calib_doubles::g.updates, 1);
        EXPECT_EQ(Tool().xtalCalibDone, 1);
        EXPECT_EQ(Tool().iLossNextArfcn, 975);
        EXPECT_EQ(Tool().paProfNextDacVal, 0x155);
        EXPECT_EQ(Tool().setXtalFreqOffset, CALIB_STUB_XTAL_IDLE);
        EXPECT_EQ(Tool().setAfcBound, CALIB_STUB_AFC_BOUND_IDLE);
        EXPECT_EQ(Tool().setChangeDACAfcBound, CALIB_STUB_AFC_BOUND_IDLE);
        EXPECT_EQ(Tool().setILossOffset, CALIB_STUB_ILOSS_IDLE);
        EXPECT_EQ(Tool().setPAProfMeas, CALIB_STUB_PA_PROF_IDLE);
        EXPECT_EQ(Tool().setCalibUpdate, 0);
    });
}

TEST_F(CalibStubTest, PaProfile5000RunsTheFastProfileAndKeepsTheNextDacValue)
{
    InKernel([&] {
        Tool().txBand = GSM_BAND_GSM850;
        NewState(CALIB_STUB_NO_STATE);
        // A marker different from the 0x155 that an ordinary profile measurement leaves here, so
        // an overwrite by the fast profile would show.
        Tool().paProfNextDacVal = 0x222;
        Tool().setPAProfMeas = CALIB_STUB_PA_PROF_FAST;
        Frames(1);
        ASSERT_EQ(Rec().rfd.size(), 1u);
        EXPECT_EQ(Rec().rfd[0].name, "fast pa profile");
        EXPECT_EQ(Tool().paProfNextDacVal, 0x222);
        EXPECT_EQ(Tool().paProfCalibDone, 1);
    });
}

TEST_F(CalibStubTest, AStateOutsideTheListIsTakenAsNoState)
{
    InKernel([&] {
        Tool().txPcl = 5;
        Tool().txBand = GSM_BAND_GSM900;
        NewState(CALIB_STUB_TX_STATE);
        Frames(2);
        ASSERT_EQ(Rec().tx.size(), 2u);
        for (UINT32 bad : {14u, 200u, 0xFFFFFFFFu}) {
            // The fields are written directly because NewState takes the enum type and these
            // values lie outside it.
            Tool().state = bad;
            Tool().firstFint = 1;
            Frames(2);
            EXPECT_EQ(g_calibStubLocalCtx.state, static_cast<UINT32>(CALIB_STUB_NO_STATE)) << bad;
        }
        // The two bursts sent before the loop are still the only ones: taking a bad state as no
        // state also ends the transmission that was running.
        EXPECT_EQ(Rec().tx.size(), 2u) << "no more bursts";
    });
    // The value 200 stood in the context for two frames, yet one trace is expected, since the
    // state is judged only in the frame that finds firstFint set.
    int traced = 0;
    for (const std::string& t : TraceTexts()) { traced += t.find("unknown state 200 taken as no state") != std::string::npos; }
    EXPECT_EQ(traced, 1) << TraceTexts().size() << " traces";
}

TEST_F(CalibStubTest, GpsReturnsToNoStateAndNstParsesAndRunsItsRequests)
{
    InKernel([&] {
        NewState(CALIB_STUB_GPS_STATE);
        Frames(1);
        EXPECT_EQ(g_calibStubLocalCtx.state, static_cast<UINT32>(CALIB_STUB_NO_STATE));

        Tool().monBand = GSM_BAND_GSM900;
        NewState(CALIB_STUB_NST_STATE);
        // The double's parse sets this back to 0, as the real one consumes its request. Only the
        // first of the three frames therefore sees a request, which gives one reset, one band
        // setup and one parse, while processing runs in all three.
        Rec().nstRequest = 192;   // connect
        const std::size_t inits = Rec().bandInits.size();
        Frames(3);
        EXPECT_EQ(Rec().nstIdled, 1) << "a connection starts from a reset test";
        EXPECT_EQ(Rec().bandInits.size(), inits + 1);
        EXPECT_EQ(Rec().nstParsed, 1);
        EXPECT_EQ(Rec().nstProcessed, 3);

        NewState(CALIB_STUB_NSTREQ_STATE);
        Frames(2);
        // This state parses in each frame whether or not a request is pending, so the count goes
        // from 1 to 3, and it does no processing.
        EXPECT_EQ(Rec().nstParsed, 3);
        EXPECT_EQ(Rec().nstProcessed, 3);
    });
}

// Eight FCCH offsets make the mean, cut toward zero; the table then starts over.
TEST_F(CalibStubTest, FrequencyOffsetIsTheMeanOfEightFcchBursts)
{
    InKernel([&] {
        Tool().monArfcn = 10;
        Tool().monBand = GSM_BAND_GSM900;
        NewState(CALIB_STUB_FOF_STATE);
        Frames(1);
        // The tool sees this search value until a full table of eight offsets is in, so it can
        // tell a search in progress from a measured mean.
        EXPECT_EQ(Tool().meanFOf, CALIB_STUB_SEARCH_FOF);
        Rec().fchOffsets = {-100, -50, -30, -7, -8, -9, -10, -3};
        // Each burst takes three frames from one window to the next, and a window's result comes
        // two frames after it was asked for.
        Frames(3 * 8);
        EXPECT_EQ(Tool().meanFOf, -27) << "-217 / 8";
        EXPECT_EQ(Rec().fchWindows, 8);
        Rec().fchOffsets = {8, 8, 8, 8, 8, 8, 8, 16};
        Frames(3 * 8);
        // 7 * 8 + 16 = 72, and 72 / 8 = 9. An offset left from the first table would pull the mean
        // below this.
        EXPECT_EQ(Tool().meanFOf, 9);
    });
}

// Idle reception moves the frame onto the cell first: a start the tool wrote earlier than the
// frame's is a frame less the advance, since the physical layer only lengthens a frame.
TEST_F(CalibStubTest, IdleReceptionMovesTheFrameOntoTheCell)
{
    InKernel([&] {
        Tool().qbOf = -8;
        NewState(CALIB_STUB_IDLE_STATE);
        Frames(2);
        // A frame has 8 * 625 = 5000 quarter bits, so an advance of 8 becomes a frame of 4992. The
        // offset is then cleared, without which the second frame would move the timing again.
        EXPECT_EQ(Rec().synchChanges, (std::vector<UINT16> {4992}));
        EXPECT_EQ(Tool().qbOf, 0);
    });
}

// FCCH, then SCH: the cell's BSIC and frame number from the SCH's bits.
TEST_F(CalibStubTest, SynchronisationReadsTheCellsTiming)
{
    InKernel([&] {
        Tool().monArfcn = 33;
        Tool().monBand = GSM_BAND_GSM900;
        NewState(CALIB_STUB_SYNCH_STATE);
        Frames(2);
        EXPECT_EQ(Rec().fchWindows, 1);
        // BSIC 0x2A, T1 1000, T2 7, T3' 4 (T3 41), packed as the BCPU returns them.
        const UINT32 t1 = 1000;
        const UINT8 t2 = 7;
        const UINT8 t3p = 4;
        // With these numbers the bytes are 0xA9, 0xF4, 0x1E and 0x00. T1 = 1000 is spread over
        // three of them: its top two bits (1), the next eight (500 cut to 244) and its lowest bit
        // (0). T3' = 4 stands for T3 = 10 * 4 + 1 = 41.
        Rec().schData[0] = static_cast<UINT8>(0x2A << 2 | t1 >> 9);
        Rec().schData[1] = static_cast<UINT8>(t1 >> 1);
        Rec().schData[2] = static_cast<UINT8>((t1 & 1) << 7 | t2 << 2 | t3p >> 1);
        Rec().schData[3] = t3p & 1;
        Rec().schTOf = 3;
        Rec().schFOf = -120;
        Rec().schFound = true;
        Rec().fchOffsets = {250};
        // The FCCH found at the next poll places the cell's frames 4375 - 100 - 580 quarter bits
        // into the module's (the window's date less the PLL's lock, less the 145 symbols to the
        // result's mark), starting in the frame the window opened in, the frame before that poll.
        // The SCH window waits for the SCH burst 11 frames after that frame, and its result is
        // read two frames after the burst: 13 frames from the poll.
        const UINT32 schWindowsBefore = Rec().schWindows;
        // The limit of 30 frames turns a synchronisation that never finishes into a failed check
        // instead of an endless loop.
        int frames = 0;
        // Frame counters the tool writes meanwhile move none of it.
        while (Tool().bsic != 0x2A && frames < 30) {
            Tool().fn = 0x9E3779B9u * static_cast<UINT32>(frames);
            Frames(1);
            ++frames;
        }
        EXPECT_EQ(frames, 11 + 2);
        EXPECT_EQ(Rec().schWindows, schWindowsBefore + 1);
        EXPECT_EQ(Rec().schWindowStart, 3695);
        EXPECT_EQ(Tool().qbOf, 3695 + 3) << "moved by the SCH's timing";
        // myl1_Fn gives 1000 * 1326 + 51 * ((41 - 7) mod 26) + 41 = 1326449, so the counter must
        // read 1326451 when the result arrives.
        EXPECT_EQ(Tool().fn, myl1_Fn(1000, 7, 41) + 2) << "the SCH's frame was two frames ago";
        EXPECT_EQ(Tool().fOf, -120);
        // The receiver is tuned twice, first by the FCCH's offset and then by the finer result of
        // the SCH.
        EXPECT_EQ(Rec().frequencyTunings, (std::vector<INT32> {250, -120}));
        Frames(1);
        EXPECT_EQ(Tool().fn, myl1_Fn(1000, 7, 41) + 3) << "then counted frame by frame";
        EXPECT_EQ(Tool().t3, 44);

        // Bits no cell sends (T3' 7) leave the timing as it was and search again.
        Rec().schData[2] |= 3;
        // The two low bits set in the third byte and this one make T3' = 7, which would be T3 =
        // 71, beyond the last value of 50. The new BSIC 0x11 is there to show whether any of these
        // bits were accepted.
        Rec().schData[3] = 1;
        Rec().schData[0] = 0x11 << 2;
        Rec().fchOffsets = {0};
        Frames(20);
        EXPECT_EQ(Tool().bsic, 0x2A);
        EXPECT_LT(Tool().t3, 51);
    });
}

// The tool over the host link: it finds the stub's context through the calibration record, writes
// a state's parameters, the state and firstFint, and reads the answers. The frame interrupt is a
// task here, once per TDMA frame.
TEST_F(CalibStubTest, TheToolDrivesTheStubThroughTheHostLink)
{
    constexpr sim::Time kStep = sim::Milliseconds(20);
    constexpr u32 kFrameTicks = 77;
    auto dumps = [this] { return Records<trace::Dump>(); };
    // Finds the answer by the letter its request carried. A missing answer fails the test but
    // yields 0, so the remaining events still run.
    auto word = [&](char id, std::size_t at = 0) {
        const auto data = calib_tool::Answer(dumps(), id);
        EXPECT_TRUE(data.has_value()) << "no answer " << id;
        return data ? calib_tool::Le32(*data, at) : 0u;
    };
    auto field = [](UINT32 ctx, std::size_t offset) { return ctx + static_cast<UINT32>(offset); };
    const sim::Time monitorAt = 4 * kStep + sim::Milliseconds(60);   // the sweep's 10 frames are over
    // 225 ms is about 48 TDMA frames of 4.615 ms, well over the 34 that the DC averages need.
    const sim::Time readAt = monitorAt + sim::Milliseconds(45 * 5);   // 45 frames later
    UINT32 ctx = 0;
    // Starts at a value the test doesn't expect, so the check for 0 also fails if the event that
    // sets it never runs.
    std::size_t txBefore = 99;

    // A table entry is 8 bytes long and its address word is the second one, hence the + 4. The
    // steps are 20 ms apart because each request needs the address in the answer before it.
    HostSendsAt(kStep, trace::ReadMemory(HX_HAL_MAP_TABLE_ADDR + HAL_MAP_ID_CALIB * 8 + 4, 4, 4, 'm'));
    chip->Events().At(2 * kStep, [&] {
        host.Send(trace::ReadMemory(word('m') + offsetof(CALIB_CALIBRATION_T, stubCtx), 4, 4, 's'));
    });
    chip->Events().At(3 * kStep, [&] {
        ctx = word('s');
        EXPECT_EQ(ctx, reinterpret_cast<uintptr_t>(&g_calibStubGlobalCtx));
        host.Send(trace::WriteMemory(field(ctx, offsetof(CALIB_STUB_CTX_T, txBand)), 1, std::vector<std::uint8_t> {GSM_BAND_DCS1800}));
        host.Send(trace::WriteMemory(field(ctx, offsetof(CALIB_STUB_CTX_T, txPcl)), 1, std::vector<std::uint8_t> {64}));
        host.Send(trace::WriteMemory(field(ctx, offsetof(CALIB_STUB_CTX_T, state)), 4, calib_tool::Bytes(CALIB_STUB_TX_STATE)));
    });
    chip->Events().At(4 * kStep, [&] {
        // Taken just before the flag is sent: the state has been in memory for a whole step,
        // several frames long, and must not have sent anything.
        txBefore = Rec().tx.size();
        host.Send(trace::WriteMemory(field(ctx, offsetof(CALIB_STUB_CTX_T, firstFint)), 4, calib_tool::Bytes(1)));
    });
    // Monitoring: parameters, state and firstFint in one step; answers 40 frames later.
    chip->Events().At(monitorAt, [&] {
        Rec().monPower = 70;
        Rec().burstPower = 72;
        Rec().dcI = 12;
        Rec().dcQ = -8;
        host.Send(trace::WriteMemory(field(ctx, offsetof(CALIB_STUB_CTX_T, monArfcn)), 2, std::vector<std::uint8_t> {20, 0}));
        host.Send(trace::WriteMemory(field(ctx, offsetof(CALIB_STUB_CTX_T, monBand)), 1, std::vector<std::uint8_t> {GSM_BAND_GSM900}));
        host.Send(trace::WriteMemory(field(ctx, offsetof(CALIB_STUB_CTX_T, state)), 4, calib_tool::Bytes(CALIB_STUB_MONIT_STATE)));
        host.Send(trace::WriteMemory(field(ctx, offsetof(CALIB_STUB_CTX_T, firstFint)), 4, calib_tool::Bytes(1)));
    });
    chip->Events().At(readAt, [&] {
        // Each of these reads covers two neighbouring fields, monPower with nbPower and dcoAverI
        // with dcoAverQ, so the checks at the end also depend on their order in the context.
        host.Send(trace::ReadMemory(field(ctx, offsetof(CALIB_STUB_CTX_T, monPower)), 2, 1, 'p'));
        host.Send(trace::ReadMemory(field(ctx, offsetof(CALIB_STUB_CTX_T, dcoAverI)), 4, 2, 'd'));
    });

    const sim::RunResult r = Boot([] {
        hal_MapEngineOpen();
        static const MEMD_FLASH_CONFIG_T kBoardConfig {{0x100A2206, 0x00010011}};
        (void)memd_FlashOpen(&kBoardConfig);
        calib_DaemonInit();
        calib_RegisterYourself();
        calib_StubOpen(FALSE);
        // The task loops for good, so the run can only end well at its time limit. The extra step
        // after readAt leaves time for the last answers.
        sx_sim::StartTask("Frame interrupt", 20, [](void*) {
            for (;;) {
                calib_StubFintIrqHandler(1);
                sxr_Sleep(kFrameTicks);
            }
        });
    }, readAt + kStep);
    ASSERT_EQ(r.reason, sim::StopReason::TimeLimit) << r.message;

    EXPECT_EQ(txBefore, 0u) << "the state waits for firstFint";
    ASSERT_GE(Rec().tx.size(), 10u);
    EXPECT_EQ(Rec().tx[0].arfcn, 512);
    EXPECT_EQ(std::vector<UINT8>(Rec().tx[0].power, Rec().tx[0].power + 4), (std::vector<UINT8> {0, 4, 8, 12}));
    EXPECT_EQ(Rec().tx.size(), 10u) << "the sweep stops after 10 frames";
    EXPECT_EQ(calib_tool::Answer(dumps(), 'p'), (std::vector<std::uint8_t> {70, 72})) << "monPower, nbPower";
    // The first average is the low half of the word. -8 in 16 bits is 0xFFF8, so the whole word is
    // 0xFFF8000C.
    EXPECT_EQ(word('d'), 12u | static_cast<UINT32>(static_cast<UINT16>(-8)) << 16) << "dcoAverI, dcoAverQ";
    int entries = 0;
    for (const std::string& t : TraceTexts()) { entries += t.find("g_calibStubGlobalCtxPtr:") != std::string::npos; }
    // One such trace for each state the tool started, transmit and monitoring.
    EXPECT_EQ(entries, 2);
}

TEST(CalibMyl1, FrameNumbers)
{
    struct Case {
        UINT32 t1, t2, t3, fn;
    };
    // The number is t1 * 1326 + 51 * ((t3 - t2) mod 26) + t3. In the last case 10 - 15 = -5
    // becomes 21, where C's own remainder would leave -5 and give a wrong frame.
    const Case cases[] = {
        {0, 0, 0, 0},
        {1, 25, 50, 1326 + 51 * 25 + 50},
        {0, 1, 0, 51 * 25},                 // (t3 - t2) mod 26 of a negative difference
        {2047, 15, 10, 2047 * 1326 + 51 * 21 + 10},
    };
    for (const Case& c : cases) { EXPECT_EQ(myl1_Fn(c.t1, c.t2, c.t3), c.fn) << c.t1 << " " << c.t2 << " " << c.t3; }
}

TEST(CalibMyl1, HexadecimalText)
{
    const UINT8 bytes[] = {0x09, 0xAB, 0xF0};
    char text[7];
    my_msg2str(bytes, text, sizeof text);
    EXPECT_STREQ(text, "09ABF0");
    char shortText[4];
    my_msg2str(bytes, shortText, sizeof shortText);
    // Four characters leave room for three digits and the terminator, but a byte is written whole
    // or not at all, so the third digit is not used.
    EXPECT_STREQ(shortText, "09") << "cut to the room given, terminated";
}

// Whatever the tool writes, the stub neither stops nor hands a driver a band or bound it would
// refuse (the doubles fail the test then).
TEST_F(CalibStubTest, ToolWordsOutOfRangeNeverStopTheFirmware)
{
    InKernel([&] {
        // A fixed seed makes the sequence the same in each run, so a failure can be repeated.
        std::mt19937 rng(60143);
        auto word = [&] { return static_cast<UINT32>(rng()); };
        for (int frame = 0; frame < 3000; ++frame) {
            CALIB_STUB_CTX_T& t = Tool();
            // Values 7 and 8 both fall to the default, so the air's answers change twice as often
            // as any one group of the tool's fields.
            switch (word() % 9) {
            case 0: {
                UINT32 state = word() % 32;
                if (state == CALIB_STUB_SHUTDOWN_STATE) { state = CALIB_STUB_IDLE_STATE; }
                // Half of the states are small numbers, which often hit the list, and half are
                // full words, which nearly always miss it. Shutdown is replaced in both paths, so
                // this run doesn't cover it.
                t.state = (word() & 1) != 0 ? state : word();
                if (t.state == CALIB_STUB_SHUTDOWN_STATE) { t.state = CALIB_STUB_NO_STATE; }
                t.firstFint = 1;
                break;
            }
            case 1:
                t.txArfcn = static_cast<UINT16>(word());
                t.txPcl = static_cast<UINT8>(word());
                t.txDac = static_cast<UINT16>(word());
                t.txBand = static_cast<UINT8>(word() % 6);
                t.txTsc = static_cast<UINT8>(word());
                break;
            case 2:
                t.monArfcn = static_cast<UINT16>(word());
                t.monBand = static_cast<UINT8>(word() % 6);
                t.monExpPow = static_cast<UINT8>(word());
                break;
            case 3:
                // Gives -2 to 5, a narrow range around the bounds 1 and 2, so valid and invalid
                // values both come up often. The trim bound below takes any word.
                t.setAfcBound = static_cast<INT32>(word() % 8) - 2;
                t.setChangeDACAfcBound = static_cast<INT32>(word());
                break;
            case 4:
                t.setXtalFreqOffset = static_cast<INT32>(word());
                t.setAfcFreqOffset = static_cast<INT32>(word());
                t.setILossOffset = static_cast<INT32>(word());
                t.setPAProfMeas = (word() & 1) != 0 ? CALIB_STUB_PA_PROF_FAST : static_cast<INT32>(word());
                break;
            case 5:
                // These are the stub's own running values, not requests. The tool can write them
                // too, so the stub has to bring them back into range before using them.
                t.dcoAccCount = word();
                t.monBitmap = word();
                t.t2 = static_cast<UINT8>(word());
                t.t3 = static_cast<UINT8>(word());
                t.fn = word();
                break;
            case 6: Rec().nstRequest = word() % 256; break;
            default:
                // The air's answers: FCCH and SCH results of any content.
                Rec().fchOffsets.push_back(static_cast<INT16>(word()));
                Rec().schFound = (word() & 1) != 0;
                for (UINT8& b : Rec().schData) { b = static_cast<UINT8>(word()); }
                Rec().schFOf = static_cast<INT16>(word());
                break;
            }
            // Called directly so that the ranges can be checked after every single frame, before
            // the next random write hides a bad value.
            calib_StubFintIrqHandler(1);
            ASSERT_LT(g_calibStubLocalCtx.state, static_cast<UINT32>(CALIB_STUB_STATE_QTY));
            ASSERT_LT(Tool().fn, 2715648u);
            ASSERT_LT(Tool().t2, 26);
            ASSERT_LT(Tool().t3, 51);
        }
        // Each frame that was started must also have been ended, whatever path the random state
        // took through the interrupt.
        EXPECT_EQ(Rec().framesStarted, Rec().framesEnded);
    });
}

}  // namespace
