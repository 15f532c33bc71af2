// Polled uplink blocks: the frame that answers a poll, PACKET CONTROL ACKNOWLEDGEMENT in its
// three formats, RLD's PACKET DOWNLINK ACK/NACK, and the blocks handed to layer 1's queues.
// Layer 1's frame jobs read the queues and the polled blocks: what is handed over changes only
// by whole-block copies inside a critical section.
#include <cstring>

#include "hal_critical_section.h"
#include "itf_l1.h"
#include "itf_mac.h"
#include "rr_evt.h"
#include "rr_mac_internal.h"
#include "rr_task.h"
#include "rr_task_internal.h"
#include "rr_trace.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"

namespace {

// Frames from a block's first frame to the start of the next radio block of the 52-multiframe.
constexpr u8 kPdchDist[13] = {0, 3, 2, 1, 0, 3, 2, 1, 0, 4, 3, 2, 1};
constexpr u8 kUlCtrlAck = 0x01;   // uplink message type of PACKET CONTROL ACKNOWLEDGEMENT

// The result is NULL while no main cell is set, so callers test it and fall back to a default.
const rr_ServPar_t* ServP() { return pRRCtx->MainCell != nullptr ? pRRCtx->MainCell->ServP : nullptr; }

// The masked flag goes into octet 0 as it stands, without a shift, so the value of MAC_F_RBIT must
// equal the bit's place in that octet.
u8 RBit() { return Mac().Flags & MAC_F_RBIT; }

// The polled block RR still holds for this frame and timeslot, or -1.
int FindPolled(u16 st, u8 tn)
{
    const mac_Data_t& m = Mac();
    for (u8 i = 0; i < m.PollQNb; ++i) {
        // ST holds the frame number modulo MAC_RFN_MODULUS, so callers must reduce a frame the
        // same way before they search for it. The timeslot is compared too, since two slots of one
        // frame can each hold an answer.
        const l1_PSDataReq_t* h = il_Hdr<l1_PSDataReq_t>(m.PollQ[i]);
        if (h->ST == st && h->TN == tn) { return i; }
    }
    return -1;
}

void DropPolledAt(u8 i)
{
    mac_Data_t& m = Mac();
    mac_Free(m.PollQ[i]);
    // Closing the gap keeps entries 0 to PollQNb - 1 filled, which the loops over PollQ rely on
    // when they read headers without a NULL test.
    for (u8 k = i; k + 1 < m.PollQNb; ++k) { m.PollQ[k] = m.PollQ[k + 1]; }
    m.PollQ[--m.PollQNb] = nullptr;
}

// A cleared L1_PS_DATA_REQ for the polled slot with room for a radio block; NULL without memory.
Msg_t* NewPolled(u32 frame, u8 tn, u8 flags)
{
    if (!rr_PrepMsg(&mac_l1PSDataReq, MAC_BLOCK_OCTETS)) { return nullptr; }
    // rr_PrepMsg leaves the new message in OutMsg. Taking it out and clearing OutMsg makes the
    // caller the owner, who must pass the message to mac_SdBlock or free it.
    Msg_t* msg = pRRCtx->OutMsg;
    pRRCtx->OutMsg = nullptr;
    l1_PSDataReq_t* h = il_Hdr<l1_PSDataReq_t>(msg);
    h->ST = static_cast<u16>(frame % MAC_RFN_MODULUS);
    h->Fn = frame;
    h->TN = tn;
    h->Flags = flags;
    return msg;
}

bool Enqueue(void* msg, u8 queue, bool first)
{
    CriticalSection cs;   // layer 1's frame jobs take from these queues
    return first ? _sxr_QueueFirst(msg, queue, FALSE) != FALSE : _sxr_QueueLast(msg, queue, FALSE) != FALSE;
}

}  // namespace

