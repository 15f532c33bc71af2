// Radio blocks from layer 1's packet channels: PBCCH blocks to RR, downlink data blocks to RLD,
// control blocks through the address filter to RR and MM, polls answered.
#include <cstring>

#include "itf_l1.h"
#include "itf_mac.h"
#include "itf_mm.h"
#include "rr_evt.h"
#include "rr_mac_internal.h"
#include "rr_psi.h"
#include "rr_rrd.h"
#include "rr_task.h"
#include "rr_trace.h"
#include "sap_cust.h"
#include "sxr_sbx.h"

namespace {

constexpr u32 kT3190Ticks = 5u * 16384u;       // 5 s without a downlink block ends the TBF
constexpr u8 kDlDummyPageMode0 = 0x94;         // message type 100101, page mode 00
// AddressedToUs returns these two for a TFI match, and ControlBlock derives from them which
// direction's timeslots the block must have come on.
constexpr u8 kUlTfiAddressed = 1;
constexpr u8 kDlTfiAddressed = 2;

// The decoded header of the block in hand: one task, one block at a time.
c_MacCtrlHder g_hdr;

// Relabels the received block as MAC_CTRLDATA_IND and posts it to RR, the message DataOffset bits on.
void ForwardToRr(void* msg, u8 type, u16 offsetBits)
{
    // Copied by value because the new header is laid over the same octets, and the memset below
    // wipes the old one.
    const l1_DataInd_t ind = *il_Hdr<l1_DataInd_t>(msg);
    mac_CtrlDataInd_t* out = il_Hdr<mac_CtrlDataInd_t>(msg);
    std::memset(out, 0, IL_HDR_SIZE);
    out->Arfcn = static_cast<u16>(ind.Arfcn);
    out->MessageType = type;
    out->ChnId = ind.ChnId;
    out->Timestamp = ind.Timestamp;
    // DataOffset counts bits in this message, while mac_NormaliseBlock and the messages to RLD and
    // MM count octets.
    il_Body(msg)->DataOffset = static_cast<u8>(offsetBits);
    il_Head(msg)->Id = MAC_CTRLDATA_IND;
    // The received message itself travels on, so KeepMsg marks that it no longer belongs to the
    // task that received it.
    pRRCtx->KeepMsg = TRUE;
    sxs_fprintf(RR_TRC_CONN, "--> <MAC_CTRLDATA_IND> type %u to RR\n", type);
    sxr_Send(msg, RR_TASK_MBX, 0);
}

bool HasDlTbf() { return (Gprs().Flags & RRP_F_DL_TBF) != 0; }
bool HasUlTbf() { return (Gprs().Flags & RRP_F_UL_TBF) != 0; }

void DataBlock(void* msg, std::span<u8> block)
{
    // Taken as a copy, since the header is overwritten with the RLD indication further down.
    const l1_DataInd_t ind = *il_Hdr<l1_DataInd_t>(msg);
    // The TFI sits in bits 5 to 1 of the second octet and the final block indicator in bit 0: 0x0B
    // means TFI 5 and final. A block too short to hold it gets MAC_NO_TFI for the trace.
    const u8 tfi = block.size() >= 2 ? static_cast<u8>((block[1] >> 1) & 0x1F) : MAC_NO_TFI;
    // Timeslot 0 is the highest bit of the bitmap, so TN 3 tests 0x10. The size check guards the
    // reads of octets 0 and 1 below and leaves at least one octet behind the two header octets.
    if (!HasDlTbf() || block.size() < 3 || tfi != Mac().DlTFI || (mac_CurTs(RRP_TS_DL) & (0x80u >> (ind.TN & 7))) == 0) {
        sxs_fprintf(RR_TRC_CONN, "MAC: data block of TFI %u on TN %u dropped", tfi, ind.TN);
        return;
    }
    // Started only after the filter, so that blocks meant for other mobiles do not prolong our
    // TBF.
    rr_StartTimer(kT3190Ticks, RRP_T3190_EXP, nullptr, TRUE, RR_TASK_MBX);
    const bool polled = (block[0] & 0x08) != 0;
    const bool final = (block[1] & 0x01) != 0;
    mac_DlDataInd_t out{};
    out.TN = ind.TN;
    out.CS = ind.Cs;
    if (polled) {
        const u32 frame = mac_PollFrame(ind.Timestamp, static_cast<u8>((block[0] >> 4) & 3));
        if (Mac().RlcMode == 1 && final) {
            // In unacknowledged mode the last block is answered by the MAC itself.
            const mac_PCtrlAck_t cfg{.EmissionDate = frame, .FormatSce = 2, .Info = 0, .TN = ind.TN};
            Msg_t* ack = mac_PrepPCtrlAck(&cfg);
            if (ack != nullptr) {
                // The flag marks this acknowledgement as the one that ends the downlink, and
                // DlPollCter counts it only when a block could be built.
                il_Hdr<l1_PSDataReq_t>(ack)->Flags |= MAC_PS_END_DL;
                ++Mac().DlPollCter;
                mac_SdBlock(ack, 0, MAC_BLK_POLLED);
            }
        } else {
            // Here RLD gives the answer: it is told the reserved frame in ST, and its request
            // comes back through mac_DlAckReq, which looks the slot up by that frame and timeslot.
            out.BitField |= MAC_DL_POLLED;
            out.ST = static_cast<u16>(frame);
            // A fresh channel quality reaches the MAC before RLD asks for its ack/nack.
            const u32 sim = pRRCtx->SimIndex;
            if (rr_PrepMsg(&mac_l1ChnQualReq, 0)) {
                std::memcpy(rr_OutBody(), &sim, sizeof sim);
                rr_SendMsg(RR_L1_MBX);
            }
        }
        // Applies in both RLC modes, but only to a final block that is polled; without a poll
        // T3192 is left alone.
        if (final) { rr_StopTimer(RRP_T3192_EXP, nullptr, RR_TASK_MBX); }
    }
    if (final) { out.BitField |= MAC_DL_FBI; }
    std::memcpy(il_Body(msg)->Hdr.Raw, &out, sizeof out);
    std::memset(il_Body(msg)->Hdr.Raw + sizeof out, 0, IL_HDR_SIZE - sizeof out);
    // Skips the two header octets read above, so RLD's data starts at the third.
    il_Body(msg)->DataOffset = 2;
    il_Head(msg)->Id = MAC_DLDATA_IND;
    pRRCtx->KeepMsg = TRUE;
    sxr_Send(msg, RR_RLD_MBX, 0);
}

// Which address of ours the header carries: kUlTfiAddressed, kDlTfiAddressed, 3 another of
// ours, 0 none of ours.
u8 AddressedToUs(const c_MacCtrlHder& h)
{
    const mac_Data_t& m = Mac();
    // A mismatch here does not end the search: the address inside the message is still tried
    // below.
    if (h.Opt_Present) {
        if (h.D == 0 && h.TFI == m.UlTFI) { return kUlTfiAddressed; }
        if (h.D == 1 && h.TFI == m.DlTFI) { return kDlTfiAddressed; }
    }
    if (h.UplinkTFI_Present) {
        // A polling request is not accepted on a TFI, whatever its value; the TLLI and the other
        // address forms remain for it.
        return h.MessageType != MAC_MT_POLL_REQ && h.UplinkTFI == m.UlTFI ? kUlTfiAddressed : 0;
    }
    if (h.DownlinkTFI_Present) {
        return h.MessageType != MAC_MT_POLL_REQ && h.DownlinkTFI == m.DlTFI ? kDlTfiAddressed : 0;
    }
    if (h.TLLI_Present) {
        // 0xFFFFFFFF stands for no TLLI assigned, so a header carrying that value must not match
        // it.
        if (m.Tlli != 0xFFFFFFFFu && h.TLLI == m.Tlli) { return 3; }
        if ((m.Flags & MAC_F_OLD_TLLI) != 0 && h.TLLI == m.OtherTlli) { return 3; }
        // The access's TLLI while contention resolution runs or a two-phase request waits.
        if ((m.Flags & (MAC_F_CONTRES | MAC_F_PRR_SENT)) != 0 && h.TLLI == mac_ContResTlli()) { return 3; }
        return 0;
    }
    if (h.TQI_Present) { return h.TQI == m.TQI ? 3 : 0; }
    // A request reference can only be ours while an access is running; the check also keeps
    // mac_IsRefForMe from being called without one.
    if (h.PReqRef_Present) { return pRRCtx->Rrd.Access != nullptr && mac_IsRefForMe(h.PReqRef) ? 3 : 0; }
    return 0;
}

// The type checks that hold a message back while an access or contention resolution runs.
bool IgnoredNow(const c_MacCtrlHder& h, u8 addressed)
{
    const u8 f = Mac().Flags & (MAC_F_CONTRES | MAC_F_PRR_SENT);
    // Contention resolution without a sent PACKET RESOURCE REQUEST is the one-phase case. Until it
    // is resolved another mobile may believe it owns the same uplink TFI, so a message addressed
    // by that TFI may not be meant for us.
    const bool onePhase = f == MAC_F_CONTRES;
    switch (h.MessageType) {
        case MAC_MT_PCCO:
        case MAC_MT_PMO:
        case MAC_MT_PPC_TA:
            return onePhase && addressed == kUlTfiAddressed;
        case MAC_MT_PTS_RECONF:
            return onePhase;
        case MAC_MT_PDL_ASS:
            return (Mac().Flags & MAC_F_CONTRES) != 0 ||
                   (f == (MAC_F_CONTRES | MAC_F_PRR_SENT) && rr_ExistTimer(RRP_T3168_EXP) != 0xFFFFFFFFu);
        default:
            return false;
    }
}

// PACKET UPLINK ACK/NACK: contention resolution, the final acknowledgement; FALSE to drop.
bool UplinkAckNack(void* msg, u8 addressed, Msg_t* ack, u16 bitLen, long hdrBits)
{
    static c_PUplinkAckNack rec;
    // The length test comes first, so the decoder gets a positive number of remaining bits.
    if (hdrBits >= bitLen || DECODE_c_PUplinkAckNack(il_Body(msg)->Data, hdrBits, &rec, bitLen - hdrBits) <= 0) {
        sxs_fprintf(RR_TRC_CONN, "MAC: PACKET UPLINK ACK/NACK not decoded");
        return false;
    }
    mac_Data_t& m = Mac();
    // Only another mobile's TLLI loses contention resolution: networks leave the TLLI out of
    // acknowledgements once resolution is under way, and T3166 still bounds the wait.
    if ((m.Flags & (MAC_F_CONTRES | MAC_F_ONE_PHASE)) == (MAC_F_CONTRES | MAC_F_ONE_PHASE) && addressed == kUlTfiAddressed &&
        rec.ContResTLLI_Present) {
        if (rec.ContResTLLI != mac_ContResTlli()) {
            mac_ContResFailed();
        } else {
            mac_ContResSuccess();
            // Cleared so that the TLLI of later acknowledgements is not checked again.
            m.Flags &= ~MAC_F_ONE_PHASE;
        }
    }
    // The top bit of the description is the final acknowledgement indicator.
    if ((rec.AckNack_Desc[0] & 0x80) != 0) {
        if ((Gprs().Flags & RRP_F_MODE_CHANGE) != 0 && sxs_IsExtULTBFSupported()) {
            // The TBF ends before the other RLC mode was given: RLU's request waits for a new one.
            Gprs().Flags = (Gprs().Flags & ~RRP_F_MODE_CHANGE) | RRP_F_UL_REQ;
            (void)rr_StopTimer(RRP_T3168_EXP, nullptr, RR_TASK_MBX);
        }
        // The final acknowledgement has already been answered, so a repetition is dropped; FALSE
        // makes ControlBlock free the prepared answer unsent.
        if ((m.Flags & MAC_F_FINAL_POLL) != 0) { return false; }
        // Once RLU's last block is out and the network polls, the answer to this poll ends the
        // uplink. MAC_F_FINAL_POLL is set with it, so that a repeated final acknowledgement is not
        // counted twice.
        if ((m.Flags & MAC_F_LAST_SENT) != 0 && ack != nullptr) {
            il_Hdr<l1_PSDataReq_t>(ack)->Flags |= MAC_PS_END_UL;
            ++m.UlPollCter;
            m.Flags |= MAC_F_FINAL_POLL;
        } else if ((m.Flags & MAC_F_LAST_SENT) == 0 && Gprs().GPRSTestMode != 0xFF) {
            // In test mode RLU counts nothing down: the final acknowledgement ends the uplink,
            // through the connection machine as RLU's own end would.
            const rrp_UlReleaseReq_t end{0};
            rr_SendBody(&mac_OUlRelReq, &end, sizeof end, RR_TASK_MBX);
        }
    }
    const l1_DataInd_t ind = *il_Hdr<l1_DataInd_t>(msg);
    // The message has two receivers: RR gets the whole decoded structure, RLU below just the
    // ack/nack description and the coding command. A failure to build the first does not hold back
    // the second.
    if (rr_PrepMsg(&mac_PUlAckNackInd, sizeof rec)) {
        mac_PUlAckNackInd_t* h = il_Hdr<mac_PUlAckNackInd_t>(pRRCtx->OutMsg);
        h->BlkIndex = ind.BlkIndex;
        h->Timestamp = ind.Timestamp;
        il_Body(pRRCtx->OutMsg)->DataLen = sizeof rec;
        std::memcpy(il_Body(pRRCtx->OutMsg)->Data, &rec, sizeof rec);
        rr_SendMsg(RR_TASK_MBX);
    }
    mac_AckNackInd_t ul{};
    ul.ST = static_cast<u16>(ind.Timestamp % MAC_RFN_MODULUS);
    ul.TN = ind.TN;
    ul.CS = rec.ChCodingCmd;
    std::memcpy(ul.Desc, rec.AckNack_Desc, sizeof ul.Desc);
    rr_SendBody(&mac_UlAckInd, &ul, sizeof ul, RR_RLU_MBX);
    return true;
}

// Runs the message's own handling; FALSE when it was dropped (the acknowledgement with it).
bool Dispatch(void* msg, u8 addressed, Msg_t* ack, u16 bitLen, long hdrBits)
{
    // TRUE does not mean that the message was used: ignored messages return it too, because the
    // poll they carried must still be answered. FALSE comes only from UplinkAckNack.
    mac_Data_t& m = Mac();
    switch (g_hdr.MessageType) {
        case MAC_MT_POLL_REQ:
            if (!g_hdr.TypeOfAck_Present) { sxs_fprintf(RR_TRC_CONN, "MAC: polling request without TYPE_OF_ACK"); }
            return true;
        case MAC_MT_PDL_DUMMY:
            return true;
        case MAC_MT_PQUE_NOTIF: {
            mac_PQueNotif_t q{};
            // The first entry of the TQI list is taken when there is one, otherwise the TQI of the
            // address.
            const u16 tqi = g_hdr.TQIInd.items > 0 ? g_hdr.TQIInd.data[0] : g_hdr.TQI;
            std::memcpy(q.TQI, &tqi, sizeof q.TQI);
            rr_SendBody(&mac_PQueNotif, &q, sizeof q, RR_TASK_MBX);
            return true;
        }
        case MAC_MT_PUL_ACKNACK:
            return UplinkAckNack(msg, addressed, ack, bitLen, hdrBits);
        case MAC_MT_PACC_REJ: {
            // An access that was already rejected ignores further rejects. Below, the search stops
            // at the first structure that matches, so one message posts MAC_ACCREJ_IND at most
            // once.
            if (pRRCtx->Rrd.Access != nullptr && pRRCtx->Rrd.Access->Rejected) { return true; }
            if (mac_IsRejForUs(g_hdr.PAccRej.Reject)) { return true; }
            for (u8 i = 0; i < g_hdr.PAccRej.Add_Reject.items; ++i) {
                if (mac_IsRejForUs(g_hdr.PAccRej.Add_Reject.data[i])) { return true; }
            }
            return true;
        }
        case MAC_MT_PPAGING: {
            // MM decodes the message from its type on; the header's decoding has read past it
            // (type, page mode and the persistence levels), so the message starts where the MAC
            // header ends, on an octet boundary.
            const long persistence = g_hdr.PersistenceLevel.items != 0 ? 17 : 1;
            // The 8 bits are the type and page mode. With a one-octet MAC header and no
            // persistence levels hdrBits is 17, and 17 - 8 - 1 gives 8; with the levels it is 33,
            // and 33 - 8 - 17 gives 8 again.
            const long start = hdrBits - 8 - persistence;
            const u16 octets = il_Body(msg)->DataLen;
            // The bounds are tested before MM's check function sees the block, and the message
            // goes to MM only when that function accepts it.
            if (octets >= 24 || start < 8 || start % 8 != 0 ||
                !mm_PagingCheckFun(pRRCtx->SimIndex, RR_PPAGING_IND, il_Body(msg)->Data, octets, static_cast<u16>(start))) {
                return true;
            }
            il_Body(msg)->DataOffset = static_cast<u8>(start / 8);
            il_Head(msg)->Id = RR_PPAGING_IND;
            pRRCtx->KeepMsg = TRUE;
            sxs_fprintf(RR_TRC_CONN, "--> <RR_PPAGING_IND> to MM\n");
            sxr_Send(msg, RR_MM_MBX, 0);
            return true;
        }
        case MAC_MT_PCCO:
            // Only a polled order is counted and flagged; it goes on to RR with or without a poll.
            if (ack != nullptr) {
                Gprs().Flags |= RRP_F_PCCO_POLL;
                ++m.UlPollCter;
            }
            break;
        case MAC_MT_PTBF_REL:
            if (ack != nullptr && bitLen >= hdrBits + 2) {
                // UPLINK_RELEASE and DOWNLINK_RELEASE follow the address, then the cause (4 bits).
                const u8* d = il_Body(msg)->Data;
                auto bit = [&](long n) { return (d[n / 8] >> (7 - n % 8)) & 1; };
                const bool ulRel = bit(hdrBits) != 0;
                const bool dlRel = bit(hdrBits + 1) != 0;
                u8 cause = 0;
                // Reads up to four bits, highest first, and stops at the end of the message: 0, 0,
                // 1, 0 gives cause 2.
                for (long i = 0; i < 4 && hdrBits + 2 + i < bitLen; ++i) { cause = static_cast<u8>(cause << 1 | bit(hdrBits + 2 + i)); }
                // With cause 0 the uplink is not ended through this poll; the message still
                // reaches RR below.
                if (ulRel && cause != 0 && HasUlTbf()) {
                    il_Hdr<l1_PSDataReq_t>(ack)->Flags |= MAC_PS_END_UL;
                    ++m.UlPollCter;
                    Gprs().Flags |= RRP_F_REL_POLL;
                }
                if (dlRel && HasDlTbf()) {
                    il_Hdr<l1_PSDataReq_t>(ack)->Flags |= MAC_PS_END_DL;
                    ++m.DlPollCter;
                    Gprs().Flags |= RRP_F_REL_POLL;
                }
            }
            break;
        case MAC_MT_PUL_ASS:
            // In a two-phase access an uplink assignment carrying our TLLI settles contention, and
            // this is recorded before RR handles the assignment.
            if ((m.Flags & (MAC_F_CONTRES | MAC_F_PRR_SENT)) == (MAC_F_CONTRES | MAC_F_PRR_SENT) && g_hdr.TLLI_Present &&
                g_hdr.TLLI == m.Tlli) {
                mac_ContResSuccess();
            }
            break;
        default:
            break;
    }
    // Reached by the types that leave the switch with break; those that return have been dealt
    // with in full or need nothing from RR.
    ForwardToRr(msg, g_hdr.MessageType, static_cast<u16>(hdrBits));
    return true;
}

void ControlBlock(void* msg, std::span<u8> block)
{
    if (block.size() > MAC_BLOCK_OCTETS) {
        sxs_fprintf(RR_TRC_ERR, "Ctrl Msg lenth is %d, > 23, discard\n", static_cast<int>(block.size()));
        return;
    }
    // Slot and frame are read now because segmentation may put another message in place of this
    // one or leave none, and forwarding rewrites the header.
    const u8 tn = il_Hdr<l1_DataInd_t>(msg)->TN;
    const u32 fn = il_Hdr<l1_DataInd_t>(msg)->Timestamp;
    long hdrBits = DECODE_c_MacCtrlHder(block.data(), 0, &g_hdr, static_cast<long>(block.size() * 8));
    if (hdrBits <= 0) { return; }
    Mac().PollingStatus = 0;
    u8 addressed = 3;
    // The second segment of a message carries no message type. Without a type, only this one and
    // the first segment (RBSN 0, FS 0) may go on.
    const bool secondSegment = g_hdr.PayloadType == 2 && g_hdr.RBSN == 1 && g_hdr.FS == 1;
    if (!g_hdr.MessageType_Present && !secondSegment && !(g_hdr.RBSN == 0 && g_hdr.FS == 0)) {
        sxs_fprintf(RR_TRC_CONN, "MAC: segment with RBSN 1 and no final segment dropped");
        return;
    }
    // Types from 48 up go straight to RR, without address filter, segmentation or poll. Types 32
    // to 47 skip only the address filter and keep addressed at 3.
    if (g_hdr.MessageType_Present && g_hdr.MessageType >= 48) {
        ForwardToRr(msg, g_hdr.MessageType, static_cast<u16>(hdrBits));
        return;
    }
    if (g_hdr.MessageType_Present && g_hdr.MessageType < 32) {
        addressed = AddressedToUs(g_hdr);
        if (addressed == 0) { return; }
        // Only a TFI ties a block to the timeslots of one direction. For the other addresses dir
        // is 0xFF, and the block is taken on any timeslot.
        const u8 dir = addressed == kUlTfiAddressed ? RRP_TS_UL : addressed == kDlTfiAddressed ? RRP_TS_DL : 0xFF;
        if (dir != 0xFF && (mac_CurTs(dir) & (0x80u >> (tn & 7))) == 0) {
            sxs_fprintf(RR_TRC_CONN, "MAC: control block for our TFI on timeslot %u dropped", tn);
            return;
        }
    } else if (!g_hdr.MessageType_Present && g_hdr.Opt_Present) {
        addressed = AddressedToUs(g_hdr);
        if (addressed == 0) { return; }
    }
    if (g_hdr.PayloadType == 2) {
        // FS equal to RBSN means half of a segmented message: 0 and 0 the first, 1 and 1 the
        // second. Otherwise status 0x21 is noted, which mac_PrepPCtrlAck turns into the value 2.
        if (g_hdr.FS == g_hdr.RBSN) {
            msg = mac_HdleSegmentation(msg, g_hdr);
            if (msg == nullptr) {
                // Nothing can be delivered yet, but a poll in this segment still needs its answer,
                // with status 0x11, which becomes the value 1.
                if (Mac().PollingStatus == 0x11 && g_hdr.SP) {
                    const mac_PCtrlAck_t cfg{.EmissionDate = mac_PollFrame(fn, g_hdr.RRBP), .FormatSce = 2, .Info = 0x11, .TN = tn};
                    Msg_t* ack = mac_PrepPCtrlAck(&cfg);
                    if (ack != nullptr) { mac_SdBlock(ack, 0, MAC_BLK_POLLED); }
                }
                return;
            }
            // The joined message is decoded afresh, so g_hdr, hdrBits and the address now describe
            // the whole message instead of its last segment.
            hdrBits = DECODE_c_MacCtrlHder(il_Body(msg)->Data, 0, &g_hdr, static_cast<long>(il_Body(msg)->DataLen) * 8);
            if (hdrBits <= 0) { return; }
            addressed = AddressedToUs(g_hdr);
            if (g_hdr.MessageType < 32 && addressed == 0) { return; }
        } else {
            Mac().PollingStatus = 0x21;
        }
    }
    if (IgnoredNow(g_hdr, addressed)) {
        sxs_fprintf(RR_TRC_CONN, "MAC: message type %u ignored while the access runs", g_hdr.MessageType);
        return;
    }
    const u8 type = g_hdr.MessageType;
    // Queueing notifications, access rejects and paging are not answered, even when the block
    // reserves an uplink slot.
    const bool polled = g_hdr.SP != 0 && type != MAC_MT_PQUE_NOTIF && type != MAC_MT_PACC_REJ && type != MAC_MT_PPAGING;
    Msg_t* ack = nullptr;
    if (polled) {
        const mac_PCtrlAck_t cfg{.EmissionDate = mac_PollFrame(fn, g_hdr.RRBP),
                                 .FormatSce = static_cast<u8>(type == MAC_MT_POLL_REQ && g_hdr.TypeOfAck_Present ? g_hdr.TypeOfAck : 2),
                                 .Info = Mac().PollingStatus,
                                 .TN = tn};
        // Built before Dispatch so that the handlers can add their flags to it, and sent after.
        // NULL is no error here: the message is handled all the same.
        ack = mac_PrepPCtrlAck(&cfg);
    }
    const u16 bitLen = static_cast<u16>(il_Body(msg)->DataLen * 8);
    if (!Dispatch(msg, addressed, ack, bitLen, hdrBits)) {
        mac_Free(ack);
        return;
    }
    if (ack != nullptr) {
        // This flag lets mac_DlAckReq put a downlink ack/nack in place of the acknowledgement when
        // both fall on the same slot.
        if (type == MAC_MT_PDL_ASS || type == MAC_MT_PTS_RECONF) { il_Hdr<l1_PSDataReq_t>(ack)->Flags |= MAC_PS_ASSIGN; }
        mac_SdBlock(ack, 0, MAC_BLK_POLLED);
    }
}

}  // namespace

