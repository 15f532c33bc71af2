// The cell machine's events about cells other than the candidate: neighbours synchronised or
// lost, layer-1 errors on the serving cell, the asleep and penalty timers, the network's cell
// change and measurement orders, and the system information read while camped; with them the
// events every state takes.
#include <cstring>

#include "rr_ba.h"
#include "rr_bcch_sched.h"
#include "rr_cell_fsm_internal.h"
#include "rr_heap.h"
#include "rr_l1_cfg.h"
#include "rr_task_internal.h"
#include "rr_evt.h"
#include "rr_frq.h"
#include "rr_pbcch.h"
#include "rr_psi.h"
#include "rr_rrd.h"
#include "rr_si.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "sxr_tim.h"

using namespace rri_c;

namespace {

constexpr u8 kRrdStateMoving = 5;   // the connection machine is moving to another cell
constexpr u8 kPccoFailed = 1;
constexpr u8 kBaAsleep = 0x01;
constexpr u8 kBaByOrder = 0x04;
// A successful synchronisation sets SynchErr back to this. On a failure rri_CellSleepIncr derives
// the next value from it, which is then counted in units of 16384 timer ticks.
constexpr u8 kSleepFirst = 20;

rri_BaElem_t* BaElem(const rr_Cell_t& cell)
{
    rri_Data_t& rri = Rri();
    // IdxBa can lie outside the present list, so it is checked on each use. Callers must take null
    // as a cell without a BA entry.
    if (rri.BaL == nullptr || cell.IdxBa >= rri.BaNb) { return nullptr; }
    return &rri.BaL[cell.IdxBa];
}

bool PendingOrderTo(const rr_Cell_t& cell)
{
    // OrderArfcn keeps its value after an order has ended, so the cause has to match too.
    return Rri().ReselCause == RRI_RESEL_NETORDER && Rri().OrderArfcn == cell.Arfcn;
}

// The network-ordered change failed: the order is dropped and the old cell taken back.
void OrderFailed()
{
    // Clearing the cause also makes PendingOrderTo false, so callers must test for the order
    // before calling this.
    rri_SndPccoResult(kPccoFailed);
    rr_Free(Rri().PccoMeasPar);
    Rri().ReselCause = RRI_RESEL_NONE;
}

// The serving cell is lost, as a layer-1 error or its failed synchronisation says.
u8 ServingLost()
{
    // Callers have found RecCell non-null and equal to the serving cell, so main is not null here.
    rr_Data_t& ctx = Ctx();
    rr_Cell_t* main = ctx.MainCell;
    if (ctx.bLockArf != 0) {
        SendPlmnLost();
        // With a locked ARFCN no other cell may be chosen. The request is posted to RR's own
        // mailbox, so it is handled after the re-initialisation below and not within it.
        const rr_ReselReq_t req{RRI_RESEL_RLFAIL};
        rr_SendBody(&rr_OReselGrantReqEvt, &req, sizeof req, RR_MBX);
        return Reinit();
    }
    if (OtherSimBusy()) { return 0; }
    // A PBCCH being released explains the loss: the cell is kept and read on its BCCH instead.
    if (main->ReselP != nullptr && (main->ReselP->PbcchStatus & RR_PBCCH_READING) != 0 &&
        (main->ReselP->PcchStatus & RR_PCCH_RELEASING) != 0) {
        return rri_Switch2Bcch();
    }
    const u8 st = State();
    // The lost cell is the one the network ordered, and it was not yet camped on. The order is
    // reported as failed and the search returns to the old cell; RRI_RESEL_RETMAIN is passed
    // explicitly because OrderFailed has just reset the cause.
    if ((st == RRI_CRVERIF || st == RRI_CRESEL) && Rri().ReselCause == RRI_RESEL_NETORDER && Rri().OrderArfcn == main->Arfcn) {
        OrderFailed();
        return rri_Reselection(RRI_RESEL_RETMAIN);
    }
    // What was received from this cell no longer counts. Otherwise the test of ReqInfo against
    // RecInfo could pass on old information if the cell were chosen again.
    main->RecInfo = 0;
    if (main->ServP != nullptr) { main->ServP->BaRec = 0; }
    rri_ResetNcMeasPar();
    return rri_PreResel(RRI_RESEL_RLFAIL);
}

}  // namespace

