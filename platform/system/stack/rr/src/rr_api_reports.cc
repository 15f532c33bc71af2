// The reports to the stack interface task: the list of networks (or of cells) found, the abort
// of such a list, and the registration status of both domains with the serving cell's identity.
#include "rr_api_reports.h"

#include <algorithm>
#include <cstring>

#include "l1_ctx.h"
#include "rr_aplmn.h"
#include "rr_cell.h"
#include "rr_ctx.h"
#include "rr_evt.h"
#include "rr_heap.h"
#include "rr_plmn.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "sxr_queu.h"

namespace {

constexpr u8 kPlmnOctets = 3;
constexpr u8 kRestrForbidden = 0x01;
constexpr u8 kRestrGprs = 0x80;
constexpr u8 kRestrNoGprs = 0x40;
constexpr u8 kCsNormalService = 1;
constexpr u8 kPsCauseNotAttached = 20;
constexpr u8 kCellCountMax = 255;   // AdjCellNb is one octet

rri_Data_t& Rri() { return pRRCtx->Rri; }

// Every record of the available list, in the order found.
template <typename F>
void ForEachAPlmn(F f)
{
    // The walk uses the queue's own read position, reset below and moved on by sxr_QueueGetCur,
    // for a count taken once here. A callback must therefore neither change this queue nor move
    // its position.
    const u8 queue = Rri().APlmnQ;
    const u16 listed = sxr_QueueGetLoad(queue);
    sxr_QueueSetCurPos(0, 0, queue);
    for (u16 i = 0; i < listed; ++i) { f(*static_cast<rr_APlmn_t*>(sxr_QueueGetCur(0, queue))); }
}

// Leaves the cell-list mode; true when it was on.
bool LeaveCellListMode()
{
    rri_Data_t& rri = Rri();
    if (!rri.bCellList) { return false; }
    rri.bCellList = FALSE;
    // The hold on deep sleep is lifted only when bSetNoSleep records one for this context;
    // otherwise rr_NoDeepSleep is left as it stands.
    if (rri.bSetNoSleep) {
        rri.bSetNoSleep = FALSE;
        rr_NoDeepSleep = FALSE;
    }
    return true;
}

void SendNwList(const api_NwListInd_t& list) { rr_SendBody(&rr_apiNwListIndEvt, &list, sizeof list, RR_API_MBX); }

// The serving PLMN differs from the HPLMN, both China Mobile networks counting as one.
bool Roaming(const u8* servingPlmn)
{
    const u8* home = Rri().HPlmn;
    if (rri_PlmnCmp(servingPlmn, home)) { return false; }
    return !(rri_IsChinaMobile(servingPlmn) && rri_IsChinaMobile(home));
}

bool HomeIsEquivalent()
{
    const rri_Data_t& rri = Rri();
    // EqualPlmnSize counts octets and is limited to the array before the division, so 15 octets
    // give 5 entries and an incomplete last entry is ignored.
    const u8 entries = static_cast<u8>(std::min<size_t>(rri.EqualPlmnSize, sizeof rri.EqualPlmn) / kPlmnOctets);
    return rri_FindPlmn(rri.HPlmn, rri.EqualPlmn, entries) != 255;
}

// The serving cell's area identity, or NULL.
const u8* ServingLai()
{
    const rr_Cell_t* cell = pRRCtx->MainCell;
    return cell != nullptr && cell->ReselP != nullptr ? cell->ReselP->Lai : nullptr;
}

}  // namespace

