// The VoC programs' biquad sections in Q14 and their 16-bit saturation.
#pragma once

#include <algorithm>
#include <cstdint>

namespace sim {

inline std::int16_t Saturate(std::int64_t v)
{
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767));
}

// y[n] = (b0 x[n] + b1 x[n-1] + b2 x[n-2] + d1 y[n-1] + d2 y[n-2]) / 16384, d1
// and d2 the negated feedback coefficients.
struct Biquad {
    std::int32_t b0 = 1 << 14, b1 = 0, b2 = 0, d1 = 0, d2 = 0;
    std::int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    std::int16_t Step(std::int16_t x)
    {
        const std::int64_t acc = static_cast<std::int64_t>(b0) * x + static_cast<std::int64_t>(b1) * x1 +
                                 static_cast<std::int64_t>(b2) * x2 + static_cast<std::int64_t>(d1) * y1 +
                                 static_cast<std::int64_t>(d2) * y2;
        const std::int16_t y = Saturate(acc >> 14);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

}  // namespace sim
