// Acknowledged operation (ABM) of SAPIs 3, 5, 9 and 11: numbered I frames within the send
// window, acknowledgement by N(R) and the SACK bitmap, retransmission under T201, the peer
// busy condition, reordering of received I frames, re-establishment and FRMR.
#include <cstring>

#include "itf_mm.h"
#include "llc_internal.h"
#include "sxr_queu.h"

namespace {

constexpr u16 kT201ForIFrame = 1u << 9, kT201ForBusy = 1u << 10;
constexpr u8 kSent = 1, kToRetransmit = 3;
// Where a received out-of-sequence I frame keeps its N(S) until it is delivered.
constexpr u8 kRxNsAt = 4;

llc_UsrLlePar_t& Usr() { return Lle().Usr; }
llc_DataReq_t* Seg(void* msg) { return il_Hdr<llc_DataReq_t>(msg); }
u16 SegLen(void* msg) { return Seg(msg)->L3PduLen; }
u16 InfoLen(Msg_t* msg)
{
    u16 len = 0;
    (void)llc_DataOf(msg, &len);
    return len;
}
bool Suspended() { return (pLLCCtx->GlbFlag & LLC_SUSPENDED) != 0; }
// Bit 1 of BusyCond is the peer's busy condition, bit 0 our own.
bool PeerBusy() { return (Usr().BusyCond & 2) != 0; }

// The i-th element of a queue (NULL past the end), walked with cursor 1.
void* At(u8 queue, u16 i)
{
    sxr_QueueSetCurPos(i, 1, queue);
    return sxr_QueueGetCur(1, queue);
}

// Walks TxL3PduQ from its head and returns NULL when no unacknowledged segment carries ns, which
// happens when it was acknowledged earlier. Callers therefore test the result.
void* FindSeg(u16 ns)
{
    const u8 q = Usr().TxL3PduQ;
    for (u16 i = 0;; ++i) {
        void* seg = At(q, i);
        if (seg == nullptr || Seg(seg)->Ns == ns) { return seg; }
    }
}

// Reads the bitmap in transmission order, with octet 0 in the top byte of word 0. Octet 5 is found
// in bits[1], shifted right by 16. Without a bitmap it reads as zero.
u8 BitmapOctet(u16 i)
{
    const u32* bits = Usr().RxIFrmInd;
    return bits == nullptr ? 0 : static_cast<u8>(bits[i / 4] >> (24 - 8 * (i % 4)));
}

// Moves the whole bitmap one place towards bit 0 to follow a step of V(R). The top bit of each
// following word is carried into the lowest bit of the word before it, and a zero enters at the
// end.
void ShiftBitmapLeft()
{
    u32* bits = Usr().RxIFrmInd;
    if (bits == nullptr) { return; }
    for (u16 w = 0; w < LLC_SACK_OCTETS / 4; ++w) {
        const u32 next = w + 1 < LLC_SACK_OCTETS / 4 ? bits[w + 1] >> 31 : 0;
        bits[w] = bits[w] << 1 | next;
    }
}

// Bit j stands for the frame with N(S) = V(R) + 1 + j, because V(R) itself is by definition the
// frame still awaited.
bool BitmapBit(u16 j) { return Usr().RxIFrmInd != nullptr && (Usr().RxIFrmInd[j / 32] & (0x80000000u >> (j % 32))) != 0; }
// Unlike BitmapBit this does not test the pointer, so llc_InitAbmVar must have run before a frame
// can be recorded.
void SetBitmapBit(u16 j) { Usr().RxIFrmInd[j / 32] |= 0x80000000u >> (j % 32); }

void StartT201() { llc_StartRetransTimer(LLC_T201_TIM); }
void StopT201() { llc_StopRetransTimer(LLC_T201_TIM); }

}  // namespace

bool llc_IsAckReqNeeded(void* pdu)
{
    const llc_UsrLlePar_t& usr = Usr();
    if (Seg(pdu)->FrmStatus != 0) { return true; }
    // This frame takes the last place of the window: with V(A) 0, kU 16 and V(S) 15, both sides
    // give 16.
    if (llc_Mod512(usr.Va + usr.kU) == llc_Mod512(usr.Vs + 1)) { return true; }
    void* next = sxr_QueueGetFirst(1, usr.DataReqQ);
    if (next == nullptr) { return true; }
    // B already includes this segment, so the difference is the room left for the next one. An MU
    // of 0 means no limit on octets.
    return usr.MU != 0 && static_cast<s32>(usr.MU) - usr.B < SegLen(next);
}