u32 mac_PollFrame(u32 Fn, u8 Rrbp)
{
    // RRBP 0 to 3 adds 13, 17, 21 or 26 frames, and the table then moves a frame that starts no
    // radio block on to the next one that does. With Fn 4 and RRBP 2 the sum is 4 + 8 + 13 = 25;
    // 25 % 13 is 12, whose distance is 1, so the answer goes out in frame 26.
    const u32 frame = (Fn + (13u * (Rrbp & 3u)) / 3u + 13u) % MAC_RFN_MODULUS;
    return (frame + kPdchDist[frame % 13]) % MAC_RFN_MODULUS;
}

// Builds the acknowledgement without sending it, so that the caller can still add flags before
// mac_SdBlock. NULL means that the slot already has an answer that stays, or that no memory was
// left.
extern "C" Msg_t* mac_PrepPCtrlAck(const mac_PCtrlAck_t* Cfg)
{
    const bool segments = Cfg->Info != 0;
    u8 flags = static_cast<u8>(MAC_PS_ACK | (segments ? MAC_PS_SEGMENTS : 0));
    const int held = FindPolled(static_cast<u16>(Cfg->EmissionDate % MAC_RFN_MODULUS), Cfg->TN);
    if (held >= 0) {
        const u8 heldFlags = il_Hdr<l1_PSDataReq_t>(Mac().PollQ[held])->Flags;
        const bool plainAck = (heldFlags & (MAC_PS_ACK | MAC_PS_DLACK)) == MAC_PS_ACK && (heldFlags & MAC_PS_SEGMENTS) == 0;
        // A held downlink ack/nack gives way to any acknowledgement. A held block of another kind
        // stays, unless the new acknowledgement reports segments and the held one is not a plain
        // acknowledgement.
        if ((heldFlags & MAC_PS_DLACK) == 0 && !(segments && !plainAck)) {
            sxs_fprintf(RR_TRC_CONN, "MAC: slot of frame %lu already answered", static_cast<unsigned long>(Cfg->EmissionDate));
            return nullptr;
        }
        flags |= MAC_PS_REPLACE;
    }
    // Info 0x11 gives 1 and 0x21 gives 2; all else, also the 0 of an unsegmented message, gives 3.
    const u8 ctrlAck = Cfg->Info == 0x11 ? 1 : Cfg->Info == 0x21 ? 2 : 3;
    u8 format = MAC_FMT_NORMAL;
    const rr_ServPar_t* sp = ServP();
    // FormatSce 1 asks for a normal burst outright, and 2 leaves the choice to the cell's
    // CtrlAckType. In the remaining cases the cell's access burst type decides; without a serving
    // cell that type counts as 0, which gives the 8-bit burst.
    if (Cfg->FormatSce != 1 && !(Cfg->FormatSce == 2 && sp != nullptr && sp->CtrlAckType == 1)) {
        const u8 burst = sp != nullptr ? sp->AccBurstType : 0;
        format = burst == 1 ? MAC_FMT_AB11 : burst == 0 ? MAC_FMT_AB8 : MAC_FMT_NORMAL;
    }
    Msg_t* msg = NewPolled(Cfg->EmissionDate, Cfg->TN, flags);
    if (msg == nullptr) { return nullptr; }
    il_Hdr<l1_PSDataReq_t>(msg)->Format = format;
    u8* d = il_Body(msg)->Data;
    if (format == MAC_FMT_AB11) {
        // The 11-bit value is stored low octet first: with ctrlAck 3 it is 0x7E7, so d[0] is 0xE7
        // and d[1] is 0x07.
        const u16 value = static_cast<u16>(0x7E4 | ctrlAck);
        d[0] = static_cast<u8>(value & 0xFF);
        d[1] = static_cast<u8>(value >> 8);
        il_Body(msg)->DataLen = 2;
    } else if (format == MAC_FMT_AB8) {
        d[0] = static_cast<u8>(0x7C | ctrlAck);
        il_Body(msg)->DataLen = 1;
    } else {
        const u32 tlli = Mac().Tlli;
        std::memset(d, MAC_PADDING, MAC_BLOCK_OCTETS);
        d[0] = static_cast<u8>(0x40 | RBit());
        // The TLLI starts two bits before an octet boundary, behind the 6-bit message type, and so
        // spreads over five octets. For TLLI 0xC0000001 and ctrlAck 3, d[1] is 0x07, d[2] to d[4]
        // are 0 and d[5] is 0x07.
        d[1] = static_cast<u8>(kUlCtrlAck << 2 | tlli >> 30);
        d[2] = static_cast<u8>(tlli >> 22);
        d[3] = static_cast<u8>(tlli >> 14);
        d[4] = static_cast<u8>(tlli >> 6);
        d[5] = static_cast<u8>((tlli & 0x3F) << 2 | ctrlAck);
        il_Body(msg)->DataLen = MAC_BLOCK_OCTETS;
    }
    return msg;
}

