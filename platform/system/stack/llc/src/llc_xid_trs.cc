// XID exchanges: our XID command and response (built in SNDCP's message) and the peer's XID
// commands and responses, with collisions against our outstanding command and the reset.
#include "llc_internal.h"

namespace {

u8 SapiIdx() { return llc_SapiIdx(pLLCCtx->CurSapi); }
const u8* RecFrame()
{
    u16 len = 0;
    return llc_DataOf(pLLCCtx->RecMsg, &len);
}

// Starts a pending re-establishment once the exchange that held it is over.
u8 StartPendingReestab()
{
    // The return value is the link state to enter, or 0 to stay; llc_ProcessReestab runs only in
    // ABM with a re-establishment pending.
    if (llc_StateOf(SapiIdx()) == LLE_ABM && Lle().Usr.Reestab && llc_ProcessReestab()) { return LLE_LOC_EST; }
    return 0;
}

}  // namespace

u8 llc_ProcessXidReqRsp(bool command)
{
    llc_SigLlePar_t& sig = Lle().Sig;
    // No command goes out while another U command is outstanding or SNDCP still owes the peer an
    // answer; a response goes out only when one is owed.
    if (command ? sig.EstabXidRspWaited || sig.UCmd.UCmdPtr != nullptr : !sig.EstabXidRspWaited) {
        sxs_fprintf(LLC_TRC | SXS_TRC_LEVEL(1), "LLC: own XID %s refused now", command ? "command" : "response");
        return 0;
    }
    Msg_t* msg = pLLCCtx->RecMsg;
    llc_KeepRecMsg();
    pLLCCtx->RecMsg = nullptr;
    u16 l3Len = 0;
    (void)llc_DataOf(msg, &l3Len);
    // For a response, the parameters RxXidCommand stored stay in place for building the answer; a
    // command starts without them.
    if (command) { llc_FreeXid(); }
    msg = llc_BuildXidParamField(msg, l3Len != 0);
    il_Head(msg)->Id = RLU_DATA_REQ;
    llc_BuildUFrm(msg, LLC_U_XID, command ? 0 : 1, 1);
    if (command) {
        // Bit 0x80 records that layer-3 parameters went out, so 0x0B becomes 0x8B; both receive
        // paths test it against the peer's frame.
        llc_SendUCmd(msg, static_cast<u8>(LLC_U_XID | (l3Len != 0 ? 0x80 : 0)));
        return 0;
    }
    llc_SndUFrm(msg, LLC_U_XID);
    sig.EstabXidRspWaited = false;
    return StartPendingReestab();
}

