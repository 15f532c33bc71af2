// The cell machine's search: the power scan of the candidates, the walk through them one
// synchronisation at a time, the verification of the candidate's system information and the
// first camping; the power scans the stack interface asks for while stopped.
#include <algorithm>
#include <cstring>

#include "itf_mm.h"
#include "rr_aplmn.h"
#include "rr_ba.h"
#include "rr_cell_fsm_internal.h"
#include "rr_heap.h"
#include "rr_l1_cfg.h"
#include "rr_rrd.h"
#include "rr_task_internal.h"
#include "rr_classmark.h"
#include "rr_frq.h"
#include "rr_evt.h"
#include "rr_heap.h"
#include "rr_psi.h"
#include "rr_plmn.h"
#include "rr_si.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "sxr_mem.h"
#include "sxr_tim.h"

namespace rri_c {

// Runs the first search for a cell. rri_TrsnPlmnSearch builds a carrier list and asks for its
// levels, rri_TrsnStartSelection stores and orders the answer, and rri_TrsnDoSearch then has layer
// 1 synchronise on one candidate at a time. rri_TrsnSynchrFound and rri_TrsnSelecVerify either let
// a candidate advance towards camping or call the search again for the next one. The handlers
// share the list, its index and the low-cell flags in Rri(), and the serving record in
// Ctx().MainCell. They return the next state, or 0 to name none. A second, shorter path serves
// power scans requested in the null state.
bool TestSim() { return mm_CheckTestSim(Ctx().SimIndex); }

bool OtherSimBusy()
{
    // The exclusive-or turns index 0 into 1 and 1 into 0, so this reads the other SIM's context.
    const u32 other = Ctx().SimIndex ^ 1u;
    if (Rri().CalibMode) { return false; }
    return rr_Data[other].L1ConnState != RR_L1_NOT_CONNECTED || sxs_ExistTimer(sxs_TimerIdForSim(RR_NONDRX_EXP, other)) != kRriNoTimer;
}

bool LacksWantedGprs(const rr_Cell_t& Cell)
{
    const rr_Data_t& ctx = Ctx();
    // Bit 0 of GprsStatus clear counts as no GPRS. A carrier lock, a test SIM or an absent SIM
    // switches the demand off, so the cell is then judged without it.
    return ctx.GprsWanted && Cell.ReselP != nullptr && (Cell.ReselP->GprsStatus & 0x01) == 0 && ctx.bLockArf == 0 &&
           !TestSim() && ctx.SimPresent;
}

void SendPlmnNotFound() { rr_SendBody(&rr_OPlmnNotFoundIndEvt, Rri().CSPlmn, sizeof Rri().CSPlmn, RR_TASK_MBX); }

void SendPlmnLost()
{
    if (rr_PrepMsg(&rr_OPlmnLostIndEvt, 0)) { rr_SendMsg(RR_TASK_MBX); }
}

void SendL1Init(u8 Bands)
{
    l1_InitReq_t req{};
    req.BandMap = Bands;
    // Calibration forces 2 and does not call rri_ResetXcv at all; otherwise the value is 1 or 0 by
    // what that call returns.
    req.TotalInit = Rri().CalibMode ? 2 : static_cast<u8>(rri_ResetXcv() ? 1 : 0);
    (void)rr_SendL1Req(L1_INIT_REQ, &req, sizeof req);
}

void SendL1InitRule() { SendL1Init(Ctx().BandList); }

void DropSavedPaging()
{
    rri_Data_t& rri = Rri();
    if (rri.PagMsg != nullptr) {
        // The free takes the address of a pointer, so it gets a local copy. The field is cleared
        // below, which lets a second call find nothing to free.
        void* msg = rri.PagMsg;
        _sxr_HFree(&msg);
    }
    rri.PagMsg = nullptr;
    rri.PagSaved = FALSE;
}

void TakeCell(rr_Cell_t& Cell)
{
    Cell.ServP->FreshSi = TRUE;
    // The timer argument is the carrier number itself cast to a pointer, so it must be cast back
    // and not dereferenced, and it stays usable after the record is freed.
    rr_StartTimer(RR_FRESH_SI_PERIOD, RR_FRESH_SI_EXP, reinterpret_cast<void*>(static_cast<uintptr_t>(Cell.Arfcn)),
                  TRUE, RR_MBX);
    rri_GoIdle(&Cell, 0, FALSE);
}

void ReportFound(rr_Cell_t& Cell)
{
    // The classmark is updated for this carrier before the found report goes out.
    rr_UpdateMsCm2(Cell.Arfcn);
    rri_SndPlmnFound();
}

void NcMeasIfDue(rr_Cell_t& Cell)
{
    const rr_Data_t& ctx = Ctx();
    if ((ctx.L1ConnState == RR_L1_PACKET_TRANSFER || ctx.MmReadySt) && ctx.GprsAttached && (Cell.Status & RR_CELL_NC_MEAS_INFO) != 0) {
        rri_SendNcMonReq(Cell.ServP->NcOrder != 0);
    }
}

void StaleSi(rr_Cell_t& Cell)
{
    Cell.ServP->MmAcked = FALSE;
    rri_SetSiNotFresh(&Cell);
    rri_CleanGprsCell(&Cell);
}

u8 Reinit()
{
    SendL1InitRule();
    DropSavedPaging();
    rri_CSClean();
    rr_CleanCa();
    return rri_CTo(RRI_CNULL);
}

}  // namespace rri_c

