// PSI3: the cell's own reselection parameters and its neighbour cells (list 0 of the neighbour
// parameters; PSI3bis instances add the others).
#include <array>

#include "rr_pbcch.h"
#include "rr_psi.h"
#include "rr_psi_reader.h"
#include "rr_si_inst.h"
#include "rr_task.h"
#include "rr_trace.h"

using rr_psi::Present;

namespace {

// Indexed by a 3-bit field, so all eight codes have an entry; code 3 gives 20.
constexpr std::array<u16, 8> kTResel{5, 10, 15, 20, 30, 60, 120, 300};

// The HCS pair keeps its earlier values when absent. Fields are written as they are read, so the
// caller must hold a CellUndo.
void StoreServCellParam(MacReader& r, rr_Cell_t* cell)
{
    rr_ReselPar_t& p = *cell->ReselP;
    p.Cba = r.Bit();
    p.ExcAcc = r.Bit();
    p.RxLevAccMin = static_cast<u8>(r.Get(6));
    p.MsTxPwrMaxCcch = static_cast<u8>(r.Get(5));
    if (r.Bit() == 1) {
        p.HcsPrio = static_cast<u8>(r.Get(3));
        p.HcsThrshld = static_cast<u8>(r.Get(5));
    }
    cell->ServP->MBReport = static_cast<u8>(r.Get(2));
}

void StoreGalCellSelecParam(MacReader& r, rr_Cell_t* cell)
{
    rr_ReselPar_t& p = *cell->ReselP;
    p.GprsCrh = static_cast<u8>(r.Get(3));
    p.C31Hyst = r.Bit();
    p.C32Qual = static_cast<s8>(r.Bit());
    cell->ServP->RandAccRetry = r.Bit();
    // Without the flag bit, TResel keeps its previous value.
    if (r.Bit() == 1) { p.TResel = kTResel[r.Get(3)]; }
    if (r.Bit() == 1) { cell->ServP->RaCrh = static_cast<u8>(r.Get(3)); }
}

}  // namespace

// The cell's own parameters are stored first, all or nothing, and then serve as the starting point
// for the neighbours.
extern "C" BOOL rri_StorePsi3(rr_Cell_t* Cell)
{
    const rr_psi::Body body = rr_psi::PsiBody();
    MacReader r(body.data, 0, body.bits);
    rr_ServPar_t& s = *Cell->ServP;
    const u8 mark = static_cast<u8>(r.Get(2));
    r.Skip(4);   // PSI3_BIS_COUNT: the PSI3bis instances count themselves
    if (r.Left() < 0) { return FALSE; }
    rri_PsiInst_t& inst = s.PsiInst[RR_PSI_INST_PSI3];
    if (rri_NewSetOfInst(&inst, mark)) { Cell->RecInfo &= ~(RR_PSI3 | RR_PSI3BIS); }
    // A PSI3 already received under the same mark is dropped here, otherwise its neighbours would
    // be appended to list 0 a second time.
    if (!rri_CheckInst(s.Psi3ChgeMark, mark, 0, 0) || (Cell->RecInfo & RR_PSI3) != 0) { return FALSE; }
    {
        // The block ends the undo before the neighbours are read, so a neighbour struct cut short
        // does not discard the cell's own parameters.
        rr_psi::CellUndo undo(Cell);
        StoreServCellParam(r, Cell);
        StoreGalCellSelecParam(r, Cell);
        if (!undo.Whole(r, "PSI3")) { return FALSE; }
    }
    // The mark is adopted only when the PSI3bis part is already in; until then the set is
    // incomplete.
    if ((Cell->RecInfo & RR_PSI3BIS) != 0) { s.Psi3ChgeMark = mark; }
    // The neighbour lists are the serving cell's: a reselection target's wait until it serves.
    if (!rr_psi::Serving(Cell)) { return TRUE; }
    rri_NCellParList_t& list = pRRCtx->Rri.NCellParL[0];
    // The first neighbour inherits from the serving cell, and each later one from the neighbour
    // before it, as the call below moves prev on.
    const rr_ReselPar_t* prev = Cell->ReselP;
    while (Present(r)) {
        if (!rr_psi::StoreNCellParamStruct(r, list, prev)) { break; }
    }
    return TRUE;
}
