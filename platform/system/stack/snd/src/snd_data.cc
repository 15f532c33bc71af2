// SNDCP's data path: N-PDUs segmented into SN-DATA and SN-UNITDATA PDUs at the LLC sizes,
// numbered, kept until LLC confirms them and sent again after a re-establishment; received
// PDUs reassembled into N-PDUs for the framework.
#include <algorithm>
#include <cstring>

#include "snd_internal.h"
#include "sxr_mem.h"
#include "sxr_queu.h"
#include "sxr_sbx.h"
#include "sxr_tim.h"

namespace {

// Flags of the first header octet, whose low four bits carry the NSAPI: first segment,
// SN-UNITDATA, more to follow. The first of several SN-UNITDATA segments for NSAPI 5 starts with
// 0x75.
constexpr u8 kF = 0x40, kT = 0x20, kM = 0x10;

llc_DataReq_t* NPduHdr(Msg_t* msg) { return il_Hdr<llc_DataReq_t>(msg); }
u16 LenOf(Msg_t* msg) { return static_cast<u16>(il_Body(msg)->DataLen - il_Body(msg)->DataOffset); }
u8* DataOf(Msg_t* msg) { return il_Body(msg)->Data + il_Body(msg)->DataOffset; }

// Appends an SN-PDU to the SAPI's LLC queue: control traffic of the link, never rationed.
void QueueToLlc(Msg_t* msg)
{
    il_Head(msg)->SimId = pSndCtx->nCurSimId;
    const u8 queue = CurSapi().LlcQueueId;
    // The message belongs to this function: it ends on the LLC queue or is freed here, so callers
    // do not free a segment when queueing fails.
    if (queue == 0xFF || !_sxr_QueueLast(msg, queue, TRUE)) {
        sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: no LLC queue for SAPI %u", snd_TabSapiIdxToSapi[Ctx().SapiIdx]);
        snd_Free(msg);
    }
}

void PostLlcEvent()
{
    // Only wakes LLC. The PDUs travel on the queue, so this is sent once, after the last segment
    // is queued.
    u32 evt[4] = {sxs_TimerIdForSim(LLC_QUEUEDATA_REQ, pSndCtx->nCurSimId), snd_TabSapiIdxToSapi[Ctx().SapiIdx], 0, 0};
    sxr_Send(evt, SND_LLC_MBX, SXR_SEND_EVT);
}

// A segment message: `hdr` octets of SN-PDU header, then `len` octets of the N-PDU from `from`.
Msg_t* Segment(u32 id, const u8* hdr, u8 hdrLen, const u8* from, u16 len)
{
    Msg_t* seg = snd_NewDataMsg(id, SND_SEG_HEAD_ROOM, static_cast<u16>(hdrLen + len));
    std::memcpy(DataOf(seg), hdr, hdrLen);
    std::memcpy(DataOf(seg) + hdrLen, from, len);
    return seg;
}

}  // namespace

void snd_Decompress(void) {}

void snd_SendPduToAPI(Msg_t* msg, u8 mode)
{
    snd_Decompress();
    il_Head(msg)->Id = SND_DATA_IND;
    il_Head(msg)->SimId = pSndCtx->nCurSimId;
    std::memset(il_Body(msg)->Hdr.Raw, 0, IL_HDR_SIZE);
    il_Body(msg)->Hdr.Raw[0] = CurNsapi();
    il_Body(msg)->Hdr.Raw[1] = mode;
    sxr_Send(msg, SND_API_MBX, 0);
}

// The N-PDU of segments 0..last (each window its data only) copied into one message.
static Msg_t* Join(Msg_t** slots, u8 last)
{
    u32 total = 0;
    for (u8 i = 0; i <= last; ++i) total += LenOf(slots[i]);
    // Summed in 32 bits and checked first, so the narrowing to u16 below cannot cut the length.
    // The slots stay with the caller even on refusal.
    if (total > SND_MAX_NPDU) {
        sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: N-PDU of %lu octets refused", static_cast<unsigned long>(total));
        return nullptr;
    }
    Msg_t* npdu = snd_NewDataMsg(SND_DATA_IND, 1, static_cast<u16>(total));
    u8* at = DataOf(npdu);
    for (u8 i = 0; i <= last; ++i) {
        std::memcpy(at, DataOf(slots[i]), LenOf(slots[i]));
        at += LenOf(slots[i]);
    }
    return npdu;
}

static void FreeSlots(Msg_t** slots)
{
    for (u8 i = 0; i < SND_NB_SEG; ++i) {
        snd_Free(slots[i]);
        slots[i] = nullptr;
    }
}

