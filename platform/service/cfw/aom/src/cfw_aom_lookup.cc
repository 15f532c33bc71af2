// Lookups over the procedures of a service: counts, the procedure at a position, and whether a
// UTI is held; and the manager's start at framework power-on.
#include "cfw_aom_internal.h"

using namespace aom;

namespace {

// Answers questions about the filed procedures by reading the control blocks, found at service x 2
// + SIM. A procedure that is registered but not yet filed is in no block, so neither the counts
// nor the searches see it. Positions run through the active list, then the special slot of the
// call and packet services, then the ready queue. CFW_AoInit prepares the tables that these
// lookups read.
bool HasSpecialSlot(UINT32 service) { return service == CFW_CC_SRV_ID || service == CFW_GPRS_SRV_ID; }

UINT8 CountOf(UINT32 service, CFW_SIM_ID sim)
{
    const AO_CB& cb = g_cb[service * 2 + sim];
    const UINT8 special = HasSpecialSlot(service) && cb.SpecialAO != nullptr ? 1 : 0;
    return static_cast<UINT8>(cb.ActiveNum + cb.ReadyNum + special);
}

// Lowers index by the length of a list that is too short, so the caller can go on in the next one:
// index 4 over three procedures leaves 1.
const AO_CONTENT* Nth(const AO_CONTENT* head, UINT8& index)
{
    for (const AO_CONTENT* ao = head; ao != nullptr; ao = ao->NextAO) {
        if (index == 0) { return ao; }
        --index;
    }
    return nullptr;
}

bool HoldsUti(const AO_CONTENT* ao, UINT16 uti) { return CFW_TRANS_UTI(ao->UTI) == uti; }

bool ListHolds(const AO_CONTENT* head, UINT16 uti)
{
    for (const AO_CONTENT* ao = head; ao != nullptr; ao = ao->NextAO) {
        if (HoldsUti(ao, uti)) { return true; }
    }
    return false;
}

}  // namespace

extern "C" UINT8 CFW_GetAoCount(UINT32 nServiceId, CFW_SIM_ID nSimID)
{
    if (nServiceId > CFW_MAX_SRV_ID || nSimID > CFW_SIM_COUNT) {
        sxs_fprintf(kTrace, "CFW_GetAoCount: service %u SIM %u", nServiceId, nSimID);
        return 0;
    }
    // CFW_SIM_COUNT itself is accepted here and means both SIMs together.
    if (nSimID == CFW_SIM_COUNT) { return static_cast<UINT8>(CountOf(nServiceId, 0) + CountOf(nServiceId, 1)); }
    return CountOf(nServiceId, nSimID);
}

extern "C" HAO CFW_GetAoHandle(UINT8 nIndex, UINT32 nState, UINT32 nServiceId, CFW_SIM_ID nSimID)
{
    if (nServiceId > CFW_MAX_SRV_ID || nServiceId == CFW_SMS_CB_ID || nServiceId == CFW_PBK_SRV_ID ||
        nSimID >= CFW_SIM_COUNT) {
        sxs_fprintf(kTrace, "CFW_GetAoHandle: no lookup for service %u SIM %u", nServiceId, nSimID);
        return 0;
    }
    const AO_CB& cb = g_cb[nServiceId * 2 + nSimID];
    UINT8 left = nIndex;
    const AO_CONTENT* ao = Nth(cb.AcitveAO, left);
    if (ao == nullptr && nServiceId != CFW_APP_SRV_ID) {
        if (HasSpecialSlot(nServiceId) && cb.SpecialAO != nullptr) {
            // An occupied slot takes one position, an empty one none. With two active, one special
            // and one ready, index 3 leaves 1 after the active list and 0 after the slot, which is
            // the head of the ready queue.
            if (left == 0) { ao = cb.SpecialAO; } else { --left; }
        }
        if (ao == nullptr) { ao = Nth(cb.ReadyAO, left); }
    }
    // The state only checks the procedure at this position; no later one is tried when it differs.
    if (ao == nullptr || (nState != CFW_AO_ANY_STATE && ao->AO_State != nState)) { return 0; }
    return HandleOf(ao);
}

extern "C" UINT32 CFW_IsFreeUTI(UINT16 nUTI, UINT32 nServiceId)
{
    // The services' own sub-request ranges and the shell's UTIs are shared by design.
    if ((nUTI >= 0x1000u && nUTI <= 0x109Fu) || nUTI == CFW_SHELL_UTI || nUTI == CFW_SHELL_UTI + 1) { return ERR_SUCCESS; }
    if (nServiceId > CFW_MAX_SRV_ID) { return ERR_SUCCESS; }
    for (CFW_SIM_ID sim = 0; sim < CFW_SIM_COUNT; ++sim) {
        const AO_CB& cb = g_cb[nServiceId * 2 + sim];
        const AO_CONTENT* active = cb.AcitveAO;
        // The network service's static procedure carries no request's UTI.
        if (nServiceId == CFW_NW_SRV_ID && active != nullptr) { active = active->NextAO; }
        // The special slot is examined for every service here, while CountOf counts it only for
        // calls and contexts.
        if (ListHolds(active, nUTI) || ListHolds(cb.ReadyAO, nUTI) ||
            (cb.SpecialAO != nullptr && HoldsUti(cb.SpecialAO, nUTI))) {
            return ERR_CFW_UTI_BUSY;
        }
    }
    return ERR_SUCCESS;
}

// Handles, creators and the default procedure registered before this call are lost, so
// registration has to come after it.
extern "C" UINT32 CFW_AoInit(void)
{
    ClearTables();
    InitUtis();
    return ERR_SUCCESS;
}
