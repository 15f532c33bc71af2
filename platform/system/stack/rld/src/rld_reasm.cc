// LLC frames rebuilt from the blocks in sequence: each block is cut into parts at its length
// indicators, and a frame is copied out once, into a message of its own size, when its last
// part is in sequence. A frame that cannot be rebuilt whole is dropped, never passed cut short:
// in unacknowledged LLC without a check sequence a cut frame would reach the user as data.
#include <cstring>

#include "rld_internal.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"

namespace {

struct Part {
    u16 From;   // octet of the block; a placeholder's parts are zeros
    u16 Len;
    bool Ends;  // the frame ends with this part
    bool Bad;   // a length indicator ran past the block
};
// At most one part per octet of CS-4 data, and one for the rest.
constexpr u32 kMaxParts = 52;
// The parts of the block in hand, kept out of the task's small stack: the task is the only one
// that rebuilds frames, and one frame is rebuilt at a time (the scan's parts while looking for a
// frame's end, the copy's while copying it out).
Part g_scanParts[kMaxParts];
Part g_copyParts[kMaxParts];

u16 BlockEnd(const rld_InSeq_t& e)
{
    const u16 end = static_cast<u16>(rldDataSizeCS[e.Cs] + 3);
    const u16 len = il_Body(e.Msg)->DataLen;
    return len < end ? len : end;
}

// The parts of a block in order.
u32 PartsOf(const rld_InSeq_t& e, Part* parts)
{
    if (e.Msg == nullptr) {
        parts[0] = Part{0, rldDataSizeCS[e.Cs], false, false};
        return 1;
    }
    const u8* d = il_Body(e.Msg)->Data;
    const u16 end = BlockEnd(e);
    u32 n = 0;
    u16 p = 3;
    bool more = (d[2] & 1) == 0;
    u16 q = p;
    // The length indicators run to the one with E set; the frame octets follow them.
    while (more && q < end) { more = (d[q++] & 1) == 0; }
    const u16 liEnd = q;
    bool usedUp = false;
    for (u16 li = p; li < liEnd && n < kMaxParts - 1 && !usedUp; ++li) {
        const u16 len = static_cast<u16>(d[li] >> 2);
        const bool m = (d[li] & 2) != 0;
        if (len == 0) {
            parts[n++] = Part{q, static_cast<u16>(end - q), false, false};
            usedUp = true;
            break;
        }
        const bool bad = q + len > end;
        const u16 take = bad ? static_cast<u16>(end - q) : len;
        parts[n++] = Part{q, take, true, bad};
        q = static_cast<u16>(q + take);
        if (!m) { usedUp = true; }
    }
    if (!usedUp && q < end) { parts[n++] = Part{q, static_cast<u16>(end - q), e.Fbi != 0, false}; }
    return n;
}

rld_InSeq_t& At(rld_Data_t& c, u32 i) { return c.InSeqQ[(c.InSeqHead + i) % RLD_INSEQ_SIZE]; }

void RemoveHead(rld_Data_t& c)
{
    rld_InSeq_t& e = At(c, 0);
    if (e.Msg != nullptr) { _sxr_HFree(&e.Msg); }
    e = rld_InSeq_t{};
    c.InSeqHead = static_cast<u16>((c.InSeqHead + 1) % RLD_INSEQ_SIZE);
    --c.InSeqLoad;
    c.LowBsnQ = c.InSeqLoad > 0 ? At(c, 0).Bsn : 255;
}

void DropFrame(rld_Data_t& c, const ascii* why, u32 len)
{
    ++c.Dropped;
    sxs_fprintf(RLD_TRC | SXS_TRC_LEVEL(1), "RLD: frame of %lu octets dropped (%s), %lu so far",
                static_cast<unsigned long>(len), why, static_cast<unsigned long>(c.Dropped));
}

void SendFrame(rld_Data_t& c, u32 lastEntry, u32 lastPart, u32 total)
{
    void* msg = _sxr_HMalloc(IL_MSG_DATA_START + total, SXR_POOL_IDX);
    if (msg == nullptr) {
        DropFrame(c, "no memory", total);
        return;
    }
    std::memset(msg, 0, IL_MSG_DATA_START);
    il_Head(msg)->Id = RLD_DATA_IND;
    il_Head(msg)->SimId = c.SimIndex;
    il_Hdr<rld_DataInd_t>(msg)->TLLI = c.TLLI;
    il_Body(msg)->DataOffset = 0;
    il_Body(msg)->DataLen = static_cast<u16>(total);
    u8* out = il_Body(msg)->Data;
    Part* parts = g_copyParts;
    for (u32 i = 0; i <= lastEntry; ++i) {
        rld_InSeq_t& e = At(c, i);
        const u32 n = PartsOf(e, parts);
        const u32 from = i == 0 ? e.Done : 0;
        const u32 to = i == lastEntry ? lastPart + 1 : n;
        for (u32 k = from; k < to; ++k) {
            if (e.Msg == nullptr) {
                std::memset(out, 0, parts[k].Len);
            } else {
                std::memcpy(out, il_Body(e.Msg)->Data + parts[k].From, parts[k].Len);
            }
            out += parts[k].Len;
        }
    }
    sxr_Send(msg, LLC_MBX, 0);
}

// Passes the frame at the head of the queue when its end is in sequence; FALSE when it is not.
bool DeliverOne(rld_Data_t& c)
{
    Part* parts = g_scanParts;
    u32 total = 0;
    bool bad = false;
    for (u32 i = 0; i < c.InSeqLoad; ++i) {
        rld_InSeq_t& e = At(c, i);
        const u32 n = PartsOf(e, parts);
        for (u32 k = i == 0 ? e.Done : 0; k < n; ++k) {
            total += parts[k].Len;
            bad = bad || parts[k].Bad;
            if (!parts[k].Ends) { continue; }
            if (bad) {
                DropFrame(c, "length indicator past its block", total);
            } else if (total > RLD_MAX_FRAME) {
                DropFrame(c, "too long", total);
            } else {
                SendFrame(c, i, k, total);
            }
            for (u32 j = 0; j < i; ++j) { RemoveHead(c); }
            rld_InSeq_t& last = At(c, 0);
            last.Done = static_cast<u8>(k + 1);
            if (last.Done >= n) { RemoveHead(c); }
            return true;
        }
    }
    return false;
}

}  // namespace

void rld_AppendInSeq(rld_Data_t& c, void* msg, u8 bsn, u8 cs, u8 fbi)
{
    if (c.InSeqLoad == RLD_INSEQ_SIZE) { rld_Deliver(c); }
    if (c.InSeqLoad == RLD_INSEQ_SIZE) {
        // A frame spanning this many blocks is longer than any frame rebuilt.
        DropFrame(c, "too many blocks", 0);
        while (c.InSeqLoad > 0) { RemoveHead(c); }
    }
    At(c, c.InSeqLoad) = rld_InSeq_t{msg, bsn, cs, fbi, 0};
    ++c.InSeqLoad;
    c.LowBsnQ = At(c, 0).Bsn;
}

void rld_Deliver(rld_Data_t& c)
{
    while (DeliverOne(c)) {}
}