// ---- Every state ----

extern "C" u8 rri_TrsnPnltyExp(void)
{
    rr_Cell_t* cell = Ctx().RecCell;
    if (cell != nullptr && cell->ReselP != nullptr) { cell->ReselP->PenaltyActiv = FALSE; }
    return 0;
}

extern "C" u8 rri_TrsnNoRetExp(void)
{
    rr_Cell_t* cell = Ctx().RecCell;
    // Just the mark goes. While a cell is being verified, rri_TrsnRVerifNoRetExp also resumes the
    // verification.
    if (cell != nullptr && cell->ReselP != nullptr) { cell->ReselP->NoRetActiv = FALSE; }
    return 0;
}

extern "C" u8 rriCGene_TrsnFreshSiExp(void)
{
    rr_Cell_t* main = Main();
    // The information is marked stale and nothing is read yet. At the end of a connection
    // rriCconn_TrsnNotConInd sees the mark and reads the cell again before camping.
    if (main != nullptr && main == Ctx().RecCell && main->ServP != nullptr) { main->ServP->FreshSi = FALSE; }
    return 0;
}

extern "C" u8 rriCGene_TrsnCbchReq(void)
{
    rri_Data_t& rri = Rri();
    u8 status = 0;
    if (!Body(status)) { return 0; }
    // Just the wanted bit is replaced; RR_CBCH_READY tells of the configuration and must survive.
    // In states other than camped and connected, layer 1 is left alone, and rri_EnterCamp
    // activates the channel later.
    rri.CbchStatus = static_cast<u8>((rri.CbchStatus & ~RR_CBCH_WANTED) | (status != 0 ? RR_CBCH_WANTED : 0));
    const u8 st = State();
    if ((st == RRI_CCAMPED || st == RRI_CCONN) && Main() != nullptr && rri_UpdL1CbchCfg(Main())) { rri_SndPlmnNasUpd(2); }
    return 0;
}

extern "C" u8 rriCGene_TrsnMmpProcInd(void)
{
    u8 start = 0;
    if (Body(start)) { (void)rri_UpdNonDrxMode(RRI_NONDRX_MMPROC, start != 0 ? TRUE : FALSE); }
    return 0;
}

extern "C" u8 rriCGene_TrsnMmReadyStInd(void)
{
    rr_Data_t& ctx = Ctx();
    struct {
        u8 ReadySt;
        u8 IsRdyTimerEqZero;
    } ind{};
    if (!Body(ind)) { return 0; }
    // Leaving READY ends the measurement reporting. The old state is needed for this, so it is
    // compared before being overwritten below.
    if (ctx.MmReadySt && ind.ReadySt == 0) {
        rri_SendNcMonReq(FALSE);
        rri_ResetNcMeasPar();
    }
    ctx.MmReadySt = ind.ReadySt != 0 ? TRUE : FALSE;
    ctx.MmReadyTimEqZero = ind.IsRdyTimerEqZero != 0 ? TRUE : FALSE;
    return 0;
}

extern "C" u8 rriCGene_TrsnNonDrxExp(void)
{
    (void)rri_UpdNonDrxMode(RRI_NONDRX_MMPROC | RRI_NONDRX_TRANSFER, FALSE);
    return 0;
}

extern "C" u8 rri_TrsnNmoCfg(void)
{
    u8 on = 0;
    if (Body(on)) { Rri().L1NmoOn = on != 0 ? TRUE : FALSE; }
    return 0;
}

// ---- Neighbours and the serving cell's layer 1 ----

