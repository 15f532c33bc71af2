// The PLMN machine's search and selection: the start with its band sets, the PLMN to look for,
// a PLMN found or not, the no-service and limited-service cycles, the loss of the PLMN and the
// stop, and the SIM opening and closing.
#include <algorithm>
#include <cstring>

#include "api_msg.h"
#include "itf_mm.h"
#include "pal_mailbox.h"
#include "rr_aplmn.h"
#include "rr_api_reports.h"
#include "rr_cell.h"
#include "rr_classmark.h"
#include "rr_evt.h"
#include "rr_heap.h"
#include "rr_nas.h"
#include "rr_plmn.h"
#include "rr_plmn_internal.h"
#include "rr_sim_read.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_queu.h"

namespace {

using namespace rri_p;

// Searches for a PLMN and decides which service it gives. Each step puts the PLMN wanted in SPlmn
// and calls Search; the answer is checked against SPlmn, so that one to an earlier search can be
// dropped. A PLMN found leads to normal or limited service. A failure moves on through the work
// list and the second band set to a pause without service, whose timer restarts the search. UPlmn
// keeps the starting choice, and LtdSvc lets a PLMN other than the one searched be accepted.
constexpr u32 kSecond = 16384;
constexpr u32 kLocationLockPeriod = 5 * kSecond;
constexpr u8 kAnyBand900 = RR_BAND_900P | RR_BAND_900E;
constexpr u8 kCsNoService = 0;
constexpr u8 kCsLimited = 2;
constexpr u8 kPlmnNone[3] = {0, 0, 0};

bool TestSim() { return mm_CheckTestSim(pRRCtx->SimIndex); }

}  // namespace

// ---- Steps shared by the transitions ----

