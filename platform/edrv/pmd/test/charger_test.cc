// The charger manager on a scripted battery: the die's charger feeds the battery model, which
// the manager reads back through the GPADC.
#include <vector>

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
            hal_TimDelay(g_managerPeriod);
            pmd_ChargerManager(nullptr);
            stages.push_back(pmd_GetChargingStage());
        }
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
        Cycles(400, [] { return pmd_GetChargerStatus() == PMD_CHARGER_FULL_CHARGE; });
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
