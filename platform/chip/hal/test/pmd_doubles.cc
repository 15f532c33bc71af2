// A double of the power-management driver, in an object of its own so that a test linking the
// real driver takes the driver's functions instead.
#include "ispi.h"
#include "neighbour_doubles.h"

using doubles::g;

namespace {
// The GPADC control: register 59 of the die, written whole through the ISPI.
void WriteGpadcControl(std::uint16_t value)
{
    g.gpadcControl = value;
    hwp_ispi->fifo = IspiFrame(0, 59, value);
}
}  // namespace

extern "C" {
BOOL pmd_IsOpen(void) { return g.pmdOpen; }
void pmd_Close(void) {}
void pmd_Deactive(void) {}
void pmd_GpadcEnableChannel(UINT32 ch) { WriteGpadcControl(static_cast<std::uint16_t>((g.gpadcControl & 0xFE01) | 0x1001 | (2u << ch))); }
BOOL pmd_GpadcChannelEnabled(UINT32 ch) { return (g.gpadcControl & 1) && (g.gpadcControl & (2u << ch)) ? TRUE : FALSE; }
void pmd_GpadcSetInterval(UINT32 i) { WriteGpadcControl(static_cast<std::uint16_t>((g.gpadcControl & 0x1FFF) | (i & 7) << 13)); }
void pmd_GpadcDisable(void) { WriteGpadcControl(static_cast<std::uint16_t>(g.gpadcControl & ~1u)); }
UINT32 pmd_GetBatteryGpadcChannel(void) { return g.batteryChannel; }
BOOL pmd_TsdTscEnabled(void) { return g.tscOn ? TRUE : FALSE; }
void pmd_TsdEnableTsc(BOOL on) { g.tscOn = on; g.tscSwitches.push_back(on); }
}
