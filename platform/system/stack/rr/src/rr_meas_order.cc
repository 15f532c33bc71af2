// The measurement parameters a network order puts in force (PACKET MEASUREMENT ORDER, PACKET
// CELL CHANGE ORDER) over the broadcast ones, which are kept to be restored; the outcome of a
// cell change ordered by the network; the quality report to the stack interface task and the end
// of layer 1's adjacent-cell reporting.
#include <cstring>

#include "rr_ba.h"
#include "rr_evt.h"
#include "rr_heap.h"
#include "rr_idle.h"
#include "rr_l1_cfg.h"
#include "rr_ncell_lists.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace {

// Swaps the serving cell's measurement parameters between the broadcast set and the set a network
// order brings. rri_ActOrderMeasPar first saves the values in force in Psi5ParSav, then overwrites
// the serving record and has the neighbour list built for the order. rri_ResetNcMeasPar copies the
// saved set back and frees it. rri_CheckPcco takes the same path after a cell change the network
// ordered and reports the outcome.
rri_Data_t& Rri() { return pRRCtx->Rri; }

constexpr u8 kGprsCell = 0x01;
constexpr u8 kNoMark = 255;
constexpr u8 kPccoOk = 0;
constexpr u8 kPccoNoParams = 1;

rr_ServPar_t* ServingPar()
{
    rr_Cell_t* main = pRRCtx->MainCell;
    return main != nullptr ? main->ServP : nullptr;
}

}  // namespace

// Copies all but ChgeMark: under an order the record keeps its broadcast mark, and
// rri_RetrvPsi5Params sets the mark itself.
extern "C" void rri_TakeDynMeasPar(rr_ServPar_t* ServP, const rri_DynMeasPar_t* MeasPar)
{
    ServP->NcOrder = MeasPar->NcOrder;
    ServP->NcNonDrxPer = MeasPar->NcNonDrxPer;
    ServP->NcRepPerI = MeasPar->NcRepPerI;
    ServP->NcRepPerT = MeasPar->NcRepPerT;
    ServP->RepType = MeasPar->RepType;
    ServP->RepRate = MeasPar->RepRate;
    ServP->InvBsicRep = MeasPar->InvBsicRep;
    ServP->MBReport = MeasPar->MBReport;
    ServP->SBReport = MeasPar->SBReport;
    ServP->ScaleOrd = MeasPar->ScaleOrd;
    ServP->PmoInd = MeasPar->PmoInd;
    std::memcpy(ServP->RepOffThr, MeasPar->RepOffThr, sizeof ServP->RepOffThr);
}

extern "C" void rri_PutDynMeasPar(rri_DynMeasPar_t* Param)
{
    const rr_ServPar_t* s = ServingPar();
    // Without a serving record Param stays untouched, so rri_SavePsi5Params clears its block
    // first.
    if (s == nullptr) { return; }
    Param->ChgeMark = s->Psi5ChgeMark;
    Param->NcOrder = s->NcOrder;
    Param->NcNonDrxPer = s->NcNonDrxPer;
    Param->NcRepPerI = s->NcRepPerI;
    Param->NcRepPerT = s->NcRepPerT;
    Param->RepType = s->RepType;
    Param->RepRate = s->RepRate;
    Param->InvBsicRep = s->InvBsicRep;
    Param->MBReport = s->MBReport;
    Param->SBReport = s->SBReport;
    Param->ScaleOrd = s->ScaleOrd;
    Param->PmoInd = s->PmoInd;
    std::memcpy(Param->RepOffThr, s->RepOffThr, sizeof Param->RepOffThr);
}

