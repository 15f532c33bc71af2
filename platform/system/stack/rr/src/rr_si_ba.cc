// The neighbour descriptions of SI2, SI2bis and SI2ter (SI5, SI5bis and SI5ter on the SACCH)
// into the serving cell's sub-lists of the BA list, and SI2quater's instances.
#include <algorithm>
#include <cstring>

#include "rr_bcch_sched.h"
#include "rr_evt.h"
#include "rr_frq.h"
#include "rr_heap.h"
#include "rr_ncell_lists.h"
#include "rr_si.h"
#include "rr_si_inst.h"
#include "rr_si_internal.h"
#include "rr_task.h"
#include "rr_trace.h"

namespace {

// Bits of BaRec, one for each description recorded. SI5, SI5bis and SI5ter use the same bits as
// their BCCH counterparts.
constexpr u8 kBaRecSi2 = 0x01;
constexpr u8 kBaRecSi2bis = 0x02;
constexpr u8 kBaRecSi2ter = 0x04;

// Bits of the description's first octet that are not part of the frequency list: EXT-IND and
// BA-IND, and for SI2ter the multiband reporting too.
constexpr u8 kNotListBits[RR_NB_SUB_BA] = {0x30, 0x30, 0x70};

// A BA-IND other than the known one: the BA list and the other parts of it are read again.
void BaIndChange(rr_Cell_t* cell, u8 baInd, u16 others)
{
    // Must run before the caller stores the new BaInd, or the change would go unseen. 255 means
    // that no BA-IND is known yet, so the first one received is not a change.
    rr_ServPar_t& s = *cell->ServP;
    if (s.BaInd == 255 || s.BaInd == baInd) { return; }
    sxs_fprintf(RR_TRC_IDLE, "RR: BA-IND %u -> %u, the BA list is read again", s.BaInd, baInd);
    pRRCtx->Rri.NewSched = RRI_SCHED_NEW_TYPES;
    rri_BaNotRec();
    rri_ResetBaRcvTcInfo(others);
}

// The new schedule takes the types given once NewSched is set.
void ScheduleIfNew(u16 types)
{
    if (pRRCtx->Rri.NewSched != RRI_SCHED_NONE) { rri_SetNeedTcInfo(&pRRCtx->Rri.NewNeedTc, types); }
}

}  // namespace

// Returns the number of ARFCNs, or -1 when memory runs out or the decoder does not return the full
// 16 * 8 = 128 bits. ArfcnL needs room for the largest list; rri_StoreSubBaL passes RR_MAX_FRQ
// entries.
extern "C" s16 rri_StoreFrqList(const u8* Raw, u16* ArfcnL)
{
    auto* frq = rr_Alloc<c_TFrqList>(sizeof(c_TFrqList));
    if (frq == nullptr) { return -1; }
    std::memset(frq, 0, sizeof *frq);
    s16 nb = -1;
    if (DECODE_c_TFrqList(Raw, 0, frq, 16 * 8) == 16 * 8) { nb = rr_DecFrqList(ArfcnL, frq); }
    rr_Free(frq);
    return nb;
}

// TRUE means that a new list was stored. FALSE covers an unchanged description as well as a
// refused one and a failed allocation, and in each of these the earlier list stays.
extern "C" BOOL rri_StoreSubBaL(rr_Cell_t* Cell, const u8* Raw, u8 Idx)
{
    rr_SubBaL_t& sub = Cell->ServP->SubBaL[Idx];
    // The octets are compared as received, so a different BA-IND alone makes the description count
    // as new. The test of ArfcnL keeps a Raw that happens to match from passing for a stored list.
    if (std::memcmp(sub.Raw, Raw, sizeof sub.Raw) == 0 && sub.ArfcnL != nullptr) { return FALSE; }
    u8 list[16];
    std::memcpy(list, Raw, sizeof list);
    // Only the copy is masked, since Raw must keep the received bits for the next comparison. For
    // index 0, a first octet of 0xB5 becomes 0xB5 & 0xCF = 0x85.
    list[0] &= static_cast<u8>(~kNotListBits[Idx]);
    u16 arfcns[RR_MAX_FRQ];
    const s16 nb = rri_StoreFrqList(list, arfcns);
    if (nb < 0) {
        sxs_fprintf(RR_TRC_ERR, "RR: neighbour description %u refused, the previous list kept", Idx);
        return FALSE;
    }
    // The buffer is allocated once at full size, so later lists of any length reuse it.
    if (sub.ArfcnL == nullptr) { sub.ArfcnL = rr_Alloc<u16>(RR_MAX_FRQ * sizeof(u16)); }
    if (sub.ArfcnL == nullptr) { return FALSE; }
    std::memcpy(sub.Raw, Raw, sizeof sub.Raw);
    std::copy_n(arfcns, nb, sub.ArfcnL);
    sub.Nb = static_cast<u8>(nb);
    return TRUE;
}

