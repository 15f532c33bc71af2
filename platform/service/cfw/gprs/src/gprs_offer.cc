// A context the network asks for: announced to the application with a CID of its own. Session
// management of this system refuses such requests itself, so this path serves other stacks.
#include <algorithm>
#include <cstring>

#include "cfw_notify.h"
#include "gprs_internal.h"
#include "gprs_proc_body.h"

using namespace gprs;

namespace {

// The offer's body: the transaction, the address and the APN (label form, kept as received).
#pragma pack(push, 1)
struct api_PdpCtxActivateInd_t {
    UINT8 SmIndex;
    UINT8 PDPAddLen;
    UINT8 APNLen;
    UINT8 PDPAddress[18];
    UINT8 AccessPointName[100];
};
#pragma pack(pop)
static_assert(sizeof(api_PdpCtxActivateInd_t) == 121);

void StoreOffer(UINT8 cid, CFW_SIM_ID sim, const api_PdpCtxActivateInd_t& ind)
{
    LocalDefinition def;
    def.info.nApnSize = std::min<UINT8>(ind.APNLen, sizeof ind.AccessPointName);
    std::memcpy(def.apn, ind.AccessPointName, def.info.nApnSize);
    // An address element shorter than its type octets, or longer than the field, gives none.
    if (ind.PDPAddLen >= 2 && ind.PDPAddLen <= sizeof ind.PDPAddress) {
        (void)CFW_GprsPdpApi2Addr(&def.info, ind.PDPAddLen, ind.PDPAddress);
    } else if (ind.PDPAddLen != 0) {
        sxs_fprintf(kErrorTrace, "GPRS: offered PDP address of %u octets ignored", ind.PDPAddLen);
    }
    if (CFW_GprsSetPdpCxt(cid, &def.info, sim) != ERR_SUCCESS) {
        sxs_fprintf(kErrorTrace, "GPRS: offered context's definition for CID %u not stored", cid);
    }
}

}  // namespace

extern "C" HAO GprsMTAoProc(CFW_EV* pEvent)
{
    if (pEvent == nullptr || pEvent->nFlag >= CFW_SIM_COUNT) { return 0; }
    const auto sim = static_cast<CFW_SIM_ID>(pEvent->nFlag);
    UINT8 cid = 0;
    if (CFW_GetFreeCID(&cid, sim) != ERR_SUCCESS) {
        sxs_fprintf(kErrorTrace, "GPRS: no free CID for the network's context");
        return 0;
    }
    auto* info = static_cast<GPRS_SM_INFO*>(CSW_Malloc(sizeof(GPRS_SM_INFO)));
    if (info == nullptr) { return 0; }
    std::memset(static_cast<void*>(info), 0, sizeof *info);
    const auto ind = BodyOf<api_PdpCtxActivateInd_t>(*pEvent);
    info->Cid2Index.nCid = cid;
    info->Cid2Index.nSmIndex = ind.SmIndex;
    StoreOffer(cid, sim, ind);
    if (CFW_SetCID(cid, sim) != ERR_SUCCESS) {
        (void)CFW_GprsRemovePdpCxt(cid, sim);
        (void)CSW_Free(info);
        return 0;
    }
    const HAO h = CFW_RegisterAo(CFW_GPRS_SRV_ID, info, CFW_GprsAoProc, sim);
    if (h == 0) {
        (void)CSW_Free(info);
        (void)CFW_GprsRemovePdpCxt(cid, sim);
        (void)CFW_ReleaseCID(cid, sim);
        return 0;
    }
    (void)CFW_PostGPRSNotifyEvent(EV_CFW_GPRS_CXT_ACTIVE_IND, cid, 0, CFW_TRANS_ID(0, sim), 0, nullptr);
    return h;
}
