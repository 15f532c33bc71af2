// Firmware-update packages for the tests: made for a region of the flash as the running module
// holds it (the flash is read, so call it from a task of the running module).
#pragma once

#include <string>

#include "cs_types.h"

namespace sdk_test {

// The header and `body`; with bodyCrcRight false the body's CRC is off by one bit.
std::string FotaPackage(UINT32 region, UINT32 regionSize, const std::string& body, bool bodyCrcRight = true);

}  // namespace sdk_test
