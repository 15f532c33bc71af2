// PSI3bis: the neighbour cells that did not fit in PSI3, in instances of one set with PSI3.
// Each instance adds a list of Neighbour cell parameters structs and a list of the compact
// "parameters 2" form, where groups of carriers point at shared parameter sets.
#include <array>

#include "rr_pbcch.h"
#include "rr_psi.h"
#include "rr_psi_reader.h"
#include "rr_si_inst.h"
#include "rr_trace.h"

using rr_psi::Present;

namespace {

constexpr u8 kMaxNcp2 = 10;       // parameters 2 structs kept per message
constexpr u8 kMaxRepeat = 10;     // repeat structs kept per parameters 2 struct
constexpr u8 kMaxProp = 10;       // property structs kept per repeat struct
constexpr u8 kMaxSets = 4;        // CELL_PARAMS_POINTER has two bits
constexpr u8 kMaxCells = 64;      // cells kept per parameters 2 struct
constexpr u8 kSi13PbcchGiven = 0x01;
constexpr u8 kPbcchPresent = 0x01;
constexpr u8 kNoHopping = 255;

struct Opt {
    u8 v = 0;
    bool p = false;
};
void ReadOpt(MacReader& r, Opt& o, int bits)
{
    if (r.Bit() == 1) { o = {static_cast<u8>(r.Get(bits)), true}; }
}

// A neighbour parameter set as received.
struct ParamSet {
    Opt ncc, msTxPwrMaxCcch, rxLevAccMin, hcsPrio, hcsThrshld, si13Pos, pbcchTn, psi1RepPeriod;
    u8 excAcc = 0, tmpOffset = 0, penaltyTime = 0, gprsCro = 0;
};

struct Ncp2Cell {
    u16 arfcn;
    u8 sameRa, cba, bcc, ptr;
};

// One parameters 2 struct, its cells flattened in the order they were given.
struct Ncp2 {
    std::array<Ncp2Cell, kMaxCells> cells;
    u8 nbCells = 0;
    u8 nbSets = 0;
    std::array<ParamSet, kMaxSets> sets;
    bool cut = false;   // something past a capacity was walked and dropped
};

void Keep(Ncp2& n, const Ncp2Cell& c, bool inRoom)
{
    if (inRoom && n.nbCells < kMaxCells) {
        n.cells[n.nbCells++] = c;
    } else {
        n.cut = true;
    }
}

// An NCP2 Property struct: START_FREQUENCY and its followers.
void ReadProp(MacReader& r, Ncp2& n, u8 ptr, bool inRoom)
{
    Ncp2Cell c{};
    c.arfcn = static_cast<u16>(r.Get(10));
    c.sameRa = r.Bit();
    c.cba = r.Bit();
    c.bcc = static_cast<u8>(r.Get(3));
    c.ptr = ptr;
    const u8 remaining = static_cast<u8>(r.Get(4));
    Keep(n, c, inRoom);
    if (remaining == 0) { return; }
    const u8 diffBits = static_cast<u8>(r.Get(3) + 1);
    for (u8 i = 0; i < remaining; ++i) {
        c.arfcn = static_cast<u16>((c.arfcn + r.Get(diffBits)) % 1024);
        c.sameRa = r.Bit();
        c.cba = r.Bit();
        c.bcc = static_cast<u8>(r.Get(3));
        Keep(n, c, inRoom);
    }
}

void ReadParamSet(MacReader& r, ParamSet& s)
{
    s = {};
    ReadOpt(r, s.ncc, 3);
    s.excAcc = r.Bit();
    ReadOpt(r, s.rxLevAccMin, 6);
    ReadOpt(r, s.msTxPwrMaxCcch, 5);
    ReadOpt(r, s.hcsPrio, 3);
    ReadOpt(r, s.hcsThrshld, 5);
    if (r.Bit() == 1) {
        if (r.Bit() == 0) {
            s.si13Pos = {r.Bit(), true};
        } else {
            s.pbcchTn = {static_cast<u8>(r.Get(2)), true};
            s.psi1RepPeriod = {static_cast<u8>(r.Get(4)), true};
        }
    }
    s.tmpOffset = static_cast<u8>(r.Get(3));
    s.penaltyTime = static_cast<u8>(r.Get(5));
    s.gprsCro = static_cast<u8>(r.Get(5));
}

// One parameters 2 struct after its leading 1; FALSE for a message escape (nothing more read).
// The repeat structs' cells are read in the order the pointers' sets follow them.
bool ReadNcp2(MacReader& r, Ncp2& n)
{
    if (r.Get(2) != 0) { return false; }
    // The pointer follows its repeat struct: the cells are read first and given it after.
    u8 repeats = 0;
    u8 maxPtr = 0;
    bool any = false;
    while (Present(r)) {
        const u8 first = n.nbCells;
        const bool repeatInRoom = repeats < kMaxRepeat;
        u8 props = 0;
        while (Present(r)) {
            ReadProp(r, n, 0, repeatInRoom && props < kMaxProp);
            if (props == kMaxProp) { n.cut = true; }
            if (props < kMaxProp) { ++props; }
        }
        const u8 ptr = static_cast<u8>(r.Get(2));
        for (u8 i = first; i < n.nbCells; ++i) { n.cells[i].ptr = ptr; }
        if (repeatInRoom) {
            ++repeats;
        } else {
            n.cut = true;
        }
        maxPtr = ptr > maxPtr ? ptr : maxPtr;
        any = true;
    }
    n.nbSets = any ? static_cast<u8>(maxPtr + 1) : 0;
    for (u8 i = 0; i < n.nbSets; ++i) {
        if (r.Left() > 0) {
            ReadParamSet(r, n.sets[i]);
        } else {
            n.sets[i] = {};
        }
    }
    return true;
}

// The cell's parameters with what its parameter set gives. The PBCCH location is kept as a
// Cell Selection struct keeps it (the timeslot, the repeat period in multiframes), so that
// reading a neighbour's PBCCH asks layer 1 the same whichever message described it.
void ReselGetFromSet(rr_ReselPar_t& p, const ParamSet& s, u8 bcc)
{
    const rr_Cell_t* main = pRRCtx->MainCell;
    const u8 ncc = s.ncc.p ? static_cast<u8>(s.ncc.v << 3) : static_cast<u8>(main != nullptr ? main->Bsic & 0x38 : 0);
    p.BrdcstBsic = static_cast<u8>(ncc | bcc);
    if (s.msTxPwrMaxCcch.p) { p.MsTxPwrMaxCcch = s.msTxPwrMaxCcch.v; }
    if (s.rxLevAccMin.p) { p.RxLevAccMin = s.rxLevAccMin.v; }
    if (s.hcsPrio.p) { p.HcsPrio = s.hcsPrio.v; }
    if (s.hcsThrshld.p) { p.HcsThrshld = s.hcsThrshld.v; }
    if (s.si13Pos.p) {
        p.Si13Pos = s.si13Pos.v;
        p.GprsStatus |= kSi13PbcchGiven;
        p.PbcchStatus = p.PcchStatus = 0;
    }
    if (s.pbcchTn.p) {
        p.PbcchTn = s.pbcchTn.v;
        p.Psi1RepPeriod = static_cast<u8>(s.psi1RepPeriod.v + 1);
        p.GprsStatus |= kSi13PbcchGiven;
        p.PbcchStatus |= kPbcchPresent;
        p.PcchStatus |= RR_PCCH_PRESENT;
        p.PbcchMaio = kNoHopping;
    }
    p.ExcAcc = s.excAcc;
    p.TmpOffset = s.tmpOffset;
    p.PenaltyTime = s.penaltyTime;
    p.PenaltyDur = static_cast<u16>(10 * s.penaltyTime + 10);
    p.GprsCro = s.gprsCro;
}

// The struct's cells appended to the list, each starting from the previous cell's parameters.
void Ncp2ToNCellPar2L(const Ncp2& n, rri_NCellParList_t& list, const rr_ReselPar_t*& prev)
{
    if (n.nbCells == 0) { return; }
    const int at = rr_psi::GrowNCellParList(list, n.nbCells);
    if (at < 0) { return; }
    for (u8 i = 0; i < n.nbCells; ++i) {
        const Ncp2Cell& c = n.cells[i];
        rr_ReselPar_t* p = rr_psi::NewReselFrom(prev);
        if (p == nullptr) { return; }   // the cells so far stay, the rest keep NULL
        p->SameArea = c.sameRa;
        p->Cba = c.cba;
        ReselGetFromSet(*p, n.sets[c.ptr], c.bcc);
        list.Elem[at + i] = {p->BrdcstBsic, c.arfcn, p};
        prev = p;
    }
}

void DecodePsi3Bis(MacReader& r, rr_Cell_t* cell, u8 index)
{
    rri_Data_t& rri = pRRCtx->Rri;
    const rri_NCellParList_t& before = rri.NCellParL[index];
    const rr_ReselPar_t* prev = before.Nb != 0 && before.Elem[before.Nb - 1].ReselP != nullptr
                                    ? before.Elem[before.Nb - 1].ReselP
                                    : cell->ReselP;
    while (Present(r)) {
        if (!rr_psi::StoreNCellParamStruct(r, rri.NCellParL[index + 1], prev)) { return; }
    }
    u8 structs = 0;
    while (Present(r)) {
        if (structs == kMaxNcp2) {
            sxs_fprintf(RR_TRC_ERR, "RR: PSI3bis %u of cell %u has more than %u parameters 2 structs, the rest dropped",
                        index, cell->Arfcn, kMaxNcp2);
            return;
        }
        Ncp2 n;
        if (!ReadNcp2(r, n)) { return; }   // message escape
        if (r.Left() < 0) {
            sxs_fprintf(RR_TRC_ERR, "RR: PSI3bis %u parameters 2 struct past the message, ignored", index);
            return;
        }
        if (n.cut) {
            sxs_fprintf(RR_TRC_ERR, "RR: PSI3bis %u parameters 2 struct %u beyond its capacities, kept %u cells",
                        index, structs, n.nbCells);
        }
        Ncp2ToNCellPar2L(n, rri.NCellPar2L[index], prev);
        ++structs;
    }
}

}  // namespace

