// Per-block results: L1_DATA_IND with its filters and routing, the paging quality, the radio-link
// counters, the bit-error sums and the gain tracking of traffic blocks.
#include <algorithm>
#include <bit>

#include "itf_l1.h"
#include "l1_result.h"
#include "l1_sync_internal.h"
#include "pal_mailbox.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

using namespace l1sync;

namespace {

constexpr u8 kPagingBad = 2, kPagingMedium = 1, kPagingGood = 0;

// Blocks that carry nothing for the layers above (TS 44.018 9.1.22, TS 44.006 5.4.2.3,
// TS 44.060 11.2.1): an empty PAGING REQUEST TYPE 1, a layer-2 fill frame, a CS-1 PACKET
// DOWNLINK DUMMY CONTROL BLOCK.
bool IsEmptyCcchBlock(const u8* d)
{
    const bool emptyPaging = d[1] == 0x06 && d[2] == 0x21 && d[3] == 0x00 && d[4] == 0x01;
    const bool fillFrame = d[0] == 0x01 && d[1] == 0x2B && d[2] == 0x2B && d[3] == 0x2B;
    return emptyPaging || fillFrame;
}

bool IsPdchDummy(const u8* d, u8 cs)
{
    return cs == L1_CS1 && (d[0] & 0xC8u) == 0x40u && (d[1] & 0xFCu) == 0x94u && d[2] == 0x2B;
}

// While a downlink TBF is being set up only its own blocks pass: a control block in CS-1, a data
// block in CS-1 to CS-4 whose TFI (octet 1, bits 1-5, TS 44.060 10.2.1) is the TBF's.
bool PassesPendingTbf(const u8* d, u8 cs)
{
    const l1_TBFCtx_t* tbf = l1_Ctx.TBFCtx;
    const bool settingUp = l1_Ctx.Job[L1_UL_TBF_SETUP_JOB] != L1_NO_JOB || l1_Ctx.Job[L1_DL_TBF_SETUP_JOB] != L1_NO_JOB;
    if (tbf == nullptr || tbf->TsAlloc[1] == 0 || !settingUp) { return true; }
    const bool control = (d[0] >> 6) != 0;
    if (control) { return cs == L1_CS1; }
    return cs <= L1_CS4 && ((d[1] >> 1) & 0x1Fu) == tbf->Tfi[1];
}

u8 Destination(u8 chn)
{
    if (chn == L1_CBCH_ID) { return kCbMbx; }
    return chn < L1_PTCCH_ID ? kRrMbx : kLapMbx;
}

// Frame number of the block's first burst on the cell's own time base.
u32 Timestamp(const l1_Cell_t& cell)
{
    const u32 sim = cell.SimId;
    const bool baseServing = &cell == l1_Ctx.BaseCell && l1_Ctx.Serving[sim].Cell == &cell && StateOf(sim) >= kIdle;
    return l1s_FnAdd(l1_Ctx.Fn, baseServing ? -4 : -4 + static_cast<s32>(cell.FnOf));
}

void StepPagingQuality(u32 sim)
{
    u8& quality = l1_Ctx.RxQulity[sim];
    u8& count = l1_Ctx.GoodBlockCount[sim];
    const u8 snr = l1_Ctx.BlockSnr[sim];
    count = static_cast<u8>(std::min(count + 1, 2));
    if (quality == kPagingBad && count == 2 && snr >= 40) {
        quality = kPagingMedium;
        count = 0;
    } else if (quality == kPagingMedium && snr < 30) {
        quality = kPagingBad;
        count = 0;
    } else if (quality == kPagingMedium && count == 2) {
        quality = kPagingGood;
        count = 0;
    } else if (quality == kPagingGood && snr < 20) {
        quality = kPagingMedium;
        count = 0;
    }
    l1_Ctx.BlockSnr[sim] = 0;
}

void SendErrorInd(const l1_Cell_t& cell, u8 cause)
{
    void* msg = NewMsg(L1_ERROR_IND, cell.SimId, sizeof(l1_ErrorInd_t));
    MsgBody<l1_ErrorInd_t>(msg)->Arfcn = cell.Arfcn;
    MsgBody<l1_ErrorInd_t>(msg)->Cause = cause;
    sxs_fprintf(kTrcErr, "Downlink failure on 0x%x cause %d", cell.Arfcn, cause);
    sxr_Send(msg, kRrMbx, 0);
}

void CountBadBlock(l1_Cell_t& cell, u8 chn)
{
    const u32 sim = cell.SimId;
    const bool counted = chn == cell.RLChn ||
                         (IsServing(&cell) && cell.RLChn == L1_PCH_ID && chn == L1_BCCH_ID && l1_Ctx.BcchMode[sim]);
    if (!counted) { return; }
    if (cell.RLCnt >= cell.RLDwn) {
        cell.RLCnt = static_cast<u8>(cell.RLCnt - cell.RLDwn);
        return;
    }
    // Radio-link timeout on the SACCH, downlink signalling failure otherwise (TS 45.008 6.5, 5.2).
    SendErrorInd(cell, chn == L1_SACCH_ID ? 1 : 0);
    cell.RLCnt = 0;
}

// Builds L1_DATA_IND in the block the physical layer allocated with room for the header; the
// block is sent, or freed when filtered. Returns its payload.
u8* Deliver(u8* msg, u16 chnId, const l1_Cell_t& cell, const pal_NBlockResult_t& res, u8 tn)
{
    const u8 chn = L1S_CHN_ID(chnId);
    il_Head(msg)->Id = L1_DATA_IND;
    il_Head(msg)->SimId = cell.SimId;
    IlBody_t* body = il_Body(msg);
    body->DataOffset = chn == L1_SACCH_ID ? 2 : 0;   // the SACCH's layer-1 header stays here
    body->DataLen = l1s_BlkSize[std::min<u8>(res.Cs, L1_CS4)];
    body->Pad = 0;
    auto* hdr = il_Hdr<l1_DataInd_t>(msg);
    *hdr = {.Arfcn = static_cast<s16>(cell.Arfcn), .ChnId = chn, .Cs = res.Cs, .TN = tn,
            .PsiType = L1S_PSI_TYPE(chnId), .PsiIdx = L1S_PSI_IDX(chnId),
            .BlkIndex = static_cast<u8>(l1_Ctx.TBFCtx != nullptr ? l1_Ctx.TBFCtx->FixedUpdt.BlkIndex : 0),
            .Timestamp = Timestamp(cell)};
    u8* payload = body->Data + body->DataOffset;
    sxs_Dump(kTrcMeas, "%2x", body->Data, body->DataLen);
    if (chn == L1_PCH_ID) {
        sxr_Link(msg);   // the CCCH job keeps a reference for its own reading of the block
        StepPagingQuality(cell.SimId);
    }
    const bool empty = ((chn == L1_CCCH_ID || chn == L1_PCH_ID) && IsEmptyCcchBlock(body->Data)) ||
                       (chn == L1_PDCH_ID && IsPdchDummy(body->Data, res.Cs));
    const bool foreign = chn == L1_PDCH_ID && !PassesPendingTbf(body->Data, res.Cs);
    if (foreign) { sxs_fprintf(kTrcMeas, "pending TBF,invalid data"); }
    if (empty || foreign) {
        void* block = msg;
        _sxr_HFree(&block);
    } else {
        sxr_Send(msg, Destination(chn), 0);
    }
    return payload;
}

void SendCsdFrame(u8* msg, u32 sim)
{
    il_Head(msg)->Id = L1_DATA_IND;
    il_Head(msg)->SimId = sim;
    il_Body(msg)->DataOffset = 0;
    il_Body(msg)->DataLen = l1_Ctx.DataBlockSize;
    sxr_Send(msg, kCsdMbx, 0);
}

void SumBitErrors(const l1_Cell_t& cell, u8 chn, const pal_NBlockResult_t& res, u8 measType)
{
    l1_ServMeasCfg_t& m = l1_Ctx.ServMeasCfg[cell.SimId];
    const u16 total = l1_Ctx.AMR ? res.BitTotal : l1s_BitsPerBlock[std::min<u8>(chn, L1_SACCH_ID)];
    m.WrongBitCumul = static_cast<u16>(m.WrongBitCumul + res.BitError);
    m.TotalBit = static_cast<u16>(m.TotalBit + total);
    if (measType & L1S_MEAS_SUB) {
        m.WrongBitCumulSub = static_cast<u16>(m.WrongBitCumulSub + res.BitError);
        m.TotalBitSub = static_cast<u16>(m.TotalBitSub + total);
    }
}

// Traffic blocks re-centre the gains when most of their bursts were received at a sane gain.
void TrackTrafficGain(l1_Cell_t& cell, const pal_NBurstRxWin_t& win)
{
    const l1_EquRes_t& h = l1_Ctx.EquRes[win.BufIdx];
    const u8 half = static_cast<u8>((h.WrIdx & 1u) ^ 1u);   // the half just completed
    int sane = 0;
    for (int b = 0; b < 4; ++b) {
        const u8 gain = static_cast<u8>(h.Agc[half] >> (8 * b));
        if (gain >= 7 && gain <= 25) { ++sane; }
    }
    if (sane < 3) { return; }
    for (int b = 0; b < 4; ++b) {
        const u8 gain = static_cast<u8>(h.Agc[half] >> (8 * b));
        u16& value = h.Arfcn[half][b] == static_cast<s16>(cell.Arfcn) ? cell.Agc : cell.PAgc;
        value = static_cast<u16>((value + (gain + l1_Ctx.GainOffset) * 16) / 2);
    }
}

}  // namespace

