// The charger manager on a scripted battery: the die's charger feeds the battery model, which
// the manager reads back through the GPADC.
#include <vector>

#include "hal_ana_gpadc.h"
#include "hal_fixture.h"
#include "hal_timers.h"
#include "pmd_m.h"
#include "pmd_test_support.h"
#include "sim/models/battery_model.h"
#include "sim/models/pmu_model.h"

namespace {

std::vector<PMD_CHARGER_STATUS_T> g_reports;
void OnStatus(PMD_CHARGER_STATUS_T status) { g_reports.push_back(status); }

class ChargerTest : public HalTest {
protected:
    ChargerTest()
    {
        g_reports.clear();
        g_managerPeriod = 0;
        battery().SetBatteryMv(3800);
        battery().SetMvPerMah(1000);     // a small battery: minutes of charge take seconds
        battery().SetLoadMa(20);
    }
    sim::BatteryModel& battery() { return chip.Model<sim::BatteryModel>(); }
    sim::PmuModel& Pmu() { return chip.Model<sim::PmuModel>(); }
    // Runs the manager's cycles while its timer runs, until `done` or `cycles` have passed.
    void Cycles(unsigned cycles, std::function<bool()> done = [] { return false; })
    {
        for (unsigned i = 0; i < cycles && g_managerPeriod != 0 && !done(); ++i) {
            chip.Advance(g_managerPeriod * sim::kTick);
            pmd_ChargerManager(nullptr);
            stages.push_back(pmd_GetChargingStage());
        }
    }
    UINT32 Vfb() { return Pmu().VfbCode(); }
    // A charger plugged in while the module runs: the up-time then.
    UINT32 PlugIn()
    {
        battery().PlugCharger(true);
        pmd_DcOnHandler(TRUE);
        return hal_TimGetUpTime();
    }
    bool Saw(PMD_CHARGING_STAGE_T s) const { return std::find(stages.begin(), stages.end(), s) != stages.end(); }
    PMD_CONFIG_T cfg = BoardConfig();
    std::vector<PMD_CHARGING_STAGE_T> stages;
};

TEST_F(ChargerTest, ChargesToFullRestsAndChargesAgainBelowTheRechargeLevel)
{
    battery().SetBatteryMv(3900);
    battery().PlugCharger(true);
    const auto result = Run([&] {
        pmd_Open(&cfg);
        EXPECT_EQ(pmd_GetChargerStatus(), PMD_CHARGER_PLUGGED);
        pmd_SetChargerStatusHandler(OnStatus);      // the charger found at start is replayed
        ASSERT_NE(g_managerPeriod, 0u);
        // This battery gains more in the 30 s before the offset is learnt than charging adds to
        // its reading, so it is measured at rest after its 600 s at the termination voltage.
        Cycles(1500, [] { return pmd_GetChargerStatus() == PMD_CHARGER_FULL_CHARGE; });
        EXPECT_EQ(pmd_GetChargingStage(), PMD_CHARGING_STAGE_OFF);
        EXPECT_TRUE(Saw(PMD_CHARGING_STAGE_ON));
        EXPECT_TRUE(Saw(PMD_CHARGING_STAGE_PULSE));
        EXPECT_FALSE(chip.Model<sim::PmuModel>().ChargingEnabled());
        EXPECT_GE(battery().BatteryMv(), cfg.batteryLevelChargeTermMV);
        // Under load it runs down to the recharge level; then it is measured and charged again.
        battery().SetLoadMa(500);
        stages.clear();
        // Measured at rest already: the decision is taken in the cycle the level falls below.
        Cycles(400, [] { return pmd_GetChargingStage() == PMD_CHARGING_STAGE_ON; });
        EXPECT_EQ(pmd_GetChargingStage(), PMD_CHARGING_STAGE_ON);
        EXPECT_TRUE(chip.Model<sim::PmuModel>().ChargingEnabled());
        battery().PlugCharger(false);
        Cycles(2);
        EXPECT_EQ(g_managerPeriod, 0u);               // the manager stops with the charger gone
    }, sim::Seconds(3600));
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    // Each change reported once, in order: charging, full, and unplugged (charging again between).
    std::vector<PMD_CHARGER_STATUS_T> seen;
    for (auto s : g_reports) { if (s != PMD_CHARGER_PLUGGED && s != PMD_CHARGER_FAST_CHARGE) { seen.push_back(s); } }
    EXPECT_EQ(seen, (std::vector<PMD_CHARGER_STATUS_T>{PMD_CHARGER_FULL_CHARGE, PMD_CHARGER_UNPLUGGED}));
    for (size_t i = 1; i < g_reports.size(); ++i) { EXPECT_NE(g_reports[i], g_reports[i - 1]); }
}

// An over-voltage or an over-temperature stops charging until the measurement is back under its
// limit less the back-to-normal offset; charging then resumes through a measurement at rest.
TEST_F(ChargerTest, AnOverVoltageOrOverTemperatureStopsChargingUntilBackToNormal)
{
    struct Case { const char* what; std::function<void(sim::BatteryModel&, bool)> fault; PMD_CHARGER_STATUS_T status; };
    const Case cases[] = {
        {"charger at 7 V", [](sim::BatteryModel& b, bool on) { b.SetChargerMv(on ? 7000 : 6400); }, PMD_CHARGER_VOLTAGE_ERROR},
        {"battery hot", [](sim::BatteryModel& b, bool on) { b.SetTemperatureMv(on ? 1300 : 1150); }, PMD_CHARGER_TEMPERATURE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        battery().SetMvPerMah(100);       // still charging when the fault comes
        battery().SetBatteryMv(3700);
        battery().SetTemperatureMv(800);
        battery().PlugCharger(true);
        const auto result = Run([&] {
            pmd_Open(&cfg);
            pmd_SetChargerStatusHandler(OnStatus);
            Cycles(20);
            ASSERT_TRUE(chip.Model<sim::PmuModel>().ChargingEnabled());
            c.fault(battery(), true);
            Cycles(10, [&] { return pmd_GetChargerStatus() == c.status; });
            EXPECT_EQ(pmd_GetChargerStatus(), c.status);
            EXPECT_EQ(pmd_GetChargingStage(), PMD_CHARGING_STAGE_ERROR);
            EXPECT_FALSE(chip.Model<sim::PmuModel>().ChargingEnabled());
            EXPECT_EQ(pmd_GetChargerVoltageValidity(), c.status == PMD_CHARGER_VOLTAGE_ERROR ? FALSE : TRUE);
            c.fault(battery(), false);                    // under the limit, not under the hysteresis
            Cycles(10);
            EXPECT_EQ(pmd_GetChargingStage(), PMD_CHARGING_STAGE_ERROR);
            EXPECT_FALSE(chip.Model<sim::PmuModel>().ChargingEnabled());
            battery().SetChargerMv(5000);
            battery().SetTemperatureMv(800);
            stages.clear();
            Cycles(60, [] { return pmd_GetChargingStage() == PMD_CHARGING_STAGE_ON; });
            EXPECT_TRUE(Saw(PMD_CHARGING_STAGE_PULSE));
            EXPECT_EQ(pmd_GetChargingStage(), PMD_CHARGING_STAGE_ON);
            EXPECT_TRUE(chip.Model<sim::PmuModel>().ChargingEnabled());
        }, sim::Seconds(3600));
        ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
        battery().PlugCharger(false);
    }
}

TEST_F(ChargerTest, ThePercentFollowsTheLineBetweenPowerDownAndFull)
{
    const auto result = Run([&] {
        pmd_Open(&cfg);
        struct Case { UINT16 mv; UINT8 percent; };
        const Case cases[] = {{3000, 0}, {3400, 0}, {3590, 24}, {3790, 50}, {4179, 99}, {4180, 100}, {4300, 100}};
        for (const Case& c : cases) { EXPECT_EQ(pmd_BatteryLevelToPercent(c.mv), c.percent) << c.mv; }
        battery().SetBatteryMv(3790);
        UINT8 percent = 0;
        const UINT16 mv = pmd_GetBatteryLevel(&percent);
        EXPECT_NEAR(mv, 3790, 10);   // the converter's step is about 5 mV of battery
        EXPECT_NEAR(percent, 50, 1);
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

// At start without a charger, a battery under the power-on voltage switches the module off; with
// a charger it starts and charges.
TEST_F(ChargerTest, AWeakBatteryWithoutAChargerSwitchesTheModuleOffAtStart)
{
    battery().SetBatteryMv(3420);
    const auto off = Run([&] { pmd_Open(&cfg); });
    EXPECT_EQ(off.reason, sim::StopReason::PowerOff) << off.message;
    EXPECT_GE(off.at, sim::Seconds(1) / 10);          // 100 ms after the reading
    battery().PlugCharger(true);
    const auto on = Run([&] {
        pmd_Open(&cfg);
        EXPECT_EQ(pmd_GetChargerStatus(), PMD_CHARGER_PLUGGED);
    });
    EXPECT_EQ(on.reason, sim::StopReason::Returned) << on.message;
}

// The PC tools' view of the charger follows the manager: its status and handler, the current
// last set, the last level, when charging started and the pulses.
TEST_F(ChargerTest, TheMapRecordFollowsTheManager)
{
    const PMD_MAP_CHARGER_STATE_T& shown = *g_pmdMapAccess.chargerState;
    const auto result = Run([&] {
        pmd_Open(&cfg);
        pmd_SetChargerStatusHandler(OnStatus);
        EXPECT_EQ(shown.status, PMD_CHARGER_UNPLUGGED);
        EXPECT_EQ(shown.handler, &OnStatus);
        EXPECT_EQ(shown.current, PMD_CHARGER_50MA);
        const UINT16 mv = pmd_GetBatteryLevel(nullptr);
        EXPECT_EQ(shown.batteryLevel, mv);

        const UINT32 plugged = PlugIn();
        EXPECT_EQ(shown.startTime, plugged);
        Cycles(20, [] { return pmd_GetChargerStatus() == PMD_CHARGER_FAST_CHARGE; });
        EXPECT_EQ(shown.status, PMD_CHARGER_FAST_CHARGE);
        EXPECT_EQ(shown.current, static_cast<PMD_CHARGE_CURRENT_T>(cfg.batteryChargeCurrent));
        pmd_ChargerEnterPulseStage();
        Cycles(3);
        EXPECT_EQ(shown.pulseCounter, 3u);

        battery().PlugCharger(false);
        Cycles(2);
        EXPECT_EQ(shown.status, PMD_CHARGER_UNPLUGGED);
        EXPECT_EQ(shown.current, PMD_CHARGER_50MA);
    }, sim::Seconds(60));
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    ASSERT_FALSE(g_reports.empty());
    EXPECT_EQ(g_reports.back(), PMD_CHARGER_UNPLUGGED);
}

// The real-time reading: as read without a charger (plus the high-activity offset of a lit
// screen); none while measuring at rest, so the level falls back to the last one.
TEST_F(ChargerTest, TheRealTimeLevelAddsTheHighActivityOffsetAndIsNoneWhileMeasuring)
{
    const auto result = Run([&] {
        pmd_Open(&cfg);
        EXPECT_EQ(pmd_GetPowerDownVoltPercent(), 0);
        EXPECT_EQ(pmd_GetPowerOnVoltPercent(), 6);      // 3450 mV on the line from 3400 to 4180
        UINT8 percent = 0;
        const UINT16 rest = pmd_GetRealTimeBatteryLevel(&percent);
        EXPECT_NEAR(rest, 3800, 10);
        EXPECT_NEAR(percent, 51, 1);
        pmd_EnablePower(PMD_POWER_LCD, TRUE);
        EXPECT_TRUE(pmd_GetHighActivity());
        EXPECT_EQ(pmd_GetRealTimeBatteryLevel(nullptr), rest + cfg.batteryOffsetHighActivityMV);
        pmd_EnablePower(PMD_POWER_LCD, FALSE);
        EXPECT_EQ(pmd_GetRealTimeBatteryLevel(nullptr), rest);
        battery().SetBatteryMv(4205);          // at the termination: measured on the first check
        battery().PlugCharger(true);
        pmd_DcOnHandler(TRUE);
        Cycles(30, [] { return pmd_GetChargingStage() == PMD_CHARGING_STAGE_PULSE; });
        ASSERT_EQ(pmd_GetChargingStage(), PMD_CHARGING_STAGE_PULSE);
        EXPECT_EQ(pmd_GetRealTimeBatteryLevel(nullptr), 0xFFFF);
        EXPECT_NE(pmd_GetBatteryLevel(nullptr), 0xFFFF);
    }, sim::Seconds(600));
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

// A charger plugged in while the module runs raises the PMU interrupt: acknowledged on the die,
// the charger is looked for 100 ms later and the manager starts; unplugged, the next plug-in
// interrupts again.
// Misuse of the band-gap's users is fatal.
TEST_F(ChargerTest, ABandGapUserOutOfRangeIsFatal)
{
    EXPECT_ASSERTED(Run([] { pmd_ChargerSetBgLpMode(PMD_BG_LP_MODE_USER_QTY, TRUE); }), "View GDB");
}

TEST_F(ChargerTest, AChargerPluggedInWhileRunningStartsTheManagerThroughThePmuInterrupt)
{
    const auto runTimers = [] {
        while (!g_functionTimers.empty()) {
            const FunctionTimer t = g_functionTimers.front();
            g_functionTimers.erase(g_functionTimers.begin());
            hal_TimDelay(t.period);
            t.function(t.param);
        }
    };
    g_functionTimers.clear();
    const auto result = Run([&] {
        pmd_Open(&cfg);
        EXPECT_EQ(pmd_GetChargerStatus(), PMD_CHARGER_UNPLUGGED);
        EXPECT_EQ(g_managerPeriod, 0u);
        for (int round = 0; round < 2; ++round) {
            battery().PlugCharger(true);
            hal_TimDelay(1);                            // the interrupt is served at once
            ASSERT_EQ(g_functionTimers.size(), 1u);
            EXPECT_EQ(g_functionTimers[0].period, 32u);
            EXPECT_NE(chip.Model<sim::PmuModel>().Register(1) & 0x10, 0);   // masked while served
            runTimers();
            EXPECT_FALSE(chip.Model<sim::PmuModel>().IrqLine());
            EXPECT_EQ(g_managerPeriod, 2048u);
            Cycles(3);
            EXPECT_NE(pmd_GetChargerStatus(), PMD_CHARGER_UNPLUGGED);
            EXPECT_EQ(Pmu().Register(19) & 0x70, 0x40);   // the die's fused charger trim
            // Charging: the band-gap out of its low-power mode, the 4 MHz clock kept in sleep.
            EXPECT_EQ(Pmu().Register(22) & 0xC00, 0x800);
            pmd_EnterDeepSleepStep1();
            EXPECT_EQ(Pmu().Register(24), 0x40);
            pmd_ExitDeepSleepStep2();
            battery().PlugCharger(false);
            Cycles(2);
            EXPECT_EQ(pmd_GetChargerStatus(), PMD_CHARGER_UNPLUGGED);
            EXPECT_EQ(Pmu().Register(22) & 0x800, 0);
            pmd_EnterDeepSleepStep1();
            EXPECT_EQ(Pmu().Register(24), 0x2C0);
            pmd_ExitDeepSleepStep2();
            EXPECT_EQ(chip.Model<sim::PmuModel>().Register(1) & 0x10, 0);   // unmasked for the next
        }
    }, sim::Seconds(600));
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

// Measured at rest just above the termination voltage, the battery takes its last millivolts at
// the small current; once it reads well under the termination again, the full current is back.
TEST_F(ChargerTest, JustUnderTheTerminationTheBatteryChargesAtTheSmallCurrent)
{
    battery().SetMvPerMah(0.0001);       // the voltage stays where the test puts it
    battery().SetBatteryMv(4209);        // reads 4206 mV: 6 mV over the termination
    const auto result = Run([&] {
        pmd_Open(&cfg);
        battery().PlugCharger(true);
        pmd_DcOnHandler(TRUE);
        Cycles(120, [&] { return Saw(PMD_CHARGING_STAGE_PULSE) && pmd_GetChargingStage() == PMD_CHARGING_STAGE_ON; });
        ASSERT_EQ(pmd_GetChargingStage(), PMD_CHARGING_STAGE_ON);
        EXPECT_EQ(chip.Model<sim::PmuModel>().ChargeCurrentMa(), 100u);
        battery().SetBatteryMv(4190);
        Cycles(12);                                    // a new history of ten readings
        EXPECT_EQ(chip.Model<sim::PmuModel>().ChargeCurrentMa(), 500u);
    }, sim::Seconds(600));
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

// Charging raises the reading by the current through the battery's internal resistance. Until the
// manager has learnt that offset no reading can be had while charging; 30 s into the charge it
// has, and the battery then reads as it would at rest.
TEST_F(ChargerTest, TheOffsetLearntWhileChargingGivesTheBatteryAtRest)
{
    battery().SetMvPerMah(0.01);            // a large battery: 30 s of charge barely move it
    battery().SetInternalMilliohm(150);     // 500 mA read 75 mV high
    battery().SetBatteryMv(3900);
    const auto result = Run([&] {
        pmd_Open(&cfg);
        const UINT32 plugged = PlugIn();
        Cycles(50);                          // 25 s
        ASSERT_EQ(pmd_GetChargingStage(), PMD_CHARGING_STAGE_ON);
        ASSERT_EQ(Pmu().ChargeCurrentMa(), 500u);
        EXPECT_GT(battery().TerminalMv(), battery().BatteryMv() + 70);
        EXPECT_EQ(pmd_GetRealTimeBatteryLevel(nullptr), 0xFFFF);
        Cycles(20, [] { return pmd_GetRealTimeBatteryLevel(nullptr) != 0xFFFF; });
        EXPECT_GE(hal_TimGetUpTime() - plugged, 30u * HAL_TICK1S);
        EXPECT_NEAR(pmd_GetRealTimeBatteryLevel(nullptr), battery().BatteryMv(), 8);
        UINT16 level = 0;
        INT16 offset = 0;
        EXPECT_EQ(pmd_ChargerChargingState(&level, &offset), PMD_CHARGER_FAST_CHARGE);
        EXPECT_NEAR(offset, -75, 8);
        EXPECT_NEAR(level, battery().TerminalMv(), 8);
        EXPECT_NEAR(pmd_GetBatteryLevel(nullptr), battery().BatteryMv(), 8);
    }, sim::Seconds(600));
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

// The end-of-charge code follows the charging reading around the termination voltage (4200 mV
// here, no high activity): how close depends on the learnt offset. With a small one (-99 to -1
// mV) the reading is nearly the battery's own voltage: raised only from 40 mV over, lowered from
// 5 mV under; with none or a large one, raised from 20 mV over, lowered from 25 mV under.
TEST_F(ChargerTest, TheEndOfChargeCodeFollowsTheReadingWithinAWindowSetByTheOffset)
{
    battery().SetMvPerMah(0.0001);        // the voltage stays where the test puts it
    struct Case { INT16 offset; UINT16 reading; int change; };
    const Case cases[] = {
        {-50, 4245, +1}, {-50, 4230, 0}, {-50, 4190, -1},
        {0, 4230, +1}, {0, 4190, 0}, {0, 4165, -1},
        {-150, 4230, +1}, {-150, 4190, 0}, {-150, 4165, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", reading " << c.reading);
        // Measured at rest before the plug-in, the reading while charging is 4190 mV: inside
        // every window, so the code holds while the offset is learnt.
        battery().SetBatteryMv(c.offset == 0 ? 4195 : static_cast<UINT32>(4190 + c.offset));
        const auto result = Run([&] {
            pmd_Open(&cfg);
            PlugIn();
            battery().SetBatteryMv(4190);
            Cycles(2);                               // reported plugged: no reading while charging
            Cycles(120, [] { return pmd_GetRealTimeBatteryLevel(nullptr) != 0xFFFF; });
            ASSERT_NEAR(pmd_GetRealTimeBatteryLevel(nullptr) - 4190, c.offset, 8);
            ASSERT_TRUE(pmd_SetChargerVfb(PMD_CHARGER_VFB_DEC));   // room to move either way
            const int before = static_cast<int>(Vfb());
            battery().SetBatteryMv(c.reading);
            Cycles(1);
            EXPECT_EQ(static_cast<int>(Vfb()) - before, c.change);
        }, sim::Seconds(600));
        ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
        battery().PlugCharger(false);
    }
}

// Charging longer than the board allows stops it; 2 s later the battery is measured at rest again
// and charging resumes.
TEST_F(ChargerTest, TheChargeTimeOutStopsChargingForTwoSecondsThenMeasuresAgain)
{
    cfg.batteryChargeTimeout = 20 * HAL_TICK1S;
    battery().SetMvPerMah(0.01);
    battery().SetBatteryMv(3900);
    const auto result = Run([&] {
        pmd_Open(&cfg);
        pmd_SetChargerStatusHandler(OnStatus);
        const UINT32 plugged = PlugIn();
        Cycles(80, [] { return pmd_GetChargerStatus() == PMD_CHARGER_FULL_CHARGE; });
        const UINT32 stopped = hal_TimGetUpTime();
        EXPECT_GT(stopped - plugged, cfg.batteryChargeTimeout);
        EXPECT_LE(stopped - plugged, cfg.batteryChargeTimeout + HAL_TICK1S);
        EXPECT_FALSE(Pmu().ChargingEnabled());
        Cycles(10, [] { return pmd_GetChargingStage() == PMD_CHARGING_STAGE_PULSE; });
        ASSERT_EQ(pmd_GetChargingStage(), PMD_CHARGING_STAGE_PULSE);
        EXPECT_GT(hal_TimGetUpTime() - stopped, 2u * HAL_TICK1S - 2048);
        EXPECT_LE(hal_TimGetUpTime() - stopped, 3u * HAL_TICK1S);
        Cycles(40, [] { return pmd_GetChargingStage() == PMD_CHARGING_STAGE_ON; });
        EXPECT_EQ(pmd_GetChargingStage(), PMD_CHARGING_STAGE_ON);
        EXPECT_TRUE(Pmu().ChargingEnabled());
    }, sim::Seconds(600));
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

// A board's time-out of the whole range means never: it does not wrap round to a restart every
// 2 s.
TEST_F(ChargerTest, ATimeOutOfTheWholeRangeNeverExpires)
{
    cfg.batteryChargeTimeout = 0xFFFFFFFF;
    battery().SetMvPerMah(0.01);
    const auto result = Run([&] {
        pmd_Open(&cfg);
        PlugIn();
        Cycles(20);
        Cycles(20, [&] { return !Pmu().ChargingEnabled(); });
        EXPECT_FALSE(Saw(PMD_CHARGING_STAGE_PULSE));
        EXPECT_TRUE(Pmu().ChargingEnabled());
    }, sim::Seconds(600));
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

// The offset, once lost to a change of the end-of-charge code, is learnt again from the reading
// at rest before the charge; after 10 minutes that reading is too old and the battery is measured
// at rest again instead.
TEST_F(ChargerTest, AnOffsetLostAfterTenMinutesOfChargingIsMeasuredAtRestAgain)
{
    battery().SetMvPerMah(0.0001);
    struct Case { unsigned minutes; PMD_CHARGING_STAGE_T then; };
    for (const Case c : {Case {5, PMD_CHARGING_STAGE_ON}, Case {11, PMD_CHARGING_STAGE_PULSE}}) {
        SCOPED_TRACE(c.minutes);
        battery().SetBatteryMv(4040);
        const auto result = Run([&] {
            pmd_Open(&cfg);
            const UINT32 plugged = PlugIn();
            battery().SetBatteryMv(4190);              // an offset of -150 mV, inside the window
            Cycles(2 * 60 * c.minutes, [&] { return hal_TimGetUpTime() - plugged > c.minutes * 60 * HAL_TICK1S; });
            ASSERT_EQ(pmd_GetChargingStage(), PMD_CHARGING_STAGE_ON);
            ASSERT_NEAR(pmd_GetRealTimeBatteryLevel(nullptr), 4040, 8);
            battery().SetBatteryMv(4160);              // under the window: the code goes down
            const UINT32 before = Vfb();
            Cycles(1);
            EXPECT_EQ(Vfb(), before - 1);
            EXPECT_EQ(pmd_GetChargingStage(), c.then);
        }, sim::Seconds(1200));
        ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
        battery().PlugCharger(false);
    }
}

// A battery that cannot be read changes nothing: neither the status nor the stage, even past the
// time-out, until readings come back.
TEST_F(ChargerTest, AnUnreadableBatteryLeavesTheStatusAsItWas)
{
    cfg.batteryChargeTimeout = 20 * HAL_TICK1S;
    battery().SetMvPerMah(0.01);
    const auto result = Run([&] {
        pmd_Open(&cfg);
        pmd_SetChargerStatusHandler(OnStatus);
        const UINT32 plugged = PlugIn();
        Cycles(20);
        ASSERT_EQ(pmd_GetChargerStatus(), PMD_CHARGER_FAST_CHARGE);
        const size_t reports = g_reports.size();
        hal_AnaGpadcClose(static_cast<HAL_ANA_GPADC_CHAN_T>(cfg.batteryGpadcChannel));
        UINT16 level = 0;
        EXPECT_EQ(pmd_ChargerChargingState(&level, nullptr), PMD_CHARGER_FAST_CHARGE);
        EXPECT_EQ(level, 0xFFFF);
        Cycles(60, [&] { return hal_TimGetUpTime() - plugged > cfg.batteryChargeTimeout; });
        EXPECT_EQ(pmd_GetChargerStatus(), PMD_CHARGER_FAST_CHARGE);
        EXPECT_EQ(pmd_GetChargingStage(), PMD_CHARGING_STAGE_ON);
        EXPECT_EQ(g_reports.size(), reports);
        hal_AnaGpadcOpen(static_cast<HAL_ANA_GPADC_CHAN_T>(cfg.batteryGpadcChannel), HAL_ANA_GPADC_ATP_2S);
        Cycles(1);
        EXPECT_EQ(pmd_GetChargerStatus(), PMD_CHARGER_FULL_CHARGE);    // now past the time-out
    }, sim::Seconds(600));
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

// Started on a charger with a battery too low to stop charging for a reading, the module charges
// first and measures the battery at rest once charging has settled above 3500 mV.
TEST_F(ChargerTest, ABatteryTooLowToMeasureAtStartIsMeasuredOnceChargingSettled)
{
    battery().SetMvPerMah(30);
    battery().SetBatteryMv(3420);
    battery().PlugCharger(true);
    const auto result = Run([&] {
        pmd_Open(&cfg);
        pmd_SetChargerStatusHandler(OnStatus);
        Cycles(80, [] { return pmd_GetChargingStage() == PMD_CHARGING_STAGE_PULSE; });
        EXPECT_EQ(pmd_GetChargingStage(), PMD_CHARGING_STAGE_PULSE);
        EXPECT_GE(battery().BatteryMv(), 3500);
        EXPECT_LT(battery().BatteryMv(), 3600);
    }, sim::Seconds(600));
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

// The optional reduction of the current: 100 mA above 3800 mV, the board's below 3600 mV, and
// between them whatever was set.
TEST_F(ChargerTest, TheDynamicReductionSwitchesBetweenTheSmallAndTheBoardCurrent)
{
    const auto result = Run([&] {
        pmd_Open(&cfg);
        struct Case { UINT16 mv; UINT32 ma; };
        const Case cases[] = {{3801, 100}, {3700, 100}, {3600, 100}, {3599, 500}, {3800, 500}, {3900, 100}};
        for (const Case& c : cases) {
            pmd_ReduceChargingCurrentDynamic(c.mv);
            EXPECT_EQ(Pmu().ChargeCurrentMa(), c.ma) << c.mv;
        }
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

// The means are the medians of what each history holds (the battery's readings while unplugged,
// the monitors' samples); readings that fail are not samples, and a plug-in starts afresh.
TEST_F(ChargerTest, TheMeansAreTheMediansOfWhatEachHistoryHolds)
{
    const auto result = Run([&] {
        pmd_Open(&cfg);
        EXPECT_EQ(pmd_CalculateMeanBatteryLevel(), 0xFFFF);
        EXPECT_EQ(pmd_CalculateMeanChargerLevel(), 0xFFFF);
        EXPECT_EQ(pmd_CalculateMeanTemperature(), -32768);
        for (UINT32 mv : {3700, 3900, 3800}) {
            battery().SetBatteryMv(mv);
            (void)pmd_GetRealTimeBatteryLevel(nullptr);     // unplugged: kept in the history
        }
        EXPECT_NEAR(pmd_CalculateMeanBatteryLevel(), 3800, 6);
        battery().PlugCharger(true);
        pmd_ChargerPlugin();
        EXPECT_EQ(pmd_CalculateMeanBatteryLevel(), 0xFFFF);
        for (UINT32 k : {0, 2, 1}) {
            battery().SetChargerMv(5000 + 100 * k);
            battery().SetTemperatureMv(700 + 100 * k);
            EXPECT_EQ(pmd_ChargerMonChargerVolt(), PMD_CHARGER_VALIDITY_UNKNOWN);
            EXPECT_EQ(pmd_ChargerMonBattTemperature(), PMD_CHARGER_VALIDITY_UNKNOWN);
        }
        EXPECT_NEAR(pmd_CalculateMeanChargerLevel(), 5100, 12);
        EXPECT_NEAR(pmd_CalculateMeanTemperature(), 800, 4);
        EXPECT_NEAR(pmd_GetGpadcTemperatureSW(), 800, 4);
        hal_AnaGpadcClose(static_cast<HAL_ANA_GPADC_CHAN_T>(cfg.temperatureGpadcChannel));
        EXPECT_EQ(pmd_GetGpadcTemperatureLevel(), 0xFFFF);
        EXPECT_EQ(pmd_GetGpadcTemperatureSW(), -32768);
        for (int i = 0; i < 3; ++i) { EXPECT_EQ(pmd_ChargerMonBattTemperature(), PMD_CHARGER_VALIDITY_UNKNOWN); }
        EXPECT_NEAR(pmd_CalculateMeanTemperature(), 800, 4);
    });
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

TEST_F(ChargerTest, ATemperatureOfNoReadingIsTheLowestDegree)
{
    struct Case { UINT16 volt; INT16 degree; };
    const Case cases[] = {{0xFFFF, -32768}, {0, 0}, {800, 800}, {0x7FFF, 32767}, {0x8000, 32767}, {0xFFFE, 32767}};
    for (const Case& c : cases) { EXPECT_EQ(pmd_TemperatureVolt2Degree(c.volt), c.degree) << c.volt; }
}

// A cut-off charger stays off: neither the pulses of a measurement nor the restart after a
// time-out switch it on again.
TEST_F(ChargerTest, ACutOffChargerStaysOffThroughPulsesAndTimeOuts)
{
    cfg.batteryChargeTimeout = 20 * HAL_TICK1S;
    battery().SetMvPerMah(0.01);
    const auto result = Run([&] {
        pmd_Open(&cfg);
        PlugIn();
        Cycles(10);
        ASSERT_TRUE(Pmu().ChargingEnabled());
        pmd_CutOffCharger();
        EXPECT_FALSE(Pmu().ChargingEnabled());
        pmd_ChargerEnterPulseStage();
        stages.clear();
        Cycles(80, [&] { return Pmu().ChargingEnabled(); });
        EXPECT_FALSE(Pmu().ChargingEnabled());
        EXPECT_TRUE(Saw(PMD_CHARGING_STAGE_PULSE));
        EXPECT_TRUE(Saw(PMD_CHARGING_STAGE_ON));
        EXPECT_EQ(pmd_GetChargerStatus(), PMD_CHARGER_FULL_CHARGE);    // the time-out passed
    }, sim::Seconds(600));
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
}

TEST_F(ChargerTest, BoardLimitsThatContradictEachOtherAreFatalAtStart)
{
    struct Case { const char* what; std::function<void(PMD_CONFIG_T&)> spoil; };
    const Case cases[] = {
        {"no charge current", [](PMD_CONFIG_T& c) { c.batteryChargeCurrent = 0; }},
        {"USB above the charger", [](PMD_CONFIG_T& c) { c.batteryChargeCurrentOnUsb = PMD_CHARGER_800MA; }},
        {"termination below recharge", [](PMD_CONFIG_T& c) { c.batteryLevelRechargeMV = 4250; }},
        {"termination above 4.3 V", [](PMD_CONFIG_T& c) { c.batteryLevelChargeTermMV = 4350; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PMD_CONFIG_T spoilt = cfg;
        c.spoil(spoilt);
        EXPECT_ASSERTED(Run([&] { pmd_Open(&spoilt); }), "View GDB");
    }
}

}  // namespace