using namespace rri_c;

namespace {

// The candidate now tried becomes the serving record and layer 1 synchronises on it.
u8 SynchroniseOn(const ArfRssi_t& cand)
{
    rr_Data_t& ctx = Ctx();
    // The previous candidate's record is released before its pointer is overwritten; otherwise it
    // would leak at each step of the walk.
    if (ctx.MainCell != nullptr) { rri_FreeCell(ctx.MainCell); }
    // The record takes the level as one octet, so 300 is held as 255, while the request to layer 1
    // below starts from the unclamped value.
    ctx.MainCell = rri_NewCell(TRUE, cand.Arfcn, static_cast<u8>(std::min<u16>(cand.Rssi, 255)), 255, TRUE);
    if (ctx.MainCell == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "rri_C: no record for candidate 0x%x", cand.Arfcn);
        return 0;
    }
    // This mask is what rri_TrsnSelecVerify later waits for before it lets the cell pass.
    ctx.MainCell->ReqInfo = RR_REQ_INFO_BCCH;
    ctx.MainCell->Status = RR_CELL_SYNCH_REQ | RR_CELL_BCCH_READING;
    if ((Rri().InfoReport & RRI_INFO_SYNC) != 0) {
        const rr_SyncInfoInd_t ind{.Arfcn = cand.Arfcn, .Band = rr_GiveBand(cand.Arfcn)};
        rr_SendBody(&rr_apiSyncInfoIndEvt, &ind, sizeof ind, RR_API_MBX);
    }
    rri_FreeBaL();
    rr_CleanCa();
    l1_SynchReq_t req{};
    req.Arfcn = static_cast<s16>(cand.Arfcn);
    req.Rla = cand.Rssi;
    req.BcchRead = 1;
    (void)rr_SendL1Req(L1_SYNCH_REQ, &req, sizeof req);
    return RRI_CSYNCHR;
}

// The candidate list ordered and the search started on it (after L1_INIT_REQ).
u8 SearchAgain()
{
    // Cleared so that a second pass with low cells accepted depends on a low cell met in this
    // walk, not in an earlier one.
    Rri().LowCellDetected = FALSE;
    rri_ReOrderARssi(FALSE);
    rri_DelSynchQ();
    SendL1InitRule();
    return rri_TrsnDoSearch();
}

}  // namespace

