// The battery filter: a ring of the last 32 readings, their median, and a stable voltage that
// follows it by a fiftieth of the difference each step.
#include <algorithm>

#include "pm.h"

namespace {

constexpr UINT16 kInvalid = 0xFFFF;
constexpr UINT16 kLowestReading = 2500;
constexpr UINT16 kGlitchDrop = 800;
constexpr UINT16 kRiseDisables = 200;
constexpr UINT16 kFallWhileCharging = 50;
constexpr INT32 kFollowDivisor = 50;

UINT8 g_lowRun = 0;   // readings in a row far below the average

void Insert(PM_BATTERY_STABLE_T& f, UINT16 value)
{
    const UINT8 pos = f.idx;
    if (f.nb == 32) { f.sum -= f.levels[pos]; }
    f.levels[pos] = value;
    f.sum += value;
    f.idx = static_cast<UINT8>((pos + 1) % 32);
    if (f.nb < 32) { ++f.nb; }
    // Ring positions sorted by reading, highest first.
    UINT8 n = 0;
    for (UINT8 i = 0; i < f.nb; ++i) { f.sortedIdx[n++] = i; }
    std::stable_sort(f.sortedIdx, f.sortedIdx + n, [&](UINT8 a, UINT8 b) { return f.levels[a] > f.levels[b]; });
    const UINT32 mid = f.nb / 2;
    f.avg = f.nb % 2 != 0 ? f.levels[f.sortedIdx[mid]]
                          : static_cast<UINT16>((f.levels[f.sortedIdx[mid - 1]] + f.levels[f.sortedIdx[mid]]) / 2);
}

UINT16 Follow(UINT16 stable, UINT16 target)
{
    const INT32 diff = static_cast<INT32>(target) - stable;
    if (diff == 0) { return stable; }
    const INT32 step = diff > 0 ? (diff + kFollowDivisor - 1) / kFollowDivisor : -((-diff + kFollowDivisor - 1) / kFollowDivisor);
    return static_cast<UINT16>(stable + step);
}

}  // namespace

void pm::FilterStart(PM_BATTERY_STABLE_T& f, UINT16 reading)
{
    f = PM_BATTERY_STABLE_T{};
    Insert(f, reading);
    f.instant = f.stable = reading;
    g_lowRun = 0;
}

bool pm::FilterStep(PM_BATTERY_STABLE_T& f, UINT16 reading, bool charging, bool& filterEnabled)
{
    if (reading == kInvalid || reading < kLowestReading) { return false; }
    if (f.nb != 0 && reading + kGlitchDrop < f.avg) {
        if (++g_lowRun < kLowRunToAccept) { return false; }
        FilterStart(f, reading);   // the battery did drop: start again from where it is
        return true;
    }
    g_lowRun = 0;
    const UINT16 value = charging ? std::max(reading, f.stable) : reading;
    f.instant = value;
    Insert(f, value);
    if (!filterEnabled) {
        f.stable = f.avg;
    } else if (!charging) {
        if (f.avg > f.stable + kRiseDisables) {
            filterEnabled = false;
            f.stable = f.avg;
        } else {
            f.stable = Follow(f.stable, f.avg);
        }
    } else if (f.avg + kFallWhileCharging < f.stable) {
        filterEnabled = false;
        f.stable = f.avg;
    } else {
        f.stable = Follow(f.stable, f.avg > f.stable ? f.avg : f.stable);
    }
    return true;
}