// Takes SI2 from the BCCH and SI5 from the SACCH in the same layout, with the description in
// octets 3 to 18. The NCC and RACH octets behind it are read for the BCCH only.
void rri_StoreSi25N(rr_Cell_t* Cell, const u8* Data, BOOL Bcch)
{
    rr_ServPar_t& s = *Cell->ServP;
    const u8 extInd = (Data[3] >> 5) & 1;
    const u8 baInd = (Data[3] >> 4) & 1;
    u16 add = 0;
    u16 rmv = 0;
    const bool takeExt = pRRCtx->BandList != RR_BAND_900P;   // P-GSM alone has no extension
    if (Bcch) {
        Cell->RcvSi |= RR_SI2;
        BaIndChange(Cell, baInd, RR_SI2BIS | RR_SI2TER);
        // Compares with the ExtInd of the previous message, so both tests must come before ExtInd
        // is updated below.
        if (takeExt && extInd && !s.ExtInd) { add = RR_SI2BIS; }
        if (takeExt && !extInd && s.ExtInd) { rmv = RR_SI2BIS; }
        rri_StoreRachCtrlParam(Cell, Data + 20);
        s.NccPerm = Data[19];
    }
    if (takeExt) { s.ExtInd = extInd; }
    if (!s.ExtInd || (s.BaRec & kBaRecSi2bis) != 0) { Cell->RecInfo |= RR_REC_NCELL; }
    s.BaInd = baInd;
    // An unchanged list ends the work only if it is already recorded. After rri_BaNotRec has
    // cleared BaRec, the same octets go on from here and are recorded again.
    if (!rri_StoreSubBaL(Cell, Data + 3, 0) && (s.BaRec & kBaRecSi2) != 0) { return; }
    s.BaRec |= kBaRecSi2;
    if (!Bcch && !extInd) { s.BaRec &= static_cast<u8>(~(kBaRecSi2bis | kBaRecSi2ter)); }
    rri_CheckBaCmplte(Cell);
    if (!Bcch) { return; }
    // A schedule that is already new takes the related types as a whole, so the single addition or
    // removal of SI2bis below is not applied.
    if (pRRCtx->Rri.NewSched != RRI_SCHED_NONE) {
        ScheduleIfNew(RR_SI2BIS | RR_SI2TER | RR_SI2QUA);
        return;
    }
    if (rmv != 0) { rri_RmvNeedTcInfo(&s.NeedTc, rmv); }
    if (add != 0) {
        rri_AddNeedTcInfo(&s.NeedTc, add);
        rri_SetNeedTcInfo(&pRRCtx->Rri.NewNeedTc, add);
        pRRCtx->Rri.NewSched = RRI_SCHED_NEW_TYPES;
    }
}

void rri_StoreSi25B(rr_Cell_t* Cell, const u8* Data, BOOL Bcch)
{
    rr_ServPar_t& s = *Cell->ServP;
    const u8 extInd = (Data[3] >> 5) & 1;
    const u8 baInd = (Data[3] >> 4) & 1;
    if (!extInd) {
        sxs_fprintf(RR_TRC_IDLE, "RR: extended neighbour list without EXT-IND not stored");
        return;
    }
    if (Bcch) {
        Cell->RcvSi |= RR_SI2BIS;
        BaIndChange(Cell, baInd, RR_SI2 | RR_SI2TER);
        rri_StoreRachCtrlParam(Cell, Data + 19);
    }
    // The same rule as in rri_StoreSi25N: an unchanged list is passed on again only when its
    // record bit was cleared.
    if (!rri_StoreSubBaL(Cell, Data + 3, 1) && (s.BaRec & kBaRecSi2bis) != 0) { return; }
    s.BaRec |= kBaRecSi2bis;
    if (pRRCtx->BandList != RR_BAND_900P) { s.ExtInd = extInd; }
    s.BaInd = baInd;
    if ((s.BaRec & kBaRecSi2) != 0 || !extInd) { Cell->RecInfo |= RR_REC_NCELL; }
    rri_CheckBaCmplte(Cell);
    if (Bcch) { ScheduleIfNew(RR_SI2 | RR_SI2TER | RR_SI2QUA); }
}

