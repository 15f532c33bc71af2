// The PLMN machine follows the outcome of location and routing area updating reported by MM,
// keeps the forbidden lists and the equivalent PLMNs, and steps aside while a connection exists.
#include <algorithm>
#include <cstring>

#include "itf_mm.h"
#include "rr_aplmn.h"
#include "rr_api_reports.h"
#include "rr_evt.h"
#include "rr_nas.h"
#include "rr_plmn.h"
#include "rr_plmn_internal.h"
#include "rr_rrd.h"
#include "rr_sim_read.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace {

using namespace rri_p;

// Timer ticks in one second. The six-minute unit below is 360 * 16384 = 5898240 ticks, so a
// product with HPlmnDur fits 32 bits up to a value of 728.
constexpr u32 kSecond = 16384;
constexpr u32 kHPlmnFirstPeriod = 120 * kSecond;
constexpr u32 kHPlmnUnit = 360 * kSecond;   // HPlmnDur counts 6 minutes
constexpr u32 kHPlmnAfterConnection = 10 * kSecond;
constexpr u32 kNoTimer = 0xFFFFFFFFu;   // rr_ExistTimer: the timer does not run
constexpr u8 kCsNormal = 1;
constexpr u8 kCsLimited = 2;

// Updating status codes.
enum : u8 {
    // The numeric order matters: NoteRefusal compares against kLuSimInvalid, and rri_TrsnLocUpSta
    // takes whatever lies above kLuLaNotAllowedTest as unknown. Routing area results use 10 and
    // 11, outside the location range.
    kLuUpdated = 0,
    kLuNotUpdated = 1,
    kLuSimInvalid = 2,
    kLuAttemptsExhausted = 3,
    kLuPlmnNotAllowed = 4,
    kLuRoamingNotAllowed = 5,
    kLuLaNotAllowed = 6,
    kLuNoSuitableCells = 7,
    kLuLaNotAllowedTest = 8,
    kRaUpdated = 10,
    kRaNotUpdated = 11,
};
constexpr u8 kPsAttached = 1;
constexpr u8 kPsNotUpdated = 4;
constexpr u8 kPsNoCause = 255;

bool TestSim() { return mm_CheckTestSim(pRRCtx->SimIndex); }

// Fetches the message body for the four updating handlers, which give up with 0 when this returns
// false. The equivalent PLMNs are replaced here, before the status is looked at, so a refusal can
// change them too.
bool ReadStatus(rr_LocUpSta_t& sta)
{
    if (!Body(sta)) { return false; }
    rri_Data_t& rri = Rri();
    if (sta.EqPlmnChange != 0) {
        // The size counts bytes, as the copy below shows, and is cut to what the list can hold. A
        // change that comes with size 0 empties the list and leaves it filled with 0xFF.
        rri.EqualPlmnSize = std::min<u8>(sta.EqPlmnListSize, RR_EQ_PLMN_LIST_MAX);
        std::memset(rri.EqualPlmn, 0xFF, sizeof rri.EqualPlmn);
        std::memcpy(rri.EqualPlmn, sta.EqPlmnList, rri.EqualPlmnSize);
    }
    return true;
}

// A refused update's cause, reported with the CS status until the stack registers.
void NoteRefusal(const rr_LocUpSta_t& sta)
{
    // Exhausted attempts are left out although their code lies within the refusal range, so an
    // earlier cause survives them. A cause of 0 never overwrites a stored one either.
    if (sta.Cause != 0 && sta.Status >= kLuSimInvalid && sta.Status != kLuAttemptsExhausted) { Rri().CsRefusal = sta.Cause; }
}

void Forbid(const u8* plmn)
{
    // A PLMN already in the list costs no file write. The second lookup below makes sure that the
    // insertion took effect before the file is updated.
    if (rri_GiveFPlmnPtr(plmn) != nullptr) { return; }
    rri_InsFPlmn(plmn);
    if (rri_GiveFPlmnPtr(plmn) != nullptr) { rri_UpdFPlmnFile(); }
}

