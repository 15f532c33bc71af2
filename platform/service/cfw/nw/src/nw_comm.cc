// A SIM's communication mode (flight mode) as a procedure of the general service: disabling
// deregisters through the network service and then closes the SIM towards the stack; enabling
// starts the stack and opens the SIM again. And the power-off detach of both SIMs.
#include <cstring>

#include "api_sim.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_sat.h"
#include "cfw_sim.h"
#include "cfw_sim_core.h"
#include "cfw_task.h"
#include "nw_internal.h"
#include "sap_cust.h"
#include "sxr_tksd.h"

using namespace nw;

namespace {

// The record of both procedures.
struct NW_FM_INFO {
    UINT8 n_PrevStatus;
    UINT8 n_CurrStatus;   // 18 start, 17 waiting for the deregistration
    UINT8 nTryCount;      // 1 when created; 0 makes the request void
    UINT8 nMode;          // the CFW_COMM_MODE asked for
    UINT8 nStorageFlag;   // 0: the mode goes to NV
};

constexpr UINT8 kStart = 18;
constexpr UINT8 kDeregistering = 17;
constexpr UINT16 kInternalUti = 0x2000;   // results for the general service's procedures
constexpr UINT16 kSimOpenUti = 3;
constexpr UINT8 kPinBlocked = 7;          // nPin1Status that says PIN1 itself is not the question
// 50 looks of 1638 ticks are 81900 ticks, just under 5 s at 16384 ticks a second.
constexpr UINT32 kPowerOffLooks = 50;
constexpr UINT32 kPowerOffLookTicks = 1638;   // 100 ms

// The mode last asked for or last read from the configuration. It is set before a change has run,
// so it does not prove the SIM's present state.
CFW_COMM_MODE gCOMMMode[CFW_SIM_COUNT];

// Puts a copy of `init` on the heap and attaches it to a new procedure. Returns 0 when memory or
// the registration fails; the copy is freed here only in the second case, as a registered
// procedure still needs it.
HAO Register(const NW_FM_INFO& init, PFN_AO_PORC proc, UINT16 uti, CFW_SIM_ID sim)
{
    auto* rec = static_cast<NW_FM_INFO*>(CSW_Malloc(sizeof(NW_FM_INFO)));
    if (rec == nullptr) { return 0; }
    *rec = init;
    const HAO h = CFW_RegisterAo(CFW_APP_SRV_ID, rec, proc, sim);
    if (h == 0) {
        (void)CSW_Free(rec);
        return 0;
    }
    (void)CFW_SetUTI(h, uti, 1);
    (void)CFW_SetAoProcCode(h, CFW_AO_PROC_CODE_CONTINUE);
    return h;
}

// The framework hands back a whole transaction word; the UTI is its bits 8 to 23, so 0x01002500
// gives 0x25.
UINT16 UtiOf(HAO hAo)
{
    UINT32 word = 0;
    (void)CFW_GetUTI(hAo, &word);
    return CFW_TRANS_UTI(word);
}

void End(HAO hAo) { (void)CFW_UnRegisterAO(CFW_APP_SRV_ID, hAo); }

void Answer(UINT32 p1, UINT32 p2, UINT32 trans, UINT8 type) { Post(EV_CFW_SET_COMM_RSP, p1, p2, trans, type); }

// `fm` is the caller's copy and stays readable after End; `rec` is the live record and is written
// only while the procedure goes on.
void StartDisable(HAO hAo, const NW_FM_INFO& fm, NW_FM_INFO& rec, UINT32 trans, CFW_SIM_ID sim)
{
    // The offset marks the result as this procedure's own: application UTI 0x25 asks under 0x2025,
    // and CFW_SetFlightModeProc waits for exactly that number.
    const UINT32 r = CFW_NwDeRegister(static_cast<UINT16>(UtiOf(hAo) + kInternalUti), FALSE, sim);
    if (r != ERR_SUCCESS) {
        End(hAo);
        Answer(r, fm.nStorageFlag, trans, 0xF0);
        return;
    }
    rec.n_PrevStatus = kStart;
    rec.n_CurrStatus = kDeregistering;
}

// Finishes in one pass: the procedure is ended first, so everything below works from the copy and
// the transaction word. Success is answered once the stack start is accepted, without waiting for
// registration.
void Enable(HAO hAo, const NW_FM_INFO& fm, UINT32 trans, CFW_SIM_ID sim)
{
    End(hAo);
    const UINT32 r = CFW_StackInit(sim);
    if (r != ERR_SUCCESS) {
        Answer(r, fm.nStorageFlag, trans, 0xF0);
        return;
    }
    // A restart for the toolkit's refresh is the toolkit's business, not the application's.
    if ((gSatFreshComm[sim] & 0x0F) != 2) { Answer(fm.nMode, fm.nStorageFlag, trans, 0); }
    SIM_CHV_PARAM* chv = nullptr;
    // An unreadable parameter block does not keep the SIM closed. Only a PIN1 with no attempts
    // left does, and only when its status is not 7.
    if (CFW_CfgSimGetChvParam(&chv, sim) == ERR_SUCCESS && chv != nullptr && chv->nPin1Status != kPinBlocked &&
        chv->nPin1Remain == 0) {
        Answer(0, 0, trans, 0);   // PIN1 blocked: the stack gets no SIM to open
    } else if (const UINT32 o = CFW_SetCommSIMOpen(sim); o != ERR_SUCCESS) {
        sxs_fprintf(kErrorTrace, "NW: SIM %u not opened after enabling: 0x%x", sim, o);
    }
    // Reached whether or not the SIM could be opened. A failed stack start returns earlier and
    // leaves the stored mode as it was.
    if (fm.nStorageFlag == 0) { (void)CFW_CfgNwSetFM(fm.nMode, sim); }
}

// The deregistration's result: the SIM is closed towards the stack, then the outcome reported.
void Deregistered(HAO hAo, const CFW_EV& ev, CFW_SIM_ID sim)
{
    // Everything needed is taken from the record first: a failed close ends the procedure early.
    const NW_FM_INFO fm = *static_cast<const NW_FM_INFO*>(CFW_GetAoUserData(hAo));
    // Built while the handle is still registered, because UtiOf asks the framework for it and End
    // may come before the answer is posted.
    const UINT32 trans = CFW_TRANS_ID(UtiOf(hAo), sim);
    bool ended = false;
    // A close that cannot be sent does not change the reported outcome, which follows the
    // deregistration's result alone. `ended` keeps the handle from being unregistered a second
    // time below.
    if (CFW_SendSclMessage(API_SIM_CLOSE_IND, nullptr, sim) != ERR_SUCCESS) {
        sxs_fprintf(kErrorTrace, "NW: SIM %u close not sent", sim);
        End(hAo);
        ended = true;
    }
    // After a failed deregistration the static record and the stored mode stay untouched; only the
    // error code goes out.
    if (ev.nType != 0) {
        Answer(ev.nParam1, fm.nStorageFlag, trans, 0xF0);
    } else {
        // The packet state is cleared before the status events are posted, so whoever reacts to
        // them reads a SIM without packet service.
        if (NW_SM_INFO* st = StaticRecord(sim)) {
            st->bDetached = FALSE;
            st->sGprsStatusInfo.nCause = 0;
            st->nGprsAttState = 0;
            st->nAttach = kNoPacketRequest;
            st->nAppStatus = 0;
        }
        if (fm.nStorageFlag == 0) { (void)CFW_CfgNwSetFM(fm.nMode, sim); }
        Post(EV_CFW_NW_REG_STATUS_IND, 0, 0, CFW_TRANS_ID(0, sim), 2);
        // The same report again under the power-on shell's UTI, whose events go to the framework's
        // default procedure.
        Post(EV_CFW_NW_REG_STATUS_IND, 0, 0, CFW_TRANS_ID(CFW_SHELL_UTI, sim), 2);
        UINT8& refresh = gSatFreshComm[sim];
        // A low half of 1 means the toolkit's refresh asked for this shutdown, so the application
        // gets no answer. Any other value is an ordinary request.
        if ((refresh & 0x0F) != 1) {
            Answer(ev.nParam1, fm.nStorageFlag, trans, 0);
        } else if ((refresh & 0xF0) != 0x20) {
            // Written before CFW_SetComm, since Enable reads the low half and keeps silent when it
            // is 2. For example 0x11 becomes 0x12: the high half is kept. The storage flag of 1 in
            // that request leaves the stored mode alone.
            refresh = static_cast<UINT8>((refresh & 0xF0) | 2);
            UINT8 uti = 0;
            (void)CFW_GetFreeUTI(CFW_APP_SRV_ID, &uti);
            (void)CFW_SetComm(CFW_ENABLE_COMM, 1, uti, sim);
        } else {
            // The location file is patched by the SIM service's patch request, which this build
            // lacks.
            sxs_fprintf(kTrace, "NW: SIM %u location file not patched for the refresh", sim);
            refresh = static_cast<UINT8>((refresh & 0xF0) | 2);
        }
    }
    if (!ended) {
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED);
        End(hAo);
    }
}

}  // namespace