// Walks the list twice, first to size the array and then to fill it. The message carries only a
// pointer to the array, so ownership passes to the receiver with it. With no cells, or no memory
// for the array, the report still goes out with a null pointer and a count of 0.
extern "C" void rri_SendCellList(void)
{
    // Up to 20 cells of each PLMN: more than one octet counts when many PLMNs were found.
    u16 total = 0;
    ForEachAPlmn([&](const rr_APlmn_t& p) { total = static_cast<u16>(total + std::min<u16>(p.ARssiNb, RR_APLMN_CELLS)); });
    api_CellInfoInd_t ind{};
    // Thirteen PLMNs with 20 cells each make 260, which is cut to 255 here. The reduced total
    // sizes the allocation and also stops the filling loop, so the two must stay the same value.
    if (total > kCellCountMax) {
        sxs_fprintf(RR_TRC_IDLE, "RR: %u cells found, the first %u reported", total, kCellCountMax);
        total = kCellCountMax;
    }
    if (total != 0) { ind.AdjCellElem = rr_Alloc<api_AdjCellElem_t>(sizeof(api_AdjCellElem_t) * total); }
    if (ind.AdjCellElem != nullptr) {
        std::memset(ind.AdjCellElem, 0, sizeof(api_AdjCellElem_t) * total);
        ForEachAPlmn([&](const rr_APlmn_t& p) {
            for (u16 i = 0; i < std::min<u16>(p.ARssiNb, RR_APLMN_CELLS) && ind.AdjCellNb < total; ++i) {
                const ArfRssi_Aplmn_t& c = p.ARssiL[i];
                api_AdjCellElem_t& e = ind.AdjCellElem[ind.AdjCellNb++];
                e.Arfcn = c.Arfcn;
                e.CellId[0] = static_cast<u8>(c.CellId[0]);
                e.CellId[1] = static_cast<u8>(c.CellId[1]);
                e.Rla = static_cast<u8>(c.Rssi);
                e.Bsic = c.Bsic;
                e.BcchDec = 1;
                std::memcpy(e.Lai, c.Lai, sizeof e.Lai);
                sxs_fprintf(RR_TRC_IDLE, "RR: cell ARFCN 0x%x BSIC %u level %u", e.Arfcn, e.Bsic, e.Rla);
            }
        });
    }
    if (!rr_PrepMsg(&rr_apiCellListReportIndEvt, 0)) {
        rr_Free(ind.AdjCellElem);   // nobody would own it
        return;
    }
    std::memcpy(rr_OutBody(), &ind, sizeof ind);
    rr_SendMsg(RR_API_MBX);
}

extern "C" void rri_SendAPlmnList(void)
{
    if (LeaveCellListMode()) {
        rri_SendCellList();
        return;
    }
    rri_Data_t& rri = Rri();
    if (!rri.WPlmnMade) {
        rr_Free(rri.WPlmnL);
        // The count is cleared before the allocation, so that a failure leaves an empty list and
        // the loop below never reads through a null WPlmnL.
        rri.WPlmnNb = 0;
        // One slot more than the listed networks, since the HPLMN is handed to rri_MakeWPlmnL as
        // well: 4 records give room for 5 PLMNs, 15 octets.
        rri.WPlmnL = rr_Alloc<u8>(kPlmnOctets * (sxr_QueueGetLoad(rri.APlmnQ) + 1u));
        if (rri.WPlmnL != nullptr) { rri.WPlmnNb = rri_MakeWPlmnL(rri.HPlmn, nullptr, rri.WPlmnL); }
    }
    api_NwListInd_t list{};
    list.PlmnNb = std::min<u8>(rri.WPlmnNb, API_NW_LIST_MAX);
    for (u8 i = 0; i < list.PlmnNb; ++i) {
        const u8* plmn = rri.WPlmnL + kPlmnOctets * i;
        std::memcpy(list.PlmnL + kPlmnOctets * i, plmn, kPlmnOctets);
        // Exactly one of the two GPRS bits ends up set, next to the forbidden bit. A forbidden
        // network with a GPRS cell gives 0x81, a forbidden one without gives 0x41, and an allowed
        // one without, or with no record in the available list, gives 0x40.
        u8 restr = rri_GiveFPlmnPtr(plmn) != nullptr ? kRestrForbidden : 0;
        if (const rr_APlmn_t* p = rri_GiveAPlmnPtr(plmn)) {
            for (u16 c = 0; c < std::min<u16>(p->ARssiNb, RR_APLMN_CELLS); ++c) {
                if (p->ARssiL[c].GprsInd) { restr |= kRestrGprs; }
            }
        }
        if ((restr & kRestrGprs) == 0) { restr |= kRestrNoGprs; }
        list.Restr[i] = restr;
    }
    SendNwList(list);
}

// Answers with a network list of zero entries, but a pending cell-list request still gets its cell
// report instead.
extern "C" void rri_Send0PlmnList(void)
{
    if (LeaveCellListMode()) {
        rri_SendCellList();
        return;
    }
    SendNwList(api_NwListInd_t{});
}