void snd_Reassemble(u8 last, bool unack)
{
    snd_NSAPI_t& ctx = Ctx();
    Msg_t** slots = unack ? ctx.PtRxUnackSeg : ctx.PtRxAckSeg;
    for (u8 i = 0; i <= last; ++i) {
        if (slots[i] == nullptr) {
            sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: segment %u missing", i);
            FreeSlots(slots);
            return;
        }
    }
    if (!unack) {
        // Stripping the three header octets left the N-PDU number just in front of the first
        // segment's data.
        const u8 nb = il_Body(slots[0])->Data[il_Body(slots[0])->DataOffset - 1];
        // After a link recovery the peer may repeat N-PDUs that already went up. Until the
        // expected number turns up, others are dropped.
        if (ctx.RecoveryState && nb != ctx.CurrentAckRxNPDUNb) {
            sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(2), "SNDCP: N-PDU %u again, dropped", nb);
            FreeSlots(slots);
            return;
        }
        ctx.RecoveryState = false;
        // Wraps from 255 to 0, and advances even when Join refuses the size, so that the following
        // N-PDU is the expected one.
        ctx.CurrentAckRxNPDUNb = static_cast<u8>(nb + 1);
    }
    if (Msg_t* npdu = Join(slots, last)) { snd_SendPduToAPI(npdu, unack ? 1 : 0); }
    FreeSlots(slots);
}

// The unacknowledged collection of the current N-PDU: complete when its slots from 0 hold
// segments up to one without M. TRUE when an N-PDU went up.
bool snd_CheckAndsndReassemble(void)
{
    snd_NSAPI_t& ctx = Ctx();
    for (u8 i = 0; i < SND_NB_SEG; ++i) {
        Msg_t* seg = ctx.PtRxUnackSeg[i];
        if (seg == nullptr) { return false; }
        // Looks back over the stripped header to its first octet: four octets in segment 0, three
        // in later ones.
        const u8 first = il_Body(seg)->Data[il_Body(seg)->DataOffset - (i == 0 ? 4 : 3)];
        if ((first & kM) != 0) { continue; }
        if (i == 0) {
            // The message itself goes up, so its slot gives up ownership first. Freeing it later
            // with the collection would free it twice.
            ctx.PtRxUnackSeg[0] = nullptr;
            snd_SendPduToAPI(seg, 1);
        } else {
            if (Msg_t* npdu = Join(ctx.PtRxUnackSeg, i)) { snd_SendPduToAPI(npdu, 1); }
            FreeSlots(ctx.PtRxUnackSeg);
        }
        // Also reached when Join refused the size: the collection is finished and the caller must
        // move on to the next number.
        return true;
    }
    return false;
}

Msg_t* snd_Reframe(Msg_t* Msg, u8 HeadRoom)
{
    Msg_t* copy = snd_NewDataMsg(il_Head(Msg)->Id, HeadRoom, LenOf(Msg));
    std::memcpy(il_Body(copy)->Hdr.Raw, il_Body(Msg)->Hdr.Raw, IL_HDR_SIZE);
    std::memcpy(DataOf(copy), DataOf(Msg), LenOf(Msg));
    snd_Free(Msg);
    return copy;
}

namespace {

void Place(Msg_t** slots, u8 seg, Msg_t* msg)
{
    snd_Free(slots[seg]);   // a segment sent twice: the newer one counts
    slots[seg] = msg;
}

void NextBecomesCurrent()
{
    snd_NSAPI_t& ctx = Ctx();
    FreeSlots(ctx.PtRxUnackSeg);
    std::copy(std::begin(ctx.PtRxUnackSeg_NextSndPdu), std::end(ctx.PtRxUnackSeg_NextSndPdu), ctx.PtRxUnackSeg);
    // Each segment may have one owner; leaving the pointers in both arrays would free them twice.
    std::fill(std::begin(ctx.PtRxUnackSeg_NextSndPdu), std::end(ctx.PtRxUnackSeg_NextSndPdu), nullptr);
    ctx.UnackFirstSegRxNPDUNb = (ctx.UnackFirstSegRxNPDUNb + 1) % 4096;
}

}  // namespace

