// Reception of downlink blocks: the receive window V(Q)/V(R), the received-state array, the
// acknowledgement bitmap for polls, and test mode B's loop back to RLU.
#include <cstring>

#include "rld_internal.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

namespace {

constexpr u8 RLU_MBX_OF_TEST = 12;

struct Block {
    mac_DlDataInd_t hdr;
    u8 cs;
    const u8* data;
    u16 len;
};

// The block of RecMsg, or FALSE (traced) when its window does not lie inside it.
bool BlockOf(void* msg, Block& b)
{
    const u32 size = sxr_GetMemSize(msg);
    const IlBody_t* il = il_Body(msg);
    const bool fits = size >= IL_MSG_DATA_START && il->DataLen >= 3 && IL_MSG_DATA_START + il->DataLen <= size;
    if (!fits || il_Hdr<mac_DlDataInd_t>(msg)->CS > 3) {
        sxs_fprintf(RLD_TRC | SXS_TRC_LEVEL(1), "RLD: malformed block dropped");
        return false;
    }
    std::memcpy(&b.hdr, il->Hdr.Raw, sizeof b.hdr);
    b.cs = b.hdr.CS;
    b.data = il->Data;
    b.len = il->DataLen;
    return true;
}

// V(R) moves to newVr: the positions it passes were not received in this round, and the ones
// 64 behind them leave the window.
void AdvanceVr(rld_Data_t& c, u32 newVr)
{
    for (u32 i = c.Vr; i < newVr; ++i) {
        rld_SetBit(c, i, false);
        rld_SetBit(c, i + 64, false);
    }
    c.Vr = newVr;
}

// Block V(Q) leaves the window for the in-sequence queue; a lost one becomes zeros.
void MoveVq(rld_Data_t& c)
{
    const u8 bsn = static_cast<u8>(c.Vq & 127);
    void* blk = c.PduQ[bsn];
    c.PduQ[bsn] = nullptr;
    if (blk != nullptr && rld_BitOf(c, bsn)) {
        const mac_DlDataInd_t* h = il_Hdr<mac_DlDataInd_t>(blk);
        rld_AppendInSeq(c, blk, bsn, static_cast<u8>(h->CS & 3), static_cast<u8>(h->BitField & MAC_DL_FBI));
    } else {
        if (blk != nullptr) { _sxr_HFree(&blk); }
        sxs_fprintf(RLD_TRC | SXS_TRC_LEVEL(2), "RLD: block %u missing, zeros instead", bsn);
        rld_AppendInSeq(c, nullptr, bsn, c.CS, 0);
    }
    ++c.Vq;
}

void AdvanceVq(rld_Data_t& c)
{
    while (c.Vq < c.Vr && rld_BitOf(c, c.Vq)) { MoveVq(c); }
}

void FinalAndPoll(rld_Data_t& c, const Block& b, u8 ackCs)
{
    if ((b.hdr.BitField & MAC_DL_FBI) != 0) { c.Flags |= RLD_FINAL_RCVD; }
    if ((c.Flags & RLD_FINAL_RCVD) != 0 && c.Vq == c.Vr) { c.Flags |= RLD_ALL_RCVD; }
    if ((b.hdr.BitField & MAC_DL_POLLED) != 0) { rld_SendAck(b.hdr, ackCs); }
}

}  // namespace

void rld_FillBitmap(const rld_Data_t& c, u8 desc[9])
{
    desc[0] = static_cast<u8>((c.Vr & 127) | (c.Flags & RLD_ALL_RCVD));
    for (u32 u = 0; u < 64; ++u) {
        // Bit u stands for running count V(R) - 64 + u.
        const bool before = c.Vr + u < 64;
        const bool on = !before && rld_BitOf(c, c.Vr + u - 64);
        u8& oct = desc[1 + u / 8];
        if (u % 8 == 0) { oct = 0; }
        if (on) { oct = static_cast<u8>(oct | (0x80u >> (u % 8))); }
    }
}

void rld_SendAck(const mac_DlDataInd_t& blk, u8 cs)
{
    rld_Data_t& c = *pRLDCtx;
    mac_AckNackInd_t ack{};
    ack.ST = blk.ST;
    ack.TN = blk.TN;
    ack.CS = cs;
    rld_FillBitmap(c, ack.Desc);
    void* msg = _sxr_HMalloc(sizeof(MsgHead_t) + sizeof ack, SXR_POOL_IDX);
    static_cast<MsgHead_t*>(msg)->Id = MAC_DLACK_REQ;
    static_cast<MsgHead_t*>(msg)->SimId = c.SimIndex;
    std::memcpy(static_cast<u8*>(msg) + sizeof(MsgHead_t), &ack, sizeof ack);
    sxr_Send(msg, RR_MBX, 0);
}

