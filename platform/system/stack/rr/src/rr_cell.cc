// Cell records: creation, initial values and freeing of a record and its parameter blocks.
#include "rr_cell.h"

#include <cstring>

#include "rr_bcch_sched.h"
#include "rr_ctx.h"
#include "rr_heap.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "sxr_mem.h"

// Creates cell records, gives them their start values and frees them together with their two
// parameter blocks, ReselP for reselection and ServP for the serving cell. A new record is zeroed
// before anything can fail, so rri_FreeCell can also take one that is only half built, and
// rri_NewCell then returns null. The caller holds the result until it passes it to rri_FreeCell.
// The last functions prepare an existing record for its system information to be read again.
extern "C" rr_Cell_t* rri_NewCell(BOOL Main, u16 Arfcn, u8 Rla, u8 IdxBa, BOOL NeedRsel)
{
    auto* cell = rr_Alloc<rr_Cell_t>(sizeof(rr_Cell_t));
    if (cell == nullptr) { return nullptr; }
    rri_CellParInit(cell);
    if (NeedRsel) {
        cell->ReselP = rr_Alloc<rr_ReselPar_t>(sizeof(rr_ReselPar_t));
        if (cell->ReselP == nullptr) {
            rri_FreeCell(cell);
            return nullptr;
        }
        rri_ReselParInit(cell->ReselP);
    }
    if (Main) {
        cell->ServP = rr_Alloc<rr_ServPar_t>(sizeof(rr_ServPar_t));
        if (cell->ServP == nullptr) {
            rri_FreeCell(cell);
            return nullptr;
        }
        rri_ServParInit(cell->ServP);
    }
    cell->Arfcn = Arfcn;
    cell->Rla = Rla;
    cell->IdxBa = IdxBa;
    cell->SignalChange = 255;
    return cell;
}

extern "C" void rri_CellParInit(rr_Cell_t* Cell) { std::memset(Cell, 0, sizeof(*Cell)); }

extern "C" void rri_ReselParInit(rr_ReselPar_t* ReselP)
{
    std::memset(ReselP, 0, sizeof(*ReselP));
    ReselP->TResel = 5;
    ReselP->SameArea = 255;
    // 255 stands for not broadcast; the zero left by memset would be a real position, and
    // AnnouncedSi would ask for the type.
    ReselP->Si13Pos = 255;
    ReselP->Si2QPos = 255;
    ReselP->C1 = -1;
    ReselP->C31 = -1;
    ReselP->C232 = -1;
    ReselP->GprsCrh = 255;
    ReselP->GprsCro = 255;
    ReselP->HcsThrshld = 31;
    ReselP->PenaltyTime = 255;
    ReselP->PbcchMaio = 255;
    ReselP->PbcchTsc = 255;
    ReselP->PbcchArfcn = 0xFFFF;
    ReselP->PbcchBlks = 1;
    ReselP->PsiCntHr = 1;
    ReselP->RaColour = 255;
}

extern "C" void rri_ReselParCopy(rr_ReselPar_t* ReselP, const rr_ReselPar_t* FromP)
{
    std::memcpy(ReselP, FromP, sizeof(*ReselP));
}

namespace {

// Entry i becomes the reset function of PsiInst[i], so the order here must match the use of the
// instances.
constexpr rri_PsiInstRst_t kInstReset[RR_NB_PSI_INST] = {
    rri_ResetSi2QInfo, rri_ResetPSi2Info, rri_ResetPSi3Info, rri_ResetPSi5Info,
};

}  // namespace

