// Unacknowledged transfer: unit-data requests become UI frames (held while LLC is suspended),
// received UI frames are deciphered, checked, filtered for duplicates and passed up.
#include <cstring>

#include "llc_internal.h"
#include "sxr_queu.h"

namespace {

// A bad cause or PFI refuses the request; other values out of range are replaced in the caller's
// copy. Priority 0 becomes 4, throughput 12 becomes 1 and reliability 0 becomes 3.
bool CheckUnitDataReqParam(llc_UnitDataReq_t& req)
{
    if (req.Cause >= 4 || req.Pfi > 128) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: unit data with cause %u, PFI %u refused", req.Cause, req.Pfi);
        return false;
    }
    if (req.RadioPrio < 1 || req.RadioPrio > 4) { req.RadioPrio = 4; }
    if (req.Throughput >= 10) { req.Throughput = 1; }
    if (req.Reliability < 1 || req.Reliability > 5) { req.Reliability = 3; }
    return true;
}

// LLC_FlowCtrl_State remembers the last status sent; callers test it so that a state already
// reported is not sent again.
void SendCongestion(u8 status)
{
    const rlu_UlCongestInd_t ind{status};
    llc_SendShort(RLU_ULCONGEST_IND, API_MBX, &ind, sizeof ind);
    pLLCCtx->LLC_FlowCtrl_State = status;
}

void BuildAndSendUI(Msg_t* msg, const llc_UnitDataReq_t& req)
{
    llc_Data_t& ctx = *pLLCCtx;
    llc_SigLlePar_t& sig = Lle().Sig;
    // The block may be a different one after this call, so the returned pointer has to be used
    // from here on.
    msg = llc_Reframe(msg, 3);
    IlBody_t* body = il_Body(msg);
    const u8 e = ctx.CiphAlgo != 0 && (req.Action & 1) != 0 ? 1 : 0;
    const u8 pm = req.Reliability != 5 ? 1 : 0;
    body->DataOffset -= 3;
    u8* frame = body->Data + body->DataOffset;
    frame[0] = ctx.CurSapi;
    // N(U) is split 3 + 6 bits over two octets. For Vu 300 with E and PM set, 300 / 64 = 4 gives
    // 0xC4, and 1200 & 0xFF = 0xB0 plus 3 gives 0xB3.
    frame[1] = static_cast<u8>(0xC0 + sig.Vu / 64);
    frame[2] = static_cast<u8>(((sig.Vu * 4) & 0xFF) + 2 * e + pm);
    const u16 len = body->DataLen - body->DataOffset;
    // Computed before ciphering, as the receiver checks it after deciphering. Without PM it covers
    // at most 7 octets: 7 of a 50-octet frame, 5 of a 5-octet one.
    llc_AppendFcs(frame, pm != 0 || len < 7 ? len : 7, len);
    body->DataLen += LLC_FCS_SIZE;
    // The three header octets stay in clear because the receiver needs N(U) to decipher the rest;
    // the FCS is ciphered too.
    llc_CipherFrm(frame + 3, static_cast<u16>(len - 3 + LLC_FCS_SIZE), sig.Vu, sig.OcUIUp, 0, true);
    sig.Vu = llc_Mod512(sig.Vu + 1);
    // When Vu goes from 511 to 0 the overflow counter grows by 512, so their sum keeps counting
    // and the cipher input does not repeat at the wrap.
    if (sig.Vu == 0) { sig.OcUIUp += 512; }
    const bool signalling = ctx.CurSapi == 1 || ctx.CurSapi == 7;
    const rlu_DataReq_t rlu{req.Cause, static_cast<u8>(req.Reliability >= 4 ? 1 : 0), static_cast<u8>(req.RadioPrio - 1),
                            req.Throughput, req.Pfi, 1, static_cast<u8>(signalling ? req.Action >> 1 : 1),
                            static_cast<u8>(signalling ? req.Ref : 0)};
    // Overwrites the unit-data request held in the same octets, which is why req must be a copy
    // and not point into the message.
    std::memcpy(body->Hdr.Raw, &rlu, sizeof rlu);
    llc_PopInFrame(msg);
}

