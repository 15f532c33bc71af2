// The PLMN machine's background procedures (the network list for the user, the periodic HPLMN
// search, the search from limited service), a better PLMN found during them, the user's
// selection requests and the SIM data becoming available.
#include <cstring>

#include "rr_aplmn.h"
#include "rr_api_reports.h"
#include "rr_evt.h"
#include "rr_idle.h"
#include "rr_nas.h"
#include "rr_plmn.h"
#include "rr_plmn_internal.h"
#include "rr_rrd.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"

namespace {

using namespace rri_p;

// Runs the background procedures of the PLMN machine and the requests that start a new search.
// PSelProc holds a bit for each procedure plus RRI_PROC_SCAN, so several procedures share one scan
// by the cell machine. rri_TrsnAPlmnListDone settles them when the scan ends, while a better PLMN
// found before that ends them through Take. Transitions that enter a state return rri_PTo of it,
// the others 0.
constexpr u32 kHPlmnUnit = 360u * 16384u;   // HPlmnDur counts 6 minutes
constexpr u8 kAbortOnRequest = 0;
constexpr u8 kAbortOther = 1;

bool Connected() { return pRRCtx->L1ConnState != RR_L1_NOT_CONNECTED; }

// A better PLMN found during a scan: every procedure ends and it is searched.
u8 Take(const u8* plmn)
{
    rri_Data_t& rri = Rri();
    // The abort has to come before PSelProc is cleared, as the bit is what shows that a list is
    // awaited.
    if ((rri.PSelProc & RRI_PROC_LIST) != 0) { rri_SendListAbort(kAbortOther); }
    rri.PSelProc = 0;
    // Only the PLMN at the head of the location area is copied; Search reads it from SPlmn, so the
    // copy comes first.
    std::memmove(rri.SPlmn, plmn, sizeof rri.SPlmn);
    Search();
    rri.LtdSvc = FALSE;
    rri.AnyLai = FALSE;
    return rri_PTo(RRI_PWCS);
}

// Neither the PLMN nor the location area of a new cell is forbidden.
bool Allowed(const u8* lai) { return rri_GiveFPlmnPtr(lai) == nullptr && rri_GiveFLaiPtr(lai) == nullptr; }

// A new PLMN is taken in two cases. The home PLMN or one of higher priority is taken when the
// caller says that it counts now. During a scan from limited service any allowed PLMN will do, but
// in manual mode only the user's. Otherwise the scan goes on.
u8 NewAvail(bool preferredNow)
{
    u8 lai[5];
    if (!Body(lai) || !Allowed(lai)) { return 0; }
    const rri_Data_t& rri = Rri();
    const bool preferred = rri_PlmnCmp(lai, rri.HPlmn) || rri_HigherPrio(lai);
    if (preferred && preferredNow) { return Take(lai); }
    if ((rri.PSelProc & RRI_PROC_LTD) != 0 && (!Manual() || rri_PlmnCmp(lai, rri.UPlmn))) { return Take(lai); }
    return 0;
}

// The stored BA list of the last start taken in with the SIM's data; one stored on the other
// band set moves the search there.
void TakeStoredList()
{
    // With no list for the current bands and two band sets, the index flips between 0 and 1. The
    // cell machine is told at once, and both callers then start a search on the new set.
    if (rri_GetBaLFromCsw() || Rri().ReqBandNb != 2) { return; }
    UseBandSet(static_cast<u8>(Rri().CurBandIdx ^ 1u));
    ToCell(&rr_OPlmnInitReqEvt);
}

// The cell-list mode of a list request: kept by this SIM until the list ends.
void CellListMode(bool on)
{
    rri_Data_t& rri = pRRCtx->Rri;
    rri.bCellList = on;
    // bSetNoSleep notes that this request blocked deep sleep, so switching the mode off does not
    // undo a block that was set elsewhere, for instance by a start request.
    if (on && !rr_NoDeepSleep) {
        rr_NoDeepSleep = TRUE;
        rri.bSetNoSleep = TRUE;
    }
    if (!on && rri.bSetNoSleep) {
        rri.bSetNoSleep = FALSE;
        rr_NoDeepSleep = FALSE;
    }
}

}  // namespace