// Limited service in the PLMN: only emergency calls.
u8 Limited()
{
    // The accept event goes to the cell side for limited service as well, because the mobile stays
    // on the cell it has found. Callers set LtdSvc or clear SimPresent first, and
    // rri_TrsnPlmnEndCo later reads both to choose between PCAMP and PLTD.
    ToCell(&rr_OPlmnAcceptIndEvt);
    rri_SendApiReg(kCsLimited);
    PSClean(true);
    return rri_PTo(RRI_PLTD);
}

// Common end of a successful update: reports normal service, lifts the limits, takes the PLMN off
// the forbidden list and records it as the last registered one. The argument is a location area
// identity, of which the PLMN functions use the leading part.
u8 Registered(const u8* servingPlmn)
{
    rri_Data_t& rri = Rri();
    ToCell(&rr_OPlmnAcceptIndEvt);
    rri_SendApiReg(kCsNormal);
    PSClean(true);
    rri.LtdSvc = FALSE;
    rri.AnyLai = FALSE;
    if (rri_GiveFPlmnPtr(servingPlmn) != nullptr) {
        rri_RmvFPlmn(servingPlmn);
        rri_UpdFPlmnFile();
    }
    std::memmove(rri.LRPlmn, servingPlmn, sizeof rri.LRPlmn);
    // The periodic look for the home PLMN runs only away from home, in automatic mode and with a
    // nonzero period. A timer already running is left alone, otherwise every periodic update would
    // push the scan further away.
    if (!rri_PlmnCmp(servingPlmn, rri.HPlmn) && rri.HPlmnDur != 0 && !Manual() && rr_ExistTimer(RR_HPLMN_TIM_EXP) == kNoTimer) {
        u32 period = kHPlmnFirstPeriod;
        // The first wait is 120 seconds and later ones follow HPlmnDur. With HPlmnDur at 5, the
        // first timer runs two minutes and the next 5 * 6 = 30 minutes.
        if (rri.HPlmnFlag) {
            period = rri.HPlmnDur * kHPlmnUnit;
        } else {
            rri.HPlmnFlag = TRUE;
        }
        rr_StartTimer(period, RR_HPLMN_TIM_EXP, nullptr, TRUE, RR_TASK_MBX);
    }
    rri.LtdSvceSearchCount = 0;
    return rri_PTo(RRI_PCAMP);
}

// Roaming or this location area refused: another PLMN, or this one again outside the area.
u8 AreaRefused()
{
    rri_Data_t& rri = Rri();
    // The same PLMN is worth another search only if it is the home PLMN or the last registered
    // one. For any other, the selection moves on. The caller has already put the refused area in
    // the forbidden list.
    if (!rri_PlmnCmp(rri.SPlmn, rri.HPlmn) && !rri_PlmnCmp(rri.SPlmn, rri.LRPlmn)) { return NextOrNoSvce(); }
    InvalidateLists();
    rri.LtdSvc = !pRRCtx->SimPresent;
    Search();
    return rri_PTo(RRI_PWCS);
}

// The cells of the searched PLMN are not tried again in this scan.
void DropSearchedCells()
{
    rr_APlmn_t* p = rri_GiveAPlmnPtr(Rri().SPlmn);
    // rri_ReOrderARssi copies this many cells into the walk, so a zero leaves it nothing to try. A
    // PLMN without a record needs no change.
    if (p != nullptr) { p->ARssiNb = 0; }
}

}  // namespace

