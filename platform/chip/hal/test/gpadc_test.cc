/*
 * Checks the HAL's GPADC code on the simulated chip: two reference readings turn raw counts into
 * millivolts, and a channel has to be open before it gives a value. The fixture hands the same
 * pair, 400 and 600, to the calibration record and to the converter model, so 1266 mV set on a
 * model channel is measured as 1266 mV. Plain conversions are called directly; opening, measuring
 * and expected assertions go through Run. The calibration pointer, channel table and busy flag are
 * globals that outlive a test, so the fixture sets them anew.
 */
#include <array>

#include "hal_ana_gpadc.h"
#include "hal_fixture.h"
#include "hal_timers.h"
#include "hal_open.h"
#include "sim/models/pwm_model.h"
#include "sim/models/serial_models.h"

namespace {

// The calibration daemon's record, holding the two references. The HAL keeps the record's address
// and asks the daemon for what it holds: any object's address stands for it.
struct Calibration {
    int record = 0;
    // The pointer serves as an identity only: an int lies behind it, so nothing may read record
    // fields through it.
    CALIB_CALIBRATION_T* Record() { return reinterpret_cast<CALIB_CALIBRATION_T*>(&record); }
    void Use(UINT16 low, UINT16 high)
    {
        doubles::g.gpadcReferenceLow = low;
        doubles::g.gpadcReferenceHigh = high;
        doubles::g.calibration = Record();
        // Must be the same record the daemon double reports, since opening a channel with two
        // different pointers is fatal.
        g_halCalibration = Record();
        hal_AnaGpadcSetCalibData(0, 0);        // forces the next conversion to recalibrate
    }
};

class GpadcTest : public HalTest {
protected:
    // Runs after HalTest's constructor, whose doubles::Reset() would otherwise wipe the references
    // set here.
    GpadcTest()
    {
        calibration.Use(400, 600);
        // HAL_ANA_GPADC_ATP_QTY as the period marks a channel as closed.
        for (UINT32 ch = 0; ch < HAL_ANA_GPADC_CHAN_QTY; ++ch) { g_halGpadcAtpConfig[ch] = HAL_ANA_GPADC_ATP_QTY; }
        g_GpdacBusy = FALSE;
        chip.Model<sim::GpadcModel>().SetReferences(400, 600);  // this chip's converter matches its calibration
    }
    ~GpadcTest() override
    {
        // Both pointers lead into the calibration member, which dies with the fixture; left set,
        // they would dangle into the next test.
        doubles::g.calibration = nullptr;
        g_halCalibration = nullptr;
    }
    size_t PmuWrites() { return chip.Model<sim::IspiModel>().Writes().size(); }

