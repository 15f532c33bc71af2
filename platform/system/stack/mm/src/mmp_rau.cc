// Routing area updating (TS 24.008 4.7.5): ROUTING AREA UPDATE REQUEST of each type, the
// network's accept (with the N-PDU numbers SNDCP exchanges) or reject, the attempt counter with
// T3330, T3311 and T3302.
#include <cstring>

#include "cod_mm_ul_msgs.h"
#include "itf_stack_cfg.h"
#include "mm_access.h"
#include "mm_fsm.h"
#include "mm_msg.h"
#include "mm_trace.h"
#include "mmp_fsm.h"
#include "mmp_proc.h"

namespace {

constexpr u8 kRaUpdated = 0;
constexpr u8 kCombinedUpdated = 1;
constexpr u8 kCauseDetached = 36;

// The update reject causes that change more than the attempt counter (cause index 0..15).
constexpr mmp_RejCnf_t kRauRejCnf[16] = {
    {}, {}, {}, {12, 3, 0x001}, {}, {}, {12, 3, 0x001}, {13, 3, 0x201}, {12, 3, 0x001}, {9, 1, 0x020},
    {11, 1, 0x120}, {14, 3, 0x040}, {16, 3, 0x058}, {15, 3, 0x188}, {18, 3, 0x250}, {17, 3, 0x198},
};

using mm_access::Sim;
u32 SimIdx() { return pMMCtx->SimId & 1; }

bool BuildAndSendRauReq(u8 type)
{
    mmp_Ctxt_t& p = P();
    mm_sim_t& s = Sim();
    c_RAU_REQUEST req{};
    req.UpdateType.RAUType = type;
    req.GprsCKSN = s.GPRSCKSN;
    std::memcpy(req.OldRAI, s.RAI, sizeof req.OldRAI);
    mmp_CopyCapability(req.MsRACap, api_MsRACap[SimIdx()]);
    if (mmp_PTmsiSignValid()) {
        std::memcpy(req.OldPTMSISign, s.PTmsiSign, 3);
        req.OldPTMSISign_Present = 1;
    }
    const api_StackCfg_t& cfg = sap_StackCfg[SimIdx()];
    req.DRXParam = {cfg.SplitPgCycle, 0, 0, cfg.NonDrxTimer};
    req.DRXParam_Present = 1;
    if ((type == MMP_RAU_COMBINED || type == MMP_RAU_COMBINED_IMSI_ATTACH) &&
        std::memcmp(s.Tmsi, TmsiInvalid, sizeof s.Tmsi) == 0) {
        req.TMSIStatus_Present = 1;
    }
    req.PTMSI[0] = 0xF4;
    std::memcpy(&req.PTMSI[1], s.PTmsi, 4);
    req.PTMSI_Present = 1;
    mmp_CopyCapability(req.MsNwkCapability, api_MsNwkCap[SimIdx()]);
    req.MsNwkCapability_Present = 1;
    std::memcpy(req.PDPContextStatus, p.PdpCtxStatus, sizeof req.PDPContextStatus);
    req.PDPContextStatus_Present = 1;
    u8* out = mmp_PrepGmm();
    if (out == nullptr) { return false; }
    return mmp_CheckEncode(ENCODE_c_RAU_REQUEST(out, 0, &req), MMP_ACTION_RAU, MMP_SYNCH_RAU);
}

// The network repeats its accept until the complete reaches it; a complete lost on the way (the
// TBF that carried it ended by a page, a cell change) must not cost the registration. An accept
// of the routing area already updated, with the identities already taken, is that repetition:
// it is answered with the complete again, with SNDCP's N-PDU numbers asked again when the
// network lists its own, and changes nothing else: TRUE when it was one. Anything else outside
// an update stays a message out of place.
bool RepeatedAccept(const c_RAU_ACCEPT& acc)
{
    const bool npdu = acc.RxNPDUNumberList_Present != 0;
    if (!mmp_RepeatsTakenAccept(MMP_CUR_PROC_RAU, acc.RAI, acc.AllocPTMSI_Present != 0, acc.AllocPTMSI, npdu)) {
        return false;
    }
    sxs_fprintf(MM_TRC_MMP, "MM: routing area update accept repeated, complete sent again");
    c_RxNpduNumList returned{};
    const bool exchanged = npdu && mmp_ExchangeNpduNumbers(acc.RxNPDUNumberList, returned);
    mmp_SendAcceptComplete(acc.ForceToStdby, false, exchanged ? &returned : nullptr);
    return true;
}

}  // namespace

