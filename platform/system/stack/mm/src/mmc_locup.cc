// Location updating: the request, the network's accept or reject, the attempt counter with
// T3211 and the updating failure, the reset of the location data on the SIM, and the periodic
// updating timer T3212.
#include <algorithm>
#include <cstring>

#include "cod_mm_dl_msgs.h"
#include "cod_mm_ul_msgs.h"
#include "mm_access.h"
#include "mm_evt.h"
#include "mm_fsm.h"
#include "rr_evt.h"
#include "rr_rrd.h"
#include "mm_task.h"
#include "mm_tools.h"
#include "mm_trace.h"
#include "mmc_proc.h"
#include "sim_file_table.h"
#include "sxr_mem.h"
#include "sxr_sbx.h"
#include "sxr_tls.h"

namespace {

// Carries an updating from request to result. mmc_LocUp builds the request from the SIM data and
// asks for a connection; the answer ends in mmc_LocUpAcc or mmc_LocUpRej, and a lost connection or
// T3210 in mmc_LocUpFailure. The outcome is kept in the SIM fields, which must be set before
// mmc_WriteLoci copies them to the card, and in flags that the next release or idle entry turns
// into T3211 or T3212. The functions that take a SIM number run in another task and so do not use
// the current context.
constexpr u8 kMaxAttempts = 4;
constexpr u8 kRandomUser = 3;
// Timer ticks: 32768 for two seconds, so 16384 for one.
constexpr u32 kTwoSeconds = 0x8000;

using mm_access::Ctx;
using mm_access::Mmc;
using mm_access::Sim;
using mm_access::Usim;

// Points into the decoded message, so it is valid only until the NULL or IDLE entry frees that
// message.
const c_LOCATION_UPDATE_ACCEPT& Accept() { return Ctx().IRadioMsg->Data.fld_c_LOCATION_UPDATE_ACCEPT; }

// The update status RR and CC hear for a reject cause.
u8 StatusOfReject(u8 cause)
{
    switch (cause) {
    case 2: case 3: case 4: case 5: case 6: return MMC_STA_SIM_INVALID;
    case 11: return MMC_STA_PLMN_NA;
    case 12: return mm_CheckTestSim(Ctx().SimId) ? MMC_STA_LA_NA_TEST_SIM : MMC_STA_LA_NA;
    case 13: return MMC_STA_ROAMING_NA;
    case 15: return MMC_STA_NO_SUITABLE_CELL;
    // Depends on the counter after this failure has been counted. A third failure gives "not
    // updated", a fourth "attempts out".
    default: return Mmc().LUAttemptCter >= kMaxAttempts ? MMC_STA_ATTEMPTS_OUT : MMC_STA_NOT_UPDATED;
    }
}


}  // namespace

extern "C" void mmc_WriteLoci(void)
{
    // The write starts at Tmsi and runs on over the members behind it, so their order in the SIM
    // structure has to match the layout of the file.
    mm_WriteFileSim(Usim() ? API_USIM_EF_LOCI : API_SIM_EF_LOCI, Sim().Tmsi, MM_EF_LOCI_LEN, 0);
}

extern "C" bool mmc_GprsHandlesPeriodic(void)
{
    const mm_Ctxt_t& ctx = Ctx();
    // All of this must hold: network mode 0, GPRS on the cell, and a packet side that is attached
    // or has bit 0 of FlagsProc set. Then the packet side's own periodic updating covers both
    // domains and T3212 must not run.
    return ctx.CellInd.NMO == 0 && (ctx.CellInd.AvailableServ & RR_SERV_GPRS) != 0 &&
           ((ctx.mmpCtx.Flags & MMP_FLAG_ATTACHED) != 0 || (ctx.mmpCtx.FlagsProc & 1) != 0);
}

