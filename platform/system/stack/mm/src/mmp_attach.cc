// GPRS attach (TS 24.008 4.7.3): ATTACH REQUEST, the network's accept or reject, the attempt
// counter with T3310, T3311 and T3302, and the reject-cause tables the routing area update and
// the network's detach share.
#include <cstring>

#include "cod_mm_ul_msgs.h"
#include "cod_results.h"
#include "itf_stack_cfg.h"
#include "mm_access.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_msg.h"
#include "mm_trace.h"
#include "mmp_fsm.h"
#include "mmp_proc.h"

namespace {

constexpr u8 kAttachGprs = 1;
constexpr u8 kAttachCombined = 3;
constexpr u8 kForOnRequest = 0x08;     // follow-on request in the user's attach octet

// The attach reject causes that change more than the attempt counter (cause index 0..15).
constexpr mmp_RejCnf_t kAttRejCnf[16] = {
    {}, {}, {}, {12, 3, 0x003}, {}, {}, {12, 3, 0x003}, {13, 3, 0x201}, {12, 3, 0x003}, {}, {},
    {14, 3, 0x00E}, {16, 3, 0x016}, {15, 3, 0x006}, {18, 3, 0x210}, {17, 3, 0x016},
};

using mm_access::Ctx;
using mm_access::Sim;
u32 SimIdx() { return pMMCtx->SimId & 1; }

void FillDrx(c_DRXParamIE& drx)
{
    const api_StackCfg_t& cfg = sap_StackCfg[SimIdx()];
    drx.SplitPGCycle = cfg.SplitPgCycle;
    drx.SplitOnCCCH = 0;
    drx.NonDRXTim = cfg.NonDrxTimer;
}

bool BuildAndSendAttachReq()
{
    mmp_Ctxt_t& p = P();
    mm_sim_t& s = Sim();
    c_ATTACH_REQUEST req{};
    mmp_CopyCapability(req.MsNwkCapability, api_MsNwkCap[SimIdx()]);
    mmp_CopyCapability(req.MsRACap, api_MsRACap[SimIdx()]);
    if (mmp_NetworkModeI() && mmp_SimValidForCs()) {
        req.AttachType.AttachType = kAttachCombined;
        p.FlagsProc |= MMP_PROC_COMBINED | MMP_PROC_CS_WAITS_COMBINED;
        if (std::memcmp(s.Tmsi, TmsiInvalid, sizeof s.Tmsi) == 0) {
            req.TMSIStatus = 0;   // no valid TMSI
            req.TMSIStatus_Present = 1;
        }
    } else {
        req.AttachType.AttachType = kAttachGprs;
        p.FlagsProc &= static_cast<u16>(~MMP_PROC_CS_WAITS_COMBINED);
    }
    req.AttachType.FOR = (p.mmPsAttachReq.Type & kForOnRequest) != 0 ? 1 : 0;
    p.mmPsAttachReq.Type &= static_cast<u8>(~kForOnRequest);
    req.GprsCKSN = s.GPRSCKSN;
    FillDrx(req.DRXParam);
    if (mmp_PTmsiValid()) {
        req.MobileId.value[0] = 0xF4;
        std::memcpy(&req.MobileId.value[1], s.PTmsi, 4);
        req.MobileId.usedBits = 40;
        if (mmp_PTmsiSignValid()) {
            std::memcpy(req.OldPTMSISign, s.PTmsiSign, 3);
            req.OldPTMSISign_Present = 1;
        }
    } else {
        const u8 len = s.Imsi[0] <= 8 ? s.Imsi[0] : 8;
        std::memcpy(req.MobileId.value, &s.Imsi[1], len);
        req.MobileId.usedBits = len * 8;
    }
    std::memcpy(req.OldRAI, s.RAI, sizeof req.OldRAI);
    u8* out = mmp_PrepGmm();
    if (out == nullptr) { return false; }
    return mmp_CheckEncode(ENCODE_c_ATTACH_REQUEST(out, 0, &req), MMP_ACTION_REQUEST, MMP_SYNCH_ATTACH);
}

// As for the routing area update: the network repeats its accept until the complete reaches it,
// and a complete lost on the way (its TBF ended by a page that took the radio for a
// circuit-switched connection) leaves the network's attach unfinished, even when the module has
// gone on to update another routing area. The repetition of the accept taken is answered with
// the complete again and changes nothing else: TRUE when it was one.
bool RepeatedAccept(const c_ATTACH_ACCEPT& acc)
{
    if (!mmp_RepeatsTakenAccept(MMP_CUR_PROC_ATTACH, acc.RAI, acc.AllocPTMSI_Present != 0, acc.AllocPTMSI, false)) {
        return false;
    }
    sxs_fprintf(MM_TRC_MMP, "MM: attach accept repeated, complete sent again");
    mmp_SendAcceptComplete(acc.ForceToStdby, true, nullptr);
    return true;
}

}  // namespace

