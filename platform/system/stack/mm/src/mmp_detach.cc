// GPRS detach (TS 24.008 4.7.4): asked by the user, by the stack's stop or the SIM's removal,
// with T3321; and the network's DETACH REQUEST in every state that can take it.
#include <cstring>

#include "api_msg.h"
#include "cod_mm_ul_msgs.h"
#include "itf_rlu.h"
#include "itf_stack_cfg.h"
#include "mm_access.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "mm_msg.h"
#include "mm_task.h"
#include "mm_tools.h"
#include "mm_trace.h"
#include "mmp_fsm.h"
#include "mmp_proc.h"

namespace {

constexpr u8 kCauseDetached = 36;
constexpr u8 kCauseNotCompatible = 98;
constexpr u8 kDetGprs = 1;
constexpr u8 kDetImsi = 2;
constexpr u8 kDetCombined = 3;
constexpr u8 kDetPowerOff = 8;       // 10.5.5.5: bit 4 of the mobile's detach type
constexpr u8 kNwkReattach = 1;
constexpr u8 kNwkNoReattach = 2;
constexpr u8 kNwkImsiDetach = 3;
constexpr u8 kDomainGprs = 2;
constexpr u8 kMaxT3321 = 5;

// The network detach causes that invalidate or forbid (cause index 0..15): RR_RAUPD_STA status.
constexpr u8 kDetachReqCnf[16] = {0, 0, 0, 12, 0, 0, 12, 13, 12, 0, 0, 14, 16, 15, 18, 17};

using mm_access::Sim;
// The low four bits of DetachStuff hold who asked for the detach; the upper four carry other
// marks. SetOrigin keeps those upper bits and ORs the origin in unmasked, so an origin must fit in
// four bits.
u8 Origin() { return P().DetachStuff & 0x0F; }
void SetOrigin(u8 origin) { P().DetachStuff = static_cast<u8>((P().DetachStuff & 0xF0) | origin); }
bool ImsiAttached() { return (pMMCtx->mmcCtx.Flags & MMC_FLAG_ATTACHED) != 0; }
bool RrSuspended() { return (P().FlagsSusp & MMP_SUSP_RR) != 0; }

// FALSE when no buffer was to be had or the encoding failed. No transmission report can then be
// expected, so mmp_StartDetach has to start T3321 itself.
bool SendDetachReq(u8 type)
{
    c_DETACH_REQUEST_MO req{};
    req.DetachType = type;
    // The P-TMSI and its signature go together or not at all. 0xF4 is the identity octet in front
    // of a P-TMSI: filler 1111, then type 4.
    if (mmp_PTmsiValid() && mmp_PTmsiSignValid()) {
        req.PTMSI[0] = 0xF4;
        std::memcpy(&req.PTMSI[1], Sim().PTmsi, 4);
        std::memcpy(req.PTMSISign, Sim().PTmsiSign, 3);
        req.PTMSI_Present = 1;
        req.PTMSISign_Present = 1;
    }
    u8* out = mmp_PrepGmm();
    if (out == nullptr) { return false; }
    // The kind decides what the transmission report does in mmp_RluSynchInd_Pip: it starts T3321
    // for an ordinary detach and ends a power-off one.
    const u8 kind = (type & kDetPowerOff) != 0 ? MMP_SYNCH_DETACH_POWER_OFF : MMP_SYNCH_DETACH;
    return mmp_CheckEncode(ENCODE_c_DETACH_REQUEST_MO(out, 0, &req), MMP_ACTION_DETACH, kind);
}

// The GPRS machine's stop confirmation, for the CS side too when the detach was combined.
void SendStopCnf(bool csToo)
{
    if (!mmp_PrepMsg(&mmp_OStkStopCnf, 0)) { return; }
    const u8 result = P().StopDetach;
    *reinterpret_cast<stk_StopCnf_t*>(mm_OutBody()) =
        csToo ? stk_StopCnf_t{API_STOP_MM_CS | API_STOP_MM_PS, result, result}
              : stk_StopCnf_t{API_STOP_MM_PS, API_DETACH_NONE, result};
    mm_SendMsg(MM_API_MBX);
}

}  // namespace

