// The pad functions the I/O families select in the chip's pin multiplexer.
#pragma once

#include "iomux.h"

namespace sdk {

inline void SetPad(uint32_t offset, uint32_t value) { hwp_iomux->pad[IomuxIndex(offset)] = value; }

}  // namespace sdk