// Builds an I frame (pdu given) or an S frame and queues it for RLU.
void llc_BuildAndSndIFrm(void* pdu, bool a, u8 cause)
{
    llc_Data_t& ctx = *pLLCCtx;
    llc_LleCtx_t& lle = Lle();
    llc_UsrLlePar_t& usr = lle.Usr;
    u8 s = LLC_S_RR;
    if ((usr.BusyCond & 1) != 0) {
        s = LLC_S_RNR;
    } else if (sxr_QueueGetLoad(usr.RxIFrmQ) != 0) {
        s = sxr_QueueGetLoad(usr.RxIFrmQ) == 1 && BitmapBit(0) ? LLC_S_ACK : LLC_S_SACK;
    }
    u16 sackOctets = 0;
    if (s == LLC_S_SACK) {
        for (u16 i = 0; i <= (usr.kD - 1) / 8 && i < LLC_SACK_OCTETS; ++i) {
            // Keeps the index of the last octet that has a bit set, so trailing zero octets are
            // not sent. Frames V(R) + 1 and V(R) + 10 set bits 0 and 9, which gives two octets.
            if (BitmapOctet(i) != 0) { sackOctets = static_cast<u16>(i + 1); }
        }
        if (sackOctets == 0) { sackOctets = 1; }
    }
    Msg_t* frame;
    u16 infoLen = 0;
    if (pdu != nullptr) {
        infoLen = SegLen(pdu);
        frame = llc_NewDataMsg(RLU_DATA_REQ, LLC_HEAD_ROOM, infoLen);
        u16 len = 0;
        std::memcpy(llc_DataOf(frame, &len), llc_DataOf(static_cast<Msg_t*>(pdu), &len), infoLen);
    } else {
        frame = llc_NewDataMsg(RLU_DATA_REQ, LLC_HEAD_ROOM, 0);
    }
    IlBody_t* body = il_Body(frame);
    const u16 extra = s == LLC_S_SACK ? static_cast<u16>(sackOctets + (pdu != nullptr ? 1 : 0)) : 0;
    const u16 hdr = static_cast<u16>((pdu != nullptr ? 4 : 3) + extra);
    // The header is written backwards into the head room, so the information copied above need not
    // move.
    body->DataOffset = static_cast<u8>(body->DataOffset - hdr);
    u8* f = body->Data + body->DataOffset;
    const u16 nr = usr.Vr;
    f[0] = ctx.CurSapi;
    u8* next;
    if (pdu != nullptr) {
        const u16 ns = Seg(pdu)->Ns;
        // N(S) is split five bits to four and N(R) three bits to six. N(S) 300 puts 18 into this
        // octet and 12 into the upper half of the next.
        f[1] = static_cast<u8>((a ? 0x40 : 0) | ((ns >> 4) & 0x1F));
        f[2] = static_cast<u8>(((ns & 0x0F) << 4) | ((nr >> 6) & 7));
        f[3] = static_cast<u8>(((nr & 0x3F) << 2) | s);
        next = f + 4;
        if (s == LLC_S_SACK) { *next++ = static_cast<u8>(sackOctets - 1); }
    } else {
        f[1] = static_cast<u8>(0x80 | (a ? 0x20 : 0) | ((nr >> 6) & 7));
        f[2] = static_cast<u8>(((nr & 0x3F) << 2) | s);
        next = f + 3;
    }
    for (u16 i = 0; s == LLC_S_SACK && i < sackOctets; ++i) { *next++ = BitmapOctet(i); }
    const u16 len = static_cast<u16>(hdr + infoLen);
    // The FCS is computed over the clear text and then ciphered along with the information, so
    // this must come before llc_CipherFrm. The header stays in clear, because the receiver needs
    // N(S) from it to decipher the rest. S frames are not ciphered at all.
    llc_AppendFcs(f, len, len);
    body->DataLen += LLC_FCS_SIZE;
    if (pdu != nullptr) {
        const u16 ns = Seg(pdu)->Ns;
        // A frame sent before V(S) wrapped keeps the overflow counter it was first ciphered with.
        const u32 oc = ns > usr.Vs && usr.OcIUp >= 512 ? usr.OcIUp - 512 : usr.OcIUp;
        llc_CipherFrm(f + hdr, static_cast<u16>(infoLen + LLC_FCS_SIZE), ns, oc, 0, false);
        Seg(pdu)->FrmStatus = kSent;
    }
    const llc_SigLlePar_t& sig = lle.Sig;
    // A test network expects the acknowledged link at the top priority and class 9.
    const bool testSim = mm_CheckTestSim(pLLCCtx->SimIndex);
    const rlu_DataReq_t rlu{cause, sig.RlcMode, static_cast<u8>(testSim ? 0 : sig.RadioPrio - 1),
                            static_cast<u8>(testSim ? 9 : sig.Throughput), sig.Pfi,
                            static_cast<u8>(s == LLC_S_ACK || s == LLC_S_SACK ? 0 : 1), 1, 0};
    std::memcpy(body->Hdr.Raw, &rlu, sizeof rlu);
    llc_PopInFrame(frame);
}