extern "C" u8 rri_TrsnL1ErrorInd(void)
{
    rr_Cell_t* cell = Ctx().RecCell;
    if (cell == nullptr) { return 0; }
    // For a neighbour the error costs just its synchronisation; for the serving cell it is a loss
    // of service.
    if (cell != Main()) {
        rri_StopSynch(cell);
        return 0;
    }
    return ServingLost();
}

namespace {

u8 NeighNotFound()
{
    rr_Data_t& ctx = Ctx();
    rr_Cell_t* cell = ctx.RecCell;
    // The connection machine is moving to this very cell and deals with the failure itself. The
    // modulo strips the FSM_RETRIEVE flag, so the state matches with or without it.
    if (rrd_Fsm[ctx.SimIndex].CurState % FSM_RETRIEVE == kRrdStateMoving && ctx.Rri.OrderArfcn == cell->Arfcn) { return 0; }
    if (rri_IsScanCell(cell)) {
        rri_VerifyScan(cell);
        return 0;
    }
    rri_BaElem_t* ba = BaElem(*cell);
    // Without a BA entry there is nowhere to keep the failure count or the asleep mark, so the
    // synchronisation is just stopped.
    if (ba == nullptr) {
        rri_StopSynch(cell);
        return 0;
    }
    ba->SynchErr = rri_CellSleepIncr(ba->SynchErr);
    // A test SIM in a connection does not put a neighbour below level 94 to sleep, though the
    // failure has already been counted.
    const bool keep = TestSim() && State() == RRI_CCONN && cell->Rla < 94;
    // Noted now, because the cell record is not read again after rri_StopSynch.
    const bool order = PendingOrderTo(*cell);
    if (!keep) {
        // The neighbour is left alone for a time that depends on its failures: a SynchErr of 20
        // gives 20 * 16384 = 327680 ticks. The low ten bits of the ARFCN give each one its own
        // timer in the range, and the whole ARFCN goes along as the parameter.
        rr_StartTimer(static_cast<u32>(ba->SynchErr) * 16384u, RR_ASLEEP_RANGE + (cell->Arfcn & 0x3FF),
                      reinterpret_cast<void*>(static_cast<uintptr_t>(cell->Arfcn)), TRUE, RR_MBX);
        ba->Status |= kBaAsleep;
        ba->AsleepRla = cell->Rla;
        rri_StopSynch(cell);
    }
    // With the ordered cell not found the phone goes back to camping on the serving cell.
    if (order) {
        OrderFailed();
        return kRriCamped;
    }
    return 0;
}

}  // namespace

extern "C" u8 rri_TrsnSynchNeighNotFound(void)
{
    rr_Cell_t* cell = Ctx().RecCell;
    if (cell == nullptr) { return 0; }
    if (cell == Main()) { return ServingLost(); }
    return NeighNotFound();
}

// While a reselection is pending, the serving cell's lost synchronisation is its loss as in
// every other state: the reselection goes on from the neighbours.
extern "C" u8 rriCResel_TrsnSynchNeighNotFound(void) { return rri_TrsnSynchNeighNotFound(); }