// Sends in one of three ways: copied into one segment when the head room is under three octets, in
// place when there is room, or split when header and data exceed N201_I. In each case UsrPduAdr
// points at the N-PDU kept in DataReqQueueId, by which the confirmation finds it.
void snd_SendDataReq(Msg_t* NPdu)
{
    snd_NSAPI_t& ctx = Ctx();
    llc_DataReq_t* hdr = NPduHdr(NPdu);
    // Only a first transmission takes a number; a repeat keeps its own so that the peer can
    // recognise it.
    if (hdr->NPDUNb == SND_NO_NPDU_NB) { hdr->NPDUNb = ctx.AckTxNPDUNb++; }
    const u8 nb = static_cast<u8>(hdr->NPDUNb);
    const u16 n201 = CurSapi().N201_I;
    const u16 len = LenOf(NPdu);
    if (len + 3 <= n201 && il_Body(NPdu)->DataOffset < 3) {
        const u8 h[3] = {static_cast<u8>(kF | CurNsapi()), ctx.AckComp, nb};
        Msg_t* seg = Segment(LLC_DATA_REQ, h, 3, DataOf(NPdu), len);
        il_Hdr<llc_DataReq_t>(seg)->UsrPduAdr = NPdu;
        il_Hdr<llc_DataReq_t>(seg)->NSapi = CurNsapi();
        hdr->NbSeg = 1;
        QueueToLlc(seg);
    } else if (len + 3 <= n201) {
        sxr_Link(NPdu);   // the retransmission queue keeps its own reference
        // The header is written into the N-PDU itself, moving its offset. snd_RetransmitBufNPDU
        // puts RetransDataOffset back, or each repeat would add another header.
        il_Body(NPdu)->DataOffset -= 3;
        u8* pdu = DataOf(NPdu);
        pdu[0] = static_cast<u8>(kF | CurNsapi());
        pdu[1] = ctx.AckComp;
        pdu[2] = nb;
        il_Head(NPdu)->Id = LLC_DATA_REQ;
        hdr->UsrPduAdr = NPdu;
        hdr->NbSeg = 1;
        QueueToLlc(NPdu);
    } else {
        const u8* data = DataOf(NPdu);
        // The first segment has a three-octet header, the others one octet. With N201_I 500 and
        // 1200 octets of data the segments carry 497, 499 and 204, so NbSeg is 3.
        const u16 first = static_cast<u16>(n201 - 3), middle = static_cast<u16>(n201 - 1);
        u16 nbSeg = 1;
        for (u16 rest = len - first; rest > 0; ++nbSeg) rest -= rest >= n201 ? middle : rest;
        // Set before any segment is queued, as snd_TestSndDataCnf counts it down from the LLC
        // task.
        hdr->NbSeg = static_cast<u8>(nbSeg);
        const u8 h0[3] = {static_cast<u8>(kF | kM | CurNsapi()), ctx.AckComp, nb};
        Msg_t* seg = Segment(LLC_DATA_REQ, h0, 3, data, first);
        u16 at = first;
        while (true) {
            il_Hdr<llc_DataReq_t>(seg)->UsrPduAdr = NPdu;
            il_Hdr<llc_DataReq_t>(seg)->NSapi = CurNsapi();
            QueueToLlc(seg);
            if (at == len) { break; }
            const u16 rest = static_cast<u16>(len - at);
            const bool last = rest < n201;
            const u8 h[1] = {static_cast<u8>((last ? 0 : kM) | CurNsapi())};
            const u16 take = last ? rest : middle;
            seg = Segment(LLC_DATA_REQ, h, 1, data + at, take);
            at = static_cast<u16>(at + take);
        }
    }
    PostLlcEvent();
}

void snd_AckSend(Msg_t* NPdu)
{
    snd_NSAPI_t& ctx = Ctx();
    llc_DataReq_t* hdr = NPduHdr(NPdu);
    std::memset(hdr, 0, sizeof *hdr);
    hdr->RetransDataOffset = il_Body(NPdu)->DataOffset;
    hdr->NSapi = CurNsapi();
    hdr->NPDUNb = SND_NO_NPDU_NB;
    const bool rau = (snd_Fsm[pSndCtx->nCurSimId][pSndCtx->NSapiIdx].CurState & FSM_STATE_MASK) == snd_RoutingAreaUpdInter;
    // While the link is being established or a routing-area update runs, the N-PDU is only held,
    // still unnumbered.
    if (!rau && CurSapi().State != SND_LINK_ESTABLISHING) { snd_SendDataReq(NPdu); }
    (void)_sxr_QueueLast(NPdu, ctx.DataReqQueueId, TRUE);
    // Sent or not, the message now sits in the queue until it is confirmed, so it must outlive
    // this event.
    snd_KeepRecMsg();
}

