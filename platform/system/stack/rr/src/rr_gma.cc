// GPRS mobile allocations (TS 44.060 12.10a) over the reference frequency lists of a cell or its
// cell allocation.
#include "rr_gma.h"

#include <cstring>

#include "cod_bits.h"
#include "cod_rr_ies.h"
#include "rr_cell.h"
#include "rr_ctx.h"
#include "rr_frq.h"
#include "rr_heap.h"
#include "rr_trace.h"
#include "rr_util.h"
#include "sxr_mem.h"

namespace {

// Turns a GPRS mobile allocation into a list of ARFCNs and manages the slots that hold it. An
// allocation is built at once from a decoded structure (rr_StoreGMa), or parsed from message bits
// and kept raw (rr_StoreGMa2) until rr_BuildGMa2 runs with its reference lists or cell allocation
// at hand. Both ways meet in Build, which gathers the reference list in a work buffer and applies
// a bitmap or an index list to it. The slots in ServP own their FreqL, RawGMa and raw index list,
// so a slot is emptied before it is refilled.
constexpr u16 kFreqLOctets = RR_MAX_FRQ * sizeof(u16);
constexpr u16 kWorkEntries = RR_NB_RFL * RR_MAX_FRQ;
constexpr u8 kIndexRemoved = 255;

void FreeGMaLists(rr_ServPar_t* ServP, u8 slot)
{
    rr_Free(ServP->GMa[slot].FreqL);
    ServP->GMa[slot].FreqNb = 0;
    rri_FreeRawGMa(ServP, slot);
}

// Ascending, one copy of each value.
u16 SortUnique(u16* list, u16 nb)
{
    if (nb == 0) { return 0; }
    qSort(list, nb, sizeof(u16), rr_ArfcnCmp);
    u16 kept = 1;
    for (u16 i = 1; i < nb; ++i) {
        // Sorting has put equal values side by side, so comparing with the last value kept finds a
        // repeat. 30, 10, 30, 20 sorts to 10, 20, 30, 30 and the result is 3.
        if (list[i] != list[kept - 1]) { list[kept++] = list[i]; }
    }
    return kept;
}

// The reference list of an allocation into work (kWorkEntries): the union of the named lists,
// or the serving cell's allocation; 0 when a list is missing.
u16 ReferenceList(const rr_ServPar_t* ServP, u16* work, const u8* rflNbs, u8 nbRfl)
{
    if (nbRfl > 0) { return rr_CombineRfl2(ServP, work, rflNbs, nbRfl); }
    const rr_CaL_t& ca = pRRCtx->Ca;
    if (ca.ArfcnL == nullptr || ca.Nb == 0) {
        sxs_fprintf(RR_TRC_ERR, "RR: mobile allocation without a cell allocation");
        return 0;
    }
    const u16 nb = ca.Nb < kWorkEntries ? ca.Nb : kWorkEntries;
    std::memcpy(work, ca.ArfcnL, nb * sizeof(u16));
    return nb;
}

// The reference list without the entries an ARFCN index list names; -1 when more than
// RR_MAX_FRQ entries remain.
s16 ExcludeIndexes(u16* dst, const u16* ref, u16 nbRef, const u8* idx, u8 nbIdx)
{
    u8 removed[kWorkEntries] = {};
    for (u8 i = 0; i < nbIdx; ++i) {
        // Indexes count from 0 in the reference list, and one past its end is ignored. With 10,
        // 20, 30, 40 and indexes 1 and 3, 10 and 30 remain; with no indexes the whole reference
        // list is kept.
        if (idx[i] < nbRef) { removed[idx[i]] = kIndexRemoved; }
    }
    u16 nb = 0;
    for (u16 i = 0; i < nbRef; ++i) {
        if (removed[i] == kIndexRemoved) { continue; }
        if (nb == RR_MAX_FRQ) {
            sxs_fprintf(RR_TRC_ERR, "RR: mobile allocation of more than %u ARFCNs", RR_MAX_FRQ);
            return -1;
        }
        dst[nb++] = ref[i];
    }
    return static_cast<s16>(nb);
}

// Builds GMa's list from either selection over the reference lists; FreqL stays NULL on failure.
struct Selection {
    const u8* rflNbs;
    u8 nbRfl;
    const u8* bitmap;   // MA bitmap, or NULL for an index list
    u8 bitmapBits;
    const u8* idx;
    u8 nbIdx;
};

// sel only borrows its pointers, which must stay valid through the call. They may point into GMa's
// own RawGMa, since just FreqL is replaced here.
void Build(rr_ServPar_t* ServP, rr_GprsMa_t* GMa, const Selection& sel)
{
    rr_Free(GMa->FreqL);
    GMa->FreqNb = 0;
    u16* work = rr_Alloc<u16>(kWorkEntries * sizeof(u16));
    if (work == nullptr) { return; }
    const u16 nbRef = ReferenceList(ServP, work, sel.rflNbs, sel.nbRfl);
    u16* freqL = nbRef > 0 ? rr_Alloc<u16>(kFreqLOctets) : nullptr;
    s16 nb = -1;
    if (freqL != nullptr) {
        nb = sel.bitmap != nullptr ? rr_DecMa(freqL, sel.bitmap, sel.bitmapBits, work, nbRef)
                                   : ExcludeIndexes(freqL, work, nbRef, sel.idx, sel.nbIdx);
    }
    rr_Free(work);
    if (nb < 0) {
        rr_Free(freqL);
        return;
    }
    // A result of 0 is not a failure: FreqL is then set while FreqNb is 0, so FreqL alone says
    // that the allocation was built, not that it has frequencies.
    GMa->FreqL = freqL;
    GMa->FreqNb = static_cast<u8>(nb);
}

// Reads a GPRS Mobile Allocation IE's bits below End: a field that does not fit reads 0, which
// ends every repetition, and marks the IE as cut.
class GMaBits {
public:
    GMaBits(const u8* buffer, u16 ofs, u16 end) : buffer_(buffer), ofs_(ofs), end_(end) {}
    // The position moves on even when the field does not fit and never goes back, so after one cut
    // each later read gives 0 too. From position 98 with the end at 100, a 6-bit read moves to
    // 104, sets cut_ and returns 0; a 2-bit read still fits.
    u32 Get(u8 bits)
    {
        const u32 at = ofs_;
        ofs_ += bits;
        if (ofs_ > end_) {
            cut_ = true;
            return 0;
        }
        return static_cast<u32>(EDBitsToInt(buffer_, static_cast<long>(at), bits));
    }
    bool More() { return Get(1) != 0; }
    bool Cut() const { return cut_; }
    u16 Ofs() const { return static_cast<u16>(ofs_ < 0xFFFF ? ofs_ : 0xFFFF); }

private:
    const u8* buffer_;
    u32 ofs_;
    u32 end_;
    bool cut_ = false;
};

// The IE's fields as read (at most RR_MAX_RFL_NB_IN_MA numbers and RR_MAX_FRQ indexes kept).
struct GMaFields {
    u8 hsn = 0;
    u8 nbRfl = 0;
    u8 rfl[RR_MAX_RFL_NB_IN_MA] = {};
    u8 maLen = 0;   // bits of bitmap; 0 with an index list or neither
    u8 bitmap[8] = {};
    u8 nbIdx = 0;
    u8 idx[RR_MAX_FRQ] = {};
};

// The order of the reads is the layout of the IE. Cut data can still enter the bitmap branch with
// a length of 1, so f means something only when Cut() is false.
void ReadGMa(GMaBits& r, GMaFields& f)
{
    f.hsn = static_cast<u8>(r.Get(6));
    if (r.More()) {
        do {
            const u8 rfl = static_cast<u8>(r.Get(4));
            // A number too many is read and dropped, which keeps the position right for the fields
            // after it.
            if (f.nbRfl < RR_MAX_RFL_NB_IN_MA) { f.rfl[f.nbRfl++] = rfl; }
        } while (r.More());
    }
    if (!r.More()) {
        f.maLen = static_cast<u8>(r.Get(6) + 1);
        for (u8 i = 0; i < f.maLen; ++i) {
            // Bits are packed from the top of each octet, the layout rr_DecMa reads: bit 10 goes
            // to bitmap[1] with mask 0x20. A length field of 63 gives 64 bits, which just fills
            // the 8 octets.
            if (r.Get(1) != 0) { f.bitmap[i / 8] |= static_cast<u8>(0x80 >> (i % 8)); }
        }
    } else if (r.More()) {
        do {
            const u8 v = static_cast<u8>(r.Get(6));
            if (f.nbIdx < RR_MAX_FRQ) { f.idx[f.nbIdx++] = v; }
        } while (r.More());
    }
}

}  // namespace