extern "C" const mmp_RejCnf_t* mmp_RauRejCnf(u8 Cause)
{
    return Cause < 16 && kRauRejCnf[Cause].RaUpSta != 0 ? &kRauRejCnf[Cause] : nullptr;
}

extern "C" u8 mmp_StartRAUReq(u8 UpdateType, bool RstTimerExpCnt)
{
    mmp_Ctxt_t& p = P();
    p.FlagsProc &= static_cast<u16>(~(MMP_PROC_T3311_SUSP | MMP_PROC_T3302_SUSP | MMP_PROC_T3312_DUE |
                                      MMP_PROC_ABORTED_FOR_CS));
    // Without a P-TMSI (an attach accepted without one) the network cannot know the MS by its
    // old routing area: it registers anew, by IMSI.
    if (!mmp_PTmsiValid()) {
        sxs_fprintf(MM_TRC_MMP, "MM: routing area update without P-TMSI: attach again");
        p.FlagsProc &= static_cast<u16>(~MMP_PROC_RAU_NEEDED);
        p.Flags &= static_cast<u8>(~MMP_FLAG_ATTACHED);
        return mmp_StartAttachReq(true);
    }
    p.FlagsProc |= MMP_PROC_RAU_NEEDED;
    p.SynchRef &= static_cast<u8>(~MMP_SYNCH_KIND_MASK);
    p.ResumeToDo = false;
    if (RstTimerExpCnt) { p.TimExpCnt = 0; }
    // T3330 restarts only once LLC confirms the request sent: an expiry of the previous
    // attempt already queued would otherwise repeat this fresh request at once. Stopped before
    // RR hears of the procedure, as stopping it tells RR that an update ended.
    mmp_StopTimer(MMP_T3330_IDX);
    mmp_SndRrMmpProcInd(true);
    p.CurProc = MMP_CUR_PROC_RAU;
    p.LastRauType = UpdateType;
    p.FlagsProc &= static_cast<u16>(~MMP_PROC_CS_WAITS_COMBINED);
    if (UpdateType == MMP_RAU_COMBINED || UpdateType == MMP_RAU_COMBINED_IMSI_ATTACH) {
        p.FlagsProc |= MMP_PROC_COMBINED | MMP_PROC_CS_WAITS_COMBINED;
    }
    if ((mmp_RaiChanged() || Sim().RAUpStatus != MM_RAUP_UPDATED) && mmp_TlliKind(p.Tlli) != MMP_TLLI_FOREIGN) {
        mmp_DeriveTlli(p.Tlli, MMP_TLLI_FOREIGN);
    }
    mmp_SuspendLlc();
    mmp_SuspendOthSimLlc();
    if (!BuildAndSendRauReq(UpdateType)) { mmp_StartTimer(MMP_T3330_IDX, MMP_T3330_PERIOD); }
    mmp_StartT3312IfStandby();
    return MMP_PIP;
}

extern "C" u8 mmp_RauTypeForCell(void)
{
    const mmp_Ctxt_t& p = P();
    const bool imsiAttached = (pMMCtx->mmcCtx.Flags & MMC_FLAG_ATTACHED) != 0;
    if (!mmp_NetworkModeI()) { return MMP_RAU_RA; }
    if (p.LastRegNmo != 0 || !imsiAttached || (p.FlagsProc & MMP_PROC_GPRS_ONLY) != 0) {
        return MMP_RAU_COMBINED_IMSI_ATTACH;
    }
    return MMP_RAU_COMBINED;
}