namespace rri_p {

// A longer body is accepted and only its first Size octets are copied. On failure Out is left
// untouched, so callers that go on keep their initial value.
bool ReadBody(void* Out, u32 Size)
{
    const std::span<const u8> body = rr_MsgBody(pRRCtx->RecMsg);
    if (body.size() < Size) {
        sxs_fprintf(RR_TRC_ERR, "RR: %s of %u octets, %lu expected, dropped", pRRCtx->IEvtDsc->Name,
                    static_cast<unsigned>(body.size()), static_cast<unsigned long>(Size));
        return false;
    }
    std::memcpy(Out, body.data(), Size);
    return true;
}

// The result points into the cell's parameters and holds only as long as they do.
const u8* ServingLai(const u8* Fallback)
{
    const rr_Cell_t* cell = pRRCtx->MainCell;
    return cell != nullptr && cell->ReselP != nullptr ? cell->ReselP->Lai : Fallback;
}

// The event carries SPlmn as it is now, so a caller changes SPlmn before the call, not after.
void ToCell(const OutEvtDsc_t* Evt) { rr_SendBody(Evt, Rri().SPlmn, sizeof Rri().SPlmn, RR_TASK_MBX); }

void Search()
{
    sxs_fprintf(RR_TRC_IDLE, "RR: search PLMN %02x %02x %02x", Rri().SPlmn[0], Rri().SPlmn[1], Rri().SPlmn[2]);
    ToCell(&rr_OPlmnSearchReqEvt);
}

const u8* FirstPlmnId()
{
    const rri_Data_t& rri = Rri();
    // An all-FF PLMN makes rri_TrsnPlmnFound accept whatever is found.
    if (!pRRCtx->SimPresent) { return InvPlmn; }
    return rri_InvalidPlmn(rri.LRPlmn) ? rri.HPlmn : rri.LRPlmn;
}

void FirstPlmn()
{
    rri_Data_t& rri = Rri();
    const u8* first = FirstPlmnId();
    std::memmove(rri.UPlmn, first, sizeof rri.UPlmn);
    std::memmove(rri.SPlmn, first, sizeof rri.SPlmn);
    rri.WPlmnIdx = 0;
}

void InvalidateLists()
{
    rri_Data_t& rri = Rri();
    rri_DelAPlmnQ();
    rr_Free(rri.WPlmnL);
    rri.WPlmnNb = 0;
    rri.WPlmnIdx = 0;
    rri.WPlmnMade = FALSE;
}

// The cell machine is not told here; a caller changing the set in the middle of a search sends
// rr_OPlmnInitReqEvt as well.
void UseBandSet(u8 Idx)
{
    rri_Data_t& rri = Rri();
    rri.CurBandIdx = Idx;
    pRRCtx->BandList = rri.ReqBand[Idx];
    rr_ComputeMsClassMark();
    (void)rr_UpdateMsRACap();
}

namespace {

// The work list, built once per complete scan; its next PLMN or NULL.
const u8* NextFromWorkList()
{
    rri_Data_t& rri = Rri();
    if (!rri.WPlmnMade) {
        rr_Free(rri.WPlmnL);
        rri.WPlmnNb = 0;
        // Three octets for each available PLMN and one entry more: four PLMNs give 15 octets.
        const u32 room = 3u * (sxr_QueueGetLoad(rri.APlmnQ) + 1u);
        rri.WPlmnL = rr_Alloc<u8>(room);
        if (rri.WPlmnL == nullptr) { return nullptr; }   // no memory: no service, tried again later
        rri.WPlmnNb = rri_MakeWPlmnL(nullptr, rri.SPlmn, rri.WPlmnL);
    }
    return rri_NextPlmn(rri.WPlmnL, rri.WPlmnNb);
}

}  // namespace

// The steps go from cheap to last resort: another PLMN on the current bands, then the second band
// set, then no service.
u8 NextOrNoSvce()
{
    rri_Data_t& rri = Rri();
    const u8* next = nullptr;
    if (rri.APlmnQReady) {
        next = NextFromWorkList();
    } else if (!rri_PlmnCmp(rri.HPlmn, rri.SPlmn)) {
        // Before a complete list exists only the home PLMN is worth trying, unless it is the one
        // that just failed.
        next = rri.HPlmn;
    }
    if (next != nullptr) {
        std::memmove(rri.SPlmn, next, sizeof rri.SPlmn);
        Search();
        return rri_PTo(RRI_PWCS);
    }
    // Only index 0 leads on to the second set, so each round tries it once and then ends without
    // service.
    if (rri.ReqBandNb == 2 && rri.CurBandIdx == 0) {
        UseBandSet(1);
        ToCell(&rr_OPlmnInitReqEvt);
        // If the last PLMN tried came from the work list, the new bands start with the first PLMN
        // again.
        if (!rri_PlmnCmp(rri.SPlmn, rri.UPlmn)) { FirstPlmn(); }
        Search();
        return rri_PTo(RRI_PWCS);
    }
    // The next round begins on the first set.
    UseBandSet(0);
    return GoNoSvce();
}

u8 GoNoSvce()
{
    rri_Data_t& rri = Rri();
    ToCell(&rr_OPlmnInitReqEvt);
    rri_SendNasInfo(RR_SERV_NONE, RR_NAS_UPD_MM);
    rri_SendApiReg(kCsNoService);
    PSClean(false);
    // The count stops at 255; wrapping to 0 would bring the short periods back.
    if (rri.NoSvceSearchCount < 255) { ++rri.NoSvceSearchCount; }
    rri.LtdSvceSearchCount = 0;
    rri.StoredNb = 0;
    // The count is raised before its use, so the first pause is one second and the second is ten.
    rr_StartTimer(rri_NSvcPeriod(rri.NoSvceSearchCount), RR_NSVC_TIM_EXP, nullptr, TRUE, RR_TASK_MBX);
    return rri_PTo(RRI_PNSVC);
}

u8 Restart()
{
    rri_Data_t& rri = Rri();
    InvalidateLists();
    rri.LtdSvc = !pRRCtx->SimPresent;
    // In manual mode UPlmn and SPlmn stay as they are.
    if (!Manual()) { FirstPlmn(); }
    Search();
    return rri_PTo(RRI_PWCS);
}

u8 Stop()
{
    rri_Data_t& rri = Rri();
    rri_ClearForbiddenLists();
    PSClean(false);
    rr_CtxClean();
    rri.CurrNwState = 0;
    rri.CsRefusal = 0;
    rri.ScanBa = FALSE;
    rri.NoSvceSearchCount = 0;
    rri.LtdSvceSearchCount = 0;
    // A timer left running could expire after the stop and start a search again.
    for (u32 id : {RR_NSVC_TIM_EXP, RR_LTDSVC_TIM_EXP, RR_HPLMN_TIM_EXP, RR_LOCATION_LOCK_TIM_EXP}) {
        (void)rr_StopTimer(id, nullptr, RR_TASK_MBX);
    }
    ToCell(&rr_OPlmnInitReqEvt);
    const u8 cnfFsm = API_STOP_RR;   // RR's confirmation has no detaches to tell of
    rr_SendBody(&rr_apiStopCnfEvt, &cnfFsm, sizeof cnfFsm, RR_API_MBX);
    return rri_PTo(RRI_PNULL);
}

}  // namespace rri_p