// Overwrites the recorded origin at once, even when a detach is already running or waiting. A
// caller that may have to keep the earlier one reads it first and puts it back, as mmp_Detach_Pip
// does.
extern "C" u8 mmp_RecordDetachOrigin(void)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    u8 origin = MMP_DET_OTHER;
    switch (ctx.IEvtDsc->Id) {
    case STK_STOP_REQ: origin = mmp_In<api_StopReq_t>().PowerOff != 0 ? MMP_DET_POWER_OFF : MMP_DET_STOP; break;
    case STK_SIM_CLOSED_IND:
        origin = MMP_DET_SIM_CLOSED;
        P().bStkSimCloseCnfToSend = true;
        break;
    case MMP_DETACH_REQ:
        switch (mmp_In<mm_PsDetachReq_t>().Type) {
        case kDetGprs: origin = MMP_DET_USER_1; break;
        case kDetImsi: origin = MMP_DET_USER_2; break;
        default: origin = MMP_DET_USER_3; break;
        }
        break;
    default: break;
    }
    SetOrigin(origin);
    return origin;
}

// RstTimerExpCnt is TRUE for a new detach and FALSE when T3321 repeats one. A repeat keeps the
// expiry count and the StopDetach result reached so far.
extern "C" u8 mmp_StartDetach(bool RstTimerExpCnt)
{
    mmp_Ctxt_t& p = P();
    // The result starts at its lowest step; the transmission report raises it to sent and the
    // network's accept to acknowledged. The stop confirmation carries whatever was reached.
    if (RstTimerExpCnt) { p.StopDetach = API_DETACH_NOT_SENT; }
    if (Origin() == MMP_DET_POWER_OFF && mm_SwitchOffOver()) {
        // The switch-off's time went to the CS side's detach: nothing more goes on the air.
        sxs_fprintf(MM_TRC_MMP, "MM: no time left to send the power-off detach, ended locally");
        mmp_EndOfDetach(false);
        return MMP_NULL;
    }
    mmp_StopTimer(MMP_T3312_IDX);
    if (RstTimerExpCnt) { p.DetTimExpCnt = 0; }
    p.FlagsProc |= MMP_PROC_DETACH_WAITS;
    const u8 origin = Origin();
    u8 type = kDetGprs;
    // A combined detach needs network mode I, an IMSI attached on the CS side and no GPRS-only
    // restriction. The stop at power-off then gives type 3, and with the power-off bit 3 | 8 = 11;
    // without these conditions it is 1 | 8 = 9.
    if (origin != MMP_DET_USER_1 && mmp_NetworkModeI() && ImsiAttached() && (p.FlagsProc & MMP_PROC_GPRS_ONLY) == 0) {
        p.FlagsProc |= MMP_PROC_COMBINED;
        p.DetachStuff |= MMP_DET_CS_TOO;
        type = origin == MMP_DET_USER_2 ? kDetImsi : kDetCombined;
    }
    if (origin == MMP_DET_POWER_OFF) { type |= kDetPowerOff; }
    p.CurProc = MMP_CUR_PROC_DETACH;
    mmp_SndRrMmpProcInd(true);
    const bool sent = SendDetachReq(type);
    // A power-off detach waits for nothing but its transmission, bounded by T3321 and by the
    // time the switch-off has left.
    if (origin == MMP_DET_POWER_OFF) {
        mmp_StartTimer(MMP_T3321_IDX, mm_SwitchOffBound(MMP_T3321_PERIOD));
    } else if (!sent) {
        // Only a request that could not be sent starts T3321 here, so that its expiry tries again.
        // For one that went out, the timer starts with the transmission report, and time spent
        // waiting for the uplink does not count.
        mmp_StartTimer(MMP_T3321_IDX, MMP_T3321_PERIOD);
    }
    return MMP_PIP;
}