extern "C" u8 rr_FindRfl(const rr_ServPar_t* ServP, u8 RflNb)
{
    for (u8 i = 0; i < RR_NB_RFL; ++i) {
        if (ServP->Rfl[i].FreqL != nullptr && ServP->Rfl[i].RflNb == RflNb) { return i; }
    }
    return RR_NO_SLOT;
}

// A known number gets its entry back with the old list still in it; a new one takes over the next
// entry in turn, whose list is freed. rr_FindRfl does not see the new entry until its FreqL is
// set.
extern "C" u8 rr_AllocRfl(rr_ServPar_t* ServP, u8 RflNb)
{
    const u8 found = rr_FindRfl(ServP, RflNb);
    if (found != RR_NO_SLOT) { return found; }
    const u8 slot = ServP->RflIdxNext;
    ServP->RflIdxNext = static_cast<u8>((slot + 1) % RR_NB_RFL);
    rr_Free(ServP->Rfl[slot].FreqL);
    ServP->Rfl[slot].FreqNb = 0;
    ServP->Rfl[slot].RflNb = RflNb;
    return slot;
}

extern "C" u8 rr_FindGMa(const rr_ServPar_t* ServP, u8 MaNb)
{
    // Numbers 14 and 15 have fixed slots and are found even when these are empty, so they stay out
    // of the rotation in rr_AllocGMa.
    if (MaNb == 14) { return RR_GMA_SLOT_MA14; }
    if (MaNb == 15) { return RR_GMA_SLOT_MA15; }
    for (u8 i = 0; i < RR_NB_PSI2_GMA; ++i) {
        const rr_GprsMa_t& g = ServP->GMa[i];
        if ((g.FreqL != nullptr || g.RawGMa != nullptr) && g.MaNb == MaNb) { return i; }
    }
    return RR_NO_SLOT;
}

