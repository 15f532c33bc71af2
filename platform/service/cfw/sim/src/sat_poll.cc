// The card polling interval POLL INTERVAL asks for (TS 102 223 6.4.6), handed to the stack's
// SIM task, which sends STATUS at that pace.
#include <iterator>

#include "cfw_errors.h"
#include "cfw_sat.h"
#include "cfw_sim_core.h"

namespace {

// Tenths of a second per unit of a duration object (TS 102 223 8.8): minutes, seconds, tenths.
constexpr UINT32 kTenthsPerUnit[] = {600, 10, 1};

}  // namespace

extern "C" UINT32 _ResetSimTimer(UINT8 nTimeInterval, UINT8 nTimeUnit, CFW_SIM_ID nSimID)
{
    if (nTimeUnit >= std::size(kTenthsPerUnit) || nSimID >= CFW_SIM_COUNT) { return ERR_CFW_INVALID_PARAMETER; }
    gSatPollTimer = nTimeInterval * kTenthsPerUnit[nTimeUnit];
    return SimPollReq(gSatPollTimer, nSimID);
}
