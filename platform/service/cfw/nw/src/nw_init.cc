// The network service's power-on, the stack start of a SIM, and the framework's timer procedure.
#include <cstring>

#include "cfw_events.h"
#include "cfw_sat.h"
#include "cfw_shell.h"
#include "cfw_sim.h"
#include "cfw_task.h"
#include "nw_internal.h"

using namespace nw;

namespace {

// A failed read counts as off, and so does a stored value other than 1.
BOOL DetectMbs()
{
    UINT8 detect = 0;
    return CFW_CfgNwGetDetectMBS(&detect) == ERR_SUCCESS && detect == 1;
}

HAO NewStatic(CFW_SIM_ID sim)
{
    auto* rec = static_cast<NW_SM_INFO*>(CSW_Malloc(sizeof(NW_SM_INFO)));
    if (rec == nullptr) { return 0; }
    std::memset(rec, 0, sizeof *rec);
    // Unreadable settings fall back to 0 instead of failing, so the SIM still gets its procedure.
    if (CFW_CfgNwGetNetWorkMode(&rec->nNetMode, sim) != ERR_SUCCESS) { rec->nNetMode = 0; }
    if (CFW_CfgNwGetFrequencyBand(&rec->nBand, sim) != ERR_SUCCESS) { rec->nBand = 0; }
    // StaticHandle accepts only records with this flag, so it has to be set before the
    // registration makes the record visible.
    rec->bStaticAO = TRUE;
    rec->sStatusInfo.nCsStatusChange = 1;
    rec->nAttach = kNoPacketRequest;
    const HAO h = CFW_RegisterAo(CFW_NW_SRV_ID, rec, CFW_NwAoProc, sim);
    // The record was not taken over, so it is still this function's to free.
    if (h == 0) {
        (void)CSW_Free(rec);
        return 0;
    }
    (void)CFW_SetAoState(h, CFW_NW_STATE_STOPPED);
    (void)CFW_SetAoProcCode(h, CFW_AO_PROC_CODE_CONTINUE);
    return h;
}

void PrefListTimer(CFW_SIM_ID sim)
{
    NW_SM_INFO* st = StaticRecord(sim);
    if (st == nullptr) { return; }
    // The timer has fired and no longer runs. The list itself comes later as an event to the
    // static procedure, where CFW_NwAoProc hands it to PrefListRead.
    st->bTimerneed = FALSE;
    if (const UINT32 r = CFW_SimGetPrefOperatorList(CFW_NW_PREF_LIST_UTI, sim); r != ERR_SUCCESS) {
        sxs_fprintf(kErrorTrace, "NW: preferred list of SIM %u not read: 0x%x", sim, r);
    }
}

// The held CS report goes back to the framework's own mailbox, as the stack would send it.
void CsDelayTimer(CFW_SIM_ID sim)
{
    NW_CS_DELAY_INFO& d = gCSDelayInfo[sim];
    // Cleared before the send, so the flag already marks the report as returning when the mailbox
    // delivers it. If the send fails, both flags go back to the values CFW_NwInit gave them:
    // nothing held, nothing on its way.
    d.nTimeFlag = FALSE;
    if (CFW_BalSendMessage(CFW_MBX, API_NW_CSREGSTATUS_IND, &d.nCSInfo, sizeof d.nCSInfo, sim) != ERR_SUCCESS) {
        d.nTimeFlag = TRUE;
        d.nFrstNCvFlag = TRUE;
        sxs_fprintf(kErrorTrace, "NW: held CS report of SIM %u lost", sim);
    }
}

void DetachTimer(CFW_SIM_ID sim)
{
    UINT8 uti = 0;
    UINT32 r = CFW_GetFreeUTI(CFW_NW_SRV_ID, &uti);
    // Without a free UTI no detach is requested, and r carries that error to the trace below.
    if (r == ERR_SUCCESS) { r = CFW_GprsAtt(0, uti, sim); }
    if (r != ERR_SUCCESS) { sxs_fprintf(kErrorTrace, "NW: packet detach of SIM %u not requested: 0x%x", sim, r); }
}

}  // namespace

bool nw::CommunicationOn(CFW_SIM_ID sim)
{
    CFW_COMM_MODE mode = CFW_DISABLE_COMM;
    if (CFW_GetComm(&mode, sim) != ERR_SUCCESS) { return false; }
    // The board has one SIM slot: the second SIM stays off whatever NV holds.
    return sim != CFW_SIM_1 && mode == CFW_ENABLE_COMM;
}