extern "C" u8 rr_AllocGMa(rr_ServPar_t* ServP, u8 MaNb)
{
    u8 slot = rr_FindGMa(ServP, MaNb);
    if (slot == RR_NO_SLOT) {
        slot = ServP->Psi2GmaIdxNext;
        ServP->Psi2GmaIdxNext = static_cast<u8>((slot + 1) % RR_NB_PSI2_GMA);
    }
    // A slot found under the same number is emptied too, so pointers into its lists are dead after
    // this call.
    FreeGMaLists(ServP, slot);
    ServP->GMa[slot].MaNb = MaNb;
    return slot;
}

extern "C" void rr_CleanGMa(rr_ServPar_t* ServP, u8 MaNb)
{
    const u8 slot = rr_FindGMa(ServP, MaNb);
    if (slot != RR_NO_SLOT) { FreeGMaLists(ServP, slot); }
}

extern "C" void rri_FreeRawGMa(rr_ServPar_t* ServP, u8 i)
{
    rr_RawGMa_t*& raw = ServP->GMa[i].RawGMa;
    // The index list hangs from the raw block and has to go first.
    if (raw != nullptr) { rr_Free(raw->ArfcnIdxL); }
    rr_Free(raw);
}

extern "C" void rr_FreeGMaRfl(rr_ServPar_t* ServP)
{
    for (u8 i = 0; i < RR_NB_GMA; ++i) { FreeGMaLists(ServP, i); }
    for (rr_Rfl_t& rfl : ServP->Rfl) {
        rr_Free(rfl.FreqL);
        rfl.FreqNb = 0;
    }
}