extern "C" void rri_SavePsi5Params(rr_ServPar_t* ServP)
{
    rri_Data_t& rri = Rri();
    // Only the first order saves. A second one arriving while the first is in force would
    // otherwise store the first order's values as the broadcast ones, which would then be lost.
    if (rri.Psi5ParSav != nullptr) { return; }
    auto* saved = rr_Alloc<rri_DynMeasPar_t>(sizeof(rri_DynMeasPar_t));
    if (saved == nullptr) { return; }
    std::memset(saved, 0, sizeof *saved);
    rri_PutDynMeasPar(saved);
    saved->ChgeMark = ServP->Psi5ChgeMark;
    rri.Psi5ParSav = saved;
}

extern "C" void rri_RetrvPsi5Params(rr_ServPar_t* ServP)
{
    rri_Data_t& rri = Rri();
    auto* saved = static_cast<rri_DynMeasPar_t*>(rri.Psi5ParSav);
    if (saved == nullptr) { return; }
    rri_TakeDynMeasPar(ServP, saved);
    ServP->Psi5ChgeMark = saved->ChgeMark;
    ServP->PMeasOrdRec = FALSE;
    rr_Free(rri.Psi5ParSav);
}

extern "C" void rri_ActOrderMeasPar(rr_Cell_t* Cell, rri_DynMeasPar_t* MeasPar)
{
    if (Cell == nullptr || Cell->ServP == nullptr || Cell->ReselP == nullptr || MeasPar == nullptr) { return; }
    rr_ServPar_t& s = *Cell->ServP;
    const bool gprs = (Cell->ReselP->GprsStatus & kGprsCell) != 0;
    // A mark of 255 fits any state; otherwise it must equal the PSI5 mark on a GPRS cell or
    // GsmNCellBaInd on another. An order with mark 2 on a GPRS cell whose Psi5ChgeMark is 1 is
    // dropped here, before anything is saved or changed.
    if (MeasPar->ChgeMark != kNoMark && MeasPar->ChgeMark != (gprs ? s.Psi5ChgeMark : Rri().GsmNCellBaInd)) {
        sxs_fprintf(RR_TRC_IDLE, "RR: order for another change mark %u ignored", MeasPar->ChgeMark);
        return;
    }
    // Must come before rri_TakeDynMeasPar, which overwrites the values to be kept.
    rri_SavePsi5Params(&s);
    rri_TakeDynMeasPar(&s, MeasPar);
    s.PMeasOrdRec = TRUE;
    s.PmoInd = MeasPar->PmoInd;
    if (MeasPar->NcOrder != 0) { Cell->Status |= RR_CELL_NC_MEAS_INFO; }
    if (rri_BuildOrderGsmNCellL(MeasPar == Rri().PmoMeasPar ? TRUE : FALSE)) {
        rri_SendBaCmplte(TRUE);
    } else {
        rri_SendNcMonReq(TRUE);
    }
}

extern "C" void rri_ResetNcMeasPar(void)
{
    if (rr_ServPar_t* s = ServingPar()) { rri_RetrvPsi5Params(s); }
    rri_ResetFreqList();
}

extern "C" void rri_ResetPccoInfo(void)
{
    rri_ClearNCellParList(&Rri().PccoAddFrqL);
    rri_ClearRmvList(&Rri().PccoRmvFrqL);
}

extern "C" void rri_CheckPcco(void)
{
    rri_Data_t& rri = Rri();
    // ReselCause goes back to RRI_RESEL_NONE at the end, so one ordered cell change yields one
    // result even if this is called again.
    if (rri.ReselCause != RRI_RESEL_NETORDER) { return; }
    if (rri.PccoMeasPar != nullptr) {
        rri_ActOrderMeasPar(pRRCtx->MainCell, rri.PccoMeasPar);
        rri_SndPccoResult(kPccoOk);
    } else {
        sxs_fprintf(RR_TRC_IDLE, "RR: cell change order without measurement parameters");
        rri_SndPccoResult(kPccoNoParams);
    }
    rr_Free(rri.PccoMeasPar);
    rri_ResetPccoInfo();
    rri.ReselCause = RRI_RESEL_NONE;
}