extern "C" void rri_SendListAbort(u8 Cause)
{
    SpeedupNearList = 0;
    const api_NwListAbortInd_t abort{Cause};
    // Leaving the mode clears it, so the result must be taken once: it selects which of the two
    // abort messages answers the request.
    if (LeaveCellListMode()) {
        rr_SendBody(&rr_apiCellListAbortIndEvt, &abort, sizeof abort, RR_API_MBX);
    } else {
        rr_SendBody(&rr_apiNwListAbortIndEvt, &abort, sizeof abort, RR_API_MBX);
    }
}

extern "C" void rri_SendApiReg(u8 Status)
{
    rri_Data_t& rri = Rri();
    api_NwCsRegStatusInd_t ind{};
    ind.Status = Status;
    // A refusal stands until the stack registers: searching again is no new outcome.
    if (Status == kCsNormalService) { rri.CsRefusal = 0; }
    // Read after the reset above, so normal service reports cause 0 while any other status repeats
    // the stored refusal.
    ind.Cause = rri.CsRefusal;
    rri.CurrNwState = Status;
    if (pRRCtx->MainCell != nullptr) {
        if (const u8* lai = ServingLai()) { std::memcpy(ind.LAI, lai, sizeof ind.LAI); }
        std::memcpy(ind.CellId, pRRCtx->MainCell->CellId, sizeof ind.CellId);
        // An HPLMN found in the equivalent list cancels roaming. For any status but normal service
        // the field keeps its initial 0.
        if (Status == kCsNormalService) { ind.Roaming = Roaming(ind.LAI) && !HomeIsEquivalent(); }
    }
    rr_SendBody(&rr_apiNwCsRegStaIndEvt, &ind, sizeof ind, RR_API_MBX);
    // Normal service saves the monitored carriers unless bLockArf is set, and leaves the packet
    // status to its own report. Any other status also reports the packet domain as status 0 with
    // the not-attached cause, except in CalibMode.
    if (Status == kCsNormalService) {
        if (!pRRCtx->bLockArf) { rri_StoreBaLToCsw(); }
    } else if (!rri.CalibMode) {
        rri_SendApiPsReg(0, kPsCauseNotAttached);
    }
}

extern "C" void rri_SendApiPsReg(u8 Status, u8 Cause)
{
    api_NwPsRegStatusInd_t ind{};
    ind.Status = Status;
    ind.Cause = Cause;
    const rr_Cell_t* cell = pRRCtx->MainCell;
    if (cell != nullptr) {
        // The first five octets are the area identity and the sixth, filled below, is the routing
        // area code; whatever the cell record lacks stays 0.
        if (const u8* lai = ServingLai()) { std::memcpy(ind.RAI, lai, 5); }
        if (cell->ServP != nullptr) { ind.RAI[5] = static_cast<u8>(cell->ServP->Rac); }
        std::memcpy(ind.CellId, cell->CellId, sizeof ind.CellId);
        // Compared for every status here, and without consulting the equivalent PLMNs, unlike in
        // rri_SendApiReg.
        ind.Roaming = Roaming(ind.RAI);
        ind.NwType = 1;
    }
    rr_SendBody(&rr_apiNwPsRegStaIndEvt, &ind, sizeof ind, RR_API_MBX);
}

extern "C" void rri_StoreBaLToCsw(void)
{
    rri_Data_t& rri = Rri();
    const l1_MonitorReq_t& mon = rri.L1MonitorReqSav;
    // A list too long for the store is not cut: the previously stored carriers and band stay and
    // no indication is sent.
    if (mon.MonNb > RR_STORE_LIST_ARFCNS) { return; }
    rri.StoredNb = mon.MonNb;
    std::copy_n(mon.ArfcnL, mon.MonNb, rri.StoredL);
    rri.StoredBand = pRRCtx->BandList;
    rr_NwStoreListInd_t ind{};
    // The PLMN stays all 0xFF when the serving cell has no area identity yet.
    std::memset(ind.Plmn, 0xFF, sizeof ind.Plmn);
    if (const u8* lai = ServingLai()) { std::memcpy(ind.Plmn, lai, sizeof ind.Plmn); }
    ind.Count = mon.MonNb;
    std::copy_n(mon.ArfcnL, mon.MonNb, ind.ArfcnL);
    // The next start reads the band of the first carrier from bit 15: 512..810 is PCS or DCS.
    if (ind.Count > 0 && (pRRCtx->BandList & RR_BAND_1900) != 0) { ind.ArfcnL[0] |= 0x8000u; }
    rr_SendBody(&rr_apiNwStoreListInd, &ind, sizeof ind, RR_API_MBX);
}