extern "C" u8 rri_TrsnSynchNeighFound(void)
{
    rri_Data_t& rri = Rri();
    rr_Cell_t* cell = Ctx().RecCell;
    l1_SynchFound_t found{};
    if (cell == nullptr || cell == Main() || !Body(found)) { return 0; }
    // The index must be proved good before BaL is indexed below. Scan cells are exempt, as they
    // return before that point.
    if (!rri_IsScanCell(cell) && (rri.BaL == nullptr || cell->IdxBa >= rri.BaNb)) {
        sxs_fprintf(RR_TRC_IDLE, "rri_C: neighbour 0x%x outside the BA list", cell->Arfcn);
        rri_StopSynch(cell);
        return 0;
    }
    cell->Status |= RR_CELL_SYNCHRONISED;
    cell->Bsic = found.Bsic;
    if (rri_IsScanCell(cell)) { return 0; }
    rri_BaElem_t& ba = rri.BaL[cell->IdxBa];
    ba.SynchErr = kSleepFirst;
    // For a neighbour listed by a network order the parameters come from the order's own list, not
    // from its BCCH, so it can be judged at once. If it is the ordered cell, or the one to return
    // to, synchronisation was all the reselection waited for.
    if ((ba.Status & kBaByOrder) != 0) {
        rri_TakeNCellParams(cell, rri.BaL, rri.GsmNCellL, rri.GsmNCellNb);
        rri_CheckStartPnltyTimer(cell);
        if (rri.ReselCause == RRI_RESEL_NETORDER && rri.OrderArfcn == cell->Arfcn) { return rri_PreResel(RRI_RESEL_NETORDER); }
        if (rri.ReselCause == RRI_RESEL_RETMAIN && rri.ArfcnBeforePcco == cell->Arfcn) { return rri_PreResel(RRI_RESEL_RETMAIN); }
    }
    return 0;
}

extern "C" u8 rri_TrsnAsleepExp(void)
{
    rri_Data_t& rri = Rri();
    const u16 arfcn = Ctx().RecArfcn;
    // The entry is looked up by ARFCN and not by a remembered index, which would point elsewhere
    // if the list was rebuilt while the timer ran. An ARFCN no longer listed is ignored.
    const u8 idx = rri_GiveIdxBa(arfcn, rri.BaL, rri.BaNb);
    if (idx < rri.BaNb) { rri.BaL[idx].Status &= static_cast<u8>(~kBaAsleep); }
    return 0;
}

// ---- Network orders ----

extern "C" u8 rri_TrsnPccoInd(void)
{
    rri_Data_t& rri = Rri();
    rr_Cell_t* main = Main();
    if (main == nullptr) { return 0; }
    rri.ReselCause = RRI_RESEL_NETORDER;
    // The old cell is noted before anything can fail or move, because RRI_RESEL_RETMAIN later
    // recognises it by this ARFCN.
    rri.ArfcnBeforePcco = main->Arfcn;
    rri.BsicBeforePcco = main->Bsic;
    if (!rri_StorePcco()) {
        rri_SndPccoResult(kPccoFailed);
        rri.ReselCause = RRI_RESEL_NONE;
        return 0;
    }
    // An order naming the serving cell moves nothing; its parameters are checked in place.
    if (rri.OrderArfcn == main->Arfcn) {
        rri_CheckPcco();
        return 0;
    }
    // This can be tested only now, as rri_StorePcco supplies OrderArfcn. An order to an
    // unsupported band is answered as failed and the serving cell stays.
    if (!rr_IsFrqBandSupported(rr_GiveDetailedBand(rri.OrderArfcn))) {
        OrderFailed();
        return 0;
    }
    rri.NonDrxMode = 0;
    return rri_PreResel(RRI_RESEL_NETORDER);
}

extern "C" u8 rri_TrsnPccoComplete(void)
{
    rri_Data_t& rri = Rri();
    u8 cause = 0;
    if (!Body(cause)) { return 0; }
    // Cause 0 means that the change succeeded, so the old cell is forgotten. With any other value
    // the search goes back to it.
    if (cause == 0) {
        rri.ArfcnBeforePcco = 0;
        return 0;
    }
    rri.NonDrxMode = 0;
    return rri_PreResel(RRI_RESEL_RETMAIN);
}

extern "C" u8 rri_TrsnPmo(void)
{
    rri_Data_t& rri = Rri();
    if (!rri_StorePmo() || rri.PmoMeasPar == nullptr) { return 0; }
    if (rri.PmoMeasPar->NcOrder == 3) {
        rri_ResetNcMeasPar();
    } else {
        rr_Cell_t* main = Main();
        if (main != nullptr) { rri_ActOrderMeasPar(main, rri.PmoMeasPar); }
    }
    // The order's parameters and frequency lists are used up by now; clearing both keeps them from
    // mixing with the next order.
    rr_Free(rri.PmoMeasPar);
    rri_ResetPmoInfo();
    return 0;
}

