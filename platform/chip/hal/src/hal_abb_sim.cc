// The SIM level shifters of the analog baseband: their enables, and in bits 14-15 the slot they
// connect to the SIM interface.
#include "hal_abb.h"

namespace {
constexpr UINT32 kSimRegister = 1;
constexpr UINT32 kShiftersOn = 0x0249;
}  // namespace

extern "C" void hal_AbbEnableSim(UINT32 simMask)
{
    UINT32 value = (simMask & 0x2u) != 0 ? kShiftersOn | 0x4000u : kShiftersOn;
    if (simMask & 0x4u) { value |= 0x8000u; }
    if (simMask & 0x8u) { value |= 0xC000u; }
    (void)hal_AbbRegWrite(kSimRegister, value);
}
