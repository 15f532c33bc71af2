// Release of a procedure and the promotion of the next waiting one of its service.
#include "cfw_aom_internal.h"

using namespace aom;


namespace {

// A procedure leaves the ready queue for the active list or the special slot: the next pass
// starts it.
void Promote(AO_CONTENT* ao)
{
    ao->AO_State = CFW_AO_STATE_FILED;
    (void)CFW_SetAoProcCode(HandleOf(ao), CFW_AO_PROC_CODE_CONTINUE);
}

void PromoteToActive(AO_CB& cb)
{
    if (AO_CONTENT* next = PopReady(cb)) {
        AppendActive(cb, next);
        Promote(next);
    }
}

void PromoteToSpecial(AO_CB& cb)
{
    if (cb.SpecialAO != nullptr || cb.ActiveNum >= kMaxCallsOrContexts) { return; }
    if (AO_CONTENT* next = PopReady(cb)) {
        cb.SpecialAO = next;
        Promote(next);
    }
}

// Unlinks by the service's rule; false when no list of the block holds the procedure.
bool Unlink(AO_CB& cb, AO_CONTENT* ao)
{
    switch (ServiceOf(ao)) {
    case CFW_NW_SRV_ID:
        if (RemoveFromActive(cb, ao)) {
            PromoteToActive(cb);
            return true;
        }
        return RemoveFromReady(cb, ao);
    case CFW_SIM_SRV_ID:
    case CFW_SMS_MO_SRV_ID:
    case CFW_SMS_MT_SRV_ID:
    case CFW_SMS_CB_ID:
    case CFW_EMOD_SRV_ID:
    case CFW_SS_SRV_ID:
        if (cb.SpecialAO == ao) {
            cb.SpecialAO = nullptr;
            if (cb.ActiveNum == 0) { PromoteToActive(cb); }
            return true;
        }
        if (RemoveFromActive(cb, ao)) {
            if (cb.ActiveNum == 0) { PromoteToActive(cb); }
            return true;
        }
        return RemoveFromReady(cb, ao);
    case CFW_CC_SRV_ID:
    case CFW_GPRS_SRV_ID:
        if (cb.SpecialAO == ao) {
            cb.SpecialAO = nullptr;
        } else if (!RemoveFromReady(cb, ao) && !RemoveFromActive(cb, ao)) {
            return false;
        }
        PromoteToSpecial(cb);
        return true;
    case CFW_APP_SRV_ID:
        return RemoveFromActive(cb, ao);
    default:
        return false;
    }
}

}  // namespace

extern "C" UINT32 CFW_UnRegisterAO(UINT32, HANDLE hAo)
{
    if (hAo == 0) { return ERR_CFW_NULL_HANDLE; }
    AO_CONTENT* ao = Live(hAo);
    if (ao == nullptr) { return ERR_CFW_INVALID_HANDLE; }
    AO_CB& cb = BlockOf(ao);
    if (ServiceOf(ao) == CFW_NW_SRV_ID && cb.AcitveAO == ao) {
        return ERR_SUCCESS;   // the network service's static procedure stays for good
    }
    ReleaseAppUti(ao->UTI);
    UINT32 result = ERR_SUCCESS;
    // A procedure released before the scheduler filed it is in no list.
    if (ao->AO_NextState != 1 && !Unlink(cb, ao)) {
        sxs_fprintf(kErrorTrace, "CFW_UnRegisterAO: procedure 0x%x not in the lists of service %u", hAo, ServiceOf(ao));
        result = ERR_CFW_NOT_FOUND;
    }
    Free(ao);
    return result;
}
