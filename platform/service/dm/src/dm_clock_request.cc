// Clock requests of the framework's resources, as votes of the HAL's clock tree.
#include "csw_clock.h"
#include "dbg_assert.h"
#include "hal_clk.h"

namespace {
constexpr UINT32 kLastResource = 8;
constexpr UINT32 kClockUserBase = 0x30575343u;   // "CSW0" + resource number
}

extern "C" void csw_SetResourceActivity(CSW_LP_RESOURCE_T resource, CSW_SYS_FREQ_T freq)
{
    if (resource > kLastResource) { dbg_AssertUtil("Illegal resource number %d", static_cast<int>(resource)); }
    const UINT32 user = kClockUserBase + resource;
    if (freq == CSW_SYS_FREQ_32K) {
        (void)hal_SwReleaseClk(user);
    } else {
        (void)hal_SwRequestClk(user, freq);
    }
}