u8 mac_CurTs(u8 Dir)
{
    u8 ts = 0;
    for (const rrd_L1Con_t* con : {pRRCtx->Rrd.L1ConI, pRRCtx->Rrd.L1ConN}) {
        // Only connections of packet type count, as TsBitmap is part of their packet settings.
        if (con != nullptr && con->CxType == RRD_CX_PS) { ts |= con->rrp_L1Con.TsBitmap[Dir]; }
    }
    return ts;
}

std::span<u8> mac_NormaliseBlock(void* Msg)
{
    const u32 size = sxr_GetMemSize(Msg);
    IlBody_t* il = il_Body(Msg);
    // The allocated size is checked first, since the offset and length can only be read when the
    // message reaches that far. On failure the message stays unchanged.
    if (size < IL_MSG_DATA_START || il->DataOffset > il->DataLen || IL_MSG_DATA_START + il->DataLen > size) { return {}; }
    const u16 len = static_cast<u16>(il->DataLen - il->DataOffset);
    // Source and target overlap, which memmove allows: with DataLen 25 and DataOffset 2, 23 octets
    // move down by two.
    if (il->DataOffset != 0) { std::memmove(il->Data, il->Data + il->DataOffset, len); }
    il->DataOffset = 0;
    il->DataLen = len;
    return {il->Data, len};
}