// Only notes the mode; neither the stack nor the stored configuration is touched.
extern "C" UINT32 CFW_SetCommEX(CFW_COMM_MODE nMode, CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    gCOMMMode[nSimID] = nMode;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_GetComm(CFW_COMM_MODE* pMode, CFW_SIM_ID nSimID)
{
    const UINT32 r = CFW_CfgNwGetFM(pMode, nSimID);
    if (r == ERR_SUCCESS) { (void)CFW_SetCommEX(*pMode, nSimID); }
    return r;
}

// ERR_SUCCESS means only that the procedure was registered; the work starts when the framework
// calls it.
extern "C" UINT32 CFW_SetComm(CFW_COMM_MODE nMode, UINT8 nStorageFlag, UINT16 nUTI, CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS || nMode > CFW_ENABLE_COMM) { return ERR_CFW_INVALID_PARAMETER; }
    (void)CFW_SetCommEX(nMode, nSimID);
    // Without a protocol stack an enable request is carried out as a disable. The mode noted above
    // stays the one asked for, while the procedure's record gets the replaced one.
    if (!sxs_ProtoStackAvail()) { nMode = CFW_DISABLE_COMM; }
    const NW_FM_INFO init{kStart, kStart, 1, static_cast<UINT8>(nMode), nStorageFlag};
    return Register(init, CFW_SetFlightModeProc, nUTI, nSimID) != 0 ? ERR_SUCCESS : ERR_CFW_NOT_ENOUGH_MEMORY;
}

