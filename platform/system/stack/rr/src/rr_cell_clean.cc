// Cleaning a cell's GPRS data, its CBCH configuration and its instance sets.
#include <cstring>

#include "rr_cell.h"
#include "rr_ctx.h"
#include "rr_heap.h"
#include "rr_ncell_lists.h"
#include "rr_trace.h"

namespace {

constexpr u8 kNoMaNb = 255;

rr_ServPar_t* ServingParams()
{
    return pRRCtx->MainCell != nullptr ? pRRCtx->MainCell->ServP : nullptr;
}

// The reset functions work on what is being gathered for the serving cell (the PSI3 neighbour
// lists, the PSI2 allocations waiting for their lists): only the serving cell's sets own it.
bool OfServingCell(const rri_PsiInst_t* Inst)
{
    const rr_ServPar_t* s = ServingParams();
    if (s == nullptr) { return false; }
    for (const rri_PsiInst_t& inst : s->PsiInst) {
        if (&inst == Inst) { return true; }
    }
    return false;
}

}  // namespace

extern "C" void rri_InitPsiInst(rri_PsiInst_t* Inst, u8 ChgeMark)
{
    Inst->ChgeMark = ChgeMark;
    Inst->FlagRec = 0;
    Inst->NextDecodIdx = 0;
    Inst->Count = 0;
    for (void*& raw : Inst->RawData) { rr_Free(raw); }
    if (Inst->RstFunc != nullptr && OfServingCell(Inst)) { Inst->RstFunc(); }
}

extern "C" void rri_ResetSi2QInfo(void) { sxs_fprintf(RR_TRC_IDLE, "RR: SI2quater instances reset"); }
extern "C" void rri_ResetPSi5Info(void) { sxs_fprintf(RR_TRC_IDLE, "RR: PSI5 instances reset"); }

// The allocations of a PSI2 set that waited for their reference lists go with the set: all six
// PSI2 slots, so that none is later built from a set no longer in force.
extern "C" void rri_ResetPSi2Info(void)
{
    if (rr_ServPar_t* s = ServingParams()) {
        for (u8 i = 0; i < RR_NB_PSI2_GMA; ++i) { rri_FreeRawGMa(s, i); }
    }
}

extern "C" void rri_ResetPSi3Info(void)
{
    rri_Data_t& rri = pRRCtx->Rri;
    for (u8 i = 0; i < RR_NB_PSI3_INST; ++i) {
        rri_ClearNCellParList(&rri.NCellParL[i]);
        rri_ClearNCellParList(&rri.NCellPar2L[i]);
    }
}

extern "C" void rri_ResetPmoInfo(void)
{
    rri_Data_t& rri = pRRCtx->Rri;
    for (u8 i = 0; i < RR_NB_PMO_LISTS; ++i) {
        rri_ClearNCellParList(&rri.PmoAddFrqL[i]);
        rri_ClearRmvList(&rri.PmoRmvFrqL[i]);
    }
}

extern "C" void rri_CleanRfl(rr_ServPar_t* ServP)
{
    for (rr_Rfl_t& rfl : ServP->Rfl) {
        rr_Free(rfl.FreqL);
        rfl.FreqNb = 0;
    }
}

extern "C" void rri_CleanGMa(rr_ServPar_t* ServP, u8 Idx)
{
    rr_GprsMa_t& g = ServP->GMa[Idx];
    rr_Free(g.FreqL);
    g.FreqNb = 0;
    g.MaNb = kNoMaNb;
    rri_FreeRawGMa(ServP, Idx);
}

extern "C" void rri_CleanGMaArray(rr_ServPar_t* ServP)
{
    for (u8 i = 0; i < RR_NB_GMA; ++i) { rri_CleanGMa(ServP, i); }
}

extern "C" void rri_CleanGprsServ(rr_ServPar_t* ServP)
{
    ServP->FreshSi = FALSE;
    ServP->MissedSi13 = 0;
    ServP->MissedPsi1 = 0;
    for (rri_PsiInst_t& inst : ServP->PsiInst) { rri_InitPsiInst(&inst, RR_UNKNOWN_MARK); }
    ServP->RflIdxNext = 0;
    ServP->Psi2GmaIdxNext = 0;
    ServP->NbCaRfl = 0;
    ServP->Si13GMaInfo = 0;
    ServP->Rac = 0xFFFF;
    ServP->BcchChgeMark = ServP->Si13ChgeMark = ServP->PBcchChgeMark = RR_UNKNOWN_MARK;
    ServP->Psi2ChgeMark = ServP->Psi3ChgeMark = ServP->Psi5ChgeMark = RR_UNKNOWN_MARK;
    rri_CleanRfl(ServP);
    rri_CleanGMaArray(ServP);
    rr_Free(ServP->PCcchDsc);
    ServP->BsPccChans = 0;
    ServP->NwkMode = 255;
    ServP->Psi3T = ServP->Psi3Q = ServP->Psi4 = ServP->Psi5 = ServP->Psi8 = FALSE;
}

extern "C" void rri_CleanGprsCell(rr_Cell_t* Cell)
{
    if (Cell->ServP != nullptr) { rri_CleanGprsServ(Cell->ServP); }
    Cell->RcvPsi = 0;
    Cell->Psi1Once = FALSE;
    if (rr_ReselPar_t* r = Cell->ReselP) {
        r->GprsStatus = r->PbcchStatus = r->PcchStatus = 0;
        r->PbcchMaio = 255;
        r->Pb = 0;
        r->PbcchTsc = 255;
        r->PbcchArfcn = 0xFFFF;
        r->PbcchBlks = 1;
        r->Psi1RepPeriod = 0;
        r->PsiCntHr = 1;
        r->PsiCntLr = 0;
    }
}

extern "C" void rri_CleanTmpCbchCfg(rr_ServPar_t* ServP)
{
    rr_Free(ServP->TmpCbchCfg);
    ServP->CbchMaLen = 0;
    pRRCtx->Rri.CbchStatus &= static_cast<u8>(~RR_CBCH_READY);
}

extern "C" void rri_CleanCbchCfg(rr_ServPar_t* ServP)
{
    rri_CleanTmpCbchCfg(ServP);
    rr_Free(ServP->CbchCfg);
}
