// The cell machine while camped or about to camp again: the verification of a new serving cell
// after a reselection, the look for a better neighbour, the pagings (forwarded while camped,
// held while a new cell is verified), the reselection guard, the freshness of the serving
// cell's system information and the end of a connection seen from idle mode.
#include <cstring>

#include "rr_bcch_sched.h"
#include "rr_ba.h"
#include "rr_cell_fsm_internal.h"
#include "rr_task_internal.h"
#include "rr_evt.h"
#include "rr_pbcch.h"
#include "rr_psi.h"
#include "rr_rrd.h"
#include "rr_si.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "itf_il.h"
#include "itf_mm.h"
#include "sxr_mem.h"
#include "sxr_tim.h"

using namespace rri_c;

namespace {

// RR_L1_PACKET_TRANSFER does not count here, so a packet transfer does not hold back the
// reselection in rri_TrsnLookBestNear.
bool Connected() { return Ctx().L1ConnState == RR_L1_ACCESS || Ctx().L1ConnState == RR_L1_DEDICATED; }

// The serving cell camped on again after the verification of its system information.
u8 CampAfterResel(rr_Cell_t& cell)
{
    rri_Data_t& rri = Rri();
    TakeCell(cell);
    if ((cell.ReselP->GprsStatus & 0x04) != 0) {
        rri_CheckPcco();
        NcMeasIfDue(cell);
    }
    ReportFound(cell);
    // Camping ends what rri_EnterResel began. The guard timer has to be stopped here, or its
    // expiry would report the PLMN lost and re-initialise a cell that was just verified.
    rri.RecntRsl = TRUE;
    rr_StartTimer(RRI_RECNT_RSL_TICKS, RR_RECNT_RSL_EXP, nullptr, TRUE, RR_MBX);
    (void)rr_StopTimer(RR_GUARD_RSL_EXP, nullptr, RR_MBX);
    rri.BestNeighb = nullptr;
    rri.ReestCount = 0;
    // A network order or a return to the old cell keeps its cause through camping, as the
    // neighbour handlers still compare against it. Other causes end here.
    if (rri.ReselCause != RRI_RESEL_NETORDER && rri.ReselCause != RRI_RESEL_RETMAIN) { rri.ReselCause = RRI_RESEL_NONE; }
    return kRriCamped;
}

// Whether paging may reach MM for this SIM.
bool PagingForMe()
{
    rr_Data_t& ctx = Ctx();
    // RecMsg has to be tested before its window is taken below. A null message, a missing SIM,
    // limited service or ForwardPag not yet set all mean that the paging is ignored.
    if (ctx.Rri.LtdSvc || !ctx.Rri.ForwardPag || !ctx.SimPresent || ctx.RecMsg == nullptr) { return false; }
    // MM reads the message from its first octet, where the block's window starts.
    const std::span<const u8> block = rr_IlPayload(ctx.RecMsg);
    if (block.empty()) {
        sxs_fprintf(RR_TRC_ERR, "rri_C: paging block without a window inside it, dropped");
        return false;
    }
    return mm_PagingCheckFun(ctx.SimIndex, RR_PAGING_IND, block.data(), static_cast<u16>(block.size()), 0);
}

}  // namespace

// A cell leaving PBCCH operation reads its BCCH from now on.
void rri_c::LeavePbcch(rr_Cell_t& cell)
{
    // The caller has checked ReselP. A second call does nothing, because the first one clears
    // RR_PBCCH_READING, and rri_StopPBcch is then not repeated.
    rr_ReselPar_t& p = *cell.ReselP;
    if ((p.PbcchStatus & RR_PBCCH_READING) == 0) { return; }
    p.PbcchStatus = static_cast<u8>((p.PbcchStatus & ~RR_PBCCH_READING) | 0x04);
    p.GprsStatus |= 0x02;
    rri_StopPBcch();
}

extern "C" u8 rri_EnterCamp(void)
{
    rri_Data_t& rri = Rri();
    // Both bits must be set: with RR_CBCH_WANTED alone the masked value differs and nothing is
    // activated. rriCGene_TrsnCbchReq sets the wanted bit, rri_CleanTmpCbchCfg clears the ready
    // one.
    if ((rri.CbchStatus & (RR_CBCH_WANTED | RR_CBCH_READY)) == (RR_CBCH_WANTED | RR_CBCH_READY) && !rri.LtdSvc) {
        rri_ActivateCbch();
    }
    // A paging held during the verification is back in the mailbox (re-posted): only the mark
    // goes.
    rri.PagSaved = FALSE;
    rri.PagMsg = nullptr;
    return 0;
}

