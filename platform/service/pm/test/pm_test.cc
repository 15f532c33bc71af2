// Battery monitoring against a double of the power-management driver: the filter, the periods,
// the reports and the switch-off of a weak battery, with scripted readings.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "cfw_cc.h"
#include "hal_ana_gpadc.h"
#include "hal_aud.h"
#include "hal_lps.h"
#include "pm.h"
#include "pm_internal.h"

namespace {

struct ShutDown { UINT32 event; bool reset; };

struct Driver {
    std::deque<UINT16> readings;   // real-time readings, one per call; the last stays
    UINT32 charger = 1;            // unplugged
    UINT8 powerDownPercent = 5;
    UINT8 powerOnPercent = 3;
    PMD_CHARGER_HANDLER_T handler = nullptr;
    std::vector<UINT32> periods;
    std::vector<COS_EVENT> reports;
    UINT32 hostEvent = 0;
    UINT32 now = 0;                // up-time, ticks of 1/16384 s
    UINT16 transceiverMv = 0;      // the stable voltage the transceiver was last given
    UINT32 callStatus[2] = {};     // the framework's call status per SIM
    PMD_EAR_HANDLER_T earHandler = nullptr;
    HAL_LPS_CALLBACK_T lpsCallback = nullptr;   // what the low-power synchroniser calls after a deep sleep
    UINT32 earChannel = 8;         // the board's earpiece GPADC channel; 8: none
    bool micBias = false;          // the microphone bias is up
    std::deque<UINT16> earReadings;   // the microphone line's readings, one per read
    std::vector<std::string> earCalls;   // the bias's and the channel's switching, in order
    std::vector<COS_EVENT> mainTask;     // what the main task was sent
};
Driver d;

}  // namespace

extern "C" {
UINT8 pmd_BatteryLevelToPercent(UINT16 mV)   // 3400 mV empty, 4200 mV full
{
    return mV <= 3400 ? 0 : mV >= 4200 ? 100 : static_cast<UINT8>((mV - 3400) / 8);
}
UINT16 pmd_GetRealTimeBatteryLevel(UINT8* pPercent)
{
    const UINT16 v = d.readings.front();
    if (d.readings.size() > 1) { d.readings.pop_front(); }
    if (pPercent != nullptr) { *pPercent = pmd_BatteryLevelToPercent(v); }
    return v;
}
UINT16 pmd_GetBatteryLevel(UINT8* pPercent) { return pmd_GetRealTimeBatteryLevel(pPercent); }
UINT8 pmd_GetPowerOnVoltPercent(void) { return d.powerOnPercent; }
UINT8 pmd_GetPowerDownVoltPercent(void) { return d.powerDownPercent; }
PMD_CHARGER_STATUS_T pmd_GetChargerStatus(void) { return static_cast<PMD_CHARGER_STATUS_T>(d.charger); }
void pmd_SetChargerStatusHandler(PMD_CHARGER_HANDLER_T handler) { d.handler = handler; }
HANDLE bal_GetTaskHandle(UINT8) { return 3; }
BOOL DM_SendPMMessage(COS_EVENT* ev)
{
    d.reports.push_back(*ev);
    return TRUE;
}
BOOL hal_HstSendEvent(UINT32 ch)
{
    d.hostEvent = ch;
    return TRUE;
}
void DM_DeviceSwithOff(BOOL bReset) { throw ShutDown{d.hostEvent, bReset != FALSE}; }
BOOL COS_Sleep(UINT32) { return TRUE; }
UINT32 hal_TimGetUpTime(void) { return d.now; }
void xcv_SetStableVolt(UINT16 volt) { d.transceiverMv = volt; }
BOOL COS_SetTimerEX(HANDLE, UINT16, UINT8, UINT32 elapse)
{
    d.periods.push_back(elapse);
    return TRUE;
}
BOOL COS_KillTimerEX(HANDLE, UINT16) { return TRUE; }
UINT32 CFW_CcGetCallStatus(CFW_SIM_ID sim) { return d.callStatus[sim]; }
void pmd_SetEarDetectHandler(PMD_EAR_HANDLER_T handler) { d.earHandler = handler; }
void hal_LpsSetCallback(HAL_LPS_CALLBACK_T cb) { d.lpsCallback = cb; }
UINT32 pmd_GetEarpieceGpadcChannel(void) { return d.earChannel; }
void pmd_EnablePower(PMD_POWER_ID_T id, BOOL on)
{
    d.earCalls.push_back(std::string(on ? "power on " : "power off ") + std::to_string(id));
    if (id == PMD_POWER_EARPIECE) { d.micBias = on != FALSE; }
}
BOOL hal_AudVMicValid(void) { return d.micBias ? TRUE : FALSE; }
void hal_AnaGpadcOpen(HAL_ANA_GPADC_CHAN_T ch, HAL_ANA_GPADC_ATP_T) { d.earCalls.push_back("open " + std::to_string(ch)); }
void hal_AnaGpadcClose(HAL_ANA_GPADC_CHAN_T ch) { d.earCalls.push_back("close " + std::to_string(ch)); }
HAL_ANA_GPADC_MV_T hal_AnaGpadcGet(HAL_ANA_GPADC_CHAN_T)
{
    if (d.earReadings.empty()) { return HAL_ANA_GPADC_BAD_VALUE; }
    const UINT16 v = d.earReadings.front();
    d.earReadings.pop_front();
    return v;
}
BOOL COS_SendEvent(HANDLE, COS_EVENT* ev, UINT32, UINT16)
{
    d.mainTask.push_back(*ev);
    return TRUE;
}
}