extern "C" bool mmc_LocUp(u8 Type)
{
    (void)mm_StopTimer(MMC_T3211_EXP, nullptr);
    // Cleared before the SIM check, so a pending updating does not survive a call that fails for
    // want of a valid SIM.
    Mmc().Flags &= ~MMC_FLAG_LU_PENDING;
    if ((Sim().SimStatus & MM_SIM_VALID_CS) == 0) { return false; }
    Mmc().CurProc = MMC_PROC_LOCUP;
    Mmc().CurLocUp = Type;
    c_LOCATION_UPDATE_REQUEST req{};
    // The follow-on bit tells the network that a request is waiting, so that it may keep the
    // connection for it.
    req.LocUpRequestType = {static_cast<UINT8>((Mmc().Flags & MMC_FLAG_FOLLOW_ON) != 0 ? 1 : 0), Type};
    req.CKSN = Sim().CKSN;
    // The area stored on the SIM, not the present cell's: it tells the network where the mobile
    // was last registered and where its TMSI belongs.
    std::memcpy(req.LAI, Sim().Lai, sizeof req.LAI);
    req.MsClassmark1 = Ctx().CellInd.Classmark2[0];
    req.MobileId.usedBits = mmc_FillUpMobId(req.MobileId.value);
    u8 encoded[COD_MM_UL_MAX_OCTETS];
    const long bits = ENCODE_c_LOCATION_UPDATE_REQUEST(encoded, 0, &req);
    return mmc_CheckEncode(bits, encoded, MMC_SEND_CONNECT, MMC_EST_LOCUP);
}

extern "C" u8 mmc_LocUpAcc(void)
{
    mmc_Ctxt_t& c = Mmc();
    // Without an updating under way the accept must not touch the registration data.
    if (c.CurProc != MMC_PROC_LOCUP) {
        sxs_fprintf(MM_TRC_ERR, "LU_ACC without LU");
        return 0;
    }
    const c_LOCATION_UPDATE_ACCEPT& acc = Accept();
    (void)mm_StopTimer(MMC_T3210_EXP, nullptr);
    (void)mm_StopTimer(MMC_T3212_EXP, nullptr);
    c.LUAttemptCter = 0;
    c.LURandAccFailure = 0;
    // MMC_FLAG_T3212_FULL makes the next idle entry start a whole period instead of a random part
    // of one.
    c.Flags = static_cast<u16>((c.Flags & ~MMC_FLAG_NO_LU_DUE) | MMC_FLAG_ATTACHED | MMC_FLAG_T3212_FULL);
    Sim().LocUpStatus = MM_LOCUP_UPDATED;
    Sim().T3212Duration = Ctx().CellInd.T3212Duration;
    std::memcpy(Sim().Lai, acc.LAI, sizeof Sim().Lai);
    bool tmsiAllocated = false;
    // The first octet is read only if it is there. Without an identity in the accept the old TMSI
    // stays valid.
    if (acc.MobileId_Present && acc.MobileId.usedBits >= 8) {
        const u8 type = acc.MobileId.value[0] & 0x07;
        // Type 1 is the IMSI: the network has withdrawn the TMSI. Type 4 is a new TMSI and needs
        // 40 bits, the type octet and four more; a shorter one is ignored.
        if (type == 1) {
            std::memcpy(Sim().Tmsi, TmsiInvalid, sizeof Sim().Tmsi);
        } else if (type == 4 && acc.MobileId.usedBits >= 40) {
            std::memcpy(Sim().Tmsi, &acc.MobileId.value[1], sizeof Sim().Tmsi);
            tmsiAllocated = true;
        }
    }
    mmc_WriteLoci();
    // Sent after the write was requested, because the network may use the new TMSI from this
    // confirmation on.
    if (tmsiAllocated) { mmc_BuildTmsiReallocCplt(); }
    const long plmnBits = acc.EquivalentPLMN_Present ? acc.EquivalentPLMN.usedBits : 0;
    // Whole octets only, held to what a u8 can carry: 120 bits give 15 octets.
    const u8 plmnOctets = plmnBits > 0 ? static_cast<u8>(std::min<long>(plmnBits / 8, 255)) : 0;
    mmc_SdLRStatus(MMC_STA_UPDATED, 1, plmnOctets, acc.EquivalentPLMN.value);
    mmc_ClearUsimChallenge();
    // A request that waited for the updating goes on the same connection when the network lets it.
    if (acc.FollowOnProceed_Present && (c.Flags & MMC_FLAG_FOLLOW_ON) != 0 && mmc_Fsm[Ctx().SimId].NbSavedEvt != 0) {
        // mmc_EstabReq_WNkRsp looks for this flag to send the retrieved request on the same
        // connection. The result 0 keeps the machine in the state where that happens.
        c.Flags = static_cast<u16>((c.Flags & ~MMC_FLAG_FOLLOW_ON) | MMC_FLAG_FOP_GRANTED);
        (void)fsm_Retrieve(&mmc_Fsm[Ctx().SimId]);
        return 0;
    }
    return MMC_WNKCMD;
}