// Advances the walk by one candidate and returns as soon as a synchronisation has been requested;
// the loop repeats only when a record could not be made or the list is reordered for low cells. It
// is entered after the power scan, after a failed synchronisation and after each rejection by
// rri_TrsnSelecVerify.
extern "C" u8 rri_TrsnDoSearch(void)
{
    rri_Data_t& rri = Rri();
    for (;;) {
        // Searching for service again: past the first candidates a weak one means nothing
        // better is left in the list.
        if (State() == RRI_CSYNCHR && rri.ARssiIdx > RRI_SEARCH_WEAK_AFTER && rri.ARssiIdx < rri.ARssiNb &&
            rri.ARssiL[rri.ARssiIdx].Rssi > RRI_SEARCH_WEAK_RLA && rri.NoSvceSearchCount != 0) {
            // Levels are stored as positive numbers for negative dBm, so 105 means -105 dBm and a
            // larger number is a weaker carrier. That is why the test above uses greater-than.
            sxs_fprintf(RR_TRC_IDLE, "rri_C: candidate %u at -%u dBm ends the search", rri.ARssiIdx,
                        rri.ARssiL[rri.ARssiIdx].Rssi);
            rri.ARssiIdx = rri.ARssiStopIdx;
        }
        if (rri_NextSynchro()) {
            // The index already stands one past the candidate to try: 1 selects ARssiL[0]. Zero
            // would wrap below the array, and ARssiNb itself is still valid.
            if (rri.ARssiIdx == 0 || rri.ARssiIdx > rri.ARssiNb) {
                sxs_fprintf(RR_TRC_ERR, "rri_C: candidate index %u outside %u", rri.ARssiIdx, rri.ARssiNb);
                break;
            }
            const u8 next = SynchroniseOn(rri.ARssiL[rri.ARssiIdx - 1]);
            if (next != 0) { return next; }
            continue;
        }
        if (rri.LowCellDetected && !rri.LowCellAccepted) {
            sxs_fprintf(RR_TRC_IDLE, "rri_C: list exhausted, low cells accepted now");
            // Low cells were skipped and remembered on the first pass. The list is walked again
            // with TRUE so that they can be taken when nothing better was found.
            rri_ReOrderARssi(TRUE);
            continue;
        }
        break;
    }
    // The report carries CSPlmn, so it must go out before the cleanup below.
    SendPlmnNotFound();
    if (rri.LocationLock && !Ctx().SimPresent) {
        SendL1InitRule();
        DropSavedPaging();
        rri_CSClean();
        rr_CleanCa();
        return rri_CTo(RRI_CNULL);
    }
    // With no candidate left the machine rests in verification, where a new search request reaches
    // rri_TrsnPlmnChge.
    return RRI_CSVERIF;
}

extern "C" u8 rri_TrsnPlmnSearch(void)
{
    rr_Data_t& ctx = Ctx();
    rri_Data_t& rri = Rri();
    u8 plmn[3];
    if (!Body(plmn)) { return 0; }
    SendL1InitRule();
    if (ctx.bLockArf != 0 || (rri.ScanBa && rri.StoredNb != 0)) {
        rri.ARssiNb = std::min<u16>(rri.StoredNb, RR_STORE_LIST_ARFCNS);
        // Stored carriers enter with level 0, a placeholder until the power response replaces the
        // whole list.
        for (u16 i = 0; i < rri.ARssiNb; ++i) { rri.ARssiL[i] = ArfRssi_t{rri.StoredL[i], 0}; }
    } else {
        rri_SetARssiL(ctx.BandList);
        rri.ScanBa = FALSE;
    }
    rri_SndARssiL();
    std::memcpy(rri.CSPlmn, plmn, sizeof plmn);
    return RRI_CRSSI;
}

extern "C" u8 rri_TrsnStartSelection(void)
{
    rri_Data_t& rri = Rri();
    const std::span<const u8> body = rr_MsgBody(Ctx().RecMsg);
    if (body.size() < sizeof(u16) * 2) {
        sxs_fprintf(RR_TRC_ERR, "rri_C: L1_POWER_RSP of %u octets, dropped", static_cast<unsigned>(body.size()));
        return 0;
    }
    u16 nb = 0;
    std::memcpy(&nb, body.data(), sizeof nb);
    const u32 room = static_cast<u32>((body.size() - offsetof(l1_PowerRsp_t, List)) / sizeof(ArfRssi_t));
    // The count is the least of what the message claims, what its length holds and what the array
    // takes: a claim of 50 with room for 40 gives 40.
    nb = static_cast<u16>(std::min<u32>({nb, room, L1_POWER_LIST_SIZE}));
    std::memcpy(rri.ARssiL, body.data() + offsetof(l1_PowerRsp_t, List), nb * sizeof(ArfRssi_t));
    rri.ARssiNb = nb;
    rri.ARssiIdx = 0;
    rri_OrderARssi();
    if ((rri.InfoReport & RRI_INFO_SYNC) != 0) {
        rr_PowerListInd_t ind{};
        ind.Count = std::min<u16>(rri.ARssiNb, RRI_POWER_SCAN_MAX);
        std::copy_n(rri.ARssiL, ind.Count, ind.PowerList);
        rr_SendBody(&rr_apiPowerListIndEvt, &ind, sizeof ind, RR_API_MBX);
    }
    // From here on a new network request can reuse the measured list through SearchAgain instead
    // of scanning again.
    rri.ARssiValid = TRUE;
    return rri_TrsnDoSearch();
}

extern "C" u8 rri_TrsnSynchrFound(void)
{
    rr_Cell_t* cell = Main();
    l1_SynchFound_t found{};
    if (cell == nullptr || !Body(found)) { return 0; }
    // An answer for another carrier, such as one tried earlier, leaves the state unchanged and the
    // current candidate still awaited.
    if (static_cast<u16>(found.Arfcn) != cell->Arfcn) {
        sxs_fprintf(RR_TRC_IDLE, "rri_C: synchronised on 0x%x, not the candidate 0x%x", found.Arfcn, cell->Arfcn);
        return 0;
    }
    cell->Status |= RR_CELL_SYNCHRONISED;
    cell->Bsic = found.Bsic;
    return RRI_CSVERIF;
}