// What tells a repeat of a UI frame from another frame under the same N(U): UI frames are never sent
// twice by the peer's LLC, so a repeat (a lower layer's copy) has the same octets; a peer entity
// that numbers again from 0 (restarted without an XID reset) sends other frames under the numbers
// already received. Taken as received, before deciphering: the same frame deciphers the same.
u32 RepeatKey(const u8* frame, u16 len)
{
    // Three FCS octets as received plus the low octet of the length.
    return static_cast<u32>(frame[len - 3]) << 24 | static_cast<u32>(frame[len - 2]) << 16 |
           static_cast<u32>(frame[len - 1]) << 8 | static_cast<u8>(len);
}

// The TLLI a received UI frame was addressed to, against the current and old TLLIs.
bool CheckTlli(u32 tlli, u8 type)
{
    llc_Data_t& ctx = *pLLCCtx;
    // Besides matching, the first frame for the new TLLI ends the change and tells RR and MM. This
    // is why the caller checks the FCS first.
    if (tlli == ctx.CurTlli && ctx.CurTlli != 0) {
        if ((ctx.GlbFlag & LLC_TLLI_CHANGING) != 0) {
            ctx.GlbFlag &= ~LLC_TLLI_CHANGING;
            llc_SendShort(MAC_NEW_TLLI_CNF, RR_MBX, &ctx.CurTlli, sizeof ctx.CurTlli);
            llc_SendShort(LLC_NEW_TLLI_IND, LLC_MM_MBX, &ctx.CurTlli, sizeof ctx.CurTlli);
        }
        return true;
    }
    if (tlli == ctx.OldTlli && ctx.OldTlli != 0 && (ctx.GlbFlag & LLC_TLLI_CHANGING) != 0) { return true; }
    // With no old TLLI pending, SAPI 1 also takes UI and XID frames sent to another TLLI.
    if (ctx.OldTlli == 0 && (ctx.GlbFlag & LLC_TLLI_ASSIGNED) != 0 && ctx.CurSapi == 1 &&
        (type == LLC_FRM_UI || type == LLC_FRM_XID)) {
        return true;
    }
    sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: frame for TLLI %08lx refused", static_cast<unsigned long>(tlli));
    return false;
}

}  // namespace

// Returns true once the message has been sent or queued. On false the caller still owns it and has
// to drop it.
bool llc_ProcessUnitDataReq(Msg_t* Msg)
{
    llc_Data_t& ctx = *pLLCCtx;
    llc_SigLlePar_t& sig = Lle().Sig;
    u16 len = 0;
    (void)llc_DataOf(Msg, &len);
    if (len > sig.N201_U) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: unit data of %u octets above N201-U %u", len, sig.N201_U);
        return false;
    }
    llc_UnitDataReq_t req;
    std::memcpy(&req, il_Body(Msg)->Hdr.Raw, sizeof req);
    if (ctx.CurSapi == 1 || ctx.CurSapi == 7) {
        req.Reliability = 3;
        req.Throughput = 9;
        req.Pfi = ctx.CurSapi == 1 ? 1 : 2;
        if (ctx.CurSapi == 1) { req.RadioPrio = 1; }
    }
    if (!CheckUnitDataReqParam(req)) { return false; }
    // Written back because a held message passes through here again on resume and must carry the
    // corrected values.
    std::memcpy(il_Body(Msg)->Hdr.Raw, &req, sizeof req);
    // SAPI 1 is exempt from holding, so its signalling goes out during suspension.
    if ((ctx.GlbFlag & LLC_SUSPENDED) != 0 && ctx.CurSapi != 1) {
        if (ctx.LLC_FlowCtrl_State == 0 && sxr_QueueGetLoad(sig.UnitDataReqQ) > 100) { SendCongestion(1); }
        if (!_sxr_QueueLast(Msg, sig.UnitDataReqQ, FALSE)) {
            ++ctx.RefusedFrames;
            sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: unit data refused by the held queue");
            return false;
        }
        return true;
    }
    BuildAndSendUI(Msg, req);
    return true;
}