// Takes over the message in every branch: it is queued, sent, copied into a held block or freed,
// so the caller must not touch it afterwards.
extern "C" void mac_SdBlock(Msg_t* Msg, u8 CS, u8 BlockType)
{
    mac_Data_t& m = Mac();
    il_Body(Msg)->DataOffset = 0;
    if (BlockType == MAC_BLK_DATA || BlockType == MAC_BLK_CONTROL) {
        const bool control = BlockType == MAC_BLK_CONTROL;
        // Prioritary has to be read before the layer 1 header is written, because both structures
        // lie over the same header octets.
        const bool first = control && il_Hdr<mac_RrDataReq_t>(Msg)->Prioritary != 0;
        l1_DataReq_t* h = il_Hdr<l1_DataReq_t>(Msg);
        if (control) { *h = l1_DataReq_t{.Id = L1_PDATA_BLOCK_ID, .Mbx = 0, .TxIndReq = 0, .Cs = 0, .Pad = 0}; }
        else { h->Cs = CS; }
        if (!Enqueue(Msg, control ? l1_PCtrlQueue : l1_PDataQueue, first)) {
            sxs_fprintf(RR_TRC_ERR, "MAC: layer 1's queue refused a block");
            mac_Free(Msg);
        }
        return;
    }
    il_Head(Msg)->Id = L1_PS_DATA_REQ;
    l1_PSDataReq_t* h = il_Hdr<l1_PSDataReq_t>(Msg);
    h->CS = CS;
    h->Index = ++m.PollQIdx;
    if ((h->Flags & MAC_PS_REPLACE) != 0) {
        const int held = FindPolled(h->ST, h->TN);
        if (held < 0) {
            sxs_fprintf(RR_TRC_ERR, "MAC: no polled block of frame %u to replace", h->ST);
        } else {
            CriticalSection cs;   // layer 1 may be encoding the block it was handed
            // The copy takes the header along, so the held block now carries the new Index and
            // Flags, and mac_RemovePolled finds it under the new Index only. The fixed length
            // relies on both blocks having room for MAC_BLOCK_OCTETS, as NewPolled gives them.
            std::memcpy(m.PollQ[held], Msg, IL_MSG_DATA_START + MAC_BLOCK_OCTETS);
        }
        mac_Free(Msg);
        return;
    }
    // With the queue full the block is still sent, but without a second reference; FindPolled and
    // mac_RemovePolled then do not know it.
    if (m.PollQNb < MAC_POLLQ_MAX) {
        sxr_Link(Msg);   // layer 1 frees its reference once sent, RR its own on L1_PS_DATA_IND
        m.PollQ[m.PollQNb++] = Msg;
    } else {
        sxs_fprintf(RR_TRC_ERR, "MAC: %u polled blocks pending, not keeping one more", m.PollQNb);
    }
    // The header is read before the send, since a block that was not linked belongs to layer 1
    // from then on.
    sxs_fprintf(RR_TRC_CONN, "--> <L1_PS_DATA_REQ> frame %u TN %u to L1\n", h->ST, h->TN);
    sxr_Send(Msg, RR_L1_MBX, 0);
}

