// What the SIM service knows of each card, and the accessors the other services and the
// application side read it through. Each value is a byte or a word written whole, so readers in
// other tasks need no lock.
#include <cstring>

#include "cfw_aom.h"
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_sim_core.h"
#include "cos.h"
#include "sim_core_internal.h"
#include "sim_pin_keep.h"
#include "sim_stage.h"

CFW_SIM_STATUS gSimStatus[CFW_SIM_COUNT] = {CFW_SIM_STATUS_END, CFW_SIM_STATUS_END};
CFW_SIMSTATUS g_cfw_sim_status[CFW_SIM_COUNT];
UINT8 nICCID[CFW_SIM_COUNT][10];
CFW_SPN_INFO gSPNInfo[CFW_SIM_COUNT];
UINT8 gMNCLen[CFW_SIM_COUNT];
UINT8 gTestSim[CFW_SIM_COUNT];
UINT8 g_cfw_sim_adn_status[CFW_SIM_COUNT];
SimADNInfo ADNInfo[CFW_SIM_COUNT][2];
BOOL gSimDropInd[CFW_SIM_COUNT];
BOOL gSimStage3Finish[CFW_SIM_COUNT];
BOOL g_GETIMSI[CFW_SIM_COUNT];

namespace {

bool Known(CFW_SIM_ID sim) { return sim < CFW_SIM_COUNT; }

// The terminal profiles: the start-up's rule bits, then the TERMINAL PROFILE octets.
constexpr CFW_PROFILE kProfileSim = {
    7, 19, {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x23, 0x09, 0x09, 0x06, 0x03, 0x00, 0x0F}};
constexpr CFW_PROFILE kProfileUsim = {
    7, 33, {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x51, 0x00, 0x00, 0x00, 0x33, 0x09, 0x09, 0x06, 0x03, 0x00, 0x0F}};
CFW_PROFILE g_profileSim = kProfileSim;
CFW_PROFILE g_profileUsim = kProfileUsim;

// The block a configuration getter hands out; SIM 0's for an index the getter refuses, which
// callers never pass (they check the index first).
template <typename T>
T* Block(UINT32 (*get)(T**, UINT8), CFW_SIM_ID sim)
{
    T* block = nullptr;
    if (get(&block, sim) != ERR_SUCCESS || block == nullptr) { (void)get(&block, CFW_SIM_0); }
    return block;
}

}  // namespace

extern "C" SIM_CHV_PARAM* CFW_SimChv(CFW_SIM_ID nSimID) { return Block(CFW_CfgSimGetChvParam, nSimID); }
extern "C" SIM_MISC_PARAM* CFW_SimMisc(CFW_SIM_ID nSimID) { return Block(CFW_CfgSimGetMicParam, nSimID); }
extern "C" SIM_PBK_PARAM* CFW_SimPbk(CFW_SIM_ID nSimID) { return Block(CFW_CfgSimGetPbkParam, nSimID); }

extern "C" void CFW_SimForgetAll(void)
{
    for (CFW_SIM_ID sim = 0; sim < CFW_SIM_COUNT; ++sim) {
        gSimStatus[sim] = CFW_SIM_STATUS_END;
        g_cfw_sim_status[sim] = CFW_SIMSTATUS{};
        std::memset(nICCID[sim], 0, sizeof nICCID[sim]);
        gSPNInfo[sim] = CFW_SPN_INFO{};
        gMNCLen[sim] = 0;
        gTestSim[sim] = 0;
        g_cfw_sim_adn_status[sim] = 0;
        ADNInfo[sim][0] = ADNInfo[sim][1] = SimADNInfo{};
        gSimDropInd[sim] = FALSE;
        gSimStage3Finish[sim] = FALSE;
        g_GETIMSI[sim] = FALSE;
        gUsimEfStatus[sim] = CFW_UsimEfStatus{};
        gUsimAid[sim] = CFW_UsimAid{};
        gUsimLabel[sim] = CFW_UsimAidLabel{};
        gUsimPin[sim] = CFW_UsimPin{};
        CFW_SimForgetKeptPin(sim);
    }
    cfw_sim::ForgetCodes();
}

extern "C" CFW_SIM_STATUS CFW_GetSimStatus(CFW_SIM_ID nSimID)
{
    return Known(nSimID) ? gSimStatus[nSimID] : CFW_SIM_STATUS_END;
}

extern "C" void CFW_SetSimStatus(CFW_SIM_ID nSimID, CFW_SIM_STATUS status)
{
    if (Known(nSimID)) { gSimStatus[nSimID] = status; }
}

extern "C" BOOL CFW_GetSimType(CFW_SIM_ID nSimID)
{
    return Known(nSimID) ? g_cfw_sim_status[nSimID].UsimFlag : FALSE;
}

