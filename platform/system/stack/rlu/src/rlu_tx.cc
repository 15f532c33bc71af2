// Uplink data transfer: frames cut into RLC data blocks with their length indicators, the total
// block count and countdown, sending through RR's MAC paced by layer 1's packet-data queue, the
// transmission reports, the acknowledgement bitmaps, repeats and the transmit fill.
#include <array>
#include <cstring>

#include "itf_l1.h"
#include "itf_stack_cfg.h"
#include "rlu_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"

namespace {

// 5 s at 16384 ticks a second.
constexpr u32 kT3182Ticks = 81920;
constexpr u16 kFnModulo = 42432;

// Vs, Va and Bsn count on without wrapping; just the slot is reduced. The slot may be empty or
// hold another block, so rlu_FindPdu is the lookup to use when that matters.
rlu_Pdu_t& PduAt(u32 bsn) { return pRLUCtx->Pdus[rlu_ModSns(bsn)]; }

// Octets of an uplink data block before its data and length indicators, by what its header
// carries. Every block has the MAC header octet, the octet with the TFI and the one with the BSN
// (3). While contention resolution runs, each block also carries the TLLI (4 more: 7), and then
// the PFI's octet (8) when the network and the module use packet flows and the frame has one.
// A coding scheme sizes the whole block (rlu_PduSize), not this header: the same at every scheme.
enum class BlkHeader : u8 { Plain, WithTlli, WithTlliAndPfi };
constexpr std::array<u8, 3> kHeaderOctets{
    3,          // Plain
    3 + 4,      // WithTlli
    3 + 4 + 1,  // WithTlliAndPfi
};

u8 HeaderOctets(bool tlli, bool pfi)
{
    const BlkHeader h = !tlli ? BlkHeader::Plain : pfi ? BlkHeader::WithTlliAndPfi : BlkHeader::WithTlli;
    return kHeaderOctets[static_cast<u8>(h)];
}

// The block count estimates use this and InitCurPdu applies the same conditions when it builds.
// The two must agree, or the countdown would reach 0 before or after the last octet is sent.
u8 Overhead(u8 contRes, u8 pfi)
{
    const bool tlli = contRes != 0;
    return HeaderOctets(tlli, tlli && rlu_PfcOn() && pfi != RLU_NO_PFI);
}

u8* BlkData(void* blk) { return il_Body(blk)->Data; }

// Blocks allowed in layer 1's queue before sending is suspended: 2 timeslots with a granularity of
// 4 give 24. TxSusp is set above this load and lifted at or below it.
u16 QueueLimit() { return static_cast<u16>(3 * pRLUCtx->Nts * pRLUCtx->UsfGran); }

void StartT3182(u32 ticks)
{
    rlu_StartTimer(RLU_T3182, ticks);
    pRLUCtx->T3182On = true;
}

bool AnyNacked()
{
    rlu_Data_t& c = *pRLUCtx;
    for (u32 b = c.Va; b < c.Vs; ++b) {
        if (PduAt(b).Blk != nullptr && PduAt(b).State == rlu_BlkState_t::Nacked) { return true; }
    }
    return false;
}

// Lowers the count of unacknowledged blocks of each frame in this block, then releases finished
// frames from the head of SduQ. The loop stops at the first frame still open, so MM hears of
// acknowledgements in sending order even when a later frame is acknowledged first. The block is
// freed last because its frame range is needed above.
void AckPdu(rlu_Pdu_t& p)
{
    rlu_Data_t& c = *pRLUCtx;
    p.State = rlu_BlkState_t::Acked;
    rlu_ForFramesOf(p, [&](u8 s) {
        if (c.Sdus[s].AckNb > 0) { --c.Sdus[s].AckNb; }
    });
    while (c.SduQLoad > 0) {
        const u8 s = c.SduQ[0];
        if (!c.Sdus[s].Done || c.Sdus[s].AckNb != 0) { break; }
        rlu_SyncMm(s, RLU_SYNCH_ACKED);
        rlu_FreeSdu(s);
    }
    rlu_FreePdu(p);
}

// V(A): the first block left in PduQ, or V(S).
void AdvanceVa()
{
    // AckPdu frees what is acknowledged, so a gap counts as acknowledged. With Va 5, Vs 9 and
    // blocks 5 and 6 freed, Va becomes 7.
    rlu_Data_t& c = *pRLUCtx;
    while (c.Va < c.Vs && rlu_FindPdu(c.Va) == nullptr) { ++c.Va; }
}

// MAC gets a copy, since the block in Pdus must stay available for repeats until it is
// acknowledged. The stall bit goes on the copy alone, so a later repeat does not inherit it.
void SendCopy(const rlu_Pdu_t& p, bool stall)
{
    const u32 size = sxr_GetMemSize(p.Blk);
    void* copy = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memcpy(copy, p.Blk, size);
    if (stall) { il_Hdr<mac_UlDataReq_t>(copy)->Indicators |= 2; }
    sxr_Send(copy, RR_MBX, 0);
}

// Picks the next frame in FlowQ order and leaves CurSdu at RLU_NONE when none may be taken.
// Callers must check for that.
void StartNextSdu()
{
    rlu_Data_t& c = *pRLUCtx;
    if (c.TestMode == 0 && c.NbBuiltTstSdu < c.NbReqTstSdu) { rlu_GenerateTstFlow(1); }
    if (c.NbSdus == 0) { return; }
    const rlu_Flow_t* cur = rlu_FlowOf(c.CurFlow);
    for (u8 i = 0; i < c.NbFlows; ++i) {
        const u8 fi = c.FlowQ[i];
        const rlu_Flow_t& f = c.Flows[fi];
        if (f.RlcMode != c.RlcMode && (cur == nullptr || !rlu_IsWeaker(*cur, f))) { continue; }
        const u8 s = rlu_FirstNewSdu(fi);
        if (s == RLU_NONE) { continue; }
        if (cur != nullptr && fi != c.CurFlow) {
            // A flow of the other RLC mode gets this far when the current flow is weaker than it.
            // This TBF cannot carry its frames, so no further frame is started.
            if (f.RlcMode != c.RlcMode) { return; }
            if (rlu_IsWeaker(f, *cur)) {
                rlu_ExtendTbf(fi);
                // rlu_ExtendTbf may have raised TBC, so the countdown value of the block being
                // filled, whose number is still Vs, is computed again.
                c.Cv = rlu_ComputeCV(c.Vs);
            }
        }
        c.CurSdu = s;
        c.CurFlow = fi;
        c.Sdus[s].Status = 1;
        rlu_SduQAppend(s);
        return;
    }
}

// Prepares the empty block for number Vs: scheme, header size and free octets. Vs does not move
// until TxPdu, so rlu_FindPdu does not yet return this block.
void InitCurPdu()
{
    rlu_Data_t& c = *pRLUCtx;
    const rlu_Flow_t* f = rlu_FlowOf(c.CurFlow);
    c.CurTI = c.ContRes != 0;
    c.CurPI = c.CurTI && rlu_PfcOn() && f != nullptr && f->Pfi != RLU_NO_PFI;
    const u8 hdr = HeaderOctets(c.CurTI, c.CurPI);
    // While blocks carry the TLLI and TlliBlockCs is 0, they use the first scheme whatever the
    // TBF's own one is.
    const u8 cs = c.CurTI && c.TlliBlockCs == 0 ? 0 : c.Cs;
    c.CurNetDataLen = rlu_PduSize[cs];
    c.CurFreeBytes = static_cast<u8>(c.CurNetDataLen - hdr);
    c.CurLiBytes = 0;
    const u32 size = IL_MSG_DATA_START + rlu_UlBlkSize[cs];
    void* blk = _sxr_HMalloc(size, SXR_POOL_IDX);
    std::memset(blk, 0, size);
    il_Head(blk)->Id = MAC_ULDATA_REQ;
    il_Head(blk)->SimId = c.SimIndex;
    il_Body(blk)->DataOffset = 2;
    il_Body(blk)->DataLen = rlu_UlBlkSize[cs];
    il_Hdr<mac_UlDataReq_t>(blk)->CS = cs;
    rlu_Pdu_t& p = PduAt(c.Vs);
    // The slot may still hold the block sent one full numbering cycle earlier.
    rlu_FreePdu(p);
    p.Blk = blk;
    p.Bsn = c.Vs;
    // 0xFFFF means no transmission time is known; rlu_TrsAckNackInd then does not treat the block
    // as too recent.
    p.TxFn = 0xFFFF;
    p.State = rlu_BlkState_t::Built;
    c.CurPdu = static_cast<u8>(rlu_ModSns(c.Vs));
    c.Cv = rlu_ComputeCV(c.Vs);
}

// Appends a length indicator, clearing the E bit of the octet before it.
u8* AppendLi(u8* d, u8*& prevE, u8 li)
{
    rlu_Data_t& c = *pRLUCtx;
    *prevE = static_cast<u8>(*prevE & ~1u);
    // Length indicators are packed from octet 3 on, ahead of the TLLI and the data. prevE moves to
    // the new octet so that a further indicator clears the right E bit.
    u8* at = &d[3 + c.CurLiBytes];
    *at = li;
    ++c.CurLiBytes;
    prevE = at;
    return at;
}

// Decides which frame parts go into the block and writes the length indicators, but copies no
// frame data: where the data starts depends on how many indicators there are. BuildBlock copies it
// afterwards from CpBytes and Offset. False means the block cannot be used, and rlu_TxSduPart then
// releases the TBF.
bool PrepCurPdu()
{
    rlu_Data_t& c = *pRLUCtx;
    if (c.CurSdu == RLU_NONE) {
        sxs_Raise(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: a block to fill without a frame");
        return false;
    }
    rlu_Pdu_t& p = PduAt(c.Vs);
    p.FirstSdu = p.LastSdu = RLU_NONE;
    u8* d = BlkData(p.Blk);
    d[2] |= 1;
    u8* prevE = &d[2];
    while (c.CurFreeBytes > 0 && c.CurSdu != RLU_NONE) {
        const u8 si = c.CurSdu;
        rlu_Sdu_t& s = c.Sdus[si];
        // NbPdu is raised below and then used as index into Offset, so the limit has to be checked
        // first.
        if (s.NbPdu >= RLU_MAX_SDU_BLOCKS) {
            sxs_Raise(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: frame spans more blocks than any can");
            return false;
        }
        if (p.FirstSdu == RLU_NONE) { p.FirstSdu = si; }
        p.LastSdu = si;
        const u16 end = il_Body(s.Msg)->DataLen;
        u16 off = s.Offset[s.NbPdu];
        const u16 left = static_cast<u16>(end - off);
        u16 part = left < c.CurFreeBytes ? left : c.CurFreeBytes;
        c.NbSduBytes -= part;
        c.CurFreeBytes = static_cast<u8>(c.CurFreeBytes - part);
        s.CpBytes = part;
        off = static_cast<u16>(off + part);
        bool complete = off == end;
        // Also covers a frame that does not end in the block with countdown 0. Example: 16 octets
        // free and 16 left with Cv 3 gives part 16; the indicator takes one octet, CpBytes falls
        // to 15, and the last octet starts the next block.
        if (c.CurFreeBytes == 0 && part > 0 && ((complete && c.Cv != 0) || (!complete && c.Cv == 0))) {
            // A frame may not end flush with a block before the countdown's last: its last
            // octet moves on behind a length indicator 0.
            (void)AppendLi(d, prevE, 0x01);
            off = static_cast<u16>(off - 1);
            --s.CpBytes;
            ++c.NbSduBytes;
            complete = false;
        }
        // NbPdu counts the blocks the frame is spread over, AckNb those not yet acknowledged and
        // TxPduNb those not yet reported as transmitted.
        ++s.NbPdu;
        ++s.AckNb;
        ++s.TxPduNb;
        s.Offset[s.NbPdu] = off;
        if (!complete) {
            if (c.CurFreeBytes > 0) {
                sxs_Raise(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: frame incomplete with room left");
                return false;
            }
            break;
        }
        if (c.NbSdus == 0) {
            sxs_Raise(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: a frame completes with none counted");
        } else {
            --c.NbSdus;
        }
        s.Status = 2;
        s.Done = true;
        // Here the frame fills the final block exactly. It needs no indicator, as countdown 0
        // already marks the end.
        if (c.CurFreeBytes == 0) {
            c.CurSdu = RLU_NONE;
            break;
        }
        // The length sits above the two low bits, and E is set until another indicator follows: 10
        // octets give 10 << 2 | 1 = 0x29.
        u8* li = AppendLi(d, prevE, static_cast<u8>(s.CpBytes << 2 | 1));
        c.CurFreeBytes = static_cast<u8>(c.CurFreeBytes - 1);
        c.CurSdu = RLU_NONE;
        if (c.CurFreeBytes == 0) { break; }
        StartNextSdu();
        // Bit 2 says that another frame starts in this block. Without it the octets after the
        // frame are filler.
        if (c.CurSdu != RLU_NONE) { *li |= 2; }
    }
    return true;
}

void BuildBlock(rlu_Pdu_t& p)
{
    rlu_Data_t& c = *pRLUCtx;
    u8* d = BlkData(p.Blk);
    // The low bit of this octet is the E bit that PrepCurPdu has settled, so the number is merged
    // in above it.
    d[2] = static_cast<u8>(d[2] | rlu_ModSns(p.Bsn) << 1);
    u32 at = 3 + c.CurLiBytes;
    if (c.CurTI) {
        for (u8 o : c.Tlli) { d[at++] = o; }
        if (c.CurPI) { d[at++] = static_cast<u8>(c.Flows[c.CurFlow == RLU_NONE ? 0 : c.CurFlow].Pfi << 1 | 1); }
    }
    rlu_ForFramesOf(p, [&](u8 si) {
        const rlu_Sdu_t& s = c.Sdus[si];
        // PrepCurPdu has already raised NbPdu, so this block's part starts at the entry before it.
        // CpBytes describes the latest part alone, so the copy must happen before the next block
        // is prepared.
        const u16 from = s.Offset[s.NbPdu - 1];
        std::memcpy(&d[at], il_Body(s.Msg)->Data + from, s.CpBytes);
        at += s.CpBytes;
    });
    while (at < c.CurNetDataLen) { d[at++] = 0x2B; }
}

// Numbers, builds and sends the prepared block, and returns the next state. Vs is raised before
// the window is tested, so the test counts this block. After countdown 0, acknowledged mode goes
// on to RLU_WRLS to await the final acknowledgement, while unacknowledged mode starts repeating
// the last block in RLU_NACK.
u8 TxPdu()
{
    rlu_Data_t& c = *pRLUCtx;
    rlu_Pdu_t& p = PduAt(c.Vs);
    p.Bsn = c.Vs;
    ++c.Vs;
    BuildBlock(p);
    mac_UlDataReq_t& h = *il_Hdr<mac_UlDataReq_t>(p.Blk);
    h.CV = c.Cv;
    h.Indicators = static_cast<u8>((c.CurTI ? 1 : 0) | (c.CurPI ? 0x40 : 0));
    h.TxIndReq = 1;
    h.Id = p.Bsn;
    p.Cv = c.Cv;
    SendCopy(p, false);
    if (rlu_L1Load() > QueueLimit()) { c.TxSusp = true; }
    p.State = rlu_BlkState_t::HandedToMac;
    c.CurPdu = RLU_NONE;
    u8 next = RLU_RET(RLU_COND);
    if (c.Cv != 0) {
        if (c.RlcMode == 1 && rlu_WindowFull() && c.TestMode != 0) { next = RLU_NACK; }
    } else if (c.RlcMode == 0) {
        next = RLU_RET(RLU_WRLS);
    } else {
        c.RepeatBsn = c.Vs - 1;
        c.UAckRepNb = 0;
        rlu_PostSelf(RLU_REPEAT_REQ);
        next = RLU_NACK;
    }
    // Supervision starts when progress depends on an answer from the network: the window is full,
    // or the last block is out with nothing to repeat. A running timer is left alone, and test
    // modes do without it.
    if (c.TestMode == 255 && !c.T3182On &&
        (rlu_WindowFull() || (c.RlcMode == 0 && c.Cv == 0 && !AnyNacked() && !c.ExtendedTBF))) {
        StartT3182(kT3182Ticks);
    }
    return next;
}

void RepeatPdu(rlu_Pdu_t& p)
{
    rlu_Data_t& c = *pRLUCtx;
    // In acknowledged mode a full window is signalled in the repeat, because no new block can go
    // out until the network acknowledges.
    const bool stall = c.RlcMode == 0 && rlu_WindowFull();
    SendCopy(p, stall);
    // Repeats are paced by layer 1's queue like first transmissions.
    if (rlu_L1Load() > QueueLimit()) { c.TxSusp = true; }
    p.State = rlu_BlkState_t::RepeatHanded;
}

// Next block in PduQ after `bsn` to be sent again, or none.
u32 NextNacked(u32 bsn)
{
    rlu_Data_t& c = *pRLUCtx;
    for (u32 b = bsn + 1; b < c.Vs; ++b) {
        if (rlu_FindPdu(b) != nullptr && PduAt(b).State == rlu_BlkState_t::Nacked) { return b; }
    }
    return 0xFFFFFFFFu;
}

}  // namespace

u16 rlu_L1Load(void) { return sxr_QueueGetLoad(l1_PDataQueue); }

rlu_Pdu_t* rlu_FindPdu(u32 bsn)
{
    rlu_Data_t& c = *pRLUCtx;
    rlu_Pdu_t& p = PduAt(bsn);
    // Numbers a full cycle apart share a slot: with 128 numbers, 3 and 131 do. Hence the full
    // number is compared, and the range test leaves out a block prepared but not yet sent.
    return p.Blk != nullptr && p.Bsn == bsn && bsn >= c.Va && bsn < c.Vs ? &p : nullptr;
}

void rlu_FreePdu(rlu_Pdu_t& p)
{
    if (p.Blk != nullptr) { _sxr_HFree(&p.Blk); }
    p = rlu_Pdu_t{};
    p.FirstSdu = p.LastSdu = RLU_NONE;
}

// Both counters run without wrapping, so the plain difference is the number of blocks outstanding.
bool rlu_WindowFull(void) { return pRLUCtx->Vs - pRLUCtx->Va >= RLU_WS; }

void rlu_FreePdus(void)
{
    for (rlu_Pdu_t& p : pRLUCtx->Pdus) { rlu_FreePdu(p); }
    pRLUCtx->CurPdu = RLU_NONE;
}

// Counts one length indicator octet for each frame but the last and rounds up: 100 octets in 3
// frames at 20 a block are 102 octets, so 6 blocks. The result is relative, whereas rlu_ComputeTbc
// stores a total that includes Vs.
u32 rlu_ComputeFlowTbc(u8 cs, u8 contRes, const rlu_Flow_t& flow)
{
    if (flow.NbBytes == 0) { return 0; }
    const u32 per = rlu_PduSize[cs & 3] - Overhead(contRes, flow.Pfi);
    return (flow.NbBytes + flow.NbSdus - 1 + per - 1) / per;
}

void rlu_ComputeTbc(u8 cs, bool closeEnded, u16 blocksGranted)
{
    rlu_Data_t& c = *pRLUCtx;
    if (c.NbSduBytes == 0) { return; }
    const rlu_Flow_t* cur = rlu_FlowOf(c.CurFlow);
    const u32 per = rlu_PduSize[cs & 3] - Overhead(c.ContRes, cur != nullptr ? cur->Pfi : RLU_NO_PFI);
    const u32 n = c.NbSduBytes + c.NbSdus - 1;
    u32 tbc = (n + per - 1) / per;
    // Example at 20 a block: frames of 20 and 19 octets give n = 40, so 2 blocks. The first frame
    // would end flush and costs an extra indicator, which pushes one octet of the second frame
    // out. 19 % 20 is 19, so the count becomes 3.
    if (n % per == 0 && c.NbSdus > 1) {
        // The last frame ending one octet short of a block's end leaves that block without room
        // for its length indicator: one more block.
        u8 lastFlow = RLU_NONE;
        for (u8 i = 0; i < c.NbFlows && c.Flows[c.FlowQ[i]].RlcMode == c.RlcMode; ++i) { lastFlow = c.FlowQ[i]; }
        const u8 last = lastFlow == RLU_NONE ? RLU_NONE : rlu_LastSdu(lastFlow);
        if (last != RLU_NONE && c.Sdus[last].Len % per == per - 1) { ++tbc; }
    }
    if (closeEnded && blocksGranted != 0 && tbc > blocksGranted) { tbc = blocksGranted; }
    // The total is expressed as a block number so that rlu_ComputeCV can compare it with a BSN at
    // once.
    c.TBC = tbc + c.Vs;
}

void rlu_RecomputeTbc(void)
{
    rlu_Data_t& c = *pRLUCtx;
    if (c.CloseEnded) {
        rlu_ComputeTbc(c.Cs, true, c.BlockGranted);
    } else {
        rlu_ComputeTbc(c.ContRes != 0 && c.TlliBlockCs == 0 ? 0 : c.Cs, false, 0);
    }
}

// Blocks left after this one, divided by the timeslots and rounded up; 15 while that exceeds
// BsCvMax. With TBC 10 and 2 timeslots, block 9 gives 0, block 6 gives 2 and block 0 gives 5, or
// 15 if BsCvMax is 4. Numbers at or beyond TBC return early, since the unsigned subtraction would
// wrap.
u8 rlu_ComputeCV(u32 bsn)
{
    rlu_Data_t& c = *pRLUCtx;
    if (bsn + 1 == c.TBC) { return 0; }
    if (bsn + 1 > c.TBC) { return 0; }
    const u32 nts = c.Nts == 0 ? 1 : c.Nts;
    const u32 cv = (c.TBC - 1 - bsn + nts - 1) / nts;
    return static_cast<u8>(cv > c.BsCvMax ? 15 : cv);
}

void rlu_ResumeTx(void)
{
    rlu_Data_t& c = *pRLUCtx;
    if (c.TxSusp && rlu_L1Load() <= QueueLimit()) {
        (void)fsm_Retrieve(&rlu_Fsm[c.SimIndex]);
        c.TxSusp = false;
    }
}

// Sends one block and posts itself the message for the next step, so other messages are served
// between blocks. With no frame to take, PrepCurPdu fails and the TBF is released.
u8 rlu_TxSduPart(void)
{
    rlu_Data_t& c = *pRLUCtx;
    if (c.CurSdu == RLU_NONE) { StartNextSdu(); }
    if (c.CurPdu == RLU_NONE) { InitCurPdu(); }
    if (!PrepCurPdu()) {
        rlu_FreePdu(PduAt(c.Vs));
        c.CurPdu = RLU_NONE;
        const rrp_UlReleaseReq_t req{0};
        rlu_SendShort(RRP_ULREL_REQ, RR_MBX, &req, sizeof req);
        return RLU_RET(RLU_WRLS);
    }
    const u8 next = TxPdu();
    if (c.RlcMode == 1) {
        // At countdown 0 nothing is posted here, because TxPdu has already posted the repeat
        // request.
        if (c.Cv != 0) { rlu_PostSelf(RLU_CONTINUE_TX); }
    } else if (c.Cv == 0 || rlu_WindowFull()) {
        // No new block may follow for now, so the unacknowledged ones are sent again from the
        // oldest.
        c.FillBsn = c.Va;
        rlu_PostSelf(RLU_TXFILL_REQ);
    } else {
        rlu_PostSelf(RLU_CONTINUE_TX);
    }
    return next;
}

u8 rluCond_TrsContinueTx(void)
{
    rlu_Data_t& c = *pRLUCtx;
    // Test mode 0 goes on despite a full window, as TxPdu also does not leave for RLU_NACK there.
    if (c.TxSusp || c.PurgeOn != 0 || (rlu_WindowFull() && c.TestMode != 0)) {
        rlu_Defer();
        return 0;
    }
    if (c.FaiRcvd) { return RLU_RET(RLU_WRLS); }
    return rlu_TxSduPart();
}

u8 rluGene_TrsTxInd(void)
{
    rlu_Data_t& c = *pRLUCtx;
    u32 size = 0;
    const u8* b = rlu_RecBody(&size);
    if (size < 9) { return 0; }
    u32 id;
    u16 stamp;
    std::memcpy(&id, b, 4);
    std::memcpy(&stamp, b + 6, 2);
    const u8 endDue = b[8];
    rlu_Pdu_t* p = rlu_FindPdu(id);
    if (p == nullptr) {
        sxs_fprintf(RLU_TRC | SXS_TRC_LEVEL(3), "RLU: transmission of block %lu not held", static_cast<unsigned long>(id));
        // Even for a block already acknowledged and freed, the report shows that layer 1's queue
        // has moved, so a suspended sender may go on.
        rlu_ResumeTx();
        return 0;
    }
    rlu_ForFramesOf(*p, [&](u8 s) {
        rlu_Sdu_t& sdu = c.Sdus[s];
        if (sdu.TxPduNb > 0) { --sdu.TxPduNb; }
        if (sdu.Done && sdu.TxPduNb == 0) {
            rlu_SyncMm(s, RLU_SYNCH_SENT);
            rlu_ReadyTimerOnSent(s);
        }
    });
    p->State = rlu_BlkState_t::Sent;
    p->Sent = true;
    if (c.RlcMode == 0) {
        // The frame number at which the block is on air, wrapped: stamp 42430 with 5 frames to go
        // gives 3.
        p->TxFn = static_cast<u16>((stamp + endDue) % kFnModulo);
    } else if (p->Cv != 0) {
        // In unacknowledged mode transmission counts as acknowledgement, except for the last
        // block, which is kept for its repeats.
        AckPdu(*p);
        AdvanceVa();
        rlu_ResumeTx();
        return 0;
    }
    if (p->Cv == 0 && (c.RlcMode == 1 || (!AnyNacked() && !c.T3182On && !c.ExtendedTBF))) {
        // endDue counts TDMA frames of 60/13 ms, converted to timer ticks: 13 frames add 983
        // ticks, about 60 ms.
        StartT3182(kT3182Ticks + endDue * 983040u / 13000u);
    }
    // The last block has had its four repeats and layer 1's queue is empty, so the TBF's data is
    // through. Remaining flows go on here if the first is unacknowledged; otherwise a new TBF is
    // asked for.
    if (c.RlcMode == 1 && p->Cv == 0 && c.UAckRepNb > 3 && rlu_L1Load() == 0) {
        AckPdu(*p);
        AdvanceVa();
        if (c.NbFlows == 0) { return RLU_RET(RLU_WRLS); }
        if (c.Flows[c.FlowQ[0]].RlcMode == 1) {
            rlu_PostSelf(RLU_CONTINUE_TX);
            return RLU_RET(RLU_COND);
        }
        return rlu_StartLlcTbf();
    }
    rlu_ResumeTx();
    return 0;
}

// Applies an acknowledgement in a fixed order: take over the scheme, mark blocks, move Va, then
// choose between repeat, purge and discard. It returns RLU_NACK when a repeat was posted and 0
// otherwise, which rluNack_TrsAckNackInd relies on.
u8 rlu_TrsAckNackInd(void)
{
    rlu_Data_t& c = *pRLUCtx;
    u32 size = 0;
    const u8* b = rlu_RecBody(&size);
    // A body one octet short of the structure is accepted; the missing octet stays zero.
    if (size < sizeof(mac_AckNackInd_t) - 1) {
        sxs_fprintf(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: MAC_ULACK_IND of %lu octets, dropped", static_cast<unsigned long>(size));
        return 0;
    }
    mac_AckNackInd_t a{};
    std::memcpy(&a, b, size < sizeof a ? size : sizeof a);
    // Blocks waiting in layer 1's queue were built for the old scheme: they are taken back and
    // built again at the new one.
    rlu_DiscardList_t discard{};
    if ((a.CS & 3) != c.Cs) {
        c.Cs = a.CS & 3;
        rlu_DiscardUnsent(discard);
    }
    const bool fai = (a.Desc[0] & 0x80) != 0;
    const u32 ssn = rlu_ModSns(a.Desc[0]);
    u8 next = 0;
    // Taken before blocks are acknowledged, since that moves the window.
    const bool wasFull = c.RlcMode == 0 && rlu_WindowFull();
    if (c.RlcMode == 0) {
        if (fai) { c.FaiRcvd = true; }
        if (fai && !c.ExtendedTBF) {
            for (u32 bsn = c.Va; bsn < c.Vs; ++bsn) {
                if (rlu_Pdu_t* p = rlu_FindPdu(bsn)) { AckPdu(*p); }
            }
        } else {
            constexpr int kWs = static_cast<int>(RLU_WS);
            constexpr int kSns = static_cast<int>(RLU_SNS);
            const u32 d = rlu_ModSns(ssn - c.Va);
            // Bit u stands for block SSN - window + u. With a window of 64, Va 10 and SSN 14, low
            // is 60 and bits 63 to 60 cover blocks 13 to 10. An SSN behind Va, say 8, gives low 2:
            // the bits read map beyond Vs and find no block, while lower ones would wrap back into
            // the window.
            const int low = d > RLU_WS ? kSns - static_cast<int>(d) : kWs - static_cast<int>(d);
            for (int u = kWs - 1; u >= low && u >= 0; --u) {
                const u32 bsn7 = rlu_ModSns(ssn - RLU_WS + static_cast<u32>(u));
                // Restores the full number from the reduced one: Va 130 and 5 modulo 128 give 133.
                const u32 bsn = c.Va + rlu_ModSns(bsn7 - c.Va);
                rlu_Pdu_t* p = rlu_FindPdu(bsn);
                if (p == nullptr) { continue; }
                const bool bit = (a.Desc[1 + u / 8] & (0x80u >> (u % 8))) != 0;
                if (bit) {
                    // A repeat still queued is no longer needed.
                    if (p->State == rlu_BlkState_t::RepeatHanded) { discard.Add(bsn); }
                    AckPdu(*p);
                } else if (p->State != rlu_BlkState_t::Acked) {
                    // Age in blocks: frames since transmission, divided by 4 a block period, times
                    // the timeslots. ST 100, TxFn 92 and 2 timeslots give 4; with BsCvMax 6 that
                    // is below 5, so the block keeps its state, as the network may not have seen
                    // it when it reported.
                    const u32 age = ((a.ST + kFnModulo - p->TxFn % kFnModulo) % kFnModulo) / 4 * c.Nts;
                    const bool tooRecent = c.BsCvMax >= 2 && p->TxFn != 0xFFFF && age < c.BsCvMax - 1u;
                    if (!tooRecent) { p->State = rlu_BlkState_t::Nacked; }
                }
            }
        }
    }
    AdvanceVa();
    bool firstNacked = false;
    if (c.RlcMode == 1) {
        if (fai && c.Vs > 0) {
            if (rlu_Pdu_t* p = rlu_FindPdu(c.Vs - 1); p != nullptr && p->Cv == 0 && p->State != rlu_BlkState_t::HandedToMac) { AckPdu(*p); }
        }
    } else if (rlu_Pdu_t* p = rlu_FindPdu(c.Va); p != nullptr && p->State == rlu_BlkState_t::Nacked) {
        firstNacked = true;
        c.RepeatBsn = p->Bsn;
        rlu_PostSelf(RLU_REPEAT_REQ);
        next = RLU_NACK;
    }
    if (firstNacked || wasFull || fai) {
        // The whole queue goes, the listed blocks with it.
        if (c.Va != c.Vs) { rlu_PurgeDQ(); }
    } else {
        rlu_SendDiscard(discard);
    }
    if (!rlu_WindowFull()) {
        if (c.T3182On) {
            rlu_StopTimer(RLU_T3182);
            c.T3182On = false;
        }
        // 127 switches the counter off. Otherwise it rises up to PanMax: 14 with an increment of 4
        // and a maximum of 16 gives 16. T3182Exp lowers it.
        if (c.N3102 != 127) {
            const int n = c.N3102 + c.PanInc;
            c.N3102 = static_cast<s8>(n > c.PanMax ? c.PanMax : n);
        }
    }
    if (c.UlCongestOn) { rlu_UlFlowCtrl(); }
    return next;
}

u8 rluNack_TrsAckNackInd(void)
{
    rlu_Data_t& c = *pRLUCtx;
    const u8 r = rlu_TrsAckNackInd();
    if (c.RlcMode == 0) {
        // Stays in this state while a repeat is posted or blocks are outstanding.
        if (r != 0 || c.Va != c.Vs) { return 0; }
        return c.Cv == 0 ? RLU_RET(RLU_WRLS) : RLU_RET(RLU_COND);
    }
    if (!rlu_WindowFull() && c.Cv != 0) {
        rlu_PostSelf(RLU_CONTINUE_TX);
        return RLU_RET(RLU_COND);
    }
    return 0;
}

// Sends one block again per message. Acknowledged mode walks through the refused blocks and then
// returns to new data or to filling; unacknowledged mode repeats the last block up to four times,
// and the chain ends early once that block is gone.
u8 rluNack_TrsRepeatReq(void)
{
    rlu_Data_t& c = *pRLUCtx;
    if (c.TxSusp || c.PurgeOn != 0) {
        rlu_Defer();
        return 0;
    }
    if (c.RlcMode == 1) {
        if (c.UAckRepNb > 3) { return 0; }
        ++c.UAckRepNb;
    }
    rlu_Pdu_t* p = rlu_FindPdu(c.RepeatBsn);
    if (p != nullptr && (c.RlcMode == 1 || p->State != rlu_BlkState_t::Sent)) { RepeatPdu(*p); }
    if (c.RlcMode == 1) {
        if (p != nullptr) { rlu_PostSelf(RLU_REPEAT_REQ); }
        return 0;
    }
    const u32 next = NextNacked(c.RepeatBsn);
    if (next != 0xFFFFFFFFu) {
        c.RepeatBsn = next;
        rlu_PostSelf(RLU_REPEAT_REQ);
        return 0;
    }
    if (c.Cv != 0) {
        if (!rlu_WindowFull()) {
            rlu_PostSelf(RLU_CONTINUE_TX);
        } else {
            c.FillBsn = c.Va;
            rlu_PostSelf(RLU_TXFILL_REQ);
        }
        return RLU_RET(RLU_COND);
    }
    c.FillBsn = c.Va;
    rlu_PostSelf(RLU_TXFILL_REQ);
    return RLU_RET(RLU_WRLS);
}

// Keeps the uplink busy by cycling through the unacknowledged blocks, one per message. New data
// takes precedence, and the cycle ends once Va reaches Vs.
u8 rlu_TrsTxFillReq(void)
{
    rlu_Data_t& c = *pRLUCtx;
    if (c.TxSusp || c.PurgeOn != 0) {
        rlu_Defer();
        return 0;
    }
    if (c.Cv != 0 && !rlu_WindowFull()) {
        rlu_PostSelf(RLU_CONTINUE_TX);
        return 0;
    }
    if (c.Va == c.Vs) { return 0; }
    if (rlu_Pdu_t* p = rlu_FindPdu(c.FillBsn)) { RepeatPdu(*p); }
    // Freed blocks are skipped and the end leads back to Va: with Va 5, Vs 8 and block 6 freed,
    // the order is 5, 7, 5.
    u32 next = c.FillBsn + 1;
    while (next < c.Vs && rlu_FindPdu(next) == nullptr) { ++next; }
    c.FillBsn = next < c.Vs ? next : c.Va;
    rlu_PostSelf(RLU_TXFILL_REQ);
    return 0;
}

u8 rlu_TrsContResInd(void)
{
    rlu_Data_t& c = *pRLUCtx;
    if (c.ContRes != 1) { return 0; }
    // Cleared before the count is computed, as the header size and the scheme used there depend on
    // it.
    c.ContRes = 0;
    rlu_RecomputeTbc();
    // Blocks built for CS-1 with the TLLI and not yet sent are built again without it at the
    // scheme of the TBF.
    if (c.TlliBlockCs == 0 && c.Cs != 0) {
        rlu_DiscardList_t discard{};
        rlu_DiscardUnsent(discard);
        rlu_SendDiscard(discard);
    }
    return 0;
}

void rlu_PurgeDQ(void)
{
    rlu_Data_t& c = *pRLUCtx;
    if (c.PurgeAll) { return; }   // one at a time: its answer takes back all that was queued
    rlu_SendShort(MAC_PURGE_DATAQ_REQ, RR_MBX, nullptr, 4);
    // Sending, repeating and filling are deferred while PurgeOn is not 0.
    ++c.PurgeOn;
    c.PurgeAll = true;
}

void rlu_ShortenTbf(void)
{
    rlu_Data_t& c = *pRLUCtx;
    if (c.CurSdu == RLU_NONE) { StartNextSdu(); }
    if (c.CurSdu == RLU_NONE) {
        sxs_Raise(RLU_TRC | SXS_TRC_LEVEL(1), "RLU: early release without a frame");
        return;
    }
    // The frame in hand becomes the TBF's last.
    const rlu_Sdu_t& s = c.Sdus[c.CurSdu];
    c.NbSdus = 1;
    // DataLen is an end index, so this is what no block has taken yet: DataLen 104 with the next
    // part at 44 leaves 60 octets.
    c.NbSduBytes = static_cast<u32>(il_Body(s.Msg)->DataLen - s.Offset[s.NbPdu]);
    rlu_ComputeTbc(c.Cs, false, 0);
}

u8 rlu_TrsEarlyRel(void)
{
    rlu_Data_t& c = *pRLUCtx;
    // While none of the frame in hand has left layer 1, the blocks queued there were counted
    // for the longer TBF: they are taken back first and the TBF shortened on the purge's answer.
    if (c.CurSdu != RLU_NONE && c.Sdus[c.CurSdu].TxPduNb == c.Sdus[c.CurSdu].NbPdu) {
        rlu_PurgeDQ();
        c.EarlyUlRel = true;
        return 0;
    }
    if (c.NbSdus != 0) { rlu_ShortenTbf(); }
    return 0;
}