extern "C" u8* l1s_GetNBlockResult(u16 ChnId, pal_NBurstRxWin_t* Win, l1_Cell_t* Cell, u8 MeasType)
{
    const u8 chn = L1S_CHN_ID(ChnId);
    const u32 sim = Cell->SimId;
    l1_ServMeasCfg_t& m = l1_Ctx.ServMeasCfg[sim];
    m.BfiBitMap = 0;
    u8* kept = nullptr;
    u8 index = 0;
    for (u8 k = 0; k < 8; ++k) {
        if ((Win->RxBitMap & (1u << k)) == 0) { continue; }
        pal_NBlockResult_t res {};
        pal_GetNBlockResult(static_cast<u8>(Win->BufIdx + index++), chn == L1_PTCCH_ID ? 0 : IL_MSG_DATA_START, &res);
        if (res.Bfi == 0) {
            if (chn == Cell->RLChn) { Cell->RLCnt = std::min<u8>(static_cast<u8>(Cell->RLCnt + Cell->RLUp), Cell->RLInit); }
            if (res.Data[0] != nullptr && (chn == L1_TCHF_ID || chn == L1_TCHH_ID)) {
                // A traffic block with octets is a FACCH frame that stole it (its speech went to
                // the vocoder as erased).
                res.Cs = L1_CS1;
                kept = Deliver(res.Data[0], L1_FACCH_ID, *Cell, res, static_cast<u8>(l1_Ctx.Tn + k));
            } else if (res.Data[0] != nullptr) {
                kept = chn == L1_PTCCH_ID ? res.Data[0] : Deliver(res.Data[0], ChnId, *Cell, res, static_cast<u8>(l1_Ctx.Tn + k));
            }
            if (res.Data[1] != nullptr) { SendCsdFrame(res.Data[1], sim); }
        } else {
            if (chn == L1_PCH_ID) {
                l1_Ctx.RxQulity[sim] = kPagingBad;
                l1_Ctx.GoodBlockCount[sim] = 0;
                l1_Ctx.BlockSnr[sim] = 0;
            }
            CountBadBlock(*Cell, chn);
            m.BfiBitMap = static_cast<u8>(m.BfiBitMap | (1u << k));
        }
        if ((MeasType & L1S_MEAS_FULL) && !(StateOf(sim) == kPacket && res.Bfi)) { SumBitErrors(*Cell, chn, res, MeasType); }
        const bool traffic = chn == L1_TCHF_ID || chn == L1_TCHH_ID || chn == L1_FACCH_ID;
        if (traffic && res.Bfi == 0 && !(MeasType & L1S_MEAS_SUB)) { TrackTrafficGain(*Cell, *Win); }
    }
    if (l1_Ctx.TBFCtx != nullptr && !l1_Ctx.TBFCtx->FixedAllocSuspended) { ++l1_Ctx.TBFCtx->FixedUpdt.BlkIndex; }
    return kept;
}