extern "C" u8 mmp_RauFailure(void)
{
    mmp_Ctxt_t& p = P();
    // The update ends: a running T3330 tells RR so as it stops; after its last expiry MM does.
    if (mmp_TimerRunning(MMP_T3330_IDX)) {
        mmp_StopTimer(MMP_T3330_IDX);
    } else {
        mmp_SndRrMmpProcInd(false);
    }
    ++p.RauAtmptCnt;
    p.CurProc = MMP_CUR_PROC_NONE;
    // At the last attempt this also ends the CS side's wait.
    if ((p.FlagsProc & MMP_PROC_CS_WAITS_COMBINED) != 0) { mmp_CombinedFailed(false, p.RauAtmptCnt); }
    if ((p.FlagsProc & MMP_PROC_DETACH_WAITS) != 0) {
        mmp_EndOfDetach(false);
        return MMP_NULL;
    }
    if (p.RauAtmptCnt >= MMP_MAX_ATTEMPTS) {
        mmp_StartTimer(MMP_T3302_IDX, p.T3302Val);
    } else {
        mmp_StartTimer(MMP_T3311_IDX, MMP_T3311_PERIOD);
        if (!mmp_RaiChanged() && Sim().RAUpStatus == MM_RAUP_UPDATED) {
            p.FlagsProc &= static_cast<u16>(~(MMP_PROC_LOWER_FAIL | MMP_PROC_RAU_NEEDED));
            return MMP_REG;
        }
    }
    p.FlagsProc |= MMP_PROC_RAU_NEEDED;
    mmp_WriteRAUpStatus(MM_RAUP_NOT_UPDATED);
    mmp_SndRauStatus(MMP_STA_NOT_UPDATED, 1, 0, nullptr);
    return MMP_REG;
}

extern "C" void mmp_AbortRau(bool ForceToStandby)
{
    // A request still waiting for an uplink (a connection took the radio) would otherwise reach
    // the network beside the next update's, and each would be answered.
    mmp_SndRluPurgeSignalling();
    mmp_StopTimer(MMP_T3330_IDX);
    P().CurProc = MMP_CUR_PROC_NONE;
    P().SynchRef &= static_cast<u8>(~MMP_SYNCH_KIND_MASK);
    if (ForceToStandby) { mmp_HdleForceToStdby(1); }
}

extern "C" u8 mmp_T3330_Pip(void)
{
    mmp_Ctxt_t& p = P();
    // An expiry parked while the timer was stopped or restarted belongs to an earlier attempt.
    if (!mmp_TimerRunning(MMP_T3330_IDX)) { return 0; }
    p.TimFlag &= static_cast<u8>(~(1u << MMP_T3330_IDX));
    if (p.CurProc != MMP_CUR_PROC_RAU) { return 0; }
    if ((p.FlagsSusp & MMP_SUSP_RR) != 0) {
        p.FlagsSusp |= MMP_SUSP_T3330_EXP;
        return 0;
    }
    if (p.TimExpCnt++ > 3) { return mmp_RauFailure(); }
    (void)mmp_StartRAUReq(p.LastRauType, false);
    return 0;
}

extern "C" u8 mmp_RauAcc(void)
{
    mmp_Ctxt_t& p = P();
    const c_RAU_ACCEPT& acc = pMMCtx->IRadioMsg->Data.fld_c_RAU_ACCEPT;
    if (RepeatedAccept(acc)) { return 0; }
    const int kind = mmp_AcceptFits(MMP_CUR_PROC_RAU, acc.UpdateResult, kRaUpdated, kCombinedUpdated,
                                    acc.GMMCause_Present != 0);
    if (kind < 0) { return 0; }
    if (!mmp_AcceptTakesCause(MMP_T3330_IDX, acc.T3302Val_Present != 0, acc.T3302Val.Unit, acc.T3302Val.Value,
                              acc.GMMCause_Present != 0, acc.GMMCause)) {
        return mmp_RauFailure();
    }
    const bool wasUpdated = Sim().RAUpStatus == MM_RAUP_UPDATED;
    const mmp_Timer_t ready{acc.NegReadyTimerVal.Unit, acc.NegReadyTimerVal.Value};
    mmp_AcceptCommon(acc.RAUpdTimer.Unit, acc.RAUpdTimer.Value, acc.NegReadyTimerVal_Present != 0, ready, acc.RAI,
                     acc.PTMSISign_Present ? acc.PTMSISign : nullptr, acc.AllocPTMSI_Present ? acc.AllocPTMSI : nullptr,
                     acc.CellNotif_Present != 0, acc.ForceToStdby, MMP_KEEP_RADIO_PRIO);
    if (!wasUpdated) { std::memset(p.OldPTmsi, 0xFF, sizeof p.OldPTmsi); }
    p.FlagsProc &= static_cast<u16>(~(MMP_PROC_LOWER_FAIL | MMP_PROC_RAU_NEEDED));
    p.CurProc = MMP_CUR_PROC_NONE;
    const bool newTmsi = mmp_CountCombinedAccept(kind, acc.GMMCause, p.RauAtmptCnt, acc.MSId_Present != 0,
                                                 acc.MSId.value, acc.MSId.usedBits);
    const long plmnBits = acc.EquivalentPLMN_Present ? acc.EquivalentPLMN.usedBits : 0;
    mmp_SndRauStatus(MMP_STA_UPDATED, 1, static_cast<u8>(plmnBits > 0 ? plmnBits / 8 : 0), acc.EquivalentPLMN.value);
    c_RxNpduNumList returned{};
    const bool exchanged = acc.RxNPDUNumberList_Present && mmp_ExchangeNpduNumbers(acc.RxNPDUNumberList, returned);
    if (acc.PDPContextStatus_Present) { mmp_SndRauAccPdpStatus(acc.PDPContextStatus.value); }
    mmp_FinishAccept(newTmsi || acc.AllocPTMSI_Present || exchanged, acc.ForceToStdby, false,
                     exchanged ? &returned : nullptr);
    if ((p.FlagsProc & MMP_PROC_DETACH_WAITS) != 0) { return mmp_StartDetach(true); }
    return MMP_REG;
}