extern "C" u8 mmc_LocUpRej(void)
{
    mmc_Ctxt_t& c = Mmc();
    const u8 cause = Ctx().IRadioMsg->Data.fld_c_LOCATION_UPDATE_REJECT.RejectCause;
    (void)mm_StopTimer(MMC_T3210_EXP, nullptr);
    (void)mm_StopTimer(MMC_T3212_EXP, nullptr);
    // T3212 was stopped above; when it is next allowed to start, it runs a full period.
    c.Flags |= MMC_FLAG_NO_LU_DUE | MMC_FLAG_T3212_FULL;
    if ((c.Flags & MMC_FLAG_FOLLOW_ON) != 0) { mmc_AbandonFOR(); }
    switch (cause) {
    // These causes reject the subscriber or the equipment, so the SIM is not used for
    // circuit-switched service any more.
    case 2: case 3: case 6:
        mmc_ResetLocUpParam(MM_LOCUP_LA_NA, true);
        break;
    case 12:
        // A test network may refuse its area; the area stays usable for the next test.
        if (!mm_CheckTestSim(Ctx().SimId)) { mm_InsFLai(Ctx().CellInd.Lai); }
        [[fallthrough]];
    case 11:
        c.LUAttemptCter = 0;
        mmc_ResetLocUpParam(MM_LOCUP_LA_NA, false);
        break;
    case 13: case 15:
        // Unlike the cases above, TMSI, area and key number are kept; only the status changes.
        c.LUAttemptCter = 0;
        Sim().LocUpStatus = MM_LOCUP_LA_NA;
        mmc_WriteLoci();
        break;
    case 95: case 96: case 97: case 99: case 111:
        // These causes make a repeat pointless, so all attempts count as used. mmc_LocUpFailure
        // then raises 4 to 5, still over the limit, and chooses T3212.
        c.LUAttemptCter = kMaxAttempts;
        [[fallthrough]];
    default:
        if (c.CurLocUp == MMC_LU_ATTACH) { c.Flags |= MMC_FLAG_ATTACHED; }
        mmc_LocUpFailure(true);
        break;
    }
    // Comes after the switch because StatusOfReject reads the counter that mmc_LocUpFailure has
    // just raised.
    mmc_SdLRRefusal(StatusOfReject(cause), cause, 0, 0, nullptr);
    mmc_ClearUsimChallenge();
    return MMC_WNKCMD;
}

extern "C" void mmc_LocUpFailure(bool IsReject)
{
    mmc_Ctxt_t& c = Mmc();
    (void)mm_StopTimer(MMC_T3210_EXP, nullptr);
    // Stops at 255, since wrapping to 0 would allow new attempts.
    if (c.LUAttemptCter < 0xFF) { ++c.LUAttemptCter; }
    if (c.LUAttemptCter >= kMaxAttempts) {
        // Given up in this area: the next idle entry starts T3212 instead of T3211.
        c.Flags = static_cast<u16>((c.Flags & ~MMC_FLAG_NO_LU_DUE) | MMC_FLAG_ATTEMPTS_OUT);
        if (!IsReject) { mmc_SdLRStatus(MMC_STA_ATTEMPTS_OUT, 0, 0, nullptr); }
    } else {
        c.Flags |= MMC_FLAG_NO_LU_DUE;
        // After a reject the request has already been abandoned and the flag cleared, so the
        // requester does not get two errors.
        if ((c.Flags & MMC_FLAG_FOLLOW_ON) != 0) { mmc_AbandonFOR(); }
        if (IsReject) {
            // The connection is still up after a reject. mmc_RrReleaseInd_WNkCmd starts T3211 when
            // it is gone; without a reject it starts here.
            c.Flags |= MMC_FLAG_T3211_AT_REL;
        } else {
            mmc_SdLRStatus(MMC_STA_NOT_UPDATED, 0, 0, nullptr);
            mm_StartTimer(MMC_T3211_PERIOD, MMC_T3211_EXP, nullptr, FALSE);
        }
    }
    const bool sameArea = std::memcmp(Sim().Lai, Ctx().CellInd.Lai, sizeof Sim().Lai) == 0;
    // A valid registration in the same area survives the first three failures. The fourth, or a
    // failure in another area, erases it.
    if (!(sameArea && c.LUAttemptCter < kMaxAttempts && Sim().LocUpStatus == MM_LOCUP_UPDATED)) {
        mmc_ResetLocUpParam(MM_LOCUP_NOT_UPDATED, false);
    }
}

