// PSI2: the cell's identity and non-GPRS options, its reference frequency lists, cell
// allocation, GPRS mobile allocations and PCCCH descriptions, read instance by instance.
#include <cstring>

#include "rr_heap.h"
#include "rr_idle.h"
#include "rr_pbcch.h"
#include "rr_psi.h"
#include "rr_psi_reader.h"
#include "rr_si_inst.h"
#include "rr_task.h"
#include "rr_trace.h"

using rr_psi::Present;
using rr_psi::Put;
using rr_psi::RaiseStatus;
using rr_psi::Serving;

namespace {

// Stands in for both MA_NUMBER (4 bits, at most 15) and MAIO (6 bits, at most 63) on a fixed
// carrier, so it cannot collide with a received value.
constexpr u8 kNoHopping = 255;
constexpr u8 kMaxPccch = 16;
constexpr u8 kEmergencyCalls = 0x04;  // Ac[0]
constexpr u8 kLaiKnown = 0x02;        // RecInfo
// Reads exactly 64 bits (40 of LAI, 8 of RAC, 16 of cell identity). The caller checks for that
// many beforehand, which is why this needs no undo.
void StoreCellIdentification(MacReader& r, rr_Cell_t* cell)
{
    u8 lai[5];
    for (u8& o : lai) { o = static_cast<u8>(r.Get(8)); }
    rr_ReselPar_t& p = *cell->ReselP;
    // Compared before the copy, so a repeated broadcast of the same area does not raise the MM
    // status again.
    if (std::memcmp(lai, p.Lai, sizeof lai) != 0) {
        std::memcpy(p.Lai, lai, sizeof lai);
        RaiseStatus(cell, RR_CELL_MM_INFO_CHANGED);
    }
    cell->RecInfo |= kLaiKnown;
    bool changed = false;
    Put(cell->ServP->Rac, r.Get(8), changed);
    if (changed) { RaiseStatus(cell, RR_CELL_MM_INFO_CHANGED); }
    const u32 id = r.Get(16);
    // High octet first: 0x1234 is kept as 0x12, 0x34.
    cell->CellId[0] = static_cast<u8>(id >> 8);
    cell->CellId[1] = static_cast<u8>(id);
}

// Writes straight into the cell while reading, so it must run under a CellUndo that can roll back
// a struct cut short. ATT and T3212 wait in locals until the end because their old values are
// still needed for the comparison.
void StoreNonGprsCellOpt(MacReader& r, rr_Cell_t* cell)
{
    rr_ServPar_t& s = *cell->ServP;
    const u8 att = r.Bit();
    // An absent T3212 counts as 0, so its disappearance is a change like any other.
    const u8 t3212 = r.Bit() == 1 ? static_cast<u8>(r.Get(8)) : 0;
    s.Neci = r.Bit();
    s.Pwrc = r.Bit();
    s.Dtx = static_cast<u8>(r.Get(2));
    s.Rlt = static_cast<u8>(r.Get(4));
    s.BsAgBlksRes = static_cast<u8>(r.Get(3));
    s.CcchConf = static_cast<u8>(r.Get(3));
    s.BsPaMfrms = static_cast<u8>(r.Get(3));
    bool rach = false;
    Put(s.MaxRetrans, r.Get(2), rach);
    Put(s.TxInteger, r.Get(4), rach);
    if (rach) { RaiseStatus(cell, RR_CELL_CCCH_CHANGED); }
    // Only the emergency bit is touched; the rest of the octet keeps its earlier value. With Ac[0]
    // at 0x81, a 1 gives 0x85 and a 0 leaves 0x81.
    s.Ac[0] = static_cast<u8>(r.Bit() == 1 ? s.Ac[0] | kEmergencyCalls : s.Ac[0] & ~kEmergencyCalls);
    cell->ReselP->MsTxPwrMaxCcch = static_cast<u8>(r.Get(5));
    if (r.Bit() == 1) {
        // The extension is one bit longer than the length read: Ecsc takes the first bit and ext
        // more are skipped. A length of 5 means 6 bits, a length of 0 just Ecsc.
        const u32 ext = r.Get(6);
        s.Ecsc = r.Bit();
        r.Skip(ext);
    }
    if (s.Att != att || s.T3212 != t3212) { RaiseStatus(cell, RR_CELL_MM_INFO_CHANGED); }
    s.Att = att;
    s.T3212 = t3212;
}

// Each list is replaced as a whole under its number. The reader advances by the announced length,
// not by what the decoder used, so a list that cannot be decoded does not misalign the next one.
void StoreRefFreqLists(MacReader& r, const u8* buffer, rr_ServPar_t& s)
{
    while (Present(r)) {
        const u8 number = static_cast<u8>(r.Get(4));
        // The 4-bit length counts octets from 3 up: 0 means 24 bits, 15 means 144.
        const u16 bits = static_cast<u16>((r.Get(4) + 3) * 8);
        if (r.Left() < bits) {
            // Skipping more than is left drives Left() negative, which the later steps take as a
            // message cut short.
            r.Skip(bits);
            return;
        }
        rr_Rfl_t& rfl = s.Rfl[rr_AllocRfl(&s, number)];
        rfl.RflNb = number;
        rr_Free(rfl.FreqL);
        rfl.FreqNb = 0;
        // The decoder fills up to RR_MAX_FRQ carriers, whatever the list's own length.
        rfl.FreqL = rr_Alloc<u16>(RR_MAX_FRQ * sizeof(u16));
        u16 ofs = static_cast<u16>(r.Pos());
        const s16 nb = rfl.FreqL != nullptr ? rr_StoreFrqList2(buffer, &ofs, rfl.FreqL, bits) : s16{RR_FRQ_LIST_NO_MEMORY};
        // A list not decoded for lack of memory is unknown, not empty: no usable list.
        if (nb < 0) { rr_Free(rfl.FreqL); } else { rfl.FreqNb = static_cast<u8>(nb); }
        r.Skip(bits);
    }
}

// The cell allocation's lists: the first four distinct numbers are kept.
void StoreCaLists(MacReader& r, rr_ServPar_t& s)
{
    // The check for four bits keeps a number cut off by the end of the message out of the list.
    while (Present(r) && r.Left() >= 4) {
        const u8 number = static_cast<u8>(r.Get(4));
        bool known = false;
        // NbCaRfl is not reset here, so numbers from several instances add up and duplicates are
        // caught across them: 3, 5, 3, 7 gives 3, 5, 7.
        for (u8 i = 0; i < s.NbCaRfl; ++i) { known = known || s.CaRflNbL[i] == number; }
        if (known) { continue; }
        if (s.NbCaRfl >= RR_NB_RFL) {
            sxs_fprintf(RR_TRC_ERR, "RR: cell allocation list %u past the four kept, dropped", number);
            continue;
        }
        s.CaRflNbL[s.NbCaRfl++] = number;
    }
}

// Each allocation is walked first to find its end, and stored only when it ends inside the body.
// It is kept for rri_BuildGprsMas, which resolves it later.
void StoreGprsMaLists(MacReader& r, const u8* buffer, rr_ServPar_t& s)
{
    while (Present(r)) {
        const u8 number = static_cast<u8>(r.Get(4));
        u16 ofs = static_cast<u16>(r.Pos());
        const u16 bodyEnd = static_cast<u16>(r.Pos() + r.Left());
        u16 end = ofs;
        if (!rr_SkipGMa(buffer, bodyEnd, &end)) {   // past the body: not stored
            r.Skip(end - ofs);
            return;
        }
        // Numbers 14 and 15 fit the four bits but are only passed over.
        if (number < 14) { (void)rr_StoreGMa2(&s, buffer, bodyEnd, &ofs, number); }
        // Storing moves ofs, not the reader, so the reader is taken to the end found by the walk.
        r.Skip(end - r.Pos());
    }
}

// One description: TSC, then hopping (MA_NUMBER, {MAIO, timeslots}) or fixed ({ARFCN, timeslots}).
void ReadPccchDsc(MacReader& r, rri_PCcchDsc_t* out, u8& n)
{
    const u8 tsc = static_cast<u8>(r.Get(3));
    const bool hopping = r.Bit() == 1;
    const u8 maNb = hopping ? static_cast<u8>(r.Get(4)) : kNoHopping;
    while (Present(r)) {
        const u8 maio = hopping ? static_cast<u8>(r.Get(6)) : kNoHopping;
        const u16 arfcn = hopping ? 0 : static_cast<u16>(r.Get(10));
        const u8 slots = static_cast<u8>(r.Get(8));
        for (u8 tn = 0; tn < 8; ++tn) {
            // The top bit is timeslot 0: a bitmap of 0x90 gives timeslots 0 and 3.
            if ((slots & (0x80 >> tn)) == 0) { continue; }
            if (n == kMaxPccch) {
                sxs_fprintf(RR_TRC_ERR, "RR: PCCCH timeslot %u past %u channels, dropped", tn, kMaxPccch);
                // Reading goes on past the limit so that the reader stays in step with the fields
                // that follow.
                continue;
            }
            out[n++] = {tsc, maNb, maio, tn, arfcn};
        }
    }
}

// The channels are gathered in a local array first, so the stored description changes only once
// the whole list has been read and found different.
void StorePccchDscLists(MacReader& r, rr_Cell_t* cell)
{
    rr_ServPar_t& s = *cell->ServP;
    rri_PCcchDsc_t dsc[kMaxPccch]{};
    u8 n = 0;
    while (Present(r)) { ReadPccchDsc(r, dsc, n); }
    // With no description, or one running past the message, the previous channels stay in force.
    if (n == 0 || r.Left() < 0) { return; }
    // Every entry counts: a description whose first channel stays may still change the others.
    if (s.PCcchDsc != nullptr && s.BsPccChans == n && std::memcmp(s.PCcchDsc, dsc, n * sizeof dsc[0]) == 0) { return; }
    auto* stored = rr_Alloc<rri_PCcchDsc_t>(n * sizeof(rri_PCcchDsc_t));
    // The old array is freed only after this allocation succeeds, so a shortage of memory leaves
    // the previous description usable.
    if (stored == nullptr) { return; }
    std::memcpy(stored, dsc, n * sizeof dsc[0]);
    // A first description is not a change of paging channel; only replacing an earlier one is
    // reported.
    if (s.PCcchDsc != nullptr) { RaiseStatus(cell, RR_CELL_PAG_CHANGED); }
    rr_Free(s.PCcchDsc);
    s.PCcchDsc = stored;
    s.BsPccChans = n;
    cell->ReselP->PcchStatus |= RR_PCCH_DESCRIBED;
}

// Takes 5 bits, the number the caller checks for. Changes to the wanted types go back through
// added and removed, since only the serving cell's schedule may be altered.
void StoreAdditionalPsiMsg(MacReader& r, rr_Cell_t* cell, u32& added, u32& removed)
{
    rr_ServPar_t& s = *cell->ServP;
    r.Skip(2);   // NON_GSM_INFORMATION: not kept
    s.Psi8 = r.Bit();
    s.Psi3T = r.Bit();
    const u8 quater = r.Bit();
    if (quater != 0 && !s.Psi3Q) { added |= RR_PSI3QUATER; }
    if (quater == 0 && s.Psi3Q) {
        removed |= RR_PSI3QUATER;
        // Forgetting the reception means the message counts as not yet received if it is announced
        // again.
        cell->RecInfo &= ~RR_PSI3QUATER;
    }
    s.Psi3Q = quater;
}

void DecodePsi2(MacReader& r, const u8* buffer, rr_Cell_t* cell)
{
    rr_ServPar_t& s = *cell->ServP;
    if (Present(r) && r.Left() >= 64) { StoreCellIdentification(r, cell); }
    if (Present(r)) {
        // The options are read on a copy of the reader, which is adopted only if they were whole.
        // Otherwise the rest of the message cannot be located and decoding stops.
        MacReader walk = r;
        rr_psi::CellUndo undo(cell);
        StoreNonGprsCellOpt(walk, cell);
        if (!undo.Whole(walk, "PSI2 non-GPRS options")) { return; }
        r = walk;
    }
    StoreRefFreqLists(r, buffer, s);
    StoreCaLists(r, s);
    StoreGprsMaLists(r, buffer, s);
    StorePccchDscLists(r, cell);
    u32 added = 0, removed = 0;
    if (Present(r)) {
        // These fields are walked only to reach the additional message flags behind them, at most
        // 28 bits including this one.
        if (r.Bit() == 1) {
            r.Skip(1);
            if (r.Bit() == 1) {
                for (int i = 0; i < 4; ++i) {
                    if (r.Bit() == 1) { r.Skip(4); }
                }
            }
            if (r.Bit() == 1) { r.Skip(4); }
        }
        if (Present(r) && r.Left() >= 5) { StoreAdditionalPsiMsg(r, cell, added, removed); }
    }
    // Everything up to here belongs to the cell itself; the wanted types and the schedule below
    // concern the serving cell alone.
    if (!Serving(cell)) { return; }
    if (added != 0) {
        rri_SetNeedPTcInfo(&s.NeedPTc, s.NeedPTc.Psi | added);
        // Only an added type calls for a new schedule; for a removed one it is enough to narrow
        // the wanted set.
        pRRCtx->Rri.NewSched = RRI_SCHED_NEW_TYPES;
    }
    if (removed != 0) { rri_SetNeedPTcInfo(&s.NeedPTc, s.NeedPTc.Psi & ~removed); }
}

}  // namespace