void snd_SendUnitDataReq(Msg_t* NPdu)
{
    snd_NSAPI_t& ctx = Ctx();
    if (CurSapi().State == SND_LINK_ESTABLISHING || ctx.RAUInter != 0) {
        (void)_sxr_QueueLast(NPdu, ctx.UnitDataReqQueueId, TRUE);
        return;
    }
    const u16 nb = ctx.UnackTxNPDUNb;
    const u16 n201 = CurSapi().N201_U;
    const u16 len = LenOf(NPdu);
    const llc_UnitDataReq_t req{0, ctx.RadioPrio, ctx.Throughput, ctx.Pfi, ctx.Reliability, 1, 0};
    const auto label = [&](Msg_t* m) {
        il_Head(m)->Id = LLC_UNITDATA_REQ;
        std::memset(il_Body(m)->Hdr.Raw, 0, IL_HDR_SIZE);
        std::memcpy(il_Body(m)->Hdr.Raw, &req, sizeof req);
    };
    if (len + 4 <= n201 && il_Body(NPdu)->DataOffset < 4) {
        NPdu = snd_Reframe(NPdu, 4);
    }
    if (len + 4 <= n201) {
        il_Body(NPdu)->DataOffset -= 4;
        u8* pdu = DataOf(NPdu);
        pdu[0] = static_cast<u8>(kF | kT | CurNsapi());
        pdu[1] = ctx.UnackComp;
        // The 12-bit number is split over two octets: 0x2A5 gives 0x02 and 0xA5. The upper half of
        // the first stays 0, the number of the first segment.
        pdu[2] = static_cast<u8>((nb >> 8) & 0x0F);
        pdu[3] = static_cast<u8>(nb);
        label(NPdu);
        QueueToLlc(NPdu);
    } else {
        const u16 first = static_cast<u16>(n201 - 4), middle = static_cast<u16>(n201 - 3);
        u16 segs = 1;
        // Counted ahead so that a refusal comes before anything is queued and before the number is
        // used up. With N201_U 500, 1200 octets split into 496, 497 and 207, three segments.
        for (u16 rest = len - first; rest > 0; ++segs) rest -= rest + 3 > n201 ? middle : rest;
        if (segs > SND_NB_SEG) {
            sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: N-PDU of %u octets needs %u segments, refused", len, segs);
            snd_Free(NPdu);
            return;
        }
        const u8* data = DataOf(NPdu);
        const u8 h0[4] = {static_cast<u8>(kF | kT | kM | CurNsapi()), ctx.UnackComp, static_cast<u8>((nb >> 8) & 0x0F),
                          static_cast<u8>(nb)};
        Msg_t* seg = Segment(LLC_UNITDATA_REQ, h0, 4, data, first);
        label(seg);
        QueueToLlc(seg);
        u16 at = first;
        for (u8 n = 1; at < len; ++n) {
            const u16 rest = static_cast<u16>(len - at);
            const bool last = rest + 3 <= n201;
            const u16 take = last ? rest : middle;
            // Later headers put the segment number in the upper half of octet two: segment 2 of
            // N-PDU 0x2A5 has 0x22, 0xA5 there.
            const u8 h[3] = {static_cast<u8>(kT | (last ? 0 : kM) | CurNsapi()),
                             static_cast<u8>(n << 4 | ((nb >> 8) & 0x0F)), static_cast<u8>(nb)};
            seg = Segment(LLC_UNITDATA_REQ, h, 3, data + at, take);
            label(seg);
            QueueToLlc(seg);
            at = static_cast<u16>(at + take);
        }
        snd_Free(NPdu);
    }
    PostLlcEvent();
    ctx.UnackTxNPDUNb = (nb + 1) % 4096;
}

void snd_RetransmitBufNPDU(void)
{
    const u8 queue = Ctx().DataReqQueueId;
    for (u16 i = 0;; ++i) {
        sxr_QueueSetCurPos(i, 1, queue);
        Msg_t* npdu = static_cast<Msg_t*>(sxr_QueueGetCur(1, queue));
        if (npdu == nullptr) { break; }
        il_Body(npdu)->DataOffset = NPduHdr(npdu)->RetransDataOffset;
        snd_SendDataReq(npdu);
    }
}

// The link must have left SND_LINK_ESTABLISHING and RAUInter must be 0 before the call. Otherwise
// snd_SendUnitDataReq puts each N-PDU back on the queue being emptied and the loop would not end.
void snd_ResumeUnackTransmission(void)
{
    // Each held N-PDU takes the next number, as it would have when sent at once.
    while (Msg_t* npdu = static_cast<Msg_t*>(sxr_QueueRmvFirst(Ctx().UnitDataReqQueueId))) { snd_SendUnitDataReq(npdu); }
}

