// The HAL's neighbours the USB driver and the host monitor reach and the kernel tests' doubles
// leave out: the clock votes (granted), the boot chain's chip identity and its monitors, and
// the memory clock.
#include "boot_rom.h"
#include "boot_sys.h"
#include "hal_abb.h"
#include "hal_clk.h"
#include "hal_drivers.h"
#include "memd_ram.h"

bool hal_SwRequestClk(uint32_t, uint32_t) { return true; }
BOOL hal_SwReleaseClk(uint32_t) { return TRUE; }
UINT32 boot_SysGetMetalId(void) { return 2; }
UINT32 boot_SysGetChipId(UINT32) { return 0x841; }
void boot_HstMonitorX(void) {}
UINT32 boot_HstCmdBasicHandler(void) { return 0; }
BOOL memd_AdjustRamClk(HAL_SYS_MEM_FREQ_T, BOOL) { return TRUE; }

// The power driver's USB supply: it switches the analog die's USB PHY, which the host sees as
// the device's pull-up (a driver reset shows the host a disconnect).
namespace {
constexpr UINT32 kPowerUsb = 6;
HAL_PMD_HOOKS_T UsbSupply()
{
    HAL_PMD_HOOKS_T hooks {};
    hooks.enablePower = [](UINT32 id, BOOL on) {
        if (id == kPowerUsb) { hal_AbbEnableUsbPhy(on); }
    };
    return hooks;
}
const HAL_PMD_HOOKS_T kUsbSupply = UsbSupply();
[[maybe_unused]] const bool g_registered = (hal_RegisterPmdHooks(&kUsbSupply), true);
}  // namespace
