// The needed PSI types of the serving cell, their block bitmaps and L1_PBCCH_REQ.
#include <cstring>

#include "itf_l1.h"
#include "rr_ctx.h"
#include "rr_l1_cfg.h"
#include "rr_pbcch.h"
#include "rr_trace.h"

namespace {

// Turns a set of wanted PSI types into block bitmaps and sends them to layer 1 with the
// description of the PBCCH. The setters fill a rri_PTcInfo_t, and rri_SendL1PBcchCfg cuts its
// bitmaps to the cell's cycle lengths before L1_PBCCH_REQ goes out. The setters leave layer 1
// alone, so a change reaches it only with a later rri_SendL1PBcchCfg.
constexpr u8 kNoHopping = 255;
constexpr u16 kBcchCarrier = 0xFFFF;
constexpr u8 kBcchColourCode = 255;
constexpr u8 kMaNbOfSi13 = 14;   // the allocation SI13 or PSI13 broadcasts

// The first Count bits of a bitmap word (bit i kept for i < Count).
constexpr u32 FirstBits(u8 Count) { return Count >= 32 ? 0xFFFFFFFFu : (1u << Count) - 1u; }
// Shifting a 32-bit word by 32 is undefined, so counts from 32 up take the full mask instead.
static_assert(FirstBits(4) == 0x0F && FirstBits(32) == 0xFFFFFFFFu && FirstBits(0) == 0);

}  // namespace

extern "C" u32 rri_WhichPsi(u8 PsiChgeField)
{
    switch (PsiChgeField) {
    case 2: return RR_PSI2;
    case 3: return RR_PSI3 | RR_PSI3BIS | RR_PSI3TER | RR_PSI3QUATER;
    case 4: return RR_PSI4;
    case 5: return RR_PSI5;
    case 8: return RR_PSI8;
    default: return RR_PSI_REREAD_ALL;   // 6 and 7 name everything, the others are unknown
    }
}

// Replaces the former set; a caller that wants to keep pending types ORs them in first, as
// rri_SetNewNeedPsi does. The serving cell decides the block count and the PSI4 and PSI5 filter,
// whoever owns PTcInfo.
extern "C" void rri_SetNeedPTcInfo(rri_PTcInfo_t* PTcInfo, u32 NeededPsi)
{
    const rr_Cell_t* main = pRRCtx->MainCell;
    PTcInfo->Psi = NeededPsi;
    PTcInfo->HrBitMap = 0;
    PTcInfo->LrBitMap[0] = PTcInfo->LrBitMap[1] = 0;
    if ((NeededPsi & RR_PSI1) != 0) {
        // With two PBCCH blocks PSI1 comes in blocks 0 and 2 of the high-rate cycle.
        const bool twoBlocks = main != nullptr && main->ReselP != nullptr && main->ReselP->PbcchBlks > 1;
        PTcInfo->HrBitMap = twoBlocks ? 5u : 1u;
    }
    // Layer 1 knows the blocks, not the types in them: any other type means both whole cycles.
    if (NeededPsi > RR_PSI1) {
        // Bit 0 is left to the PSI1 test above: with PSI1 the word becomes all ones, without it
        // 0xFFFFFFFE.
        PTcInfo->HrBitMap |= ~1u;
        PTcInfo->LrBitMap[0] = PTcInfo->LrBitMap[1] = 0xFFFFFFFFu;
    }
    // Only the type set shrinks here; the bitmaps made above keep their whole cycles.
    if (main != nullptr && main->ServP != nullptr) {
        if (!main->ServP->Psi5) { PTcInfo->Psi &= ~RR_PSI5; }
        if (!main->ServP->Psi4) { PTcInfo->Psi &= ~RR_PSI4; }
    }
}

// Block 0 alone is asked for, even on a cell with two PBCCH blocks.
extern "C" void rri_ResetNeedPTcInfo(rri_PTcInfo_t* NeedPTc)
{
    NeedPTc->Psi = RR_PSI1;
    NeedPTc->HrBitMap = 1;
    NeedPTc->LrBitMap[0] = NeedPTc->LrBitMap[1] = 0;
}

