// Establishment and release of acknowledged operation: our SABM and DISC with their answers,
// the peer's SABM and DISC, and the states REM_EST, LOC_EST, ABM and LOC_REL around them.
#include <cstring>

#include "llc_internal.h"

namespace {

u8 SapiIdx() { return llc_SapiIdx(pLLCCtx->CurSapi); }
const u8* RecFrame()
{
    u16 len = 0;
    return llc_DataOf(pLLCCtx->RecMsg, &len);
}
// In a U frame the control octet follows the address octet, and the same bit is P in a command and
// F in an answer.
bool RecFBit() { return (RecFrame()[1] & LLC_PF) != 0; }

// Hands the received frame's buffer (narrowed to the layer-3 parameters) to SNDCP.
void IndicateWithRecMsg(u32 id)
{
    Msg_t* msg = pLLCCtx->RecMsg;
    llc_KeepRecMsg();
    llc_SendEstabXidInd(id, msg);
}

// The UA is built in the buffer of l3Msg, and withL3 tells whether a layer-3 field goes into it,
// even an empty one.
void SendUA(bool withL3, Msg_t* l3Msg)
{
    Msg_t* msg = llc_BuildXidParamField(l3Msg, withL3);
    llc_BuildUFrm(msg, LLC_U_UA, 1, 1);
    llc_SndUFrm(msg, LLC_U_UA);
}

}  // namespace

u8 llcAdmAbm_TrsEstabReq(void)
{
    llc_SigLlePar_t& sig = Lle().Sig;
    if (sig.EstabXidRspWaited) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: establishment while SNDCP answers, dropped");
        return 0;
    }
    Msg_t* req = pLLCCtx->RecMsg;
    // The frame header is written in front of the layer-3 parameters, so a request without enough
    // space there is refused before any state changes.
    if (il_Body(req)->DataOffset < 9) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: establishment request without head room");
        return 0;
    }
    // Only one U command can be outstanding, so the request is kept until the current exchange
    // ends.
    if (sig.UCmd.UCmdPtr != nullptr) {
        llc_SaveMsg();
        return 0;
    }
    // Data of an earlier link goes before the new parameters are stored.
    llc_ClearUsrVar();
    llc_EstabReq_t par;
    std::memcpy(&par, il_Body(req)->Hdr.Raw, sizeof par);
    llc_SaveLlcParam(&par);
    llc_FreeXid();
    llc_KeepRecMsg();
    pLLCCtx->RecMsg = nullptr;
    bool withL3 = false;
    Msg_t* sabm = llc_BuildSABM(req, &withL3);
    // Bit 0x80 records that our SABM carried layer-3 parameters. The check of the UA and the
    // handling of crossing SABMs both rely on it.
    llc_SendUCmd(sabm, static_cast<u8>(LLC_U_SABM | (withL3 ? 0x80 : 0)));
    return LLE_LOC_EST;
}

Msg_t* llc_BuildSABM(Msg_t* Req, bool* WithL3)
{
    u16 l3Len = 0;
    (void)llc_DataOf(Req, &l3Len);
    *WithL3 = l3Len != 0;
    Msg_t* sabm = llc_BuildXidParamField(Req, *WithL3);
    // The buffer arrived as a request from SNDCP and now leaves as one to RLU, so its identifier
    // is rewritten.
    il_Head(sabm)->Id = RLU_DATA_REQ;
    llc_BuildUFrm(sabm, LLC_U_SABM, 0, 1);
    return sabm;
}