namespace rri_p {

// A procedure that joins while a scan runs shares its result; the cell machine is asked only for
// the first one.
void AddPSelProc(u8 Proc)
{
    rri_Data_t& rri = Rri();
    rri.PSelProc |= Proc;
    if ((rri.PSelProc & RRI_PROC_SCAN) == 0) {
        rri.PSelProc |= RRI_PROC_SCAN;
        ToCell(&rr_OPlmnScanReqEvt);
    }
}

void EndPSelProc(u8 Proc)
{
    rri_Data_t& rri = Rri();
    rri.PSelProc &= static_cast<u8>(~Proc);
    // When the scan bit alone is left it goes too, so the next procedure asks for a new scan.
    // LIST, HPLMN and SCAN become HPLMN and SCAN, then 0.
    if ((rri.PSelProc & static_cast<u8>(~RRI_PROC_SCAN)) == 0) { rri.PSelProc = 0; }
}

// With Keep set, running procedures go on and the lists survive as long as there is one.
void PSClean(bool Keep)
{
    rri_Data_t& rri = Rri();
    if (!Keep) { rri.PSelProc = 0; }
    if (rri.PSelProc == 0) { InvalidateLists(); }
    rri.CurBandIdx = 0;
}

}  // namespace rri_p

extern "C" void rri_NwPlmnListReq(void)
{
    CellListMode(false);
    rr_RunMachine(rri_PFsm[pRRCtx->SimIndex]);
}

extern "C" void rri_CellListReq(void)
{
    // The mode is set before the machine runs, because the list transition itself does not tell
    // the two requests apart.
    CellListMode(true);
    rr_RunMachine(rri_PFsm[pRRCtx->SimIndex]);
}

extern "C" u8 rri_TrsnNwListReq(void)
{
    AddPSelProc(RRI_PROC_LIST);
    return 0;
}

extern "C" u8 rri_TrsnEmptyList(void)
{
    rri_Send0PlmnList();
    return 0;
}

extern "C" u8 rri_TrsnDenyList(void)
{
    rri_SendListAbort(kAbortOther);
    return 0;
}

extern "C" u8 rri_TrsnNwListAbortReq(void)
{
    EndPSelProc(RRI_PROC_LIST);
    ToCell(&rr_OPlmnStopScanReqEvt);
    rri_SendListAbort(kAbortOnRequest);
    PSClean(true);
    return 0;
}

// No scan is needed while the serving cell already belongs to an equivalent home PLMN, or when it
// and the home PLMN are both China Mobile. Without a serving cell the scan is made.
extern "C" u8 rri_TrsnScanHPlmn(void)
{
    const rri_Data_t& rri = Rri();
    const u8* serving = ServingLai(nullptr);
    if (serving != nullptr && rri_IsChinaMobile(serving) && rri_IsChinaMobile(rri.HPlmn)) { return 0; }
    if (serving == nullptr || !rri_plmnIsEHplmn(serving)) { AddPSelProc(RRI_PROC_HPLMN); }
    return 0;
}

extern "C" u8 rri_TrsnAPlmnListDone(void)
{
    rri_Data_t& rri = Rri();
    rri.APlmnQReady = TRUE;
    bool reported = false;
    if ((rri.PSelProc & RRI_PROC_LIST) != 0) {
        EndPSelProc(RRI_PROC_LIST);
        rri_SendAPlmnList();
        reported = true;
    }
    if (pRRCtx->SimPresent) {
        if ((rri.PSelProc & RRI_PROC_HPLMN) != 0) {
            EndPSelProc(RRI_PROC_HPLMN);
            // HPlmnDur of 5 gives half an hour, and 0 leaves the periodic search off.
            if (rri.HPlmnDur != 0) { rr_StartTimer(rri.HPlmnDur * kHPlmnUnit, RR_HPLMN_TIM_EXP, nullptr, TRUE, RR_TASK_MBX); }
        }
        if ((rri.PSelProc & RRI_PROC_LTD) != 0) {
            EndPSelProc(RRI_PROC_LTD);
            rr_StartLTDTimer();
        }
    }
    // The lists are kept if they have just been reported to the user; otherwise they go once no
    // procedure is left.
    if (!reported) { PSClean(true); }
    return 0;
}