extern "C" UINT8 CFW_GetSimADNType(CFW_SIM_ID nSimID)
{
    return Known(nSimID) ? g_cfw_sim_adn_status[nSimID] : 0;
}

extern "C" UINT8* CFW_GetICCID(CFW_SIM_ID nSimID)
{
    return Known(nSimID) && nICCID[nSimID][0] != 0 ? nICCID[nSimID] : nullptr;
}

extern "C" void CFW_SetSimSPN(CFW_SIM_ID nSimID, CFW_SPN_INFO SPNInfo)
{
    if (Known(nSimID)) { gSPNInfo[nSimID] = SPNInfo; }
}

extern "C" UINT32 CFW_GetSimSPN(CFW_SIM_ID nSimID, CFW_SPN_INFO* pSPNInfo)
{
    if (!Known(nSimID) || pSPNInfo == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    *pSPNInfo = gSPNInfo[nSimID];
    return ERR_SUCCESS;
}

extern "C" void CFW_SetMNCLen(UINT8 nLen, CFW_SIM_ID nSimID)
{
    if (Known(nSimID)) { gMNCLen[nSimID] = nLen; }
}

extern "C" void CFW_GetMNCLen(UINT8* pLen, CFW_SIM_ID nSimID)
{
    if (Known(nSimID) && pLen != nullptr) { *pLen = gMNCLen[nSimID]; }
}

extern "C" void SetTestSim(CFW_SIM_ID nSimID, UINT8 value)
{
    if (Known(nSimID)) { gTestSim[nSimID] = value; }
}

extern "C" BOOL isTestSim(CFW_SIM_ID nSimID)
{
    return Known(nSimID) && gTestSim[nSimID] == 1;
}

// A name in EF SPN coding: GSM default alphabet up to the first 0xFF (at most 16 octets), or a
// UCS2 form (bit 7 of the first octet) counted as 8 unless it is empty.
extern "C" UINT8 CFW_GetSPNLen(UINT8* nSPN)
{
    constexpr UINT8 kMaxName = 16;
    if (nSPN == nullptr) { return 0; }
    if ((nSPN[0] & 0x80) != 0) { return nSPN[0] == 0xFF && nSPN[1] == 0xFF ? 0 : 8; }
    UINT8 n = 0;
    while (n < kMaxName && nSPN[n] != 0xFF) { ++n; }
    return n;
}

extern "C" CFW_SIM_ID CFW_GetSimCardID(HAO hAo)
{
    CFW_SIM_ID sim = CFW_SIM_0;
    const UINT32 r = CFW_GetSimID(hAo, &sim);
    if (r != ERR_SUCCESS) {
        sxs_fprintf(cfw_sim::kErrorTrace, "CFW_GetSimCardID: handle 0x%x, error 0x%x", hAo, r);
        COS_SetLastError(r);
    }
    return sim;
}

extern "C" void CFW_InitVar(CFW_SIM_ID nSimID)
{
    if (!Known(nSimID)) { return; }
    gSimStatus[nSimID] = CFW_SIM_ABSENT;
    gUsimAid[nSimID] = CFW_UsimAid{};
    gUsimLabel[nSimID] = CFW_UsimAidLabel{};
    gUsimEfStatus[nSimID] = CFW_UsimEfStatus{};
    gUsimPin[nSimID] = CFW_UsimPin{};
}

extern "C" UINT32 CFW_SimGetMeProfile(CFW_PROFILE** pMeProfile, CFW_SIM_ID nSimID)
{
    if (pMeProfile != nullptr) { *pMeProfile = CFW_GetSimType(nSimID) ? &g_profileUsim : &g_profileSim; }
    return ERR_SUCCESS;
}

// Phone locks are not supported: no start-up check ever asks the card for one.
extern "C" BOOL CFW_SimGetPS(void) { return FALSE; }
extern "C" BOOL CFW_SimGetPF(void) { return FALSE; }

extern "C" void CFW_SimPostStatus(UINT32 nCode, UINT32 nParam2, UINT8 nType, CFW_SIM_ID nSimID)
{
    sxs_fprintf(cfw_sim::kStartTrace, "CFW SIM %u: status %u, 0x%x, type %u", nSimID, nCode, nParam2, nType);
    const UINT32 r = CFW_PostNotifyEvent(EV_CFW_SIM_STATUS_IND, nCode, nParam2, CFW_SIM_SHELL_TRANS(nSimID), nType);
    if (r != ERR_SUCCESS) { sxs_fprintf(cfw_sim::kErrorTrace, "CFW SIM: status %u of SIM %u lost, 0x%x", nCode, nSimID, r); }
}