extern "C" BOOL rri_StorePsi3Bis(rr_Cell_t* Cell)
{
    const rr_psi::Body body = rr_psi::PsiBody();
    MacReader r(body.data, 0, body.bits);
    rr_ServPar_t& s = *Cell->ServP;
    const u8 mark = static_cast<u8>(r.Get(2));
    const u8 index = static_cast<u8>(r.Get(4));
    const u8 count = static_cast<u8>(r.Get(4));
    if (r.Left() < 0) { return FALSE; }
    rri_PsiInst_t& inst = s.PsiInst[RR_PSI_INST_PSI3];
    if (rri_NewSetOfInst(&inst, mark)) { Cell->RecInfo &= ~(RR_PSI3 | RR_PSI3BIS); }
    if (!rri_CheckInst(s.Psi3ChgeMark, mark, index, count) || rri_InstReceived(&inst, index)) { return FALSE; }
    if (index != inst.NextDecodIdx) {
        (void)rri_SaveInst(&inst, index);   // decoded once its predecessors are
        return FALSE;
    }
    // The neighbour lists are the serving cell's: a reselection target's wait until it serves.
    if (rr_psi::Serving(Cell)) { DecodePsi3Bis(r, Cell, index); }
    rri_NextInst(&inst, index, count);
    return inst.FlagRec == (1u << (count + 1)) - 1 ? TRUE : FALSE;
}