namespace {

u8 RxXidCommand()
{
    llc_SigLlePar_t& sig = Lle().Sig;
    if (sig.EstabXidRspWaited) { return 0; }
    u16 len = 0;
    const u8* frame = llc_DataOf(pLLCCtx->RecMsg, &len);
    // Octets 0 and 1 are address and control, so Reset counts only as the first parameter: 0x30 is
    // type 12 with length 0.
    const bool reset = len > 2 && frame[2] == 0x30;
    if (!llc_CheckAndGetXid(pLLCCtx->RecMsg, false)) {
        llc_FreeXid();
        return 0;
    }
    if (sig.UCmd.UCmdPtr != nullptr) {
        const u8 own = sig.UCmd.OnGoing;
        const bool peerL3 = llc_IsXidParPresent(XID_L3);
        // An outstanding SABM yields only to a Reset, and our XID only if it lacked layer-3
        // parameters and the peer's has them (0x0B yields, 0x8B stands). When ours stands, the
        // peer's command is dropped unanswered.
        const bool taken = (own & 0x3F) == LLC_U_SABM ? reset : (own & 0x3F) == LLC_U_XID ? (own & 0x80) == 0 && peerL3 : true;
        if (!taken) {
            llc_FreeXid();
            return 0;
        }
        llc_ReleaseUCmd();
    }
    if (reset) {
        const u8 self = SapiIdx();
        for (u8 i = 0; i < LLC_NB_SAPI; ++i) {
            if (i != self) { (void)llc_RunOn(i, &llc_EvtXidResetSlave); }
        }
        pLLCCtx->Iov_UI = 0;
        pLLCCtx->LlcVersion = 0;
        llc_ResetLLE();
        // Written now as well as returned below, so that the indication and the second check
        // already run in ADM.
        lle_Fsm[pLLCCtx->SimIndex][self].CurState = LLE_ADM;
        llc_SendResetInd();
        llc_SendShort(RLU_PURGE_REQ, RLU_MBX, nullptr, 4);
    }
    // Checked again (after a reset, against the reset entity) and narrowed to the layer-3 part.
    if (!llc_CheckAndGetXid(pLLCCtx->RecMsg, true)) {
        llc_FreeXid();
        return reset ? LLE_ADM : 0;
    }
    if (!reset && llc_IsXidParPresent(XID_IOV_UI)) { llc_SendShort(RLU_PURGE_REQ, RLU_MBX, nullptr, 4); }
    llc_UpdateWithXidPar();
    // N201-I 1000 on SAPI 3 is accepted and goes to SNDCP; 100 is below the range, so it is
    // answered at once with our own value.
    const auto accepted = [&](u8 type) { return llc_IsXidParPresent(type) && (sig.XidRcv[type].Status & 1) == 0; };
    if (llc_IsUserSapi(pLLCCtx->CurSapi) &&
        (llc_IsXidParPresent(XID_L3) || accepted(XID_N201_I) || accepted(XID_N201_U))) {
        Msg_t* msg = pLLCCtx->RecMsg;
        llc_KeepRecMsg();
        llc_SendEstabXidInd(LLC_XID_IND, msg);
        sig.EstabXidRspWaited = true;
    } else {
        Msg_t* rsp = llc_BuildXidParamField(llc_NewDataMsg(RLU_DATA_REQ, LLC_XID_HEAD_ROOM, 0), false);
        llc_BuildUFrm(rsp, LLC_U_XID, 1, 1);
        llc_SndUFrm(rsp, LLC_U_XID);
    }
    return reset ? LLE_ADM : 0;
}

u8 RxXidResponse()
{
    llc_SigLlePar_t& sig = Lle().Sig;
    if (sig.UCmd.UCmdPtr == nullptr || (sig.UCmd.OnGoing & 0x3F) != LLC_U_XID) { return 0; }
    if (!llc_CheckAndGetXid(pLLCCtx->RecMsg)) {
        llc_FreeXid();
        // An unusable response is handled as a T200 expiry; the running timer is stopped before
        // its handler is called directly.
        llc_StopRetransTimer(LLC_T200_TIM);
        return llcGene_TrsT200Exp();
    }
    // A response must carry layer-3 parameters exactly when our command did; otherwise it is
    // ignored and the command stays outstanding.
    if (llc_IsXidParPresent(XID_L3) != ((sig.UCmd.OnGoing & 0x80) != 0)) {
        llc_FreeXid();
        return 0;
    }
    if (llc_IsXidParPresent(XID_IOV_UI)) { llc_SendShort(RLU_PURGE_REQ, RLU_MBX, nullptr, 4); }
    llc_UpdateWithXidPar();
    llc_FreeXid();
    Msg_t* msg = pLLCCtx->RecMsg;
    llc_KeepRecMsg();
    llc_SendEstabXidInd(LLC_XID_CNF, msg);
    llc_ReleaseUCmd();
    // The command is released first, as a saved request could be refused while it is outstanding;
    // that request goes before a pending re-establishment.
    if (sig.SavMsg != nullptr) { return llc_ProcessSavedMsg(); }
    return StartPendingReestab();
}

}  // namespace

u8 llc_TrsXidReq(void) { return llc_ProcessXidReqRsp(true); }
u8 llc_TrsXidRsp(void) { return llc_ProcessXidReqRsp(false); }

u8 llc_TrsRxXID(void)
{
    return (RecFrame()[0] & LLC_ADDR_CR) != 0 ? RxXidCommand() : RxXidResponse();
}