extern "C" u16 rr_CombineRfl2(const rr_ServPar_t* ServP, u16* FreqL, const u8* IdxList, u8 NbIdx)
{
    u16 nb = 0;
    for (u8 i = 0; i < NbIdx && i < RR_MAX_RFL_NB_IN_MA; ++i) {
        const u8 slot = rr_FindRfl(ServP, IdxList[i]);
        if (slot == RR_NO_SLOT) {
            sxs_fprintf(RR_TRC_ERR, "RR: reference frequency list %u unknown", IdxList[i]);
            return 0;
        }
        const rr_Rfl_t& rfl = ServP->Rfl[slot];
        const u16 take = rfl.FreqNb < RR_MAX_FRQ ? rfl.FreqNb : RR_MAX_FRQ;
        // The lists are laid end to end and merged only afterwards, so FreqL needs room for the
        // sum of their lengths, not just for the union.
        std::memcpy(FreqL + nb, rfl.FreqL, take * sizeof(u16));
        nb = static_cast<u16>(nb + take);
    }
    return SortUnique(FreqL, nb);
}

extern "C" u16 rr_CombineRfl(const rr_ServPar_t* ServP, u16* FreqL, const ed_GprsMa_t* Ma)
{
    return rr_CombineRfl2(ServP, FreqL, Ma->RflNbList.data, Ma->RflNbList.items);
}

extern "C" s16 rr_DecMa2(u16* Dst, const u8* Src, const u16* RefL, u16 NbRefFrq, u16 Ofs, u8 Size)
{
    if (Size > RR_MAX_MA_BITMAP_BITS) { return -1; }
    u16 nb = 0;
    // The bitmap's last bit selects the first (lowest) reference frequency.
    for (u8 k = 0; k < Size; ++k) {
        // The walk runs backwards through the bitmap. With Ofs 0, Size 8, octet 0x05 and
        // references 10, 20, 30, k 0 reads position 7 and takes 10, and k 2 reads position 5 and
        // takes 30. A zero bit beyond the references is accepted, but a set one, as in 0x08,
        // rejects the whole bitmap.
        const u32 pos = u32{Ofs} + Size - 1 - k;
        if (((Src[pos / 8] >> (7 - pos % 8)) & 1) == 0) { continue; }
        if (k >= NbRefFrq) {
            sxs_fprintf(RR_TRC_ERR, "RR: MA bitmap bit %u beyond %u reference frequencies", k, NbRefFrq);
            return -1;
        }
        Dst[nb++] = RefL[k];
    }
    return static_cast<s16>(nb);
}

extern "C" s16 rr_DecMa(u16* Dst, const u8* Src, u8 SrcSize, const u16* RefList, u16 NbRefFrq)
{
    return rr_DecMa2(Dst, Src, RefList, NbRefFrq, 0, SrcSize);
}

extern "C" void rr_BuildGMa(rr_ServPar_t* ServP, rr_GprsMa_t* GMa, const ed_GprsMa_t* Ma)
{
    Selection sel{};
    if (Ma->RflNbList_Present) {
        sel.rflNbs = Ma->RflNbList.data;
        sel.nbRfl = Ma->RflNbList.items < RR_MAX_RFL_NB_IN_MA ? Ma->RflNbList.items : RR_MAX_RFL_NB_IN_MA;
    }
    if (Ma->MaBitMap_Present) {
        sel.bitmap = Ma->MaBitMap.data;
        sel.bitmapBits = Ma->MaBitMap.bits;
    } else if (Ma->ArfcnIdxList_Present) {
        sel.idx = Ma->ArfcnIdxList.data;
        sel.nbIdx = Ma->ArfcnIdxList.items < sizeof Ma->ArfcnIdxList.data ? Ma->ArfcnIdxList.items
                                                                          : u8{sizeof Ma->ArfcnIdxList.data};
    }
    Build(ServP, GMa, sel);
    GMa->Hsn = Ma->Hsn;
}

extern "C" u8 rr_StoreGMa(rr_ServPar_t* ServP, const ed_GprsMa_t* Ma, u8 MaNb)
{
    const u8 slot = rr_AllocGMa(ServP, MaNb);
    rr_BuildGMa(ServP, &ServP->GMa[slot], Ma);
    return slot;
}