// Returns TRUE only when the instance just decoded completes the set. FALSE covers a short header,
// a repeat, an instance saved for later and a set still incomplete.
extern "C" BOOL rri_StorePsi2(rr_Cell_t* Cell)
{
    // Read in place: the mobile allocation and frequency list readers are given where the body ends.
    const rr_psi::Body body = rr_psi::PsiBody();
    MacReader r(body.data, 0, body.bits);
    rr_ServPar_t& s = *Cell->ServP;
    const u8 mark = static_cast<u8>(r.Get(2));
    const u8 index = static_cast<u8>(r.Get(3));
    const u8 count = static_cast<u8>(r.Get(3));
    if (r.Left() < 0) { return FALSE; }
    rri_PsiInst_t& inst = s.PsiInst[RR_PSI_INST_PSI2];
    // A new change mark makes what was received under the old one void, so the message counts as
    // missing until the new set is complete.
    if (rri_NewSetOfInst(&inst, mark)) { Cell->RecInfo &= ~RR_PSI2; }
    if (!rri_CheckInst(s.Psi2ChgeMark, mark, index, count) || rri_InstReceived(&inst, index)) { return FALSE; }
    if (index != inst.NextDecodIdx) {
        (void)rri_SaveInst(&inst, index);   // decoded once its predecessors are
        return FALSE;
    }
    DecodePsi2(r, body.data, Cell);
    rri_NextInst(&inst, index, count);
    // count is the index of the last instance, not their number: with count 2, bits 0 to 2 must be
    // set, so FlagRec has to equal 7.
    return inst.FlagRec == (1u << (count + 1)) - 1 ? TRUE : FALSE;
}