void rri_StoreSi25T(rr_Cell_t* Cell, const u8* Data, BOOL Bcch)
{
    rr_ServPar_t& s = *Cell->ServP;
    const u8 baInd = (Data[3] >> 4) & 1;
    if (Bcch) {
        Cell->RcvSi |= RR_SI2TER;
        BaIndChange(Cell, baInd, RR_SI2 | RR_SI2BIS);
    }
    // These two bits lie where the other descriptions have EXT-IND, which is why the mask for
    // index 2 is 0x70: a first octet of 0x60 gives 3. They are stored even when the list turns out
    // unchanged.
    s.MBReport = (Data[3] >> 5) & 0x03;
    if (!rri_StoreSubBaL(Cell, Data + 3, 2) && (s.BaRec & kBaRecSi2ter) != 0) { return; }
    s.BaRec |= kBaRecSi2ter;
    s.BaInd = baInd;
    rri_CheckBaCmplte(Cell);
    if (Bcch) { ScheduleIfNew(RR_SI2 | RR_SI2BIS | RR_SI2QUA); }
}

// The 18 octets demanded are two of header and 16 of description. Behind the added octet the
// description starts at octet 3, where the BCCH handlers expect it.
extern "C" BOOL rri_StoreSacchSi(rr_Cell_t* Cell, const u8* Data, u16 Len)
{
    if (Cell == nullptr || Cell->ServP == nullptr || Len < 18 || (Data[0] & 0x0F) != 6) { return FALSE; }
    // The SACCH's message laid out as a BCCH block: a pseudo-length octet in front.
    u8 block[RR_SI_BLOCK_LEN] = {};
    block[0] = 0x49;
    // The copy is cut to the block's size, and what a shorter message does not fill stays 0.
    std::copy_n(Data, std::min<u16>(Len, RR_SI_BLOCK_LEN - 1), block + 1);
    switch (Data[1] & 0x3F) {
        case RR_MT_SI5: rri_StoreSi25N(Cell, block, FALSE); return TRUE;
        case RR_MT_SI5BIS: rri_StoreSi25B(Cell, block, FALSE); return TRUE;
        case RR_MT_SI5TER: rri_StoreSi25T(Cell, block, FALSE); return TRUE;
        default: return FALSE;
    }
}

// SI2 is required, and SI2bis only while EXT-IND announces it; SI2ter is not waited for. The
// result goes out as a message, and it may be sent again for the same cell each time a further
// description is recorded.
extern "C" void rri_CheckBaCmplte(rr_Cell_t* Cell)
{
    const rr_ServPar_t& s = *Cell->ServP;
    if ((s.BaRec & kBaRecSi2) == 0 || (s.ExtInd && (s.BaRec & kBaRecSi2bis) == 0)) { return; }
    const rr_BaComplete_t done{.Arfcn = Cell->Arfcn, .Psi = FALSE, .Pad = 0};
    rr_SendBody(&rr_OBaCompleteEvt, &done, sizeof done, RR_MBX);
}

// Clears the marks of reception but leaves the sub-lists and their raw octets in place, so the old
// neighbours remain until new descriptions replace them. Without a serving cell or its parameters
// it does nothing.
extern "C" void rri_BaNotRec(void)
{
    rr_Cell_t* main = pRRCtx->MainCell;
    if (main == nullptr || main->ServP == nullptr) { return; }
    rr_ServPar_t& s = *main->ServP;
    s.BaRec = 0;
    main->RecInfo &= ~(RR_REC_NCELL | 0x40000u | 0x80000u);
    s.Psi3ChgeMark = RR_UNKNOWN_MARK;
    rri_InitPsiInst(&s.PsiInst[RR_PSI_INST_PSI3], RR_UNKNOWN_MARK);
    s.BaCmplte = FALSE;
    pRRCtx->Rri.OldMainIdx = 255;
}
