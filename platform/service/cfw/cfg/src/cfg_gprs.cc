// The packet-data byte counters of each SIM, kept in the NV record across power cycles.
#include "cfw_cfg.h"
#include "cfw_errors.h"
#include "cfw_nv.h"

extern "C" UINT32 gprs_GetGprsSum(INT32* upsum, INT32* downsum, UINT8 nSimID)
{
    if (upsum == nullptr || downsum == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    if (NV_GetGprsUpSumSim(nSimID, upsum) != NV_OK || NV_GetGprsDwnSumSim(nSimID, downsum) != NV_OK) {
        return ERR_CFW_READ_NV_FAILED;
    }
    return ERR_SUCCESS;
}

extern "C" UINT32 gprs_SetGprsSum(INT32 upsum, INT32 downsum, UINT8 nSimID)
{
    if (NV_SetGprsUpSumSim(nSimID, upsum) != NV_OK || NV_SetGprsDwnSumSim(nSimID, downsum) != NV_OK) {
        return ERR_CFW_WRITE_NV_FAILED;
    }
    return ERR_SUCCESS;
}
