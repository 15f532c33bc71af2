// Uplink packets of the TCP/IP glue: to SNDCP's input queue while the uplink runs and the flash
// write cache has room, held otherwise.
#include "cfw_task.h"
#include "gprs_internal.h"
#include "vds_cache.h"

using namespace gprs;

extern "C" UINT32 CFW_GprsSendData(UINT8 nCid, CFW_GPRS_DATA* pGprsData, CFW_SIM_ID nSimID)
{
    if (!ValidCid(nCid) || pGprsData == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    if (const UINT32 r = CFW_CheckSimId(nSimID); r != ERR_SUCCESS) { return r; }
    UINT8 active = 0;
    if (CFW_GetGprsActState(nCid, &active, nSimID) != ERR_SUCCESS || active != 1) { return ERR_CME_OPERATION_NOT_ALLOWED; }
    GPRS_SM_INFO* info = nullptr;
    if (FindProc(nCid, nSimID, &info) == 0) {
        CountDropped(pGprsData->nDataLength, nCid, nSimID, "no procedure");
        return ERR_SUCCESS;
    }
    const UINT16 length = pGprsData->nDataLength;
    if (VDS_CacheNodeIsLess() && g.flowCtrl[nSimID] == CFW_GPRS_FLOW_RELEASED) {
        g.upSum[nSimID] += length;
        // Reliability classes 3 and above ask for LLC's unacknowledged mode.
        const BOOL unacknowledged = g.pQosList[nSimID][nCid - 1].nReliability >= 3 ? TRUE : FALSE;
        (void)CFW_SendSclData(info->Cid2Index.nNsapi, CFW_GetSndcpQueueId(nSimID), unacknowledged, length,
                              pGprsData->pData, nSimID);
        return ERR_SUCCESS;
    }
    // IP tolerates the loss: the caller is not told, but the loss is counted.
    if (do_store_packet(length, pGprsData->pData, nCid, nSimID) != ERR_SUCCESS) {
        CountDropped(length, nCid, nSimID, HeldCount() >= CFW_GPRS_HELD_MAX ? "store full" : "no memory");
    }
    return ERR_SUCCESS;
}