extern "C" void rri_ServParInit(rr_ServPar_t* ServP)
{
    std::memset(ServP, 0, sizeof(*ServP));
    ServP->Ta = 255;
    ServP->RepType = 1;
    for (rr_OffThr_t& o : ServP->RepOffThr) { o.Threshold = RR_LOW_RLA_VAR_START; }
    ServP->BcchChgeMark = ServP->Si13ChgeMark = ServP->PBcchChgeMark = RR_UNKNOWN_MARK;
    ServP->Psi2ChgeMark = ServP->Psi3ChgeMark = ServP->Psi5ChgeMark = RR_UNKNOWN_MARK;
    ServP->BaInd = 255;
    // A fresh block holds no kept instance nor list, so the marks alone need setting here: the
    // reset functions work on the idle-mode data the current serving cell may still use.
    for (u8 i = 0; i < RR_NB_PSI_INST; ++i) {
        ServP->PsiInst[i].ChgeMark = RR_UNKNOWN_MARK;
        ServP->PsiInst[i].RstFunc = kInstReset[i];
    }
    ServP->NeedTc.Tc[0] = 0xCF;   // SI1 to SI4, one block each
    std::memset(ServP->NeedTc.TcCnt, 1, sizeof(ServP->NeedTc.TcCnt));
    // This loop must come before the two fixed slots below, or it would overwrite their numbers 14
    // and 15.
    for (u8 i = 0; i < RR_NB_PSI2_GMA; ++i) { ServP->GMa[i].MaNb = 255; }
    ServP->GMa[RR_GMA_SLOT_MA14].MaNb = 14;
    ServP->GMa[RR_GMA_SLOT_MA15].MaNb = 15;
    ServP->NwkMode = 255;
    ServP->Rac = 0xFFFF;
    ServP->RaCrh = 255;
    ServP->NcNonDrxPer = 2;
    ServP->NcRepPerI = 7;
    ServP->NcRepPerT = 3;
}

extern "C" void rri_FreeServP(rr_ServPar_t* ServP)
{
    if (ServP == nullptr) { return; }
    // What the block owns goes first, as the pointers to it are lost with the block: the ARFCN
    // lists, the GPRS and CBCH data and the raw instances.
    for (rr_SubBaL_t& sub : ServP->SubBaL) {
        rr_Free(sub.ArfcnL);
        sub.Nb = 0;
    }
    rri_CleanGprsServ(ServP);
    rri_CleanCbchCfg(ServP);
    for (rri_PsiInst_t& inst : ServP->PsiInst) {
        for (void*& raw : inst.RawData) { rr_Free(raw); }
    }
    void* block = ServP;
    _sxr_HFree(&block);
}

extern "C" void rri_FreeCell(rr_Cell_t* Cell)
{
    if (Cell == nullptr) { return; }
    // Done while ReselP and the ARFCN can still be read. The ARFCN gives both the timer's identity
    // and its data, so for ARFCN 62 the base plus 62 is stopped with data 62.
    if (Cell->ReselP != nullptr && Cell->ReselP->PenaltyActiv) {
        // The penalty timer of a cell carries its ARFCN as its data.
        const u32 arfcn = Cell->Arfcn;
        void* data = reinterpret_cast<void*>(static_cast<uintptr_t>(arfcn));
        (void)rr_StopTimer(RR_PNLTY_TIMER_BASE + arfcn, data, RR_MBX);
    }
    rri_FreeServP(Cell->ServP);
    Cell->ServP = nullptr;
    rr_Free(Cell->ReselP);   // one reference: a shared block lives on with its other holder
    void* block = Cell;
    _sxr_HFree(&block);
}

// Takes back what the cell has announced about its schedule. Until it is announced again,
// rri_SetNeedTcInfo finds no TC for SI2bis, SI2ter, SI2quater or SI13.
extern "C" void rri_RstBcchSch(rr_Cell_t* Cell)
{
    if (rr_ServPar_t* s = Cell->ServP) {
        s->ExtInd = FALSE;
        s->BcchChgeMark = RR_UNKNOWN_MARK;
        s->Si13ChgeMark = RR_UNKNOWN_MARK;
        s->BaInd = 255;
    }
    if (rr_ReselPar_t* r = Cell->ReselP) {
        r->Si2Ter = FALSE;
        r->Si2QPos = 255;
        r->Si13Pos = 255;
    }
}

// Only the information of the channel being read, PBCCH or BCCH, is asked for and marked as lost;
// other bits of RecInfo stay.
extern "C" void rri_ResetReqInfo(rr_Cell_t* Cell)
{
    const bool pbcch = Cell->ReselP != nullptr && (Cell->ReselP->PbcchStatus & RR_PBCCH_READING) != 0;
    if (pbcch) {
        Cell->ReqInfo = RR_REQ_INFO_PBCCH;
        Cell->RecInfo &= ~RR_LOST_INFO_PBCCH;
    } else {
        Cell->ReqInfo = RR_REQ_INFO_BCCH;
        Cell->RecInfo &= ~RR_LOST_INFO_BCCH;
    }
}

// Makes everything received count as missing but sends nothing to layer 1. Without ServP the last
// step only traces an error, and RcvSi keeps its value.
extern "C" void rri_SetSiNotFresh(rr_Cell_t* Cell)
{
    Cell->RecInfo = 0;
    rri_ResetReqInfo(Cell);
    rri_PrepCompleteBcch(Cell);
}