extern "C" BOOL mac_RemovePolled(u8 Index, u8* Flags)
{
    mac_Data_t& m = Mac();
    for (u8 i = 0; i < m.PollQNb; ++i) {
        if (il_Hdr<l1_PSDataReq_t>(m.PollQ[i])->Index == Index) {
            // The flags are copied out first because dropping the entry gives up RR's reference.
            // When no entry matches, *Flags is left as it was.
            if (Flags != nullptr) { *Flags = il_Hdr<l1_PSDataReq_t>(m.PollQ[i])->Flags; }
            DropPolledAt(i);
            return TRUE;
        }
    }
    return FALSE;
}

extern "C" void mac_RemovePolledDlAcks(void)
{
    mac_Data_t& m = Mac();
    // Runs from the last entry down: DropPolledAt moves the later entries one place forward, and
    // an upward loop would skip the one that moved into the gap.
    for (u8 i = m.PollQNb; i-- > 0;) {
        if ((il_Hdr<l1_PSDataReq_t>(m.PollQ[i])->Flags & MAC_PS_DLACK) != 0) { DropPolledAt(i); }
    }
}

extern "C" void mac_PurgePollQ(void)
{
    while (Mac().PollQNb > 0) { DropPolledAt(static_cast<u8>(Mac().PollQNb - 1)); }
}

extern "C" BOOL mac_FinishEncBlock(u8* Block, u16 Bits)
{
    if (Bits > (MAC_BLOCK_OCTETS - 1) * 8) { return FALSE; }
    const u16 full = static_cast<u16>(Bits / 8);
    const u8 used = static_cast<u8>(Bits % 8);
    u8* body = Block + 1;
    if (used != 0) {
        // With Bits 13, one octet is full and 5 bits of the next are used: keep is 0xF8, the low
        // three bits come from MAC_PADDING, and whole padding octets follow from body[2].
        const u8 keep = static_cast<u8>(0xFF << (8 - used));
        body[full] = static_cast<u8>((body[full] & keep) | (MAC_PADDING & ~keep));
    }
    for (u16 i = static_cast<u16>(full + (used != 0 ? 1 : 0)); i < MAC_BLOCK_OCTETS - 1; ++i) { body[i] = MAC_PADDING; }
    Block[0] = static_cast<u8>(0x40 | RBit());
    return TRUE;
}