extern "C" UINT32 CFW_NW_SendDetectMBSMessage(UINT8 nMode, CFW_SIM_ID nSimID)
{
    const UINT8 body = nMode;
    // Any failure of the send becomes 11, so a caller cannot tell a lack of memory from a refused
    // message.
    return SendRequest(API_DETECT_MBS_REQ, &body, sizeof body, nSimID) == ERR_SUCCESS ? ERR_SUCCESS : 11u;
}

extern "C" UINT32 CFW_StackInit(CFW_SIM_ID nSimID)
{
    UINT8 band = 0;
    // A production test armed by the host tool runs on the band it chose.
    if (!CFW_GetAutoCallFreqBand(&band) && CFW_CfgNwGetFrequencyBand(&band, nSimID) != ERR_SUCCESS) { band = 0; }
    // The TCP/IP layer's special status, which would start with the default band set, is never
    // set in this firmware.
    const UINT32 r = CFW_NwStartStack(band, nSimID);
    // The detection setting follows only an accepted start, and its own failure does not turn the
    // start into an error.
    if (r != ERR_SUCCESS) { return r; }
    (void)CFW_NW_SendDetectMBSMessage(DetectMbs(), nSimID);
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_NwInit(void)
{
    const BOOL detect = DetectMbs();
    for (CFW_SIM_ID sim = 0; sim < CFW_SIM_COUNT; ++sim) {
        // StartRequest drops requests of a SIM that has no static record, so starting its stack
        // would be pointless; the loop still sets up the other SIM.
        if (NewStatic(sim) == 0) {
            sxs_fprintf(kErrorTrace, "NW: no static procedure for SIM %u", sim);
            continue;
        }
        if (detect) { (void)CFW_NW_SendDetectMBSMessage(1, sim); }
        if (CommunicationOn(sim)) { (void)CFW_StackInit(sim); }
    }
    for (NW_CS_DELAY_INFO& d : gCSDelayInfo) {
        d.nFrstNCvFlag = TRUE;
        d.nTimeFlag = TRUE;
        d.nDelayTime = CFW_NW_CS_DELAY_TICKS;
    }
    for (BOOL& flag : gNWTimerOutFlag) { flag = FALSE; }
    return CFW_RegisterCreateAoProc(EV_TIMER, NetWorkTimerProc);
}

extern "C" HAO NetWorkTimerProc(CFW_EV* pEvent)
{
    if (pEvent == nullptr || pEvent->nParam1 == 0) { return 0; }
    // The event carries the address of the timer id, not the id itself.
    const UINT32 timer = *reinterpret_cast<const UINT32*>(static_cast<uintptr_t>(pEvent->nParam1));
    // A per-SIM timer owns CFW_SIM_COUNT consecutive ids, and the offset from the first is the SIM
    // index: with two SIMs, first + 1 means SIM 1 and first + 2 no longer matches.
    auto in = [timer](UINT32 first) { return timer >= first && timer < first + CFW_SIM_COUNT; };
    if (in(CFW_NW_TIMER_PREF_LIST)) {
        PrefListTimer(static_cast<CFW_SIM_ID>(timer - CFW_NW_TIMER_PREF_LIST));
    } else if (in(CFW_NW_TIMER_CS_DELAY)) {
        CsDelayTimer(static_cast<CFW_SIM_ID>(timer - CFW_NW_TIMER_CS_DELAY));
    } else if (in(CFW_NW_TIMER_GPRS_DETACH)) {
        DetachTimer(static_cast<CFW_SIM_ID>(timer - CFW_NW_TIMER_GPRS_DETACH));
    } else if (timer >= CFW_NW_TIMER_SAT_FIRST && timer <= CFW_NW_TIMER_SAT_LAST) {
        (void)_SATTimerProc(static_cast<UINT8>(timer & 0xFFu));
    } else if (in(CFW_NW_TIMER_AUTO_CALL)) {
        _AutoCallTimerProc(static_cast<CFW_SIM_ID>(timer - CFW_NW_TIMER_AUTO_CALL));
    }
    // The timer's work is done in place, so there is no new procedure whose handle could be
    // returned.
    return 0;
}