extern "C" u8 rri_EnterResel(void)
{
    rr_Cell_t* main = Main();
    // MM has to acknowledge the cell anew; rri_TrsnCellRsp sets the mark again when MM's answer
    // names the serving ARFCN.
    if (main != nullptr && main->ServP != nullptr) { main->ServP->MmAcked = FALSE; }
    // The guard is started just once per search. Entering the state again while it runs does not
    // extend it, so it bounds the whole series of attempts and not the latest one.
    if (rr_ExistTimer(RR_GUARD_RSL_EXP) == kRriNoTimer) { rr_StartTimer(RRI_GUARD_RSL_PERIOD, RR_GUARD_RSL_EXP, nullptr, TRUE, RR_MBX); }
    return 0;
}

namespace {

// Decides whether the candidate can be camped on. The tests run from the cheapest to refuse to the
// most complete: radio criterion, zones, suspicious cell, re-establishment, then full information.
// RRI_CRVERIF means that more must be received; store is false when a timer, not a message,
// brought us here.
u8 ReselVerify(bool store)
{
    rr_Data_t& ctx = Ctx();
    rri_Data_t& rri = Rri();
    if (store) { rri_StoreInfo(); }
    rr_Cell_t* cell = ctx.MainCell;
    if (cell == nullptr || ctx.RecCell != cell || cell->ReselP == nullptr || cell->ServP == nullptr) { return RRI_CRVERIF; }
    rri_C1Eval(cell);
    if (!rri_C1BCrit(cell)) { return rri_PreResel(RRI_RESEL_C1BCRIT); }
    // The zones can be judged once SI3 or SI4 has been stored; before that the test is skipped
    // rather than failed. The search then goes on under its present cause.
    if ((cell->RecInfo & RR_REC_SI3_SI4) != 0 && !rri_CheckZones(cell)) { return rri_PreResel(rri.ReselCause); }
    if (rri.bDetectMBS && rri_IsSuspiciousCell(cell)) { return rri_PreResel(RRI_RESEL_BETTER); }
    if (rri.ReselCause == RRI_RESEL_REESTAB) {
        // rri_GiveReselCell is called here just to see whether another cell would be chosen, so
        // the count is put back and this look is not taken for a try. At a count of 6 the other
        // cell is ignored and verification of this one goes on.
        const u8 before = rri.ReestCount;
        rr_Cell_t* other = rri_GiveReselCell(RRI_RESEL_REESTAB);
        rri.ReestCount = before;
        if (other != nullptr && other != cell && rri.ReestCount < 6) { return rri_Reselection(RRI_RESEL_REESTAB); }
        if (rri.ReestCount >= 6) { sxs_fprintf(RR_TRC_IDLE, "rri_C: re-establishment tried 6 times, camping"); }
    }
    (void)rri_HandleInfoSchedule();
    // No decision while NoRetActiv is set. rri_TrsnRVerifNoRetExp clears it on expiry and runs the
    // same tests again on what has been stored meanwhile.
    if (cell->ReselP->NoRetActiv) { return 0; }
    // Each requested bit must have been received; additional ones do no harm. With ReqInfo 0x5,
    // RecInfo 0x4 gives 0x4 and waits, while RecInfo 0x7 gives 0x5 and goes on.
    if ((cell->ReqInfo & cell->RecInfo) != cell->ReqInfo) { return RRI_CRVERIF; }
    LeavePbcch(*cell);
    if (LacksWantedGprs(*cell)) { return rri_PreResel(RRI_RESEL_RLFAIL); }
    return CampAfterResel(*cell);
}

}  // namespace

extern "C" u8 rri_TrsnReselVerify(void) { return ReselVerify(true); }

extern "C" u8 rri_TrsnRVerifNoRetExp(void)
{
    rr_Cell_t* cell = Ctx().RecCell;
    if (cell == nullptr || cell->ReselP == nullptr) { return 0; }
    // The mark is cleared for whichever cell the timer names, but the verification is resumed for
    // the serving cell alone.
    cell->ReselP->NoRetActiv = FALSE;
    if (cell != Main()) { return 0; }
    return ReselVerify(false);
}