// ---- Band sets and timer periods ----

extern "C" void rri_SetReqBand(u8 Band, u8 TriBand)
{
    rri_Data_t& rri = pRRCtx->Rri;
    // A wider 900 band brings the narrower ones with it: 900R adds E and P, 900E adds P.
    if ((Band & RR_BAND_900R) != 0) { Band |= kAnyBand900; }
    if ((Band & RR_BAND_900E) != 0) { Band |= RR_BAND_900P; }
    rri.ReqBand[0] = rri.ReqBand[1] = Band;
    rri.ReqBandNb = 1;
    const bool american = (Band & (RR_BAND_850 | RR_BAND_1900)) != 0;
    const bool european = (Band & (RR_BAND_1800 | kAnyBand900)) != 0;
    // Bands from one side only make a single set.
    if (!american || !european) { return; }
    rri.ReqBandNb = 2;
    // With 850, 900E, 1800 and 1900 requested, tri-band support gives 850, 900 and 1900 first,
    // then 850, 900 and 1800. Without it the sets are 900 and 1800, then 850 and 1900.
    if (TriBand != 0) {
        rri.ReqBand[0] &= static_cast<u8>(~RR_BAND_1800);
        rri.ReqBand[1] &= static_cast<u8>(~RR_BAND_1900);
    } else {
        rri.ReqBand[0] &= static_cast<u8>(~(RR_BAND_1900 | RR_BAND_850));
        rri.ReqBand[1] &= static_cast<u8>(~(RR_BAND_1800 | kAnyBand900));
    }
}

// The pauses lengthen the longer service is missing: cycles 2 to 23 wait 10 seconds each, 24 to 35
// wait 30, later ones a minute.
extern "C" u32 rri_NSvcPeriod(u8 Cycle)
{
    if (Cycle <= 1) { return kSecond; }
    if (Cycle <= 23) { return 10 * kSecond; }
    if (Cycle <= 35) { return 30 * kSecond; }
    return 60 * kSecond;
}

extern "C" u32 rri_LtdSvcPeriod(u8 Count)
{
    if (Count == 0) { return kSecond / 10; }
    if (Count <= 5) { return kSecond; }
    if (Count <= 11) { return 10 * kSecond; }
    if (Count <= 23) { return 20 * kSecond; }
    if (Count <= 35) { return 30 * kSecond; }
    return 60 * kSecond;
}

extern "C" void rr_StartLTDTimer(void)
{
    rri_Data_t& rri = pRRCtx->Rri;
    // The count is used before it is raised, so the first wait is a tenth of a second and the next
    // five are one second each.
    rr_StartTimer(rri_LtdSvcPeriod(rri.LtdSvceSearchCount), RR_LTDSVC_TIM_EXP, nullptr, TRUE, RR_TASK_MBX);
    if (rri.LtdSvceSearchCount < 255) { ++rri.LtdSvceSearchCount; }
}

// ---- Transitions ----