// Ends the detach on the mobile's side, whether the network answered, the tries ran out or nothing
// was sent. StopDetach must be final before the call, as the stop confirmation is built from it
// here.
extern "C" void mmp_EndOfDetach(bool Implicit)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    mmp_Ctxt_t& p = P();
    const u8 origin = Origin();
    (void)Implicit;
    mmp_StopTimer(MMP_T3321_IDX);
    const bool autoAttach = sap_StackCfg[ctx.SimId & 1].AutoGprsAttach != FALSE;
    // With automatic attach set, the other origins leave GPRS wanted at this point; a power-off
    // clears it further down regardless of the setting.
    if (!autoAttach || origin == MMP_DET_SIM_CLOSED || origin == MMP_DET_STOP || origin == MMP_DET_USER_1) {
        p.FlagsProc &= static_cast<u16>(~MMP_PROC_GPRS_WANTED);
    }
    // Except with a test SIM, RR is asked to abort for the GPRS domain alone. The signalling mark
    // is cleared even if that message could not be prepared, so it cannot stay set for want of a
    // buffer.
    if (!mm_CheckTestSim(ctx.SimId)) {
        if (mmp_PrepMsg(&mm_ORrAbortReq, 0)) {
            mm_OutBody()[0] = kDomainGprs;
            mm_SendMsg(MM_RR_MBX);
        }
        ctx.mmActif &= static_cast<u8>(~MM_ACTIF_MMP_SIG);
    } else if (origin == MMP_DET_POWER_OFF || origin == MMP_DET_STOP) {
        // A stopping machine waits for no transmission report: the CS side's stop, held while
        // GMM signalled, goes on now rather than when RLU gets the uplink back.
        ctx.mmActif &= static_cast<u8>(~MM_ACTIF_MMP_SIG);
        p.SynchRef &= static_cast<u8>(~MMP_SYNCH_KIND_MASK);
    }
    p.CurProc = MMP_CUR_PROC_NONE;
    // This origin leaves early: the attached flag, the update status and the P-TMSI signature stay
    // as they are, and RR gets no detached status.
    if (origin == MMP_DET_USER_2) {
        p.FlagsProc &= static_cast<u16>(~MMP_PROC_DETACH_WAITS);
        return;
    }
    // Registered and ended without a detach tried: one was owed all the same.
    if (p.StopDetach == API_DETACH_NONE && (p.Flags & MMP_FLAG_ATTACHED) != 0) { p.StopDetach = API_DETACH_NOT_SENT; }
    // Cleared only after the test above, which needs the flag to tell a registered machine from
    // one that had nothing to detach.
    p.Flags &= static_cast<u8>(~MMP_FLAG_ATTACHED);
    mmp_SndRauStatus(MMP_STA_DETACHED, 1, 0, nullptr);
    if (origin != MMP_DET_OTHER) { mmp_SndRrGprsReq(false); }
    if (origin == MMP_DET_POWER_OFF || origin == MMP_DET_STOP) {
        SendStopCnf((p.DetachStuff & MMP_DET_CS_TOO) != 0);
        p.Flags |= MMP_FLAG_STOPPED;
    }
    // Status and signature change before mmp_WriteLociGprs so that the stored data match. The
    // P-TMSI itself is left alone, and a later attach can still identify itself with it.
    Sim().RAUpStatus = MM_RAUP_NOT_UPDATED;
    std::memcpy(Sim().PTmsiSign, PTmsiSignInvalid, sizeof Sim().PTmsiSign);
    mmp_WriteLociGprs();
    if (mmp_SimValidForGprs()) { mmp_DelAllFPlmn(); }
    if (origin == MMP_DET_POWER_OFF) {
        // The cell stays the CS machine's while its own stop is still to come: GMM, busy with a
        // procedure when the switch-off came, took it first, and the IMSI detach needs the cell.
        if (mmc_Fsm[ctx.SimId].CurState == MMC_STATE_BYTE_NULL) { ctx.CellInd.AvailableServ = 0; }
        mm_DelAllFLai();
        mmp_DelAllFPlmn();
        p.FlagsProc &= static_cast<u16>(~MMP_PROC_GPRS_WANTED);
    }
    // Cleared after the stop confirmation, which reads it to choose whether to answer for the CS
    // side too. Left set, it would make a later GPRS-only stop confirm both.
    p.DetachStuff &= static_cast<u8>(~MMP_DET_CS_TOO);
}

