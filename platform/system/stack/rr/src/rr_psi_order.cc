// PACKET CELL CHANGE ORDER and PACKET MEASUREMENT ORDER: the target cell, the network-control
// measurement parameters and the neighbour frequencies an order adds or removes. An order is
// walked whole before anything is stored: one that ends inside its fields stores nothing.
#include <cstring>

#include "rr_evt.h"
#include "rr_heap.h"
#include "rr_idle.h"
#include "rr_ncell_lists.h"
#include "rr_psi.h"
#include "rr_psi_reader.h"
#include "rr_psi_skip.h"
#include "rr_task.h"
#include "rr_trace.h"

using rr_psi::Present;

namespace {

constexpr u8 kPccoIdx = 255;
constexpr u8 kNoMark = 255;

// Where an order's contents go; on the walk (store false) into scratch records.
struct Target {
    bool store;
    u8 pmoIdx;                  // kPccoIdx for a cell-change order
    rri_DynMeasPar_t* par;
};

rri_NCellParList_t& AddList(u8 pmoIdx)
{
    rri_Data_t& rri = pRRCtx->Rri;
    return pmoIdx == kPccoIdx ? rri.PccoAddFrqL : rri.PmoAddFrqL[pmoIdx];
}
rri_RmvNcFrqList_t& RmvList(u8 pmoIdx)
{
    rri_Data_t& rri = pRRCtx->Rri;
    return pmoIdx == kPccoIdx ? rri.PccoRmvFrqL : rri.PmoRmvFrqL[pmoIdx];
}

void StoreRmvFrqL(MacReader& r, const Target& t)
{
    const u8 n = static_cast<u8>(r.Get(5) + 1);
    u8 idx[32];
    for (u8 i = 0; i < n; ++i) { idx[i] = static_cast<u8>(r.Get(6)); }
    if (!t.store) { return; }
    rri_RmvNcFrqList_t& list = RmvList(t.pmoIdx);
    rri_ClearRmvList(&list);
    list.IdxL = rr_Alloc<u8>(n);
    if (list.IdxL == nullptr) { return; }
    std::memcpy(list.IdxL, idx, n);
    list.Nb = n;
}

// The parameters the first cell of an empty list starts from.
rr_ReselPar_t* FirstAddedResel(const rri_NCellParList_t& list, const rr_ReselPar_t* prev)
{
    const rr_Cell_t* main = pRRCtx->MainCell;
    const rr_ReselPar_t* serving = main != nullptr ? main->ReselP : nullptr;
    if (list.Nb != 0 || serving == nullptr || (serving->PcchStatus & RR_PCCH_PRESENT) != 0) {
        return rr_psi::NewReselFrom(prev);
    }
    rr_ReselPar_t* p = rr_psi::NewReselFrom(nullptr);
    if (p != nullptr) {
        p->RxLevAccMin = serving->RxLevAccMin;
        p->MsTxPwrMaxCcch = serving->MsTxPwrMaxCcch;
        p->TmpOffset = serving->TmpOffset;
        p->PenaltyTime = serving->PenaltyTime;
        p->PenaltyDur = static_cast<u16>(10 * (serving->PenaltyTime + 1));
    }
    return p;
}

// One Add Frequency list struct; FALSE when its cells could not be kept.
bool StoreAddFrqLStruct(MacReader& r, const Target& t, const rr_ReselPar_t*& prev)
{
    rri_NCellParList_t* list = t.store ? &AddList(t.pmoIdx) : nullptr;
    const u16 arfcn = static_cast<u16>(r.Get(10));
    const u8 bsic = static_cast<u8>(r.Get(6));
    rr_ReselPar_t scratch{};
    rr_ReselPar_t* cur = list != nullptr ? FirstAddedResel(*list, prev) : &scratch;
    if (cur == nullptr) { return false; }
    if (r.Bit() == 1) { rr_psi::StoreCellSelectStruct(r, cur); }
    const u8 more = static_cast<u8>(r.Get(5));
    const u8 diffBits = static_cast<u8>(r.Get(3) + 1);
    return rr_psi::AppendCells(r, list, {bsic, arfcn, cur}, more, diffBits, true, prev);
}

void StoreDynNcMeasPars(MacReader& r, const Target& t)
{
    rri_DynMeasPar_t& par = *t.par;
    par.NcOrder = static_cast<u8>(r.Get(2));
    if (r.Bit() == 1) {
        par.NcNonDrxPer = static_cast<u8>(r.Get(3));
        par.NcRepPerI = static_cast<u8>(r.Get(3));
        par.NcRepPerT = static_cast<u8>(r.Get(3));
    } else if (pRRCtx->IEvtDsc != nullptr && pRRCtx->IEvtDsc->Id == RR_PCCO_IND) {
        par.NcNonDrxPer = 2;
        par.NcRepPerI = 7;
        par.NcRepPerT = 3;
    } else if (const rr_Cell_t* main = pRRCtx->MainCell; main != nullptr && main->ServP != nullptr) {
        par.NcNonDrxPer = main->ServP->NcNonDrxPer;
        par.NcRepPerI = main->ServP->NcRepPerI;
        par.NcRepPerT = main->ServP->NcRepPerT;
    }
    if (r.Bit() == 0) { return; }
    if (r.Bit() == 1) { StoreRmvFrqL(r, t); }
    const rr_Cell_t* main = pRRCtx->MainCell;
    const rr_ReselPar_t* prev = main != nullptr ? main->ReselP : nullptr;
    while (Present(r)) {
        if (!StoreAddFrqLStruct(r, t, prev)) { break; }
    }
    par.NewFrqL = TRUE;
}

void StoreOffThr(MacReader& r, rri_DynMeasPar_t& par)
{
    constexpr u8 kBandEntry[RR_NB_REP_OFF_THR] = {0, 1, 4, 2, 3};   // 900, 1800, 400, 1900, 850
    for (const u8 e : kBandEntry) {
        if (r.Bit() == 0) { continue; }
        par.RepOffThr[e].Offset = static_cast<u8>(6 * r.Get(3));
        par.RepOffThr[e].Threshold = static_cast<u8>(110 - 6 * r.Get(3));
    }
}

// FALSE when the rest of the order cannot be read.
bool StoreDyn98AddMeasPar(MacReader& r, const Target& t, bool pmo)
{
    rri_DynMeasPar_t& par = *t.par;
    if (Present(r)) { rr_psi::SkipLsaParams(r); }
    // Release 99 additions: a cell-change order always holds the ENH parameters there (TS 44.060
    // 11.2.4), a measurement order only when its presence bit says so (11.2.9b).
    if (!Present(r) || (pmo && !Present(r))) { return true; }
    par.ChgeMark = r.Bit() == 0 ? static_cast<u8>(r.Get(2) >> 1) : static_cast<u8>(r.Get(2));
    par.PmoInd = r.Bit();
    par.RepType = r.Bit();
    par.RepRate = r.Bit();
    par.InvBsicRep = r.Bit();
    if (r.Bit() == 1 && !rr_psi::Skip3GNCellDesc(r, pmo)) { return false; }
    if (r.Bit() == 1) { r.Skip(r.Get(7)); }   // GPRS REP PRIORITY: not kept
    if (Present(r)) {
        if (r.Bit() == 1) { par.MBReport = static_cast<u8>(r.Get(2)); }
        if (r.Bit() == 1) { par.SBReport = static_cast<u8>(r.Get(2)); }
        par.ScaleOrd = static_cast<u8>(r.Get(2));
        StoreOffThr(r, par);
    }
    return true;
}

// The record of an order's parameters, made from the serving cell's when it is missing.
rri_DynMeasPar_t* MeasPar(rri_DynMeasPar_t*& p)
{
    if (p == nullptr) {
        p = rr_Alloc<rri_DynMeasPar_t>(sizeof(rri_DynMeasPar_t));
        if (p == nullptr) { return nullptr; }
        std::memset(p, 0, sizeof *p);
        rri_PutDynMeasPar(p);
        p->ChgeMark = kNoMark;
    }
    return p;
}

// The order walked on a copy of the reader into scratch records: does it end inside the body?
template <typename Read>
bool Whole(const MacReader& r, Read read, const char* what)
{
    MacReader walk = r;
    rri_DynMeasPar_t scratch{};
    read(walk, Target{false, 0, &scratch});
    if (walk.Left() >= 0) { return true; }
    sxs_fprintf(RR_TRC_ERR, "RR: %s ends inside its fields, ignored", what);
    return false;
}

void ReadPccoRest(MacReader& r, const Target& t)
{
    StoreDynNcMeasPars(r, t);
    if (Present(r)) { (void)StoreDyn98AddMeasPar(r, t, false); }
}

}  // namespace