extern "C" u8 mmp_RauRej(void)
{
    mmp_Ctxt_t& p = P();
    const c_RAU_REJECT& rej = pMMCtx->IRadioMsg->Data.fld_c_RAU_REJECT;
    const mmp_RejCnf_t* cnf = mmp_RauRejCnf(rej.GMMCause);
    const int start = mmp_RejectStart(MMP_CUR_PROC_RAU, MMP_T3330_IDX, rej.T3302Val_Present != 0, rej.T3302Val.Unit,
                                      rej.T3302Val.Value, rej.GMMCause, cnf != nullptr);
    if (start < 0) { return 0; }
    if (start == 0) { return mmp_RauFailure(); }
    p.CurProc = MMP_CUR_PROC_NONE;
    if ((cnf->Flags & MMP_REJ_STATUS_ONLY) != 0) {
        mmp_WriteRAUpStatus(cnf->RAUpStatus);
    } else {
        mmp_ResetGprsLociPar(cnf->RAUpStatus, true);
    }
    mmp_SndAbortInd(kCauseDetached);
    mmp_CombinedRejected(rej.GMMCause, false, (cnf->Flags & MMP_REJ_CS_WAITS) != 0);
    if ((cnf->Flags & MMP_REJ_CLR_CNT) != 0) { p.RauAtmptCnt = 0; }
    if ((p.FlagsProc & MMP_PROC_DETACH_WAITS) != 0 && (cnf->Flags & 0xE0) != 0) {
        mmp_SndRauStatus(cnf->RaUpSta, 1, 0, nullptr);
        mmp_EndOfDetach(false);
        return MMP_NULL;
    }
    mmp_SndRauStatus(cnf->RaUpSta, (cnf->Flags & MMP_REJ_NO_EQ_CHANGE) != 0 ? 0 : 1, 0, nullptr);
    if ((cnf->Flags & MMP_REJ_SIM_INVALID) != 0) {
        mmp_InvalidSim();
        if ((p.FlagsProc & MMP_PROC_DETACH_WAITS) != 0) { mmp_EndOfDetach(false); }
        return MMP_NULL;
    }
    if ((cnf->Flags & MMP_REJ_REATTACH) != 0) {
        // Implicitly detached, or not known by the network: register anew at once.
        p.Flags &= static_cast<u8>(~MMP_FLAG_ATTACHED);
        mmp_ResetGprsLociPar(cnf->RAUpStatus, true);
        mmp_DeriveTlli(p.Tlli, MMP_TLLI_NONE);
        (void)mmp_InitDreg();
        return mmp_StartAttachReq(true);
    }
    if ((cnf->Flags & MMP_REJ_RAU_NEEDED) != 0) {
        p.FlagsProc |= MMP_PROC_RAU_NEEDED;
        return MMP_REG;
    }
    p.Flags &= static_cast<u8>(~MMP_FLAG_ATTACHED);
    return MMP_NULL;
}
