// Host-time rate of an operation: the decoders' benchmarks run it in batches of a thousand for
// at least one second of wall time and sum what it returns, so that the compiler cannot drop
// the work and the figure can be checked run against run.
#pragma once

#include <chrono>

namespace bench {

struct Rate {
    double perSecond;
    double secondsPerOperation;
    long checksum;
};

template <typename Operation>
Rate PerSecond(Operation operation)
{
    using Clock = std::chrono::steady_clock;
    long checksum = 0;
    long runs = 0;
    const auto start = Clock::now();
    auto elapsed = Clock::duration::zero();
    while (elapsed < std::chrono::seconds(1)) {
        for (int i = 0; i < 1000; ++i) checksum += operation();
        runs += 1000;
        elapsed = Clock::now() - start;
    }
    const double seconds = std::chrono::duration<double>(elapsed).count();
    return {runs / seconds, seconds / runs, checksum};
}

}  // namespace bench