namespace {

class PmTest : public ::testing::Test {
protected:
    void SetUp() override { d = Driver{}; }
    // One expiry of the monitoring timer, at the time it was last armed for.
    static void Tick()
    {
        d.now += d.periods.back();
        COS_EVENT ev{.nEventId = EV_TIMER, .nParam1 = PM_BATTERY_TIMER_ID, .nParam2 = 0, .nParam3 = 0};
        pm_BatteryMonitorProc(&ev);
    }
    static UINT16 Stable()
    {
        UINT8 bcs = 0, bcl = 0;
        UINT16 mpc = 0;
        EXPECT_TRUE(PM_GetBatteryInfo(&bcs, &bcl, &mpc));
        return mpc;
    }
};

TEST(PmFilter, MedianGlitchesAndARealDrop)
{
    PM_BATTERY_STABLE_T f{};
    bool enabled = true;
    pm::FilterStart(f, 3700);
    for (UINT16 v : {3710, 3720, 3730}) { ASSERT_TRUE(pm::FilterStep(f, v, false, enabled)); }
    EXPECT_EQ(f.avg, 3715);
    EXPECT_FALSE(pm::FilterStep(f, 3715 - 900, false, enabled));   // one glitch: ignored
    EXPECT_TRUE(pm::FilterStep(f, 3740, false, enabled));
    EXPECT_FALSE(pm::FilterStep(f, 0xFFFF, false, enabled));
    EXPECT_FALSE(pm::FilterStep(f, 2400, false, enabled));
    // A drop that stays: ignored twice, then the filter starts again from it.
    EXPECT_FALSE(pm::FilterStep(f, 2800, false, enabled));
    EXPECT_FALSE(pm::FilterStep(f, 2810, false, enabled));
    EXPECT_TRUE(pm::FilterStep(f, 2790, false, enabled));
    EXPECT_EQ(f.stable, 2790);
    EXPECT_EQ(f.nb, 1);
}

TEST(PmFilter, TheStableVoltageFollowsByAFiftiethAndARiseDisablesTheFilter)
{
    PM_BATTERY_STABLE_T f{};
    bool enabled = true;
    pm::FilterStart(f, 3800);
    ASSERT_TRUE(pm::FilterStep(f, 3700, false, enabled));   // median 3750: 50 below
    EXPECT_EQ(f.stable, 3799);                              // -1 (rounded away from zero)
    for (int i = 0; i < 5; ++i) { ASSERT_TRUE(pm::FilterStep(f, 4200, false, enabled)); }
    EXPECT_FALSE(enabled);
    EXPECT_EQ(f.stable, f.avg);
    // Charging: the reading never counts below the stable voltage.
    pm::FilterStart(f, 3900);
    enabled = true;
    ASSERT_TRUE(pm::FilterStep(f, 3850, true, enabled));
    EXPECT_EQ(f.instant, 3900);
}

TEST_F(PmTest, AFallingBatteryReachesTheSwitchOff)
{
    d.readings = {3900};
    ASSERT_TRUE(pm_BatteryInit());
    ASSERT_NE(d.handler, nullptr);
    // A battery that falls 10 mV every step down to 3300 mV (0 %).
    for (UINT16 v = 3890; v >= 3300; v = static_cast<UINT16>(v - 10)) { d.readings.push_back(v); }
    try {
        for (int i = 0; i < 2000; ++i) { Tick(); }
        FAIL() << "still on at " << Stable() << " mV";
    } catch (const ShutDown& s) {
        EXPECT_EQ(s.event, 0xDEADBA44u);
        EXPECT_FALSE(s.reset);                       // switched off, not restarted
        EXPECT_LE(pmd_BatteryLevelToPercent(Stable()), d.powerDownPercent);
    }
}

TEST_F(PmTest, ASuddenDropFarBelowTheAverageStillReachesTheSwitchOff)
{
    d.readings = {3900, 3900, 3900, 3900, 2900};   // then stays at 2900 mV
    ASSERT_TRUE(pm_BatteryInit());
    try {
        for (int i = 0; i < 200; ++i) { Tick(); }
        FAIL() << "the filter froze at " << Stable() << " mV";
    } catch (const ShutDown& s) {
        EXPECT_EQ(s.event, 0xDEADBA44u);
    }
}

TEST_F(PmTest, UnpluggingTheChargerAtThePowerDownLevelSwitchesOff)
{
    d.readings = {3424};   // 3 %
    d.charger = 2;
    ASSERT_TRUE(pm_BatteryInit());
    d.charger = 1;
    EXPECT_THROW(d.handler(PMD_CHARGER_UNPLUGGED), ShutDown);
}

TEST_F(PmTest, AWeakBatteryWithoutChargerAtStartSwitchesOff)
{
    d.readings = {3416};   // 2 %, at or below the power-on percentage
    try {
        (void)pm_BatteryInit();
        FAIL();
    } catch (const ShutDown& s) {
        EXPECT_EQ(s.event, 0xDEADBA40u);
    }
}

// A driver that never gives its first reading or charger status (a converter or power die that
// does not answer) leaves the battery service off after 2 s of asking, instead of holding the
// device monitor's task for ever.
TEST_F(PmTest, ADriverThatNeverAnswersLeavesTheServiceOffAfterItsBound)
{
    d.readings = {0xFFFF};
    EXPECT_FALSE(pm_BatteryInit());
    EXPECT_TRUE(d.periods.empty()) << "no monitoring started";
    d.readings = {3900};
    d.charger = 0;   // unknown
    EXPECT_FALSE(pm_BatteryInit());
    EXPECT_TRUE(d.periods.empty());
}

// Charged at 4100 mV on the charger, the battery rests at 3900 mV once it is pulled.
TEST_F(PmTest, AChargerPulledSoonAfterStartLetsTheVoltageSettleUnfilteredForFifteenSeconds)
{
    d.readings = {4100};
    d.charger = PMD_CHARGER_FAST_CHARGE;
    ASSERT_TRUE(pm_BatteryInit());
    Tick();   // 0.1 s
    d.readings = {3900};
    d.charger = PMD_CHARGER_UNPLUGGED;
    d.handler(PMD_CHARGER_UNPLUGGED);
    const UINT32 unplugged = d.now;
    // Plugged and pulled again within the window: the filter stays aside.
    d.handler(PMD_CHARGER_PLUGGED);
    d.handler(PMD_CHARGER_UNPLUGGED);
    for (int i = 0; i < 3; ++i) { Tick(); }
    ASSERT_LT(d.now - unplugged, 0x3C000u);
    EXPECT_EQ(Stable(), 3900);   // the median of the ring, no longer the charged voltage
    while (d.now - unplugged < 0x3C000u) { Tick(); }
    // The window is over: the filter follows again by a fiftieth a step.
    d.readings = {3700};
    for (int i = 0; i < 10; ++i) { Tick(); }
    EXPECT_GT(Stable(), 3850);
    EXPECT_LT(Stable(), 3900);
}

TEST_F(PmTest, AChargerPulledAfterTheStartUpPhaseKeepsTheFilter)
{
    d.readings = {4100};
    d.charger = PMD_CHARGER_FAST_CHARGE;
    ASSERT_TRUE(pm_BatteryInit());
    while (d.now < 0x50000u) { Tick(); }
    d.readings = {3900};
    d.charger = PMD_CHARGER_UNPLUGGED;
    d.handler(PMD_CHARGER_UNPLUGGED);
    for (int i = 0; i < 8; ++i) { Tick(); }
    EXPECT_GT(Stable(), 4000);   // creeping down from the charged voltage
}

// After a deep sleep the monitor hears of it in its task, as the full step's event.
TEST_F(PmTest, AWakeUpFromDeepSleepAsksTheMonitorForAFullStep)
{
    d.readings = {3900};
    ASSERT_TRUE(pm_BatteryInit());
    ASSERT_NE(d.lpsCallback, nullptr);
    d.mainTask.clear();
    d.lpsCallback();
    ASSERT_EQ(d.mainTask.size(), 1u);
    EXPECT_EQ(d.mainTask[0].nEventId, PM_EV_LOW_POWER);
}

TEST_F(PmTest, PeriodsAndReports)
{
    const struct { UINT16 mV; UINT32 charger; UINT32 period; UINT32 state; } kCases[] = {
        {3610, 1, 0x8000, 0}, {3900, 1, 0x10000, 0}, {3790, 4, 0x8000, 2}, {4000, 7, 0x10000, 3},
    };
    for (const auto& c : kCases) {
        d = Driver{};
        d.readings = {c.mV};
        d.charger = c.charger;
        ASSERT_TRUE(pm_BatteryInit());
        EXPECT_EQ(d.periods.back(), 1638u);
        Tick();
        EXPECT_EQ(d.periods.back(), c.period) << c.mV;
        ASSERT_FALSE(d.reports.empty());
        const COS_EVENT& r = d.reports.back();
        EXPECT_EQ(r.nEventId, EV_PM_BC_IND);
        EXPECT_EQ(r.nParam1 >> 16, c.state);
        EXPECT_EQ(r.nParam1 & 0xFFFF, pmd_BatteryLevelToPercent(c.mV));
        EXPECT_EQ(r.nParam3, c.mV);
        EXPECT_EQ(d.transceiverMv, c.mV);
    }
}

// During a call on either SIM the battery is checked every 2 s however full it is.
TEST_F(PmTest, ACallOnEitherSimChecksTheBatteryEvery2s)
{
    for (unsigned sim = 0; sim < 2; ++sim) {
        d = Driver{};
        d.readings = {3900};
        ASSERT_TRUE(pm_BatteryInit());
        Tick();
        EXPECT_EQ(d.periods.back(), 0x10000u);
        d.callStatus[sim] = 0x01;   // active
        Tick();
        EXPECT_EQ(d.periods.back(), 0x8000u) << "SIM " << sim;
        const size_t reports = d.reports.size();
        Tick();
        EXPECT_EQ(d.reports.size(), reports + 1) << "each 2 s step reports";
        d.callStatus[sim] = 0;
        Tick();
        EXPECT_EQ(d.periods.back(), 0x10000u);
    }
}

// The detect pin's settled states reach the main task once per change; once the pin has spoken
// the headset is looked at every second, every 200 ms in a call, while the battery's own checks
// keep their period.
TEST_F(PmTest, TheDetectPinsPlugAndUnplugReachTheMainTaskOnceEach)
{
    d.readings = {3900};
    ASSERT_TRUE(pm_BatteryInit());
    ASSERT_NE(d.earHandler, nullptr);
    Tick();
    EXPECT_EQ(d.periods.back(), 0x10000u) << "no headset check before the pin has spoken";
    for (PMD_EAR_STATUS_T s : {PMD_EAR_STATUS_UNKNOWN, PMD_EAR_STATUS_IN, PMD_EAR_STATUS_UNKNOWN, PMD_EAR_STATUS_IN}) {
        d.earHandler(s);
    }
    ASSERT_EQ(d.mainTask.size(), 1u);
    EXPECT_EQ(d.mainTask[0].nEventId, EV_DM_GPADC_IND);
    EXPECT_EQ(d.mainTask[0].nParam2, 1u);   // in
    EXPECT_TRUE(g_pmEarDetect.stateStable);
    d.earHandler(PMD_EAR_STATUS_UNKNOWN);
    EXPECT_FALSE(g_pmEarDetect.stateStable);
    d.earHandler(PMD_EAR_STATUS_OUT);
    ASSERT_EQ(d.mainTask.size(), 2u);
    EXPECT_EQ(d.mainTask[1].nParam2, 0u);   // out
    Tick();
    EXPECT_EQ(d.periods.back(), 0x4000u);
    d.callStatus[0] = 0x01;
    Tick();
    EXPECT_EQ(d.periods.back(), 3276u);
    // Over 2 s of 200 ms steps the battery is reported once.
    const size_t reports = d.reports.size();
    for (int i = 0; i < 10; ++i) { Tick(); }
    EXPECT_EQ(d.reports.size(), reports + 1);
}

// On a board with the earpiece's GPADC channel: a full step switches the bias on, reads the
// microphone line and switches it off again; a change of the line is debounced over 30 ms steps
// and its agreed value told.
TEST_F(PmTest, TheMicrophoneLineIsDebouncedOverSteps)
{
    const struct { const char* what; std::initializer_list<UINT16> line; UINT16 told; } kCases[] = {
        {"two close readings: their mean", {1500, 1600}, 1550},
        {"still moving, then settled", {1500, 1800, 1850}, 1825},
        {"a jump: the lower one", {1500, 2100}, 1500},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        d = Driver{};
        d.readings = {3900};
        d.earChannel = 2;
        ASSERT_TRUE(pm_BatteryInit());
        d.earReadings = c.line;
        COS_EVENT lowPower{.nEventId = PM_EV_LOW_POWER, .nParam1 = 0, .nParam2 = 0, .nParam3 = 0};
        pm_BatteryMonitorProc(&lowPower);
        EXPECT_EQ(d.earCalls, (std::vector<std::string>{"power on 9", "open 2", "close 2", "power off 9"}));
        EXPECT_TRUE(g_pmEarDetect.debouncing);
        d.micBias = true;   // the audio driver keeps the bias up from now on
        pm_BatteryMonitorProc(&lowPower);
        while (g_pmEarDetect.debouncing && !d.earReadings.empty()) {
            EXPECT_EQ(pm_doMonitoring(FALSE), 491u);
            d.now += 491;
            (void)pm_doMonitoring(FALSE);
        }
        ASSERT_EQ(d.mainTask.size(), 1u);
        EXPECT_EQ(d.mainTask[0].nEventId, EV_DM_GPADC_IND);
        EXPECT_EQ(d.mainTask[0].nParam1, c.told);
        EXPECT_EQ(pm_doMonitoring(FALSE), 0x4000u) << "settled: back to the idle period";
    }
}

}  // namespace
