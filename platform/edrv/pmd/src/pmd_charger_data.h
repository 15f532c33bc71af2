// The charger manager's record, shared by its start-up, plug handling and monitors
// (pmd_charger.cc), its cycle of measurement and decision (pmd_charging_state.cc) and the battery
// readings (pmd_battery.cc).
#pragma once

#include <array>

#include "pmd_m.h"
#include "pmd_state.h"
#include "sxr_tls.h"
#include "tgt_board.h"

namespace pmd_chr {

constexpr UINT16 kBad = 0xFFFF;                // no reading
constexpr INT16 kNoTemperature = -32768;
constexpr unsigned kBatterySamples = 10, kMonitorSamples = 5;
constexpr UINT32 kPulsePeriod = 2;

inline UINT16 MedianOf(const UINT16* v, unsigned n) { return sxr_ComputeMedian_u16(v, static_cast<u16>(n)); }
inline INT16 MedianOf(const INT16* v, unsigned n) { return sxr_ComputeMedian_s16(v, static_cast<u16>(n)); }

// The last N samples; their median is the mean the manager works with (`none` while empty).
template <typename T, unsigned N, T none>
struct History {
    std::array<T, N> v {};
    unsigned count = 0, next = 0;
    void Reset() { count = next = 0; }
    void Push(T x)
    {
        v[next] = x;
        next = (next + 1) % N;
        if (count < N) { ++count; }
    }
    T Median() const { return count == 0 ? none : MedianOf(v.data(), count); }
};

// The manager's own state; what the PC tools show of it (status, handler, last level, start time,
// pulse counter, high activity) is g_pmdChargerState.
struct Charger {
    PMD_CHARGING_STAGE_T stage = PMD_CHARGING_STAGE_OFF;
    bool replayPending = false;
    History<UINT16, kBatterySamples, kBad> battery;
    History<UINT16, kMonitorSamples, kBad> charger;
    History<INT16, kMonitorSamples, kNoTemperature> temperature;
    PMD_CHARGER_VALIDITY_T chargerValid = PMD_CHARGER_VALIDITY_UNKNOWN;
    PMD_CHARGER_VALIDITY_T temperatureValid = PMD_CHARGER_VALIDITY_UNKNOWN;
    bool chargerMonitored = false;
    bool temperatureMonitored = false;
    bool stopped = false;
    bool smallCurrent = false;
    bool cutOff = false;          // charging stopped for good
    bool thresholdReached = false;
    UINT32 thresholdTime = 0;
    bool firstCheck = false;
    PMD_CHARGE_CURRENT_T maxCurrent = PMD_CHARGER_50MA;
    bool offsetValid = false;
    INT16 offset = 0;             // rest minus charging voltage, learnt while charging
    UINT32 readFailures = 0;      // battery readings the charging state found invalid
    UINT32 pulsePeriod = kPulsePeriod;
    UINT16 stableSamples = 0;
    UINT16 restMv = kBad;         // the battery at rest before charging (unknown: 0xFFFF)
    UINT32 restTime = 0;
    bool initOnForMeasure = false;   // charging since start-up, too low then to stop for a reading
    bool reduceCurrentDynamic = false;   // nothing sets it yet: the current follows the board
    const TGT_BATT_CAP_POINT_T* curve = nullptr;
    UINT8 curveLen = 0;
};
extern Charger g_chr;

inline const PMD_CONFIG_T& Cfg() { return *g_pmd.cfg; }

// What the load of high activity (a lit screen) takes off a battery reading.
UINT16 HighActivityOffset();

}  // namespace pmd_chr