void snd_ReestabReq(void)
{
    CurSapi().State = SND_LINK_ESTABLISHING;
    // While this is 2, snd_AckReceive discards what arrives; the handlers that see the link come
    // up set it to 0.
    Ctx().AckReassembAuto = 2;
    snd_SendEstabReq(Ctx().SapiIdx);
}

void snd_RAUInterRetransmission(u8 NextNb)
{
    const u8 queue = Ctx().DataReqQueueId;
    u16 drop = 0;
    bool found = false;
    for (u16 i = 0;; ++i) {
        sxr_QueueSetCurPos(i, 1, queue);
        Msg_t* npdu = static_cast<Msg_t*>(sxr_QueueGetCur(1, queue));
        // Unnumbered N-PDUs were never sent, and those queued behind them are newer still, so the
        // search can end.
        if (npdu == nullptr || NPduHdr(npdu)->NPDUNb == SND_NO_NPDU_NB) { break; }
        if (NPduHdr(npdu)->NPDUNb == NextNb) {
            found = true;
            drop = i;
            break;
        }
    }
    // NextNb is the first number the peer still wants. With 7, 8 and 9 held and NextNb 9, drop is
    // 2, and 7 and 8 are freed. When the number is not found nothing is freed and the whole queue
    // is sent again.
    for (u16 i = 0; found && i < drop; ++i) { snd_Free(static_cast<Msg_t*>(sxr_QueueRmvFirst(queue))); }
    snd_RetransmitBufNPDU();
}

void snd_DataCnf(void)
{
    llc_DataCnf_t cnf;
    std::memcpy(&cnf, snd_BodyOf(pSndCtx->RecMsg), sizeof cnf);
    // The N-PDU may already have been freed, by snd_RAUInterRetransmission for example; the
    // confirmation then has nothing left to release.
    void* npdu = sxr_QueueRmv(cnf.UsrPduAdr, Ctx().DataReqQueueId);
    if (npdu == nullptr) {
        sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: confirmation of an N-PDU no longer held");
        return;
    }
    snd_Free(static_cast<Msg_t*>(npdu));
}

// AckReassembAuto steers this: 0 between N-PDUs, 1 while collecting segments, 2 while discarding.
// A path that returns without snd_KeepRecMsg has not taken the message over, so each path that
// stores or forwards it must make that call.
void snd_AckReceive(void)
{
    snd_NSAPI_t& ctx = Ctx();
    Msg_t* msg = pSndCtx->RecMsg;
    const u16 len = LenOf(msg);
    const u8* pdu = DataOf(msg);
    const bool f = (pdu[0] & kF) != 0, m = (pdu[0] & kM) != 0;
    if (ctx.AckReassembAuto == 2 || (f && len < 3)) { return; }   // discarded
    const auto protocolError = [&]() {
        sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: SN-DATA out of order, link re-established");
        snd_DropAckSegments();
        snd_ReestabReq();
    };
    const auto expected = [&]() { return pdu[1] == ctx.AckComp && pdu[2] == ctx.CurrentAckRxNPDUNb; };
    if (ctx.AckReassembAuto == 0) {
        if (!f) {
            protocolError();
            return;
        }
        if (!m) {
            if (ctx.RecoveryState && pdu[2] != ctx.CurrentAckRxNPDUNb) { return; }
            ctx.RecoveryState = false;
            ctx.CurrentAckRxNPDUNb = static_cast<u8>(pdu[2] + 1);
            ctx.AckComp = pdu[1];
            il_Body(msg)->DataOffset += 3;
            snd_KeepRecMsg();
            snd_SendPduToAPI(msg, 0);
            return;
        }
        ctx.AckComp = pdu[1];
        il_Body(msg)->DataOffset += 3;
        // Must come before the slot is filled: it empties all slots and resets AckSegIdx.
        snd_DropAckSegments();
        ctx.PtRxAckSeg[0] = msg;
        ctx.AckSegIdx = 1;
        ctx.AckReassembAuto = 1;
        snd_KeepRecMsg();
        return;
    }
    // Collecting.
    if (f) {
        // CurrentAckRxNPDUNb moves on only at completion, so a first segment is accepted here only
        // with the number still awaited, as when the N-PDU starts over.
        if (!expected()) {
            protocolError();
            ctx.AckReassembAuto = 0;
            return;
        }
        il_Body(msg)->DataOffset += 3;
        snd_KeepRecMsg();
        if (!m) {
            snd_SendPduToAPI(msg, 0);
            return;
        }
        snd_DropAckSegments();
        ctx.PtRxAckSeg[0] = msg;
        ctx.AckSegIdx = 1;
        return;
    }
    if (ctx.AckSegIdx >= SND_NB_SEG) {
        // More segments than the collection holds: the N-PDU cannot be rebuilt.
        sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(1), "SNDCP: N-PDU of more than %u segments refused", SND_NB_SEG);
        protocolError();
        return;
    }
    il_Body(msg)->DataOffset += 1;
    ctx.PtRxAckSeg[ctx.AckSegIdx++] = msg;
    snd_KeepRecMsg();
    if (!m) {
        snd_Reassemble(static_cast<u8>(ctx.AckSegIdx - 1), false);
        ctx.AckSegIdx = 0;
        ctx.AckReassembAuto = 0;
    }
}

