// One play of a file a host tool makes, on the media layer's test harness, for the players'
// benchmarks.
#pragma once

#include <string>

#include "mci.h"

namespace media_bench {

// Runs `make` (a shell command writing the file named by its FILE) in a folder of its own, then
// plays the file as `type` to its end on the loudspeaker, the VoC started as the platform does:
// false when it was not made or did not end. `seconds` bounds the simulated run.
bool PlayMadeFile(const std::string& make, mci_type_enum type, double seconds);

}  // namespace media_bench