u8 llcGene_TrsRxSABM(void)
{
    llc_SigLlePar_t& sig = Lle().Sig;
    // The meaning of C/R depends on the direction: the peer sets it in commands, while our own
    // SABM and DISC leave it 0 and our answers set it.
    if ((RecFrame()[0] & LLC_ADDR_CR) == 0) { return 0; }   // a SABM is a command
    if (pLLCCtx->CurSapi == 1 || pLLCCtx->CurSapi == 7) {
        llc_BuildAndSndRspFrm(LLC_U_DM, 1);
        return 0;
    }
    if (sig.EstabXidRspWaited) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: SABM while SNDCP answers, ignored");
        return 0;
    }
    if (!llc_CheckAndGetXid(pLLCCtx->RecMsg)) {
        llc_FreeXid();
        return 0;
    }
    const bool l3 = llc_IsXidParPresent(XID_L3);
    // Read before the parsed parameters are updated or freed, as the UA below still needs to know.
    const bool emptyL3 = llc_XidHadEmptyL3();
    if (sig.UCmd.UCmdPtr != nullptr) {
        // Collision with our own command: a pending XID gives way to the peer's SABM. Against our
        // SABM the peer wins only when it brings layer-3 parameters and ours had none. Otherwise
        // the peer's is ignored and we go on waiting for its UA.
        switch (sig.UCmd.OnGoing & 0x3F) {
        case LLC_U_XID:
            llc_ReleaseUCmd();
            break;
        case LLC_U_SABM:
            if ((sig.UCmd.OnGoing & 0x80) != 0 || !l3) {
                llc_FreeXid();
                return 0;
            }
            llc_ReleaseUCmd();
            break;
        default:   // our DISC: the link ends
            llc_FreeXid();
            llc_BuildAndSndRspFrm(LLC_U_DM, 1);
            llc_SendReleaseCnf();
            llc_ClearCtx(1, 1);
            return LLE_ADM;
        }
    }
    // A SABM on a live link restarts it, and its queued data belongs to the old numbering.
    if (llc_StateOf(SapiIdx()) == LLE_ABM) { llc_ClearUsrVar(); }
    if (llc_IsXidParPresent(XID_IOV_UI)) { llc_SendShort(RLU_PURGE_REQ, RLU_MBX, nullptr, 4); }
    llc_UpdateWithXidPar();
    IndicateWithRecMsg(LLC_ESTAB_IND);
    if (l3) {
        // The UA must carry SNDCP's answer, so it waits for llcRemEst_TrsEstabRsp. Until then this
        // flag holds off further SABMs and establishment requests.
        sig.EstabXidRspWaited = true;
        return LLE_REM_EST;
    }
    Msg_t* ua = llc_NewDataMsg(RLU_DATA_REQ, LLC_XID_HEAD_ROOM, 0);
    SendUA(emptyL3, ua);
    llc_FreeXid();
    llc_InitAbmVar();
    return LLE_ABM;
}

u8 llcRemEst_TrsEstabRsp(void)
{
    Msg_t* rsp = pLLCCtx->RecMsg;
    llc_KeepRecMsg();
    pLLCCtx->RecMsg = nullptr;
    u16 l3Len = 0;
    (void)llc_DataOf(rsp, &l3Len);
    il_Head(rsp)->Id = RLU_DATA_REQ;
    // The response's own buffer becomes the UA. The sequence variables start from zero only after
    // it is sent.
    SendUA(l3Len != 0, rsp);
    Lle().Sig.EstabXidRspWaited = false;
    llc_InitAbmVar();
    return LLE_ABM;
}

u8 llcRemEst_TrsRelReq(void)
{
    const bool local = llc_BodyOf(pLLCCtx->RecMsg)[1] != 0;
    return llc_ProcessRelease(local, 0);
}

u8 llcLocEst_TrsRxUA(void)
{
    llc_SigLlePar_t& sig = Lle().Sig;
    if (!RecFBit()) {
        llc_SendStatusInd(LLC_STATUS_UNSOLICITED);
        return 0;
    }
    if (!llc_CheckAndGetXid(pLLCCtx->RecMsg)) {
        llc_FreeXid();
        // A UA with unusable parameters is treated as if none had come: the timer is stopped and
        // its expiry is run at once.
        llc_StopRetransTimer(LLC_T200_TIM);
        return llcGene_TrsT200Exp();
    }
    const bool sabmHadL3 = (sig.UCmd.OnGoing & 0x80) != 0;
    // The peer must answer layer-3 parameters with its own, and may not send them unasked. The
    // mismatched UA is dropped while the SABM stays outstanding under T200.
    if (llc_IsXidParPresent(XID_L3) != sabmHadL3) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: UA whose layer-3 parameters do not match the SABM, ignored");
        llc_FreeXid();
        return 0;
    }
    if (llc_IsXidParPresent(XID_IOV_UI)) { llc_SendShort(RLU_PURGE_REQ, RLU_MBX, nullptr, 4); }
    llc_UpdateWithXidPar();
    llc_FreeXid();
    // This reads OnGoing, so it must come before llc_ReleaseUCmd, which clears the whole record.
    IndicateWithRecMsg((sig.UCmd.OnGoing & 0x40) != 0 ? LLC_ESTAB_IND : LLC_ESTAB_CNF);
    llc_InitAbmVar();
    llc_ReleaseUCmd();
    if (sig.SavMsg != nullptr) {
        // The saved request runs from ABM (a release then sends its DISC).
        lle_Fsm[pLLCCtx->SimIndex][SapiIdx()].CurState = LLE_ABM;
        const u8 next = llc_ProcessSavedMsg();
        // The saved transition may return 0 for no change, but here the state still has to become
        // ABM.
        return next != 0 ? next : u8{LLE_ABM};
    }
    return LLE_ABM;
}

