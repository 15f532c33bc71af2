// What an ATTACH ACCEPT and a ROUTING AREA UPDATE ACCEPT have in common: the registration data
// they bring, the completion message, and the resumption of LLC.
#include <cstring>

#include "cod_mm_dl_msgs.h"
#include "cod_mm_ul_msgs.h"
#include "mm_access.h"
#include "mm_msg.h"
#include "mm_trace.h"
#include "mm_coord.h"
#include "mmp_proc.h"

namespace {

constexpr u8 kPdGmm = 8;
constexpr u8 kAttachComplete = 0x03;
constexpr u8 kRadioPrioLowest = 4;
constexpr u8 kCauseNotCompatible = 98;
constexpr u8 kCauseInvalidMandatory = 96;
constexpr u8 kCauseConditionalIe = 100;
constexpr u8 kResultMask = 0x07;   // TS 24.008 10.5.5.7 and 10.5.5.17: bit 4 is follow-on proceed
constexpr u8 kMiTmsi = 4;          // mobile identity type of a TMSI (10.5.1.4)

using mm_access::Sim;
// Unit 7 of the GPRS timer coding means deactivated, whatever the value field holds.
bool ReadyDeactivated() { return P().ReadyTim.Unit == 7; }

// The CS side takes a combined result as a location updating's (an attach as an IMSI attach).
u8 CombinedType(bool isAttach)
{
    static constexpr u8 kCombTypeOfRau[4] = {MMP_COMB_RA_LA, MMP_COMB_IMSI_ATTACH, MMP_COMB_IMSI_ATTACH,
                                             MMP_COMB_PERIODIC};
    return isAttach ? u8{MMP_COMB_IMSI_ATTACH} : kCombTypeOfRau[P().LastRauType & 3];
}

}  // namespace

extern "C" void mmp_AcceptCommon(u8 T3312Unit, u8 T3312Value, bool ReadyPres, mmp_Timer_t Ready, const u8* Rai,
                                 const u8* Sign, const u8* AllocPTmsi, bool NwkFeature, u8 ForceToStdby,
                                 u8 RadioPrioSms)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    mmp_Ctxt_t& p = P();
    mm_sim_t& s = Sim();
    p.PeriodicRauTimVal = mmp_HdleGPRSTimer(T3312Unit, T3312Value);
    mmp_HdleReadyTimer(ReadyPres, Ready);
    std::memcpy(s.RAI, Rai, sizeof s.RAI);
    // The RAI starts with the LAI, so an accepted area leaves the forbidden list that
    // mmp_RejectStart fills on cause 12.
    mm_DelFLai(Rai);
    if (Sign != nullptr) {
        std::memcpy(s.PTmsiSign, Sign, sizeof s.PTmsiSign);
    } else {
        // An accept without a signature voids the old one, which does not belong to the new
        // registration.
        std::memcpy(s.PTmsiSign, PTmsiSignInvalid, sizeof s.PTmsiSign);
    }
    // The P-TMSI IE holds the whole mobile identity: 0xF4, then the four octets.
    if (AllocPTmsi != nullptr) {
        // The old P-TMSI has to be saved before the next line overwrites it; without an allocation
        // both stay as they are.
        std::memcpy(p.OldPTmsi, s.PTmsi, sizeof p.OldPTmsi);
        std::memcpy(s.PTmsi, AllocPTmsi + 1, sizeof s.PTmsi);
    }
    // Status, RAI, signature and P-TMSI must all be in place before mmp_WriteLociGprs.
    s.RAUpStatus = MM_RAUP_UPDATED;
    mmp_WriteLociGprs();
    p.LastRegNmo = ctx.CellInd.NMO;
    p.Flags = static_cast<u8>(NwkFeature ? p.Flags | MMP_FLAG_NWK_FEATURE : p.Flags & ~MMP_FLAG_NWK_FEATURE);
    mmp_HdleForceToStdby(ForceToStdby);
    if (RadioPrioSms != MMP_KEEP_RADIO_PRIO) {
        const u8 prio = RadioPrioSms & 0x07;
        // Priorities 1 to 4 are taken as they come, and 0 and 5 to 7 count as 4: 0x0A gives 2,
        // while 0x0D gives 5 and so 4.
        p.RadioPrioSMS = prio >= 1 && prio <= kRadioPrioLowest ? prio : kRadioPrioLowest;
    }
}