// A better neighbour normally has to win two looks in a row: the first stores it in BestNeighb,
// the second reselects to it. A serving cell failing C1 skips that wait, and so can the first look
// after a connection or transfer was released.
extern "C" u8 rri_TrsnLookBestNear(void)
{
    rr_Data_t& ctx = Ctx();
    rri_Data_t& rri = Rri();
    rr_Cell_t* main = ctx.MainCell;
    if (ctx.bLockArf != 0 || main == nullptr || main->ReselP == nullptr) { return 0; }
    if (ctx.MmReadySt && ctx.GprsAttached && main->ServP != nullptr && main->ServP->NcOrder == 2) { return 0; }
    // The serving cell's own values are refreshed first, since its C232 is compared with the best
    // neighbour's below.
    rri_C1Eval(main);
    rri_C31Eval(main);
    rri_C232Eval(main, FALSE);
    rr_Cell_t* best = rri_BestC232(TRUE);
    u8 cause = RRI_RESEL_NONE;
    if (!rri_C1BCrit(main)) {
        cause = RRI_RESEL_C1BCRIT;
    } else if (best == nullptr || best->ReselP == nullptr || main->ReselP->C232 >= best->ReselP->C232) {
        // A tie keeps the serving cell: 20 against 20 ends here. Forgetting the neighbour makes it
        // start again with a first look if it gets ahead later.
        rri.BestNeighb = nullptr;
        rri.ReleaseRSelBest = FALSE;
        rri.ReleaseGRSelBest = FALSE;
        return 0;
    } else if (best == rri.BestNeighb) {
        // The best on two looks in a row.
        rri.ReleaseRSelBest = FALSE;
        rri.ReleaseGRSelBest = FALSE;
        // This return comes before BestNeighb is cleared, so a neighbour that is still the best at
        // the first look after the connection is taken then.
        if (Connected()) { return 0; }
        cause = RRI_RESEL_BETTER;
        rri.BestNeighb = nullptr;
    } else {
        rri.BestNeighb = best;
        // Octets 3 and 4 of the LAI are the LAC; the three octets before them hold the PLMN and
        // are not compared here.
        const bool sameLac = std::memcmp(main->ReselP->Lai + 3, best->ReselP->Lai + 3, 2) == 0;
        // For a test SIM the neighbour must be more than 7 stronger: against a serving level of
        // 48, 40 passes (47 < 48) and 41 does not (48 < 48). Otherwise the flag set by
        // rriCconn_TrsnNotConInd is enough.
        const bool release = TestSim() ? (rri.ReleaseGRSelBest && best->Rla + 7 < main->Rla) : rri.ReleaseRSelBest != FALSE;
        // The flags are cleared after release was worked out from them, so they shorten one look
        // and no more. If the return below is taken, BestNeighb stays stored for the second look.
        rri.ReleaseRSelBest = FALSE;
        rri.ReleaseGRSelBest = FALSE;
        if (!sameLac || !release) { return 0; }
        cause = RRI_RESEL_BETTER;
        rri.BestNeighb = nullptr;
    }
    // The C1 failure path arrives here without having looked at the connection, so it is tested
    // again.
    if (Connected()) { return 0; }
    return rri_PreResel(cause);
}

extern "C" u8 rri_TrsnReselection(void)
{
    rr_ReselReq_t req{};
    if (!Body(req)) { return 0; }
    if (Ctx().bLockArf != 0) {
        sxs_fprintf(RR_TRC_IDLE, "rri_C: reselection cause %u ignored, ARFCN locked", req.ReselCause);
        return 0;
    }
    // The cause is stored as well as passed on, because the later verification and neighbour
    // events read it from Rri.
    Rri().ReselCause = req.ReselCause;
    return rri_Reselection(req.ReselCause);
}

extern "C" u8 rri_TrsnForwardPaging(void)
{
    rr_Data_t& ctx = Ctx();
    if (!PagingForMe()) { return 0; }
    // The received message itself is renamed and sent, not a copy. KeepMsg then marks it as handed
    // on, so it must not be touched here after sxr_Send.
    il_Head(ctx.RecMsg)->Id = RR_PAGING_IND;
    sxs_fprintf(RR_TRC_IDLE, "--> <RR_PAGING_IND> to %u\n", RR_MM_MBX);
    sxr_Send(ctx.RecMsg, RR_MM_MBX, 0);
    ctx.KeepMsg = TRUE;
    return 0;
}