    Calibration calibration;
};

TEST_F(GpadcTest, TwoPointConversion)
{
    // 200 counts span the 267 mV from 1133 to 1400. Half way lies 1266.5, which comes out as 1266;
    // a reading of 0 is extrapolated below the lower reference to 599.
    EXPECT_EQ(hal_AnaGpadcGpadc2Volt(500), 1266);           // references 400 and 600
    EXPECT_EQ(hal_AnaGpadcGpadc2Volt(400), 1133);
    EXPECT_EQ(hal_AnaGpadcGpadc2Volt(600), 1400);
    EXPECT_EQ(hal_AnaGpadcGpadc2Volt(0), 599);
    EXPECT_EQ(hal_AnaGpadcGpadc2Volt(HAL_ANA_GPADC_BAD_VALUE), HAL_ANA_GPADC_BAD_VALUE);
    // 100 counts now span those 267 mV, so 10, lying 890 counts under the lower reference, would
    // be some 1240 mV below zero; the result stops at 0.
    calibration.Use(900, 1000);                              // a reading far below 0 mV
    EXPECT_EQ(hal_AnaGpadcGpadc2Volt(10), 0);
}

TEST_F(GpadcTest, TheChargersReferencesCountOnlyWithTheBatteryOnChannel7)
{
    hal_AnaGpadcSetCalibData(300, 500);
    // 500 is the upper reference of the given pair, hence about 1400; under the fixture's pair it
    // would be 1266, so the value tells which pair was used.
    EXPECT_EQ(hal_AnaGpadcGpadc2Volt(500), 1399);            // battery on 7: the given ones
    doubles::g.batteryChannel = 6;
    hal_AnaGpadcSetCalibData(300, 500);
    EXPECT_EQ(hal_AnaGpadcGpadc2Volt(500), 1266);            // else the calibration buffer's
}

TEST_F(GpadcTest, WithoutAnyReferenceNoReadingIsConverted)
{
    g_halCalibration = nullptr;
    doubles::g.calibration = nullptr;
    // With both pointers null and zeros given, no source of references is left.
    hal_AnaGpadcSetCalibData(0, 0);
    EXPECT_EQ(hal_AnaGpadcGpadc2Volt(500), HAL_ANA_GPADC_BAD_VALUE);
}

TEST_F(GpadcTest, ReferencesOutOfOrderAreFatal)
{
    calibration.Use(600, 400);
    // The conversion computes the calibration, not Use(), so the assertion falls inside the run,
    // where it can be caught as its stop reason.
    EXPECT_ASSERTED(Run([] { (void)hal_AnaGpadcGpadc2Volt(500); }), "Invalid GPADC calib value: 600, 400");
}

TEST_F(GpadcTest, AChannelMeasuresTheVoltageAtItsInput)
{
    chip.Model<sim::GpadcModel>().SetChannel(2, 1266);
    chip.Model<sim::GpadcModel>().SetChannel(3, 1400);
    Run([] {
        // Both channels are open before either is read, and reading 2, 3, 2 shows that each result
        // belongs to the channel asked for.
        hal_AnaGpadcOpen(HAL_ANA_GPADC_CHAN_2, HAL_ANA_GPADC_ATP_100MS);
        hal_AnaGpadcOpen(HAL_ANA_GPADC_CHAN_3, HAL_ANA_GPADC_ATP_2S);
        EXPECT_EQ(hal_AnaGpadcGetRaw(HAL_ANA_GPADC_CHAN_2), 500);
        EXPECT_EQ(hal_AnaGpadcGet(HAL_ANA_GPADC_CHAN_3), 1400);
        EXPECT_EQ(hal_AnaGpadcGet(HAL_ANA_GPADC_CHAN_2), 1266);
    });
    EXPECT_FALSE(g_GpdacBusy);
}

TEST_F(GpadcTest, ClosedBadOrBusyChannelsGiveNoValueAndTouchNothing)
{
    Run([this] {
        hal_AnaGpadcOpen(HAL_ANA_GPADC_CHAN_1, HAL_ANA_GPADC_ATP_1S);
        // Counted after channel 1 is opened, so that only the refused calls below are measured.
        const size_t writes = PmuWrites();
        EXPECT_EQ(hal_AnaGpadcGetRaw(HAL_ANA_GPADC_CHAN_0), HAL_ANA_GPADC_BAD_VALUE);    // closed
        EXPECT_EQ(hal_AnaGpadcGetRaw(static_cast<HAL_ANA_GPADC_CHAN_T>(8)), HAL_ANA_GPADC_BAD_VALUE);
        hal_AnaGpadcOpen(static_cast<HAL_ANA_GPADC_CHAN_T>(8), HAL_ANA_GPADC_ATP_1S);
        hal_AnaGpadcOpen(HAL_ANA_GPADC_CHAN_0, static_cast<HAL_ANA_GPADC_ATP_T>(9));
        // Neither the bad channel nor the bad period may have opened channel 0.
        EXPECT_EQ(g_halGpadcAtpConfig[0], HAL_ANA_GPADC_ATP_QTY);
        g_GpdacBusy = TRUE;                                                            // another caller measures
        EXPECT_EQ(hal_AnaGpadcGetRaw(HAL_ANA_GPADC_CHAN_1), HAL_ANA_GPADC_BAD_VALUE);
        g_GpdacBusy = FALSE;
        EXPECT_EQ(PmuWrites(), writes);
    });
}

TEST_F(GpadcTest, TheConverterRunsWhileAnyChannelIsOpen)
{
    Run([] {
        hal_AnaGpadcOpen(HAL_ANA_GPADC_CHAN_4, HAL_ANA_GPADC_ATP_10MS);
        hal_AnaGpadcOpen(HAL_ANA_GPADC_CHAN_5, HAL_ANA_GPADC_ATP_10MS);
        (void)hal_AnaGpadcGetRaw(HAL_ANA_GPADC_CHAN_4);
        // Channel 5 is still open, so bit 0 of the control register has to stay set until that one
        // closes too.
        hal_AnaGpadcClose(HAL_ANA_GPADC_CHAN_4);
        EXPECT_TRUE(doubles::g.gpadcControl & 1u);
        hal_AnaGpadcClose(HAL_ANA_GPADC_CHAN_5);
        EXPECT_FALSE(doubles::g.gpadcControl & 1u);
    });
}

TEST_F(GpadcTest, TheTouchScreenPausesForAMeasurement)
{
    doubles::g.tscOn = true;
    chip.Model<sim::GpadcModel>().SetChannel(0, 1133);
    Run([] {
        hal_AnaGpadcOpen(HAL_ANA_GPADC_CHAN_0, HAL_ANA_GPADC_ATP_1S);
        EXPECT_EQ(hal_AnaGpadcGetRaw(HAL_ANA_GPADC_CHAN_0), 400);
    });
    // Exactly one switch off followed by one switch on: the touch screen is given back after the
    // measurement.
    EXPECT_EQ(doubles::g.tscSwitches, (std::vector<bool>{false, true}));
}

TEST_F(GpadcTest, ASlowConverterIsRestartedAndADeadOneGivesUp)
{
    chip.Model<sim::GpadcModel>().SetChannel(6, 1400);
    Run([this] {
        hal_AnaGpadcOpen(HAL_ANA_GPADC_CHAN_6, HAL_ANA_GPADC_ATP_1S);
        chip.Model<sim::GpadcModel>().Stall(1500);                  // more polls than fit in the first 5 ticks
        const UINT32 start = hal_TimGetUpTime();
        EXPECT_EQ(hal_AnaGpadcGetRaw(HAL_ANA_GPADC_CHAN_6), 600);
        EXPECT_GE(hal_TimGetUpTime() - start, 5u + 5u);    // at least one restart of 5 ticks

        // A stall that outlasts the retries: the call must return the bad value instead of waiting
        // on.
        chip.Model<sim::GpadcModel>().Stall(~0u);
        EXPECT_EQ(hal_AnaGpadcGetRaw(HAL_ANA_GPADC_CHAN_6), HAL_ANA_GPADC_BAD_VALUE);
        // The failing path has to release the flag as well, or later measurements would be refused
        // as busy.
        EXPECT_FALSE(g_GpdacBusy);
    }, sim::Seconds(5));
}

TEST_F(GpadcTest, OpeningWithAForeignCalibrationRecordIsFatal)
{
    Calibration other;
    // The daemon double still reports the fixture's record, so the two pointers now differ. The
    // fixture's destructor clears this one, which would otherwise outlive the local record.
    g_halCalibration = other.Record();
    EXPECT_ASSERTED(Run([] { hal_AnaGpadcOpen(HAL_ANA_GPADC_CHAN_0, HAL_ANA_GPADC_ATP_1S); }),
                    "GPADC Opening with HAL calib pointer inconsistency");
}

}  // namespace