void rld_DataIndNormal(void)
{
    rld_Data_t& c = *pRLDCtx;
    Block b{};
    if (!BlockOf(c.RecMsg, b)) { return; }
    const u8 bsn = static_cast<u8>(b.data[2] >> 1);
    if (b.cs == 0 && b.len >= 23) {
        bool allOnes = true;
        for (u32 i = 2; i < 23 && allOnes; ++i) { allOnes = b.data[i] == 0xFF; }
        if (allOnes) {
            sxs_fprintf(RLD_TRC | SXS_TRC_LEVEL(2), "RLD: CS-1 block of 0xFF ignored");
            return;
        }
    }
    const bool unack = c.RlcMode == 1;
    if (!unack && ((bsn - c.Vq) & 127u) >= 64) {
        // A repeat of a block already taken in sequence still carries the network's poll and
        // final-block indication: left unanswered, the network would poll in vain to the end
        // of its TBF. Only blocks outside [V(R) - 64, V(Q) + 64) are dropped unseen.
        const u32 back = (c.Vr - bsn) & 127u;
        if (back == 0 || back > 64 || back > c.Vr) {
            sxs_fprintf(RLD_TRC | SXS_TRC_LEVEL(2), "RLD: BSN %u outside the window [%lu, +64)", bsn,
                        static_cast<unsigned long>(c.Vq & 127));
            return;
        }
        sxs_fprintf(RLD_TRC | SXS_TRC_LEVEL(2), "RLD: BSN %u again, dropped", bsn);
        FinalAndPoll(c, b, 0);
        return;
    }
    if (unack) {
        if (rld_BitOf(c, bsn)) {
            sxs_fprintf(RLD_TRC | SXS_TRC_LEVEL(2), "RLD: BSN %u again, dropped", bsn);
            return;
        }
        if (((bsn - c.Vq) & 127u) >= 64) {
            // The window slides so that the block is its last one; what it leaves behind was lost.
            const u8 target = static_cast<u8>((bsn - 63) & 127);
            if (c.Vr < c.Vq + ((target - c.Vq) & 127u)) { AdvanceVr(c, c.Vq + ((target - c.Vq) & 127u)); }
            while ((c.Vq & 127) != target) { MoveVq(c); }
        }
    }
    const u32 at = c.Vq + ((bsn - c.Vq) & 127u);
    bool dup = false;
    if (at >= c.Vr) {
        AdvanceVr(c, at + 1);
    } else {
        dup = rld_BitOf(c, bsn);
    }
    if (dup) {
        sxs_fprintf(RLD_TRC | SXS_TRC_LEVEL(2), "RLD: BSN %u again, dropped", bsn);
    } else {
        if (c.PduQ[bsn] != nullptr) { _sxr_HFree(&c.PduQ[bsn]); }
        c.PduQ[bsn] = c.RecMsg;
        c.Flags |= RLD_KEEP;
        rld_SetBit(c, bsn, true);
        if (unack) { c.CS = b.cs; }
    }
    AdvanceVq(c);
    if (!dup && unack && (b.hdr.BitField & MAC_DL_FBI) != 0) {
        while (c.Vq < c.Vr) { MoveVq(c); }
    }
    if (c.Vr != c.Vq) { sxs_fprintf(RLD_TRC | SXS_TRC_LEVEL(3), "RLD: block missed"); }
    FinalAndPoll(c, b, 0);
    if (!dup) { rld_Deliver(c); }
}

void rld_DataIndTest(void)
{
    rld_Data_t& c = *pRLDCtx;
    Block b{};
    if (!BlockOf(c.RecMsg, b)) { return; }
    const u8 bsn = static_cast<u8>(b.data[2] >> 1);
    const u32 ahead = (bsn - c.Vr) & 127u;
    if (ahead < 64) {
        AdvanceVr(c, c.Vr + ahead + 1);
        rld_SetBit(c, bsn, true);
    } else {
        const u32 back = 128 - ahead;   // 1 .. 64 behind V(R)
        const bool inWindow = c.Vr >= back && c.Vr - back >= c.Vq;
        if (inWindow && (c.RlcMode == 1 || rld_BitOf(c, bsn))) {
            sxs_fprintf(RLD_TRC | SXS_TRC_LEVEL(2), "RLD: test block %u again", bsn);
        } else {
            rld_SetBit(c, bsn, true);
        }
    }
    if (c.RlcMode == 1) {
        c.Vq = c.Vr;
    } else {
        while (c.Vq < c.Vr && rld_BitOf(c, c.Vq)) { ++c.Vq; }
    }
    FinalAndPoll(c, b, b.cs);
    const u16 n = static_cast<u16>(b.len < rldDataSizeCS[b.cs] + 3 ? b.len : rldDataSizeCS[b.cs] + 3);
    void* out = _sxr_HMalloc(IL_MSG_DATA_START + n, SXR_POOL_IDX);
    std::memset(out, 0, IL_MSG_DATA_START);
    il_Head(out)->Id = RLD_TEST_DATA_REQ;
    il_Head(out)->SimId = c.SimIndex;
    il_Hdr<rld_TestDataReq_t>(out)->TN = b.hdr.TN;
    il_Body(out)->DataOffset = 2;
    il_Body(out)->DataLen = n;
    std::memcpy(il_Body(out)->Data, b.data, n);
    sxr_Send(out, RLU_MBX_OF_TEST, 0);
    rld_FreeQueues(c);
}