extern "C" u8 rri_TrsnSavePaging(void)
{
    rr_Data_t& ctx = Ctx();
    rri_Data_t& rri = Rri();
    // The same filter as for forwarding runs before the message is held, so a paging that is not
    // for this SIM is not kept through the verification.
    if (!PagingForMe()) { return 0; }
    fsm_Save(ctx.Fsm, true, ctx.RecMsg);
    ctx.KeepMsg = TRUE;
    rri.PagSaved = TRUE;
    return 0;
}

extern "C" u8 rri_TrnsGuardRslExp(void)
{
    // With the shared radio busy the search had no fair chance, so giving up is put off by one
    // more full guard period.
    if (OtherSimBusy()) {
        rr_StartTimer(RRI_GUARD_RSL_PERIOD, RR_GUARD_RSL_EXP, nullptr, TRUE, RR_MBX);
        return 0;
    }
    SendPlmnLost();
    return Reinit();
}

extern "C" u8 rri_TrsnPlmnAccept(void)
{
    Rri().ARssiValid = FALSE;
    return kRriCamped;
}

extern "C" u8 rri_TrsnCellRsp(void)
{
    u16 arfcn = 0;
    rr_Cell_t* main = Main();
    if (!Body(arfcn) || main == nullptr || main->ServP == nullptr) { return 0; }
    // An answer about an earlier serving cell carries another ARFCN and leaves the mark as it is.
    if (arfcn == main->Arfcn) { main->ServP->MmAcked = TRUE; }
    return 0;
}

extern "C" u8 rri_TrsnPlmnReFresh(void)
{
    rri_Data_t& rri = Rri();
    rr_Cell_t* main = Main();
    std::memcpy(rri.CSPlmn, rri.SPlmn, sizeof rri.CSPlmn);
    if (main == nullptr) { return 0; }
    if (LacksWantedGprs(*main)) {
        SendPlmnLost();
        return Reinit();
    }
    rri_GoIdle(main, 0, FALSE);
    return 0;
}

extern "C" u8 rri_TrsnGprsReq(void)
{
    rr_Data_t& ctx = Ctx();
    rr_Cell_t* main = ctx.MainCell;
    u8 wanted = 0;
    if (!Body(wanted)) { return 0; }
    // The old wish is read before it is overwritten, since an unchanged wish needs no
    // reconfiguration. The new one is stored even when there is no serving cell or the cell has no
    // GPRS.
    const bool was = ctx.GprsWanted != FALSE;
    ctx.GprsWanted = wanted != 0 ? TRUE : FALSE;
    if (main == nullptr || main->ReselP == nullptr || (main->ReselP->GprsStatus & 0x01) == 0 || was == (wanted != 0)) {
        return 0;
    }
    u8 next = 0;
    // The mark is set just for the calls below. Left set, it would make the next
    // rri_TrsnLookSysInfo send MM a second update, as rri_SndPlmnNasUpd(3) already reports the
    // change here.
    main->Status |= RR_CELL_MM_INFO_CHANGED;
    if (wanted == 0 && (main->ReselP->PcchStatus & RR_PCCH_PRESENT) != 0) {
        next = rri_Switch2Bcch();
    } else {
        rri_GoIdle(main, 0, FALSE);
    }
    main->Status &= static_cast<u16>(~RR_CELL_MM_INFO_CHANGED);
    rri_SndPlmnNasUpd(3);
    return next;
}