static void SuperviseWithT201(u16 ns)
{
    // Replaces the supervised N(S) but keeps the busy flag, which belongs to the other use of the
    // timer.
    Usr().T201AssPar = static_cast<u16>((Usr().T201AssPar & kT201ForBusy) | kT201ForIFrame | ns);
    StartT201();
}

// Sends a new segment with N(S) = V(S) (it is already in "TxL3PduQ").
static bool SendNewSegment(void* seg)
{
    llc_UsrLlePar_t& usr = Usr();
    // The order of steps matters: N(S) and B must be set before the acknowledgement decision and
    // the build, and V(S) may step only afterwards. Stepping it earlier would shift both the
    // window test and the choice of overflow counter.
    Seg(seg)->Ns = usr.Vs;
    if (usr.MU != 0) { usr.B += SegLen(seg); }
    const bool a = llc_IsAckReqNeeded(seg);
    llc_BuildAndSndIFrm(seg, a, 0);
    usr.Vs = llc_Mod512(usr.Vs + 1);
    // The nine-bit number wrapped from 511 to 0, so the ciphering counter moves on by 512 and the
    // sum of counter and N(S) does not repeat.
    if (usr.Vs == 0) { usr.OcIUp += 512; }
    return a;
}

static bool InSendWindow()
{
    const llc_UsrLlePar_t& usr = Usr();
    // At most kU segments may be unacknowledged. With V(A) 510 and kU 4, V(S) may be 510, 511, 0
    // or 1, and at 2 the window is closed.
    return llc_IsValInWindow(usr.Vs, usr.Va, llc_Mod512(usr.Va + usr.kU - 1));
}

// Ends the life of a sent segment: it leaves TxL3PduQ, gives its octets back to B, releases T201
// if that was watching it, and is freed. The segment must not be used after the call.
void llc_AckTxL3Pdu(void* seg)
{
    llc_UsrLlePar_t& usr = Usr();
    (void)sxr_QueueRmv(seg, usr.TxL3PduQ);
    if (usr.MU != 0) { usr.B = usr.B > SegLen(seg) ? usr.B - SegLen(seg) : 0; }
    if ((usr.T201AssPar & kT201ForIFrame) != 0 && (usr.T201AssPar & 0x1FF) == Seg(seg)->Ns) {
        usr.T201AssPar &= ~kT201ForIFrame;
        // The timer keeps running while it also supervises the peer's busy condition.
        if ((usr.T201AssPar & kT201ForBusy) == 0) { StopT201(); }
    }
    void* pdu = Seg(seg)->UsrPduAdr;
    // SNDCP gets a confirmation for a PDU only when snd_TestSndDataCnf says so, which is asked for
    // each acknowledged segment that has a PDU address.
    if (pdu != nullptr && snd_TestSndDataCnf(pdu)) {
        const llc_DataCnf_t cnf{pLLCCtx->CurSapi, {}, pdu};
        llc_SendShort(LLC_DATA_CNF, LLC_SNDCP_MBX, &cnf, sizeof cnf);
    }
    llc_Free(static_cast<Msg_t*>(seg));
}

