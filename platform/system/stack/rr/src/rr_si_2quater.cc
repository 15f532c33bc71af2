// SI2quater: its instances, each read bit by bit into the instance's BSIC and priority lists
// and the serving cell's measurement parameters; the GSM neighbour list once the set is whole.
#include <cstring>

#include "rr_bcch_sched.h"
#include "rr_heap.h"
#include "rr_ncell_lists.h"
#include "rr_si.h"
#include "rr_si_inst.h"
#include "rr_si_internal.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace {

// The rest octets: from octet 3 to the end of the block.
constexpr u32 kStart = 3 * 8;
constexpr u32 kEnd = RR_SI_BLOCK_LEN * 8;

// A "{ 0 <x> } ** 1" repetition goes on: FALSE on its 1 and past the end of the block.
bool Another(rr_SiBits& ro) { return !ro.Bit() && !ro.Overrun(); }

// The time differences are not kept, but they must be walked bit by bit: the fields behind them
// have no fixed position, so one wrong step here would misread the rest of the instance. The first
// pass takes entries of 6 bits, the second entries of 12, each behind its own presence bit.
void SkipRtd(rr_SiBits& ro)
{
    for (u32 bits : {6u, 12u}) {
        if (!ro.Bit()) { continue; }
        if (ro.Bit()) { ro.Skip(5); }
        // The inner loop runs over the entries of one frequency, the outer one over the
        // frequencies. The bits 0, six bits of value, 1, 1 are thus one entry, the end of its
        // frequency and the end of the list.
        do {
            while (Another(ro)) { ro.Skip(bits); }
        } while (Another(ro));
    }
}

// With Nb at 0 the list counts as empty even if the caller returns early on a truncated block.
template <typename T>
void FreeList(T& list)
{
    rr_Free(list.Elem);
    list.Nb = 0;
}

// Replaces the list of this instance only. The first cell carries a full frequency index, and each
// later one gives just its step from the cell before.
void StoreBsicL(rr_SiBits& ro, u8 idx)
{
    rri_BsicList_t& list = pRRCtx->Rri.BsicL[idx];
    FreeList(list);
    u8 ba = ro.Bit() ? static_cast<u8>(ro.Take(5)) : 0;
    const u8 first = static_cast<u8>(ro.Take(6));
    const u8 remaining = static_cast<u8>(ro.Take(7));
    if (ro.Overrun()) { return; }
    // remaining has 7 bits and leaves out the first cell, so the list has at most 127 + 1 = 128
    // elements.
    auto* elem = rr_Alloc<rri_BsicElem_t>((remaining + 1u) * sizeof(rri_BsicElem_t));
    u8 nb = 0;
    if (elem != nullptr) { elem[nb++] = {first, ba}; }
    for (u8 i = 0; i < remaining && !ro.Overrun(); ++i) {
        // A step of 0 stays on the same frequency and 1 moves to the next: a start index of 3 with
        // steps 0, 1, 1 gives 3, 3, 4, 5.
        ba = static_cast<u8>(ba + ro.Take(1));
        const u8 bsic = static_cast<u8>(ro.Take(6));
        // The bits are taken even when the allocation failed, so that the parts after this list
        // are still read from the right position. A cell cut off by the end of the block is not
        // added.
        if (elem != nullptr && !ro.Overrun()) { elem[nb++] = {bsic, ba}; }
    }
    list.Elem = elem;
    list.Nb = elem != nullptr ? nb : 0;
}

// Keeps one octet of value 0 or 1 for each cell, at most 127 of them. As with the BSIC list, a
// failed allocation still consumes the bits.
void StoreRepPrio(rr_SiBits& ro, u8 idx)
{
    rri_InstOctets_t& list = pRRCtx->Rri.PrioL[idx];
    FreeList(list);
    const u8 cells = static_cast<u8>(ro.Take(7));
    if (ro.Overrun() || cells == 0) { return; }
    auto* elem = rr_Alloc<u8>(cells);
    u8 nb = 0;
    for (u8 i = 0; i < cells && !ro.Overrun(); ++i) {
        const u8 prio = static_cast<u8>(ro.Take(1));
        if (elem != nullptr && !ro.Overrun()) { elem[nb++] = prio; }
    }
    list.Elem = elem;
    list.Nb = elem != nullptr ? nb : 0;
}

// Optional fields whose presence bit is 0 keep the value they had before.
void StoreGprsMeas(rr_SiBits& ro, rr_ServPar_t& s)
{
    // Offset and threshold pairs in the order 900, 1800, 400, 1900, 850.
    static constexpr u8 kEntry[RR_NB_REP_OFF_THR] = {0, 1, 4, 2, 3};
    s.RepType = static_cast<u8>(ro.Take(1));
    s.RepRate = static_cast<u8>(ro.Take(1));
    s.InvBsicRep = static_cast<u8>(ro.Take(1));
    if (ro.Bit()) { s.MBReport = static_cast<u8>(ro.Take(2)); }
    if (ro.Bit()) { s.SBReport = static_cast<u8>(ro.Take(2)); }
    s.ScaleOrd = static_cast<u8>(ro.Take(2));
    for (u8 entry : kEntry) {
        if (!ro.Bit()) { continue; }
        const u8 offset = static_cast<u8>(ro.Take(3));
        const u8 threshold = static_cast<u8>(ro.Take(3));
        if (ro.Overrun()) { return; }
        // The threshold is stored as a positive number from 110 down to 68: a coded 3 becomes 110
        // - 18 = 92. The third pair read, the one for 400, goes to entry 4.
        s.RepOffThr[entry] = {offset, static_cast<u8>(110 - 6 * threshold)};
    }
}