// Turns the stored list numbers and raw allocations into carriers. They refer to reference
// frequency lists that may arrive in other instances, so call it once the set is complete.
extern "C" void rri_BuildGprsMas(rr_Cell_t* Cell)
{
    rr_ServPar_t& s = *Cell->ServP;
    if (s.NbCaRfl > 0 && Serving(Cell)) {
        rr_CaL_t& ca = pRRCtx->Ca;
        rr_Free(ca.ArfcnL);
        ca.Nb = 0;
        // Sized for the worst case, every permitted list full, because NbCaRfl stops at RR_NB_RFL.
        ca.ArfcnL = rr_Alloc<u16>(RR_NB_RFL * RR_MAX_FRQ * sizeof(u16));
        if (ca.ArfcnL != nullptr) {
            const u16 n = rr_CombineRfl2(&s, ca.ArfcnL, s.CaRflNbL, s.NbCaRfl);
            // Nb is one octet: without the limit, 256 carriers would be stored as 0.
            ca.Nb = static_cast<u8>(n > 255 ? 255 : n);
            if (ca.Nb != 0) {
                s.Si13GMaInfo |= 0x11;
            } else {
                rr_Free(ca.ArfcnL);
            }
        }
        // Set even when no list could be built, whereas 0x11 requires at least one carrier.
        s.Si13GMaInfo |= 0x22;
        rri_CheckSi13GMaCmplte(&s);
    }
    for (u8 i = 0; i < RR_NB_PSI2_GMA; ++i) {
        if (s.GMa[i].RawGMa == nullptr) { continue; }
        rr_BuildGMa2(&s, &s.GMa[i], s.GMa[i].RawGMa);
        // The raw form is used once; a second call finds it gone and skips the entry.
        rri_FreeRawGMa(&s, i);
    }
}