extern "C" const mmp_RejCnf_t* mmp_AttRejCnf(u8 Cause)
{
    return Cause < 16 && kAttRejCnf[Cause].RaUpSta != 0 ? &kAttRejCnf[Cause] : nullptr;
}

extern "C" void mmp_TakeT3302(bool Present, u8 Unit, u8 Value)
{
    // The network's value, or 12 minutes when it gives none or 0.
    const u32 ticks = Present ? mmp_HdleGPRSTimer(Unit, Value) : 0;
    P().T3302Val = ticks != 0 ? ticks : MMP_T3302_DEFAULT;
}

extern "C" u8 mmp_StartAttachReq(bool RstTimerExpCnt)
{
    mmp_Ctxt_t& p = P();
    // T3310 restarts only once LLC confirms the request sent: an expiry of the previous
    // attempt still waiting to be handled must not repeat this one. Stopped before RR hears
    // of the procedure, as stopping it tells RR that an attach ended.
    mmp_StopTimer(MMP_T3310_IDX);
    mmp_SndRrMmpProcInd(true);
    p.CurProc = MMP_CUR_PROC_ATTACH;
    p.FlagsProc &= static_cast<u16>(~(MMP_PROC_LOWER_FAIL | MMP_PROC_ABORTED_FOR_CS));
    mmp_SuspendLlc();
    if (RstTimerExpCnt) {
        p.TimExpCnt = 0;
        mmp_DeriveTlli(p.Tlli, mmp_PTmsiValid() ? MMP_TLLI_FOREIGN : MMP_TLLI_RANDOM);
    }
    mmp_StopTimer(MMP_T3311_IDX);
    // A request that could not be sent is repeated when T3310 expires, as a lost one is.
    if (!BuildAndSendAttachReq()) { mmp_StartTimer(MMP_T3310_IDX, MMP_T3310_PERIOD); }
    return MMP_PIP;
}

extern "C" u8 mmp_AttFailure(void)
{
    mmp_Ctxt_t& p = P();
    mmp_StopTimer(MMP_T3310_IDX);
    ++p.AttAtmptCnt;
    p.CurProc = MMP_CUR_PROC_NONE;
    // At the last attempt this also ends the CS side's wait.
    if ((p.FlagsProc & MMP_PROC_CS_WAITS_COMBINED) != 0) { mmp_CombinedFailed(true, p.AttAtmptCnt); }
    if (p.AttAtmptCnt >= MMP_MAX_ATTEMPTS) {
        mmp_ResetGprsLociPar(MM_RAUP_NOT_UPDATED, true);
        mmp_SndRauStatus(MMP_STA_NOT_UPDATED, 1, 0, nullptr);
        mmp_StartTimer(MMP_T3302_IDX, p.T3302Val);
        mmp_DeriveTlli(p.Tlli, MMP_TLLI_NONE);
    } else {
        mmp_StartTimer(MMP_T3311_IDX, MMP_T3311_PERIOD);
    }
    return MMP_DREG;
}

// What the attempt left queued below (an identity response waiting for the uplink when a
// circuit-switched connection took the radio) would reach the network ahead of the next
// attempt's request, under a TLLI the network knows no context of: RLU drops it.
extern "C" void mmp_AbortAttach(void)
{
    mmp_SndRluPurgeSignalling();
    mmp_StopTimer(MMP_T3310_IDX);
    P().CurProc = MMP_CUR_PROC_NONE;
    P().SynchRef &= static_cast<u8>(~MMP_SYNCH_KIND_MASK);
}

extern "C" u8 mmp_T3310_Pip(void)
{
    mmp_Ctxt_t& p = P();
    // An expiry parked while the timer was stopped or restarted belongs to an earlier attempt.
    if (!mmp_TimerRunning(MMP_T3310_IDX)) { return 0; }
    p.TimFlag &= static_cast<u8>(~(1u << MMP_T3310_IDX));
    if (p.CurProc != MMP_CUR_PROC_ATTACH) { return 0; }
    if ((p.FlagsSusp & MMP_SUSP_RR) != 0) {
        p.FlagsSusp |= MMP_SUSP_T3310_EXP;
        return 0;
    }
    if (p.TimExpCnt++ > 3) { return mmp_AttFailure(); }
    (void)mmp_StartAttachReq(false);
    return 0;
}

