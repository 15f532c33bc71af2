// Simulated time. One unit is 1/6,656,000,000 s: the least common multiple of the chip's
// clocks, so that a 32768 Hz period, a 16384 Hz tick, a 26 MHz cycle and a GSM quarter bit
// (12/13 us) are all whole numbers of units and no clock drifts against another.
#pragma once

#include <cstdint>

namespace sim {

using Time = std::uint64_t;

constexpr Time kUnitsPerSecond = 6'656'000'000ull;
constexpr Time kPeriod32k      = kUnitsPerSecond / 32768;   // 203125
constexpr Time kTick           = kUnitsPerSecond / 16384;   // 406250: the OS timer tick
constexpr Time kCycle26M       = kUnitsPerSecond / 26'000'000;  // 256
constexpr Time kQuarterBit     = kUnitsPerSecond * 12 / 13'000'000;  // 6144
constexpr Time kMicrosecond    = kUnitsPerSecond / 1'000'000;
constexpr Time kMillisecond    = kUnitsPerSecond / 1'000;
constexpr Time kNever          = ~Time{0};

static_assert(kPeriod32k * 32768 == kUnitsPerSecond);
static_assert(kTick * 16384 == kUnitsPerSecond);
static_assert(kCycle26M * 26'000'000 == kUnitsPerSecond);
static_assert(kQuarterBit * 13'000'000 == kUnitsPerSecond * 12);

constexpr Time Ticks(std::uint64_t n) { return n * kTick; }
constexpr Time QuarterBits(std::uint64_t n) { return n * kQuarterBit; }
constexpr Time Milliseconds(std::uint64_t n) { return n * kMillisecond; }
constexpr Time Seconds(std::uint64_t n) { return n * kUnitsPerSecond; }

// Nanoseconds of wall time for a span of simulated time (paced mode). A unit is 125/832 ns; the
// product with 10^9 would pass 64 bits after 2.8 s, this never within a run's bounds.
constexpr std::uint64_t Nanoseconds(Time t) { return t / 832 * 125 + t % 832 * 125 / 832; }
static_assert(Nanoseconds(kUnitsPerSecond) == 1'000'000'000ull);
static_assert(Nanoseconds(Seconds(3600)) == 3'600'000'000'000ull);

}  // namespace sim