// The values are gathered in locals and stored together, so a block that ends too soon changes
// none of them. Without the periods in the message, 2, 7 and 3 apply.
void StoreNcMeas(rr_SiBits& ro, rr_ServPar_t& s)
{
    const u8 order = static_cast<u8>(ro.Take(2));
    u8 nonDrx = 2, perI = 7, perT = 3;
    if (ro.Bit()) {
        nonDrx = static_cast<u8>(ro.Take(3));
        perI = static_cast<u8>(ro.Take(3));
        perT = static_cast<u8>(ro.Take(3));
    }
    if (ro.Overrun()) { return; }
    s.NcOrder = order;
    s.NcNonDrxPer = nonDrx;
    s.NcRepPerI = perI;
    s.NcRepPerT = perT;
    pRRCtx->MainCell->Status |= RR_CELL_NC_MEAS_INFO;
}

// One instance's contents from bit 11 of the rest octets.
void UpdtS2QInst(rr_Cell_t* cell, const u8* data, u8 idx)
{
    // The 11 bits skipped are the header that rri_StoreSi2Q reads: 1 + 1 + 1 + 4 + 4. The parts
    // must be read in this order, as each starts where the one before it stopped. RepType and
    // SBReport set here may be overwritten by StoreGprsMeas further down.
    rr_ServPar_t& s = *cell->ServP;
    rr_SiBits ro(data, kStart + 11, kEnd);
    if (ro.Bit()) {
        s.RepType = static_cast<u8>(ro.Take(1));
        s.SBReport = static_cast<u8>(ro.Take(2));
    }
    if (ro.Bit()) { SkipRtd(ro); }
    if (ro.Bit()) { StoreBsicL(ro, idx); }
    if (ro.Bit()) { StoreRepPrio(ro, idx); }
    if (ro.Bit()) { StoreGprsMeas(ro, s); }
    if (ro.Bit()) { StoreNcMeas(ro, s); }
}

}  // namespace

void rri_StoreSi2Q(rr_Cell_t* Cell, const u8* Data)
{
    rr_Data_t& ctx = *pRRCtx;
    rr_ServPar_t& s = *Cell->ServP;
    rr_SiBits hdr(Data, kStart, kEnd);
    const u8 baInd = static_cast<u8>(hdr.Take(1));
    hdr.Skip(1);   // 3G_BA_IND
    const u8 mark = static_cast<u8>(hdr.Take(1));
    const u8 idx = static_cast<u8>(hdr.Take(4));
    const u8 count = static_cast<u8>(hdr.Take(4));
    rri_PsiInst_t& set = s.PsiInst[RR_PSI_INST_SI2Q];
    if (rri_NewSetOfInst(&set, mark)) { ctx.Rri.NewSched = RRI_SCHED_SI2Q_RESET; }
    // count is the index of the last instance, not their number, so idx may equal it. Once an
    // instance of the set is held, the others must agree on count.
    if (idx > count || (set.FlagRec != 0 && count != set.Count)) {
        sxs_fprintf(RR_TRC_IDLE, "RR: SI2quater %u of %u ignored", idx, count);
        return;
    }
    // A repeat is dropped before parsing, so the lists already stored for this instance are not
    // freed and rebuilt.
    if (rri_InstReceived(&set, idx)) { return; }
    set.Count = count;
    UpdtS2QInst(Cell, Data, idx);
    set.FlagRec |= static_cast<u16>(1u << idx);
    // One bit per instance: a count of 2 needs (1 << 3) - 1 = 7, bits 0 to 2. With the largest
    // count, 15, the mask is 0xFFFF and still fits the u16.
    if (set.FlagRec == static_cast<u16>((1u << (count + 1)) - 1)) {
        rri_BuildSi2QGsmNCellL();
        Cell->RcvSi |= RR_SI2QUA;
        ctx.Rri.GsmNCellBaInd = baInd;
        s.NCellCmplte = TRUE;
        rri_InitPsiInst(&set, mark);
    }
    // A reset asks for the whole SI2 family again, the other case for SI2quater alone. Any other
    // schedule leaves the needed types as they are.
    if (ctx.Rri.NewSched == RRI_SCHED_SI2Q_RESET) {
        rri_SetNeedTcInfo(&ctx.Rri.NewNeedTc, RR_SI2 | RR_SI2BIS | RR_SI2TER | RR_SI2QUA);
    } else if (ctx.Rri.NewSched == RRI_SCHED_SI2Q_ONLY) {
        rri_SetNeedTcInfo(&ctx.Rri.NewNeedTc, RR_SI2QUA);
    }
}