// Decides what an updating result means while camped. A case that returns 0 requests no new state,
// and one that breaks out of the switch ends in limited service with LtdSvc set. In manual mode
// most refusals take that second way, since the machine does not choose another PLMN by itself.
extern "C" u8 rri_TrsnLocUpSta(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rri_Data_t& rri = ctx.Rri;
    rr_LocUpSta_t sta{};
    if (!ReadStatus(sta)) { return 0; }
    // Codes above 8 have no case below. They are logged and the machine goes to PCAMP without a
    // registration report.
    if (sta.Status > kLuLaNotAllowedTest) {
        sxs_Raise(RR_TRC_ERR, "RR: updating status %u unknown, taken as camped", sta.Status);
        return rri_PTo(RRI_PCAMP);
    }
    const u8* lai = ServingLai(sta.Lai);
    // Tells whether the result concerns the area the mobile is in now. A refusal on status 5, 6 or
    // 7 for an area already left is dropped.
    const bool servingArea = rri_LaiCmp(sta.Lai, lai);
    const u8 state = rri_PFsm[ctx.SimIndex].CurState & FSM_STATE_MASK;
    NoteRefusal(sta);
    switch (sta.Status) {
    case kLuUpdated:
        // In automatic mode with an ordinary SIM, success reported in PLTD does not lift limited
        // service. A test SIM or manual mode does accept it there.
        if (TestSim() || state != RRI_PLTD || Manual()) { return Registered(lai); }
        return 0;
    case kLuNotUpdated:
        // A test SIM counts as registered even though the update did not succeed. With other SIMs
        // the state stays as it is.
        return TestSim() ? Registered(lai) : 0;
    case kLuSimInvalid:
        ctx.SimPresent = FALSE;
        return Limited();
    case kLuAttemptsExhausted:
        // With a test SIM exhausted attempts change nothing, so this check stands before the
        // manual one, which would lead to limited service.
        if (TestSim()) { return 0; }
        if (Manual()) { break; }
        DropSearchedCells();
        return NextOrNoSvce();
    case kLuPlmnNotAllowed:
        // The PLMN becomes forbidden in manual mode too, hence the call before the mode is
        // checked.
        Forbid(lai);
        if (Manual()) { break; }
        return NextOrNoSvce();
    case kLuRoamingNotAllowed:
    case kLuLaNotAllowed:
        if (!servingArea) { return 0; }
        rri_InsFLai(lai);
        if (Manual()) { break; }
        return AreaRefused();
    case kLuNoSuitableCells:
        if (!servingArea) { return 0; }
        rri_InsFLai(lai);
        // The cell side is told of a rejection, not an acceptance, and the machine goes back to
        // searching in both selection modes without reporting limited service.
        ToCell(&rr_OPlmnRejectIndEvt);
        return rri_PTo(RRI_PWCS);
    // Only status 8 arrives here, since 0 to 7 have cases of their own and higher codes returned
    // above. It ends in limited service in either mode.
    default:
        break;
    }
    rri.LtdSvc = TRUE;
    return Limited();
}

// Notes a refusal while the connection still runs, so that rri_TrsnPlmnEndCo already finds the
// area or PLMN forbidden when it picks the next state. The full handling is left to the camped
// handler, which gets the saved message.
extern "C" u8 rri_TrsnLocUpStaConn(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rr_LocUpSta_t sta{};
    if (!ReadStatus(sta)) { return 0; }
    const u8* lai = ServingLai(sta.Lai);
    // Also when the outcome is not handled again (the cell lost at the connection's end).
    NoteRefusal(sta);
    switch (sta.Status) {
    case kLuSimInvalid: ctx.SimPresent = FALSE; break;
    // A refused PLMN falls through so that its current area is forbidden as well: one status fills
    // both lists.
    case kLuPlmnNotAllowed: Forbid(lai); [[fallthrough]];
    case kLuRoamingNotAllowed:
    case kLuLaNotAllowed:
    case kLuNoSuitableCells: rri_InsFLai(lai); break;
    case kLuLaNotAllowedTest: rri_InsFLaiRegPro(lai); break;
    default: break;
    }
    // Handled again once the connection has ended.
    return rr_TrsnSaveMsg();
}