extern "C" int mmp_AcceptFits(u8 Proc, u8 ResultIe, u8 OneDomain, u8 BothDomains, bool CausePresent)
{
    const mmp_Ctxt_t& p = P();
    if (p.CurProc != Proc) {
        mmp_SendGmmStatus(kCauseNotCompatible);
        return -1;
    }
    const u8 result = ResultIe & kResultMask;
    if (result != OneDomain && result != BothDomains) {
        mmp_SendGmmStatus(kCauseInvalidMandatory);
        return -1;
    }
    // This matters only if the CS side waits for a combined result: the network then has to say
    // why it took GPRS alone, so a missing cause is an error. If CS does not wait, the same result
    // is a plain MMP_ACC_GPRS.
    const bool oneOfTwo = (p.FlagsProc & MMP_PROC_CS_WAITS_COMBINED) != 0 && result == OneDomain;
    if (oneOfTwo && !CausePresent) {
        mmp_SendGmmStatus(kCauseConditionalIe);
        return -1;
    }
    return result == BothDomains ? MMP_ACC_BOTH : oneOfTwo ? MMP_ACC_GPRS_ONLY : MMP_ACC_GPRS;
}

extern "C" bool mmp_AcceptTakesCause(u8 TimerIdx, bool T3302Present, u8 T3302Unit, u8 T3302Value, bool CausePresent,
                                     u8 Cause)
{
    // The timer is stopped and T3302 taken before the cause is judged, so both hold even when the
    // result is false.
    mmp_StopTimer(TimerIdx);
    mmp_TakeT3302(T3302Present, T3302Unit, T3302Value);
    if (!CausePresent || Cause == 2 || Cause == 16 || Cause == 17 || Cause == 22) { return true; }
    sxs_fprintf(MM_TRC_MMP, "MM: accepted with MM cause %u: attempt failed", Cause);
    return false;
}

extern "C" int mmp_RejectStart(u8 Proc, u8 TimerIdx, bool T3302Present, u8 T3302Unit, u8 T3302Value, u8 Cause,
                               bool Listed)
{
    mm_Ctxt_t& ctx = *pMMCtx;
    // A reject for another procedure leaves the timer, T3302 and the forbidden lists untouched.
    if (P().CurProc != Proc) {
        mmp_SendGmmStatus(kCauseNotCompatible);
        return -1;
    }
    mmp_StopTimer(TimerIdx);
    mmp_TakeT3302(T3302Present, T3302Unit, T3302Value);
    // The two forbidden lists are updated whether or not the caller has the cause listed.
    if (Cause == 12) { mm_InsFLai(ctx.CellInd.Lai); }
    if (Cause == 14) { mmp_InsFPlmn(ctx.CellInd.Lai); }
    if (Listed) { return 1; }
    // The network may send any cause: one no table lists counts as a failed attempt.
    sxs_fprintf(MM_TRC_MMP, "MM: reject cause %u taken as an attempt failure", Cause);
    if (Cause >= 48 && Cause <= 63) { P().FlagsProc |= MMP_PROC_LOWER_FAIL; }
    return 0;
}

extern "C" bool mmp_CountCombinedAccept(int Kind, u8 MmCause, u8& Counter, bool MsIdPresent, const u8* MsId,
                                        long MsIdBits)
{
    mmp_Ctxt_t& p = P();
    // The counter's address tells an attach from a routing area update, so the caller must pass
    // the context's own field and not a copy.
    const u8 combType = CombinedType(&Counter == &p.AttAtmptCnt);
    if (Kind == MMP_ACC_BOTH) {
        mmp_StopTimer(MMP_T3302_IDX);
        Counter = 0;
        p.FlagsProc &= static_cast<u16>(~MMP_PROC_GPRS_ONLY);
        // Bits become whole octets: 40 bits give 5, and an absent identity or fewer than 8 bits
        // gives 0.
        const u8 idSize = MsIdPresent && MsIdBits >= 8 ? static_cast<u8>(MsIdBits / 8) : 0;
        const mmp_mmcCombRes_t r{MMP_COMB_SUCCESS, combType, idSize, pMMCtx->mmsimIf.RAI, MsId};
        return mmc_mmpCombResult(&r);
    }
    if (Kind == MMP_ACC_GPRS_ONLY) {
        p.FlagsProc |= MMP_PROC_GPRS_ONLY;
        const mmp_mmcCombRes_t r{MmCause, combType, 0, nullptr, nullptr};
        (void)mmc_mmpCombResult(&r);
    }
    // Cause 2 is the exception: no repeat is started and the counter is cleared below, as for a
    // plain GPRS accept.
    if (Kind == MMP_ACC_GPRS_ONLY && MmCause != 2) {
        // The CS side is not registered: an attempt of the combined procedure, repeated by
        // T3311 until T3302 takes over at the fifth.
        p.LastRauType = MMP_RAU_COMBINED_IMSI_ATTACH;
        // The attempt is counted before the test: the fourth still starts T3311, the fifth T3302.
        // The counter is not cleared here.
        if (++Counter >= MMP_MAX_ATTEMPTS) {
            mmp_StartTimer(MMP_T3302_IDX, p.T3302Val);
        } else {
            mmp_StartTimer(MMP_T3311_IDX, MMP_T3311_PERIOD);
        }
        return false;
    }
    Counter = 0;
    return false;
}