u8 llcLocEst_TrsRxDM(void)
{
    if (!RecFBit()) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(2), "LLC: DM without F in LOC_EST");
        return 0;
    }
    llc_SendReleaseInd(LLC_REL_DM);
    llc_ClearCtx(1, 0);
    return LLE_ADM;
}

u8 llcLocEst_TrsRxDISC(void)
{
    llc_BuildAndSndRspFrm(LLC_U_DM, 1);
    llc_SendReleaseInd(LLC_REL_DISC_OR_UNASSIGNED);
    llc_ClearCtx(1, 0);
    return LLE_ADM;
}

u8 llcLocEst_TrsRelReq(void)
{
    if (llc_BodyOf(pLLCCtx->RecMsg)[1] != 0) {
        llc_ClearCtx(1, 1);
        llc_SendReleaseCnf();
        return LLE_ADM;
    }
    // The peer may already have accepted our SABM, so a release that is not local waits for the UA
    // and runs from ABM.
    llc_SaveMsg();
    return 0;
}

u8 llcAbm_TrsRxDM(void)
{
    llc_SendStatusInd(LLC_STATUS_UNSOLICITED);
    // With F clear the peer has lost the link on its own, so it is set up again. With F set only
    // the status is reported.
    if (!RecFBit() && llc_InitiateReestab()) { return LLE_LOC_EST; }
    return 0;
}

u8 llcAbm_TrsRxDISC(void)
{
    if (Lle().Sig.EstabXidRspWaited) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: DISC while SNDCP answers, ignored");
        return 0;
    }
    llc_BuildAndSndRspFrm(LLC_U_UA, 1);
    llc_SendReleaseInd(LLC_REL_DISC_OR_UNASSIGNED);
    llc_ClearCtx(1, 2);
    return LLE_ADM;
}

u8 llcAbm_TrsRelReq(void)
{
    // A release would replace the outstanding command, so it is saved until that one is finished.
    if (Lle().Sig.UCmd.UCmdPtr != nullptr) {
        llc_SaveMsg();
        return 0;
    }
    return llc_ProcessRelease(llc_BodyOf(pLLCCtx->RecMsg)[1] != 0, 1);
}

u8 llcAbm_TrsChangLlcParReq(void)
{
    llc_EstabReq_t par;
    std::memcpy(&par, llc_BodyOf(pLLCCtx->RecMsg), sizeof par);
    llc_SaveLlcParam(&par);
    return 0;
}

u8 llcAbm_TrsRxUUndefFrame(void)
{
    // One control octet is returned, as a U frame has no more.
    llc_BuildAndSndFRMR(1, 12, true);
    return llc_InitiateReestab() ? LLE_LOC_EST : 0;
}

u8 llcLocRel_TrsRxSABM(void)
{
    // The peer wants to establish while we are releasing. The release wins: DM refuses the link
    // and SNDCP gets its confirmation without further waiting.
    llc_BuildAndSndRspFrm(LLC_U_DM, 1);
    llc_SendReleaseCnf();
    llc_ClearCtx(1, 1);
    return LLE_ADM;
}

u8 llcLocRel_TrsRxUA_DM(void)
{
    if (!RecFBit()) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(2), "LLC: answer without F in LOC_REL");
        return 0;
    }
    llc_StopRetransTimer(LLC_T200_TIM);
    llc_SendReleaseCnf();
    llc_ClearCtx(1, 1);
    return LLE_ADM;
}

u8 llcLocRel_TrsRxDISC(void)
{
    // Both ends are disconnecting. The peer's DISC is answered, but our own stays outstanding
    // until its UA or DM arrives.
    if (!Lle().Sig.EstabXidRspWaited) { llc_BuildAndSndRspFrm(LLC_U_UA, 1); }
    return 0;
}