extern "C" u8 rriCCamped_TrsnFreshSiExp(void)
{
    rr_Data_t& ctx = Ctx();
    rr_Cell_t* main = ctx.MainCell;
    if (main == nullptr || ctx.RecCell != main || main->ReselP == nullptr || main->ServP == nullptr) { return 0; }
    // Restarted before any decision, so that the check stays periodic on the paths that keep the
    // cell. The ARFCN travels as the timer's parameter.
    rr_StartTimer(RR_FRESH_SI_PERIOD, RR_FRESH_SI_EXP, reinterpret_cast<void*>(static_cast<uintptr_t>(main->Arfcn)),
                  TRUE, RR_MBX);
    // An expiry while the other SIM holds the radio is not counted as a miss.
    if (OtherSimBusy()) { return 0; }
    rr_ReselPar_t& p = *main->ReselP;
    rr_ServPar_t& s = *main->ServP;
    u8 missed = 0;
    // A cell whose PBCCH is read: its broadcast is kept fresh by PSI1 there. Such a cell's SI13
    // gives no GPRS cell options, so what the BCCH has told of GPRS does not decide it.
    if ((p.PbcchStatus & (0x01 | RR_PBCCH_READING)) == (0x01 | RR_PBCCH_READING)) {
        // One miss is forgiven: from 0 the count becomes 1, the PSI1 bit is cleared and the PBCCH
        // is asked for again. If nothing resets the count, the next expiry makes it 2 and the cell
        // is given up below.
        ++s.MissedPsi1;
        if ((p.PcchStatus & RR_PCCH_RELEASING) != 0) {
            p.PcchStatus = static_cast<u8>(p.PcchStatus & ~RR_PCCH_RELEASING);
            return rri_Switch2Bcch();
        }
        missed = s.MissedPsi1;
        if (missed < 2) {
            main->RecInfo &= ~RR_RCV_PSI1;
            rri_RefreshPBcchCfg();
            return 0;
        }
    } else if (p.Si13Pos != 255 && (main->RcvSi & RR_SI13) == 0) {
        missed = ++s.MissedSi13;
        if (missed < 2) { return 0; }
    } else {
        // The SI13 is there or is not expected, so the BCCH is simply read again, unless an access
        // or a packet transfer is using layer 1.
        if (ctx.L1ConnState != RR_L1_ACCESS && ctx.L1ConnState != RR_L1_PACKET_TRANSFER) { rri_RefreshBcchCfg(); }
        return 0;
    }
    rri_SetSiNotFresh(main);
    // A test SIM stays on the cell; its information has been marked stale all the same.
    if (TestSim()) { return 0; }
    return rri_PreResel(RRI_RESEL_RLFAIL);
}

extern "C" u8 rriCCamped_TrsnNotConInd(void)
{
    rr_Cell_t* main = Main();
    if (main != nullptr) { rri_GoIdle(main, TestSim() ? 2 : 0, FALSE); }
    Ctx().L1ConnState = RR_L1_NOT_CONNECTED;
    if (main != nullptr) { ReportFound(*main); }
    return kRriCamped;
}

namespace {

// Non-DRX bit 1 follows MM's procedure; true when that ended non-DRX without a connection.
bool MmpProc(u8 start)
{
    const bool ended = rri_UpdNonDrxMode(RRI_NONDRX_MMPROC, start != 0 ? TRUE : FALSE) != FALSE;
    return ended && Rri().NonDrxMode == 0 && Ctx().L1ConnState == RR_L1_NOT_CONNECTED;
}

bool NonDrxEnds()
{
    // Both reasons for non-DRX are ended at once. The result is true if that left no non-DRX
    // reason and layer 1 is idle, which is when the paging configuration may be changed.
    const bool ended = rri_UpdNonDrxMode(RRI_NONDRX_MMPROC | RRI_NONDRX_TRANSFER, FALSE) != FALSE;
    return ended && Rri().NonDrxMode == 0 && Ctx().L1ConnState == RR_L1_NOT_CONNECTED;
}

}  // namespace

extern "C" u8 rriCCamped_TrsnMmpProcInd(void)
{
    u8 start = 0;
    // MmpProc has to come before the test of the serving cell: it updates the non-DRX mode, which
    // must happen even when there is no cell to reconfigure.
    if (Body(start) && MmpProc(start) && Main() != nullptr) { rri_UpdL1PagCfg(Main(), 0); }
    return 0;
}

extern "C" u8 rriCCamped_TrsnNonDrxExp(void)
{
    if (NonDrxEnds() && Main() != nullptr) { rri_UpdL1PagCfg(Main(), 0); }
    return 0;
}

extern "C" u8 rriCResel_TrsnNotConInd(void)
{
    // Unlike the camped handler, this one reports no cell and does not enter CCAMPED: the
    // reselection goes on, with just the paging configuration brought up to date.
    Ctx().L1ConnState = RR_L1_NOT_CONNECTED;
    if (Main() != nullptr) { rri_UpdL1PagCfg(Main(), 0); }
    return 0;
}

extern "C" u8 rriCResel_TrsnNonDrxExp(void)
{
    // NonDrxEnds stands first because it clears the mode bits; behind a false condition it would
    // not run. The paging configuration is then renewed only while neighbours are still pending.
    if (NonDrxEnds() && Main() != nullptr && rri_NeighPending()) { rri_UpdL1PagCfg(Main(), 0); }
    return 0;
}

extern "C" u8 rri_TrsnRstConState(void)
{
    Ctx().L1ConnState = RR_L1_NOT_CONNECTED;
    return 0;
}
