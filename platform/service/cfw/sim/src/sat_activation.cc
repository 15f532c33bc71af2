// The toolkit switched on or off in the stack's SIM task, and the terminal profile sent
// (TS 102 223 5.2); a card with a proactive command waiting (91 xx) is fetched from at once.
#include "cfw_errors.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_sat.h"
#include "cfw_sim_core.h"
#include "sim_core_internal.h"

namespace {

using namespace cfw_sim;

// The card took the profile and has nothing for the terminal (a normal start to the shell).
constexpr UINT32 kProfileTakenNothingPending = 51;
constexpr UINT32 kActivationNotSent = 35;

enum : UINT8 { kStart = 1, kAwaitProfileAnswer = 2, kAwaitFetch = 3 };

// One request's context. It starts in kStart; modes 1 and 2 end there, while mode 0 goes on to
// await the profile answer and, after a 91 xx, the fetch.
struct Activation {
    UINT8 prevState, state;
    UINT8 mode;
};

// Posts the result event before ending the procedure, so a caller must return without touching the
// context again.
void Finish(HAO hAo, UINT32 p1, UINT32 p2, UINT8 type, CFW_SIM_ID sim)
{
    (void)CFW_PostNotifyEvent(EV_CFW_SAT_ACTIVATION_RSP, p1, p2, TransOf(hAo, sim), type);
    EndProcedure(hAo);
}

void Go(Activation& a, UINT8 state)
{
    a.prevState = a.state;
    a.state = state;
}

// Returns 0 even when a request could not be sent, because the outcome travels in the response
// event.
UINT32 Start(HAO hAo, Activation& a, CFW_SIM_ID sim)
{
    if (SimToolkitActivateReq(a.mode != 2, sim) != ERR_SUCCESS) {
        Finish(hAo, kActivationNotSent, 0, 0xF0, sim);
        return 0;
    }
    // Modes 1 and 2 are complete once the request is sent, as activation carries no answer. Mode 0
    // alone sends the profile.
    if (a.mode != 0) {
        Finish(hAo, 0, 0, 0, sim);
        return 0;
    }
    CFW_PROFILE* profile = nullptr;
    (void)CFW_SimGetMeProfile(&profile, sim);
    if (SimTerminalProfileReq(profile->pSat_ProfileData, profile->nSat_ProfileLen, sim) != ERR_SUCCESS) {
        Finish(hAo, ERR_CFW_NOT_ENOUGH_MEMORY, 0, 0xF0, sim);
        return 0;
    }
    Claim(hAo);
    Go(a, kAwaitProfileAnswer);
    return 0;
}

}  // namespace

extern "C" UINT32 CFW_SatActivationProc(HAO hAo, CFW_EV* pEvent)
{
    auto* a = static_cast<Activation*>(CFW_GetAoUserData(hAo));
    CFW_SIM_ID sim = CFW_SIM_0;
    if (a == nullptr || pEvent == nullptr || CFW_GetSimID(hAo, &sim) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    // The start marker is recognised by its pointer value, so nEventId is read only once start is
    // ruled out.
    const bool start = pEvent == CFW_AO_START;
    if (a->state == kStart && start) { return Start(hAo, *a, sim); }
    if (a->state == kAwaitProfileAnswer && !start && pEvent->nEventId == API_SIM_TERMINALPROFILE_CNF) {
        const auto* cnf = Body<api_SimTerminalProfileCnf_t>(pEvent);
        // SW1 0x91 reports success now, with 0x91 as second parameter, but keeps the procedure
        // alive to receive the fetch indication.
        if (cnf->Sw1 == 0x91) {
            (void)CFW_PostNotifyEvent(EV_CFW_SAT_ACTIVATION_RSP, 0, 0x91, TransOf(hAo, sim), 0);
            Claim(hAo);
            Go(*a, kAwaitFetch);
        } else if (cnf->Sw1 == 0x90 && cnf->Sw2 == 0x00) {
            // Type 0xF0 is shared with the failures; 90 00 is told apart by its first parameter,
            // 51. A pair such as 90 01 takes the error branch below.
            Finish(hAo, kProfileTakenNothingPending, 0x90, 0xF0, sim);
        } else {
            Finish(hAo, Sim_ParseSW1SW2(cnf->Sw1, cnf->Sw2, sim), cnf->Sw1, 0xF0, sim);
        }
        return 0;
    }
    if (a->state == kAwaitFetch && !start && pEvent->nEventId == API_SIM_FETCH_IND) {
        (void)processFetchInd(pEvent, TransOf(hAo, sim), sim);
        Claim(hAo);
        EndProcedure(hAo);
        return 0;
    }
    // An event that does not fit the current state is declined and leaves the state unchanged.
    Decline(hAo);
    return 0;
}

extern "C" UINT32 CFW_SatActivation(UINT8 nMode, UINT16 nUTI, CFW_SIM_ID nSimID)
{
    // Mode, SIM and UTI are checked before the context is allocated, so a refusal leaves nothing
    // to release.
    if (nMode > 2 || CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    if (CFW_IsFreeUTI(nUTI, CFW_SIM_SRV_ID) != ERR_SUCCESS) { return ERR_CFW_UTI_BUSY; }
    auto* a = NewContext<Activation>();
    if (a == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    a->prevState = 0xFF;
    a->state = kStart;
    a->mode = nMode;
    return StartProcedure(CFW_SatActivationProc, a, nUTI, nSimID, false);
}