// Marks the segments at the head of "TxL3PduQ" with N(S) in [from, to] for retransmission.
static u16 MarkForRetransmission(u16 from, u16 to, bool* exhausted)
{
    // TxL3PduQ is in order of N(S), because segments are appended as V(S) steps, so the walk can
    // stop at the first one outside the range. Numbers already acknowledged are simply absent, and
    // the count covers only segments still queued.
    u16 count = 0;
    for (void* seg; (seg = At(Usr().TxL3PduQ, count)) != nullptr; ++count) {
        if (!llc_IsValInWindow(Seg(seg)->Ns, from, to)) { break; }
        Seg(seg)->FrmStatus = kToRetransmit;
        if (exhausted != nullptr && Seg(seg)->Retrans >= Lle().Sig.N200) { *exhausted = true; }
    }
    return count;
}

u16 llc_ProcessAckPart(u8 s, u16 nr, const u8* bitmap, u16 bitmapLen)
{
    llc_UsrLlePar_t& usr = Usr();
    // N(R) may equal V(S), which acknowledges everything sent. A value outside the range changes
    // nothing, not even the peer's busy condition.
    if (!llc_IsValInWindow(nr, usr.Va, usr.Vs)) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: N(R) %u outside [%u, %u]", nr, usr.Va, usr.Vs);
        return 0;
    }
    // Without this test an N(R) equal to V(A) would make the range below run from V(A) round to
    // V(A) - 1, which is the whole number space, and all segments would be taken as acknowledged.
    if (nr != usr.Va) {
        while (void* seg = sxr_QueueGetFirst(1, usr.TxL3PduQ)) {
            if (!llc_IsValInWindow(Seg(seg)->Ns, usr.Va, llc_Mod512(nr - 1))) { break; }
            llc_AckTxL3Pdu(seg);
        }
        usr.Va = nr;
    }
    if (s == LLC_S_RNR) {
        // A busy peer still acknowledges up to N(R), but nothing is resent. T201 now paces the
        // polls that llcAbm_TrsT201Exp sends, and their count starts afresh.
        usr.BusyRetransNb = 0;
        usr.BusyCond |= 2;
        usr.T201AssPar |= kT201ForBusy;
        StartT201();
        return 0;
    }
    u16 count = 0;
    if (s == LLC_S_ACK) {
        // ACK means that N(R) is lacking but N(R) + 1 has arrived. Once the latter is removed,
        // segment N(R) is the head of the queue, so a count of 1 picks exactly that one for
        // retransmission.
        if (void* seg = FindSeg(llc_Mod512(nr + 1))) { llc_AckTxL3Pdu(seg); }
        if (void* seg = FindSeg(nr)) {
            Seg(seg)->FrmStatus = kToRetransmit;
            count = 1;
        }
    } else if (s == LLC_S_SACK && bitmapLen != 0) {
        // Bit i acknowledges N(R) + 1 + i. With N(R) 5 and a first octet of 0xA0, segments 6 and 8
        // are released, last becomes 8, and of 5 to 7 the remaining 5 and 7 are marked, giving 2.
        // Segments above the last set bit may still be on their way and are left alone. An empty
        // bitmap marks nothing.
        s32 last = -1;
        for (u16 i = 0; i < usr.kU && i / 8 < bitmapLen; ++i) {
            if ((bitmap[i / 8] & (0x80 >> (i % 8))) == 0) { continue; }
            last = llc_Mod512(nr + 1 + i);
            if (void* seg = FindSeg(static_cast<u16>(last))) { llc_AckTxL3Pdu(seg); }
        }
        if (last >= 0) { count = MarkForRetransmission(nr, llc_Mod512(last - 1), nullptr); }
    }
    if ((usr.BusyCond & 2) != 0) {
        usr.T201AssPar &= ~kT201ForBusy;
        StopT201();
        if ((usr.T201AssPar & kT201ForIFrame) != 0) { StartT201(); }
        usr.BusyCond &= ~2;
    }
    return count;
}

