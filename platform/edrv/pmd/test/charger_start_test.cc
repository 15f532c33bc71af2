// The charger's start-up: with a charger plugged, start-up waits until a battery is found behind
// it (the die's unloaded output follows the end-of-charge setting, a battery does not); without
// one it goes on at once.
#include <algorithm>
#include <functional>
#include <vector>

#include "hal_fixture.h"
#include "hal_timers.h"
#include "pmd_charger.h"
#include "pmd_m.h"
#include "pmd_test_support.h"
#include "sim/models/battery_model.h"
#include "sim/models/misc_models.h"
#include "sim/models/pmu_model.h"
#include "sim/models/pwm_model.h"

namespace {

constexpr UINT32 kNoBatteryEvent = 0xBA44DEC4;
constexpr UINT32 kSettleTicks = 819;         // at each of the two output settings
constexpr UINT32 kRetryTicks = 8192;         // between two looks

class ChargerStartTest : public HalTest {
protected:
    ChargerStartTest()
    {
        g_managerPeriod = 0;
        g_functionTimers.clear();
        battery().SetBatteryMv(3800);
        battery().SetMvPerMah(0.0001);       // the voltage stays where the test puts it
    }
    sim::BatteryModel& battery() { return chip.Model<sim::BatteryModel>(); }
    sim::PmuModel& Pmu() { return chip.Model<sim::PmuModel>(); }
    // The times the host was told that no battery is behind the charger.
    std::vector<sim::Time> NoBatteryReports() const
    {
        std::vector<sim::Time> at;
        for (const auto& e : chip.Model<sim::DebugHostModel>().Events()) {
            if (e.word == kNoBatteryEvent) { at.push_back(e.at); }
        }
        return at;
    }
    // The die's charger set-up run again with a charger plugged, in ticks.
    UINT32 TimedInit(QOZ_PMU_CHR_STATUS_T& status)
    {
        const UINT32 start = hal_TimGetUpTime();
        status = pmd_PmuInitCharger();
        return hal_TimGetUpTime() - start;
    }
    PMD_CONFIG_T cfg = BoardConfig();
};

// A battery above 4.2 V is measured again at the lowest output setting, and one below is not;
// either passes at the first look, and the charger's settings are back as they were set up.
TEST_F(ChargerStartTest, ABatteryBehindTheChargerPassesAtTheFirstLook)
{
    struct Case { UINT32 mv; bool measuredTwice; };
    for (const Case c : {Case{4300, true}, Case{3800, false}}) {
        SCOPED_TRACE(c.mv);
        battery().SetBatteryMv(c.mv);
        const auto result = Run([&] {
            pmd_Open(&cfg);
            battery().PlugCharger(true);
            QOZ_PMU_CHR_STATUS_T status = CHR_STATUS_UNKNOWN;
            const UINT32 ticks = TimedInit(status);
            EXPECT_EQ(status, CHR_STATUS_AC_ON);
            EXPECT_GE(ticks, c.measuredTwice ? 2 * kSettleTicks : kSettleTicks);
            EXPECT_LT(ticks, c.measuredTwice ? kRetryTicks : 2 * kSettleTicks);
            EXPECT_EQ(Pmu().Register(18), 0x300);
            EXPECT_EQ(Pmu().Register(19) & 0x40F, 0x40E);       // the highest code again
            // The charger found is handled now: its interrupt acknowledged and masked.
            EXPECT_NE(Pmu().Register(1) & 0x10, 0);
            EXPECT_EQ(Pmu().Read(1) & 0x80, 0);
            EXPECT_FALSE(Pmu().IrqLine());
        });
        ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
        EXPECT_TRUE(NoBatteryReports().empty());
        battery().PlugCharger(false);
    }
}

// Without a battery the charger's output drops with its setting: start-up waits, telling the
// host at the first look and every 61st, and goes on at the next look once a battery is in. A
// watch in simulated time counts the looks (setting 1 bit 14 is up during each).
TEST_F(ChargerStartTest, AMissingBatteryHoldsStartUpUntilOneIsPutIn)
{
    battery().SetBatteryPresent(false);
    battery().PlugCharger(true);
    unsigned looks = 0;
    bool looking = false;
    std::vector<unsigned> reportedAtLook;
    std::function<void()> watch = [&] {
        const bool now = (Pmu().Register(18) & 0x4000) != 0;
        if (now && !looking) { ++looks; }
        looking = now;
        if (NoBatteryReports().size() > reportedAtLook.size()) { reportedAtLook.push_back(looks); }
        if (reportedAtLook.size() == 2) { battery().SetBatteryPresent(true); }
        chip.Events().After(sim::Milliseconds(50), watch);
    };
    chip.Events().After(sim::Milliseconds(1), watch);
    const auto result = Run([&] {
        pmd_Open(&cfg);
        EXPECT_EQ(pmd_GetChargerStatus(), PMD_CHARGER_PLUGGED);
    }, sim::Seconds(120));
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_EQ(reportedAtLook, (std::vector<unsigned>{1, 62}));
    EXPECT_EQ(looks, 63u);
    EXPECT_EQ(Pmu().Register(18), 0x300);
}

// A converter that gives no valid reading cannot tell a battery from none: start-up goes on
// instead of waiting on it for good.
TEST_F(ChargerStartTest, ADeadConverterDoesNotHoldStartUp)
{
    battery().SetBatteryMv(4300);
    const auto result = Run([&] {
        pmd_Open(&cfg);
        battery().PlugCharger(true);
        chip.Model<sim::GpadcModel>().Stall(~0u);
        QOZ_PMU_CHR_STATUS_T status = CHR_STATUS_UNKNOWN;
        const UINT32 ticks = TimedInit(status);
        chip.Model<sim::GpadcModel>().Stall(0);
        EXPECT_EQ(status, CHR_STATUS_AC_ON);
        EXPECT_LT(ticks, 10u * 16384);           // ten seconds at most
    }, sim::Seconds(60));
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_TRUE(NoBatteryReports().empty());
}

// Closed for a switch-off while charging: charging stops and the charger is left at its smallest
// current and highest end-of-charge code, whatever the manager had set.
TEST_F(ChargerStartTest, ClosingTheDriverLeavesTheChargerOffAtItsSafeSettings)
{
    battery().PlugCharger(true);
    const auto result = Run([&] {
        pmd_Open(&cfg);
        pmd_DcOnHandler(TRUE);
        pmd_PmuSetChargeCurrent(PMD_CHARGER_500MA);
        ASSERT_TRUE(pmd_SetChargerVfb(PMD_CHARGER_VFB_MIN));
        ASSERT_TRUE(Pmu().ChargingEnabled());
        Pmu().SetRegister(18, 0);                // what the close must write again
        Pmu().SetRegister(22, 0x4000);
        pmd_Close();
    }, sim::Seconds(60));
    ASSERT_EQ(result.reason, sim::StopReason::Returned) << result.message;
    EXPECT_FALSE(Pmu().ChargingEnabled());
    EXPECT_EQ(Pmu().Register(21) & 0xC000, 0);
    EXPECT_EQ(Pmu().Register(19) & 0x138F, 0x100E);      // 50 mA, the highest code
    EXPECT_EQ(Pmu().Register(18) & 0x300, 0x300);
    EXPECT_EQ(Pmu().Register(22) & 0x4000, 0);
}

}  // namespace