extern "C" void mmp_CombinedRejected(u16 Cause, bool IsAttach, bool CsKeepsWaiting)
{
    const mmp_mmcCombRes_t r{Cause, CombinedType(IsAttach), 0, nullptr, nullptr};
    (void)mmc_mmpCombResult(&r);
    // While the flag stays set, mmp_AcceptFits treats a later one-domain result as leaving out the
    // CS part.
    if (!CsKeepsWaiting) { P().FlagsProc &= static_cast<u16>(~MMP_PROC_CS_WAITS_COMBINED); }
}

extern "C" void mmp_CombinedFailed(bool IsAttach, u8 Attempts)
{
    const mm_sim_t& s = Sim();
    const bool updatedHere =
        s.LocUpStatus == MM_LOCUP_UPDATED && std::memcmp(s.Lai, pMMCtx->CellInd.Lai, sizeof s.Lai) == 0;
    // With attempts left and this area already updated, CS is told nothing. Otherwise it hears of
    // the failure and goes on waiting only below the limit: at 2 attempts the flag stays, at 5 it
    // is cleared.
    if (Attempts < MMP_MAX_ATTEMPTS && updatedHere) { return; }
    mmp_CombinedRejected(MMP_COMB_FAILURE, IsAttach, Attempts < MMP_MAX_ATTEMPTS);
}

extern "C" void mmp_SendAcceptComplete(u8 ForceToStdby, bool IsAttach, const c_RxNpduNumList* RxNpdu)
{
    const bool forced = (ForceToStdby & 0x07) == 1;
    u8 action = forced || ReadyDeactivated() ? MMP_ACTION_DETACH : MMP_ACTION_COMPLETE;
    if (P().CurProc != MMP_CUR_PROC_NONE) { action &= static_cast<u8>(~MMP_ACTION_REPORTS); }
    u8* out = mmp_PrepGmm();
    if (out == nullptr) { return; }
    long bits = 16;
    if (IsAttach) {
        out[0] = kPdGmm;
        out[1] = kAttachComplete;
    } else {
        c_RAU_COMPLETE cpl{};
        if (RxNpdu != nullptr) {
            cpl.RxNPDUNumberList_Present = 1;
            cpl.RxNPDUNumberList = *RxNpdu;
        }
        bits = ENCODE_c_RAU_COMPLETE(out, 0, &cpl);
    }
    (void)mmp_CheckEncode(bits, action, MMP_SYNCH_COMPLETE);
}

extern "C" bool mmp_RepeatsTakenAccept(u8 Proc, const u8* Rai, bool PTmsiPresent, const u8* AllocPTmsi,
                                       bool NpduNumbers)
{
    const mm_sim_t& s = Sim();
    const u8 running = P().CurProc;
    if (running == Proc || running == MMP_CUR_PROC_DETACH) { return false; }
    const bool sameRa = s.RAUpStatus == MM_RAUP_UPDATED && std::memcmp(Rai, s.RAI, sizeof s.RAI) == 0;
    // Only an accept that calls for a completion is worth answering again: the P-TMSI offered must
    // be the one already stored (its first octet skipped), or, with none offered, N-PDU numbers
    // must be present.
    const bool dueAgain = PTmsiPresent ? std::memcmp(AllocPTmsi + 1, s.PTmsi, sizeof s.PTmsi) == 0 : NpduNumbers;
    return sameRa && dueAgain;
}

extern "C" void mmp_FinishAccept(bool SendComplete, u8 ForceToStdby, bool IsAttach, const c_RxNpduNumList* RxNpdu)
{
    mmp_Ctxt_t& p = P();
    // The TLLI comes from the P-TMSI that mmp_AcceptCommon stored, so that call has to come first,
    // and the TLLI has to be ready before the completion goes out.
    if (mmp_PTmsiValid()) { mmp_DeriveTlli(p.Tlli, MMP_TLLI_LOCAL); }
    const bool forced = (ForceToStdby & 0x07) == 1;
    if (SendComplete) {
        mmp_SendAcceptComplete(ForceToStdby, IsAttach, RxNpdu);
    } else {
        mmp_ChkInitCellUpd(ForceToStdby);
    }
    if (forced) {
        mmp_StartT3312();
    } else {
        mmp_StartT3312IfStandby();
    }
    // LLC resumes last, once the TLLI and the completion message are settled.
    mmp_ResumeLlc();
    mmp_ResumeOthSimLlc();
}