extern "C" void mmc_ResetLocUpParam(u8 NewStatus, bool SimCSKo)
{
    Mmc().Flags &= ~MMC_FLAG_ATTACHED;
    std::memcpy(Sim().Tmsi, TmsiInvalid, sizeof Sim().Tmsi);
    // Overwrites from the fourth octet on, so the area code becomes invalid while the PLMN stays.
    std::memcpy(&Sim().Lai[3], LaiInvalid, sizeof LaiInvalid);
    Sim().LocUpStatus = NewStatus;
    // 7 is the standard's value for "no key available", so the network has to authenticate anew.
    Sim().CKSN = 7;
    mmc_WriteLoci();
    // The key sequence number is the ninth octet of EF KC, which a USIM without GSM access lacks.
    if ((Sim().SimStatus & MM_SIM_NO_KC) == 0) { mm_WriteFileSim(Usim() ? API_USIM_EF_KC : API_SIM_EF_KC, &Sim().CKSN, 1, 8); }
    if (SimCSKo) {
        Sim().SimStatus &= static_cast<u8>(~MM_SIM_VALID_CS);
        mmc_StopLocUp();
    }
}

// Ends every automatic updating and clears the failures. T3210 is not stopped, so an updating
// already waiting for its answer keeps its guard.
extern "C" void mmc_StopLocUp(void)
{
    mmc_Ctxt_t& c = Mmc();
    c.Flags = static_cast<u16>((c.Flags | MMC_FLAG_NO_LU_DUE) & ~MMC_FLAG_LU_PENDING);
    c.LUAttemptCter = 0;
    c.LURandAccFailure = 0;
    for (const u32 timer : {MMC_T3211_EXP, MMC_T3212_EXP, MMC_T3213_EXP}) { (void)mm_StopTimer(timer, nullptr); }
}

extern "C" void mmc_HandleT3212(void)
{
    if (mmc_GprsHandlesPeriodic()) { return; }
    mmc_Ctxt_t& c = Mmc();
    const u32 d = Ctx().CellInd.T3212Duration;
    const u32 full = d * MMC_T3212_UNIT;
    // A one-time request for a whole period, whatever is left on the timer. A period of 0 means
    // that the cell wants no periodic updating.
    if ((c.Flags & MMC_FLAG_T3212_FULL) != 0) {
        c.Flags &= ~MMC_FLAG_T3212_FULL;
        if (d != 0) {
            mm_StartTimer(full, MMC_T3212_EXP, nullptr, FALSE);
        } else {
            (void)mm_StopTimer(MMC_T3212_EXP, nullptr);
        }
        return;
    }
    if (d == 0) {
        (void)mm_StopTimer(MMC_T3212_EXP, nullptr);
        return;
    }
    const u32 left = mm_ExistTimer(MMC_T3212_EXP);
    if (left == 0xFFFFFFFFu) {
        // The first start is random within the period, so that mobiles switched on together
        // do not all update together.
        u16 r = 0;
        // The period counts in steps of 360 s and r in steps of 2 s, hence 180 per step: a period
        // of 10 draws below about 1800, up to an hour. Even 255 gives 45900, which fits the u16. A
        // draw of 0 is repeated, as it would mean no wait.
        while (r == 0) { r = _sxr_Random(static_cast<u16>(d * 180), kRandomUser); }
        sxs_fprintf(MM_TRC_MMC, "Start T3212  %d S( random from %d s)", 2 * r, static_cast<int>(d * 360));
        mm_StartTimer(r * kTwoSeconds, MMC_T3212_EXP, nullptr, FALSE);
        return;
    }
    // A new period on the cell: what is left counts against it.
    const u32 rest = left % full;
    if (rest != 0) {
        // For example, 70 minutes left and a new period of 30 give 10 minutes, so the wait never
        // exceeds the new period.
        mm_StartTimer(rest, MMC_T3212_EXP, nullptr, FALSE);
        return;
    }
    (void)mm_StopTimer(MMC_T3212_EXP, nullptr);
    // Nothing is left over, so the expiry is sent as an event, just as the timer would deliver it.
    u32 evt[4] = {mm_TimerIdForSim(MMC_T3212_EXP, Ctx().SimId), 0, 0, 0};
    sxr_Send(evt, MM_MBX, SXR_SEND_EVT);
}

