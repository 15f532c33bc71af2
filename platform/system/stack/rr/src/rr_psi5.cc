// PSI5: the serving cell's measurement parameters for network-controlled reselection, in
// instances that are only taken in order (a later cycle of the broadcast brings a missed one).
#include "rr_pbcch.h"
#include "rr_psi.h"
#include "rr_psi_reader.h"
#include "rr_psi_skip.h"
#include "rr_si_inst.h"
#include "rr_trace.h"

using rr_psi::Present;

namespace {

// NC Measurement Parameters: into the broadcast values saved aside while an order is in force.
void StoreNcMeasParams(MacReader& r, rr_Cell_t* cell)
{
    const u8 order = static_cast<u8>(r.Get(2));
    u8 nonDrx = 2, perI = 7, perT = 3;
    if (r.Bit() == 1) {
        nonDrx = static_cast<u8>(r.Get(3));
        perI = static_cast<u8>(r.Get(3));
        perT = static_cast<u8>(r.Get(3));
    }
    if (r.Left() < 0) { return; }
    rr_ServPar_t& s = *cell->ServP;
    auto* saved = static_cast<rri_DynMeasPar_t*>(pRRCtx->Rri.Psi5ParSav);
    if (s.PMeasOrdRec && saved != nullptr) {
        saved->NcOrder = order;
        saved->NcNonDrxPer = nonDrx;
        saved->NcRepPerI = perI;
        saved->NcRepPerT = perT;
        return;
    }
    s.NcOrder = order;
    s.NcNonDrxPer = nonDrx;
    s.NcRepPerI = perI;
    s.NcRepPerT = perT;
    rr_psi::RaiseStatus(cell, RR_CELL_NC_MEAS_INFO);
}

void StoreEnhReporting(MacReader& r, rr_ServPar_t& s)
{
    s.RepType = r.Bit();
    s.RepRate = r.Bit();
    s.InvBsicRep = r.Bit();
    if (r.Bit() == 1) { s.NccPerm = static_cast<u8>(r.Get(8)); }
    if (r.Bit() == 0) { return; }
    if (r.Bit() == 1) { s.MBReport = static_cast<u8>(r.Get(2)); }
    if (r.Bit() == 1) { s.SBReport = static_cast<u8>(r.Get(2)); }
    if (r.Bit() == 1) { s.ScaleOrd = static_cast<u8>(r.Get(2)); }
    constexpr u8 kBandEntry[RR_NB_REP_OFF_THR] = {0, 1, 4, 2, 3};   // 900, 1800, 400, 1900, 850
    for (const u8 e : kBandEntry) {
        if (r.Bit() == 0) { continue; }
        const u8 offset = static_cast<u8>(r.Get(3));
        const u8 threshold = static_cast<u8>(r.Get(3));
        if (r.Left() < 0) { return; }
        s.RepOffThr[e] = {offset, static_cast<u8>(110 - 6 * threshold)};
    }
}

void DecodePsi5(MacReader& r, rr_Cell_t* cell)
{
    if (Present(r)) { StoreNcMeasParams(r, cell); }
    if (rr_psi::EndsAtEarlierExtMeasParams(r, "PSI5", cell->Arfcn)) { return; }
    if (Present(r) && Present(r)) {
        // The ENH parameters are taken whole or not at all.
        MacReader walk = r;
        rr_ServPar_t scratch = *cell->ServP;
        StoreEnhReporting(walk, scratch);
        if (walk.Left() < 0) {
            sxs_fprintf(RR_TRC_ERR, "RR: PSI5 reporting parameters of cell %u past the message, ignored", cell->Arfcn);
            return;
        }
        StoreEnhReporting(r, *cell->ServP);
    }
}

}  // namespace

extern "C" BOOL rri_StorePsi5(rr_Cell_t* Cell)
{
    const rr_psi::Body body = rr_psi::PsiBody();
    MacReader r(body.data, 0, body.bits);
    rr_ServPar_t& s = *Cell->ServP;
    const u8 mark = static_cast<u8>(r.Get(2));
    const u8 index = static_cast<u8>(r.Get(3));
    const u8 count = static_cast<u8>(r.Get(3));
    if (r.Left() < 0) { return FALSE; }
    rri_PsiInst_t& inst = s.PsiInst[RR_PSI_INST_PSI5];
    if (rri_NewSetOfInst(&inst, mark)) { Cell->RecInfo &= ~RR_PSI5; }
    if (!rri_CheckInst(s.Psi5ChgeMark, mark, index, count) || rri_InstReceived(&inst, index)) { return FALSE; }
    // Only the next one in order: an instance ahead of a missing one is not kept.
    if (index > count || inst.FlagRec != (1u << index) - 1) { return FALSE; }
    DecodePsi5(r, Cell);
    inst.FlagRec = static_cast<u16>(inst.FlagRec | (1u << index));
    return inst.FlagRec == (1u << (count + 1)) - 1 ? TRUE : FALSE;
}