extern "C" BOOL rri_StorePcco(void)
{
    u16 first = 0;
    const rr_psi::Body body = rr_psi::OrderBody(first);
    MacReader r(body.data, 0, body.bits);
    r.Skip(first);
    if (r.Bit() == 1) { return FALSE; }   // message escape
    r.Skip(1);                            // IMMEDIATE_REL: not kept
    const u16 arfcn = static_cast<u16>(r.Get(10));
    const u8 bsic = static_cast<u8>(r.Get(6));
    if (!Whole(r, ReadPccoRest, "PACKET CELL CHANGE ORDER")) { return FALSE; }
    rri_Data_t& rri = pRRCtx->Rri;
    rri.OrderArfcn = arfcn;
    rri.OrderBsic = bsic;
    rri_DynMeasPar_t* par = MeasPar(rri.PccoMeasPar);
    if (par == nullptr) { return FALSE; }
    ReadPccoRest(r, Target{true, kPccoIdx, par});
    return TRUE;
}

extern "C" BOOL rri_StorePmo(void)
{
    u16 first = 0;
    const rr_psi::Body body = rr_psi::OrderBody(first);
    MacReader r(body.data, 0, body.bits);
    r.Skip(first);
    const u8 index = static_cast<u8>(r.Get(3));
    const u8 count = static_cast<u8>(r.Get(3));
    auto read = [index](MacReader& m, const Target& t) {
        Target here = t;
        here.pmoIdx = index;
        if (m.Bit() == 1) { StoreDynNcMeasPars(m, here); }
        const rr_Cell_t* main = pRRCtx->MainCell;
        if (rr_psi::EndsAtEarlierExtMeasParams(m, t.store ? "PACKET MEASUREMENT ORDER" : nullptr,
                                               main != nullptr ? main->Arfcn : 0)) {
            return;
        }
        if (Present(m)) { (void)StoreDyn98AddMeasPar(m, here, true); }
    };
    if (!Whole(r, read, "PACKET MEASUREMENT ORDER")) { return FALSE; }
    rri_DynMeasPar_t* par = MeasPar(pRRCtx->Rri.PmoMeasPar);
    if (par == nullptr) { return FALSE; }
    read(r, Target{true, index, par});
    return index == count;
}