extern "C" u8 rri_TrsnStartReq(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rri_Data_t& rri = ctx.Rri;
    api_StartReq_t req{};
    if (!Body(req)) { return 0; }
    // A SIM opened in PNULL was only noted by rri_TrsnPNULL_SimOpenInd; its reading starts here.
    if (ctx.SimOpened) { rri_StartSimRead(); }
    rri.NoSvceSearchCount = 0;
    if (req.Band != 0) {
        rri.LtdSvc = !ctx.SimPresent;
        rri_SetReqBand(req.Band, pal_GetTriBandSearchSupport());
        rri.CalibMode = FALSE;
    } else {
        // A start without bands is calibration: limited service is enough, and the machine stops
        // by itself once a PLMN is found or the search runs out.
        if (ctx.SimIndex != 0) { sxs_Raise(RR_TRC_ERR, "RR: SIM %lu started without bands", static_cast<unsigned long>(ctx.SimIndex)); }
        rri.LtdSvc = TRUE;
        rri_SetReqBand(RRI_BAND_CALIB, 0);
        rri.CalibMode = TRUE;
    }
    UseBandSet(0);
    std::memcpy(rri.SPlmn, req.Plmn, sizeof rri.SPlmn);
    ctx.bLockArf = req.bLockArf;
    if (req.bLockArf == 1) { rri.StoredNb = 0; }
    // The PLMN has three readings. All FF means no lock. All zero means no lock either, but deep
    // sleep is blocked unless bLockArf is 1, and SPlmn is turned into the all-FF form. Anything
    // else locks the search to that PLMN, which the later transitions heed only without a SIM.
    if (rri_InvalidPlmn(req.Plmn)) {
        rr_NoDeepSleep = FALSE;
        rri.LocationLock = FALSE;
    } else {
        rr_NoDeepSleep = req.bLockArf != 1;
        rri.LocationLock = std::memcmp(req.Plmn, kPlmnNone, sizeof kPlmnNone) != 0;
        if (!rri.LocationLock) { std::memcpy(rri.SPlmn, InvPlmn, sizeof rri.SPlmn); }
    }
    std::memcpy(rri.UPlmn, rri.SPlmn, sizeof rri.UPlmn);
    Search();
    rri.HPlmnFlag = FALSE;
    return rri_PTo(RRI_PWCS);
}

extern "C" u8 rri_TrsnUpdateMsRACap(void)
{
    (void)rr_UpdateMsRACap();
    return 0;
}

extern "C" u8 rri_TrsnStopReq(void) { return Stop(); }

extern "C" u8 rri_TrsnPlmnFound(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rri_Data_t& rri = ctx.Rri;
    PlmnFound found{};
    if (!Body(found)) { return 0; }
    rri.ScanBa = FALSE;
    const u8* plmn = found.Lai;
    // A different PLMN counts only in limited service or when any PLMN was searched.
    if (!rri_PlmnCmp(plmn, rri.SPlmn) && !rri.LtdSvc && !rri_InvalidPlmn(rri.SPlmn)) {
        sxs_fprintf(RR_TRC_IDLE, "RR: PLMN %02x %02x %02x found, another searched: ignored", plmn[0], plmn[1], plmn[2]);
        return 0;
    }
    const bool laForbidden = rri_GiveFLaiPtr(found.Lai) != nullptr;
    const bool plmnForbidden = rri_GiveFPlmnPtr(plmn) != nullptr;
    // The PLMN is fine but this location area is not, so the cell is rejected and the search
    // continues. With AnyLai set the cell is taken, for limited service.
    if (laForbidden && !plmnForbidden && !rri.AnyLai && !rri.LtdSvc) {
        ToCell(&rr_OPlmnRejectIndEvt);
        return rri_PTo(RRI_PWCS);
    }
    rri.NoSvceSearchCount = 0;
    // Normal service needs a SIM and an area that is not forbidden. A forbidden PLMN is ruled out
    // in automatic mode only, so a user may still try one by hand.
    if (ctx.SimPresent && !rri.LtdSvc && ((!plmnForbidden && !Manual()) || Manual()) && !laForbidden) {
        if (TestSim() && rri_GiveFLaiRegProPtr(found.Lai) != nullptr) {
            ToCell(&rr_OPlmnAcceptIndEvt);
            rri_SendNasInfo(RR_SERV_LIMITED, RR_NAS_UPD_MM);
            PSClean(true);
            return rri_PTo(RRI_PLTD);
        }
        rri_SendNasInfo(RR_SERV_NORMAL, found.NasUpdType);
        return rri_PTo(RRI_PCAMP);
    }
    ToCell(&rr_OPlmnAcceptIndEvt);
    rri_SendNasInfo(RR_SERV_LIMITED, RR_NAS_UPD_MM);
    rri_SendApiReg(kCsLimited);
    PSClean(true);
    // The timer leads to scans for a PLMN with normal service, which are pointless without a SIM.
    if (ctx.SimPresent) { rr_StartLTDTimer(); }
    if (rri.CalibMode) { return Stop(); }
    return rri_PTo(RRI_PLTD);
}