// Retransmits the first nb segments; TRUE when a re-establishment started instead.
bool llc_IFrmRetransmission(u16 nb)
{
    void* last = nullptr;
    for (u16 i = 0; i < nb; ++i) {
        void* seg = At(Usr().TxL3PduQ, i);
        if (seg == nullptr) { break; }
        // The segment has used up its N200 repetitions, so the link is set up again instead. The
        // result is FALSE when that could not start now, and the remaining segments are then not
        // sent either.
        if (Seg(seg)->Retrans >= Lle().Sig.N200) { return llc_InitiateReestab(); }
        ++Seg(seg)->Retrans;
        llc_BuildAndSndIFrm(seg, true, 0);
        last = seg;
    }
    if (last != nullptr) {
        if ((Usr().T201AssPar & kT201ForIFrame) == 0) {
            Usr().T201AssPar = static_cast<u16>(Usr().T201AssPar | kT201ForIFrame | Seg(last)->Ns);
        }
        StartT201();
    }
    return false;
}

// The comparison gets just the two messages, so V(R) reaches it through this variable, set right
// before the sorted insertion. Comparing distances from V(R) keeps the order across the wrap: with
// V(R) 510, frames 511 and 1 lie at 1 and 3.
static u16 g_sortVr;
static BOOL BeforeInRxOrder(void* fresh, void* kept)
{
    const auto key = [](void* m) { return llc_Mod512(il_Body(m)->Hdr.Raw[kRxNsAt] | il_Body(m)->Hdr.Raw[kRxNsAt + 1] << 8) ; };
    return llc_Mod512(key(kept) - g_sortVr) < llc_Mod512(key(fresh) - g_sortVr);
}

static void Deliver(Msg_t* msg)
{
    llc_UsrLlePar_t& usr = Usr();
    // V(R) and the downlink overflow counter step together here, once per frame delivered in
    // order.
    usr.Vr = llc_Mod512(usr.Vr + 1);
    if (usr.Vr == 0) { usr.OcIDwn += 512; }
    llc_SendUpData(LLC_DATA_IND, msg);
}

// The information of an in-window I frame (RecMsg, header removed); TRUE when an
// acknowledgement must leave at once.
bool llc_ProcessInfoPart(u16 ns)
{
    llc_UsrLlePar_t& usr = Usr();
    Msg_t* msg = pLLCCtx->RecMsg;
    // From here on each path passes the message up, queues it or frees it.
    llc_KeepRecMsg();
    if (ns == usr.Vr) {
        Deliver(msg);
        // Bit 0 now describes the frame V(R) has just reached, so there is one shift for each step
        // of V(R). With V(R) 5 and frames 6, 7 and 9 stored, the bits are 1101. Frame 5 releases 6
        // and 7, V(R) becomes 8, and after the final shift bit 0 stands for 9.
        while (BitmapBit(0)) {
            Msg_t* next = static_cast<Msg_t*>(sxr_QueueRmvFirst(usr.RxIFrmQ));
            ShiftBitmapLeft();
            if (next == nullptr) { break; }
            Deliver(next);
        }
        ShiftBitmapLeft();
        usr.LastRxNs = ns;
        return false;
    }
    const u16 j = llc_Mod512(ns - usr.Vr - 1);
    // The frame is already stored, so the duplicate is dropped.
    if (BitmapBit(j)) {
        llc_Free(msg);
        return false;
    }
    il_Body(msg)->Hdr.Raw[kRxNsAt] = static_cast<u8>(ns);
    il_Body(msg)->Hdr.Raw[kRxNsAt + 1] = static_cast<u8>(ns >> 8);
    g_sortVr = usr.Vr;
    if (!_sxr_QueueSorted(msg, BeforeInRxOrder, usr.RxIFrmQ, FALSE)) {
        ++pLLCCtx->RefusedFrames;
        llc_Free(msg);
        return false;
    }
    // Set only once the queue has taken the frame. A refused frame stays unrecorded, so the bitmap
    // keeps telling the peer that it has not arrived.
    SetBitmapBit(j);
    if (llc_IsValInWindow(ns, llc_Mod512(usr.LastRxNs + 1), llc_Mod512(usr.Vr + usr.kD - 1))) {
        // Only a jump ahead asks for an immediate acknowledgement. After N(S) 4, frame 7 reveals
        // that 5 and 6 are lacking and returns TRUE, while frame 8 following it returns FALSE.
        const bool gap = ns != llc_Mod512(usr.LastRxNs + 1);
        usr.LastRxNs = ns;
        return gap;
    }
    return false;
}

