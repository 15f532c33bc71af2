// The SIM service's parameter blocks, two of each, and the card's IMSI kept in the NV record.
#include "cfw_cfg.h"
#include "cfw_errors.h"

namespace {

constexpr UINT8 kSimCount = 2;
constexpr UINT32 kImsiBytes = 10;

SIM_CHV_PARAM g_SimChvParam[kSimCount];
SIM_MISC_PARAM g_SimMiscParam[kSimCount];
SIM_PBK_PARAM g_SimPbkParam[kSimCount];
SIM_SAT_PARAM g_SimSatParam[kSimCount];

// Hands out the block of a checked SIM index.
template <typename T>
UINT32 Give(T (&blocks)[kSimCount], T** out, UINT8 nSimID)
{
    if (nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    if (out != nullptr) { *out = &blocks[nSimID]; }
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_CfgSimParamsInit(void)
{
    for (UINT8 sim = 0; sim < kSimCount; ++sim) {
        g_SimChvParam[sim] = SIM_CHV_PARAM{};
        g_SimMiscParam[sim] = SIM_MISC_PARAM{};
        g_SimPbkParam[sim] = SIM_PBK_PARAM{};
        g_SimSatParam[sim] = SIM_SAT_PARAM{};
    }
    return ERR_SUCCESS;
}

// Every block is handed out for a SIM index below 2 only: an index past them would point
// beyond the arrays.
extern "C" UINT32 CFW_CfgSimGetChvParam(SIM_CHV_PARAM** pSimChvParam, UINT8 nSimID)
{
    return Give(g_SimChvParam, pSimChvParam, nSimID);
}

extern "C" UINT32 CFW_CfgSimGetMicParam(SIM_MISC_PARAM** pSimMicParam, UINT8 nSimID)
{
    return Give(g_SimMiscParam, pSimMicParam, nSimID);
}

extern "C" UINT32 CFW_CfgSimGetPbkParam(SIM_PBK_PARAM** pSimPbkParam, UINT8 nSimID)
{
    return Give(g_SimPbkParam, pSimPbkParam, nSimID);
}

extern "C" UINT32 CFW_CfgSimGetSatParam(SIM_SAT_PARAM** pSimSatParam, UINT8 nSimID)
{
    return Give(g_SimSatParam, pSimSatParam, nSimID);
}

extern "C" UINT32 CFW_CfgSetIMSI(UINT8* pIMSI, UINT8 nSimID)
{
    if (pIMSI == nullptr) { return ERR_SUCCESS; }
    if (nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    return static_cast<UINT32>(NV_SetGenImsiSim(nSimID, pIMSI, kImsiBytes));
}

extern "C" UINT32 CFW_CfgGetIMSI(UINT8* pIMSI, UINT8 nSimID)
{
    if (pIMSI == nullptr) { return ERR_SUCCESS; }
    if (nSimID >= kSimCount) { return ERR_CFW_INVALID_PARAMETER; }
    UINT32 len = kImsiBytes;
    return static_cast<UINT32>(NV_GetGenImsiSim(nSimID, pIMSI, &len));
}