extern "C" u8 rri_TrsnNewAvailPlmn(void) { return NewAvail((Rri().PSelProc & RRI_PROC_HPLMN) != 0); }

extern "C" u8 rri_PwcsTrsnNewAvailPlmn(void) { return NewAvail(Rri().LtdSvc || Rri().AnyLai); }

extern "C" u8 rri_TrsnLtdSvcTimExp(void)
{
    AddPSelProc(RRI_PROC_LTD);
    return 0;
}

extern "C" u8 rri_TrsnSelReq(void)
{
    rri_Data_t& rri = Rri();
    u8 plmn[3];
    if (!Body(plmn)) { return 0; }
    if (Connected()) {
        rr_SendBody(&rr_apiNwSelAbortIndEvt, plmn, sizeof plmn, RR_API_MBX);
        return 0;
    }
    std::memcpy(rri.SPlmn, plmn, sizeof rri.SPlmn);
    // UPlmn records the choice beyond this search, since SPlmn moves on when other PLMNs are
    // tried.
    std::memcpy(rri.UPlmn, plmn, sizeof rri.UPlmn);
    rri.LtdSvc = !pRRCtx->SimPresent;
    Search();
    return rri_PTo(RRI_PWCS);
}

extern "C" u8 rri_TrsnReselReq(void)
{
    rri_Data_t& rri = Rri();
    // In manual mode the user has to choose, so a network list is collected instead of a search.
    if (Manual()) {
        AddPSelProc(RRI_PROC_LIST);
        return 0;
    }
    if (Connected()) {
        rri_SendListAbort(kAbortOther);
        return 0;
    }
    const u8* serving = ServingLai(rri.SPlmn);
    // A last registered PLMN other than the serving one is forgotten, which makes Restart begin
    // with the home PLMN. If they are equal the search begins with it.
    if (!rri_PlmnCmp(rri.LRPlmn, serving)) { std::memcpy(rri.LRPlmn, InvPlmn, sizeof rri.LRPlmn); }
    return Restart();
}

extern "C" u8 rri_TrsnChgeSPlmn(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rri_Data_t& rri = ctx.Rri;
    (void)rr_StopTimer(RR_NSVC_TIM_EXP, nullptr, RR_TASK_MBX);
    // This must precede FirstPlmnId, which names no particular PLMN while the SIM is absent.
    ctx.SimPresent = TRUE;
    rri.LtdSvc = FALSE;
    const u8* serving = ServingLai(rri.SPlmn);
    // If the serving cell is already on the first PLMN, no search is made: the cell machine
    // refreshes and NAS is told of normal service.
    if (!rri_PlmnCmp(FirstPlmnId(), serving)) {
        TakeStoredList();
        FirstPlmn();
        Search();
        return rri_PTo(RRI_PWCS);
    }
    // Without a serving cell, serving points at SPlmn itself, hence memmove.
    std::memmove(rri.SPlmn, serving, sizeof rri.SPlmn);
    ToCell(&rr_OPlmnReFreshReqEvt);
    rri_SendNasInfo(RR_SERV_NORMAL, RR_NAS_UPD_MM | RR_NAS_UPD_CB);
    return rri_PTo(RRI_PCAMP);
}

// Unlike rri_TrsnChgeSPlmn this searches in any case, without looking at the serving cell.
extern "C" u8 rri_TrsnUpdtSPlmn(void)
{
    rr_Data_t& ctx = *pRRCtx;
    ctx.SimPresent = TRUE;
    ctx.Rri.LtdSvc = FALSE;
    TakeStoredList();
    FirstPlmn();
    Search();
    return rri_PTo(RRI_PWCS);
}

extern "C" u8 rri_TrsnSimAwake(void)
{
    rr_Data_t& ctx = *pRRCtx;
    (void)rr_StopTimer(RR_NSVC_TIM_EXP, nullptr, RR_TASK_MBX);
    ctx.SimPresent = TRUE;
    ctx.Rri.LtdSvc = FALSE;
    // PLMNs collected before the SIM data came are dropped, so the selection starts afresh.
    InvalidateLists();
    FirstPlmn();
    Search();
    return rri_PTo(RRI_PWCS);
}