static u8 AfterTransmission(bool ack, u16 nb) { return llc_IFrmTransmission(ack, nb) ? LLE_LOC_EST : 0; }

void llc_InitAbmVar(void)
{
    llc_UsrLlePar_t& usr = Usr();
    usr.Vs = usr.Va = usr.Vr = 0;
    usr.B = 0;
    // "Highest received" starts just below V(R): a first frame that skips N(S) 0 is a gap too.
    usr.LastRxNs = 511;
    usr.BusyCond &= ~3;
    usr.BusyRetransNb = 0;
    usr.OcIDwn = usr.OcIUp = 0;
    usr.T201AssPar = 0;
    usr.Reestab = false;
    std::memset(usr.RxIFrmBits, 0, sizeof usr.RxIFrmBits);
    // Gives the receive side its bitmap. llc_ClearUsrVar takes the pointer away again, and the
    // bitmap readers then see zeros.
    usr.RxIFrmInd = usr.RxIFrmBits;
}

// Drops all three queues without confirming anything to SNDCP. The sequence variables keep their
// values until llc_InitAbmVar sets them.
void llc_ClearUsrVar(void)
{
    llc_UsrLlePar_t& usr = Usr();
    for (u8 q : {usr.DataReqQ, usr.TxL3PduQ, usr.RxIFrmQ}) {
        while (void* msg = sxr_QueueRmvFirst(q)) { llc_Free(static_cast<Msg_t*>(msg)); }
    }
    usr.RxIFrmInd = nullptr;
    if ((usr.T201AssPar & (kT201ForIFrame | kT201ForBusy)) != 0) { StopT201(); }
    usr.T201AssPar = 0;
    usr.Reestab = false;
}

bool llc_ProcessDataReq(Msg_t* Msg)
{
    llc_UsrLlePar_t& usr = Usr();
    const u16 len = InfoLen(Msg);
    if (len > usr.N201_I) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: segment of %u octets above N201-I %u", len, usr.N201_I);
        return false;
    }
    Seg(Msg)->L3PduLen = len;
    Seg(Msg)->FrmStatus = 0;
    Seg(Msg)->Retrans = 0;
    const bool fits = usr.MU == 0 || static_cast<s32>(usr.MU) >= usr.B + len;
    // The segment goes out directly only if nothing waits in DataReqQ, otherwise it would overtake
    // earlier data. As that queue is then empty, the frame always asks for an acknowledgement.
    if (!Suspended() && !PeerBusy() && fits && InSendWindow() && sxr_QueueGetLoad(usr.DataReqQ) == 0) {
        if (!_sxr_QueueLast(Msg, usr.TxL3PduQ, FALSE)) {
            ++pLLCCtx->RefusedFrames;
            return false;
        }
        const u16 ns = usr.Vs;
        (void)SendNewSegment(Msg);
        SuperviseWithT201(ns);
        return true;
    }
    if (!_sxr_QueueLast(Msg, usr.DataReqQ, FALSE)) {
        ++pLLCCtx->RefusedFrames;
        return false;
    }
    return true;
}

void llc_SendSFrame(bool A, u8 Cause) { llc_BuildAndSndIFrm(nullptr, A, Cause); }

bool llc_IFrmTransmission(bool Ack, u16 NbPdu2Ret)
{
    llc_UsrLlePar_t& usr = Usr();
    if (Suspended()) { return false; }
    if (!PeerBusy()) {
        if (NbPdu2Ret > 0) {
            if (llc_IFrmRetransmission(NbPdu2Ret)) { return true; }
            if (usr.Reestab) { return false; }
            Ack = false;
        }
        if (void* first = sxr_QueueGetFirst(1, usr.DataReqQ)) {
            if (usr.MU != 0 && static_cast<s32>(usr.MU) < usr.B + SegLen(first)) {
                if (Ack) { llc_SendSFrame(false, 0); }
                return false;
            }
            if (InSendWindow()) {
                u16 lastNs = 0;
                bool a = false;
                // Sends until llc_IsAckReqNeeded reports that the queue, the window or the octet
                // limit allows no more. T201 then supervises the last segment, the one that asked
                // for the acknowledgement.
                while (!a) {
                    void* seg = sxr_QueueRmvFirst(usr.DataReqQ);
                    if (seg == nullptr) { break; }
                    // Moves between the entity's own queues: control traffic, never refused.
                    (void)_sxr_QueueLast(seg, usr.TxL3PduQ, TRUE);
                    lastNs = usr.Vs;
                    a = SendNewSegment(seg);
                }
                SuperviseWithT201(lastNs);
                return false;
            }
        }
    }
    if (Ack) { llc_SendSFrame(false, 0); }
    return false;
}