extern "C" UINT32 CFW_SetCommSIMOpen(CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    // Mode and storage flag are 0 because CFW_SetFMSIMOpen reads neither. The UTI is 3 for SIM 0
    // and 4 for SIM 1.
    const NW_FM_INFO init{kStart, kStart, 1, 0, 0};
    return Register(init, CFW_SetFMSIMOpen, static_cast<UINT16>(kSimOpenUti + nSimID), nSimID) != 0
               ? ERR_SUCCESS
               : ERR_CFW_NOT_ENOUGH_MEMORY;
}

// A machine of two states. In the start state only CFW_AO_START is taken, and it either completes
// an enable at once or sends the deregistration. In the waiting state only that deregistration's
// result is taken. Everything else is marked as not consumed.
extern "C" UINT32 CFW_SetFlightModeProc(HAO hAo, CFW_EV* pEvent)
{
    if (hAo == 0 || pEvent == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    auto* rec = static_cast<NW_FM_INFO*>(CFW_GetAoUserData(hAo));
    CFW_SIM_ID sim = 0;
    if (rec == nullptr || CFW_GetSimID(hAo, &sim) != ERR_SUCCESS || sim >= CFW_SIM_COUNT) {
        return ERR_CFW_INVALID_PARAMETER;
    }
    const UINT32 trans = CFW_TRANS_ID(UtiOf(hAo), sim);
    if (rec->n_CurrStatus == kStart) {
        if (pEvent != CFW_AO_START) {
            (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_NOT_CONSUMED);
            return ERR_SUCCESS;
        }
        // Copied because both branches may unregister the procedure and still need the storage
        // flag for the answer.
        const NW_FM_INFO fm = *rec;
        if (fm.nTryCount == 0) {
            End(hAo);
            Answer(255, fm.nStorageFlag, trans, 0xF0);
        } else if (fm.nMode != CFW_ENABLE_COMM) {
            StartDisable(hAo, fm, *rec, trans, sim);
        } else {
            Enable(hAo, fm, trans, sim);
        }
        return ERR_SUCCESS;
    }
    // CFW_AO_START is a marker and not a real address, so it is ruled out before any field is
    // read. The UTI is compared too, because a deregistration asked for by someone else ends in
    // the same event.
    const bool ours = pEvent != CFW_AO_START && pEvent->nEventId == EV_CFW_NW_DEREGISTER_RSP &&
                      pEvent->nTransId == static_cast<UINT16>(UtiOf(hAo) + kInternalUti);
    if (!ours) {
        if (pEvent != CFW_AO_START) { sxs_fprintf(kTrace, "NW: flight mode of SIM %u ignores %u", sim, pEvent->nEventId); }
        (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_NOT_CONSUMED);
        return ERR_SUCCESS;
    }
    Deregistered(hAo, *pEvent, sim);
    return ERR_SUCCESS;
}

// Lives for a single call: whatever arrives first, the procedure is unregistered at the end. A
// missing card or an open that could not be sent is only traced, and no event tells the requester.
extern "C" UINT32 CFW_SetFMSIMOpen(HAO hAo, CFW_EV* pEvent)
{
    if (hAo == 0 || pEvent == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    const auto* rec = static_cast<const NW_FM_INFO*>(CFW_GetAoUserData(hAo));
    CFW_SIM_ID sim = 0;
    if (rec == nullptr || CFW_GetSimID(hAo, &sim) != ERR_SUCCESS || sim >= CFW_SIM_COUNT) {
        return ERR_CFW_INVALID_PARAMETER;
    }
    if (pEvent == CFW_AO_START && rec->n_CurrStatus == kStart && rec->nTryCount != 0) {
        if (CFW_GetSimStatus(sim) != CFW_SIM_ABSENT) {
            if (const UINT32 r = SimOpenInd(sim); r != ERR_SUCCESS) {
                sxs_fprintf(kErrorTrace, "NW: SIM %u open not sent: 0x%x", sim, r);
            }
        } else {
            sxs_fprintf(kTrace, "NW: no card in SIM %u to open", sim);
        }
    }
    End(hAo);
    return ERR_SUCCESS;
}

// One detach that is neither absent, sent nor acknowledged decides the result at once, even if the
// other went out. None with acknowledged gives kSent; none with none gives kNothingOwed.
StopDetaches nw::StopDetachesOf(const NW_SM_INFO& st)
{
    if (!st.bStopDetachKnown) { return StopDetaches::kUnknown; }
    const UINT8 both[] = {st.StopDetach.ImsiDetach, st.StopDetach.GprsDetach};
    bool sent = false;
    for (const UINT8 d : both) {
        if (d != API_DETACH_NONE && d != API_DETACH_SENT && d != API_DETACH_ACKED) { return StopDetaches::kNotSent; }
        sent = sent || d != API_DETACH_NONE;
    }
    return sent ? StopDetaches::kSent : StopDetaches::kNothingOwed;
}

// Takes the SIMs one after the other. A refused stop or a timeout is traced and the next SIM
// follows, so ERR_SUCCESS does not say that the network was told.
extern "C" UINT32 CFW_NwDeRegisterEX(void)
{
    for (CFW_SIM_ID sim = 0; sim < CFW_SIM_COUNT; ++sim) {
        // A SIM whose stack never started has nothing to detach: waiting for its stop would only
        // hold the switch-off.
        if (!CommunicationOn(sim)) { continue; }
        NW_SM_INFO* st = StaticRecord(sim);
        if (st == nullptr) { return 3; }
        st->nStpCause = kStopPowerOff;
        // Both flags are cleared before the stop is requested; otherwise a confirmation left from
        // an earlier stop would end the wait at once, or a quick new one would be wiped out.
        st->bPowerOff = FALSE;
        st->bStopDetachKnown = FALSE;
        UINT8 uti = 0;
        (void)CFW_GetFreeUTI(CFW_NW_SRV_ID, &uti);
        if (const UINT32 r = CFW_NwStop(TRUE, uti, sim); r != ERR_SUCCESS) {
            sxs_fprintf(kErrorTrace, "NW: power-off stop of SIM %u not requested: 0x%x", sim, r);
            continue;
        }
        UINT32 looks = 0;
        while (!st->bPowerOff && looks < kPowerOffLooks) {
            // Sleeping gives the processor to the task "CFW", where the procedures run that take
            // the stack's confirmation.
            sxr_Sleep(kPowerOffLookTicks);
            ++looks;
        }
        if (!st->bPowerOff) {
            sxs_fprintf(kTrace, "PowerOff simcard[%d] did not get deattch message\n", sim);
            continue;
        }
        // The stop came in time; whether the network heard of it is the confirmation's to say.
        switch (StopDetachesOf(*st)) {
        case StopDetaches::kSent:
            sxs_fprintf(kTrace, "PowerOff simcard[%d] deattch success (IMSI %d, GPRS %d)\n", sim,
                        st->StopDetach.ImsiDetach, st->StopDetach.GprsDetach);
            break;
        case StopDetaches::kNotSent:
            sxs_fprintf(kTrace, "PowerOff simcard[%d] stopped, detach not sent (IMSI %d, GPRS %d)\n", sim,
                        st->StopDetach.ImsiDetach, st->StopDetach.GprsDetach);
            break;
        case StopDetaches::kNothingOwed: sxs_fprintf(kTrace, "PowerOff simcard[%d] stopped, nothing to detach\n", sim); break;
        case StopDetaches::kUnknown: sxs_fprintf(kTrace, "PowerOff simcard[%d] stopped, detaches not reported\n", sim); break;
        }
    }
    return ERR_SUCCESS;
}