// Packet service results change the attach flag and the report, never the PLMN state, so every
// path returns 0.
extern "C" u8 rri_TrsnRaUpdSta(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rr_LocUpSta_t sta{};
    if (!ReadStatus(sta)) { return 0; }
    if (sta.Status == kRaUpdated) {
        ctx.GprsAttached = TRUE;
        rri_SendApiPsReg(kPsAttached, kPsNoCause);
    } else if (sta.Status == kRaNotUpdated) {
        // A failed update does not clear GprsAttached, unlike the refusals below.
        rri_SendApiPsReg(kPsNotUpdated, kPsNoCause);
    } else {
        ctx.GprsAttached = FALSE;
        // Any other status is passed on as the cause, with packet registration state 0.
        rri_SendApiPsReg(0, sta.Status);
    }
    return 0;
}

extern "C" u8 rri_TrsnRaUpdStaConn(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rr_LocUpSta_t sta{};
    if (!ReadStatus(sta)) { return 0; }
    if (sta.Status == kRaUpdated) {
        // The attach flag cannot wait for the connection to end: StartNcMeasurement in rr_psi.cc
        // reads it during packet transfer. Refusals and failures are only saved here.
        ctx.GprsAttached = TRUE;
        if (!TestSim()) { rri_SendApiPsReg(kPsAttached, kPsNoCause); }
    }
    return rr_TrsnSaveMsg();
}

extern "C" u8 rri_TrsnPsCon(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rri_Data_t& rri = ctx.Rri;
    rr_L1ConInd_t ind{};
    if (!Body(ind)) { return 0; }
    // The layer 1 state is recorded for every indication, even one that leads to no transition.
    ctx.L1ConnState = ind.ConnState;
    if (ind.ConnState != RR_L1_DEDICATED && ind.ConnState != RR_L1_PACKET_TRANSFER) { return 0; }
    if ((rri.PSelProc & RRI_PROC_LIST) != 0) { rri_SendListAbort(1); }
    // A home PLMN scan cut off by the connection is tried again ten seconds later. If the timer
    // runs out while still connected, kConn saves the event. Both tests must come before PSelProc
    // is cleared.
    if ((rri.PSelProc & RRI_PROC_HPLMN) != 0) {
        rr_StartTimer(kHPlmnAfterConnection, RR_HPLMN_TIM_EXP, nullptr, TRUE, RR_TASK_MBX);
    }
    rri.PSelProc = 0;
    return rri_PTo(RRI_PCONN);
}

// Chooses the service after a connection from what was recorded during it: SIM state, limited
// service flag and forbidden lists.
extern "C" u8 rri_TrsnPlmnEndCo(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rri_Data_t& rri = ctx.Rri;
    PlmnFound found{};
    if (!Body(found)) { return 0; }
    const bool laForbidden = rri_GiveFLaiPtr(found.Lai) != nullptr;
    const bool plmnForbidden = rri_GiveFPlmnPtr(found.Lai) != nullptr;
    // In short, manual mode ignores the forbidden PLMN list but not the forbidden area list. A
    // forbidden PLMN in a permitted area thus gives normal service in manual mode and limited
    // service in automatic mode.
    if (ctx.SimPresent && !rri.LtdSvc && ((!plmnForbidden && !Manual()) || Manual()) && !laForbidden) {
        // With a test SIM, an area put aside by status 8 gives limited service although it is
        // absent from the ordinary list.
        if (TestSim() && rri_GiveFLaiRegProPtr(found.Lai) != nullptr) {
            rri_SendNasInfo(RR_SERV_LIMITED, RR_NAS_UPD_MM);
            return rri_PTo(RRI_PLTD);
        }
        rri_SendNasInfo(RR_SERV_NORMAL, found.NasUpdType);
        return rri_PTo(RRI_PCAMP);
    }
    rri_SendNasInfo(RR_SERV_LIMITED, RR_NAS_UPD_MM);
    // Without a SIM, or in manual mode, no timer is started to leave limited service.
    if (ctx.SimPresent && !Manual()) { rr_StartLTDTimer(); }
    return rri_PTo(RRI_PLTD);
}