extern "C" void mac_DlAckReq(void)
{
    mac_AckNackInd_t req;
    if (!mac_ReadBody(req)) { return; }
    mac_Data_t& m = Mac();
    rrp_Ctx_t& g = Gprs();
    u8 flags = MAC_PS_DLACK;
    const int held = FindPolled(static_cast<u16>(req.ST % MAC_RFN_MODULUS), req.TN);
    if (held >= 0) {
        // Only an acknowledgement of an assignment is replaced by the ack/nack. The test comes
        // before the uplink request is touched, so a request that finds its slot taken stays
        // pending for a later ack/nack.
        if ((il_Hdr<l1_PSDataReq_t>(m.PollQ[held])->Flags & MAC_PS_ASSIGN) == 0) {
            sxs_fprintf(RR_TRC_CONN, "MAC: slot of frame %u already answered, ack/nack not sent", req.ST);
            return;
        }
        flags |= MAC_PS_REPLACE;
    }
    c_PDownlinkAckNack rec{};
    rec.DlTFI = m.DlTFI;
    std::memcpy(rec.AckNack_Desc, req.Desc, sizeof rec.AckNack_Desc);
    const Msg_t* l3 = pRRCtx->Rrd.L3InitMsg;
    if ((g.Flags & RRP_F_UL_REQ) != 0 && l3 != nullptr) {
        rrp_ConnectReq_t cr;
        std::memcpy(&cr, reinterpret_cast<const u8*>(l3) + sizeof(MsgHead_t), sizeof cr);
        rec.ChanReq_Desc_Present = 1;
        std::memcpy(rec.ChanReq_Desc, cr.ChanReqDesc, sizeof rec.ChanReq_Desc);
        ++g.UlEstabCnter;
        // The waiting uplink request travels inside this ack/nack; clearing the flag keeps the
        // next one from carrying it again, and T3168 started below bounds the wait for an
        // assignment.
        g.Flags &= ~RRP_F_UL_REQ;
        if (pRRCtx->Rrd.L1ConI != nullptr) { pRRCtx->Rrd.L1ConI->rrp_L1Con.ConnReq = 1; }
        flags |= MAC_PS_ACK;
        // The two octets are read high octet first: 0x01 and 0x2C make 300.
        const u16 octets = static_cast<u16>(cr.ChanReqDesc[1] << 8 | cr.ChanReqDesc[2]);
        g.Flags = octets == 0 ? g.Flags | RRP_F_ZERO_OCTETS : g.Flags & ~RRP_F_ZERO_OCTETS;
        if (cr.Cause == 3) { g.Flags |= RRP_F_MM_CAUSE; }
        const rr_ServPar_t* sp = ServP();
        const u32 ms = sp != nullptr && sp->T3168Dur != 0 ? sp->T3168Dur : 500;
        // The timer counts 16384 ticks a second, so the default of 500 ms becomes 8192 ticks.
        // Multiplying before dividing keeps the fraction of a second.
        rr_StartTimer(ms * 16384u / 1000u, RRP_T3168_EXP, nullptr, TRUE, RR_TASK_MBX);
    }
    if (m.ChnQualValid) {
        const l1_ChnQualityInd_t& q = m.ChnQualReport;
        rec.C_Value = static_cast<u8>(q.C & 0x3F);
        rec.RxQual = static_cast<u8>(q.RxQual & 7);
        rec.Sign_Var = static_cast<u8>(q.SignVar & 0x3F);
        for (u8 tn = 0; tn < 8; ++tn) {
            // Timeslot 0 is the lowest bit of this bitmap, unlike the TsBitmap tests of received
            // blocks, where it is the highest.
            rec.ILevelTN_Present[tn] = static_cast<u8>((q.GChBitMap >> tn) & 1);
            rec.ILevelTN[tn] = static_cast<u8>(q.GammaCh[tn] & 0x0F);
        }
    }
    if ((req.Desc[0] & 0x80) != 0) { flags |= MAC_PS_END_DL | MAC_PS_ACK; }
    Msg_t* msg = NewPolled(req.ST, req.TN, flags);
    if (msg == nullptr) { return; }
    u8* d = il_Body(msg)->Data;
    // Encoding starts at the second octet because mac_FinishEncBlock writes the MAC header into
    // the first.
    const long bits = ENCODE_c_PDownlinkAckNack(d + 1, 0, &rec, (MAC_BLOCK_OCTETS - 1) * 8);
    if (bits <= 0 || !mac_FinishEncBlock(d, static_cast<u16>(bits))) {
        // Built from bounded fields, it always fits; were it not to, the slot goes unanswered.
        sxs_fprintf(RR_TRC_ERR, "MAC: PACKET DOWNLINK ACK/NACK of %ld bits not sent", bits);
        mac_Free(msg);
        return;
    }
    il_Body(msg)->DataLen = MAC_BLOCK_OCTETS;
    il_Hdr<l1_PSDataReq_t>(msg)->Format = MAC_FMT_NORMAL;
    // Counted only after the encoding has succeeded, so that a block given up above leaves no
    // count behind.
    if ((req.Desc[0] & 0x80) != 0) { ++m.DlPollCter; }
    mac_SdBlock(msg, 0, MAC_BLK_POLLED);
}