// Runs on each BCCH block and has three outcomes: stay in verification for more information, go
// back to the search when the cell is unfit, or camp. The tests follow the order in which their
// data becomes available.
extern "C" u8 rri_TrsnSelecVerify(void)
{
    rr_Data_t& ctx = Ctx();
    rri_Data_t& rri = Rri();
    rr_Cell_t* cell = ctx.MainCell;
    if (cell == nullptr || ctx.RecCell != cell) { return RRI_CSVERIF; }
    rri_StoreInfo();
    if ((rri.InfoReport & RRI_INFO_QUAL) != 0) { rri_SendQualReport(); }
    // The barring bits and the C1 inputs are not judged before system information 3 or 4 has
    // arrived.
    if ((cell->RecInfo & RR_REC_SI3_SI4) == 0) { return RRI_CSVERIF; }
    rr_ReselPar_t& p = *cell->ReselP;
    // Cba 1 with Cbq 0 is a barred cell. Cba 1 with Cbq 1 passes here and is handled below as a
    // low-priority one.
    if (!rri.CalibMode && p.Cba == 1 && p.Cbq == 0 && !rri_TestMode(cell)) { return rri_TrsnDoSearch(); }
    rri_C1Eval(cell);
    if (p.C1 < 0) { return rri_TrsnDoSearch(); }
    // The flag keeps later blocks of the same cell from listing its network twice. Listing comes
    // before the remaining tests, so a cell they reject still counts as available.
    if ((cell->Status & RR_CELL_PLMN_LISTED) == 0) {
        rri_InsAvailPlmn(cell);
        cell->Status |= RR_CELL_PLMN_LISTED;
    }
    if (!rri_CheckZones(cell) || (rri.bDetectMBS && rri_IsSuspiciousCell(cell))) { return rri_TrsnDoSearch(); }
    if (!rri.CalibMode && p.Cbq == 1) {
        rri.LowCellDetected = TRUE;
        if (!rri.LowCellAccepted) { return rri_TrsnDoSearch(); }
    }
    // Every requested bit must have been received: a request of 0x06 with 0x02 received gives
    // 0x02, so the wait goes on.
    if ((cell->ReqInfo & cell->RecInfo) != cell->ReqInfo) { return RRI_CSVERIF; }
    if (rri.CalibMode) {
        const l1_StopSynchReq_t req{static_cast<s16>(cell->Arfcn)};
        (void)rr_SendL1Req(L1_STOP_SYNCH_REQ, &req, sizeof req);
    } else if (LacksWantedGprs(*cell)) {
        rri.LowCellDetected = TRUE;
        if (!rri.LowCellAccepted) { return rri_TrsnDoSearch(); }
    } else {
        TakeCell(*cell);
        if (!rri.ForwardPag) { rr_StartTimer(RRI_FORWARD_PAG_PERIOD, RR_FORWARD_PAG_EXP, nullptr, TRUE, RR_MBX); }
    }
    ReportFound(*cell);
    return kRriCamped;
}

extern "C" u8 rri_TrsnPlmnUpdte(void)
{
    rri_Data_t& rri = Rri();
    u8 plmn[3];
    if (!Body(plmn)) { return 0; }
    std::memcpy(rri.CSPlmn, plmn, sizeof plmn);
    if (rri_GiveAPlmnPtr(plmn) == nullptr) { rri.LowCellDetected = FALSE; }
    // While the scan is still running, replacing CSPlmn is enough, because rri_TrsnStartSelection
    // will start the search when the levels arrive.
    if (!rri.ARssiValid || State() == RRI_CRSSI) { return 0; }
    return SearchAgain();
}