extern "C" u8 rri_TrsnPlmnNotFound(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rri_Data_t& rri = ctx.Rri;
    u8 plmn[3];
    if (!Body(plmn)) { return 0; }
    // Set before the comparison, so even an answer that is then ignored lets NextOrNoSvce use the
    // work list.
    rri.APlmnQReady = TRUE;
    if (!rri_PlmnCmp(plmn, rri.SPlmn)) {
        sxs_fprintf(RR_TRC_IDLE, "RR: PLMN %02x %02x %02x not found, another searched: ignored", plmn[0], plmn[1], plmn[2]);
        return 0;
    }
    // A locked search without a SIM does not move to other PLMNs: it waits five seconds in PNULL,
    // then rri_TrsnLocationLockExp searches the same one again.
    if (rri.LocationLock && !ctx.SimPresent) {
        rr_StartTimer(kLocationLockPeriod, RR_LOCATION_LOCK_TIM_EXP, nullptr, TRUE, RR_TASK_MBX);
        return rri_PTo(RRI_PNULL);
    }
    // The user's PLMN is not there, and another one found from here on gives limited service only.
    if (Manual()) { rri.LtdSvc = TRUE; }
    // After a loss in which rri_TrsnPlmnLost set ScanBa, the first failure restarts the search
    // once. The flag is cleared beforehand, so a second failure moves on.
    if (rri.ScanBa) {
        rri.ScanBa = FALSE;
        ToCell(&rr_OPlmnInitReqEvt);
        return Restart();
    }
    const u8 next = NextOrNoSvce();
    // The mask removes the retrieve flag that rri_PTo adds. Stop then also cancels the timer
    // GoNoSvce has just started.
    if (rri.CalibMode && (next & FSM_STATE_MASK) == RRI_PNSVC) { return Stop(); }
    return next;
}

extern "C" u8 rri_TrsnNSvcTimExp(void) { return Restart(); }

extern "C" u8 rri_TrsnPlmnLost(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rri_Data_t& rri = ctx.Rri;
    if ((rri.PSelProc & RRI_PROC_LIST) != 0) { rri_SendListAbort(1); }
    rri.ScanBa = rri.CurrNwState == 1;
    if (rri.LocationLock && !ctx.SimPresent) {
        Search();
        return rri_PTo(RRI_PWCS);
    }
    return Restart();
}

extern "C" u8 rri_TrsnLocationLockExp(void)
{
    Search();
    return rri_PTo(RRI_PWCS);
}

extern "C" u8 rri_TrsnSelMode(void)
{
    u8 mode = 0;
    // The mode is only stored and takes effect at the next decision; a short message keeps the old
    // one.
    if (Body(mode)) { pRRCtx->Rri.PlmnSelMode = mode; }
    return 0;
}

extern "C" u8 rri_TrsnDetectMBS(void)
{
    u8 on = 0;
    if (Body(on)) { pRRCtx->Rri.bDetectMBS = on; }
    return 0;
}

extern "C" u8 rri_TrsnPNULL_SimOpenInd(void)
{
    rri_SaveSimOpenInd();
    pRRCtx->SimOpened = TRUE;
    return 0;
}

extern "C" u8 rri_TrsnPSimOpenInd(void)
{
    (void)rri_TrsnPNULL_SimOpenInd();
    rri_StartSimRead();
    return 0;
}

extern "C" u8 rri_TrsnPSimClosedInd(void)
{
    rr_Data_t& ctx = *pRRCtx;
    // A close without an open SIM is ignored, so NAS and the API are not told twice.
    if (!ctx.SimOpened) { return 0; }
    ctx.SimOpened = FALSE;
    ctx.SimPresent = FALSE;
    ctx.Rri.LtdSvc = TRUE;
    rri_SendNasInfo(RR_SERV_LIMITED, RR_NAS_UPD_MM);
    rri_SendApiReg(kCsLimited);
    return 0;
}

extern "C" u8 rri_TrsnPNULL_SimClosedInd(void)
{
    pRRCtx->SimOpened = FALSE;
    return 0;
}
