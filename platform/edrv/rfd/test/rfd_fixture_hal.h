// Setting the HAL's doubles without either view of the calibration record.
#pragma once

#include <cstdint>

namespace rfd_test {
void SetHalDoubles(std::uint32_t systRate, void* calibration);
}