extern "C" u8 rri_TrsnPlmnChge(void)
{
    rr_Data_t& ctx = Ctx();
    rri_Data_t& rri = Rri();
    u8 plmn[3];
    if (!Body(plmn)) { return 0; }
    if (rri.ScanProc) { rri_EndScan(); }
    const bool invalidCs = rri_InvalidPlmn(rri.CSPlmn) != FALSE;
    const bool same = std::memcmp(plmn, rri.CSPlmn, sizeof plmn) == 0;
    // The present cell may answer the request if the network is unchanged, or if a valid one
    // replaces an invalid one.
    if (same || (invalidCs && rri_InvalidPlmn(plmn) == FALSE)) {
        if (!same) { std::memcpy(rri.CSPlmn, plmn, sizeof plmn); }
        const u8 st = State();
        if ((st == RRI_CCAMPED || st == RRI_CTRANSF) && ctx.MainCell != nullptr && ctx.MainCell->ReselP != nullptr &&
            (rri.LtdSvc || rri_PlmnCmp(ctx.MainCell->ReselP->Lai, rri.CSPlmn))) {
            rri_SndPlmnFound();
            return 0;
        }
        if (st == RRI_CSVERIF) { return 0; }
    }
    std::memcpy(rri.CSPlmn, plmn, sizeof plmn);
    if (!rri.ARssiValid) {
        rri_CSClean();
        // This reads the network from the received message again, so the message must still be the
        // current one.
        return rri_TrsnPlmnSearch();
    }
    return SearchAgain();
}

extern "C" u8 rri_TrsnReinit(void) { return Reinit(); }

extern "C" u8 rri_TrsnDoInitSearch(void)
{
    SendL1InitRule();
    rri_DelSynchQ();
    return rri_TrsnDoSearch();
}

extern "C" u8 rri_TrsnPowerScan_Null(void)
{
    rri_Data_t& rri = Rri();
    rr_PowerScanReq_t req{};
    if (!Body(req.Band)) { return 0; }
    const std::span<const u8> body = rr_MsgBody(Ctx().RecMsg);
    // A shorter request leaves the other fields zero: with the band octet alone, Nb is 0 and the
    // whole band list is scanned.
    std::memcpy(&req, body.data(), std::min<size_t>(body.size(), sizeof req));
    sxs_fprintf(RR_TRC_IDLE, "rri_TrsnPowerScan_Null : band= %x, Nb = %d", req.Band, req.Nb);
    SendL1Init(req.Band);
    if (req.Nb == 0) {
        rri_SetARssiL(req.Band);
    } else {
        // Only the carriers the request carries, at most its list.
        const u32 carried = body.size() > offsetof(rr_PowerScanReq_t, List)
                                ? static_cast<u32>((body.size() - offsetof(rr_PowerScanReq_t, List)) / sizeof(u16))
                                : 0;
        rri.ARssiNb = static_cast<u16>(std::min<u32>({req.Nb, carried, RRI_POWER_SCAN_MAX}));
        for (u16 i = 0; i < rri.ARssiNb; ++i) { rri.ARssiL[i] = ArfRssi_t{req.List[i], 0}; }
    }
    rri_SndARssiL();
    // The machine stays in the null state, so the response goes to rri_TrsnPowerRsp_Null and does
    // not start a selection.
    return 0;
}

extern "C" u8 rri_TrsnPowerRsp_Null(void)
{
    const std::span<const u8> body = rr_MsgBody(Ctx().RecMsg);
    rr_PowerScanRsp_t* rsp = rr_Alloc<rr_PowerScanRsp_t>(sizeof(rr_PowerScanRsp_t));
    if (rsp != nullptr) {
        // An empty or short response is still answered, with a count of 0.
        rsp->Nb = 0;
        if (body.size() >= sizeof(u16)) {
            u16 nb = 0;
            std::memcpy(&nb, body.data(), sizeof nb);
            const u32 room = body.size() > offsetof(l1_PowerRsp_t, List)
                                 ? static_cast<u32>((body.size() - offsetof(l1_PowerRsp_t, List)) / sizeof(ArfRssi_t))
                                 : 0;
            rsp->Nb = static_cast<u16>(std::min<u32>({nb, room, L1_POWER_LIST_SIZE}));
            std::memcpy(rsp->List, body.data() + offsetof(l1_PowerRsp_t, List), rsp->Nb * sizeof(ArfRssi_t));
        }
        // The length covers only the Nb entries filled in, not the whole array. The buffer remains
        // owned here and is freed after sending.
        rr_SendBody(&rr_apiPowerScanRspEvt, rsp, static_cast<u16>(offsetof(rr_PowerScanRsp_t, List) + rsp->Nb * sizeof(ArfRssi_t)),
                    RR_API_MBX);
        rr_Free(rsp);
    }
    return Reinit();
}

extern "C" u8 rri_TrsnUpdGprsWanted(void)
{
    u8 wanted = 0;
    // Any non-zero octet becomes TRUE. The new value takes effect at the next LacksWantedGprs
    // test.
    if (Body(wanted)) { Ctx().GprsWanted = wanted != 0 ? TRUE : FALSE; }
    return 0;
}
