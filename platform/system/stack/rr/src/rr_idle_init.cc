// Start-up of the idle-mode data of one SIM and the reset of its working state before a new
// selection.
#include <cstring>

#include "itf_mm.h"
#include "rr_ba.h"
#include "rr_heap.h"
#include "rr_idle.h"
#include "rr_ncell_lists.h"
#include "rr_plmn.h"
#include "rr_rrd.h"

namespace {

// Puts the idle-mode data of the SIM behind pRRCtx into a starting state, at two depths.
// rri_InitVar clears the working state of a search and frees the blocks it holds, but leaves the
// PLMN identities, the black lists and the search counters, and drops the stored ARFCNs only for a
// test SIM. rri_Init calls it first and then resets those as well. Both work directly on the
// shared context, so pRRCtx must already point to the SIM meant.
rri_Data_t& Rri() { return pRRCtx->Rri; }

void FreeScanCells(rri_Data_t& rri)
{
    for (rr_Cell_t*& scan : rri.ScanCell) {
        // The serving cell may sit in a scan entry as well; it is only forgotten there, since
        // MainCell still refers to it.
        if (scan != nullptr && scan != pRRCtx->MainCell) { rri_FreeCell(scan); }
        scan = nullptr;
    }
}

}  // namespace

extern "C" void rri_InitVar(void)
{
    rr_Data_t& ctx = *pRRCtx;
    rri_Data_t& rri = Rri();
    rri.ARssiNb = 0;
    rri.ARssiIdx = 0;
    rri.ARssiStopIdx = 0;
    rri.ARssiValid = FALSE;
    rri.LowCellDetected = FALSE;
    rri.LowCellAccepted = FALSE;
    rri.MonTag = FALSE;
    rri.RecntRsl = FALSE;
    rri.ReselCause = RRI_RESEL_NONE;
    rri.PbcchTargetCell = nullptr;
    rri.BestNeighb = nullptr;
    rri.ReestCount = 0;
    rri.MonNb = 0;
    FreeScanCells(rri);
    rri.ScanProc = FALSE;
    rri.PowerReq = FALSE;
    rr_Free(rri.WPlmnL);
    rri.WPlmnNb = 0;
    rri.WPlmnIdx = 0;
    rri.WPlmnMade = FALSE;
    rri.AnyLai = FALSE;
    rri.APlmnQReady = FALSE;
    rri.PSelProc = 0;
    // A test SIM always starts from a full scan.
    if (mm_CheckTestSim(ctx.SimIndex)) { rri.StoredNb = 0; }
    rri_FreeBaL();
    rri.AddNcBaIdx = 255;
    rri_FreeGsmNCellL();
    rri.AddNcGsmNCellIdx = 255;
    rri.BaInd = 0;
    rri_FreeSi2QInstances();
    for (rri_NCellParList_t& l : rri.NCellParL) { rri_ClearNCellParList(&l); }
    for (rri_NCellParList_t& l : rri.NCellPar2L) { rri_ClearNCellParList(&l); }
    for (rri_NCellParList_t& l : rri.PmoAddFrqL) { rri_ClearNCellParList(&l); }
    for (rri_RmvNcFrqList_t& l : rri.PmoRmvFrqL) { rri_ClearRmvList(&l); }
    rri_ClearNCellParList(&rri.PccoAddFrqL);
    rri_ClearRmvList(&rri.PccoRmvFrqL);
    rr_Free(rri.PagMsg);
    rri.PagSaved = FALSE;
    ctx.L1ConnState = RR_L1_NOT_CONNECTED;
    ctx.MmReadySt = FALSE;
    rri.NonDrxMode = 0;
    rri.L1NmoOn = FALSE;
    std::memset(&rri.L1MonitorReqSav, 0, sizeof rri.L1MonitorReqSav);
    rr_Free(rri.Psi5ParSav);
    rr_Free(rri.PmoMeasPar);
    rr_Free(rri.PccoMeasPar);
    rri.DbgReport = 0;
    rri.CbchStatus = 0;
    rri.ReleaseRSelBest = FALSE;
    rri.ReleaseGRSelBest = FALSE;
    rri.EndCoTransfer = FALSE;
    if (rri.bCellList) {
        rri.bCellList = FALSE;
        // rr_NoDeepSleep lies outside rri, so it is cleared only when bSetNoSleep is set;
        // otherwise it keeps its value.
        if (rri.bSetNoSleep) {
            rri.bSetNoSleep = FALSE;
            rr_NoDeepSleep = FALSE;
        }
    }
}

// The queues (SynchQ and the PLMN lists) are made by rr_Init before this runs.
extern "C" void rri_Init(void)
{
    rri_Data_t& rri = Rri();
    // Has to run before bCellList is cleared below, because it releases rr_NoDeepSleep only while
    // bCellList is still set. It also frees blocks through rri's pointers, so these must be NULL
    // or valid even on the first start.
    rri_InitVar();
    rri.BlackArfcnList = rri_BlackArfcnList_t{};
    rri.PreBlackList = rri_PreBlackList_t{};
    rri.ForwardPag = FALSE;
    rri.InfoReport = 0;
    rri.PlmnSelMode = 0;
    rri.LtdSvceSearchCount = 0;
    rri.StoredNb = 0;
    rri.StoredBand = 0;
    rri.NoSvceSearchCount = 0;
    rri.HPlmnDur = 10;
    // Empty: an entry seeded here would change C1 of whatever cell shares its carrier and BSIC.
    rri.CellBlackList = rri_CellBlackList_t{};
    std::memcpy(rri.SPlmn, InvPlmn, 3);
    std::memcpy(rri.HPlmn, InvPlmn, 3);
    std::memcpy(rri.LRPlmn, InvPlmn, 3);
    std::memcpy(rri.CSPlmn, InvPlmn, 3);
    rri.CurrNwState = 0;
    rri.CsRefusal = 0;
    rri.ScanBa = FALSE;
    rri.bDetectMBS = FALSE;
    rri.EqualPlmnSize = 0;
    std::memset(rri.EqualPlmn, 0, sizeof rri.EqualPlmn);
    rri.LocationLock = FALSE;
    rri.bCellList = FALSE;
    rri.EHPlmnSimNb = 0;
    rr_Free(rri.PlmnSimL);
    rr_Free(rri.EHPlmnSimL);
    rri.PlmnSimNb = 0;
}
