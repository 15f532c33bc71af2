// A double of the power-management driver's hooks, registered for the HAL's tests as the driver
// registers its own in the firmware.
#include "hal_drivers.h"
#include "ispi.h"
#include "neighbour_doubles.h"

using doubles::g;

namespace {
// The GPADC control: register 59 of the die, written whole through the ISPI.
void WriteGpadcControl(std::uint16_t value)
{
    // The last word written is kept because the GPADC hooks below work out each new word from it
    // and do not read the die back.
    g.gpadcControl = value;
    hwp_ispi->fifo = IspiFrame(0, 59, value);
}

// The GPADC hooks edit one word: bit 0 is the enable, bits 1 to 8 select the channel and bits 13
// to 15 hold the interval. From 0, enabling channel 2 gives 0x1001 | 8 = 0x1009, an interval of 3
// makes it 0x7009, and disabling leaves 0x7008, for which gpadcChannelEnabled answers FALSE though
// the channel's bit is still set. Enabling a channel clears the bits of the others first.
constexpr HAL_PMD_HOOKS_T kPmdDouble = {
    .setVcoreToDefaultVolt = [] {},
    .open = [](UINT32) {},
    .isOpen = []() -> BOOL { return g.pmdOpen; },
    .close = [] {},
    .deactivate = [] {},
    .enableI2cPower = [](BOOL) {},
    .gpadcChannelEnabled = [](UINT32 ch) -> BOOL { return (g.gpadcControl & 1) && (g.gpadcControl & (2u << ch)) ? TRUE : FALSE; },
    .gpadcEnableChannel = [](UINT32 ch) { WriteGpadcControl(static_cast<std::uint16_t>((g.gpadcControl & 0xFE01) | 0x1001 | (2u << ch))); },
    .gpadcSetInterval = [](UINT32 i) { WriteGpadcControl(static_cast<std::uint16_t>((g.gpadcControl & 0x1FFF) | (i & 7) << 13)); },
    .gpadcDisable = [] { WriteGpadcControl(static_cast<std::uint16_t>(g.gpadcControl & ~1u)); },
    .batteryGpadcChannel = []() -> UINT32 { return g.batteryChannel; },
    .tscEnabled = []() -> BOOL { return g.tscOn ? TRUE : FALSE; },
    .enableTsc = [](BOOL on) { g.tscOn = on; g.tscSwitches.push_back(on); },
    .ddrCoreVoltageRequest = []() -> UINT32 { return 0; },
    .ddrCoreVoltageFor = [](BOOL high) -> UINT32 { return high ? 1 : 0; },
    .setDdrCoreVoltageDelayed = [](UINT32, UINT16*, UINT16*) -> UINT32 { return 0; },
    .ddrVcoreKey = []() -> UINT8 { return 0; },
    .configureRfLowPower = [](BOOL, BOOL) -> UINT32 { return 0; },
    .enablePower = [](UINT32 id, BOOL on) { g.powerSwitches.push_back({id, on != FALSE}); },
    .speakerPaPreEnable = [](BOOL on) { g.speakerPa.push_back("pre " + std::to_string(on)); },
    .speakerPaPostEnable = [](BOOL on) { g.speakerPa.push_back("post " + std::to_string(on)); },
    .speakerPaSelectChannel = [](BOOL l, BOOL r) { g.speakerPa.push_back("channels " + std::to_string(l) + " " + std::to_string(r)); },
    .speakerPaCpLowOutput = [](BOOL low) { g.speakerPa.push_back("cp-low " + std::to_string(low)); },
};
}  // namespace

namespace doubles {
void RegisterPmd() { hal_RegisterPmdHooks(&kPmdDouble); }
}

namespace {
// Registration happens during static initialisation. The table is constexpr, so it is ready in
// whatever order the files' initialisers run.
[[maybe_unused]] const bool g_registered = (doubles::RegisterPmd(), true);
}
