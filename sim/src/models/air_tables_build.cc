#include <cmath>
#include <numbers>

#include "air_tables.h"

namespace sim::air {

namespace {

constexpr double kBt = 0.3;

double Cdf(double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); }
double Pdf(double x) { return std::exp(-0.5 * x * x) / std::sqrt(2 * std::numbers::pi); }

Cplx ExactPhasor(double turns)
{
    const double angle = 2 * std::numbers::pi * turns;
    return {std::cos(angle), std::sin(angle)};
}

}  // namespace

GmskPhaseTable BuildGmskTable()
{
    GmskPhaseTable t {};
    for (unsigned j = 0; j < kPartialBits; ++j) {
        for (unsigned s = 0; s < kStepsPerSymbol; ++s) {
            // Bit n + j - 2 has its centre at n + j - 1.5: the instant lies 1.5 - j + s/256 past it.
            const double since = 1.5 - static_cast<double>(j) + static_cast<double>(s) / kStepsPerSymbol;
            t[j][s] = static_cast<std::int32_t>(std::lround(GmskPulseIntegral(since) * static_cast<double>(kQuarterTurn)));
        }
    }
    return t;
}

PhasorTables BuildPhasorTables()
{
    PhasorTables t {};
    for (std::size_t i = 0; i < t.top.size(); ++i) { t.top[i] = ExactPhasor(std::ldexp(static_cast<double>(i), -11)); }
    for (std::size_t i = 0; i < t.middle.size(); ++i) { t.middle[i] = ExactPhasor(std::ldexp(static_cast<double>(i), -22)); }
    for (std::size_t i = 0; i < t.bottom.size(); ++i) { t.bottom[i] = ExactPhasor(std::ldexp(static_cast<double>(i), -32)); }
    return t;
}

double GmskPulseIntegral(double t)
{
    // The rectangular bit convolved with a Gaussian of standard deviation sigma symbols; its
    // integral uses that of the normal distribution's CDF, x Cdf(x) + Pdf(x).
    const double sigma = std::sqrt(std::numbers::ln2) / (2 * std::numbers::pi * kBt);
    const auto f = [](double x) { return x * Cdf(x) + Pdf(x); };
    return sigma * (f((t + 0.5) / sigma) - f((t - 0.5) / sigma));
}

}  // namespace sim::air