extern "C" void mac_L1PDchInd(void)
{
    void* msg = pRRCtx->RecMsg;
    if (pRRCtx->L1ConnState == RR_L1_NOT_CONNECTED) {
        sxs_fprintf(RR_TRC_CONN, "MAC: block while not connected to layer 1 dropped");
        return;
    }
    const std::span<u8> block = mac_NormaliseBlock(msg);
    // The payload type is read from the first octet next, so an empty block has to end here.
    if (block.empty()) { return; }
    switch (block[0] >> 6) {
        case 0:
            DataBlock(msg, block);
            return;
        case 1:
            // An unpolled dummy block is dropped without decoding. One with the poll bit 0x08 set
            // goes on, so that its address is checked and the poll can be answered.
            if ((block[0] & 0x08) == 0 && block.size() >= 2 && block[1] == kDlDummyPageMode0) { return; }
            ControlBlock(msg, block);
            return;
        case 2:
            ControlBlock(msg, block);
            return;
        default:
            sxs_fprintf(RR_TRC_CONN, "MAC: block of payload type 3 dropped");
            return;
    }
}

extern "C" void mac_L1PBcchInd(void)
{
    void* msg = pRRCtx->RecMsg;
    const std::span<u8> block = mac_NormaliseBlock(msg);
    // Two octets are needed because the type is the upper six bits of the second. RR is told to
    // start 16 bits on, just behind that octet.
    if (block.size() < 2 || (block[0] >> 6) == 3) { return; }
    ForwardToRr(msg, static_cast<u8>(block[1] >> 2), 16);
}