// Drops the detach without any confirmation or change of registration. Clearing the kind in
// SynchRef makes mmp_RluSynchInd_Pip ignore a report that still arrives for the request.
extern "C" void mmp_AbortDetach(void)
{
    mmp_StopTimer(MMP_T3321_IDX);
    P().CurProc = MMP_CUR_PROC_NONE;
    P().SynchRef &= static_cast<u8>(~MMP_SYNCH_KIND_MASK);
}

extern "C" u8 mmp_T3321_Pip(void)
{
    mmp_Ctxt_t& p = P();
    if (!mmp_TimerRunning(MMP_T3321_IDX)) { return 0; }
    p.TimFlag &= static_cast<u8>(~(1u << MMP_T3321_IDX));
    if (p.CurProc != MMP_CUR_PROC_DETACH) { return 0; }
    // While RR suspends GPRS the expiry is only noted: it neither counts as a try nor sends
    // anything.
    if (RrSuspended()) {
        p.FlagsSusp |= MMP_SUSP_T3321_EXP;
        return 0;
    }
    // The count starts at 0, so expiries one to four send the request again and the fifth ends the
    // detach locally. A power-off detach ends at its first expiry and is never repeated.
    if (Origin() == MMP_DET_POWER_OFF || ++p.DetTimExpCnt >= kMaxT3321) {
        mmp_EndOfDetach(false);
        return MMP_NULL;
    }
    (void)mmp_StartDetach(false);
    return 0;
}

extern "C" u8 mmp_DetachAcc_Pip(void)
{
    if (P().CurProc != MMP_CUR_PROC_DETACH) {
        mmp_SendGmmStatus(kCauseNotCompatible);
        return 0;
    }
    mmp_HdleForceToStdby(pMMCtx->IRadioMsg->Data.fld_c_DETACH_ACCEPT.ForceToStdby);
    // Set before mmp_EndOfDetach, which copies it into the stop confirmation.
    P().StopDetach = API_DETACH_ACKED;
    mmp_EndOfDetach(false);
    return MMP_NULL;
}

extern "C" u8 mmp_HdleNwkDetach(void)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    mmp_Ctxt_t& p = P();
    const c_DETACH_REQUEST_MT& req = ctx.IRadioMsg->Data.fld_c_DETACH_REQUEST_MT;
    const u8 type = req.DetachType & 0x07;
    mmp_HdleForceToStdby(req.ForceToStdby);
    // Accepted before the branches below change the TLLI or the GPRS location data.
    mmp_SndDetachAcc(0);
    if (type == kNwkImsiDetach) {
        // Only the CS side is detached; in network mode I it registers again with GPRS.
        return mmp_NetworkModeI() ? mmp_StartRAUReq(MMP_RAU_COMBINED_IMSI_ATTACH, true) : static_cast<u8>(MMP_REG);
    }
    mmp_SndAbortInd(kCauseDetached);
    const u8 cause = req.GMMCause_Present ? req.GMMCause : 0;
    // The bound keeps the index inside the table. Cause 7 gives status 13, while cause 2 or 40
    // gives 0 and is handled below like a detach without a cause.
    const u8 sta = cause < 16 ? kDetachReqCnf[cause] : 0;
    if (type == kNwkReattach || !req.GMMCause_Present || sta == 0) {
        if (req.GMMCause_Present && type != kNwkReattach) {
            sxs_fprintf(MM_TRC_MMP, "MM: network detach cause %u taken as re-attach not required", cause);
        }
        mmp_WriteRAUpStatus(MM_RAUP_NOT_UPDATED);
        // The network wants a new attach, so any cause it gave is passed over. The old TLLI goes
        // first, and mmp_StartAttachReq derives a new one.
        if (type == kNwkReattach) {
            mmp_SndRauStatus(MMP_STA_NOT_UPDATED, 1, 0, nullptr);
            p.Flags &= static_cast<u8>(~MMP_FLAG_ATTACHED);
            p.FlagsProc |= MMP_PROC_GPRS_WANTED;
            mmp_DeriveTlli(p.Tlli, MMP_TLLI_NONE);
            (void)mmp_InitDreg();
            return mmp_StartAttachReq(true);
        }
        p.Flags &= static_cast<u8>(~MMP_FLAG_ATTACHED);
        mmp_SndRauStatus(MMP_STA_NWK_DETACHED, 1, 0, nullptr);
        SetOrigin(MMP_DET_OTHER);
        return MMP_NDET;
    }
    if ((cause == 12 && !mm_CheckTestSim(ctx.SimId))) { mm_InsFLai(ctx.CellInd.Lai); }
    if (cause == 14) { mmp_InsFPlmn(ctx.CellInd.Lai); }
    p.Flags &= static_cast<u8>(~MMP_FLAG_ATTACHED);
    mmp_ResetGprsLociPar(MM_RAUP_RA_NA, true);
    mmp_SndRauStatus(sta, 1, 0, nullptr);
    // Statuses 12 and 13 come from causes 3, 6, 7 and 8.
    if (sta == 12 || sta == 13) { mmp_InvalidSim(); }
    SetOrigin(MMP_DET_OTHER);
    return MMP_NDET;
}

