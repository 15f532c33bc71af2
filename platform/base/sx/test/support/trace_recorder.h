// A double of the kernel's trace output for tests that run a layer without the kernel: each
// trace is formatted where it is made and kept with its identifier, as a host would read it.
#pragma once

#include <string>
#include <vector>

#include "sxs_io.h"

namespace sx_test {

struct RecordedTrace {
    u32 id;
    std::string text;
};

const std::vector<RecordedTrace>& RecordedTraces();
void ClearRecordedTraces();
// The text of the last trace ("" when none).
std::string LastTraceText();

}  // namespace sx_test