bool llc_InitiateReestab(void)
{
    if (Lle().Sig.SavMsg != nullptr) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: re-establishment skipped: an SNDCP request waits");
        return false;
    }
    Usr().Reestab = true;
    return llc_ProcessReestab();
}

bool llc_ProcessReestab(void)
{
    llc_SigLlePar_t& sig = Lle().Sig;
    if (llc_StateOf(llc_SapiIdx(pLLCCtx->CurSapi)) != LLE_ABM) {
        Usr().Reestab = false;
        return false;
    }
    // Another exchange is open. Reestab stays set to show that the re-establishment is still owed.
    if (sig.EstabXidRspWaited || sig.UCmd.UCmdPtr != nullptr) { return false; }
    llc_ClearUsrVar();
    Msg_t* sabm = llc_NewDataMsg(RLU_DATA_REQ, LLC_HEAD_ROOM, 0);
    llc_BuildUFrm(sabm, LLC_U_SABM, 0, 1);
    // The 0x40 marks this SABM as our own re-establishment, so llcLocEst_TrsRxUA reports an
    // indication rather than a confirmation to SNDCP.
    llc_SendUCmd(sabm, 0x40 | LLC_U_SABM);
    llc_SendStatusInd(LLC_STATUS_REESTABLISHING);
    return true;
}

// ---- Transitions of ABM ----

u8 llcAbm_TrsRxIFrm(void)
{
    llc_UsrLlePar_t& usr = Usr();
    IlBody_t* body = il_Body(pLLCCtx->RecMsg);
    u16 len = 0;
    u8* f = llc_DataOf(pLLCCtx->RecMsg, &len);
    const u8 s = f[3] & 3;
    u16 e = 4;
    u16 bitmapLen = 0;
    if (s == LLC_S_SACK) {
        const u16 k = f[4] & 0x1F;
        // The SACK header takes k + 6 octets and the FCS three, so k + 9 is the shortest frame.
        // With k 1, the bitmap is f[5] and f[6] and the information starts at f[7].
        if (len <= k + 8) {
            sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: SACK I frame shorter than its bitmap");
            return 0;
        }
        e = static_cast<u16>(k + 6);
        bitmapLen = static_cast<u16>(k + 1);
    }
    const bool a = (f[1] & 0x40) != 0;
    const u16 ns = static_cast<u16>((f[1] & 0x1F) << 4 | f[2] >> 4);
    const u16 nr = static_cast<u16>((f[2] & 7) << 6 | f[3] >> 2);
    // OcIDwn steps only when V(R) wraps, so a frame from beyond the wrap needs the next counter:
    // with V(R) 510, N(S) 2 is deciphered with 512 more.
    llc_CipherFrm(f + e, static_cast<u16>(len - e), ns, usr.OcIDwn + (ns < usr.Vr ? 512 : 0), 1, false);
    if (!llc_IsFcsCorrect(f, len, false)) { return 0; }
    body->DataLen -= LLC_FCS_SIZE;
    // The acknowledgement counts even if the information is refused below, so it is taken as soon
    // as the FCS has proved the header.
    const u16 toRetransmit = llc_ProcessAckPart(s, nr, f + 5, bitmapLen);
    if ((usr.BusyCond & 1) != 0) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: own receiver busy, I frame %u not taken", ns);
        return AfterTransmission(a, toRetransmit);
    }
    if (!llc_IsValInWindow(ns, usr.Vr, llc_Mod512(usr.Vr + usr.kD - 1))) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(2), "LLC: I frame %u outside the receive window", ns);
        return AfterTransmission(a, toRetransmit);
    }
    if (len - e - LLC_FCS_SIZE > usr.N201_I) {
        llc_BuildAndSndFRMR(static_cast<u16>(e - 1), 10, true);
        return llc_InitiateReestab() ? LLE_LOC_EST : 0;
    }
    body->DataOffset = static_cast<u8>(body->DataOffset + e);
    const bool ackNow = llc_ProcessInfoPart(ns);
    pLLCCtx->RecMsg = nullptr;   // delivered, kept or freed
    return AfterTransmission(a || ackNow, toRetransmit);
}