// ---- System information while camped ----

extern "C" u8 rri_TrsnLookSysInfo(void)
{
    rr_Data_t& ctx = Ctx();
    rri_Data_t& rri = Rri();
    rr_Cell_t* cell = ctx.RecCell;
    rr_Cell_t* main = ctx.MainCell;
    if (cell == nullptr) { return 0; }
    if (cell != main && !rri_IsScanCell(cell)) {
        const rri_BaElem_t* ba = BaElem(*cell);
        // A neighbour's information counts only if its BCCH is being read, and not if an order
        // already gave its parameters.
        if ((cell->Status & RR_CELL_BCCH_READING) == 0 || (ba != nullptr && (ba->Status & kBaByOrder) != 0)) { return 0; }
    }
    rri_StoreInfo();
    if (rri_IsScanCell(cell)) {
        rri_VerifyScan(cell);
        return 0;
    }
    if (cell == main) {
        if (const u8 next = rri_HandleInfoSchedule(); next != 0) { return next; }
        // Changes are gathered into one update for MM: an MM change gives 3, a CBCH change alone
        // gives 2, and both together still give 3.
        u8 type = 0;
        if ((cell->Status & RR_CELL_CCCH_CHANGED) != 0 && ctx.L1ConnState == RR_L1_ACCESS) { rr_L1UpdRachParam(); }
        if ((cell->Status & RR_CELL_PAG_CHANGED) != 0 && ctx.L1ConnState == RR_L1_NOT_CONNECTED) { rri_GoIdle(cell, 0, FALSE); }
        if ((cell->Status & RR_CELL_MM_INFO_CHANGED) != 0) { type |= 3; }
        if ((cell->Status & RR_CELL_CBCH_CHANGED) != 0 && rri_UpdL1CbchCfg(cell)) { type |= 2; }
        // Cleared after all the tests above, so that the same change is not acted on again at the
        // next block.
        cell->Status &= static_cast<u16>(~(RR_CELL_PAG_CHANGED | RR_CELL_MM_INFO_CHANGED | RR_CELL_CBCH_CHANGED | RR_CELL_CCCH_CHANGED));
        if (cell->ReselP != nullptr && (cell->ReselP->GprsStatus & 0x04) != 0) { rri_CheckPcco(); }
        if (type != 0) { rri_SndPlmnNasUpd(type); }
        return 0;
    }
    if (rri.ReselCause != RRI_RESEL_NONE && State() == RRI_CRESEL) {
        if (rri.ReselCause == RRI_RESEL_NETORDER) {
            rr_Cell_t* ordered = rri_FindCell(rri.OrderArfcn);
            // The ordered cell is still being synchronised. Choosing now would run ahead of its
            // result, so the reselection waits for it.
            if (ordered != nullptr && (ordered->Status & RR_CELL_SYNCH_REQ) != 0) { return 0; }
        }
        return rri_Reselection(rri.ReselCause);
    }
    return 0;
}

extern "C" u8 rri_TrsnBaComplete(void)
{
    rr_Cell_t* main = Main();
    rr_BaComplete_t done{};
    // A list finished for a former serving cell has another ARFCN and is dropped.
    if (main == nullptr || main->ServP == nullptr || !Body(done) || done.Arfcn != main->Arfcn) { return 0; }
    main->ServP->BaCmplte = TRUE;
    // The BA list is computed here unless it came from the PSI. It has to precede
    // rri_BuildMonList, so that the monitoring list follows the new neighbours.
    if (!done.Psi) { rri_ComputeBa(); }
    rri_BuildMonList();
    NcMeasIfDue(*main);
    return 0;
}
