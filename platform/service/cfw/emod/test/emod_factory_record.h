// The factory record the engineering mode's tests run with: SIM 0's IMEISV written, the rest of
// the record erased.
#pragma once

#include <array>

#include "cs_types.h"

namespace emod_test {

extern const std::array<UINT8, 9> kSim0ImeiSv;

}  // namespace emod_test