extern "C" u8 mmp_DetachMtReq_Reg(void)
{
    if (RrSuspended()) { return 0; }
    return mmp_HdleNwkDetach();
}

extern "C" u8 mmp_DetachMtReq_Pip(void)
{
    mmp_Ctxt_t& p = P();
    const u8 type = pMMCtx->IRadioMsg->Data.fld_c_DETACH_REQUEST_MT.DetachType & 0x07;
    // An attach under way outlives a re-attach request or an IMSI detach, and an update outlives
    // only the IMSI detach; neither is then answered. Any other type aborts the procedure before
    // the detach is handled. If both sides detach at once, the network's request is accepted and
    // finishes the mobile's own.
    switch (p.CurProc) {
    case MMP_CUR_PROC_ATTACH:
        if (type == kNwkReattach || type == kNwkImsiDetach) { return 0; }
        mmp_AbortAttach();
        return mmp_HdleNwkDetach();
    case MMP_CUR_PROC_RAU:
        if (type == kNwkImsiDetach) { return 0; }
        mmp_AbortRau(false);
        return mmp_HdleNwkDetach();
    case MMP_CUR_PROC_DETACH:
        mmp_StopTimer(MMP_T3321_IDX);
        mmp_SndDetachAcc(0);
        p.CurProc = MMP_CUR_PROC_NONE;
        return MMP_NDET;
    default: return mmp_HdleNwkDetach();
    }
}

extern "C" u8 mmp_Detach_Pip(void)
{
    mmp_Ctxt_t& p = P();
    // Read before mmp_RecordDetachOrigin replaces it.
    const u8 before = Origin();
    const u8 origin = mmp_RecordDetachOrigin();
    switch (p.CurProc) {
    case MMP_CUR_PROC_ATTACH:
        // T3310 runs once the attach request is reported sent, or when it could not be sent. A
        // stop that finds it not running ends locally; every other case sends a detach. The test
        // comes before mmp_AbortAttach, which stops the timer.
        if (mmp_TimerRunning(MMP_T3310_IDX) || origin != MMP_DET_STOP) {
            mmp_AbortAttach();
            return mmp_StartDetach(true);
        }
        mmp_AbortAttach();
        mmp_EndOfDetach(false);
        return MMP_NULL;
    case MMP_CUR_PROC_RAU:
        if (pMMCtx->IEvtDsc->Id == MMP_DETACH_REQ) {
            // The user's detach waits behind the update. If one was waiting already, the origin
            // with the lower value is kept, so the order of the MMP_DET_ constants matters.
            if ((p.FlagsProc & MMP_PROC_DETACH_WAITS) != 0 && before < origin) { SetOrigin(before); }
            p.FlagsProc |= MMP_PROC_DETACH_WAITS;
            return 0;
        }
        mmp_AbortRau(true);
        // A switch-off still tells the network, as during an attach: it would otherwise hold
        // the context, and the PDP contexts, of a module that is gone.
        if (origin == MMP_DET_POWER_OFF) { return mmp_StartDetach(true); }
        mmp_EndOfDetach(false);
        return MMP_NULL;
    case MMP_CUR_PROC_DETACH:
        // Only a stop takes over a detach already running. After a power-off request the next
        // T3321 expiry therefore ends it instead of repeating it.
        if (pMMCtx->IEvtDsc->Id != STK_STOP_REQ) { SetOrigin(before); }
        return 0;
    default: return mmp_StartDetach(true);
    }
}