extern "C" void rri_ResetBaRcvPTcInfo(void)
{
    rr_Cell_t* main = pRRCtx->MainCell;
    if (main == nullptr || main->ServP == nullptr) { return; }
    rri_SetNeedPTcInfo(&main->ServP->NeedPTc, RR_PSI3 | RR_PSI3BIS);
}

extern "C" void rri_PrepCompletePBcch(rr_Cell_t* Cell)
{
    if (Cell->ServP == nullptr) {
        sxs_fprintf(RR_TRC_ERR, "RR: complete PBCCH reading of cell %u without its parameters", Cell->Arfcn);
        return;
    }
    rri_SetNeedPTcInfo(&Cell->ServP->NeedPTc, RR_PSI_COMPLETE);
}

extern "C" void rri_SetNewNeedPsi(u8 NewChgeMark, u8 ChgeField)
{
    rr_Cell_t* main = pRRCtx->MainCell;
    if (main == nullptr || main->ServP == nullptr) { return; }
    rr_ServPar_t& s = *main->ServP;
    // The mark counts modulo 8: after 7 a new 0 is the next change, so the types named by
    // ChgeField suffice. A jump from 7 to 2 means changes were missed, and everything is
    // scheduled.
    if (NewChgeMark == ((s.PBcchChgeMark + 1) & 7)) {
        rri_SetNeedPTcInfo(&s.NeedPTc, s.NeedPTc.Psi | rri_WhichPsi(ChgeField));
        pRRCtx->Rri.NewSched = RRI_SCHED_NEW_TYPES;
    } else {
        pRRCtx->Rri.NewSched = RRI_SCHED_EVERYTHING;
    }
}

extern "C" void rri_SendL1PBcchCfg(rr_Cell_t* Cell, const rri_PTcInfo_t* NeededPTc)
{
    const rr_ReselPar_t* r = Cell->ReselP;
    const rr_ServPar_t* s = Cell->ServP;
    if (r == nullptr || s == nullptr) {
        sxs_Raise(RR_TRC_ERR, "RR: PBCCH of cell %u without its parameters", Cell->Arfcn);
        return;
    }
    l1_PBcchReq_t req{};
    req.Arfcn = Cell->Arfcn;
    if (r->PbcchMaio != kNoHopping) {
        // A hopping PBCCH without a usable allocation ends here, before any request is sent.
        if (!rr_SetHopFreqParam(&req.FreqParam, s, kMaNbOfSi13, r->PbcchMaio)) {
            sxs_fprintf(RR_TRC_ERR, "RR: PBCCH of cell %u hops on an unknown allocation, not read", Cell->Arfcn);
            return;
        }
    } else {
        req.FreqParam.NbArfcn = 1;
        req.FreqParam.MA[0] = r->PbcchArfcn == kBcchCarrier ? Cell->Arfcn : r->PbcchArfcn;
    }
    req.Pb = r->Pb;
    req.Tn = r->PbcchTn;
    req.PS1RepeatPeriod = r->Psi1RepPeriod;
    // The base station colour code is the low three bits of the BSIC: 0x2B gives training sequence
    // 3.
    req.Tsc = r->PbcchTsc == kBcchColourCode ? static_cast<u8>(Cell->Bsic & 7) : r->PbcchTsc;
    req.PBcchBlks = r->PbcchBlks;
    req.PsiHrBitMap = NeededPTc->HrBitMap & FirstBits(r->PsiCntHr);
    req.PsiHrNb = r->PsiCntHr;
    // The low-rate cycle may need two words: 40 blocks take all of word 0 and 0xFF of word 1. Up
    // to 32 blocks, word 1 stays zero from the initialisation.
    if (r->PsiCntLr <= 32) {
        req.PsiLrBitMap[0] = NeededPTc->LrBitMap[0] & FirstBits(r->PsiCntLr);
    } else {
        req.PsiLrBitMap[0] = NeededPTc->LrBitMap[0];
        req.PsiLrBitMap[1] = NeededPTc->LrBitMap[1] & FirstBits(static_cast<u8>(r->PsiCntLr - 32));
    }
    req.PsiLrNb = r->PsiCntLr;
    (void)rr_SendL1Req(L1_PBCCH_REQ, &req, sizeof(req));
}