// Hsn is not touched, since rr_StoreGMa2 wrote it when it read the IE. RawGMa stays in place, so
// the list can be built again from it.
extern "C" void rr_BuildGMa2(rr_ServPar_t* ServP, rr_GprsMa_t* GMa, const rr_RawGMa_t* RawGMa)
{
    Selection sel{RawGMa->RflNbL, RawGMa->NbRflL, nullptr, 0, RawGMa->ArfcnIdxL, RawGMa->NbArfcnIdx};
    if (RawGMa->MaLen > 0) {
        sel.bitmap = RawGMa->MaBitMap;
        sel.bitmapBits = RawGMa->MaLen;
    }
    Build(ServP, GMa, sel);
}

extern "C" u8 rr_StoreGMa2(rr_ServPar_t* ServP, const u8* Buffer, u16 EndOfs, u16* NewOfs, u8 MaNb)
{
    GMaBits r(Buffer, *NewOfs, EndOfs);
    GMaFields f;
    ReadGMa(r, f);
    *NewOfs = r.Ofs();   // the caller goes on after the IE whatever happens here
    if (r.Cut()) {
        sxs_fprintf(RR_TRC_ERR, "RR: GPRS mobile allocation %u past its message, not stored", MaNb);
        return RR_NO_SLOT;
    }
    // The slot is claimed only after the whole IE was read, so a cut message leaves an allocation
    // stored earlier under this number as it was.
    const u8 slot = rr_AllocGMa(ServP, MaNb);
    rr_GprsMa_t& gma = ServP->GMa[slot];
    auto* raw = rr_Alloc<rr_RawGMa_t>(sizeof(rr_RawGMa_t));
    if (raw == nullptr) { return RR_NO_SLOT; }
    std::memset(raw, 0, sizeof *raw);
    gma.RawGMa = raw;
    gma.Hsn = f.hsn;
    raw->NbRflL = f.nbRfl;
    std::memcpy(raw->RflNbL, f.rfl, sizeof raw->RflNbL);
    raw->MaLen = f.maLen;
    std::memcpy(raw->MaBitMap, f.bitmap, sizeof raw->MaBitMap);
    if (f.nbIdx > 0) {
        raw->ArfcnIdxL = rr_Alloc<u8>(f.nbIdx);
        if (raw->ArfcnIdxL == nullptr) {
            // Without its indexes the raw block would later build as the full reference list, so
            // the whole block is dropped.
            rri_FreeRawGMa(ServP, slot);
            return RR_NO_SLOT;
        }
        std::memcpy(raw->ArfcnIdxL, f.idx, f.nbIdx);
        raw->NbArfcnIdx = f.nbIdx;
    }
    return slot;
}

extern "C" BOOL rr_SkipGMa(const u8* Buffer, u16 EndOfs, u16* NewOfs)
{
    GMaBits r(Buffer, *NewOfs, EndOfs);
    GMaFields f;
    ReadGMa(r, f);
    *NewOfs = r.Ofs();
    return r.Cut() ? FALSE : TRUE;
}

extern "C" s16 rr_DecFrqListAt(const u8* SrcBuffer, u16 Offset, u16 Len, u16* OutArfcnList)
{
    auto* frq = rr_Alloc<c_TFrqList>(sizeof(c_TFrqList));
    if (frq == nullptr) { return RR_FRQ_LIST_NO_MEMORY; }
    // The decoder has to use up exactly Len bits; a list that ends earlier or later counts as bad.
    const s16 nb = DECODE_c_TFrqList(SrcBuffer, Offset, frq, Len) == Len ? rr_DecFrqList(OutArfcnList, frq) : s16{-1};
    rr_Free(frq);
    return nb < 0 ? s16{RR_FRQ_LIST_BAD} : nb;
}

extern "C" s16 rr_StoreFrqList2(const u8* SrcBuffer, u16* Offset, u16* OutArfcnList, u16 Len)
{
    const s16 nb = rr_DecFrqListAt(SrcBuffer, *Offset, Len, OutArfcnList);
    *Offset = static_cast<u16>(*Offset + Len);
    // Only a bad list is turned into an empty one; RR_FRQ_LIST_NO_MEMORY is passed on, so a
    // shortage can be told from an empty list.
    if (nb == RR_FRQ_LIST_BAD) {
        sxs_fprintf(RR_TRC_ERR, "RR: frequency list of %u bits taken as empty", Len);
        return 0;
    }
    return nb;
}
