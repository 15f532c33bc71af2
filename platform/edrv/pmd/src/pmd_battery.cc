// The battery as the manager reads it: the real-time level (as at rest, through the learnt
// offset while charging) and the last known one, their percent on the board's curve, the
// temperature, the means of the histories, and the offset of high activity.
#include <cstdint>

#include "pmd_charger.h"
#include "pmd_charger_data.h"

using namespace pmd_chr;

namespace {
constexpr UINT16 kHighActivityWindow = 30;

// The two error statuses are left out, so during an error pmd_GetRealTimeBatteryLevel takes the
// reading as one at rest.
bool PluggedStatus(PMD_CHARGER_STATUS_T s)
{
    return s == PMD_CHARGER_PLUGGED || s == PMD_CHARGER_FAST_CHARGE || s == PMD_CHARGER_FULL_CHARGE;
}
}  // namespace

// While charging the higher end-of-charge codes draw less, so less of the offset applies.
UINT16 pmd_chr::HighActivityOffset()
{
    if (!g_pmdChargerState.highActivityState) { return 0; }
    const UINT16 offset = Cfg().batteryOffsetHighActivityMV;
    if (g_chr.stage != PMD_CHARGING_STAGE_ON) { return offset; }
    // With an offset of 80, codes 0 to 4 give 70, code 5 gives 40 and code 6 gives 20.
    const UINT16 code = pmd_ChargerVfbCode();
    return code < 5 ? static_cast<UINT16>(offset * 7 / 8) : static_cast<UINT16>(offset >> (code - 4));
}

// The channel's millivolts pass through unchanged, so temperature limits compared with this result
// are in millivolts too. A failed read becomes kNoTemperature, which the monitor skips, and the
// clamp keeps large values from turning negative.
extern "C" INT16 pmd_TemperatureVolt2Degree(UINT16 volt)
{
    if (volt == kBad) { return kNoTemperature; }
    return static_cast<INT16>(volt > INT16_MAX ? INT16_MAX : volt);
}

extern "C" INT16 pmd_GetGpadcTemperatureSW(void) { return pmd_TemperatureVolt2Degree(pmd_GetGpadcTemperatureLevel()); }

extern "C" UINT16 pmd_CalculateMeanBatteryLevel(void) { return g_chr.battery.Median(); }
extern "C" UINT16 pmd_CalculateMeanChargerLevel(void) { return g_chr.charger.Median(); }
extern "C" INT16 pmd_CalculateMeanTemperature(void) { return g_chr.temperature.Median(); }

extern "C" UINT8 pmd_BatteryLevelToPercent(UINT16 mv)
{
    const PMD_CONFIG_T& cfg = Cfg();
    if (mv <= cfg.powerDownVoltageMV) { return 0; }
    if (mv >= cfg.batteryLevelFullMV) { return 100; }
    // Without a curve the percent is linear: between 3200 and 4200, 3700 gives 50. The two returns
    // above leave only values strictly between the limits, so the divisor is above zero.
    if (g_chr.curveLen == 0) {
        return static_cast<UINT8>(100u * (mv - cfg.powerDownVoltageMV) / (cfg.batteryLevelFullMV - cfg.powerDownVoltageMV));
    }
    const TGT_BATT_CAP_POINT_T* c = g_chr.curve;
    UINT8 i = 1;
    // Finds the segment whose upper point lies above mv, stopping at the last point. Between 3600
    // at 20 percent and 3700 at 40 percent, 3650 gives 20 + 20 * 50 / 100 = 30.
    while (i < g_chr.curveLen - 1 && mv >= c[i].mV) { ++i; }
    return static_cast<UINT8>(c[i - 1].percent + (c[i].percent - c[i - 1].percent) * (mv - c[i - 1].mV) / (c[i].mV - c[i - 1].mV));
}

extern "C" UINT16 pmd_GetAverageGpadcBatteryLevel(UINT32 count)
{
    UINT32 sum = 0;
    UINT32 valid = 0;
    // Failed reads are retried, but a dead channel ends the loop after four tries per wanted
    // sample, 20 for a count of 5. The mean then covers whatever was valid.
    for (UINT32 tries = 0; valid < count && tries < 4 * count; ++tries) {
        const UINT16 mv = pmd_GetGpadcBatteryLevel();
        if (mv != kBad) {
            sum += mv;
            ++valid;
        }
    }
    return valid == 0 ? kBad : static_cast<UINT16>(sum / valid);
}

extern "C" UINT16 pmd_GetRealTimeBatteryLevel(UINT8* pPercent)
{
    const UINT16 read = pmd_GetGpadcBatteryLevel();
    if (read == kBad) { return kBad; }
    const UINT16 atRest = static_cast<UINT16>(read + HighActivityOffset());
    UINT16 level = atRest;
    // No level is given during the pulse stage; pmd_GetBatteryLevel then falls back on the stored
    // one.
    if (PluggedStatus(g_pmdChargerState.status) && g_chr.stage == PMD_CHARGING_STAGE_PULSE) {
        level = kBad;
    } else if (PluggedStatus(g_pmdChargerState.status) && g_chr.stage == PMD_CHARGING_STAGE_ON && !g_chr.stopped) {
        // The offset takes out what charging adds to the reading: 4000 with an offset of -60 gives
        // 3940. Until it is learnt there is no level.
        level = g_chr.offsetValid ? static_cast<UINT16>(atRest + g_chr.offset) : kBad;
    } else if (g_pmdChargerState.status == PMD_CHARGER_UNPLUGGED) {
        // These samples, taken unplugged, are what NoteRestLevel finds in the history when a
        // charger is plugged in.
        g_chr.battery.Push(atRest);
    }
    // Returning here leaves the stored level and the caller's percent untouched.
    if (level == kBad) { return kBad; }
    g_pmdChargerState.batteryLevel = level;
    if (pPercent != nullptr) { *pPercent = pmd_BatteryLevelToPercent(level); }
    return level;
}

extern "C" UINT16 pmd_GetBatteryLevel(UINT8* pPercent)
{
    UINT16 level = pmd_GetRealTimeBatteryLevel(nullptr);
    if (level == kBad) { level = g_pmdChargerState.batteryLevel; }
    if (pPercent != nullptr) { *pPercent = pmd_BatteryLevelToPercent(level); }
    return level;
}

extern "C" UINT8 pmd_GetPowerOnVoltPercent(void) { return pmd_BatteryLevelToPercent(Cfg().powerOnVoltageMV); }
extern "C" UINT8 pmd_GetPowerDownVoltPercent(void) { return pmd_BatteryLevelToPercent(Cfg().powerDownVoltageMV); }

extern "C" UINT16 pmd_GetVfbWindowOffset(void) { return g_pmdChargerState.highActivityState ? kHighActivityWindow : 0; }

extern "C" void pmd_SetHighActivity(BOOL on) { g_pmdChargerState.highActivityState = on != FALSE ? TRUE : FALSE; }
extern "C" BOOL pmd_GetHighActivity(void) { return g_pmdChargerState.highActivityState; }
extern "C" UINT16 pmd_GetHighActivityVoltOffset(void) { return HighActivityOffset(); }
