// The PDP address of an active context, read by the TCP/IP glue when it makes the interface.
#include <cstring>

#include "cfw_task.h"
#include "gprs_internal.h"

using namespace gprs;

extern "C" UINT32 CFW_GprsGetPdpAddr(UINT8 nCid, UINT8* nLength, UINT8* pPdpAdd, CFW_SIM_ID nSimID)
{
    if (!ValidCid(nCid) || nLength == nullptr || pPdpAdd == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    if (const UINT32 r = CFW_CheckSimId(nSimID); r != ERR_SUCCESS) { return r; }
    GPRS_SM_INFO* info = nullptr;
    if (FindProc(nCid, nSimID, &info) == 0) { return ERR_CFW_INVALID_PARAMETER; }
    LocalDefinition def;
    const UINT32 r = ReadDefinition(nCid, nSimID, def);
    if (r != ERR_SUCCESS) {
        // The address the procedure kept itself when the definition could not take it.
        *nLength = info->nPDPAddrSize;
        std::memcpy(pPdpAdd, info->nPDPAddr, info->nPDPAddrSize);
        return r;
    }
    *nLength = def.info.nPdpAddrSize;
    std::memcpy(pPdpAdd, def.address, def.info.nPdpAddrSize);
    return ERR_SUCCESS;
}