extern "C" void mmc_DropOneDeferred(void)
{
    Fsm_t& fsm = mmc_Fsm[Ctx().SimId];
    if (fsm.NbSavedEvt == 0 || !sxr_SbxHot(fsm.SavMbx)) { return; }
    u32 evt[4];
    void* item = sxr_Wait(evt, fsm.SavMbx);
    // The count has to follow the mailbox, whose oldest entry is taken whatever it is. A null item
    // was a bare event with nothing to free.
    --fsm.NbSavedEvt;
    if (item != nullptr) { _sxr_HFree(&item); }
}

extern "C" void mmc_AbandonFOR(void)
{
    Mmc().Flags &= ~MMC_FLAG_FOLLOW_ON;
    // The error and the removal belong together: a request left in the mailbox would come back
    // after its owner had been told it failed.
    mmc_SendMMEstabErr(Mmc().CurPDTI, MM_ESTAB_ERR_FAILED);
    mmc_DropOneDeferred();
}

extern "C" void mmc_ReleaseSavedEstabReq(void)
{
    Fsm_t& fsm = mmc_Fsm[Ctx().SimId];
    if (fsm.NbSavedEvt == 0 || !sxr_SbxHot(fsm.SavMbx)) { return; }
    u32 evt[4];
    void* item = sxr_Wait(evt, fsm.SavMbx);
    // A bare event is no request; it goes back to the head, and the count stays as it was.
    if (item == nullptr) {
        sxr_Send(evt, fsm.SavMbx, SXR_QUEUE_FIRST | SXR_SEND_EVT);
        return;
    }
    const MsgHead_t* head = static_cast<MsgHead_t*>(item);
    const auto* req = reinterpret_cast<const mm_EstabReq_t*>(head + 1);
    // Only the oldest entry is looked at. An emergency request is not refused but put back at the
    // head, so the order of the saved messages does not change.
    if (head->Id == MM_ESTAB_REQ && req->CallType != MM_CALL_EMERGENCY) {
        mmc_SendMMEstabErr(req->PDTI, MM_ESTAB_ERR_FAILED);
        --fsm.NbSavedEvt;
        _sxr_HFree(&item);
        return;
    }
    sxr_Send(item, fsm.SavMbx, SXR_QUEUE_FIRST);
}

// ---- Updating switched by the stack interface task for a test SIM (called in its task) ----

extern "C" void mmc_StartLuReq(u32 nSimId)
{
    if (nSimId < MM_SIM_COUNT) { mmCtx[nSimId].mmcCtx.bStopLu = false; }
}

extern "C" void mmc_StopLuReq(u32 nSimId)
{
    // Stops nothing by itself: a test SIM's next timer expiry sees the flag, and an updating
    // already under way goes on.
    if (nSimId < MM_SIM_COUNT) { mmCtx[nSimId].mmcCtx.bStopLu = true; }
}

// Updating stops at once: a connection being asked for is abandoned as if RR had refused it
// (the release goes ahead of everything MM has waiting), and RR is told to give it up.
extern "C" void mmc_abort_LU(u32 nSimId)
{
    if (nSimId >= MM_SIM_COUNT) { return; }
    mm_Ctxt_t& ctx = mmCtx[nSimId];
    ctx.mmcCtx.bStopLu = true;
    // Only a connection still being asked for is abandoned; in other states setting the flag is
    // all that happens.
    if ((mmc_Fsm[nSimId].CurState & FSM_STATE_MASK) != MMC_WRRCX) { return; }
    // Raised to 3 so that the next failure counted makes four and T3211 is not started for another
    // try.
    if (ctx.mmcCtx.LUAttemptCter < 3) { ctx.mmcCtx.LUAttemptCter = 3; }
    auto* rel = static_cast<MsgHead_t*>(_sxr_HMalloc(sizeof(MsgHead_t) + sizeof(rr_ReleaseInd_t), SXR_POOL_IDX));
    if (rel != nullptr) {
        *rel = {RR_RELEASE_IND, nSimId};
        *reinterpret_cast<rr_ReleaseInd_t*>(rel + 1) = {RRD_REL_BAD_ASSIGNMENT, 0, 0};
        sxr_Send(rel, MM_MBX, SXR_QUEUE_FIRST);
    }
    // Independent of the message above: RR is told to stop even if there was no memory for the
    // release.
    auto* abort = static_cast<MsgHead_t*>(_sxr_HMalloc(sizeof(MsgHead_t), SXR_POOL_IDX));
    if (abort != nullptr) {
        *abort = {RR_ABORT_REQ, nSimId};
        sxr_Send(abort, MM_RR_MBX, SXR_QUEUE_FIRST);
    }
}
