// The pin multiplexer's pads, for the drivers above the HAL.
#include "hal_iomux.h"

#include "hal_assert.h"
#include "iomux.h"

namespace {

Reg32& Pad(UINT32 padOffset)
{
    if (padOffset % 4 != 0 || IomuxIndex(padOffset) >= IOMUX_REG_QTY) {
        hal_DbgAssert("IO-mux: no pad register at offset 0x%x", static_cast<unsigned>(padOffset));
    }
    return hwp_iomux->pad[IomuxIndex(padOffset)];
}

}  // namespace

extern "C" void hal_IomuxSetPad(UINT32 padOffset, UINT32 setting) { Pad(padOffset) = setting; }
