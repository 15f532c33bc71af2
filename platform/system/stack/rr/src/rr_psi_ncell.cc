// Neighbour cells as PSI3 and the orders describe them: Cell Selection structs and the lists
// of neighbour parameters they build.
#include <cstring>

#include "rr_heap.h"
#include "rr_psi_reader.h"
#include "rr_trace.h"

namespace rr_psi {

namespace {

constexpr u8 kNoHopping = 255;
constexpr u8 kSi13PbcchGiven = 0x01;   // GprsStatus: an SI13 or PBCCH location is known
constexpr u8 kPbcchPresent = 0x01;     // PbcchStatus

// One Neighbour cell parameters struct; without a list it is only walked (Prev untouched).
bool WalkNCellParamStruct(MacReader& r, rri_NCellParList_t* list, const rr_ReselPar_t*& prev)
{
    const u16 arfcn = static_cast<u16>(r.Get(10));
    const u8 bsic = static_cast<u8>(r.Get(6));
    rr_ReselPar_t scratch{};
    // A pass without a list decodes into the scratch set, so it allocates nothing and leaves no
    // trace.
    rr_ReselPar_t* first = list != nullptr ? NewReselFrom(prev) : &scratch;
    if (first == nullptr) { return false; }
    StoreCellSelectStruct(r, first);
    const u8 remaining = static_cast<u8>(r.Get(4));
    // Three bits give difference widths from 1 to 8.
    const u8 diffBits = static_cast<u8>(r.Get(3) + 1);
    return AppendCells(r, list, {bsic, arfcn, first}, remaining, diffBits, false, prev);
}

}  // namespace

// Takes over first.ReselP: it goes into the list, or is freed if the list cannot grow. On success
// prev ends at the last cell added, so the next struct inherits from it.
bool AppendCells(MacReader& r, rri_NCellParList_t* list, rri_NCellParam_t first, u8 more, u8 diffBits,
                 bool optionalSelect, const rr_ReselPar_t*& prev)
{
    // All slots are reserved at once, the first cell plus the ones that follow, and start with a
    // null ReselP.
    const int at = list != nullptr ? GrowNCellParList(*list, more + 1u) : 0;
    if (at < 0) {
        if (list != nullptr) { rr_Free(first.ReselP); }
        return false;
    }
    rr_ReselPar_t scratch{};
    rr_ReselPar_t* cur = first.ReselP;
    u16 arfcn = first.Arfcn;
    u8 bsic = first.Bsic;
    // The cell is stored before the exit test, so more = 0 still yields one cell.
    for (u8 i = 0;; ++i) {
        cur->BrdcstBsic = bsic;
        if (list != nullptr) { list->Elem[at + i] = {bsic, arfcn, cur}; }
        if (i == more) { break; }
        // Each carrier is given as a distance from the previous one, wrapping at 1024: 1020 plus
        // 10 gives 6.
        arfcn = static_cast<u16>((arfcn + r.Get(diffBits)) % 1024);
        bsic = static_cast<u8>(r.Get(6));
        rr_ReselPar_t* next = list != nullptr ? NewReselFrom(cur) : &scratch;
        if (next == nullptr) { return false; }   // the cells so far stay, the rest keep NULL
        // With optionalSelect, a 0 bit means the cell shares all the previous cell's selection
        // parameters, which it already inherited.
        if (!optionalSelect || r.Bit() == 1) { StoreCellSelectStruct(r, next); }
        cur = next;
    }
    if (list != nullptr) { prev = cur; }
    return true;
}

// The caller owns the result. Without a source it holds just the initial values.
rr_ReselPar_t* NewReselFrom(const rr_ReselPar_t* from)
{
    auto* p = rr_Alloc<rr_ReselPar_t>(sizeof(rr_ReselPar_t));
    if (p == nullptr) { return nullptr; }
    rri_ReselParInit(p);
    if (from != nullptr) { rri_ReselParCopy(p, from); }
    return p;
}

// Returns the index of the first new slot, or -1 with the list unchanged. Elem moves on success,
// so pointers into it go stale, but the ReselP sets stay where they are.
int GrowNCellParList(rri_NCellParList_t& List, u32 N)
{
    const u32 total = List.Nb + N;
    // Nb is one octet, and the request is refused whole: at 250 cells, 5 more fit but 6 add none.
    if (total > 255) {
        sxs_fprintf(RR_TRC_ERR, "RR: neighbour parameter list full at %u, %lu cells dropped", List.Nb,
                    static_cast<unsigned long>(N));
        return -1;
    }
    auto* grown = rr_Alloc<rri_NCellParam_t>(total * sizeof(rri_NCellParam_t));
    if (grown == nullptr) { return -1; }
    if (List.Elem != nullptr) { std::memcpy(grown, List.Elem, List.Nb * sizeof(rri_NCellParam_t)); }
    for (u32 i = List.Nb; i < total; ++i) { grown[i] = {0, 0, nullptr}; }
    rr_Free(List.Elem);
    List.Elem = grown;
    const int first = List.Nb;
    List.Nb = static_cast<u8>(total);
    return first;
}

// Applied on top of inherited values: an optional group that is absent leaves the previous cell's
// values standing.
void StoreCellSelectStruct(MacReader& r, rr_ReselPar_t* p)
{
    p->Cba = r.Bit();
    p->ExcAcc = r.Bit();
    p->SameArea = r.Bit();
    if (r.Bit() == 1) {
        p->RxLevAccMin = static_cast<u8>(r.Get(6));
        p->MsTxPwrMaxCcch = static_cast<u8>(r.Get(5));
    }
    if (r.Bit() == 1) {
        p->TmpOffset = static_cast<u8>(r.Get(3));
        p->PenaltyTime = static_cast<u16>(r.Get(5));
        // Units of ten starting at ten: code 0 gives 10, code 31 gives 320.
        p->PenaltyDur = static_cast<u16>(10 * (p->PenaltyTime + 1));
    }
    if (r.Bit() == 1) { p->GprsCro = static_cast<u8>(r.Get(5)); }
    if (r.Bit() == 1) {
        p->HcsPrio = static_cast<u8>(r.Get(3));
        p->HcsThrshld = static_cast<u8>(r.Get(5));
    }
    if (r.Bit() == 0) {
        // Inherited channel flags must go, or the cell would seem to have the previous neighbour's
        // PBCCH.
        p->PbcchStatus = p->PcchStatus = 0;
        return;
    }
    p->GprsStatus |= kSi13PbcchGiven;
    if (r.Bit() == 1) {
        // The timeslot as layer 1 takes it, the repeat period in multiframes as PSI1 gives it.
        p->PbcchTn = static_cast<u8>(r.Get(2));
        p->Psi1RepPeriod = static_cast<u8>(r.Get(4) + 1);
        p->PbcchStatus |= kPbcchPresent;
        p->PcchStatus |= RR_PCCH_PRESENT;
        p->PbcchMaio = kNoHopping;
    } else {
        p->Si13Pos = r.Bit();
        p->PbcchStatus = p->PcchStatus = 0;
    }
}

// The struct is walked once without a list to see whether it fits, and only then read again into
// the list. A struct cut short thus adds no cells.
bool StoreNCellParamStruct(MacReader& r, rri_NCellParList_t& List, const rr_ReselPar_t*& Prev)
{
    MacReader walk = r;
    const rr_ReselPar_t* unused = Prev;
    (void)WalkNCellParamStruct(walk, nullptr, unused);
    if (walk.Left() < 0) {
        sxs_fprintf(RR_TRC_ERR, "RR: neighbour cell parameters past the message, ignored");
        // Leaves the caller's reader past the end as well, so nothing more is read from a position
        // inside the broken struct.
        r = walk;
        return false;
    }
    return WalkNCellParamStruct(r, &List, Prev);
}

}  // namespace rr_psi
