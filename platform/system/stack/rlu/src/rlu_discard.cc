// Blocks taken back from layer 1: the discard requests after a change of coding scheme or the end
// of contention resolution, and the undoing of every block layer 1 reports dropped from its
// packet-data queue, so that V(S), the frames' offsets and the counts are as if the block had
// never been built and the next block carries the same data at the scheme now in force.
#include <cstring>
#include <tuple>

#include "itf_l1.h"
#include "rlu_internal.h"
#include "sxr_mem.h"

namespace {

// Takes the block's parts back into their frames. The block is the newest of each of its
// frames, so each part is the span between the frame's last two offsets.
void UndoPdu(rlu_Pdu_t& p)
{
    rlu_Data_t& c = *pRLUCtx;
    std::array<u8, RLU_MAX_SDUS> frames{};
    u8 nb = 0;
    rlu_ForFramesOf(p, [&](u8 s) { frames[nb++] = s; });
    if (nb == 0 || frames[0] != p.FirstSdu) {
        sxs_Raise(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: discarded block's first frame not in SduQ");
        rlu_FreePdu(p);
        return;
    }
    c.Vs = p.Bsn;
    c.CurSdu = p.FirstSdu;
    for (u8 i = 0; i < nb; ++i) {
        rlu_Sdu_t& s = c.Sdus[frames[i]];
        if (s.NbPdu == 0) { continue; }
        c.NbSduBytes += static_cast<u32>(s.Offset[s.NbPdu] - s.Offset[s.NbPdu - 1]);
        s.Offset[s.NbPdu] = 0;
        --s.NbPdu;
        if (s.AckNb > 0) { --s.AckNb; }
        if (s.TxPduNb > 0) { --s.TxPduNb; }
        s.Status = 1;
        if (s.Done) {
            s.Done = false;
            ++c.NbSdus;
        }
        if (s.NbPdu == 0) { rlu_ResetSdu(frames[i]); }
    }
    rlu_FreePdu(p);
}

bool Listed(const l1_PDataPurgeInd_t& ind, u32 nbId, u32 bsn)
{
    for (u32 i = 0; i < nbId; ++i) {
        u32 id;
        std::memcpy(&id, reinterpret_cast<const u8*>(&ind) + sizeof ind + 4 * i, 4);
        if (id == bsn) { return true; }
    }
    return false;
}

// The blocks layer 1 dropped, newest first. One it never sent is undone; a dropped repeat of
// one it sent counts as sent. A repeat can be queued before the first copy has left (the fill
// and the repeats of an unacknowledged TBF's last block run ahead of layer 1), so what matters
// is whether any copy has gone, not whether the block was handed over once or again.
void BackTrack(const l1_PDataPurgeInd_t& ind, u32 nbId)
{
    rlu_Data_t& c = *pRLUCtx;
    for (u32 bsn = c.Vs; bsn-- > c.Va;) {
        rlu_Pdu_t* p = rlu_FindPdu(bsn);
        if (p == nullptr || !Listed(ind, nbId, bsn) || (p->State != rlu_BlkState_t::HandedToMac && p->State != rlu_BlkState_t::RepeatHanded)) { continue; }
        if (!p->Sent && bsn + 1 == c.Vs) {
            UndoPdu(*p);
            continue;
        }
        if (!p->Sent) {
            // Layer 1 keeps its queue in order, so this cannot follow a block it kept; should it,
            // the block stays for the repeats rather than V(S) jumping over blocks in flight.
            sxs_fprintf(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: block %lu dropped behind a later one", static_cast<unsigned long>(bsn));
        }
        p->State = rlu_BlkState_t::Sent;
    }
}

}  // namespace

void rlu_DiscardUnsent(rlu_DiscardList_t& list)
{
    rlu_Data_t& c = *pRLUCtx;
    for (u32 bsn = c.Va; bsn < c.Vs; ++bsn) {
        if (const rlu_Pdu_t* p = rlu_FindPdu(bsn); p != nullptr && (p->State == rlu_BlkState_t::HandedToMac || p->State == rlu_BlkState_t::RepeatHanded) && !p->Sent) {
            list.Add(bsn);
        }
    }
}

void rlu_SendDiscard(const rlu_DiscardList_t& list)
{
    if (list.NbId == 0) { return; }
    // Room for a whole list whatever its length, as layer 1 expects.
    std::array<u8, sizeof(l1_TxDiscardReq_t) + sizeof(u32) * std::tuple_size_v<decltype(list.Id)>> body{};
    l1_TxDiscardReq_t head{};
    head.QueueId = l1_PDataQueue;
    head.NbId = list.NbId;
    std::memcpy(body.data(), &head, sizeof head);
    std::memcpy(body.data() + sizeof head, list.Id.data(), sizeof(u32) * list.NbId);
    rlu_SendShort(L1_TX_DISCARD_REQ, L1_MBX, body.data(), body.size());
    ++pRLUCtx->PurgeOn;
}

u8 rlu_TrsTxDiscardInd(void)
{
    rlu_Data_t& c = *pRLUCtx;
    u32 size = 0;
    const u8* b = rlu_RecBody(&size);
    u8 next = 0;
    if (b != nullptr && size >= sizeof(l1_PDataPurgeInd_t)) {
        l1_PDataPurgeInd_t ind{};
        std::memcpy(&ind, b, sizeof ind);
        const u32 nbId = ind.NbId <= (size - sizeof ind) / 4 ? ind.NbId : (size - sizeof ind) / 4;
        BackTrack(*reinterpret_cast<const l1_PDataPurgeInd_t*>(b), nbId);
        rlu_RecomputeTbc();
        if (c.Vs < c.TBC) {
            c.Cv = rlu_ComputeCV(c.Vs == 0 ? 0 : c.Vs - 1);
            const u8 state = rlu_Fsm[c.SimIndex].CurState & FSM_STATE_MASK;
            if (c.FaiRcvd) {
                sxs_Raise(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: blocks taken back after the final acknowledgement");
            } else if (state == RLU_WRLS || (state == RLU_NACK && c.RlcMode == 1 && !rlu_WindowFull())) {
                // The block that ended the TBF was taken back: sending goes on.
                c.UAckRepNb = 0;
                rlu_PostSelf(RLU_CONTINUE_TX);
                next = RLU_COND;
            }
        }
        if (c.EarlyUlRel) {
            c.EarlyUlRel = false;
            rlu_ShortenTbf();
        }
    }
    if (c.PurgeOn != 0) { --c.PurgeOn; }
    if (c.PurgeOn == 0) { c.TxSusp = false; }
    (void)fsm_Retrieve(&rlu_Fsm[c.SimIndex]);
    return next;
}

u8 rlu_TrsPurgeDQInd(void)
{
    pRLUCtx->PurgeAll = false;
    return rlu_TrsTxDiscardInd();
}
