// Start-up, sleep, frequency tuning, the calibration tool's hooks, register access and misuse.
#include "hal_tcu.h"
#include "rfd_fixture.h"
#include "rfd_pa.h"
#include "rfd_xcv.h"
#include "rfd_xcv_state.h"
#include "sim/models/serial_models.h"
#include "sim/models/xcv_model.h"

namespace {

using sim::XcvModel;
using namespace rfd_test;

// The trim sits in param[0] of the record and has to be set before rfd_XcvOpen reads it. The
// expectations then follow it into the transceiver model, where register 0x19 carries it from bit
// 10 upwards.
TEST_F(RfdTest, StartUpTrimsTheCrystalAndLoadsTheRampShapes)
{
    xcv.param[0] = 40;
    const RFD_XCV_PARAMS_T* params = nullptr;
    const auto result = Run([&] {
        (void)rfd_XcvReadChipId();
        rfd_XcvOpen(-318, &xcvConfig);   // an ageing of -2 steps raises the trim by 2
        EXPECT_EQ(chip.Model<XcvModel>().Cdac(), 42u);
        rfd_XcvRfInit();
        params = rfd_XcvGetParameters();
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message << (chip.Faults().empty() ? "" : chip.Faults().front());
    const XcvModel& model = chip.Model<XcvModel>();
    EXPECT_EQ(g_xcvChipId, 2u);
    EXPECT_EQ(model.Register(0x19), 42u << 10 | 0x11);
    for (UINT32 row : {0u, 11u, 23u}) {
        for (UINT32 col = 0; col < 16; ++col) { EXPECT_EQ(model.RampTable(row, col), pa.palcust.rampCurve[row][col]); }
    }
    EXPECT_EQ(model.Register(0x0A), 0u);   // the DC calibration's pulses ended
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->winBounds.rxSetup, -170 - 14);
    EXPECT_EQ(params->winBounds.rxHold, 0);
    EXPECT_EQ(params->winBounds.txSetup, -170 - 22);
    EXPECT_EQ(params->winBounds.txHold, 24);
    // Bit 11 in both settings matches the 11 that the fixture puts in xcvConfig, so changing the
    // board configuration there changes these expectations too.
    EXPECT_EQ(params->dtxTcoSettings, (1u << 11) | 0x82000040u);
    EXPECT_EQ(params->rxOnTcoSettings, (1u << 11) | 0x400u);
    EXPECT_EQ(rfd_PaGetParameters()->winBounds.txSetup, 9);
    EXPECT_EQ(rfd_PaGetParameters()->winBounds.txHold, 2);
    EXPECT_EQ(g_idleHooks.size(), 1u);   // the register window, registered once
}

TEST_F(RfdTest, TheTrimFollowsTheStoredAgeing)
{
    struct Case { INT32 ageing; INT32 trim; };
    const Case cases[] = {{320, 34}, {159, 32}, {158, 32}, {-160, 33}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ageing);
        // The driver is opened again for each case without a reset of its globals in between, as
        // ResetDrivers runs only in the fixture's constructor.
        Run([&] { rfd_XcvOpen(c.ageing, &xcvConfig); });
        EXPECT_EQ(g_CDAC, c.trim);
    }
}

// The steps build on each other: the AFC value set just before power-off decides the park code,
// and wake-up has to bring back the trim of 32 and the recorded sleep mode.
TEST_F(RfdTest, PowerOffParksTheOscillatorUntilWakeUp)
{
    const XcvModel& model = chip.Model<XcvModel>();
    Run([&] {
        OpenAndStartFrame();
        hal_TcuSetTco(xcvConfig.PDN);
        EXPECT_EQ(model.PowerMode(), XcvModel::Power::On);
        rfd_XcvSleep(RFD_LOW_POWER);
        EXPECT_EQ(model.PowerMode(), XcvModel::Power::LowPower);
        // Offsets count from the AFC start value 7168, so this one leaves the DAC at 300. The park
        // code expected below is then 212 * 13 / 16 = 172 after integer division.
        rfd_XcvSetAfcDacOffset(-7168 + 300);   // low 9 bits 300: 212 below the centre
        rfd_XcvSleep(RFD_POWER_OFF);
        EXPECT_EQ(model.PowerMode(), XcvModel::Power::Off);
        EXPECT_EQ(model.ParkCode(), 212u * 13 / 16);
        rfd_XcvWakeUp();
        EXPECT_NE(model.PowerMode(), XcvModel::Power::Off);
        EXPECT_EQ(model.Cdac(), 32u);
        EXPECT_EQ(g_lastSleepMode, RFD_POWER_ON);
    });
}

// In the first half g_Calib_OnSite is FALSE and the error goes to the AFC DAC; in the second half
// it is TRUE and large errors go to the crystal trim instead. Offsets add up from call to call, so
// the order of the calls matters.
TEST_F(RfdTest, FrequencyTuningMovesTheAfcOrOnSiteTheTrim)
{
    Run([&] {
        OpenAndStartFrame();
        rfd_XcvFrequencyTuning(600, GSM_BAND_GSM900);     // 600 Hz at 6000 per 1000 steps
        EXPECT_EQ(rfd_XcvGetAfcDacOffset(), 100);
        // In the high band a step moves the frequency twice as far, so -1200 Hz is -100 steps and
        // takes back the 100 gained above.
        rfd_XcvFrequencyTuning(-1200, GSM_BAND_DCS1800);
        EXPECT_EQ(rfd_XcvGetAfcDacOffset(), 0);
        // The counter is raised by the callback that ResetDrivers registers, once for each of the
        // two tunings so far.
        EXPECT_EQ(g_calibVersionChecks, 2);

        g_Calib_OnSite = TRUE;
        rfd_XcvFrequencyTuning(4999, GSM_BAND_GSM900);     // below the trim's threshold: AFC
        EXPECT_EQ(rfd_XcvGetCdacOffset(), 0);
        rfd_XcvFrequencyTuning(6000, GSM_BAND_GSM900);
        EXPECT_EQ(rfd_XcvGetCdacOffset(), 5);
        // The tool's copy of the record follows the trim: 32 + 5 = 37.
        EXPECT_EQ(hstXcv.param[0], 37);
        rfd_XcvFrequencyTuning(-100000, GSM_BAND_DCS1800); // the trim stops at 8
        EXPECT_EQ(rfd_XcvGetCdacOffset(), 8 - 32);
        EXPECT_EQ(hstXcv.param[0], 8);
    });
}

// A record whose AFC gain the tool left at 0 once divided by zero.
TEST_F(RfdTest, AZeroAfcGainLeavesTheAfcAlone)
{
    // The AFC gains start at param[5], one per band, and the tuning divides by the gain of the
    // band it is given.
    xcv.param[5 + GSM_BAND_GSM900] = 0;
    const auto result = Run([&] {
        OpenAndStartFrame();
        rfd_XcvFrequencyTuning(600, GSM_BAND_GSM900);
    });
    EXPECT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_EQ(rfd_XcvGetAfcDacOffset(), 0);
}

// The record keeps one entry per band in each group: insertion loss from param[1], AFC gain from
// param[5] and the AFC frequency change from param[13]. DCS1800 is index 2 and PCS1900 index 3,
// hence the sums below.
TEST_F(RfdTest, CalibrationHooksWriteBothRecords)
{
    const XcvModel& model = chip.Model<XcvModel>();
    Run([&] {
        OpenAndStartFrame();
        rfd_XcvCalibCalcAfcGain(30720, GSM_BAND_DCS1800);
        EXPECT_EQ(xcv.param[5 + 2], 6000);
        EXPECT_EQ(hstXcv.param[5 + 2], 6000);
        rfd_XcvCalibCalcAfcFreqChangeDAC(-77, GSM_BAND_PCS1900);
        EXPECT_EQ(hstXcv.param[13 + 3], -77);
        // A trim offset other than zero is set first, so that the last check can show that moving
        // the AFC to its bound clears it.
        rfd_XcvSetCdacOffset(3);
        rfd_XcvCalibSetAfcBound(RFD_AFC_BOUND_NEG);
        // The value is 0x14000 plus the AFC DAC's 4608, the same 4608 that gives the offset on the
        // next line.
        EXPECT_EQ(model.Register(0x1F), 86528u);
        EXPECT_EQ(rfd_XcvGetAfcDacOffset(), 4608 - 7168);
        EXPECT_EQ(rfd_XcvGetCdacOffset(), 0);
    });
}

// Each call reports the frequency error measured at the trim the previous call left. So 900
// belongs to trim 29, 300 to 28 and -500 to 27; as 300 is the smaller error, the search ends at 28
// and stores 300 as the remaining error. TRUE asks for another measurement and FALSE ends the
// search.
TEST_F(RfdTest, CrystalSearchStepsToTheSignChangeAndKeepsTheCloserTrim)
{
    Run([&] {
        OpenAndStartFrame();
        rfd_XcvCalibResetValues();   // as after the tool loads the defaults: a new search
        // The first estimate uses 1900 Hz per trim step: 5700 / 1900 = 3.
        EXPECT_EQ(rfd_XcvCalibXtalFreqOffset(5700), TRUE);   // jumps 3 steps down to 29
        EXPECT_EQ(g_CDAC, 29);
        EXPECT_EQ(rfd_XcvCalibXtalFreqOffset(900), TRUE);    // still high: 28
        EXPECT_EQ(rfd_XcvCalibXtalFreqOffset(300), TRUE);    // 27
        EXPECT_EQ(rfd_XcvCalibXtalFreqOffset(-500), FALSE);  // crossed: 28 was closer
        EXPECT_EQ(g_CDAC, 28);
        EXPECT_EQ(xcv.param[0], 28);
        EXPECT_EQ(hstXcv.param[0], 28);
        EXPECT_EQ(hstXcv.param[13 + GSM_BAND_GSM900], 300);
        EXPECT_EQ(chip.Model<XcvModel>().Cdac(), 28u);
    });
}

// A refused estimate answers 255 and leaves the trim at 32. The second call is therefore still a
// first estimate and starts from 32 again: 60800 / 1900 = 32 steps up.
TEST_F(RfdTest, CrystalSearchRefusesAFirstEstimateOutsideTheTrimRange)
{
    Run([&] {
        OpenAndStartFrame();
        rfd_XcvCalibResetValues();
        EXPECT_EQ(rfd_XcvCalibXtalFreqOffset(50000), 255);   // 32 - 26 = 6
        EXPECT_EQ(g_CDAC, 32);
        EXPECT_EQ(rfd_XcvCalibXtalFreqOffset(-60800), 255);  // 32 + 32 = 64
    });
}

// The first call only starts the sequence and names a channel; each later call passes the offset
// for the channel named before it. Nibbles are filled from the lowest up, here from 3 each: 3+1=4,
// 3-1=2, 15 after the cut, 0 after the cut and 3+2=5, which reads 0x50F24.
TEST_F(RfdTest, InsertionLossVisitsTheBandsChannelsAndStoresTheirNibbles)
{
    xcv.param[1 + GSM_BAND_GSM900] = 0x00033333;
    std::vector<UINT16> visited;
    Run([&] {
        OpenAndStartFrame();
        UINT16 next = 0;
        EXPECT_EQ(rfd_XcvCalibSetILoss(0, GSM_BAND_GSM900, &next), TRUE);
        const INT8 offsets[] = {1, -1, 20, -20, 2};   // cut to the nibble's 0..15
        UINT8 more = TRUE;
        for (INT8 o : offsets) {
            visited.push_back(next);
            more = rfd_XcvCalibSetILoss(o, GSM_BAND_GSM900, &next);
        }
        EXPECT_EQ(more, FALSE);
        EXPECT_EQ(next, 0);
    });
    EXPECT_EQ(visited, (std::vector<UINT16>{35, 65, 116, 999, 1010}));
    EXPECT_EQ(xcv.param[1 + GSM_BAND_GSM900], 0x00050F24);
    EXPECT_EQ(hstXcv.param[1 + GSM_BAND_GSM900], 0x00050F24);
}

// Bit 31 of a window entry asks for a write and bit 30 for a read. The write request is dropped
// once served, leaving the bare value, while the read request stays set beside the value it
// fetched.
TEST_F(RfdTest, RegisterWindowPokesAndPeeksFromTheIdleHook)
{
    Run([&] {
        OpenAndStartFrame();
        // This pass has to come before the requests are placed, as it would wipe them.
        rfd_XcvRegCheck();   // the first pass clears the window
        g_rfdXcvRegValue[0x20] = 0x80000000u | 0x12345;
        chip.Model<sim::RfSpiModel>().SetRegister(0x21, 0x2A5A5);
        g_rfdXcvRegValue[0x21] = 0x40000000u;
        rfd_XcvRegCheck();
        EXPECT_EQ(chip.Model<XcvModel>().Register(0x20), 0x12345u);
        EXPECT_EQ(g_rfdXcvRegValue[0x20], 0x12345u);
        EXPECT_EQ(g_rfdXcvRegValue[0x21], 0x40000000u | 0x2A5A5u);   // peeked again on every pass
        EXPECT_EQ(g_rfdXcvRegForceWriteError + g_rfdXcvRegForceReadError, 0u);
    });
}

// The window once lay at the start of uncached PSRAM, over the words the boot keeps there.
TEST_F(RfdTest, ClearingTheRegisterWindowSparesTheStartOfPsram)
{
    volatile UINT32* psram = reinterpret_cast<volatile UINT32*>(0xA2000000u);
    Run([&] {
        psram[0] = 0xB007B007u;
        rfd_XcvRegValueInit();
        EXPECT_EQ(psram[0], 0xB007B007u);
    });
}

// Each case has to stop at a breakpoint whose message contains the given text. Only a part of the
// message is compared, so wording around it may change.
TEST_F(RfdTest, MisuseIsFatal)
{
    struct Case { const char* what; std::function<void()> call; const char* message; };
    INT16 dc[8] = {};
    UINT8 ana = 0, dig = 0;
    const Case cases[] = {
        {"a window before open", [&] {
             RFD_WIN_T w = Window(GSM_WIN_TYPE_NBURST, 62, GSM_BAND_GSM900, 1, {60}, 0);
             (void)rfd_XcvRxOn(&w, 1000, dc, dc, &ana, &dig);
         }, "not open"},
        {"no window", [&] { OpenAndStartFrame(); rfd_XcvTxOn(nullptr, 1000); }, "no window"},
        {"band 4", [&] {
             OpenAndStartFrame();
             RFD_WIN_T w = Window(GSM_WIN_TYPE_NBURST, 62, static_cast<GSM_RFBAND_T>(4), 1, {60}, 0);
             (void)rfd_XcvRxOn(&w, 1000, dc, dc, &ana, &dig);
         }, "bad band 4"},
        {"window index 7", [&] {
             OpenAndStartFrame();
             RFD_WIN_T w = Window(GSM_WIN_TYPE_TXNBURST, 62, GSM_BAND_GSM900, 1, {10}, 7);
             rfd_XcvTxOn(&w, 1000);
         }, "bad window index 7"},
        {"a transmit window without slots", [&] {
             OpenAndStartFrame();
             RFD_WIN_T w = Window(GSM_WIN_TYPE_TXNBURST, 62, GSM_BAND_GSM900, 0, {10}, 0);
             rfd_XcvTxOn(&w, 1000);
         }, "no slot"},
        {"no DC offsets", [&] {
             OpenAndStartFrame();
             RFD_WIN_T w = Window(GSM_WIN_TYPE_NBURST, 62, GSM_BAND_GSM900, 1, {60}, 0);
             (void)rfd_XcvRxOn(&w, 1000, nullptr, dc, &ana, &dig);
         }, "missing output"},
        {"PCL of band 9", [&] { (void)Pcl2dBm(static_cast<GSM_RFBAND_T>(9), 0, 5); }, "Pcl2dBm: bad band 9"},
        {"open without a board configuration", [&] { rfd_XcvOpen(0, nullptr); }, "no configuration"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with the driver unopened; otherwise the state opened by an earlier case
        // would still be there.
        XCV = nullptr;
        const auto result = Run(c.call);
        EXPECT_EQ(result.reason, sim::StopReason::Breakpoint);
        EXPECT_NE(result.message.find(c.message), std::string::npos) << result.message;
    }
}

}  // namespace