extern "C" u8 mmp_Detach_Reg(void)
{
    mmp_Ctxt_t& p = P();
    const u8 origin = mmp_RecordDetachOrigin();
    if (origin == MMP_DET_OTHER_8) { return 0; }
    mmp_SndAbortInd(kCauseDetached);
    // The network is told only from a usable cell and with the update status good; otherwise the
    // detach ends locally. While RR suspends GPRS, origins above MMP_DET_SIM_CLOSED wait and the
    // rest end locally, which again rests on the order of the constants.
    if (mmp_CellHasGprs() && !mmp_LaForbidden() && Sim().RAUpStatus == MM_RAUP_UPDATED) {
        if (!RrSuspended()) { return mmp_StartDetach(true); }
        if (origin > MMP_DET_SIM_CLOSED) {
            p.FlagsProc |= MMP_PROC_DETACH_WAITS;
            return 0;
        }
    }
    mmp_EndOfDetach(false);
    return MMP_NULL;
}

extern "C" u8 mmp_RluSynchInd_Pip(void)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    mmp_Ctxt_t& p = P();
    const rlu_SynchInd_t ind = mmp_SynchReport();
    // A report for an older request, or for one whose kind an abort has cleared, is dropped.
    // Clearing the kind below also means a report is used only once.
    if (ind.Ref != p.SynchRef || (p.SynchRef & MMP_SYNCH_KIND_MASK) == 0) { return 0; }
    const u8 kind = p.SynchRef & MMP_SYNCH_KIND_MASK;
    p.SynchRef &= static_cast<u8>(~MMP_SYNCH_KIND_MASK);
    ctx.mmActif &= static_cast<u8>(~MM_ACTIF_MMP_SIG);
    // A request deleted unsent does not count as sent, and a late report does not lower a result
    // already acknowledged.
    if (kind >= MMP_SYNCH_DETACH && ind.Outcome != RLU_SYNCH_DELETED && p.StopDetach != API_DETACH_ACKED) {
        p.StopDetach = API_DETACH_SENT;
    }
    switch (kind) {
    // The outcome is not looked at for these timers: a request that was deleted is repeated on
    // expiry just like one lost on the air.
    case MMP_SYNCH_ATTACH: mmp_StartTimer(MMP_T3310_IDX, MMP_T3310_PERIOD); return 0;
    case MMP_SYNCH_RAU: mmp_StartTimer(MMP_T3330_IDX, MMP_T3330_PERIOD); return 0;
    case MMP_SYNCH_DETACH: mmp_StartTimer(MMP_T3321_IDX, MMP_T3321_PERIOD); return 0;
    // The completion moves the machine to registered only if no new procedure has begun in the
    // meantime.
    case MMP_SYNCH_COMPLETE: return p.CurProc == MMP_CUR_PROC_NONE ? MMP_REG : 0;
    default:
        if (p.CurProc != MMP_CUR_PROC_DETACH) { return 0; }
        mmp_EndOfDetach(false);
        return MMP_NULL;
    }
}