void snd_UnackReceive(void)
{
    snd_NSAPI_t& ctx = Ctx();
    Msg_t* msg = pSndCtx->RecMsg;
    const u16 len = LenOf(msg);
    const u8* pdu = DataOf(msg);
    const bool f = (pdu[0] & kF) != 0;
    if (len < (f ? 4 : 3)) { return; }
    const u8 seg = f ? 0 : pdu[1] >> 4;
    const u16 n = f ? static_cast<u16>((pdu[2] & 0x0F) << 8 | pdu[3]) : static_cast<u16>((pdu[1] & 0x0F) << 8 | pdu[2]);
    il_Body(msg)->DataOffset = static_cast<u8>(il_Body(msg)->DataOffset + (f ? 4 : 3));
    const u16 e = ctx.UnackFirstSegRxNPDUNb;
    // Distance ahead of the N-PDU being collected, modulo 4096: expecting 4095, number 1 gives 2.
    // Distances 4094 and 4095 are two and one behind, too late to use.
    const u16 diff = static_cast<u16>((n - e + 4096) % 4096);
    if (diff == 4094 || diff == 4095) {
        sxs_fprintf(SND_TRC | SXS_TRC_LEVEL(2), "SNDCP: Discard current segment");
        return;
    }
    snd_KeepRecMsg();
    if (diff == 0) {
        Place(ctx.PtRxUnackSeg, seg, msg);
    } else if (diff == 1) {
        Place(ctx.PtRxUnackSeg_NextSndPdu, seg, msg);
    } else if (diff == 2) {
        // The old current N-PDU is given up incomplete. The next one, which may be complete by
        // now, takes its place and can go up in the check below.
        NextBecomesCurrent();
        Place(ctx.PtRxUnackSeg_NextSndPdu, seg, msg);
    } else {
        FreeSlots(ctx.PtRxUnackSeg);
        FreeSlots(ctx.PtRxUnackSeg_NextSndPdu);
        ctx.UnackFirstSegRxNPDUNb = n;
        Place(ctx.PtRxUnackSeg, seg, msg);
    }
    if (snd_CheckAndsndReassemble()) {
        NextBecomesCurrent();
        // The next N-PDU may have completed while this one was waiting. Two rounds suffice, since
        // both collections are empty after the second.
        if (snd_CheckAndsndReassemble()) { NextBecomesCurrent(); }
    }
}

extern "C" bool snd_TestSndDataCnf(void* UsrPduAdr)
{
    // Called from the "LLC" task: only an N-PDU still held by one of the NSAPIs is counted.
    for (snd_Data_t& sim : snd_Data) {
        for (snd_NSAPI_t* ctx : sim.NSAPI) {
            if (ctx == nullptr) { continue; }
            for (u16 i = 0;; ++i) {
                sxr_QueueSetCurPos(i, 1, ctx->DataReqQueueId);
                void* npdu = sxr_QueueGetCur(1, ctx->DataReqQueueId);
                if (npdu == nullptr) { break; }
                if (npdu == UsrPduAdr) {
                    llc_DataReq_t* hdr = il_Hdr<llc_DataReq_t>(npdu);
                    if (hdr->NbSeg == 0) { return false; }
                    // Only the last outstanding segment gives TRUE: a count of 3 answers FALSE,
                    // FALSE, TRUE. The zero check above keeps further confirmations from wrapping
                    // the count.
                    return --hdr->NbSeg == 0;
                }
            }
        }
    }
    return false;
}