void llc_ProcessSavedUnitDataReq(void)
{
    llc_SigLlePar_t& sig = Lle().Sig;
    while (sxr_QueueGetLoad(sig.UnitDataReqQ) != 0) {
        if (pLLCCtx->LLC_FlowCtrl_State != 0 && sxr_QueueGetLoad(sig.UnitDataReqQ) < 125) { SendCongestion(0); }
        Msg_t* msg = static_cast<Msg_t*>(sxr_QueueRmvFirst(sig.UnitDataReqQ));
        if (!llc_ProcessUnitDataReq(msg)) { llc_DropRequest(msg); }
        // Needed to end the loop: while suspended, the message just removed may have gone back to
        // the end of this same queue, so the load would not reach 0.
        if ((pLLCCtx->GlbFlag & LLC_SUSPENDED) != 0) { break; }
    }
}

void llc_RxUIFrame(void)
{
    llc_Data_t& ctx = *pLLCCtx;
    llc_SigLlePar_t& sig = Lle().Sig;
    IlBody_t* body = il_Body(ctx.RecMsg);
    u16 len = 0;
    u8* frame = llc_DataOf(ctx.RecMsg, &len);
    const u16 nu = static_cast<u16>((frame[1] & 7) << 6 | frame[2] >> 2);
    const s16 d = static_cast<s16>(sig.Vur - nu);
    // Distance behind the newest number received: with Vur 10, N(U) 9 gives 0 and N(U) 10, the
    // next expected, gives 511. Values below 32 fall in the record, where bit 31 is the newest.
    const u16 c = llc_Mod512(sig.Vur - nu - 1);
    u32 oc = sig.OcUIDwn;
    const u32 key = RepeatKey(frame, len);
    bool renumbered = false;
    if (c < 32) {
        if ((sig.RcvUIFrm & (1u << (31 - c))) != 0) {
            // The record spans 32 numbers, so each has its own key slot and N(U) modulo 32 cannot
            // clash within it.
            if (sig.RcvUIKey[nu % 32] == key) {
                sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(2), "LLC: UI frame N(U) %u again, dropped", nu);
                return;
            }
            renumbered = true;
        }
        // A late frame from before the wrap: Vur 2 and N(U) 510 give d = -508 and c = 3, so it was
        // ciphered under the previous overflow count.
        if (d < 0) { oc -= 512; }
    } else if (d >= 1) {
        // The number has wrapped ahead of us: Vur 500 and N(U) 2 belong to the next cycle.
        oc += 512;
    }
    llc_CipherFrm(frame + 3, static_cast<u16>(len - 3), nu, oc, 1, true);
    // The receive state is changed only after this check and the TLLI check, so a damaged frame
    // cannot move the window or the overflow counter.
    if (!llc_IsFcsCorrect(frame, len, true)) { return; }
    rld_DataInd_t rld;
    std::memcpy(&rld, body->Hdr.Raw, sizeof rld);
    if (!CheckTlli(rld.TLLI, LLC_FRM_UI)) { return; }
    if (renumbered) {
        // The peer numbers afresh: what was received under the old numbering tells nothing more.
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: another UI frame under N(U) %u, the peer numbers afresh", nu);
        sig.RcvUIFrm = 1u << 31;
        sig.Vur = llc_Mod512(nu + 1);
    } else if (c < 32) {
        sig.RcvUIFrm |= 1u << (31 - c);
    } else {
        // How far the window moves: Vur 10 and N(U) 12 give c = 509 and shift 3, leaving Vur at
        // 13. Shifting a 32-bit value by 32 or more is undefined, hence the 0.
        const u16 shift = 512 - c;
        sig.RcvUIFrm = shift < 32 ? sig.RcvUIFrm >> shift : 0;
        sig.RcvUIFrm |= 1u << 31;
        if (llc_Mod512(nu + 1) < sig.Vur) { sig.OcUIDwn += 512; }
        sig.Vur = llc_Mod512(nu + 1);
    }
    sig.RcvUIKey[nu % 32] = key;
    body->DataOffset += 3;
    body->DataLen -= LLC_FCS_SIZE;
    // The pointer is taken before the block is marked as kept; from then on llc_ParseMsg must not
    // free it, as it goes up to layer 3.
    Msg_t* msg = ctx.RecMsg;
    llc_KeepRecMsg();
    llc_SendUpData(LLC_UNITDATA_IND, msg);
}