extern "C" u8 mmp_AttAcc(void)
{
    mmp_Ctxt_t& p = P();
    const c_ATTACH_ACCEPT& acc = Ctx().IRadioMsg->Data.fld_c_ATTACH_ACCEPT;
    if (RepeatedAccept(acc)) { return 0; }
    const int kind = mmp_AcceptFits(MMP_CUR_PROC_ATTACH, acc.AttachResult, kAttachGprs, kAttachCombined,
                                    acc.GMMCause_Present != 0);
    if (kind < 0) { return 0; }
    if (!mmp_AcceptTakesCause(MMP_T3310_IDX, acc.T3302Val_Present != 0, acc.T3302Val.Unit, acc.T3302Val.Value,
                              acc.GMMCause_Present != 0, acc.GMMCause)) {
        return mmp_AttFailure();
    }
    const mmp_Timer_t ready{acc.NegReadyTimerVal.Unit, acc.NegReadyTimerVal.Value};
    mmp_AcceptCommon(acc.RAUpdTimer.Unit, acc.RAUpdTimer.Value, acc.NegReadyTimerVal_Present != 0, ready, acc.RAI,
                     acc.PTMSISign_Present ? acc.PTMSISign : nullptr, acc.AllocPTMSI_Present ? acc.AllocPTMSI : nullptr,
                     acc.CellNotif_Present != 0, acc.ForceToStdby, acc.RadPrioSMS);
    p.Flags |= MMP_FLAG_ATTACHED;
    p.CurProc = MMP_CUR_PROC_NONE;
    const bool newTmsi = mmp_CountCombinedAccept(kind, acc.GMMCause, p.AttAtmptCnt, acc.MSId_Present != 0,
                                                 acc.MSId.value, acc.MSId.usedBits);
    const long plmnBits = acc.EquivalentPLMN_Present ? acc.EquivalentPLMN.usedBits : 0;
    mmp_SndRauStatus(MMP_STA_UPDATED, 1, static_cast<u8>(plmnBits > 0 ? plmnBits / 8 : 0), acc.EquivalentPLMN.value);
    mmp_FinishAccept(newTmsi || acc.AllocPTMSI_Present, acc.ForceToStdby, true, nullptr);
    return MMP_REG;
}

// Any other accept outside an attach is ignored when registered.
extern "C" u8 mmp_LateAttAcc_Reg(void)
{
    (void)RepeatedAccept(Ctx().IRadioMsg->Data.fld_c_ATTACH_ACCEPT);
    return 0;
}

extern "C" u8 mmp_AttRej(void)
{
    mmp_Ctxt_t& p = P();
    const c_ATTACH_REJECT& rej = Ctx().IRadioMsg->Data.fld_c_ATTACH_REJECT;
    const mmp_RejCnf_t* cnf = mmp_AttRejCnf(rej.GMMCause);
    const int start = mmp_RejectStart(MMP_CUR_PROC_ATTACH, MMP_T3310_IDX, rej.T3302Val_Present != 0, rej.T3302Val.Unit,
                                      rej.T3302Val.Value, rej.GMMCause, cnf != nullptr);
    if (start < 0) { return 0; }
    if (start == 0) { return mmp_AttFailure(); }
    p.CurProc = MMP_CUR_PROC_NONE;
    mmp_ResetGprsLociPar(cnf->RAUpStatus, true);
    // Some causes concern the CS side whatever the attach was; a combined one's all do.
    if ((cnf->Flags & MMP_REJ_TELL_CS) != 0 || (p.FlagsProc & MMP_PROC_CS_WAITS_COMBINED) != 0) {
        mmp_CombinedRejected(rej.GMMCause, true, (cnf->Flags & MMP_REJ_CS_WAITS) != 0);
    }
    if ((cnf->Flags & (MMP_REJ_CLR_ATT_CNT | MMP_REJ_CLR_CNT)) != 0) { p.AttAtmptCnt = 0; }
    mmp_SndRauStatus(cnf->RaUpSta, (cnf->Flags & MMP_REJ_NO_EQ_CHANGE) != 0 ? 0 : 1, 0, nullptr);
    if ((cnf->Flags & MMP_REJ_SIM_INVALID) != 0) { mmp_InvalidSim(); }
    if (!sap_StackCfg[SimIdx()].AutoGprsAttach && (rej.GMMCause == 11 || rej.GMMCause == 13)) {
        p.FlagsProc &= static_cast<u16>(~MMP_PROC_GPRS_WANTED);
    }
    return MMP_NULL;
}