u8 llcAbm_TrsRxSFrm(void)
{
    u16 len = 0;
    const u8* f = llc_DataOf(pLLCCtx->RecMsg, &len);
    const u8 s = len >= 3 ? f[2] & 3 : 0;
    if (len < (s == LLC_S_SACK ? 4 : 3)) { return 0; }
    // The FCS is already removed, so a SACK frame has three header octets and 1 to 32 of bitmap,
    // and the other S frames exactly three octets.
    if (s == LLC_S_SACK ? len > 35 : len != 3) {
        llc_BuildAndSndFRMR(static_cast<u16>(len - 1), 13, true);
        return llc_InitiateReestab() ? LLE_LOC_EST : 0;
    }
    const bool a = (f[1] & 0x20) != 0;
    const u16 nr = static_cast<u16>((f[1] & 7) << 6 | f[2] >> 2);
    const u16 toRetransmit = llc_ProcessAckPart(s, nr, f + 3, static_cast<u16>(len - 3));
    return AfterTransmission(a, toRetransmit);
}

u8 llcAbm_TrsT201Exp(void)
{
    llc_UsrLlePar_t& usr = Usr();
    if (Suspended()) { return 0; }
    if (PeerBusy()) {
        // With N200 at 3, three expiries poll the peer and the fourth starts the re-establishment.
        if (usr.BusyRetransNb++ < Lle().Sig.N200) {
            StartT201();
            llc_SendSFrame(true, 0);
            return 0;
        }
        usr.T201AssPar &= ~(kT201ForIFrame | kT201ForBusy);
        return llc_InitiateReestab() ? LLE_LOC_EST : 0;
    }
    usr.T201AssPar &= ~kT201ForIFrame;
    bool exhausted = false;
    // Covers the segments from V(A) up to the supervised one. Later ones are not marked.
    const u16 marked = MarkForRetransmission(usr.Va, usr.T201AssPar & 0x1FF, &exhausted);
    if (exhausted) { return llc_InitiateReestab() ? LLE_LOC_EST : 0; }
    return llc_IFrmRetransmission(marked) ? LLE_LOC_EST : 0;
}

u8 llcAbm_TrsSuspendReq(void)
{
    // The timer stops but T201AssPar keeps its flags, and from them llcAbm_TrsResumeReq knows to
    // start it again.
    if (llc_IsUserSapi(pLLCCtx->CurSapi) && (Usr().T201AssPar & (kT201ForIFrame | kT201ForBusy)) != 0) { StopT201(); }
    return 0;
}

u8 llcAbm_TrsResumeReq(void)
{
    llc_ProcessSavedUnitDataReq();
    if (!llc_IsUserSapi(pLLCCtx->CurSapi)) { return 0; }
    llc_UsrLlePar_t& usr = Usr();
    u16 count = 0;
    // Acknowledgements processed during suspension mark segments but send nothing. The marked ones
    // at the head of the queue are counted here and sent now.
    for (void* seg; (seg = At(usr.TxL3PduQ, count)) != nullptr && Seg(seg)->FrmStatus == kToRetransmit;) { ++count; }
    if (count != 0) { usr.T201AssPar &= ~kT201ForIFrame; }
    if ((usr.T201AssPar & (kT201ForIFrame | kT201ForBusy)) != 0) { StartT201(); }
    return AfterTransmission(true, count);
}

u8 llcAbm_TrsTriggerReq(void)
{
    llc_SendSFrame(false, llc_BodyOf(pLLCCtx->RecMsg)[0]);
    return 0;
}
